// The tray icon and its menu in the real program, seen and clicked through a stand-in panel on
// the session bus: the items, what each click does, the auto-pause status line reported from a
// worker thread, the icon, quitting, a missing tray image at start-up, and a desktop whose panel
// shows no tray icons until one starts later.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startSession, waitFor, within, exited, programPath, sleep } from './harness.mjs';
import { launchDriven, inWindow, schedulerSnapshot } from './webdriver.mjs';
import { startPanel } from './panel.mjs';
import { logLine, literal, lineIndex, windowInfo, activeWindowTitle } from './desktop.mjs';

const menu = [
  'Breathe Now',
  'Settings',
  '---',
  'Pause Reminders',
  'Pause for 30 Minutes',
  'Pause for 1 Hour',
  '---',
  'Quit Zeduv',
];
const withToggle = (label) => menu.map((t) => (t === 'Pause Reminders' ? label : t));
const withStatus = (status, toggle = 'Pause Reminders') => {
  const texts = withToggle(toggle);
  texts.splice(3, 0, `[disabled] ${status}`);
  return texts;
};

const invoke = (driven, command, args = {}) =>
  inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

test('the tray icon and its menu in the real program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const panel = await startPanel(session);
  const driven = await launchDriven(session);
  const item = await panel.waitForItem();

  const paused = async () => (await invoke(driven, 'test_is_paused')).ok;
  const schedulerSaid = (text) => logLine('INFO', 'zeduv_lib::scheduler', literal(text));
  // The menu as the panel reads it, once it shows `expected` (changes reach it from the main thread).
  const menuBecomes = async (expected) => {
    let seen;
    await waitFor(
      async () => {
        seen = await panel.texts();
        return JSON.stringify(seen) === JSON.stringify(expected);
      },
      { what: `the menu ${JSON.stringify(expected)}` },
    ).catch(() => assert.deepEqual(seen, expected));
  };
  const iconBecomes = (name) =>
    waitFor(async () => (await panel.item())?.IconName === name, { what: `the icon ${name}` });

  await t.test('the panel sees the item "settings" with the menu, built before the schedulers start', async () => {
    assert.doesNotMatch(session.readLog(), /StatusNotifier host/, 'a panel runs: no warning');
    assert.equal(item.Id, 'settings');
    assert.equal(item.IconName, 'tray_icon_osx');
    await menuBecomes(menu);
    const log = session.readLog();
    const built = lineIndex(log, logLine('INFO', 'zeduv_lib::tray', 'tray built'));
    const schedulers = lineIndex(log, logLine('INFO', 'zeduv_lib', 'starting schedulers'));
    assert.ok(built >= 0 && schedulers > built, log);
  });

  await t.test('"Pause for 30 Minutes" pauses for 1800 s and shows the paused state', async () => {
    await panel.click('Pause for 30 Minutes');
    await menuBecomes(withToggle('Resume Reminders'));
    await iconBecomes('tray_icon_paused_osx');
    assert.match(session.readLog(), schedulerSaid('reminders paused for 1800s'));
    assert.equal(await paused(), true);
  });

  await t.test('the toggle logs what it did and reads what the scheduler answered', async () => {
    await panel.click('Resume Reminders');
    await menuBecomes(menu);
    await iconBecomes('tray_icon_osx');
    assert.equal(await paused(), false);
    await panel.click('Pause Reminders');
    await menuBecomes(withToggle('Resume Reminders'));
    await iconBecomes('tray_icon_paused_osx');
    assert.equal(await paused(), true);
    // The scheduler is toggled from outside the menu: the next click's answer decides the label.
    assert.deepEqual(await invoke(driven, 'test_toggle_pause'), { ok: false });
    await panel.click('Resume Reminders');
    await menuBecomes(withToggle('Resume Reminders'));
    await panel.click('Resume Reminders');
    await menuBecomes(menu);
    const log = session.readLog();
    const resumed = lineIndex(log, logLine('INFO', 'zeduv_lib::tray', 'tray: reminders resumed manually'));
    const pausedLine = lineIndex(log, logLine('INFO', 'zeduv_lib::tray', 'tray: reminders paused manually'));
    assert.ok(resumed >= 0 && pausedLine > resumed, log);
  });

  await t.test('"Pause for 1 Hour" passes 3600 s', async () => {
    await panel.click('Pause for 1 Hour');
    await menuBecomes(withToggle('Resume Reminders'));
    assert.match(session.readLog(), schedulerSaid('reminders paused for 3600s'));
    await panel.click('Resume Reminders');
    await menuBecomes(menu);
    await iconBecomes('tray_icon_osx');
  });

  await t.test('"Breathe Now" opens the main reminder at once, without the card; refused while on screen', async () => {
    const breathe = 'Zeduv \u2014 Breathe';
    await panel.click('Breathe Now');
    await waitFor(() => windowInfo(session.env, breathe)?.mapped, { what: 'the breathing window mapped' });
    const log = session.readLog();
    const asked = lineIndex(log, logLine('INFO', 'zeduv_lib::tray', 'tray: breathe now requested'));
    assert.ok(asked >= 0 && lineIndex(log, schedulerSaid('BreathingPrompt requested')) > asked, log);
    assert.doesNotMatch(log, /BreathingPrompt notification action=/, 'no card');

    await panel.click('Breathe Now');
    const refused = logLine('WARN', 'zeduv_lib::scheduler', 'BreathingPrompt requested but BreathingPrompt is already on screen, ignoring');
    await waitFor(() => refused.test(session.readLog()), { what: 'the refusal' });
    const requested = session.readLog().match(new RegExp(schedulerSaid('BreathingPrompt requested').source, 'gm'));
    assert.equal(requested.length, 1, 'nothing else');

    // Snoozed, the hand-started reminder comes back as a one-shot about 300 s ahead.
    const asked300 = Date.now();
    assert.deepEqual(await invoke(driven, 'snooze_prompt', { delaySeconds: 300 }), { ok: null });
    await waitFor(() => !windowInfo(session.env, breathe)?.mapped, { what: 'the breathing window hidden' });
    const snoozed = await waitFor(async () => {
      const snap = await schedulerSnapshot(driven);
      return snap.activities.find((a) => a.id.Snoozed === 'BreathingPrompt');
    }, { what: 'the snoozed one-shot' });
    const due = Date.parse(snoozed.activation_target.Date);
    assert.ok(Math.abs(due - asked300 - 300000) < 10000, `due ${(due - asked300) / 1000} s ahead`);
  });

  await t.test('"Settings" maps the settings window and gives it the focus', async () => {
    assert.equal(windowInfo(session.env, 'Zeduv').mapped, false);
    await panel.click('Settings');
    await waitFor(() => windowInfo(session.env, 'Zeduv').mapped, { what: 'the settings window mapped' });
    await waitFor(() => activeWindowTitle(session.env) === 'Zeduv', { what: 'the settings window focused' });
  });

  await t.test('auto-pause from a worker thread: the status line follows the reason', async () => {
    const report = async (active, reason) =>
      assert.deepEqual(await invoke(driven, 'test_tray_set_auto_paused', { active, reason }), { ok: null });

    await report(true, 'game');
    await menuBecomes(withStatus('Game running'));
    // Paused for the icon, while the toggle still offers to pause.
    await iconBecomes('tray_icon_paused_osx');
    const steps = [
      ['camera', 'Camera in use'],
      ['microphone', 'Mic in use'],
      ['meeting', 'Auto-paused'],
      [null, 'Auto-paused'],
    ];
    for (const [reason, text] of steps) {
      await report(true, reason);
      await menuBecomes(withStatus(text));
    }
    const texts = await panel.texts();
    assert.equal(texts.filter((x) => x.startsWith('[disabled]')).length, 1, 'one status line, relabelled');

    await report(false, null);
    await menuBecomes(menu);
    await iconBecomes('tray_icon_osx');
    await report(false, null);
    // Nothing to remove: the menu is as it was, and a warning would say otherwise.
    await report(true, 'game');
    await menuBecomes(withStatus('Game running'));
    await report(false, null);
    await menuBecomes(menu);
    assert.doesNotMatch(session.readLog(), /failed to (show|hide) auto-pause status/);
  });

  await t.test("start-up's auto-pause callback logs, shows the status line and holds reminders back", async () => {
    const said = (text) => logLine('INFO', 'zeduv_lib', literal(text));
    assert.deepEqual(await invoke(driven, 'test_auto_pause_callback', { active: true, reason: 'game' }), { ok: null });
    await waitFor(() => said('auto-pause engaged reason=Some("game")').test(session.readLog()), { what: 'the engaged line' });
    await menuBecomes(withStatus('Game running'));
    await iconBecomes('tray_icon_paused_osx');
    assert.deepEqual(await invoke(driven, 'test_trigger', { ritual: { Interval: 'BreathingPrompt' } }), { ok: null });
    const skipped = logLine('INFO', 'zeduv_lib::scheduler', 'Interval\\(BreathingPrompt\\) due, skipping: auto-paused .*');
    await waitFor(() => skipped.test(session.readLog()), { what: 'the auto-paused skip' });

    assert.deepEqual(await invoke(driven, 'test_auto_pause_callback', { active: false, reason: null }), { ok: null });
    await waitFor(() => said('auto-pause cleared reason=None').test(session.readLog()), { what: 'the cleared line' });
    await menuBecomes(menu);
    await iconBecomes('tray_icon_osx');
  });

  await t.test('"Quit Zeduv" ends the program with status 0', async () => {
    await panel.click('Quit Zeduv');
    assert.deepEqual(await within(exited(driven.app), 5000, 'still running'), { code: 0, signal: null });
  });
});

