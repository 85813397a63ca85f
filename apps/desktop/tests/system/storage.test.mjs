// The real program over a database it cannot use as it is: a damaged "zeduv.db" is set aside and
// a new one made, a full disk (a small tmpfs the test mounts, as root) leaves the program running
// without recording until there is room; either way the user is told once, by a desktop
// notification, and the log says what failed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { exited, holdMcpPorts, programPath, repoRoot, startSession, waitFor, within } from './harness.mjs';
import { inWindow, launchDriven } from './webdriver.mjs';

const sql = (session, statements) =>
  execFileSync('sqlite3', ['-bail', join(session.dataDir, 'zeduv.db')], { input: statements, encoding: 'utf8' }).trim();

// A stand-in notification server on the session's bus; `shown()` lists what it was asked to show,
// besides the tray's notice (no panel shows tray icons in these sessions: tray.test.mjs).
async function notificationServer(session) {
  const server = session.spawn(join(dirname(programPath), 'fake_notifications'));
  await waitFor(() => server.output.includes('ready'), { what: 'the stand-in notification server' });
  return {
    shown: () =>
      server.output
        .split('\n')
        .filter((line) => line.startsWith('{'))
        .map((line) => JSON.parse(line))
        .filter((n) => n.summary !== "Zeduv's tray icon can't be shown"),
  };
}

const started = (child) => /\[INFO\]\[zeduv_lib\] schedulers started$/m.test(child.output);

async function quit(child) {
  child.kill('SIGTERM');
  assert.deepEqual(await within(exited(child), 20000, 'still running'), { code: 0, signal: null }, child.output);
}

test('a damaged database is set aside with its side files, a new one made, and the user told once', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const notifications = await notificationServer(session);
  session.writeSettings({ completed_onboarding: true });
  const garbage = Buffer.from(Array.from({ length: 20000 }, (_, i) => (i * 7919 + 13) % 251));
  writeFileSync(join(session.dataDir, 'zeduv.db'), garbage);
  writeFileSync(join(session.dataDir, 'zeduv.db-wal'), 'what the log held');

  const first = session.launch();
  await waitFor(() => started(first), { what: 'schedulers started', timeoutMs: 60000 });
  assert.match(first.output, /\[ERROR\]\[zeduv_lib\] failed to migrate database schema: file is not a database$/m);
  assert.doesNotMatch(first.output, /panic/);
  const aside = readdirSync(session.dataDir).filter((name) => /^zeduv\.db\.damaged-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d$/.test(name));
  assert.equal(aside.length, 1, readdirSync(session.dataDir).join(' '));
  assert.deepEqual(readFileSync(join(session.dataDir, aside[0])), garbage);
  assert.equal(readFileSync(join(session.dataDir, `${aside[0]}-wal`), 'utf8'), 'what the log held');
  assert.match(first.output, new RegExp(`the damaged database was moved to .*/${aside[0].replaceAll('.', '\\.')}; starting with a new one`));
  // The new database holds the built-in presets.
  assert.equal(sql(session, 'PRAGMA user_version; SELECT count(*) FROM breath_cycle_presets WHERE builtin_key IS NOT NULL;'), '8\n5');

  const told = await waitFor(() => notifications.shown().length > 0 && notifications.shown(), { what: 'the notification' });
  assert.deepEqual(told, [
    {
      app: 'Zeduv',
      icon: 'com.zeduv.app',
      summary: "Zeduv's database was damaged",
      body: `Zeduv started with a new one, so presets, playlists and statistics begin again. The damaged file was kept as ${aside[0]}.`,
    },
  ]);
  await quit(first);

  // The next start finds a sound database: nothing more is moved or told.
  const second = session.launch();
  await waitFor(() => started(second), { what: 'schedulers started again', timeoutMs: 60000 });
  await quit(second);
  assert.equal(notifications.shown().length, 1);
  assert.equal(readdirSync(session.dataDir).filter((name) => name.includes('.damaged-')).length, 2, 'the database and its log');
});

