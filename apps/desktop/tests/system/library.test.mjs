// The breathing library in the real program: the built-in presets brought up to date at start,
// and the library commands answered through the page bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, waitFor, repoRoot } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';

const invoke = async (driven, command, args = {}) =>
  inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

const logLine = (level, target, message) => `[${level}][${target}] ${message}`;
const presetsTarget = 'zeduv_data::data::breathing_patterns';

const builtins = [
  [1, 'just_breathe', 'Just Breathe (Coherence)', [5, 0, 5, 0]],
  [2, 'box', 'Box Breath', [4, 4, 4, 4]],
  [3, '4_7_8', '4-7-8', [4, 7, 8, 0]],
  [4, 'trikona_a', 'Trikona A', [4, 4, 4, 0]],
  [5, 'trikona_b', 'Trikona B', [4, 0, 4, 4]],
];
const pattern = ([inhale, hold_in, exhale, hold_out]) => ({ inhale, hold_in, exhale, hold_out });

test('a fresh start syncs the five built-ins, and the library commands answer with results or error texts', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const driven = await launchDriven(session);
  await waitFor(() => session.readLog().includes(logLine('INFO', presetsTarget, 'builtin presets synced: 5 upserted, 0 demoted, 0 removed')), {
    what: 'the sync line',
  });

  const all = await invoke(driven, 'breath_cycle_preset_find_all');
  assert.deepEqual(
    all.ok.map((p) => [p.id, p.builtin_key, p.label, p.pattern]),
    builtins.map(([id, key, label, phases]) => [id, key, label, pattern(phases)]),
  );

  const mine = { label: 'Mine', description: 'slow', pattern: pattern([6, 0, 6.5, 0]) };
  const calls = [
    ['breath_cycle_preset_create', { entity: mine }, { ok: { id: 6, ...mine, builtin_key: null } }],
    ['breath_cycle_preset_find_by_id', { id: 6 }, { ok: { id: 6, ...mine, builtin_key: null } }],
    ['breath_cycle_preset_update', { entity: { id: 6, ...mine, label: 'Renamed' } }, { ok: null }],
    ['breath_cycle_preset_find_by_id', { id: 9999 }, { err: 'Entity with id 9999 not found' }],
    ['breath_cycle_preset_update', { entity: { id: 3, ...mine, builtin_key: null } }, { err: 'Entity with id 3 is readonly' }],
    ['breath_cycle_preset_delete', { id: 1 }, { err: 'Entity with id 1 is readonly' }],
    ['breath_cycle_preset_delete', { id: 9999 }, { err: 'Entity with id 9999 not found' }],
    [
      'breath_cycle_preset_create',
      { entity: { ...mine, pattern: pattern([0, 0, 0, 0]) } },
      { err: 'Invalid entity: A pattern needs at least one phase longer than 0 seconds.' },
    ],
    [
      'breath_cycle_preset_create',
      {},
      { err: 'invalid args `entity` for command `breath_cycle_preset_create`: command breath_cycle_preset_create missing required key entity' },
    ],
    [
      'breath_cycle_preset_update',
      { entity: { ...mine, id: 6, builtin_key: 'Box' } },
      {
        err: 'invalid args `entity` for command `breath_cycle_preset_update`: unknown variant `Box`, expected one of `just_breathe`, `box`, `4_7_8`, `trikona_a`, `trikona_b`',
      },
    ],
    ['breath_cycle_preset_find_by_id', { id: 2147483648 }, null],
    [
      'playlist_create',
      { entity: { name: 'Evening', description: '', sections: [{ breath_cycle_preset_id: 6, rounds: 3, seq: 1 }, { breath_cycle_preset_id: 2, rounds: 4, seq: 0 }] } },
      { ok: { id: 1, name: 'Evening', description: '', sections: [{ breath_cycle_preset_id: 6, rounds: 3, seq: 1 }, { breath_cycle_preset_id: 2, rounds: 4, seq: 0 }] } },
    ],
    [
      'playlist_find_by_id',
      { id: 1 },
      { ok: { id: 1, name: 'Evening', description: '', sections: [{ breath_cycle_preset_id: 2, rounds: 4, seq: 0 }, { breath_cycle_preset_id: 6, rounds: 3, seq: 1 }] } },
    ],
    ['breath_cycle_preset_delete', { id: 6 }, { err: 'Entity with id 6 is in use' }],
    [
      'playlist_create',
      { entity: { name: 'Broken', description: '', sections: [{ breath_cycle_preset_id: 77, rounds: 1, seq: 0 }] } },
      { err: 'Storage error: FOREIGN KEY constraint failed' },
    ],
    ['playlist_update', { entity: { id: 1, name: 'Late', description: 'd', sections: [] } }, { ok: null }],
    ['playlist_update', { entity: { id: 5, name: 'x', description: '', sections: [] } }, { err: 'Entity with id 5 not found' }],
    ['playlist_find_all', {}, { ok: [{ id: 1, name: 'Late', description: 'd', sections: [] }] }],
    ['playlist_delete', { id: 999 }, { ok: null }],
    ['playlist_delete', { id: 1 }, { ok: null }],
    ['playlist_find_by_id', { id: 1 }, { err: 'Entity with id 1 not found' }],
    ['breath_cycle_preset_delete', { id: 6 }, { ok: null }],
    ['playlist_find_all', {}, { ok: [] }],
  ];
  for (const [command, args, expected] of calls) {
    const answer = await invoke(driven, command, args);
    if (expected === null) {
      assert.match(answer.err, new RegExp(`^invalid args \`id\` for command \`${command}\`: `), command);
      continue;
    }
    assert.deepEqual(answer, expected, `${command} ${JSON.stringify(args)}`);
  }

  const log = session.readLog();
  // Failures are logged at error level, except find_by_id, whose debug record the log file does not hold.
  for (const line of [
    logLine('ERROR', presetsTarget, 'breath_cycle_preset_update failed: Entity with id 3 is readonly'),
    logLine('ERROR', presetsTarget, 'breath_cycle_preset_delete failed id=9999: Entity with id 9999 not found'),
    logLine('ERROR', 'zeduv_data::data::playlist', 'playlist_create failed: Storage error: FOREIGN KEY constraint failed'),
  ]) {
    assert.ok(log.includes(line), line);
  }
  assert.ok(!log.includes('find_by_id failed'), 'no find_by_id record');
  assert.ok(!log.includes('"label"'), 'entities are never logged');

  // The next-session queue: empty at start; a take empties it.
  assert.deepEqual(await invoke(driven, 'pop_queued_breathing_pattern'), { ok: null });
  const custom = { Custom: { countdown_seconds: 5, rounds: 3, pattern: pattern([4, 0, 4, 0]) } };
  assert.deepEqual(await invoke(driven, 'test_queue_breathing_pattern', { entity: custom }), { ok: null });
  assert.deepEqual(await invoke(driven, 'pop_queued_breathing_pattern'), { ok: custom });
  assert.deepEqual(await invoke(driven, 'pop_queued_breathing_pattern'), { ok: null });
});

