import { describe, expect, test } from 'vitest';
import { anonymous, build, buildSection, construct, describe as describeSession, INSTRUCTIONS, type PlaylistRecord } from './builder';
import { BreathSessionStatsRecorder } from './recorder';
import { at } from './sequence/timeline';
import { totalDuration, type PresetRecord } from './sequence/Phase';

const presets: Record<number, PresetRecord> = {
  2: { id: 2, label: 'Box Breath', description: 'Square', pattern: { inhale: 4, hold_in: 4, exhale: 4, hold_out: 4 }, builtin_key: 'box' },
  3: { id: 3, label: '4-7-8', description: 'Calm', pattern: { inhale: 4, hold_in: 7, exhale: 8, hold_out: 0 }, builtin_key: '4_7_8' },
};
const playlists: Record<number, PlaylistRecord> = {
  9: {
    id: 9,
    name: 'Evening',
    description: 'Wind down',
    sections: [
      { breath_cycle_preset_id: 3, rounds: 2, seq: 0 },
      { breath_cycle_preset_id: 2, rounds: 5, seq: 1 },
    ],
  },
};

function library() {
  const started: number[] = [];
  let release = () => {};
  const gate = new Promise<void>((r) => (release = r));
  const findPreset = async (id: number) => {
    started.push(id);
    await gate;
    if (!presets[id]) throw `Entity with id ${id} not found`;
    return presets[id];
  };
  const findPlaylist = async (id: number) => {
    if (!playlists[id]) throw `Entity with id ${id} not found`;
    return playlists[id];
  };
  return { run: construct(findPreset, findPlaylist), started, release };
}

describe('a pattern choice becomes a session', () => {
  test.each([
    { countdown: 0, texts: null },
    { countdown: 4, texts: [INSTRUCTIONS.getReady] },
    { countdown: 5, texts: [INSTRUCTIONS.getReady] },
    { countdown: 6, texts: [INSTRUCTIONS.shoulders, INSTRUCTIONS.getReady] },
    { countdown: 8, texts: [INSTRUCTIONS.shoulders, INSTRUCTIONS.getReady] },
    { countdown: 8.5, texts: [INSTRUCTIONS.sitBack, INSTRUCTIONS.shoulders, INSTRUCTIONS.getReady] },
    { countdown: 10, texts: [INSTRUCTIONS.sitBack, INSTRUCTIONS.shoulders, INSTRUCTIONS.getReady] },
  ])('a countdown of $countdown s', ({ countdown, texts }) => {
    const seq = buildSection({ inhale: 4, hold_in: 0, exhale: 4, hold_out: 0, rounds: 1, countdown_seconds: countdown });
    const first = seq.sequence[0];
    if (texts === null) expect(first.kind).toBe('breathing');
    else expect(first).toEqual({ kind: 'countdown', phases: [{ type: 'exhale', duration: countdown, instructions: texts }], rounds: 1 });
  });

  test('Static: the preset looked up, two sections of 8 s and 152 s, the preset on the sequence', async () => {
    const { run, release } = library();
    release();
    const config = await run({ Static: { preset_id: 3, countdown_seconds: 8, rounds: 8 } });
    expect(config).toMatchObject({ label: '4-7-8', description: 'Calm', rounds: 8, countdown_seconds: 8, preset: presets[3] });
    const [seq] = build(config);
    expect(seq.sequence.map((s) => totalDuration(s))).toEqual([8, 152]);
    expect(seq.preset).toBe(presets[3]);
    // The same through the queue's wrapper.
    expect(await run({ PresetOrPlaylist: { Static: { preset_id: 3, countdown_seconds: 8, rounds: 8 } } })).toEqual(config);
  });

  test('Custom: no lookup, no label, no preset', async () => {
    const { run, started } = library();
    const config = await run({ Custom: { countdown_seconds: 0, rounds: 2, pattern: { inhale: 4, hold_in: 4, exhale: 4, hold_out: 4 } } });
    expect(config).toEqual({ countdown_seconds: 0, rounds: 2, inhale: 4, hold_in: 4, exhale: 4, hold_out: 4 });
    expect(started).toEqual([]);
    expect(build(config)[0]).not.toHaveProperty('preset');
  });

  test('Playlist: presets looked up together, a countdown sequence first, presets without countdowns of their own', async () => {
    const { run, started, release } = library();
    const pending = run({ PresetOrPlaylist: { Playlist: { playlist_id: 9, countdown_seconds: 8 } } });
    await new Promise((r) => setTimeout(r, 0));
    expect(started).toEqual([3, 2]);
    release();
    const config = await pending;
    const sequences = build(config);
    expect(sequences).toHaveLength(3);
    expect(sequences[0]).toEqual({
      sequence: [{ kind: 'countdown', phases: [{ type: 'exhale', duration: 8, instructions: [INSTRUCTIONS.getReady] }], rounds: 1 }],
    });
    expect(sequences.slice(1).map((s) => [s.preset?.id, s.sequence.length, s.sequence[0].rounds])).toEqual([
      [3, 1, 2],
      [2, 1, 5],
    ]);
    expect(describeSession(config)).toEqual({
      playlist: { name: 'Evening', description: 'Wind down' },
      sections: [
        { kind: 'countdown', label: null, description: null, rounds: 1 },
        { kind: 'breathing', label: '4-7-8', description: 'Calm', rounds: 2 },
        { kind: 'breathing', label: 'Box Breath', description: 'Square', rounds: 5 },
      ],
    });
  });

  test('a missing preset or playlist fails the whole construction with the lookup error', async () => {
    const { run, release } = library();
    release();
    await expect(run({ Static: { preset_id: 77, countdown_seconds: 0, rounds: 1 } })).rejects.toBe('Entity with id 77 not found');
    await expect(run({ Playlist: { playlist_id: 5, countdown_seconds: 8 } })).rejects.toBe('Entity with id 5 not found');
  });

  test('an emptied playlist without countdown gives no sequence at all', async () => {
    const { run } = library();
    playlists[10] = { id: 10, name: 'Empty', description: '', sections: [] };
    expect(build(await run({ Playlist: { playlist_id: 10, countdown_seconds: 0 } }))).toEqual([]);
  });
});

