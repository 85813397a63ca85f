// The settings window under load, driven with WebDriver (so it needs a test build: ZEDUV_TEST_BIN,
// default build/test/zeduv): the time from showing the window to its first frame, the time to
// draw "Breath Patterns" and "What plays" with 1,000 user presets, and the web process's memory
// after visiting every section 50 times.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, sleep, startSession, waitFor } from '../apps/desktop/tests/system/harness.mjs';
import { pssKiB, webProcesses } from '../apps/desktop/tests/system/proc-tree.mjs';

const testBin = process.env.ZEDUV_TEST_BIN ?? join(repoRoot, 'build/test/zeduv');
if (!existsSync(testBin) || !existsSync('/usr/bin/WebKitWebDriver')) {
  console.log(`settings window: skipped, needs a test build at ${testBin} (make test builds it)`);
  process.exit(0);
}
process.env.ZEDUV_BIN = testBin;
const { launchDriven, inWindow } = await import('../apps/desktop/tests/system/webdriver.mjs');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const session = await startSession();
try {
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  const page = async (fn, ...args) => {
    const answer = await inWindow(driven, 'settings', fn, ...args);
    if ('err' in answer) throw new Error(answer.err);
    return answer.ok;
  };
  await waitFor(() => page(() => !!document.querySelector('[data-settings-view]')), { what: 'the settings view' });

  // Shown to first frame: from the show request to the second animation frame after the page
  // becomes visible.
  const shows = [];
  for (let i = 0; i < 10; i++) {
    shows.push(
      await page(
        () =>
          new Promise((resolve) => {
            const start = performance.now();
            const onVisible = () => {
              if (document.visibilityState !== 'visible') return;
              document.removeEventListener('visibilitychange', onVisible);
              requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
            };
            document.addEventListener('visibilitychange', onVisible);
            window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' });
          }),
      ),
    );
    await page(() => window.__ZEDUV_IPC__.invoke('plugin:window|close', {}));
    await waitFor(() => page(() => document.visibilityState === 'hidden'), { what: 'hidden' });
  }
  console.log(`settings window shown to first frame: median ${median(shows).toFixed(1)} ms, max ${Math.max(...shows).toFixed(1)} ms`);
  await page(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));

  // Memory: every section 50 times, back on the first, then measured after a quiet period.
  const routes = ['#/prompt', '#/micro-reminders', '#/visuals', '#/patterns', '#/playlists', '#/smart-pause', '#/statistics', '#/streak-settings', '#/plugin', '#/mcp', '#/system', '#/updates'];
  const visit = () =>
    page(async (rs) => {
      for (const r of rs) {
        location.hash = r;
        await new Promise((res) => setTimeout(res, 180));
      }
    }, routes);
  await visit();
  await sleep(5000);
  const webs = webProcesses(driven.app.pid);
  const before = webs.reduce((a, p) => a + pssKiB(p.pid), 0);
  for (let i = 0; i < 50; i++) await visit();
  await page(() => (location.hash = '#/prompt'));
  await sleep(10000);
  const after = webs.reduce((a, p) => a + pssKiB(p.pid), 0);
  console.log(
    `web process PSS after visiting every section 50 times: ${(before / 1024).toFixed(1)} MiB → ${(after / 1024).toFixed(1)} MiB ` +
      `(growth ${((after - before) / 1024).toFixed(1)} MiB, limit 10 MiB)`,
  );
  // 1,000 user presets, then each list drawn from a change of the address.
  const values = Array.from({ length: 1000 }, (_, i) => `('Preset ${i + 1}', 'A rhythm of my own', '{"inhale":4,"hold_in":${i % 5},"exhale":6,"hold_out":0}', NULL)`);
  execFileSync('sqlite3', [join(session.dataDir, 'zeduv.db')], {
    input: `BEGIN; INSERT INTO breath_cycle_presets (label, description, pattern, builtin_key) VALUES ${values.join(',')}; COMMIT;`,
  });
  await page(() => window.__DERAR_QUERY_CLIENT__.refetchQueries({ queryKey: ['breath_cycle_presets'] }));
  // Two figures per section: its first frame with cards on screen (entries far below wait until
  // they come near the screen), and scrolling to the end until the last card is drawn.
  const draw = (route, key) =>
    page(
      (r, k) =>
        new Promise((resolve) => {
          const frames = () => new Promise((f) => requestAnimationFrame(() => requestAnimationFrame(f)));
          const start = performance.now();
          location.hash = r;
          const cards = () => document.querySelectorAll(`[data-section="${k}"] [data-slot=library-card]`);
          const wait = (probe) => new Promise((res) => { const check = () => (probe() ? res() : setTimeout(check, 1)); check(); });
          wait(() => cards().length > 0)
            .then(frames)
            .then(async () => {
              const first = performance.now() - start;
              const scroller = document.querySelector('[data-what-plays-list]') ?? document.querySelector('[data-settings-content]');
              const t = performance.now();
              scroller.scrollTop = scroller.scrollHeight;
              await wait(() => [...cards()].some((c) => c.textContent.includes('Preset 1000')));
              await frames();
              resolve([first, performance.now() - t, cards().length]);
            });
        }),
      route,
      key,
    );
  const timings = { patterns: [], prompt: [] };
  for (let i = 0; i < 5; i++) {
    await page(() => (location.hash = '#/system'));
    await sleep(500);
    timings.patterns.push(await draw('#/patterns', 'patterns'));
    await page(() => (location.hash = '#/system'));
    await sleep(500);
    timings.prompt.push(await draw('#/prompt', 'prompt'));
  }
  const fmt = (xs) =>
    `first frame median ${median(xs.map((x) => x[0])).toFixed(0)} ms, scrolled to the last card median ${median(xs.map((x) => x[1])).toFixed(0)} ms (${median(xs.map((x) => x[2]))} cards drawn)`;
  console.log(`1,000 user presets, "Breath Patterns": ${fmt(timings.patterns)} (limit 500 ms)`);
  console.log(`1,000 user presets, "What plays": ${fmt(timings.prompt)} (limit 500 ms)`);
} finally {
  await session.stop();
}
