// The updater in the real program against a loopback HTTPS update server offering 1.7.0 to the
// running 1.6.2: the automatic check, download, card and restart into the new AppImage; the
// settings window's "Updates" section driven by hand; every failure ending in an error that
// leaves the installed program alone; and the tray's quit installing a ready update.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { startSession, waitFor, within, exited, sleep } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { startPanel } from './panel.mjs';
import { settingsUi } from './settings-ui.mjs';
import { logLine, literal } from './desktop.mjs';
import { startUpdates, manifestPath } from './updates.mjs';

const minute = { timeoutMs: 60000 };
const invoke = (driven, command, args = {}) =>
  inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
const updaterSaid = (level, text) => logLine(level, 'zeduv_lib::updater', literal(text));

// Keeps every "update-status" the settings page hears, from now on.
const recordStatuses = (driven) =>
  inWindow(driven, 'settings', async () => {
    window.__statuses = [];
    if (window.__recording) return;
    window.__recording = true;
    await window.__ZEDUV_IPC__.listen('update-status', (e) => window.__statuses.push(e.payload));
  });
const statuses = async (driven) => (await inWindow(driven, 'settings', () => window.__statuses)).ok;
const statusBecomes = (driven, state) =>
  waitFor(async () => (await invoke(driven, 'updater_status')).ok?.state === state, { what: `the status ${state}`, ...minute });

// The program replaced by the served package ran: the marker holds the new process's line.
async function restartedIntoNewVersion(session, driven, updates) {
  assert.deepEqual(await within(exited(driven.app), 60000, 'still running'), { code: 0, signal: null }, driven.app.output);
  assert.deepEqual(updates.appimageBytes(), updates.pkg);
  assert.match(readFileSync(updates.marker, 'utf8'), /^restarted \d+\n$/);
  assert.deepEqual(updates.leftovers(), []);
}

test('with auto-download on: the first check 30 s after start downloads, offers the card and restarts into 1.7.0', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const updates = await startUpdates(session);
  session.writeSettings({ completed_onboarding: true });
  const started = Date.now();
  const driven = await launchDriven(session, { extraEnv: updates.env() });
  await recordStatuses(driven);
  assert.deepEqual(await invoke(driven, 'updater_status'), { ok: { state: 'idle' } });
  await inWindow(driven, 'notification', async () => {
    window.__cards = [];
    await window.__ZEDUV_IPC__.listen('notification', (e) => window.__cards.push(e.payload));
  });
  const cards = async () => (await inWindow(driven, 'notification', () => window.__cards)).ok;

  await waitFor(async () => (await cards()).length > 0, { what: 'the update card', timeoutMs: 90000 });
  assert.ok(Date.now() - started >= 29000, 'no check before 30 s');
  assert.deepEqual((await cards()).map(({ id, ...card }) => card), [{ notification_type: 'UpdateReady', duration: 30 }]);
  const seen = await statuses(driven);
  assert.deepEqual(seen[0], { state: 'checking' });
  assert.deepEqual(seen[1], { state: 'downloading', version: '1.7.0', progress: 0 });
  // The members' order as the page holds it (read in the page: WebDriver's transfer may reorder).
  const order = (await inWindow(driven, 'settings', () => window.__statuses.map((s) => Object.keys(s).join(',')))).ok;
  assert.equal(order[1], 'state,version,progress');
  const downloading = seen.filter((s) => s.state === 'downloading');
  assert.ok(downloading.length <= 101, `${downloading.length} progress events`);
  assert.deepEqual(seen.slice(downloading.length + 1), [{ state: 'ready', version: '1.7.0' }]);
  const log = session.readLog();
  for (const line of ['updater: found 1.7.0 (current 1.6.2)', 'updater: download finished', 'updater: Ready { version: "1.7.0" }'])
    assert.match(log, updaterSaid('INFO', line));
  assert.doesNotMatch(log, /updater: (Checking|Downloading)/);

  // The page may go away with the restart before WebDriver hears back from it.
  await inWindow(driven, 'notification', () => window.__ZEDUV_IPC__.emit('update-notification-action', 'RestartNow')).catch(() => {});
  await restartedIntoNewVersion(session, driven, updates);
  assert.match(session.readLog(), updaterSaid('INFO', 'updater: installed 1.7.0 restart=true'));
  assert.match(session.readLog(), logLine('INFO', 'zeduv_lib::notifications', literal('UpdateReady notification action=Some(RestartNow)')));
  await restartedIntoNewVersion(session, driven, updates);
});

