import { describe, expect, it } from 'vitest';
import { builtinPresets } from '../../test/fakeCore';
import type { BreathingPatternConfig, Playlist } from '../../lib/bindings';
import {
  activeHoursWarning,
  choosePlaylistMode,
  choosePresetMode,
  currentEntry,
  customErrorHeadline,
  cycleSummary,
  failureText,
  refusalText,
  demoWeek,
  intervalSummary,
  nextSeq,
  patternSummary,
  playlistIdOf,
  playlistRecord,
  previewPattern,
  addShortcut,
  removeShortcut,
  selectionAfterDelete,
  shownGroups,
  styleOptions,
  styleValue,
  visualizationFor,
  withRandomMax,
  withRandomMin,
} from './logic';
import { drawsOrb, readiesOrb } from '../../components/visualization/kinds';

const section = (preset: number, seq: number, rounds = 4) => ({ breath_cycle_preset_id: preset, rounds, seq });

describe('routes', () => {
  const groups = shownGroups([
    { id: 'breathing', label: 'Breathing', items: [{ key: 'prompt', label: 'Breath Reminder' }] },
    { id: 'library', label: 'Library', items: [{ key: 'playlists', label: 'Playlists' }] },
    { id: 'automation', label: 'Automation', items: [{ key: 'shortcuts', label: 'Shortcuts', disabled: true }] },
  ]);
  it('a location finds its item by its first segment; hidden, unknown and empty ones find none', () => {
    const cases: [string, string | null][] = [
      ['/prompt', 'prompt'],
      ['/playlists/999', 'playlists'],
      ['/playlists', 'playlists'],
      ['/shortcuts', null],
      ['/nowhere', null],
      ['/', null],
    ];
    for (const [location, key] of cases) expect(currentEntry(groups, location)?.item.key ?? null, location).toBe(key);
    expect(groups.map((g) => g.id)).toEqual(['breathing', 'library']);
  });
  it('playlist ids are whole numbers only', () => {
    expect([playlistIdOf('12'), playlistIdOf(undefined), playlistIdOf('x1'), playlistIdOf('1.5')]).toEqual([12, null, null, null]);
  });
});

describe('reminder settings', () => {
  it('random bounds never cross: the moved bound pulls the other along', () => {
    const start = { mode: 'random' as const, min_minutes: 20, max_minutes: 60 };
    expect(withRandomMax(start, 10)).toEqual({ mode: 'random', min_minutes: 10, max_minutes: 10 });
    expect(withRandomMin(start, 75)).toEqual({ mode: 'random', min_minutes: 75, max_minutes: 75 });
    expect(withRandomMin(start, 30)).toEqual({ mode: 'random', min_minutes: 30, max_minutes: 60 });
  });
  it('a short active-hours window warns on the slider moved last, on its inner side', () => {
    expect(activeHoursWarning({ start: 9, end: 12 }, 'to')).toEqual({
      slider: 'to',
      side: 'start',
      message: 'A 3h window leaves little room for reminders. 4 hours or more is suggested.',
    });
    expect(activeHoursWarning({ start: 10, end: 13 }, 'from')?.side).toBe('end');
    expect(activeHoursWarning({ start: 9, end: 13 }, 'to')).toBeNull();
  });
});

describe('visuals', () => {
  it('the style select writes fresh values and shows the current one', () => {
    expect(visualizationFor('FlatOrbVisualization')).toEqual({
      FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 },
    });
    expect(visualizationFor('Orb3DVisualization')).toEqual({ Orb3DVisualization: {} });
    expect(visualizationFor('custom:7')).toEqual({ CustomVisualization: { id: 7 } });
    expect(styleValue({ CustomVisualization: { id: 7 } })).toBe('custom:7');
    expect(styleValue({ FlatOrbVisualization: { orb_animation_mode: 'Default', orb_unevenness: 3 } })).toBe('FlatOrbVisualization');
  });
  it('every option of the style select reads back as itself; the orb is readied where it draws or stands in', () => {
    const options = styleOptions([{ id: 7, name: 'Waves' }]);
    expect(options.map((o) => o.label)).toEqual(['Orb', '3D Orb', 'Waves']);
    for (const { value } of options) expect(styleValue(visualizationFor(value))).toBe(value);
    const chosen = options.map((o) => visualizationFor(o.value));
    expect(chosen.map(drawsOrb)).toEqual([false, true, false]);
    expect(chosen.map(readiesOrb)).toEqual([false, true, true]);
  });
  it('error headlines and the preview pattern', () => {
    expect(['timeout', 'unsupported', 'error'].map((kind) => customErrorHeadline(kind))).toEqual([
      'Stopped responding, showing the 3D orb instead',
      'Not supported on this system, showing the 3D orb instead',
      'Failed, showing the 3D orb instead',
    ]);
    expect(customErrorHeadline('error', 'the flat orb')).toBe('Failed, showing the flat orb instead');
    const presets = builtinPresets();
    expect(previewPattern({ Static: { preset_id: 3, countdown_seconds: 8, rounds: 8 } }, presets)).toEqual(presets[2].pattern);
    const box = { inhale: 4, hold_in: 4, exhale: 4, hold_out: 4 };
    expect(previewPattern({ Playlist: { playlist_id: 1, countdown_seconds: 8 } }, presets)).toEqual(box);
    expect(previewPattern({ Static: { preset_id: 99, countdown_seconds: 8, rounds: 8 } }, presets)).toEqual(box);
  });
  it('a shortcut name is added once per event and removed wholly', () => {
    expect(addShortcut([{ name: 'A' }], 'A')).toEqual([{ name: 'A' }]);
    expect(addShortcut(undefined, 'B')).toEqual([{ name: 'B' }]);
    expect(removeShortcut([{ name: 'A' }, { name: 'B' }, { name: 'A' }], 'A')).toEqual([{ name: 'B' }]);
  });
});

