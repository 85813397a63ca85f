// The main job while it shows: 10 s breathing sessions (5 s in, 5 s out, one round, no countdown)
// with the default visuals (the three-dimensional orb chosen, the background, the glass controls),
// full screen at 1920 × 1080, each started from the card's "Start now" of a due reminder, ten in a
// row; then micro reminders. Runs on a quiet machine and with four cores kept busy (four busy loops
// this script starts and ends itself), and, busy, on a desktop with a compositing manager. Per run:
//  - wall time from "Start now" to the end view, divided by the session's 10 s (the first
//    session of the program's life, the median, the max);
//  - the frames a second the session drew (animation frames in which the breath's drawing
//    changed), median and 5th percentile over half seconds, and how the session looked (the
//    flat orb, or the WebGL drawings and the quality level they settled at);
//  - "Start now" to the orb and the phase text in the page;
//  - CPU-seconds of the process tree per session and per micro reminder;
//  - the web process's private dirty memory after session 1 and after the last;
//  - what the screen showed where the window sits, read every 30 ms from "Start now" to the end
//    view: frames that are near-black, of one colour (an empty fill), the bare desktop again once
//    the window had shown, otherwise without the orb, or of another look than the session's
//    first (the other orb, or another background).
//
// Needs a release build with the test hooks: ZEDUV_HOOKS_BIN, default build/bench-hooks/zeduv, with
// screen_probe beside it. ZEDUV_BENCH_SESSIONS (default 10), ZEDUV_BENCH_MICROS (default 3) and
// ZEDUV_BENCH_RUNS (a comma-separated choice of "quiet", "busy" and "busy-composited"; all three
// by default) narrow it down.
// ZEDUV_BENCH_COLLECT=1 also reads the web process after each session once the engine has
// collected and handed back what it freed (and ZEDUV_BENCH_EVERY_DIRTY=1 reads every session):
// what stays in use, apart from the engine's saw-tooth.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { repoRoot, sleep, startSession, waitFor } from '../apps/desktop/tests/system/harness.mjs';
import { launchDriven } from '../apps/desktop/tests/system/webdriver.mjs';
import { invoke, isVisible, page, records } from '../apps/desktop/tests/system/reminders.mjs';
import { CLOCK_TICKS, dirtyKiB, ticks, tree } from '../apps/desktop/tests/system/proc-tree.mjs';
import { judgeScreen, screenWatch } from '../apps/desktop/tests/system/screen.mjs';

const bin = process.env.ZEDUV_HOOKS_BIN ?? join(repoRoot, 'build/bench-hooks/zeduv');
const probeBin = join(dirname(bin), 'screen_probe');
if (!existsSync(bin) || !existsSync(probeBin)) {
  console.log(`skipped: no release build with test hooks and screen_probe at ${bin}`);
  process.exit(0);
}
process.env.ZEDUV_BIN = bin;
const SESSIONS = Number(process.env.ZEDUV_BENCH_SESSIONS ?? 10);
const MICROS = Number(process.env.ZEDUV_BENCH_MICROS ?? 3);
const RUNS = (process.env.ZEDUV_BENCH_RUNS ?? 'quiet,busy,busy-composited').split(',').filter(Boolean);
const PLAN_MS = Number(process.env.ZEDUV_BENCH_SESSION_SECONDS ?? 10) * 1000;
// The micro reminder's rounds, each of the default micro breath's 4 s in and 4 s out.
const MICRO_ROUNDS = 4;
const MICRO_ROUND_MS = 8000;
const HALF = PLAN_MS / 2000;
// The desktop's own colour, which the window covers once it shows.
const DESKTOP = '#3c7a4a';
const BREATHE_TITLE = 'Zeduv \u2014 Breathe';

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
// clock the bench shares with the page and the screen probe), whether the breath's drawing changed
// since the last (the flat orb's elements, or a WebGL draw), whether the orb and the phase text are
// there, and how the session looks.
function watchBreathing() {
  window.__watchStop?.();
  const seen = { frames: [], content: null, end: null, looks: [] };
  let live = true;
  let changed = false;
  const proto = WebGL2RenderingContext.prototype;
  if (!proto.__benchCounted) {
    proto.__benchCounted = true;
    const draw = proto.drawArrays;
    proto.drawArrays = function (...args) {
      window.__benchDraws = (window.__benchDraws ?? 0) + 1;
      return draw.apply(this, args);
    };
  }
  let draws = window.__benchDraws ?? 0;
  const observer = new MutationObserver(() => (changed = true));
  observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['style'] });
  const frame = () => {
    if (!live) return;
    const now = Date.now();
    const drew = (window.__benchDraws ?? 0) !== draws;
    draws = window.__benchDraws ?? 0;
    if (changed || drew) seen.frames.push(now);
    changed = false;
    const canvas = document.querySelector('[data-orb-canvas]');
    const disc = document.querySelector('[data-orb-disc]');
    const text = document.querySelector('[data-text-block]')?.textContent;
    if (seen.content === null && (canvas || disc) && text) seen.content = now;
    if (seen.end === null && document.querySelector('[data-poem-view], [data-streak-view]')) seen.end = now;
    const background = document.querySelector('[data-slot="grain-still"]') ? 'still' : document.querySelector('[data-slot="grain-gradient"]') ? 'moving' : 'plain';
    const look = `${canvas ? `orb@${canvas.dataset.quality ?? '?'}` : disc ? 'flat' : 'none'}/${background}`;
    if (seen.looks.at(-1) !== look) seen.looks.push(look);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__watch = seen;
  window.__watchStop = () => {
    live = false;
    observer.disconnect();
  };
}

