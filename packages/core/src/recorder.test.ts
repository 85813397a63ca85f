import { describe, expect, test, vi } from 'vitest';
import { build, buildSection } from './builder';
import { BreathSessionStatsRecorder } from './recorder';
import { SessionClock } from './clock';
import { listIterator } from './sequence/timeline';
import type { BreathingSequence } from './sequence/Phase';

const rates = (r: ReturnType<BreathSessionStatsRecorder['completed']>) => r!.sequences.map((s) => s.phases.map((p) => p.completionRate));

function play(sequences: BreathingSequence[], recorder: BreathSessionStatsRecorder, stopAtMs = Infinity, from = 0) {
  let t = 0;
  const clock = new SessionClock(() => t);
  for (const frame of listIterator(sequences, { clock, from })) {
    recorder.tick(frame);
    t += 100;
    if (t > stopAtMs) break;
  }
}

describe('the session record', () => {
  const wall = (() => {
    let n = Date.UTC(2026, 0, 5, 9, 30, 0, 7);
    return () => new Date((n += 1000));
  })();
  const sequences = [buildSection({ inhale: 4, hold_in: 0, exhale: 4, hold_out: 0, rounds: 2, countdown_seconds: 10 })];

  test('a finished session has every rate at 1 and the planned length; dates in UTC with milliseconds', () => {
    const recorder = BreathSessionStatsRecorder.fromBreathingSequences(sequences, wall);
    play(sequences, recorder);
    const payload = BreathSessionStatsRecorder.fromRecorded(recorder.completed('finished')!);
    expect(payload.started_date).toMatch(/^2026-01-05T09:30:01\.007Z$/);
    expect(payload.completed_date).toMatch(/^2026-01-05T09:30:02\.007Z$/);
    expect(payload.completion_type).toBe('finished');
    expect(payload.sequences[0].phases).toEqual([
      { phase_type: 'countdown', duration_ms: 10000, completion_rate: 1 },
      { phase_type: 'inhale', duration_ms: 4000, completion_rate: 1 },
      { phase_type: 'exhale', duration_ms: 4000, completion_rate: 1 },
      { phase_type: 'inhale', duration_ms: 4000, completion_rate: 1 },
      { phase_type: 'exhale', duration_ms: 4000, completion_rate: 1 },
    ]);
  });

  test('left during the countdown: its progress, every breathing phase at 0, still the whole planned length', () => {
    const recorder = BreathSessionStatsRecorder.fromBreathingSequences(sequences, wall);
    play(sequences, recorder, 3000);
    const record = recorder.completed('skipped')!;
    expect(rates(record)[0][0]).toBeCloseTo(0.3, 1);
    expect(rates(record)[0].slice(1)).toEqual([0, 0, 0, 0]);
    const payload = BreathSessionStatsRecorder.fromRecorded(record);
    expect(payload.sequences[0].phases.reduce((sum, p) => sum + p.duration_ms, 0)).toBe(26000);
  });

  test('left mid-session: 1 before the current phase, its progress, 0 after; a reached 1 is never lowered', () => {
    const recorder = BreathSessionStatsRecorder.fromBreathingSequences(sequences, wall);
    play(sequences, recorder, 16_000);
    recorder.tick({ sequenceIndex: 0, state: { seq: 1, phase: 0, progress: 0.2, round: 1, phaseProgress: 0.1 } });
    expect(rates(recorder.completed('snoozed'))).toEqual([[1, 1, 0.5, 0, 0].map((v, i) => (i === 2 ? expect.closeTo(0.5, 1) : v))]);
  });

  test('a playlist item jumped over keeps the rates it had; frames outside the session are ignored', () => {
    const list = build([
      { inhale: 1, hold_in: 0, exhale: 1, hold_out: 0, rounds: 1, countdown_seconds: 0 },
      { inhale: 1, hold_in: 0, exhale: 0, hold_out: 0, rounds: 2, countdown_seconds: 0 },
    ]);
    const recorder = BreathSessionStatsRecorder.fromBreathingSequences(list, wall);
    play(list, recorder, Infinity, 1);
    recorder.tick({ sequenceIndex: 5, state: { seq: 0, phase: 0, progress: 1, round: 1, phaseProgress: 1 } });
    recorder.tick({ sequenceIndex: 0, state: { seq: 3, phase: 0, progress: 1, round: 1, phaseProgress: 1 } });
    expect(rates(recorder.completed('finished'))).toEqual([
      [0, 0],
      [1, 1],
    ]);
  });

  test('completing twice warns once and keeps the first completion', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const recorder = BreathSessionStatsRecorder.fromBreathingSequences(sequences, wall);
    const first = recorder.completed('finished');
    expect(recorder.isRecording()).toBe(false);
    expect(recorder.completed('skipped')).toBeUndefined();
    expect(warn).toHaveBeenCalledOnce();
    expect(warn).toHaveBeenCalledWith('BreathSessionStatsRecorder.complete called on non recording recorder.');
    expect(first?.completionType).toBe('finished');
  });
});
