// The drawings of a session in the real breathing window, each at the window's own 552 px and at
// 1920 × 1080: the flat orb alone, the three-dimensional orb alone, the moving background alone
// (behind the flat orb) and the orb with the background and the glass controls (the default).
// Per run: the intervals between animation frames (p50, p95, max; frames over 250 ms, which cost
// the session time under its 250 ms step cap) and the CPU of the program and the web process.
// Memory: the web process's PSS before any session, while each drawing shows, and 10 s after the
// window hides (contexts released). "Alone" means the background's context is lost from WebDriver
// at the start, so it keeps its loop but draws nothing. WebGL runs in software (llvmpipe) here:
// the figures compare drawings and builds, they are no target.
//
// Needs a release build with the test hooks: ZEDUV_HOOKS_BIN, default build/bench-hooks/zeduv.
import { readFileSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startSession, waitFor, sleep, repoRoot } from '../apps/desktop/tests/system/harness.mjs';
import { launchDriven } from '../apps/desktop/tests/system/webdriver.mjs';
import { invoke, page, isVisible, records, startTrace, readTrace, frameTimes } from '../apps/desktop/tests/system/reminders.mjs';
import { cpuWhile, pssKiB, tree } from '../apps/desktop/tests/system/proc-tree.mjs';

const bin = process.env.ZEDUV_HOOKS_BIN ?? join(repoRoot, 'build/bench-hooks/zeduv');
if (!existsSync(bin)) {
  console.log(`skipped: no release build with test hooks at ${bin}`);
  process.exit(0);
}
process.env.ZEDUV_BIN = bin;
const SESSION_S = 20;

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))];
const pct = (v) => `${(v ?? 0).toFixed(1)} %`;

const flat = { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } };
const orb = { Orb3DVisualization: {} };
const runs = [
  { name: 'flat orb alone', visualization: flat, background: false },
  { name: 'orb alone', visualization: orb, background: false },
  { name: 'background alone', visualization: flat, background: true },
  { name: 'orb + background + glass', visualization: orb, background: true },
];

const session = await startSession();
try {
  session.writeSettings({
    completed_onboarding: true,
    visuals: { fullscreen: false, visualization: flat, theme: 'Dark' },
    streak_settings: { enabled: false, criteria: { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } } },
  });
  const driven = await launchDriven(session);
  await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-window-root]')), { what: 'the breathing window' });
  const procs = tree(driven.app.pid);
  const web = procs.filter((p) => p.name.startsWith('WebKitWebProces'));
  const webPss = () => web.reduce((s, p) => s + pssKiB(p.pid), 0) / 1024;
  await sleep(5000);
  console.log(`web process PSS before a session: ${webPss().toFixed(1)} MiB`);

  for (const run of runs) {
    const stored = await invoke(driven, 'settings', 'load_settings');
    stored.visuals.visualization = run.visualization;
    await invoke(driven, 'settings', 'save_settings', { newSettings: stored });
    for (const size of ['552 px', '1920x1080']) {
      await invoke(driven, 'settings', 'test_queue_breathing_pattern', {
        entity: { Custom: { countdown_seconds: 0, rounds: SESSION_S / 10, pattern: { inhale: 5, hold_in: 0, exhale: 5, hold_out: 0 } } },
      });
      await startTrace(driven, 'breathing_prompt', { frame: () => performance.now() });
      await invoke(driven, 'settings', 'test_show_window', { label: 'breathing_prompt' });
      if (size !== '552 px') {
        const xdo = (...args) => execFileSync('xdotool', args, { env: session.env, encoding: 'utf8' }).trim();
        const id = xdo('search', '--onlyvisible', '--name', '.*').split('\n').find((w) => /Breathe/.test(xdo('getwindowname', w)));
        execFileSync('xdotool', ['windowmove', id, '0', '0', 'windowsize', id, '1920', '1080'], { env: session.env });
        await sleep(500);
      }
      const count = (await records(session)).length;
      let shownPss = 0;
      const used = await cpuWhile(procs, async () => {
        await invoke(driven, 'settings', 'plugin:event|emit', { event: 'reminder-triggered', payload: { reminder: 'BreathingPrompt', mode: 'Immediate' } });
        if (!run.background) {
          await waitFor(
            () =>
              page(driven, 'breathing_prompt', () => {
                const c = document.querySelector('[data-slot="grain-gradient"]');
                const gl = c?.getContext('webgl2');
                if (!gl) return false;
                gl.getExtension('WEBGL_lose_context')?.loseContext();
                return true;
              }),
            { what: 'the background to silence', timeoutMs: 20_000, intervalMs: 50 },
          );
        }
        await sleep((SESSION_S * 1000) / 2);
        shownPss = webPss();
        await waitFor(async () => (await records(session)).length > count, { what: 'the session recorded', timeoutMs: 6 * SESSION_S * 1000, intervalMs: 500 });
      });
      const frames = frameTimes(await readTrace(driven, 'breathing_prompt'));
      const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
      console.log(
        `${run.name}, ${size}: interval p50 ${quantile(gaps, 0.5).toFixed(1)} ms, p95 ${quantile(gaps, 0.95).toFixed(1)}, max ${gaps.at(-1).toFixed(1)}, ` +
          `over 250 ms ${gaps.filter((g) => g > 250).length}; CPU zeduv ${pct(used.zeduv)}, web process ${pct(used.web)}; web PSS while shown ${shownPss.toFixed(1)} MiB`,
      );
      await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the window hidden', timeoutMs: 60_000, intervalMs: 200 });
    }
    await sleep(10_000);
    console.log(`${run.name}: web process PSS 10 s after the window hid: ${webPss().toFixed(1)} MiB`);
  }
} finally {
  await session.stop();
}