describe('absurd numbers are held to the bounds the settings keep', () => {
  const pattern = { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0 };
  test.each([
    { countdown: 1e308, rounds: 4294967295, kept: { countdown: 60, rounds: 1000 } },
    { countdown: Infinity, rounds: Infinity, kept: { countdown: 60, rounds: 1000 } },
    { countdown: -5, rounds: -3, kept: { countdown: 0, rounds: 0 } },
    { countdown: NaN, rounds: NaN, kept: { countdown: 0, rounds: 0 } },
    { countdown: 60, rounds: 1000, kept: { countdown: 60, rounds: 1000 } },
    { countdown: 2.5, rounds: 7.9, kept: { countdown: 2.5, rounds: 7 } },
  ])('countdown $countdown s, $rounds rounds', ({ countdown, rounds, kept }) => {
    const [seq] = build({ ...pattern, countdown_seconds: countdown, rounds });
    const breathing = seq.sequence.at(-1)!;
    expect(breathing.rounds).toBe(kept.rounds);
    expect(seq.sequence.length > 1 ? seq.sequence[0].phases[0].duration : 0).toBe(kept.countdown);
    // Planning, stepping and recording the session stay within those bounds.
    const record = BreathSessionStatsRecorder.fromBreathingSequences([seq]).completed('finished')!;
    expect(record.sequences[0].phases).toHaveLength((kept.countdown > 0 ? 1 : 0) + kept.rounds * 2);
    expect(Number.isFinite(totalDuration(seq))).toBe(true);
    expect(at(seq, 1e12).round).toBe(kept.rounds);
  });

  test('a playlist section of 2^31 - 1 rounds and a countdown item of 1e308 s', () => {
    const [countdown, section] = build({
      id: 1,
      name: 'Huge',
      description: '',
      sections: [{ preset: { countdown_seconds: 1e308 }, rounds: 1 }, { preset: presets[2], rounds: 2147483647 }],
    });
    expect(countdown.sequence[0].phases[0].duration).toBe(60);
    expect(section.sequence[0].rounds).toBe(1000);
  });
});

test('descriptions of flat configurations and of unknown sessions', () => {
  const flat = { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0, rounds: 3, countdown_seconds: 10, label: 'L', description: 'D' };
  expect(describeSession(flat)).toEqual({ playlist: null, sections: [{ kind: 'breathing', label: 'L', description: 'D', rounds: 3 }] });
  expect(describeSession([{ ...flat, label: undefined, description: undefined }, flat]).sections.map((s) => s.label)).toEqual([null, 'L']);
  expect(build([flat, flat])).toHaveLength(2);
  expect(anonymous(2)).toEqual({
    playlist: null,
    sections: [
      { kind: 'breathing', label: null, description: null, rounds: 1 },
      { kind: 'breathing', label: null, description: null, rounds: 1 },
    ],
  });
});