test('the settings window drives an update by hand, without a card', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const updates = await startUpdates(session);
  // Slow enough to see the progress.
  updates.server.set('/pkg/good', { body: updates.pkg, pace: 250, pieces: 20 });
  session.writeSettings({ completed_onboarding: true, auto_download_updates: false });
  // The loop stays out of the way: every step here is the user's.
  const driven = await launchDriven(session, { extraEnv: updates.env({ firstCheck: 86400 }) });
  const ui = settingsUi(session, driven);
  await ui.run(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
  await ui.go('#/updates');
  const navItems = () => ui.run(() => [...document.querySelectorAll('nav button')].map((b) => b.textContent.trim()));

  await t.test('up to date, then "Check for update" finds 1.7.0 and the navigation says so', async () => {
    await ui.waitText("You're up to date.");
    await ui.click('Check for update');
    await ui.waitText('Version 1.7.0 is available.');
    await ui.mark((n) => [...document.querySelectorAll('button')].find((b) => b.textContent === n), 'Download update');
    await waitFor(async () => (await navItems()).includes('Update ready'), { what: 'the navigation item', ...minute });
  });

  await t.test('restarting before the download is refused and changes nothing', async () => {
    assert.deepEqual(await invoke(driven, 'updater_restart_to_update'), { err: 'No downloaded update to install' });
    assert.deepEqual(await invoke(driven, 'updater_status'), { ok: { state: 'available', version: '1.7.0' } });
  });

  await t.test('"Download update" shows the progress, then the ready text', async () => {
    await ui.click('Download update');
    await waitFor(async () => /Downloading 1\.7\.0…\s*\d+%/.test(await ui.text()), { what: 'the progress', ...minute });
    await ui.waitText('Version 1.7.0 is ready. Restarting takes a few seconds.');
    await ui.waitText('Or it installs the next time you quit Zeduv.');
  });

  await t.test('"Download updates automatically" writes the setting', async () => {
    await ui.click('Download updates automatically', 'switch');
    await ui.waitSettings((s) => s.auto_download_updates === true, 'auto-download saved');
  });

  await t.test('"Restart to update" restarts into the new file; no card was shown', async () => {
    // The click's answer may not come back: the page goes away with the restart.
    await ui.click('Restart to update').catch(() => {});
    await restartedIntoNewVersion(session, driven, updates);
    assert.match(session.readLog(), updaterSaid('INFO', 'updater: installed 1.7.0 restart=true'));
    assert.doesNotMatch(session.readLog(), /UpdateReady notification/);
  });
});

