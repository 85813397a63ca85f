// What a full-screen breathing session costs on each desktop the program meets: Xvfb with
// openbox, and GNOME's compositor headless on a virtual 1920 × 1080 monitor (mutter, no GPU),
// through XWayland and as a native Wayland client. Per desktop, three 10 s sessions (5 s in, 5 s
// out, one round, no countdown) with the default visuals, full screen; for each, the CPU-seconds
// of the program with its web processes and of the desktop's own processes (the X server and the
// window manager, or the compositor with the Xwayland it started), each named, the session's
// recorded length, and the frames a second the breathing page drew.
//
// Needs a release build with the test hooks: ZEDUV_HOOKS_BIN, default build/bench-hooks/zeduv.
// The two Wayland rows need mutter and xwayland (scripts/install-deps --tests).
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { repoRoot, startSession, waitFor, sleep } from '../apps/desktop/tests/system/harness.mjs';
import { launchDriven } from '../apps/desktop/tests/system/webdriver.mjs';
import { invoke, isVisible, page, present, records } from '../apps/desktop/tests/system/reminders.mjs';
import { CLOCK_TICKS, ticksOf, tree } from '../apps/desktop/tests/system/proc-tree.mjs';

const bin = process.env.ZEDUV_HOOKS_BIN ?? join(repoRoot, 'build/bench-hooks/zeduv');
if (!existsSync(bin)) {
  console.log(`skipped: no release build with test hooks at ${bin}`);
  process.exit(0);
}
process.env.ZEDUV_BIN = bin;
const SESSIONS = Number(process.env.ZEDUV_BENCH_SESSIONS ?? 3);
const PLAN_MS = 10_000;

const installed = (command) => {
  try {
    execFileSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
// CPU-seconds used so far by the processes, counting those that ended meanwhile as nothing.
const cpuSeconds = (pids) => pids.reduce((sum, pid) => sum + ticksOf(pid), 0) / CLOCK_TICKS;

// In the breathing page: counts animation frames from now on, and notes the drawings' last quality
// level (0 full … 5 lowest; "flat" when they gave up).
function countFrames() {
  window.__framesStop?.();
  const seen = { frames: 0, first: null, last: null, quality: null };
  let live = true;
  const frame = (now) => {
    if (!live) return;
    seen.frames += 1;
    seen.first ??= now;
    seen.last = now;
    const canvas = document.querySelector('[data-orb-canvas]');
    seen.quality = canvas?.dataset.quality ?? (document.querySelector('[data-orb-disc]') ? 'flat' : seen.quality);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__frames = seen;
  window.__framesStop = () => {
    live = false;
  };
}

const desktops = [
  ['xvfb', 'Xvfb + openbox'],
  ['mutter', 'mutter, XWayland'],
  ['wayland', 'mutter, native Wayland'],
];

for (const [desktop, name] of desktops) {
  if (desktop !== 'xvfb' && !(installed('mutter') && installed('Xwayland'))) {
    console.log(`${name}: skipped (mutter and Xwayland are not installed)`);
    continue;
  }
  const session = await startSession({ desktop });
  try {
    session.writeSettings({
      completed_onboarding: true,
      visuals: { fullscreen: true, visualization: { Orb3DVisualization: {} }, theme: 'Dark' },
      streak_settings: { enabled: false, criteria: { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } } },
    });
    const driven = await launchDriven(session);
    await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-window-root]')), {
      what: 'the breathing window',
      timeoutMs: 60_000,
    });
    await sleep(5000);
    const program = [];
    const side = [];
    const lengths = [];
    const rates = [];
    const byProcess = new Map();
    for (let i = 1; i <= SESSIONS; i++) {
      await invoke(driven, 'settings', 'test_queue_breathing_pattern', {
        entity: { Custom: { countdown_seconds: 0, rounds: 1, pattern: { inhale: 5, hold_in: 0, exhale: 5, hold_out: 0 } } },
      });
      const count = (await records(session)).length;
      // The processes as they are once the session runs (web processes come and go with views).
      const programPids = () => tree(driven.app.pid).map((p) => p.pid);
      const desktopPids = session.desktopPids().map((p) => p.pid);
      const desktopProcs = session.desktopPids();
      await page(driven, 'breathing_prompt', countFrames);
      const before = { program: cpuSeconds(programPids()), desktop: desktopProcs.map((p) => cpuSeconds([p.pid])) };
      await present(driven, 'BreathingPrompt');
      await waitFor(async () => (await records(session)).length > count, { what: 'the session recorded', timeoutMs: 30 * PLAN_MS, intervalMs: 200 });
      program.push(cpuSeconds(programPids()) - before.program);
      const used = desktopProcs.map((p, k) => cpuSeconds([p.pid]) - before.desktop[k]);
      side.push(used.reduce((a, b) => a + b, 0));
      desktopProcs.forEach((p, k) => byProcess.set(p.name, [...(byProcess.get(p.name) ?? []), used[k]]));
      const seen = await page(driven, 'breathing_prompt', () => {
        window.__framesStop();
        return window.__frames;
      });
      rates.push(seen.frames / ((seen.last - seen.first) / 1000));
      const record = (await records(session)).at(-1);
      lengths.push((Date.parse(record.completed_date) - Date.parse(record.started_date)) / 1000);
      console.log(
        `  ${name}, session ${i}: ${lengths.at(-1).toFixed(2)} s, ${rates.at(-1).toFixed(0)} frames a second, quality ${seen.quality}; ` +
          `CPU-s program + web engine ${program.at(-1).toFixed(1)}, desktop ${side.at(-1).toFixed(1)} ` +
          `(${desktopProcs.map((p, k) => `${p.name} ${used[k].toFixed(1)}`).join(', ')})`,
      );
      await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the window hidden', timeoutMs: 60_000, intervalMs: 200 });
    }
    const parts = [...byProcess].map(([process, values]) => `${process} ${median(values).toFixed(1)}`);
    console.log(
      `${name}: one 10 s full-screen session (median of ${SESSIONS}): CPU-s program + web engine ${median(program).toFixed(1)}, ` +
        `desktop ${median(side).toFixed(1)} (${parts.length} processes: ${parts.join(', ')}); ` +
        `length ${median(lengths).toFixed(2)} s, ${median(rates).toFixed(0)} frames a second`,
    );
  } finally {
    await session.stop();
  }
}
