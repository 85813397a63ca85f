import { describe, expect, it } from 'vitest';
import { builtinPresets } from '../../test/fakeCore';
import type { BreathCyclePreset } from '../bindings';
import { imageKeyOf, playlistArtPreset, playlistStats, presetStats, sortPresets } from './card-art';
import { presetPalette } from '../palettes';
import { blurSteps, coverRect } from './bake';

const own = (id: number): BreathCyclePreset => ({
  id,
  label: `p${id}`,
  description: '',
  pattern: { inhale: 4, hold_in: 4, exhale: 4, hold_out: 4 },
  builtin_key: null,
});

describe('card art', () => {
  it('image keys: built-ins by key, user presets by id, nothing as the first custom picture', () => {
    const cases: [BreathCyclePreset | null, string][] = [
      [builtinPresets()[2], '4_7_8'],
      [own(1), 'custom_2'],
      [own(7), 'custom_8'],
      [own(8), 'custom_1'],
      [own(9), 'custom_2'],
      [own(-3), 'custom_4'],
      [null, 'custom_1'],
    ];
    for (const [preset, key] of cases) expect(imageKeyOf(preset), String(preset?.id)).toBe(key);
  });

  it('a preset palette carries its picture\u2019s accents in the theme', () => {
    expect(presetPalette('dark', own(8))).toMatchObject({ accent_high: '#b6a239', accent_low: '#a06e57' });
    expect(presetPalette('light', own(8))).toMatchObject({ accent_high: '#a7942c', accent_low: '#a06e57' });
    expect(presetPalette('light', null).ramp[3]).toBe('#EDBFEA');
  });

  it('built-ins first in their fixed order, then the user\u2019s by id', () => {
    const [jb, box, f78, ta, tb] = builtinPresets();
    expect(sortPresets([own(9), tb, own(6), box, f78, jb, ta]).map((p) => p.builtin_key ?? p.id)).toEqual([
      'just_breathe',
      'box',
      '4_7_8',
      'trikona_a',
      'trikona_b',
      6,
      9,
    ]);
  });
});

describe('statistics labels', () => {
  const pattern = (inhale: number, hold_in: number, exhale: number, hold_out: number) => ({ inhale, hold_in, exhale, hold_out });
  it.each([
    [pattern(4, 0, 4, 0), 5, ['4-0-4-0', '40 s']],
    [pattern(4, 7, 8, 0), 8, ['4-7-8-0', '2 min 32 s']],
    [pattern(4, 4, 4, 4), 10, ['4-4-4-4', '2 min 40 s']],
    [pattern(4, 4, 4, 4), 15, ['4-4-4-4', '4 min']],
    [pattern(4, 4, 4, 4), 0, ['4-4-4-4']],
  ])('preset %j × %i', (p, rounds, texts) => {
    expect(presetStats(p, rounds).map((s) => s.text)).toEqual(texts);
  });

  it('playlists count sections and leave out a section whose preset is unknown', () => {
    const presets = builtinPresets();
    const playlist = {
      id: 1,
      name: '',
      description: '',
      sections: [
        { breath_cycle_preset_id: 99, rounds: 3, seq: 0 },
        { breath_cycle_preset_id: 2, rounds: 2, seq: 1 },
      ],
    };
    expect(playlistStats(playlist, presets).map((s) => s.text)).toEqual(['2 sections', '32 s']);
    expect(playlistStats({ ...playlist, sections: [playlist.sections[1]] }).map((s) => s.text)).toEqual(['1 section']);
    expect(playlistStats({ ...playlist, sections: [] }, presets).map((s) => s.text)).toEqual(['0 sections']);
    expect(playlistArtPreset(playlist, presets)).toBeNull();
  });
});

describe('baking', () => {
  it('covers a box 1.16 times the canvas, split by the focus', () => {
    // A square picture on a 100×200 canvas: scaled to cover 116×232, centred across, focus down.
    const r = coverRect(100, 200, 10, 10, { x: 0.5, y: 0.28 });
    expect(r.width).toBeCloseTo(232);
    expect(r.x).toBeCloseTo(-8 + (116 - 232) * 0.5);
    expect(r.y).toBeCloseTo(-16);
    expect([blurSteps(1), blurSteps(2)]).toEqual([5, 6]);
  });
});
