import { describe, expect, test } from 'vitest';
import { SessionClock } from '../clock';
import { buildSection, type FlatConfig } from '../builder';
import { secondsLeft, totalDuration, type BreathingSequence } from './Phase';
import { at, iterator, listIterator } from './timeline';

const flat = (pattern: [number, number, number, number], rounds: number, countdown = 0): FlatConfig => {
  const [inhale, hold_in, exhale, hold_out] = pattern;
  return {
    inhale,
    hold_in,
    exhale,
    hold_out,
    rounds,
    countdown_seconds: countdown,
  };
};

/** A clock whose page time the test sets. */
function manualClock() {
  let t = 1000;
  const clock = new SessionClock(() => t);
  return { clock, advance: (ms: number) => (t += ms) };
}

describe('the state at a time', () => {
  const box = buildSection(flat([4, 4, 4, 4], 2, 10));
  const cases: { t: number; state: object }[] = [
    {
      t: -3,
      state: { seq: 0, phase: 0, progress: 0, round: 1, phaseProgress: 0 },
    },
    {
      t: 5,
      state: { seq: 0, phase: 0, progress: 0.5, round: 1, phaseProgress: 0.5 },
    },
    {
      t: 10,
      state: { seq: 1, phase: 0, progress: 0, round: 1, phaseProgress: 0 },
    },
    {
      t: 17,
      state: {
        seq: 1,
        phase: 1,
        progress: 0.75,
        round: 1,
        phaseProgress: 0.4375,
      },
    },
    {
      t: 26,
      state: { seq: 1, phase: 0, progress: 0, round: 2, phaseProgress: 0 },
    },
    {
      t: 41,
      state: {
        seq: 1,
        phase: 3,
        progress: 0.75,
        round: 2,
        phaseProgress: 0.9375,
      },
    },
    {
      t: 42,
      state: { seq: 1, phase: 3, progress: 1, round: 2, phaseProgress: 1 },
    },
    {
      t: 500,
      state: { seq: 1, phase: 3, progress: 1, round: 2, phaseProgress: 1 },
    },
  ];
  test.each(cases)('box 4-4-4-4 × 2 after a 10 s countdown at $t s', ({ t, state }) => {
    expect(at(box, t)).toEqual(state);
  });

  test('a pattern without holds has two phases; halfway through the exhale is three quarters of the cycle', () => {
    const seq = buildSection(flat([4, 0, 4, 0], 3));
    expect(seq.sequence[0].phases.map((p) => p.type)).toEqual(['inhale', 'exhale']);
    expect(at(seq, 6).phaseProgress).toBe(0.75);
  });

  test('zero rounds keep the breathing section; the session lasts the countdown and ends in round 0', () => {
    const seq = buildSection(flat([4, 4, 4, 4], 0, 5));
    expect(seq.sequence.map((s) => s.kind)).toEqual(['countdown', 'breathing']);
    expect(totalDuration(seq)).toBe(5);
    expect(at(seq, 5)).toEqual({
      seq: 1,
      phase: 3,
      progress: 1,
      round: 0,
      phaseProgress: 1,
    });
  });
});