// A window waiting for its page to paint is torn down at quit: nothing of it may crash the
// program, which would then start itself again instead of ending.
for (const [how, quit] of [
  ['"Quit Zeduv"', (panel) => panel.click('Quit Zeduv')],
  ['SIGTERM', (panel, app) => app.kill('SIGTERM')],
]) {
  test(`${how} while the breathing window's page loads ends the program`, async (t) => {
    const session = await startSession();
    t.after(() => session.stop());
    session.writeSettings({ completed_onboarding: true });
    const panel = await startPanel(session);
    const app = session.launch();
    await panel.waitForItem();
    await waitFor(() => /\] schedulers started$/m.test(session.readLog()), { what: 'the schedulers started' });
    await panel.click('Breathe Now');
    await waitFor(() => /\] window breathing_prompt: view made \(shown\)$/m.test(session.readLog()), {
      what: 'the breathing window loading',
      intervalMs: 5,
    });
    // Once what the window is shown for has been sent and is held for its page.
    await sleep(500);
    await quit(panel, app);
    assert.deepEqual(await within(exited(app), 10000, 'still running'), { code: 0, signal: null });
    assert.equal(session.readLog().match(/\] Zeduv [\d.]+ starting/gm).length, 1, 'not started again');
  });
}

test('a copy of the program without its paused tray image fails start-up', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const folder = join(session.root, 'copy');
  mkdirSync(folder);
  const copy = join(folder, 'zeduv');
  copyFileSync(programPath, copy);
  copyFileSync(join(dirname(programPath), 'tray_icon_osx.png'), join(folder, 'tray_icon_osx.png'));

  const child = session.spawn(copy);
  assert.deepEqual(await within(exited(child), 20000, 'still running'), { code: 101, signal: null }, child.output);
  assert.match(
    child.output,
    new RegExp(`${literal('Failed to setup app: error encountered during setup hook: ')}.*tray_icon_paused_osx\\.png`),
  );
  assert.doesNotMatch(session.readLog(), /starting schedulers/);
});

