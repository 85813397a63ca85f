// The main job while it shows: 10 s breathing sessions (5 s in, 5 s out, one round, no countdown)
// with the default visuals (the three-dimensional orb, the moving background, the glass controls),
// full screen at 1920 × 1080, each started from the card's "Start now" of a due reminder, ten in a
// row; then micro reminders. Run once on a quiet machine and once with four cores kept busy (four
// busy loops this script starts and ends itself). Per run:
//  - wall time from "Start now" to the end view, divided by the session's 10 s (median, max);
//  - the breathing window's frames a second during the sessions (median, 5th percentile) and the
//    quality level the drawings settled at (0 full … 5 lowest; "flat" when they gave up);
//  - "Start now" to the orb and the phase text on screen (the first animation frame that shows
//    both: the orb's first frame drawn, or the flat orb, and the text block);
//  - CPU-seconds of the process tree per session and per micro reminder;
//  - the web process's private dirty memory after session 1 and after session 10.
//
// Needs a release build with the test hooks: ZEDUV_HOOKS_BIN, default build/bench-hooks/zeduv.
// ZEDUV_BENCH_SESSIONS (default 10) and ZEDUV_BENCH_LOAD ("quiet", "busy" or "both", the default)
// narrow it down.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, sleep, startSession, waitFor } from '../apps/desktop/tests/system/harness.mjs';
import { launchDriven } from '../apps/desktop/tests/system/webdriver.mjs';
import { invoke, isVisible, page, records } from '../apps/desktop/tests/system/reminders.mjs';
import { CLOCK_TICKS, dirtyKiB, ticks, tree } from '../apps/desktop/tests/system/proc-tree.mjs';

const bin = process.env.ZEDUV_HOOKS_BIN ?? join(repoRoot, 'build/bench-hooks/zeduv');
if (!existsSync(bin)) {
  console.log(`skipped: no release build with test hooks at ${bin}`);
  process.exit(0);
}
process.env.ZEDUV_BIN = bin;
const SESSIONS = Number(process.env.ZEDUV_BENCH_SESSIONS ?? 10);
const MICROS = Number(process.env.ZEDUV_BENCH_MICROS ?? 3);
const LOADS = { quiet: ['quiet'], busy: ['busy'], both: ['quiet', 'busy'] }[process.env.ZEDUV_BENCH_LOAD ?? 'both'];
const PLAN_MS = 10_000;

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))];
};
const mib = (kib) => (kib / 1024).toFixed(1);

