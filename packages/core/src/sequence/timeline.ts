// Where a breathing sequence stands at a time, and stepping through it against a session clock.
import { SessionClock } from '../clock';
import { cycleDuration, totalDuration, type BreathFrame, type BreathingSequence, type SequenceState } from './Phase';

/**
 * How far a step advances for the clock's advance `delta` (ms) since the previous step: all of
 * it, however long the frame took. A drawing that takes half a second per frame on a busy
 * machine must not slow the breath down with it, nor may a page that got no frame for a while
 * while it showed; the time a hidden page stands still is left out by the clock itself.
 */
export function stepAdvance(delta: number): number {
  return delta > 0 ? delta : 0;
}

export function create(): SequenceState {
  return { seq: 0, phase: 0, progress: 0, round: 1, phaseProgress: 0 };
}

function endState(sequence: BreathingSequence): SequenceState {
  const seq = sequence.sequence.length - 1;
  const section = sequence.sequence[seq];
  if (!section) return create();
  return {
    seq,
    phase: Math.max(0, section.phases.length - 1),
    progress: 1,
    round: section.rounds,
    phaseProgress: 1,
  };
}

/** The sequence state at `t` seconds; before 0 the state at 0, from the end on the end state. */
export function at(sequence: BreathingSequence, t: number): SequenceState {
  let n = Math.max(t, 0);
  if (n >= totalDuration(sequence)) return endState(sequence);
  for (let seq = 0; seq < sequence.sequence.length; seq++) {
    const section = sequence.sequence[seq];
    const sectionTotal = totalDuration(section);
    if (n >= sectionTotal) {
      n -= sectionTotal;
      continue;
    }
    const cycle = cycleDuration(section);
    const r = Math.min(Math.floor(n / cycle), section.rounds - 1);
    let d = Math.max(0, n - r * cycle);
    const count = section.phases.length;
    let phase = 0;
    for (; phase < count - 1; phase++) {
      const duration = section.phases[phase].duration;
      if (d < duration) break;
      d -= duration;
    }
    const progress = Math.min(d / section.phases[phase].duration, 1);
    return {
      seq,
      phase,
      progress,
      round: r + 1,
      phaseProgress: (phase + progress) / count,
    };
  }
  return endState(sequence);
}

/**
 * The states of one sequence, one per request: first the initial state, then the state at the
 * elapsed time, which grows by the clock's advance since the previous step. The step that
 * reaches the end gives the end state and is the last.
 */
export function* iterator(sequence: BreathingSequence, clock: SessionClock = new SessionClock()): Generator<SequenceState> {
  yield create();
  const totalMs = totalDuration(sequence) * 1000;
  let last = clock.now();
  let elapsed = 0;
  for (;;) {
    const now = clock.now();
    elapsed += stepAdvance(now - last);
    last = now;
    if (elapsed >= totalMs) {
      yield endState(sequence);
      return;
    }
    yield at(sequence, elapsed / 1000);
  }
}

/** The initial breath frame. */
export function createFrame(): BreathFrame {
  return { state: create(), sequenceIndex: 0 };
}

/**
 * The breath frames of a list of sequences from index `from` to the end, on one shared clock.
 * Every sequence starts at its own time 0 and ends with its end state.
 */
export function* listIterator(
  sequences: readonly BreathingSequence[],
  { clock = new SessionClock(), from = 0 }: { clock?: SessionClock; from?: number } = {},
): Generator<BreathFrame> {
  for (let i = from; i < sequences.length; i++) {
    const steps = iterator(sequences[i], clock);
    steps.next();
    for (const state of steps) yield { state, sequenceIndex: i };
  }
}