describe('"What plays" transitions', () => {
  const presets = builtinPresets();
  const playlist = (id: number, sections: Playlist['sections']): Playlist => ({ id, name: `p${id}`, description: '', sections });
  const fixed: BreathingPatternConfig = { Static: { preset_id: 3, countdown_seconds: 5, rounds: 12 } };
  const playing: BreathingPatternConfig = { Playlist: { playlist_id: 2, countdown_seconds: 10 } };
  it.each([
    [
      'back to the remembered preset, with the countdown now in force',
      playing,
      fixed,
      { Static: { preset_id: 3, countdown_seconds: 10, rounds: 12 } },
    ],
    ['nothing remembered: the first preset with 5 rounds', playing, null, { Static: { preset_id: 1, countdown_seconds: 10, rounds: 5 } }],
  ] as const)('Preset: %s', (_, current, remembered, expected) => {
    expect(choosePresetMode(current, remembered as never, presets)).toEqual(expected);
  });
  it('Preset with neither a remembered choice nor presets changes nothing', () => {
    expect(choosePresetMode(playing, null, [])).toBeNull();
  });
  it('Playlist takes the first playlist with sections, or changes nothing', () => {
    expect(choosePlaylistMode(fixed, [playlist(1, []), playlist(2, [section(1, 0)])])).toEqual({
      Playlist: { playlist_id: 2, countdown_seconds: 5 },
    });
    expect(choosePlaylistMode(fixed, [playlist(1, [])])).toBeNull();
  });
  it('deleting the selected preset moves to the first other built-in, else the first other preset', () => {
    expect(selectionAfterDelete(presets, 1)?.id).toBe(2);
    const own = [
      { ...presets[0], id: 7, builtin_key: null },
      { ...presets[0], id: 8, builtin_key: null },
    ];
    expect(selectionAfterDelete(own, 7)?.id).toBe(8);
    expect(selectionAfterDelete([own[0]], 7)).toBeNull();
  });
});

describe('preset editor summary', () => {
  it.each([
    [[4, 7, 8, 0], '19 s cycle', '3.2 breaths/min'],
    [[30, 15, 15, 0], '60 s cycle', '1 breath/min'],
    [[1, 0, 1.5, 0], '2.5 s cycle', '24 breaths/min'],
    [[0, 0, 0, 0], '0 s cycle', '0 breaths/min'],
  ])('%j', ([inhale, hold_in, exhale, hold_out], cycle, breaths) => {
    expect(cycleSummary({ inhale, hold_in, exhale, hold_out })).toEqual({ cycle, breaths });
  });
});

describe('failure texts', () => {
  // The library's dialogs show their own text for a refusal; the visualizations dialog the core's.
  it.each([
    [new Error('Name already taken'), 'Name already taken', 'Name already taken'],
    ['FOREIGN KEY constraint failed', 'Could not save preset', 'FOREIGN KEY constraint failed'],
    [new Error(''), 'Could not save preset', 'Could not save preset'],
    ['', 'Could not save preset', 'Could not save preset'],
    [{}, 'Could not save preset', 'Could not save preset'],
  ])('%j', (error, failure, refusal) => {
    expect(failureText(error, 'Could not save preset')).toBe(failure);
    expect(refusalText(error, 'Could not save preset')).toBe(refusal);
  });
});

describe('the playlist record', () => {
  it('numbers sections 0 to n − 1 in their order, whatever identities they carry', () => {
    const working = { name: 'n', description: 'd', sections: [section(3, 7, 2), section(1, 0), section(2, 4)] };
    expect(playlistRecord(5, working)).toEqual({
      id: 5,
      name: 'n',
      description: 'd',
      sections: [section(3, 0, 2), section(1, 1), section(2, 2)],
    });
  });
  it('a new section takes one above the largest identity present', () => {
    expect(nextSeq([])).toBe(0);
    expect(nextSeq([section(1, 0), section(2, 1)])).toBe(2);
    expect(nextSeq([section(2, 1)])).toBe(2);
  });
});

describe('onboarding', () => {
  it('summary texts', () => {
    expect(patternSummary({ inhale: 4, hold_in: 4.5, exhale: 1 / 3, hold_out: 0 })).toBe(
      'Inhale 4s, Hold in 4.5s, Exhale 0.33s, Hold out 0s',
    );
    expect(patternSummary(undefined)).toBe('');
    expect(intervalSummary({ mode: 'random', min_minutes: 20, max_minutes: 60 })).toBe('Every 20–60 min');
    expect(intervalSummary({ mode: 'fixed', minutes: 45 })).toBe('Every 45 min');
  });
  it('the demo week fills up to the counter, the fourth day resting', () => {
    expect(demoWeek(0)).toEqual({ days: Array(7).fill('upcoming'), streak: 0, progress: 0 });
    const five = demoWeek(5);
    expect(five.days).toEqual(['practiced', 'practiced', 'practiced', 'rest', 'practiced', 'upcoming', 'upcoming']);
    expect(five.streak).toBe(4);
    expect(demoWeek(7).progress).toBe(100);
  });
});