test('failures end in an error that leaves the installed program alone; a failing installer is reported', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const updates = await startUpdates(session);
  const { server, stranger, pkg, sign } = updates;
  session.writeSettings({ completed_onboarding: true, auto_download_updates: false });
  const panel = await startPanel(session);
  const driven = await launchDriven(session, { extraEnv: updates.env({ kind: 'deb', firstCheck: 86400 }) });
  await recordStatuses(driven);
  const ui = settingsUi(session, driven);
  await ui.run(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
  await ui.go('#/updates');
  const before = updates.appimageBytes();

  const tampered = (() => {
    const lines = Buffer.from(sign(pkg, { kind: 'deb' }), 'base64').toString().split('\n');
    const raw = Buffer.from(lines[1], 'base64');
    raw[40] ^= 1;
    lines[1] = raw.toString('base64');
    return lines.join('\n');
  })();
  stranger.set('/pkg', { body: pkg });
  stranger.set('/latest.json', { body: JSON.stringify({ version: '1.7.0', packages: {} }) });
  server.set('/pkg/stall', { body: pkg, stall: true });
  server.set('/status/500', { status: 500 });
  server.set('/to-stranger', { location: `${stranger.origin}/latest.json` });

  const cases = [
    { name: 'a tampered signature', offer: ['1.7.0', undefined, tampered], fails: 'download', message: 'signature verification failed' },
    { name: 'another key\'s signature', offer: ['1.7.0', undefined, sign(pkg, { key: 'other-key', kind: 'deb' })], fails: 'download', message: 'signature made with another key' },
    // A genuine package of an older release, offered as the newer version, in either signature form.
    { name: 'an older release replayed as 1.7.0', offer: ['1.7.0', undefined, sign(pkg, { version: '1.6.0', kind: 'deb' })], fails: 'download', message: 'the package is signed as version 1.6.0, not the offered 1.7.0' },
    { name: 'an older release replayed as 1.7.0, legacy signature', offer: ['1.7.0', undefined, sign(pkg, { version: '1.6.0', legacy: true, kind: 'deb' })], fails: 'download', message: 'the package is signed as version 1.6.0, not the offered 1.7.0' },
    // A genuine package of another kind offered as this installation's.
    { name: 'an AppImage offered as the deb', offer: ['1.7.0', undefined, sign(pkg)], fails: 'download', message: 'the package is signed as an AppImage, not as the offered deb package' },
    { name: 'a plain-HTTP package address', offer: ['1.7.0', `http://localhost:${server.port}/pkg/good`], fails: 'download', message: `refusing a non-HTTPS address: http://localhost:${server.port}/pkg/good` },
    { name: 'a server error for the package', offer: ['1.7.0', `${server.origin}/status/500`], fails: 'download', message: `server answered HTTP 500 for ${server.origin}/status/500` },
    { name: 'a package behind another authority\'s certificate', offer: ['1.7.0', `${stranger.origin}/pkg`], fails: 'download', message: /certificate/ },
    { name: 'a stalled transfer', offer: ['1.7.0', `${server.origin}/pkg/stall`], fails: 'download', message: /too slow/i },
    { name: 'a server error for the manifest', route: { status: 500 }, fails: 'check', message: `server answered HTTP 500 for ${server.origin}${manifestPath}` },
    { name: 'a manifest behind another authority\'s certificate', route: { location: `${stranger.origin}/latest.json` }, fails: 'check', message: /certificate/ },
  ];
  for (const c of cases) {
    await t.test(`${c.name} ends in an error`, async () => {
      if (c.offer) updates.offer(...c.offer);
      else server.set(manifestPath, c.route);
      assert.deepEqual(await invoke(driven, 'updater_check'), { ok: null });
      if (c.fails === 'download') {
        assert.deepEqual(await invoke(driven, 'updater_status'), { ok: { state: 'available', version: '1.7.0' } });
        assert.deepEqual(await invoke(driven, 'updater_download'), { ok: null });
      }
      const status = (await invoke(driven, 'updater_status')).ok;
      assert.equal(status.state, 'error');
      if (typeof c.message === 'string') assert.equal(status.message, c.message);
      else assert.match(status.message, c.message);
      const line = c.fails === 'download' ? logLine('ERROR', 'zeduv_lib::updater', literal(`updater: download failed: ${status.message}`))
                                          : logLine('WARN', 'zeduv_lib::updater', literal(`updater: check failed: ${status.message}`));
      assert.match(session.readLog(), line);
      await ui.waitText(status.message);
      await ui.mark((n) => [...document.querySelectorAll('button')].find((b) => b.textContent === n), 'Try again');
      assert.deepEqual(updates.appimageBytes(), before);
      assert.deepEqual(updates.leftovers(), []);
      assert.deepEqual(updates.tmpLeftovers(), []);
    });
  }

  await t.test('an offered 1.6.2 or 1.5.0 is no update', async () => {
    for (const version of ['1.6.2', '1.5.0']) {
      updates.offer(version);
      assert.deepEqual(await invoke(driven, 'updater_check'), { ok: null });
      assert.deepEqual(await invoke(driven, 'updater_status'), { ok: { state: 'idle' } });
    }
  });

  await t.test('a chunked package, signed in the legacy form, is taken and announces no progress, once', async () => {
    server.set('/pkg/chunked', { body: pkg, chunked: true });
    updates.offer('1.7.0', `${server.origin}/pkg/chunked`, sign(pkg, { legacy: true, kind: 'deb' }));
    await recordStatuses(driven);
    assert.deepEqual(await invoke(driven, 'updater_check'), { ok: null });
    assert.deepEqual(await invoke(driven, 'updater_download'), { ok: null });
    await statusBecomes(driven, 'ready');
    const seen = await statuses(driven);
    await waitFor(async () => (await statuses(driven)).at(-1)?.state === 'ready', { what: 'the ready event' });
    assert.deepEqual((await statuses(driven)).filter((s) => s.state === 'downloading'), [
      { state: 'downloading', version: '1.7.0', progress: 0 },
      { state: 'downloading', version: '1.7.0', progress: null },
    ], JSON.stringify(seen));
  });

  await t.test('a failing installer is logged and answered with its text; the temporary package is gone', async () => {
    updates.installerMode('fail');
    const text = 'the package manager failed with exit status 1';
    assert.deepEqual(await invoke(driven, 'updater_restart_to_update'), { err: text });
    assert.match(session.readLog(), updaterSaid('ERROR', `updater: install failed: ${text}`));
    assert.deepEqual(await invoke(driven, 'updater_status'), { ok: { state: 'error', message: text } });
    const args = updates.installerArgs();
    assert.deepEqual(args.slice(0, 2), ['dpkg', '-i']);
    assert.ok(!existsSync(args[2]), 'the package copy is removed');
    assert.deepEqual(updates.tmpLeftovers(), []);
  });

  await t.test('"Quit Zeduv" while ready installs first and exits 0 though the installer fails', async () => {
    assert.deepEqual(await invoke(driven, 'updater_check'), { ok: null });
    assert.deepEqual(await invoke(driven, 'updater_download'), { ok: null });
    await statusBecomes(driven, 'ready');
    await panel.waitForItem();
    await panel.click('Quit Zeduv');
    assert.deepEqual(await within(exited(driven.app), 60000, 'still running'), { code: 0, signal: null });
    const log = session.readLog();
    assert.match(log, updaterSaid('INFO', 'updater: installing update before quitting'));
    assert.match(log, updaterSaid('ERROR', 'updater: install failed: the package manager failed with exit status 1'));
  });
});

