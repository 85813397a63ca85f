// What the bench shows of a scheduler snapshot: the two reminders' flasks, the snooze receiver,
// the gates as taps, how much of a timed pause is left, the last decision, and the texts.
import type { Gates, Outcome } from '../lib/bindings';

export type Ritual = { Interval: string } | { Snoozed: string } | 'EndPause';
export type ActivityState = 'Idle' | 'Running' | 'Completed' | 'Gc' | { Snoozed: number } | { Disabled: unknown };

export interface ActivityView {
  id: Ritual;
  schedule: unknown;
  state: ActivityState;
  elapsed_secs: number;
  activation_target: { Secs: number } | { Date: string };
  last_run_at: string | null;
  created_at: string;
}

/** A snapshot of the scheduler, with the activities and rituals the bench reads spelled out. */
export interface SchedulerSnapshot {
  activities: ActivityView[];
  gates: Gates;
  decisions: { ritual: Ritual; outcome: Outcome; reason: string | null; at: string }[];
}

export interface Vessel {
  elapsed: number;
  target: number;
  running: boolean;
}

export type Station = 'prompt' | 'micro';

export interface BenchModel {
  prompt: Vessel | null;
  micro: Vessel | null;
  snooze: Vessel | null;
  stops: { pause: boolean; autoPause: boolean; activeHours: boolean; micro: boolean };
  pauseLeft: number | null;
  decision: { station: Station; outcome: 'Show' | 'Skip' | 'Retry'; at: number } | null;
  paused: boolean;
  autoPaused: boolean;
  withinActiveHours: boolean;
  microEnabled: boolean;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const isSnoozed = (state: ActivityState) => typeof state === 'object' && state !== null && 'Snoozed' in state;
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** Elapsed and target seconds of an activity, from its activation target, at `now` (ms). */
export function vessel(a: ActivityView, now: number): Vessel {
  const running = a.state === 'Running';
  if ('Secs' in a.activation_target) return { elapsed: a.elapsed_secs, target: a.activation_target.Secs, running };
  const created = Date.parse(a.created_at);
  const due = Date.parse(a.activation_target.Date);
  return { elapsed: Math.max(0, (now - created) / 1000), target: Math.max(0, (due - created) / 1000), running };
}

/** How full a vessel is: 0 with none, a target of 0 or while its reminder is on screen. */
export function fillShare(v: Vessel | null): number {
  if (!v || v.target === 0 || v.running) return 0;
  return clamp01(v.elapsed / v.target);
}

function stationOf(ritual: Ritual): Station {
  if (typeof ritual === 'object' && 'Interval' in ritual && ritual.Interval === 'MicroBreath') return 'micro';
  return 'prompt';
}

export function benchModel(snapshot: SchedulerSnapshot, now: number): BenchModel {
  const find = (id: Ritual) => snapshot.activities.find((a) => same(a.id, id));
  const promptActivity = find({ Interval: 'BreathingPrompt' });
  const microActivity = find({ Interval: 'MicroBreath' });
  const snoozedOneShot = find({ Snoozed: 'BreathingPrompt' });
  const endPause = find('EndPause');
  const g = snapshot.gates;

  let snooze: Vessel | null = null;
  if (promptActivity && isSnoozed(promptActivity.state)) snooze = vessel(promptActivity, now);
  else if (snoozedOneShot && (snoozedOneShot.state === 'Idle' || snoozedOneShot.state === 'Running' || isSnoozed(snoozedOneShot.state)))
    snooze = vessel(snoozedOneShot, now);

  let pauseLeft: number | null = null;
  if (g.paused_until && endPause && 'Date' in endPause.activation_target) {
    const v = vessel(endPause, now);
    pauseLeft = v.target === 0 ? 0 : clamp01(1 - v.elapsed / v.target);
  }

  const last = snapshot.decisions.at(-1);
  return {
    prompt: promptActivity && !isSnoozed(promptActivity.state) ? vessel(promptActivity, now) : null,
    micro: microActivity && !isSnoozed(microActivity.state) ? vessel(microActivity, now) : null,
    snooze,
    stops: { pause: !g.paused, autoPause: !g.auto_paused, activeHours: g.within_active_hours, micro: g.micro_enabled },
    pauseLeft,
    decision: last ? { station: stationOf(last.ritual), outcome: last.outcome, at: Date.parse(last.at) } : null,
    paused: g.paused,
    autoPaused: g.auto_paused,
    withinActiveHours: g.within_active_hours,
    microEnabled: g.micro_enabled,
  };
}

/** Seconds as m:ss, or from one hour on as h:mm:ss. */
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const two = (n: number) => String(n).padStart(2, '0');
  if (s >= 3600) return `${Math.floor(s / 3600)}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

/** The station on screen, the prompt first. */
export function onScreen(m: BenchModel): Station | null {
  if (m.prompt?.running || m.snooze?.running) return 'prompt';
  if (m.micro?.running) return 'micro';
  return null;
}

/** The readout in the bench's corner. */
export function readout(m: BenchModel): string {
  const station = onScreen(m);
  if (station) return `${station} burner lit · on screen`;
  if (m.paused) return m.pauseLeft !== null ? 'gas off · pause timer running' : 'gas off · paused';
  if (m.autoPaused) return 'gas off · mic, camera or game';
  const candidates: [string, Vessel | null][] = [
    ['prompt', m.prompt],
    ['micro', m.microEnabled ? m.micro : null],
    ['prompt snooze', m.snooze],
  ];
  let best: [string, number] | null = null;
  for (const [name, v] of candidates) {
    if (!v) continue;
    const left = v.target - v.elapsed;
    if (!best || left < best[1]) best = [name, left];
  }
  if (!best) return 'no reminders';
  return `${best[0]} due in ${clockText(best[1])}${m.withinActiveHours ? '' : ' · outside hours'}`;
}

/** The status read to screen readers. */
export function status(m: BenchModel): string {
  const station = onScreen(m);
  if (station) return `${station} burner lit`;
  if (m.paused) return 'paused';
  if (m.autoPaused) return 'auto-paused';
  if (!m.withinActiveHours) return 'outside active hours';
  return 'filling';
}