test('on a full disk the program starts without recording, keeps the refused sessions and records them once there is room', async (t) => {
  const session = await startSession();
  mkdirSync(session.dataDir, { recursive: true });
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=16m', 'tmpfs', session.dataDir]);
  if (mounted.status !== 0) {
    await session.stop();
    t.skip(`no tmpfs can be mounted here (${String(mounted.stderr).trim()})`);
    return;
  }
  let app = null;
  t.after(async () => {
    if (app && app.exitCode === null && app.signalCode === null) {
      app.kill('SIGKILL');
      await exited(app);
    }
    await session.stop();
  });
  const notifications = await notificationServer(session);
  session.writeSettings({ completed_onboarding: true });

  // A first run makes the database; a session is recorded in it.
  app = session.launch();
  await waitFor(() => started(app), { what: 'schedulers started', timeoutMs: 60000 });
  await quit(app);
  sql(
    session,
    `INSERT INTO breath_session_stats (started_date, completion_type, sequences) VALUES ('2025-03-10 08:00:00+00:00', 'finished', '[]');`,
  );

  // Then the disk fills up.
  const filler = join(session.dataDir, 'filler');
  spawnSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=64k']);
  assert.equal(spawnSync('sh', ['-c', `echo x >> '${join(session.dataDir, 'probe')}'`]).status !== 0, true, 'the disk is full');

  const driven = await launchDriven(session);
  app = driven.app;
  await waitFor(() => started(app), { what: 'schedulers started on a full disk', timeoutMs: 60000 });
  assert.match(app.output, /\[ERROR\]\[zeduv_lib\] failed to migrate database schema: /);
  assert.match(app.output, /\[WARN\]\[zeduv_lib\] the disk is full: new sessions are recorded once there is room again$/m);
  assert.doesNotMatch(app.output, /panic/);
  const told = await waitFor(() => notifications.shown().length > 0 && notifications.shown(), { what: 'the notification' });
  assert.deepEqual(
    told.map((n) => [n.summary, n.body]),
    [
      [
        'The disk is full',
        "Zeduv can't record sessions until there is room on the disk. Sessions still play, and the ones you finish are recorded once there is room again.",
      ],
    ],
  );

  const invoke = (command, args = {}) => inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
  const entity = (started_date) => ({
    started_date,
    completed_date: null,
    completion_type: 'finished',
    sequences: [{ phases: Array.from({ length: 200 }, () => ({ phase_type: 'inhale', duration_ms: 4000, completion_rate: 1 })) }],
  });
  // The statistics still read what was recorded; a new session is refused and kept.
  const all = await invoke('get_stats_aggregation', { query: { period: 'Day', created_date_filter: null } });
  assert.equal(all.ok?.total.computed.session_count, 1, JSON.stringify(all));
  assert.deepEqual(await invoke('breath_session_stats_create', { entity: entity('2025-03-10T09:00:00Z') }), {
    err: 'Storage error: database or disk is full',
  });
  assert.match(app.output, /the session started at 2025-03-10 09:00:00\+00:00 is kept and recorded once the database takes it/);
  // The full disk takes no pending file: the refused session waits in the runtime folder, in
  // memory, where a crash does not lose it.
  const reserve = join(session.env.XDG_RUNTIME_DIR, 'com.zeduv.app', 'pending_sessions.json');
  assert.match(app.output, /1 sessions waiting to be recorded are kept in \S+\/pending_sessions\.json until \S+ can be written: /);
  assert.equal(JSON.parse(readFileSync(reserve, 'utf8')).length, 1);
  app.kill('SIGKILL');
  await exited(app);

  // Room again: the next start records the kept session, the next recording goes after it.
  rmSync(filler);
  const restarted = await launchDriven(session);
  app = restarted.app;
  await waitFor(() => /recorded 1 sessions kept since the database refused them/.test(app.output), { what: 'the kept session recorded', timeoutMs: 60000 });
  assert.equal(existsSync(reserve), false);
  const next = await inWindow(restarted, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), 'breath_session_stats_create', {
    entity: entity('2025-03-10T10:00:00Z'),
  });
  assert.equal(next.ok?.id, 3, JSON.stringify(next));
  await quit(app);
  assert.equal(
    sql(session, 'SELECT id, started_date FROM breath_session_stats ORDER BY id;'),
    '1|2025-03-10 08:00:00+00:00\n2|2025-03-10 09:00:00+00:00\n3|2025-03-10 10:00:00+00:00',
  );
  assert.equal(existsSync(join(session.dataDir, 'pending_sessions.json')), false);
  assert.equal(notifications.shown().length, 1);

  // A first start on a full disk, with no database yet: the library lives in memory, the MCP
  // server cannot write its files; once there is room, both are taken up again.
  for (const name of readdirSync(session.dataDir)) if (name.startsWith('zeduv.db')) rmSync(join(session.dataDir, name));
  const release = await holdMcpPorts();
  t.after(release);
  session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
  spawnSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=64k']);
  app = session.launch();
  await waitFor(() => started(app), { what: 'schedulers started without a database', timeoutMs: 60000 });
  assert.match(app.output, /\[WARN\]\[zeduv_lib\] the disk is full: this run keeps its library in memory and records no session$/m);
  await waitFor(() => notifications.shown().length === 2, { what: 'the second notification' });
  assert.equal(
    notifications.shown()[1].body,
    "Zeduv can't open its database until there is room on the disk. Sessions still play with the built-in presets, but they aren't recorded and library changes can't be saved.",
  );
  await waitFor(() => /\[MCP\] failed to start the server: .*No space left on device/.test(app.output), { what: 'the server failing' });
  rmSync(filler);
  await waitFor(() => /\[INFO\]\[zeduv_lib\] the database at \S+ could be opened: the library and the statistics use it from now on$/m.test(app.output), {
    what: 'the database taken again',
    timeoutMs: 60000,
  });
  assert.equal(sql(session, 'PRAGMA user_version; SELECT count(*) FROM breath_cycle_presets WHERE builtin_key IS NOT NULL;'), '8\n5');
  await waitFor(() => existsSync(join(session.dataDir, 'toolgate', 'mcp.json')), { what: 'the MCP server started again', timeoutMs: 60000 });
  assert.match(app.output, /\[MCP\] server running/);
  await quit(app);
});