// Four busy loops for the loaded run; ended with the run.
function busyLoops(n) {
  const loops = Array.from({ length: n }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  return () => loops.forEach((l) => l.kill('SIGKILL'));
}

// In the breathing page: from now on, notes on every animation frame its time (Date.now(), the
// clock the bench shares with the page), the view shown, whether the orb (or the flat orb that
// stands in) and the phase text are there, and the drawings' quality level.
function watchBreathing() {
  window.__watchStop?.();
  const seen = { frames: [], content: null, end: null, quality: [] };
  let live = true;
  const frame = () => {
    if (!live) return;
    const now = Date.now();
    seen.frames.push(now);
    const canvas = document.querySelector('[data-orb-canvas]');
    const drawn = canvas?.dataset.quality !== undefined || (!canvas && !!document.querySelector('[data-orb-disc]'));
    const text = document.querySelector('[data-text-block]')?.textContent;
    if (seen.content === null && drawn && text) seen.content = now;
    if (seen.end === null && document.querySelector('[data-poem-view], [data-streak-view]')) seen.end = now;
    const quality = canvas?.dataset.quality ?? (document.querySelector('[data-orb-disc]') ? 'flat' : null);
    if (quality !== null && seen.quality.at(-1) !== quality) seen.quality.push(quality);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__watch = seen;
  window.__watchStop = () => {
    live = false;
  };
}

async function run(load) {
  const stopBusy = load === 'busy' ? busyLoops(4) : () => {};
  const session = await startSession();
  try {
    session.writeSettings({
      completed_onboarding: true,
      visuals: { fullscreen: true, visualization: { Orb3DVisualization: {} }, theme: 'Dark' },
      streak_settings: { enabled: false, criteria: { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } } },
      micro_reminders: { enabled: true, interval_minutes: 120 },
    });
    const driven = await launchDriven(session);
    await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-window-root]')), {
      what: 'the breathing window',
      timeoutMs: 60_000,
    });
    const procs = () => tree(driven.app.pid);
    const webDirty = () => procs().filter((p) => p.name.startsWith('WebKitWebProces')).reduce((s, p) => s + dirtyKiB(p.pid), 0);
    await sleep(5000);

    const ratios = [];
    const toContent = [];
    const cpu = [];
    const fps = [];
    const levels = [];
    const dirty = [];
    for (let i = 1; i <= SESSIONS; i++) {
      await invoke(driven, 'settings', 'test_queue_breathing_pattern', {
        entity: { Custom: { countdown_seconds: 0, rounds: 1, pattern: { inhale: 5, hold_in: 0, exhale: 5, hold_out: 0 } } },
      });
      await invoke(driven, 'settings', 'test_trigger', { ritual: { Interval: 'BreathingPrompt' } });
      const button = () =>
        page(driven, 'notification', () => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Start now'));
      await waitFor(button, { what: 'the card', timeoutMs: 60_000, intervalMs: 50 });
      await page(driven, 'breathing_prompt', watchBreathing);
      const count = (await records(session)).length;
      const before = ticks(procs());
      const clicked = Date.now();
      await page(driven, 'notification', () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start now').click());
      const seen = await waitFor(() => page(driven, 'breathing_prompt', () => (window.__watch.end ? window.__watch : null)), {
        what: 'the end view',
        timeoutMs: 30 * PLAN_MS,
        intervalMs: 100,
      });
      await waitFor(async () => (await records(session)).length > count, { what: 'the session recorded', timeoutMs: 30_000 });
      cpu.push((ticks(procs()) - before) / CLOCK_TICKS);
      ratios.push((seen.end - clicked) / PLAN_MS);
      toContent.push(seen.content - clicked);
      const during = seen.frames.filter((t) => t >= seen.content && t <= seen.end);
      const gaps = during.slice(1).map((t, k) => t - during[k]);
      // Frames a second over each half second of the session.
      const buckets = [];
      for (let t = seen.content; t + 500 <= seen.end; t += 500) buckets.push(during.filter((f) => f >= t && f < t + 500).length * 2);
      fps.push(...buckets);
      levels.push(seen.quality.at(-1));
      await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the window hidden', timeoutMs: 60_000, intervalMs: 200 });
      await page(driven, 'breathing_prompt', () => window.__watchStop?.());
      if (i === 1 || i === SESSIONS) {
        await sleep(3000);
        dirty[i] = webDirty();
      }
      console.log(
        `  session ${i}: ${((seen.end - clicked) / 1000).toFixed(2)} s to the end view, content after ${seen.content - clicked} ms, ` +
          `frames a second median ${quantile(buckets, 0.5)}, frame gaps p50 ${quantile(gaps, 0.5)} ms max ${Math.max(...gaps)} ms, quality ${seen.quality.join('→')}, CPU ${cpu.at(-1).toFixed(1)} s`,
      );
    }

    const microCpu = [];
    for (let i = 0; i < MICROS; i++) {
      const before = ticks(procs());
      await invoke(driven, 'settings', 'test_trigger', { ritual: { Interval: 'MicroBreath' } });
      await waitFor(() => isVisible(driven, 'micro_breath_reminders'), { what: 'the micro window', timeoutMs: 60_000, intervalMs: 100 });
      await waitFor(async () => !(await isVisible(driven, 'micro_breath_reminders')), { what: 'the micro breath over', timeoutMs: 300_000, intervalMs: 200 });
      microCpu.push((ticks(procs()) - before) / CLOCK_TICKS);
    }

    console.log(
      `${load}: "Start now" to the end view / 10 s: median ${quantile(ratios, 0.5).toFixed(3)}, max ${Math.max(...ratios).toFixed(3)}; ` +
        `frames a second median ${quantile(fps, 0.5)}, 5th percentile ${quantile(fps, 0.05)}; quality settled at ${levels.join(' ')}`,
    );
    console.log(
      `${load}: "Start now" to orb and text on screen: median ${quantile(toContent, 0.5)} ms, max ${Math.max(...toContent)} ms; ` +
        `CPU-seconds per session median ${quantile(cpu, 0.5).toFixed(1)}, per micro reminder (${microCpu.length}) median ${quantile(microCpu, 0.5).toFixed(1)}`,
    );
    console.log(`${load}: web process private dirty after session 1: ${mib(dirty[1])} MiB, after session ${SESSIONS}: ${mib(dirty[SESSIONS])} MiB`);
  } finally {
    await session.stop();
    stopBusy();
  }
}

for (const load of LOADS) await run(load);
