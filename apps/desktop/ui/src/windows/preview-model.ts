// What the preview host asks the runner for: one breath cycle at 30 frames a second in virtual
// time, the moments worth a snapshot, and the session description the module is given.
import { at, buildSection, type BreathingSequence, type SessionDescription } from '@zeduv/core';
import type { BreathCyclePattern } from '../lib/bindings';

export const FRAMES_PER_SECOND = 30;
export const MAX_STEPS = 3600;

export type FrameState = ReturnType<typeof at> & { sequenceIndex: number; time: number };
export interface Capture {
  index: number;
  label: string;
}

const MID_LABELS: Record<string, string> = {
  inhale: 'inhale',
  'hold-in': 'hold after inhale',
  exhale: 'exhale',
  'hold-out': 'hold after exhale',
};

export function previewSequence(pattern: BreathCyclePattern): BreathingSequence {
  return buildSection({ ...pattern, rounds: 1, countdown_seconds: 0 });
}

const seconds = (v: number) => String(Math.round(v * 100) / 100);

export function previewSession(pattern: BreathCyclePattern): SessionDescription {
  const phases: [number, string][] = [
    [pattern.inhale, 'Inhale'],
    [pattern.hold_in, 'Hold'],
    [pattern.exhale, 'Exhale'],
    [pattern.hold_out, 'Hold'],
  ];
  const present = phases.filter(([d]) => d > 0);
  return {
    playlist: null,
    sections: [
      {
        kind: 'breathing',
        label: present.map(([d]) => seconds(d)).join('-'),
        description: present.map(([d, name]) => `${name} for ${seconds(d)} sec`).join(', '),
        rounds: 1,
      },
    ],
  };
}

/** Every 1/30 s of the cycle, ending with the first frame at or past its end. */
export function previewFrames(sequence: BreathingSequence): FrameState[] {
  const total = sequence.sequence.reduce((sum, s) => sum + s.phases.reduce((a, p) => a + p.duration, 0) * s.rounds, 0);
  const frames: FrameState[] = [];
  for (let r = 0; r < MAX_STEPS; r++) {
    const t = r / FRAMES_PER_SECOND;
    frames.push({ ...at(sequence, t), sequenceIndex: 0, time: t });
    if (t >= total) break;
  }
  return frames;
}

/** The middle of every phase and the two turning points, at most six, in frame order. */
export function previewCaptures(sequence: BreathingSequence, frames: FrameState[]): Capture[] {
  const section = sequence.sequence[sequence.sequence.length - 1];
  const out: Capture[] = [];
  section.phases.forEach((phase, i) => {
    const indices = frames.map((f, k) => (f.phase === i ? k : -1)).filter((k) => k >= 0);
    if (indices.length === 0) return;
    const mid = indices.find((k) => frames[k].progress >= 0.5) ?? indices[0];
    out.push({ index: mid, label: `${MID_LABELS[phase.type]} 50%` });
    const after = Math.min(indices[indices.length - 1] + 1, frames.length - 1);
    if (phase.type === 'inhale') out.push({ index: after, label: 'end of inhale (fully in)' });
    if (phase.type === 'exhale') out.push({ index: after, label: 'end of exhale (fully out)' });
  });
  const seen = new Set<number>();
  return out.filter((c) => !seen.has(c.index) && seen.add(c.index)).sort((a, b) => a.index - b.index);
}

/** Standard Base64 with padding, converted in chunks of 32,768 bytes. */
export function toBase64(buffer: ArrayBuffer): string {
  const bytes = new Uint8Array(buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(text);
}
