import { describe, expect, test } from 'vitest';
import { benchModel, clockText, fillShare, readout, status, type ActivityView, type SchedulerSnapshot } from './model';

const NOW = Date.parse('2026-03-02T10:00:00Z');
const interval = (reminder: string, elapsed: number, target: number, state: ActivityView['state'] = 'Idle'): ActivityView => ({
  id: { Interval: reminder },
  schedule: { FixedInterval: { secs: target } },
  state,
  elapsed_secs: elapsed,
  activation_target: { Secs: target },
  last_run_at: null,
  created_at: '2026-03-02T09:00:00Z',
});
const oneShot = (id: ActivityView['id'], createdAgo: number, dueIn: number, state: ActivityView['state'] = 'Idle'): ActivityView => ({
  id,
  schedule: { Scheduled: { date: new Date(NOW + dueIn * 1000).toISOString() } },
  state,
  elapsed_secs: 0,
  activation_target: { Date: new Date(NOW + dueIn * 1000).toISOString() },
  last_run_at: null,
  created_at: new Date(NOW - createdAgo * 1000).toISOString(),
});
const gates = (over: Partial<SchedulerSnapshot['gates']> = {}): SchedulerSnapshot['gates'] => ({
  paused: false,
  paused_until: null,
  auto_paused: false,
  completed_onboarding: true,
  micro_enabled: true,
  within_active_hours: true,
  on_screen: null,
  ...over,
});
const snap = (
  activities: ActivityView[],
  over: Partial<SchedulerSnapshot['gates']> = {},
  decisions: SchedulerSnapshot['decisions'] = [],
) => ({
  activities,
  gates: gates(over),
  decisions,
});
const show = (s: SchedulerSnapshot) => readout(benchModel(s, NOW));

describe('the readout', () => {
  test.each([
    ['the nearest due reminder', snap([interval('BreathingPrompt', 2610, 2700), interval('MicroBreath', 100, 900)]), 'prompt due in 1:30'],
    ['from an hour on with hours', snap([interval('BreathingPrompt', 0, 3725)], { micro_enabled: false }), 'prompt due in 1:02:05'],
    [
      'micro disabled is never named',
      snap([interval('BreathingPrompt', 0, 2700), interval('MicroBreath', 890, 900)], { micro_enabled: false }),
      'prompt due in 45:00',
    ],
    ['a tie goes to the first', snap([interval('BreathingPrompt', 0, 60), interval('MicroBreath', 0, 60)]), 'prompt due in 1:00'],
    ['outside active hours', snap([interval('MicroBreath', 0, 61)], { within_active_hours: false }), 'micro due in 1:01 · outside hours'],
    [
      'a reminder on screen',
      snap([interval('BreathingPrompt', 0, 60, 'Running'), interval('MicroBreath', 0, 9)]),
      'prompt burner lit · on screen',
    ],
    ['the micro on screen', snap([interval('MicroBreath', 0, 60, 'Running')]), 'micro burner lit · on screen'],
    [
      'a snoozed prompt',
      snap([interval('BreathingPrompt', 30, 120, { Snoozed: 120 })], { micro_enabled: false }),
      'prompt snooze due in 1:30',
    ],
    [
      'a snoozed one-shot',
      snap([interval('BreathingPrompt', 0, 2700), oneShot({ Snoozed: 'BreathingPrompt' }, 30, 90)], { micro_enabled: false }),
      'prompt snooze due in 1:30',
    ],
    [
      'a timed pause',
      snap([interval('BreathingPrompt', 0, 60), oneShot('EndPause', 300, 900)], {
        paused: true,
        paused_until: new Date(NOW + 900_000).toISOString(),
      }),
      'gas off · pause timer running',
    ],
    ['an indefinite pause', snap([interval('BreathingPrompt', 0, 60)], { paused: true }), 'gas off · paused'],
    ['auto-paused', snap([interval('BreathingPrompt', 0, 60)], { auto_paused: true }), 'gas off · mic, camera or game'],
    ['nothing scheduled', snap([]), 'no reminders'],
  ])('%s: "%s"', (_, s, text) => expect(show(s as SchedulerSnapshot)).toBe(text));
});

test('the model: flasks, the snooze receiver, taps, the pause left and the last decision', () => {
  const m = benchModel(
    snap(
      [
        interval('BreathingPrompt', 1200, 2700, { Snoozed: 60 }),
        interval('MicroBreath', 450, 900),
        oneShot({ Snoozed: 'BreathingPrompt' }, 10, 50),
        oneShot('EndPause', 300, 900),
      ],
      { paused: true, paused_until: 'x', within_active_hours: false, micro_enabled: false },
      [
        { ritual: { Interval: 'MicroBreath' }, outcome: 'Show', reason: '', at: '2026-03-02T09:59:00Z' },
        { ritual: 'EndPause', outcome: 'Skip', reason: '', at: '2026-03-02T09:59:30Z' },
      ],
    ) as SchedulerSnapshot,
    NOW,
  );
  expect(m.prompt).toBeNull();
  expect(m.snooze).toEqual({ elapsed: 1200, target: 2700, running: false });
  expect(fillShare(m.micro)).toBe(0.5);
  expect(m.stops).toEqual({ pause: false, autoPause: true, activeHours: false, micro: false });
  expect(m.pauseLeft).toBeCloseTo(1 - 300 / 1200);
  expect(m.decision).toEqual({ station: 'prompt', outcome: 'Skip', at: Date.parse('2026-03-02T09:59:30Z') });
  expect(status(m)).toBe('paused');
  expect(fillShare({ elapsed: 5, target: 0, running: false })).toBe(0);
  expect(fillShare({ elapsed: 5, target: 10, running: true })).toBe(0);
  expect(fillShare({ elapsed: 50, target: 10, running: false })).toBe(1);
  expect(clockText(-3)).toBe('0:00');
});