test('"Quit Zeduv" while downloading ends at once', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const updates = await startUpdates(session);
  updates.server.set('/pkg/good', { body: updates.pkg, pace: 1000, pieces: 60 });
  session.writeSettings({ completed_onboarding: true, auto_download_updates: true });
  const panel = await startPanel(session);
  // A slow download that never stalls long enough to end by itself: only the quit ends it.
  const driven = await launchDriven(session, { extraEnv: updates.env({ kind: 'deb', firstCheck: 86400, stallSeconds: 120 }) });
  void invoke(driven, 'updater_check').catch(() => {});
  await statusBecomes(driven, 'downloading');
  await panel.waitForItem();
  await panel.click('Quit Zeduv');
  assert.deepEqual(await within(exited(driven.app), 10000, 'still running'), { code: 0, signal: null });
  assert.equal(updates.installerArgs(), null);
});

test('"Quit Zeduv" during an install ends only once it finished', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const updates = await startUpdates(session);
  updates.installerMode('held');
  session.writeSettings({ completed_onboarding: true, auto_download_updates: true });
  const panel = await startPanel(session);
  const driven = await launchDriven(session, { extraEnv: updates.env({ kind: 'deb', firstCheck: 86400 }) });
  assert.deepEqual(await invoke(driven, 'updater_check'), { ok: null });
  await statusBecomes(driven, 'ready');
  await panel.waitForItem();
  // The first quit starts the install; the second comes while it runs.
  await panel.click('Quit Zeduv');
  await statusBecomes(driven, 'installing');
  await panel.click('Quit Zeduv');
  assert.equal(await within(exited(driven.app), 1500, 'running'), 'running', 'no exit while installing');
  assert.ok(!updates.installerFinished());
  updates.releaseInstaller();
  assert.deepEqual(await within(exited(driven.app), 30000, 'still running'), { code: 0, signal: null });
  assert.ok(updates.installerFinished(), 'the installer ran to its end');
  assert.match(session.readLog(), updaterSaid('INFO', 'updater: installed 1.7.0 restart=false'));
  await sleep(0);
});