test('without a panel that shows tray icons: one warning and one notification naming what to install, a second launch opens the settings; then the icon once a panel starts', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const notifier = session.spawn(join(dirname(programPath), 'fake_notifications'));
  await waitFor(() => notifier.output.includes('ready'), { what: 'the stand-in notification server' });
  const shown = () => notifier.output.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  const app = session.launch();
  const warning = logLine(
    'WARN',
    'zeduv_lib::tray',
    literal(
      'no StatusNotifier host on the session bus (no StatusNotifier watcher): the tray icon is not shown until a panel that shows StatusNotifier items runs; on GNOME, install and enable gnome-shell-extension-appindicator',
    ),
  );
  await waitFor(() => warning.test(session.readLog()), { what: 'the warning', timeoutMs: 60000 });
  await waitFor(() => session.readLog().includes('schedulers started'), { what: 'start-up', timeoutMs: 60000 });
  const told = await waitFor(() => shown().length > 0 && shown(), { what: 'the notification' });
  assert.deepEqual(told.map((n) => [n.summary, n.body]), [
    [
      "Zeduv's tray icon can't be shown",
      'No panel on this desktop shows tray icons. On GNOME, install and enable the AppIndicator extension (gnome-shell-extension-appindicator). Until then, start Zeduv again from the applications menu to open its settings.',
    ],
  ]);

  // The program cannot be reached from the tray: a second launch opens the settings, and ends.
  assert.equal(windowInfo(session.env, 'Zeduv').mapped, false);
  const again = session.launch();
  assert.deepEqual(await within(exited(again), 10000, 'still running'), { code: 0, signal: null }, again.output);
  await waitFor(() => windowInfo(session.env, 'Zeduv')?.mapped, { what: 'the settings window mapped' });

  // A panel that starts later gets the icon, with its menu; the program says so once.
  const panel = await startPanel(session);
  const item = await panel.waitForItem();
  assert.equal(item.Id, 'settings');
  await waitFor(async () => JSON.stringify(await panel.texts()) === JSON.stringify(menu), { what: 'the menu on the panel' });
  const appeared = logLine('INFO', 'zeduv_lib::tray', literal('a StatusNotifier host appeared: the tray icon is shown'));
  await waitFor(() => appeared.test(session.readLog()), { what: 'the host noticed' });
  const log = session.readLog();
  assert.equal(log.match(new RegExp(warning.source, 'gm')).length, 1, log);
  assert.ok(lineIndex(log, warning) < lineIndex(log, appeared));
  assert.equal(shown().length, 1, 'told once');
  // With the icon on a panel, a second launch leaves the windows as they are.
  const opened = logLine('INFO', 'zeduv_lib::tray', literal('tray: started again while no panel shows the icon: opening the settings'));
  assert.equal(session.readLog().match(new RegExp(opened.source, 'gm')).length, 1);
  const third = session.launch();
  assert.deepEqual(await within(exited(third), 10000, 'still running'), { code: 0, signal: null }, third.output);
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(session.readLog().match(new RegExp(opened.source, 'gm')).length, 1, 'a launch with the icon shown opens nothing');
  assert.equal(app.exitCode, null, app.output);
});
