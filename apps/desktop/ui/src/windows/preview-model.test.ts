// The preview's frame list and snapshot moments for the patterns users breathe.
import { describe, expect, it } from 'vitest';
import { previewCaptures, previewFrames, previewSequence, previewSession, toBase64 } from './preview-model';

const pattern = (inhale: number, hold_in: number, exhale: number, hold_out: number) => ({ inhale, hold_in, exhale, hold_out });

describe('preview frames', () => {
  it('covers one cycle at 30 frames a second and captures the telling moments', () => {
    const cases: [ReturnType<typeof pattern>, number, [number, string][]][] = [
      [
        pattern(4, 0, 4, 0),
        241,
        [
          [60, 'inhale 50%'],
          [120, 'end of inhale (fully in)'],
          [180, 'exhale 50%'],
          [240, 'end of exhale (fully out)'],
        ],
      ],
      [
        pattern(4, 4, 4, 4),
        481,
        [
          [60, 'inhale 50%'],
          [120, 'end of inhale (fully in)'],
          [180, 'hold after inhale 50%'],
          [300, 'exhale 50%'],
          [360, 'end of exhale (fully out)'],
          [420, 'hold after exhale 50%'],
        ],
      ],
    ];
    for (const [p, count, captures] of cases) {
      const sequence = previewSequence(p);
      const frames = previewFrames(sequence);
      expect(frames).toHaveLength(count);
      expect(frames.at(-1)!.time).toBe((count - 1) / 30);
      expect(previewCaptures(sequence, frames).map((c) => [c.index, c.label])).toEqual(captures);
    }
  });

  it('describes the pattern to the module and encodes bytes as padded Base64', () => {
    expect(previewSession(pattern(4.5, 0, 2, 0)).sections[0]).toEqual({
      kind: 'breathing',
      label: '4.5-2',
      description: 'Inhale for 4.5 sec, Exhale for 2 sec',
      rounds: 1,
    });
    expect(toBase64(new Uint8Array([137, 80, 78]).buffer)).toBe('iVBO');
    expect(toBase64(new Uint8Array(40000).buffer)).toBe(Buffer.from(new Uint8Array(40000)).toString('base64'));
  });
});