test('a database from an older version: removed built-ins in use are kept as user presets; settings playing a missing playlist are repaired', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  mkdirSync(session.dataDir, { recursive: true });
  session.writeSettings({ pattern: { Playlist: { playlist_id: 99, countdown_seconds: 6 } } });
  const fixture = readFileSync(join(repoRoot, 'libs/zeduv-data/tests/data/fixtures/v0_legacy.sql'), 'utf8');
  execFileSync('sqlite3', ['-bail', join(session.dataDir, 'breathing_patterns.db')], {
    input: `${fixture}\nINSERT INTO breath_cycle_presets VALUES (9, 1, 'Gone', '', '[1,1,1,1]');\n`,
  });
  const driven = await launchDriven(session);
  const synced = logLine('INFO', presetsTarget, 'builtin presets synced: 5 upserted, 1 demoted, 1 removed');
  await waitFor(() => session.readLog().includes(synced), { what: 'the sync line' });
  const log = session.readLog();
  for (const message of [
    'removed builtin preset "legacy_6" (id 6) is in use, kept as a custom preset',
    'removed builtin preset "legacy_9" (id 9) deleted',
  ]) {
    assert.ok(log.includes(logLine('INFO', presetsTarget, message)), message);
  }
  // The settings named a playlist the database does not hold: rewritten with the default preset.
  assert.ok(log.includes(logLine('WARN', presetsTarget, 'main prompt playlist 99 does not exist, falling back to preset 1')), log);
  assert.deepEqual(JSON.parse(readFileSync(join(session.dataDir, 'settings.json'), 'utf8')).pattern, {
    Static: { preset_id: 1, countdown_seconds: 6, rounds: 8 },
  });

  const all = await invoke(driven, 'breath_cycle_preset_find_all');
  assert.deepEqual(
    all.ok.map((p) => [p.id, p.builtin_key, p.label]),
    [
      [1, 'just_breathe', 'Just Breathe (Coherence)'],
      [2, 'box', 'Box Breath'],
      [3, '4_7_8', '4-7-8'],
      [4, null, 'My slow one'],
      [5, 'trikona_b', 'Trikona B'],
      [6, null, 'Dropped'],
      [7, null, 'Evening'],
      [10, 'trikona_a', 'Trikona A'],
    ],
  );
  // The demoted preset is the user's now: editable, and still in use by its playlist.
  assert.deepEqual(await invoke(driven, 'breath_cycle_preset_update', { entity: { ...all.ok[5], label: 'Mine now' } }), { ok: null });
  assert.deepEqual(await invoke(driven, 'breath_cycle_preset_delete', { id: 6 }), { err: 'Entity with id 6 is in use' });
  const playlists = await invoke(driven, 'playlist_find_all');
  assert.deepEqual(
    playlists.ok.map((p) => [p.id, p.name, p.sections.map((s) => s.breath_cycle_preset_id)]),
    [
      [1, 'Morning', [2, 4, 6]],
      [2, 'Empty', []],
    ],
  );
});

