// The real program over a database it cannot use as it is: a damaged "zeduv.db" is set aside and
// a new one made, a full disk (a small tmpfs the test mounts, as root) leaves the program running
// without recording until there is room; either way the user is told once, by a desktop
// notification, and the log says what failed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { exited, programPath, startSession, waitFor, within } from './harness.mjs';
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
    await session.stop().catch(() => {});
    spawnSync('umount', ['-l', session.dataDir]);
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

  // Room again: the next recording writes the kept one first.
  rmSync(filler);
  const next = await invoke('breath_session_stats_create', { entity: entity('2025-03-10T10:00:00Z') });
  assert.equal(next.ok?.id, 3, JSON.stringify(next));
  await quit(app);
  assert.equal(
    sql(session, 'SELECT id, started_date FROM breath_session_stats ORDER BY id;'),
    '1|2025-03-10 08:00:00+00:00\n2|2025-03-10 09:00:00+00:00\n3|2025-03-10 10:00:00+00:00',
  );
  assert.equal(existsSync(join(session.dataDir, 'pending_sessions.json')), false);
  assert.equal(notifications.shown().length, 1);

  // A first start on a full disk, with no database yet: the library lives in memory for the run.
  for (const name of readdirSync(session.dataDir)) if (name.startsWith('zeduv.db')) rmSync(join(session.dataDir, name));
  spawnSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=64k']);
  app = session.launch();
  await waitFor(() => started(app), { what: 'schedulers started without a database', timeoutMs: 60000 });
  assert.match(app.output, /\[WARN\]\[zeduv_lib\] the disk is full: this run keeps its library in memory and records no session$/m);
  await waitFor(() => notifications.shown().length === 2, { what: 'the second notification' });
  assert.equal(
    notifications.shown()[1].body,
    "Zeduv can't open its database until there is room on the disk. Sessions still play with the built-in presets, but they aren't recorded and library changes can't be saved.",
  );
  await quit(app);
});
