// Helpers of the reminder windows' system tests: calling into a page, showing a reminder window
// and announcing it as the scheduler does (so a page test needs no due reminder), and a trace of
// what a page shows, taken in the page on every animation frame with the page's own clock.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { inWindow } from './webdriver.mjs';

export const value = async (promise) => {
  const answer = await promise;
  if ('err' in answer) throw new Error(answer.err);
  return answer.ok;
};
export const page = (driven, label, fn, ...args) => value(inWindow(driven, label, fn, ...args));
export const invoke = (driven, label, command, args = {}) =>
  page(driven, label, (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

/** An event as the core sends it, emitted through the settings page to every window. */
export const emit = (driven, event, payload) => invoke(driven, 'settings', 'plugin:event|emit', { event, payload });

/** Shows the reminder's window and announces it, as the scheduler does. */
export async function present(driven, reminder, mode = 'Immediate') {
  const label = reminder === 'BreathingPrompt' ? 'breathing_prompt' : 'micro_breath_reminders';
  await invoke(driven, 'settings', 'test_show_window', { label });
  await emit(driven, 'reminder-triggered', { reminder, mode });
}

export const isVisible = (driven, label) => invoke(driven, label, 'plugin:window|is_visible');
/** The sessions recorded in the session's database, oldest first, with their sequences read. */
export function records(session) {
  const out = execFileSync('sqlite3', ['-bail', '-json', join(session.dataDir, 'zeduv.db')], {
    input: 'SELECT started_date, completed_date, completion_type, sequences FROM breath_session_stats ORDER BY id;',
    encoding: 'utf8',
  }).trim();
  return (out ? JSON.parse(out) : []).map((row) => ({ ...row, sequences: JSON.parse(row.sequences) }));
}

/**
 * Starts a trace in the page of `label`: every animation frame (and every visibility change) it
 * notes, with performance.now(), each change of the values that `probes` read. The probes are
 * page-side functions given as source text, keyed by name.
 */
export function startTrace(driven, label, probes) {
  // The page's content security policy refuses text made into code in the page, so the probes go
  // into the script that WebDriver runs, written out as object members.
  const members = Object.entries(probes).map(([key, fn]) => `${JSON.stringify(key)}: ${fn.toString()}`);
  const script = { toString: () => `() => (${traceIn.toString()})({ ${members.join(', ')} })` };
  return page(driven, label, script);
}

function traceIn(probes) {
  window.__traceStop?.();
  const trace = [];
  const last = {};
  let live = true;
  const sample = () => {
    const t = performance.now();
    for (const [key, probe] of Object.entries(probes)) {
      let v;
      try {
        v = probe();
      } catch (e) {
        v = `error: ${e}`;
      }
      const text = JSON.stringify(v ?? null);
      if (text !== last[key]) {
        last[key] = text;
        trace.push({ t, key, value: v ?? null });
      }
    }
  };
  const frame = () => {
    if (!live) return;
    sample();
    requestAnimationFrame(frame);
  };
  const onVisibility = () => trace.push({ t: performance.now(), key: 'visibility', value: document.visibilityState });
  document.addEventListener('visibilitychange', onVisibility);
  requestAnimationFrame(frame);
  window.__trace = trace;
  window.__traceStop = () => {
    live = false;
    document.removeEventListener('visibilitychange', onVisibility);
  };
}

export const readTrace = (driven, label) => page(driven, label, () => window.__trace ?? []);

/**
 * How late stalls of the page may make its reactions between two page times: a gap between frames
 * longer than a second is a stall, less the quarter second a reaction may take anyway. (A shown
 * session keeps real time through stalls: its changes come on plan all the same.)
 */
export function lostTo(frames, from, to) {
  let lost = 0;
  for (let i = 1; i < frames.length && frames[i] <= to; i++) {
    const gap = frames[i] - frames[i - 1];
    if (frames[i] > from && gap > 1000) lost += gap - 250;
  }
  return lost;
}

/**
 * Whether a change at `at` (page time) came on plan, `planned` ms after `start` (when the first
 * value was seen), on a page whose frames are given: within `tolerance` of the plan, widened by the
 * frame gaps around the start and the change, because a value shows only on the first frame after
 * it changed (the session keeps real time however far apart they come). The trace reads the page
 * at the start of a frame, before the page's own work of that frame: a value drawn in one frame is
 * seen in the next, so two gaps count, the one before the frame that drew it and the one after.
 * Gives a message when not.
 */
export function onPlan(frames, start, at, planned, tolerance = 150) {
  const gapsBefore = (t) => {
    let last = 0;
    while (last + 1 < frames.length && frames[last + 1] <= t) last += 1;
    return frames.length ? frames[last] - frames[Math.max(0, last - 2)] : 0;
  };
  const [startGaps, gaps] = [gapsBefore(start), gapsBefore(at)];
  const late = at - start - planned;
  const ok = late >= -(tolerance + startGaps) && late <= tolerance + gaps;
  return ok
    ? null
    : `${planned} ms planned, seen at ${Math.round(at - start)} ms (two frame gaps ${Math.round(startGaps)} ms at the start and ${Math.round(gaps)} ms before)`;
}

/** Frame times of a trace that probed `frame: () => performance.now()`. */
export const frameTimes = (trace) => trace.filter((e) => e.key === 'frame').map((e) => e.t);

/** The changes of one key, as [time, value] pairs. */
export const changes = (trace, key) => trace.filter((e) => e.key === key).map((e) => [e.t, e.value]);

// A reminder window's page turns visible once while it paints its first frame out of sight and,
// for an instant, hidden when its view moves into the window as it maps. So the window's hide at
// the end is the page's last turn to hidden, and the window came on screen at the page's last turn
// to visible before that hide (or before now, while it shows).
const turns = (trace, to) => trace.filter((e) => e.key === 'visibility' && e.value === to);
/** When the reminder window hid at the end, or undefined while it shows. */
export const hiddenAt = (trace) => turns(trace, 'hidden').at(-1)?.t;
/** When the reminder window came on screen. */
export const shownAt = (trace) => turns(trace, 'visible').findLast((e) => e.t < (hiddenAt(trace) ?? Infinity))?.t;