test('a fresh profile\'s onboarding keeps the settings window open: the loop\'s card is skipped', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const updates = await startUpdates(session);
  const app = session.launch({ extraEnv: updates.env() });
  await waitFor(() => updaterSaid('INFO', 'updater: settings open, skipping notification').test(session.readLog()), {
    what: 'the skipped card',
    timeoutMs: 90000,
  });
  const log = session.readLog();
  assert.match(log, updaterSaid('INFO', 'updater: Ready { version: "1.7.0" }'));
  assert.doesNotMatch(log, /UpdateReady notification/);
  assert.equal(app.exitCode, null);
});

test('a package-manager install restarts into the program file as the one running instance', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const updates = await startUpdates(session);
  session.writeSettings({ completed_onboarding: true, auto_download_updates: true });
  const driven = await launchDriven(session, { extraEnv: updates.env({ kind: 'deb', firstCheck: 86400 }) });
  assert.deepEqual(await invoke(driven, 'updater_check'), { ok: null });
  await statusBecomes(driven, 'ready');
  // The page goes away with the restart: its answer is not waited for.
  void invoke(driven, 'updater_restart_to_update').catch(() => {});
  const starts = () => (session.readLog().match(/\[INFO\]\[zeduv_lib\] schedulers started$/gm) ?? []).length;
  await waitFor(() => starts() === 2, { what: 'the restarted program started', ...minute });
  assert.match(session.readLog(), updaterSaid('INFO', 'updater: installed 1.7.0 restart=true'));
  assert.deepEqual(updates.installerArgs().slice(0, 2), ['dpkg', '-i']);
  // The same process, replaced, runs on as the primary instance.
  await sleep(1000);
  assert.equal(driven.app.exitCode, null, driven.app.output);
  assert.equal(starts(), 2);
});

test('a build without an update server never checks by itself; its page says updates come with the system', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  // No update server overridden: the test build is made without one, as the distribution's deb.
  const driven = await launchDriven(session, { extraEnv: { ZEDUV_TEST_UPDATE_FIRST_CHECK_SECONDS: '0' } });
  assert.deepEqual(await invoke(driven, 'get_distribution_platform'), { ok: 'SystemPackages' });
  const ui = settingsUi(session, driven);
  await ui.run(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
  await ui.go('#/updates');
  await ui.waitText('Zeduv is updated with your system\u2019s packages, through your software centre or package manager.');
  // Nothing offered that could not act.
  assert.equal(await ui.run(() => [...document.querySelectorAll('button, [role=switch]')].some((b) => /^(Check for update|Download)/.test(b.textContent.trim()))), false);
  // The loop would have checked at once; its check would have said so in the log.
  await sleep(2000);
  assert.deepEqual(await invoke(driven, 'updater_status'), { ok: { state: 'idle' } });
  assert.doesNotMatch(session.readLog(), /updater: check failed/);

  // A check asked for anyway (a client's command) says why it cannot.
  const text = "This build has no update server: updates come with your system's packages.";
  assert.deepEqual(await invoke(driven, 'updater_check'), { ok: null });
  await waitFor(async () => (await invoke(driven, 'updater_status')).ok?.state === 'error', { what: 'the check refused' });
  assert.deepEqual(await invoke(driven, 'updater_status'), { ok: { state: 'error', message: text } });
  assert.match(session.readLog(), updaterSaid('WARN', `updater: check failed: ${text}`));
});