async function run(name) {
  const busy = name.startsWith('busy');
  const stopBusy = busy ? busyLoops(4) : () => {};
  const session = await startSession({ compositor: name.endsWith('composited') });
  try {
    execFileSync('xsetroot', ['-solid', DESKTOP], { env: session.env });
    session.writeSettings({
      completed_onboarding: true,
      visuals: { fullscreen: true, visualization: { Orb3DVisualization: {} }, theme: 'Dark' },
      streak_settings: { enabled: false, criteria: { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } } },
      micro_reminders: { enabled: true, interval_minutes: 120, rounds: MICRO_ROUNDS },
    });
    const driven = await launchDriven(session);
    await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-window-root]')), {
      what: 'the breathing window',
      timeoutMs: 60_000,
    });
    if (process.env.ZEDUV_BENCH_CSS)
      await page(driven, 'breathing_prompt', (css) => document.head.append(Object.assign(document.createElement('style'), { textContent: css })), process.env.ZEDUV_BENCH_CSS);
    const procs = () => tree(driven.app.pid);
    const webDirty = () => procs().filter((p) => p.name.startsWith('WebKitWebProces')).reduce((s, p) => s + dirtyKiB(p.pid), 0);
    await sleep(5000);

    const ratios = [];
    const toContent = [];
    const cpu = [];
    const fps = [];
    const looks = [];
    const dirty = [];
    const kept = [];
    const screen = { samples: 0, black: 0, plain: 0, desktop: 0, noOrb: 0, otherLook: 0 };
    for (let i = 1; i <= SESSIONS; i++) {
      await invoke(driven, 'settings', 'test_queue_breathing_pattern', {
        entity: { Custom: { countdown_seconds: 0, rounds: 1, pattern: { inhale: HALF, hold_in: 0, exhale: HALF, hold_out: 0 } } },
      });
      await invoke(driven, 'settings', 'test_trigger', { ritual: { Interval: 'BreathingPrompt' } });
      const button = () =>
        page(driven, 'notification', () => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Start now'));
      await waitFor(button, { what: 'the card', timeoutMs: 60_000, intervalMs: 50 });
      await page(driven, 'breathing_prompt', watchBreathing);
      const count = (await records(session)).length;
      const probe = screenWatch(session.env, BREATHE_TITLE);
      const before = ticks(procs());
      const clicked = Date.now();
      await page(driven, 'notification', () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start now').click());
      // A session cannot end before its planned length: the page is asked about its end only from
      // a second before, so that the bench's own calls into it do not add to what it costs.
      await sleep(PLAN_MS - 1000);
      const seen = await waitFor(() => page(driven, 'breathing_prompt', () => (window.__watch.end ? window.__watch : null)), {
        what: 'the end view',
        timeoutMs: 30 * PLAN_MS,
        intervalMs: 100,
      });
      const samples = await probe.stop();
      await waitFor(async () => (await records(session)).length > count, { what: 'the session recorded', timeoutMs: 30_000 });
      cpu.push((ticks(procs()) - before) / CLOCK_TICKS);
      ratios.push((seen.end - clicked) / PLAN_MS);
      toContent.push(seen.content - clicked);
      const during = seen.frames.filter((t) => t >= seen.content && t <= seen.end);
      // Frames a second over each half second of the session.
      const buckets = [];
      for (let t = seen.content; t + 500 <= seen.end; t += 500) buckets.push(during.filter((f) => f >= t && f < t + 500).length * 2);
      fps.push(...buckets);
      looks.push(seen.looks.join('→'));
      const judged = judgeScreen(samples, clicked, seen.end);
      if (process.env.ZEDUV_BENCH_DUMP) writeFileSync(`${process.env.ZEDUV_BENCH_DUMP}-${name}-${i}.json`, JSON.stringify({ clicked, seen, samples }));
      for (const key of Object.keys(screen)) screen[key] += judged[key];
      await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the window hidden', timeoutMs: 60_000, intervalMs: 200 });
      await page(driven, 'breathing_prompt', () => window.__watchStop?.());
      if (i === 1 || i === SESSIONS || process.env.ZEDUV_BENCH_EVERY_DIRTY) {
        await sleep(3000);
        dirty[i] = webDirty();
        if (process.env.ZEDUV_BENCH_EVERY_DIRTY) console.log(`  web process private dirty after session ${i}: ${mib(dirty[i])} MiB`);
        if (process.env.ZEDUV_BENCH_COLLECT) {
          // The figure above holds memory the engine has freed but not yet given back (it comes
          // back in a saw-tooth as the engine sees fit). Large array buffers make it collect and
          // hand back its free pages at once; what is left is what the page and the engine use.
          await page(driven, 'breathing_prompt', () => {
            for (let k = 0; k < 40; k++) new ArrayBuffer(64 << 20);
          });
          await sleep(2000);
          kept[i] = webDirty();
          console.log(`  web process private dirty after session ${i} and a collection: ${mib(kept[i])} MiB`);
        }
        if (process.env.ZEDUV_BENCH_SMAPS)
          for (const p of procs().filter((p) => p.name.startsWith('WebKitWebProces')))
            execFileSync('sh', ['-c', `cat /proc/${p.pid}/smaps > ${process.env.ZEDUV_BENCH_SMAPS}-${i}.txt`]);
      }
      console.log(
        `  session ${i}: ${((seen.end - clicked) / 1000).toFixed(2)} s to the end view, content after ${seen.content - clicked} ms, ` +
          `frames a second median ${quantile(buckets, 0.5)}, look ${seen.looks.join('→')}, CPU ${cpu.at(-1).toFixed(1)} s; ` +
          `screen: ${judged.samples} readings (${judged.firstLook ?? 'no orb seen'}), ${judged.black} near-black, ${judged.plain} one colour, ` +
          `${judged.desktop} desktop, ${judged.noOrb} without the orb, ${judged.otherLook} of another look`,
      );
    }

    if (process.env.ZEDUV_BENCH_SETTLE) {
      await sleep(Number(process.env.ZEDUV_BENCH_SETTLE) * 1000);
      console.log(`  web process private dirty ${process.env.ZEDUV_BENCH_SETTLE} s later: ${mib(webDirty())} MiB`);
    }
    const microCpu = [];
    for (let i = 0; i < MICROS; i++) {
      const before = ticks(procs());
      await invoke(driven, 'settings', 'test_trigger', { ritual: { Interval: 'MicroBreath' } });
      await waitFor(() => isVisible(driven, 'micro_breath_reminders'), { what: 'the micro window', timeoutMs: 60_000, intervalMs: 100 });
      // Asked whether it still shows only from a second before its breath can end (each question
      // runs a script in its page), so that the bench's calls do not add to what the reminder costs.
      await sleep(MICRO_ROUNDS * MICRO_ROUND_MS - 1000);
      await waitFor(async () => !(await isVisible(driven, 'micro_breath_reminders')), { what: 'the micro breath over', timeoutMs: 300_000, intervalMs: 200 });
      microCpu.push((ticks(procs()) - before) / CLOCK_TICKS);
    }

    console.log(
      `${name}: "Start now" to the end view / 10 s: first ${ratios[0].toFixed(3)}, median ${quantile(ratios, 0.5).toFixed(3)}, max ${Math.max(...ratios).toFixed(3)}; ` +
        `frames a second median ${quantile(fps, 0.5)}, 5th percentile ${quantile(fps, 0.05)}; looks ${[...new Set(looks)].join(', ')}`,
    );
    console.log(
      `${name}: "Start now" to orb and text in the page: median ${quantile(toContent, 0.5)} ms, max ${Math.max(...toContent)} ms; ` +
        `CPU-seconds per session median ${quantile(cpu, 0.5).toFixed(1)}, per micro reminder (${microCpu.length}) median ${microCpu.length ? quantile(microCpu, 0.5).toFixed(1) : '-'}`,
    );
    console.log(`${name}: web process private dirty after session 1: ${mib(dirty[1])} MiB, after session ${SESSIONS}: ${mib(dirty[SESSIONS])} MiB`);
    if (process.env.ZEDUV_BENCH_COLLECT)
      console.log(`${name}: web process private dirty after a collection, after session 1: ${mib(kept[1])} MiB, after session ${SESSIONS}: ${mib(kept[SESSIONS])} MiB`);
    console.log(
      `${name}: screen every 30 ms from the window's first frame to the end view: ${screen.samples} readings, ${screen.black} near-black, ` +
        `${screen.plain} one colour, ${screen.desktop} desktop, ${screen.noOrb} without the orb, ${screen.otherLook} of another look`,
    );
  } finally {
    await session.stop();
    stopBusy();
  }
}

for (const name of RUNS) await run(name);
