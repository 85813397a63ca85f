// Keeps how far each phase of a session got, and closes it into the session record the core
// stores.
import type { BreathFrame, BreathingSequence, PhaseType } from './sequence/Phase';

export type CompletionType = 'finished' | 'skipped' | 'snoozed';
export type RecordedPhaseType = PhaseType | 'countdown';

export interface RecordedPhase {
  type: RecordedPhaseType;
  duration: number;
  completionRate: number;
}

export interface RecorderRecord {
  startedDate: Date;
  completedDate: Date | null;
  completionType?: CompletionType;
  sequences: { phases: RecordedPhase[] }[];
}

/** The record as `breath_session_stats_create` takes it. */
export interface BreathSessionStatsCreatePayload {
  started_date: string;
  completed_date: string | null;
  completion_type: CompletionType;
  sequences: { phases: { phase_type: RecordedPhaseType; duration_ms: number; completion_rate: number }[] }[];
}

export type WallClock = () => Date;
const wallNow: WallClock = () => new Date();

const copy = (record: RecorderRecord): RecorderRecord => ({
  ...record,
  startedDate: new Date(record.startedDate),
  completedDate: record.completedDate && new Date(record.completedDate),
  sequences: record.sequences.map((s) => ({ phases: s.phases.map((p) => ({ ...p })) })),
});

export class BreathSessionStatsRecorder {
  private readonly record: RecorderRecord;
  private readonly sequences: readonly BreathingSequence[];
  private readonly wall: WallClock;
  private recording = true;

  private constructor(sequences: readonly BreathingSequence[], wall: WallClock) {
    this.sequences = sequences;
    this.wall = wall;
    this.record = {
      startedDate: wall(),
      completedDate: null,
      // Every section once per round, every round its phases in order; countdown phases typed so.
      sequences: sequences.map((s) => ({
        phases: s.sequence.flatMap((section) =>
          Array.from({ length: Math.max(0, section.rounds) }, () =>
            section.phases.map((p) => ({
              type: section.kind === 'countdown' ? ('countdown' as const) : p.type,
              duration: p.duration,
              completionRate: 0,
            })),
          ).flat(),
        ),
      })),
    };
  }

  /** A recorder of the session's sequences, started now. */
  static fromBreathingSequences(sequences: readonly BreathingSequence[], wall: WallClock = wallNow) {
    return new BreathSessionStatsRecorder(sequences, wall);
  }

  /** Takes a frame: its phase gets its progress, every earlier phase of its sequence counts as done. */
  tick(frame: BreathFrame): void {
    const sequence = this.sequences[frame.sequenceIndex];
    const phases = this.record.sequences[frame.sequenceIndex]?.phases;
    const section = sequence?.sequence[frame.state.seq];
    if (!sequence || !phases || !section) return;
    let position = 0;
    for (let i = 0; i < frame.state.seq; i++) {
      const s = sequence.sequence[i];
      position += Math.max(0, s.rounds) * s.phases.length;
    }
    position += (frame.state.round - 1) * section.phases.length + frame.state.phase;
    const current = phases[position];
    if (!current) return;
    if (current.completionRate < 1) current.completionRate = frame.state.progress;
    for (let i = position - 1; i >= 0 && phases[i].completionRate < 1; i--) phases[i].completionRate = 1;
  }

  isRecording(): boolean {
    return this.recording;
  }

  /** Closes the record and gives a copy; a closed recorder gives nothing. */
  completed(type: CompletionType): RecorderRecord | undefined {
    if (!this.recording) {
      console.warn('BreathSessionStatsRecorder.complete called on non recording recorder.');
      return undefined;
    }
    this.recording = false;
    this.record.completedDate = this.wall();
    this.record.completionType = type;
    return copy(this.record);
  }

  /** A closed record in the form the core stores. */
  static fromRecorded(record: RecorderRecord): BreathSessionStatsCreatePayload {
    return {
      started_date: record.startedDate.toISOString(),
      completed_date: record.completedDate ? record.completedDate.toISOString() : null,
      completion_type: record.completionType ?? 'finished',
      sequences: record.sequences.map((s) => ({
        phases: s.phases.map((p) => ({
          phase_type: p.type,
          duration_ms: Math.round(p.duration * 1000),
          completion_rate: p.completionRate,
        })),
      })),
    };
  }
}
