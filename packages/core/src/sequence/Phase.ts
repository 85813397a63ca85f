// The pieces a breathing session is made of: phases, sections of phases played for a number of
// rounds, and breathing sequences of sections. Durations are in seconds.

export type PhaseType = 'inhale' | 'hold-in' | 'exhale' | 'hold-out';

/** The four kinds in the order they take inside one cycle. */
export const PHASE_TYPES: readonly PhaseType[] = ['inhale', 'hold-in', 'exhale', 'hold-out'];

export interface Phase {
  type: PhaseType;
  /** Seconds, above 0. */
  duration: number;
  /** Only on the phase of a countdown section: the texts spread over it. */
  instructions?: string[];
}

export type SectionKind = 'countdown' | 'breathing';

export interface Section {
  kind: SectionKind;
  phases: Phase[];
  rounds: number;
}

/** A breathing pattern in seconds; 0 skips the phase. */
export interface BreathCyclePattern {
  inhale: number;
  hold_in: number;
  exhale: number;
  hold_out: number;
}

/** A preset of the breathing library, as the core sends it. */
export interface PresetRecord {
  id: number;
  label: string;
  description: string;
  pattern: BreathCyclePattern;
  builtin_key?: string | null;
}

export interface BreathingSequence {
  sequence: Section[];
  /** The preset the sequence plays; absent for a countdown-only sequence and a custom pattern. */
  preset?: PresetRecord;
}

/** Where one breathing sequence stands. */
export interface SequenceState {
  /** Index of the section. */
  seq: number;
  /** Index of the phase within the section. */
  phase: number;
  /** 0 to 1 through the current phase. */
  progress: number;
  /** 1-based round of the section. */
  round: number;
  /** 0 to 1 through the current cycle counted in phases: (phase + progress) / phases. */
  phaseProgress: number;
}

/** Where the session stands: a sequence state and the index of its breathing sequence. */
export interface BreathFrame {
  state: SequenceState;
  sequenceIndex: number;
}

export const isHolding = (type: PhaseType | undefined): boolean => type === 'hold-in' || type === 'hold-out';

/** The phase a state points at, if any. */
export function currentPhase(sequence: BreathingSequence, state: SequenceState): Phase | undefined {
  return sequence.sequence[state.seq]?.phases[state.phase];
}

/** The sum of a section's phase durations. */
export function cycleDuration(section: Section): number {
  let sum = 0;
  for (const phase of section.phases) sum += phase.duration;
  return sum;
}

/** Seconds of a section (cycle times rounds) or of a breathing sequence (its sections added). */
export function totalDuration(of: Section | BreathingSequence): number {
  if ('phases' in of) return cycleDuration(of) * of.rounds;
  let sum = 0;
  for (const section of of.sequence) sum += cycleDuration(section) * section.rounds;
  return sum;
}

/**
 * Whole seconds still to go in a phase, for display: never 0, so an 8 s phase shows 8 at its
 * start and 1 in its last second.
 */
export function secondsLeft(phase: Pick<Phase, 'duration'>, progress: number): number {
  const length = Math.max(1, Math.round(phase.duration));
  // A value within 1e-9 above a whole number counts as that number.
  const left = Math.ceil(length * (1 - progress) - 1e-9);
  return Math.max(1, left);
}