describe('stepping on the session clock', () => {
  const seq = buildSection(flat([4, 0, 4, 0], 1));

  test('the first step is the initial state, then the state at the elapsed time, the last the end state', () => {
    const { clock, advance } = manualClock();
    const steps = iterator(seq, clock);
    expect(steps.next().value).toEqual({
      seq: 0,
      phase: 0,
      progress: 0,
      round: 1,
      phaseProgress: 0,
    });
    expect(steps.next().value.progress).toBe(0);
    const seen: number[] = [];
    for (let i = 0; i < 40; i++) {
      advance(200);
      const next = steps.next();
      if (next.done) break;
      seen.push(next.value.phaseProgress);
    }
    expect(seen.at(-1)).toBe(1);
    expect(seen).toHaveLength(40); // 8 s at 200 ms a step
    expect(steps.next().done).toBe(true);
  });

  test.each([
    { gap: 16, advances: 16 },
    { gap: 250, advances: 250 },
    // A drawing that takes this long per frame must not slow the breath down with it.
    { gap: 600, advances: 600 },
    { gap: 1000, advances: 1000 },
    // A page that showed but got no frame for a while (a busy machine, a first session that
    // compiles) keeps the session's real time too.
    { gap: 1001, advances: 1001 },
    { gap: 10_000, advances: 10_000 },
    { gap: -5, advances: 0 },
  ])('a gap of $gap ms between steps advances the session by $advances ms', ({ gap, advances }) => {
    const { clock, advance } = manualClock();
    const steps = iterator(buildSection(flat([40, 0, 0, 0], 1)), clock);
    steps.next();
    steps.next();
    advance(gap);
    expect(steps.next().value.progress * 40_000).toBeCloseTo(advances, 6);
  });

  test('a window hidden for ten seconds counts none of them; paused and hidden, showing it does not resume', () => {
    const { clock, advance } = manualClock();
    const steps = iterator(buildSection(flat([40, 0, 0, 0], 1)), clock);
    steps.next();
    steps.next();
    advance(100);
    clock.hide();
    advance(10_000);
    clock.reveal();
    advance(50);
    expect(steps.next().value.progress * 40_000).toBeCloseTo(150, 6);
    clock.stop();
    clock.hide();
    advance(5000);
    clock.reveal();
    advance(5000);
    expect(clock.getState()).toBe('stopped');
    expect(steps.next().value.progress * 40_000).toBeCloseTo(150, 6);
    clock.start();
    advance(200);
    expect(steps.next().value.progress * 40_000).toBeCloseTo(350, 6);
  });

  test.each([
    { name: 'steady 60 frames a second', frames: () => 1000 / 60 },
    {
      name: 'slow frames of 300-700 ms',
      frames: (i: number) => 300 + ((i * 37) % 5) * 100,
    },
    {
      name: 'uneven frames of 20-900 ms',
      frames: (i: number) => [20, 900, 45, 400, 33, 700][i % 6],
    },
  ])('a 10 s session on $name ends on the first frame at or past 10 s of page time', ({ frames }) => {
    const { clock, advance } = manualClock();
    const steps = iterator(buildSection(flat([5, 0, 5, 0], 1)), clock);
    steps.next();
    steps.next();
    let page = 0;
    let before = 0;
    for (let i = 0, state = steps.next(); state.value.progress < 1; i++, state = steps.next()) {
      before = page;
      page += frames(i);
      advance(frames(i));
    }
    expect(before).toBeLessThan(10_000);
    expect(page).toBeGreaterThanOrEqual(10_000);
  });

  test('the clock stopped for ten seconds continues from where it stopped', () => {
    const { clock, advance } = manualClock();
    advance(3000);
    expect(clock.now()).toBe(3000);
    advance(500);
    clock.stop();
    advance(10_000);
    expect(clock.now()).toBe(3500);
    advance(10_000);
    clock.start();
    advance(100);
    expect(clock.now()).toBe(3600);
    clock.setSpeed(2);
    advance(100);
    expect(clock.now()).toBe(3800);
  });

  test('a sequence of length 0 gives its end state at the first step after the initial one', () => {
    const { clock } = manualClock();
    const empty: BreathingSequence = {
      sequence: [
        {
          kind: 'breathing',
          phases: [{ type: 'inhale', duration: 4 }],
          rounds: 0,
        },
      ],
    };
    const states = [...iterator(empty, clock)];
    expect(states).toHaveLength(2);
    expect(states[1]).toEqual({
      seq: 0,
      phase: 0,
      progress: 1,
      round: 0,
      phaseProgress: 1,
    });
  });

  test('a list starts every sequence at its own time 0 and ends each with its end state', () => {
    const { clock, advance } = manualClock();
    const list = [buildSection(flat([1, 0, 1, 0], 1)), buildSection(flat([1, 0, 0, 0], 2))];
    const frames = [];
    for (const frame of listIterator(list, { clock })) {
      frames.push(frame);
      advance(250);
    }
    const starts = frames.filter((f, i) => i === 0 || frames[i - 1].sequenceIndex !== f.sequenceIndex);
    expect(starts.map((f) => [f.sequenceIndex, f.state.progress, f.state.round])).toEqual([
      [0, 0, 1],
      [1, 0, 1],
    ]);
    const ends = frames.filter((f, i) => frames[i + 1]?.sequenceIndex !== f.sequenceIndex);
    expect(ends.map((f) => f.state)).toEqual([
      { seq: 0, phase: 1, progress: 1, round: 1, phaseProgress: 1 },
      { seq: 0, phase: 0, progress: 1, round: 2, phaseProgress: 1 },
    ]);
    const from1 = listIterator(list, { clock, from: 1 }).next().value;
    expect(from1?.sequenceIndex).toBe(1);
  });
});

test.each([
  { duration: 8, progress: 0, left: 8 },
  { duration: 8, progress: 0.99, left: 1 },
  { duration: 8, progress: 1, left: 1 },
  { duration: 0.4, progress: 0, left: 1 },
  { duration: 4.6, progress: 0, left: 5 },
  // 10 × 0.3 is 3.0000000000000004 in floating point: still 3.
  { duration: 10, progress: 0.7, left: 3 },
])('secondsLeft of a $duration s phase at $progress is $left', ({ duration, progress, left }) => {
  expect(secondsLeft({ duration }, progress)).toBe(left);
});
