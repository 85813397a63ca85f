import { expect, test, vi } from 'vitest';
import { buildSection } from './builder';
import { SessionClock } from './clock';
import { SessionRunner, type FrameScheduler } from './runner';
import { goalReached, isImmediate, isOffer, unwrapProgress } from './reminder';

// Animation frames the test hands out one by one; the page time moves 100 ms per frame.
function frames() {
  let t = 0;
  let next = 1;
  const queue = new Map<number, () => void>();
  const scheduler: FrameScheduler = {
    request: (step) => {
      queue.set(next, step);
      return next++;
    },
    cancel: (handle) => void queue.delete(handle),
  };
  const clock = new SessionClock(() => t);
  const run = (count: number) => {
    for (let i = 0; i < count && queue.size > 0; i++) {
      t += 100;
      const [handle, step] = queue.entries().next().value!;
      queue.delete(handle);
      step();
    }
  };
  return { scheduler, clock, run, pending: () => queue.size };
}

const sequences = [
  buildSection({ inhale: 1, hold_in: 0, exhale: 1, hold_out: 0, rounds: 1, countdown_seconds: 0 }),
  buildSection({ inhale: 1, hold_in: 0, exhale: 0, hold_out: 0, rounds: 1, countdown_seconds: 0 }),
];

test('the runner steps once per frame, tells subscribers, and finishes once', () => {
  const f = frames();
  const onFinish = vi.fn();
  const runner = new SessionRunner(sequences, { clock: f.clock, scheduler: f.scheduler, onFinish });
  const seen: number[] = [];
  runner.store.subscribe(() => seen.push(runner.store.get().sequenceIndex));
  runner.start();
  expect(seen).toEqual([0]);
  f.run(100);
  expect(onFinish).toHaveBeenCalledOnce();
  expect(f.pending()).toBe(0);
  expect(runner.store.get()).toEqual({ sequenceIndex: 1, state: { seq: 0, phase: 0, progress: 1, round: 1, phaseProgress: 1 } });
  expect(seen.filter((i) => i === 1).length).toBe(11);
});

test('setIndex jumps and ignores indices outside the list; dispose leaves no frame pending', () => {
  const f = frames();
  const runner = new SessionRunner(sequences, { clock: f.clock, scheduler: f.scheduler });
  runner.start();
  f.run(3);
  runner.setIndex(1);
  expect(runner.store.get().sequenceIndex).toBe(1);
  expect(f.pending()).toBe(1);
  runner.setIndex(2);
  runner.setIndex(-1);
  expect(runner.store.get()).toMatchObject({ sequenceIndex: 1, state: { progress: 0 } });
  runner.dispose();
  expect(f.pending()).toBe(0);
  runner.setIndex(0);
  expect(f.pending()).toBe(0);
});

test('reminder values: offer and immediate modes, today’s progress by kind', () => {
  expect(isOffer({ Offer: { text: null } })).toBe(true);
  expect(isOffer('Immediate')).toBe(false);
  expect(isImmediate('Immediate')).toBe(true);
  expect(unwrapProgress({ CompletionRate: { target: 0.7, current: 0.82, progress: 100 } })).toEqual({
    kind: 'CompletionRate',
    target: 0.7,
    current: 0.82,
    progress: 100,
  });
  expect(goalReached({ MinSessionCount: { target: 3, current: 2, progress: 66.7 } })).toBe(false);
  expect(goalReached({ BreathCycles: { target: 10, current: 10, progress: 100 } })).toBe(true);
});
