// The statistics screen over 100,000 recorded sessions (one every 15 minutes back from now, about
// 2.9 years, every day practised: the current streak is as long as the history and the streak
// answer over all time is over a megabyte), in the real settings window: the time from opening
// the section, the first time in a run, to its figures on screen (today's card, the week's days
// of the streak widget, the chart's total and the details), and to the current streak's length,
// which alone needs the whole history. Opened as soon as the window shows, and once the window
// has rested a few seconds; each read command's own time from the log beside.
//
// Needs a build with the test hooks (WebDriver): ZEDUV_HOOKS_BIN, default build/bench-hooks/zeduv
// (scripts/bench builds it).
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, sleep, startSession, waitFor } from '../apps/desktop/tests/system/harness.mjs';

const bin = process.env.ZEDUV_HOOKS_BIN ?? join(repoRoot, 'build/bench-hooks/zeduv');
if (!existsSync(bin) || !existsSync('/usr/bin/WebKitWebDriver')) {
  console.log(`skipped: no build with test hooks at ${bin}`);
  process.exit(0);
}
process.env.ZEDUV_BIN = bin;
const { launchDriven, inWindow } = await import('../apps/desktop/tests/system/webdriver.mjs');

const SESSIONS = 100_000;
const ROUNDS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Sessions of an inhale and an exhale, two of every seven skipped or snoozed.
const fill = (db) =>
  execFileSync('sqlite3', [db], {
    input: `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${SESSIONS} - 1)
      INSERT INTO breath_session_stats (started_date, completed_date, completion_type, sequences)
      SELECT strftime('%Y-%m-%d %H:%M:%S', unixepoch('now') - 600 - i * 900, 'unixepoch') || '+00:00',
             strftime('%Y-%m-%d %H:%M:%S', unixepoch('now') - 600 - i * 900 + 75, 'unixepoch') || '.250+00:00',
             CASE i % 7 WHEN 0 THEN 'skipped' WHEN 1 THEN 'snoozed' ELSE 'finished' END,
             '[{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1.0},{"phase_type":"exhale","duration_ms":6000,"completion_rate":0.75}]}]'
      FROM n;`,
  });

// In the page: opens the section and resolves with the times, from then, of the first frame with
// every figure but the current streak, and of the first with the current streak too.
const openStatistics = () =>
  new Promise((resolve) => {
    const start = performance.now();
    const at = {};
    location.hash = '#/statistics';
    const check = () => {
      const section = document.querySelector('[data-statistics-section]');
      const t = performance.now() - start;
      const figures =
        section &&
        !section.querySelector('[data-today-card] [data-pending], [data-chart-total] [data-pending], [data-day-state=unknown]') &&
        !!section.querySelector('[data-figure]');
      if (figures) at.figures ??= t;
      if (figures && section.querySelector('[data-current-streak]')) at.streak ??= t;
      if ((at.figures !== undefined && at.streak !== undefined) || t > 60000) resolve(at);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });

const timings = (log) =>
  log
    .split('\n')
    .map((line) => /(\w+)\[performance\]: (\d+)ms/.exec(line))
    .filter(Boolean)
    .map((m) => `${m[1]} ${m[2]} ms`);

const session = await startSession();
try {
  session.writeSettings({ completed_onboarding: true });
  // A first start makes the database; the sessions go in while the program is stopped, and each
  // later start finds their summaries kept.
  let driven = await launchDriven(session);
  await waitFor(() => session.readLog().includes('schedulers started'), { what: 'the start', timeoutMs: 60000 });
  const stop = async () => {
    await driven.browser.deleteSession().catch(() => {});
    driven.driver.kill('SIGTERM');
    driven.app.kill('SIGTERM');
    await waitFor(() => driven.app.exitCode !== null || driven.app.signalCode !== null, { what: 'the program ended', timeoutMs: 30000 });
  };
  await stop();
  fill(join(session.dataDir, 'zeduv.db'));
  const figures = { now: [], rested: [] };
  const streak = { now: [], rested: [] };
  let size = 0;
  for (let round = 0; round < ROUNDS; round++) {
    for (const when of ['now', 'rested']) {
      driven = await launchDriven(session);
      const page = async (fn) => {
        const answer = await inWindow(driven, 'settings', fn);
        if ('err' in answer) throw new Error(answer.err);
        return answer.ok;
      };
      await waitFor(() => session.readLog().includes('schedulers started'), { what: 'the start', timeoutMs: 60000 });
      await page(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
      await waitFor(() => page(() => !!document.querySelector('[data-section-settled]')), { what: 'the settings view', timeoutMs: 60000 });
      if (when === 'rested') await sleep(3000);
      const from = session.readLog().length;
      const at = await page(openStatistics);
      figures[when].push(at.figures);
      streak[when].push(at.streak);
      console.log(
        `round ${round + 1}, opened ${when === 'now' ? 'as the window shows' : 'after 3 s'}: figures ${at.figures?.toFixed(0)} ms, ` +
          `current streak ${at.streak?.toFixed(0)} ms (${timings(session.readLog().slice(from)).join(', ')})`,
      );
      if (!size) size = await page(async () => JSON.stringify(await window.__ZEDUV_IPC__.invoke('get_streaks_aggregation', { query: { created_date_filter: null } })).length);
      await stop();
    }
  }
  console.log(`the streak answer over all time: ${(size / 1024).toFixed(0)} KiB`);
  for (const when of ['now', 'rested'])
    console.log(
      `statistics over ${SESSIONS.toLocaleString('en')} sessions, opened ${when === 'now' ? 'as the window shows' : 'after 3 s'}: ` +
        `figures on screen median ${median(figures[when]).toFixed(0)} ms (limit 500 ms), a 2.9-year current streak median ${median(streak[when]).toFixed(0)} ms`,
    );
} finally {
  await session.stop();
}