test('a database held by another program, then a data folder that cannot be written: the program starts without recording, tells the user once each, and takes the database once it can', async (t) => {
  const session = await startSession();
  const notifications = await notificationServer(session);
  // The settings play a playlist of the database: the library in memory has none, and that is
  // no reason to change them.
  const playing = { Playlist: { playlist_id: 1, countdown_seconds: 5 } };
  session.writeSettings({ completed_onboarding: true, pattern: playing });
  const settingsFile = join(session.dataDir, 'settings.json');
  const db = join(session.dataDir, 'zeduv.db');
  execFileSync('sqlite3', ['-bail', db], { input: readFileSync(join(repoRoot, 'libs/zeduv-data/tests/data/fixtures/v0_legacy.sql'), 'utf8') });
  let app = null;
  let mounted = false;
  t.after(async () => {
    if (app && app.exitCode === null && app.signalCode === null) {
      app.kill('SIGKILL');
      await exited(app);
    }
    if (mounted) spawnSync('umount', ['-l', session.dataDir]);
    await session.stop();
  });
  const invoke = (driven, command, args = {}) => inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
  const taken = /\[INFO\]\[zeduv_lib\] the database at \S+ could be opened: the library and the statistics use it from now on$/m;
  const unavailable = (why) => [
    "Zeduv can't open its database",
    `${why} Sessions still play with the built-in presets, but they aren't recorded and library changes can't be saved until Zeduv can open it; it keeps trying.`,
  ];

  // Another program holds the database's lock for as long as it runs.
  const holder = spawn('sqlite3', [db], { stdio: ['pipe', 'ignore', 'inherit'] });
  holder.stdin.write('PRAGMA locking_mode = EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT 1;\n');
  let driven = await launchDriven(session);
  app = driven.app;
  await waitFor(() => started(app), { what: 'schedulers started beside a locked database', timeoutMs: 60000 });
  assert.match(app.output, /\[ERROR\]\[zeduv_lib\] failed to migrate database schema: database is locked$/m);
  assert.match(app.output, /\[WARN\]\[zeduv_lib\] the database is held by another program: this run keeps its library in memory and records no session until it can be opened again$/m);
  assert.doesNotMatch(app.output, /panic/);
  const told = await waitFor(() => notifications.shown().length > 0 && notifications.shown(), { what: 'the notification' });
  assert.deepEqual(told.map((n) => [n.summary, n.body]), [unavailable('Another program holds it.')]);
  // The library in memory answers with the built-in presets; the settings stay as they were.
  assert.equal((await invoke(driven, 'breath_cycle_preset_find_all')).ok.length, 5);
  assert.deepEqual(JSON.parse(readFileSync(settingsFile, 'utf8')).pattern, playing);
  // The other program ends: the database is taken, its library and records are the program's again.
  holder.stdin.end();
  await exited(holder);
  await waitFor(() => taken.test(app.output), { what: 'the database taken', timeoutMs: 90000 });
  assert.deepEqual((await invoke(driven, 'playlist_find_all')).ok.map((p) => p.name), ['Morning', 'Empty']);
  assert.deepEqual(JSON.parse(readFileSync(settingsFile, 'utf8')).pattern, playing);
  const made = await invoke(driven, 'breath_cycle_preset_create', { entity: { label: 'Kept', description: '', pattern: { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0 } } });
  assert.ok(made.ok, JSON.stringify(made));
  assert.equal(sql(session, `SELECT label FROM breath_cycle_presets WHERE id = ${made.ok.id};`), 'Kept');
  await quit(app);

  // The data folder cannot be written (a read-only mount of it).
  assert.equal(spawnSync('mount', ['--bind', session.dataDir, session.dataDir]).status, 0, 'bind mount');
  mounted = true;
  assert.equal(spawnSync('mount', ['-o', 'remount,bind,ro', session.dataDir]).status, 0, 'read-only');
  driven = await launchDriven(session);
  app = driven.app;
  await waitFor(() => started(app), { what: 'schedulers started on a read-only folder', timeoutMs: 60000 });
  assert.match(app.output, /\[WARN\]\[zeduv_lib\] the database cannot be used: this run keeps its library in memory and records no session until it can be opened again$/m);
  assert.doesNotMatch(app.output, /panic/);
  await waitFor(() => notifications.shown().length === 2, { what: 'the second notification' });
  assert.deepEqual([notifications.shown()[1].summary, notifications.shown()[1].body], unavailable("Its file or folder can't be written."));
  assert.equal((await invoke(driven, 'breath_cycle_preset_find_all')).ok.length, 5);
  // Writable again: the database is taken with what it held.
  assert.equal(spawnSync('mount', ['-o', 'remount,bind,rw', session.dataDir]).status, 0, 'writable again');
  await waitFor(() => taken.test(app.output), { what: 'the database taken again', timeoutMs: 90000 });
  assert.deepEqual((await invoke(driven, 'breath_cycle_preset_find_all')).ok.map((p) => p.label).at(-1), 'Kept');
  await quit(app);
});