test('settings naming missing presets are repaired at start and rewritten; deleting the playlist they play falls back to the default preset', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  mkdirSync(session.dataDir, { recursive: true });
  const file = join(session.dataDir, 'settings.json');
  writeFileSync(
    file,
    JSON.stringify({
      pattern: { Static: { preset_id: 42, countdown_seconds: 3, rounds: 7 } },
      scheduler: { interval: { mode: 'fixed', minutes: 45 }, active_hours: null },
      micro_reminders: { enabled: true, interval_minutes: 15, rounds: 4, preset_id: 43 },
    }),
  );
  const driven = await launchDriven(session);
  const log = session.readLog();
  for (const message of ['main prompt preset 42 does not exist, falling back to 1', 'micro reminder preset 43 does not exist, clearing it']) {
    assert.ok(log.includes(logLine('WARN', presetsTarget, message)), message);
  }
  const saved = JSON.parse(readFileSync(file, 'utf8'));
  assert.deepEqual(saved.pattern, { Static: { preset_id: 1, countdown_seconds: 3, rounds: 7 } });
  assert.equal(saved.micro_reminders.preset_id, null);
  assert.deepEqual((await invoke(driven, 'load_settings')).ok.pattern, saved.pattern);

  // The preset the settings name is in use; the playlist they play is not kept from deletion.
  assert.deepEqual(await invoke(driven, 'breath_cycle_preset_create', { entity: { label: 'x', description: '', pattern: pattern([1, 1, 1, 1]) } }), {
    ok: { id: 6, label: 'x', description: '', pattern: pattern([1, 1, 1, 1]), builtin_key: null },
  });
  const playlist = { name: 'Played', description: '', sections: [{ breath_cycle_preset_id: 6, rounds: 2, seq: 0 }] };
  assert.deepEqual(await invoke(driven, 'playlist_create', { entity: playlist }), { ok: { id: 1, ...playlist } });
  const playing = { ...saved, pattern: { Playlist: { playlist_id: 1, countdown_seconds: 6 } } };
  assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: playing }), { ok: null });
  // Deleting it leaves settings that play the built-in default preset with the playlist's
  // countdown: saved, logged once, and announced to the open page.
  await inWindow(driven, 'settings', async () => {
    window.__changed = 0;
    await window.__ZEDUV_IPC__.listen('settings-changed', () => (window.__changed += 1));
  });
  assert.deepEqual(await invoke(driven, 'playlist_delete', { id: 1 }), { ok: null });
  assert.deepEqual((await invoke(driven, 'playlist_find_all')).ok, []);
  const fallback = { Static: { preset_id: 1, countdown_seconds: 6, rounds: 8 } };
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).pattern, fallback);
  assert.deepEqual((await invoke(driven, 'load_settings')).ok.pattern, fallback);
  await waitFor(async () => (await inWindow(driven, 'settings', () => window.__changed)).ok === 1, { what: 'settings-changed' });
  const warned = logLine('WARN', presetsTarget, 'main prompt playlist 1 does not exist, falling back to preset 1');
  assert.equal(session.readLog().split(warned).length - 1, 1, session.readLog());
  const choosing = { ...saved, pattern: { Static: { preset_id: 6, countdown_seconds: 8, rounds: 8 } } };
  assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: choosing }), { ok: null });
  assert.deepEqual(await invoke(driven, 'breath_cycle_preset_delete', { id: 6 }), { err: 'Entity with id 6 is in use' });
});
