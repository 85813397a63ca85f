// A breathing session in the real breathing window: a 60 s flat-orb session at the window's own
// 552 px and again at 1920 × 1080, measuring in the page the intervals between animation frames
// (p50, p95, p99, max; frames over 50 ms, and over 250 ms, which cost the session time), the CPU
// of the program and of the web process during the session beside the same time idle, and how
// far the recorded length of the session exceeds its plan.
//
// Needs a release build with the test hooks (WebDriver, the pattern queue, the records):
// ZEDUV_HOOKS_BIN, default build/bench-hooks/zeduv (scripts/bench builds it).
import { readFileSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startSession, waitFor, sleep, repoRoot } from '../apps/desktop/tests/system/harness.mjs';
import { launchDriven } from '../apps/desktop/tests/system/webdriver.mjs';
import { invoke, page, present, isVisible, records, startTrace, readTrace, frameTimes } from '../apps/desktop/tests/system/reminders.mjs';
import { cpuWhile, tree } from '../apps/desktop/tests/system/proc-tree.mjs';

const bin = process.env.ZEDUV_HOOKS_BIN ?? join(repoRoot, 'build/bench-hooks/zeduv');
if (!existsSync(bin)) {
  console.log(`skipped: no release build with test hooks at ${bin}`);
  process.exit(0);
}
process.env.ZEDUV_BIN = bin;
const PLAN_MS = 60_000;

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))];
const pct = (v) => `${(v ?? 0).toFixed(1)} %`;

const session = await startSession();
try {
  session.writeSettings({
    completed_onboarding: true,
    visuals: { fullscreen: false, visualization: { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } }, theme: 'Dark' },
    streak_settings: { enabled: false, criteria: { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } } },
  });
  const driven = await launchDriven(session);
  await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-window-root]')), { what: 'the breathing window' });
  const procs = tree(driven.app.pid);
  await sleep(5000);

  // A short session first: the window's first showing sets up its drawing, which is not measured.
  await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: { Custom: { countdown_seconds: 0, rounds: 1, pattern: { inhale: 1, hold_in: 0, exhale: 1, hold_out: 0 } } } });
  await present(driven, 'BreathingPrompt');
  await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the warm-up session', timeoutMs: 60_000, intervalMs: 200 });

  const idle = await cpuWhile(procs, () => sleep(PLAN_MS / 2));
  console.log(`idle: zeduv ${pct(idle.zeduv)}, web process ${pct(idle.web)}`);

  for (const size of ['552 px', '1920x1080']) {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', {
      entity: { Custom: { countdown_seconds: 0, rounds: 6, pattern: { inhale: 5, hold_in: 0, exhale: 5, hold_out: 0 } } },
    });
    await startTrace(driven, 'breathing_prompt', { frame: () => performance.now() });
    await invoke(driven, 'settings', 'test_show_window', { label: 'breathing_prompt' });
    if (size !== '552 px') {
      const xdo = (...args) => execFileSync('xdotool', args, { env: session.env, encoding: 'utf8' }).trim();
      // Titles are read window by window: a search by name misses the dash in them.
      const id = xdo('search', '--onlyvisible', '--name', '.*').split('\n').find((w) => /Breathe/.test(xdo('getwindowname', w)));
      execFileSync('xdotool', ['windowmove', id, '0', '0', 'windowsize', id, '1920', '1080'], { env: session.env });
      await sleep(500);
    }
    const count = (await records(session)).length;
    const used = await cpuWhile(procs, async () => {
      await invoke(driven, 'settings', 'plugin:event|emit', { event: 'reminder-triggered', payload: { reminder: 'BreathingPrompt', mode: 'Immediate' } });
      await waitFor(async () => (await records(session)).length > count, { what: 'the session recorded', timeoutMs: 3 * PLAN_MS, intervalMs: 500 });
    });
    const trace = await readTrace(driven, 'breathing_prompt');
    const frames = frameTimes(trace);
    const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
    const record = (await records(session)).at(-1);
    const length = Date.parse(record.completed_date) - Date.parse(record.started_date);
    console.log(
      `${size}: frames ${gaps.length}, interval p50 ${quantile(gaps, 0.5).toFixed(1)} ms, p95 ${quantile(gaps, 0.95).toFixed(1)}, ` +
        `p99 ${quantile(gaps, 0.99).toFixed(1)}, max ${gaps.at(-1).toFixed(1)}; over 50 ms ${gaps.filter((g) => g > 50).length}, ` +
        `over 250 ms ${gaps.filter((g) => g > 250).length} (costing ${Math.round(gaps.reduce((s, g) => s + Math.max(0, g - 250), 0))} ms)`,
    );
    console.log(`${size}: CPU zeduv ${pct(used.zeduv)}, web process ${pct(used.web)}; recorded length ${length} ms, ${length - PLAN_MS} ms over the plan`);
    await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the window hidden', timeoutMs: 30_000, intervalMs: 200 });
  }
} finally {
  await session.stop();
}
