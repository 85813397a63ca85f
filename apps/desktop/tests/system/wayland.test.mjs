// The program on a Wayland desktop: GNOME's compositor, headless, with the Xwayland it starts.
// Offered that X display, the program runs through XWayland, where its small windows take their
// places, stay above the user's window without taking the keyboard, and the micro-breath window's
// place is remembered only when someone moved it. Without an X display (native Wayland) the
// desktop places the windows: nothing the window system did not report is remembered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, waitFor, exited, sleep } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { logLine, literal, windowInfo, activeWindowTitle } from './desktop.mjs';

const microTitle = 'Zeduv \u2014 Micro Breath';
const cardTitle = 'Zeduv \u2014 Notification';
const userTitle = 'the user\u2019s window';
const shell = (text) => logLine('INFO', 'platform::shell', text);
const count = (log, re) => log.match(new RegExp(re.source, 'gm'))?.length ?? 0;

const showWindow = (driven, label) =>
  inWindow(driven, 'settings', (l) => window.__ZEDUV_IPC__.invoke('test_show_window', { label: l }), label);
const closeMicro = (driven) =>
  inWindow(driven, 'micro_breath_reminders', () => window.__ZEDUV_IPC__.invoke('close_prompt', { window: 'MicroBreath' }));
const mapped = (env, title) =>
  waitFor(() => {
    const w = windowInfo(env, title);
    return w?.mapped && w;
  }, { what: `${title} shown`, timeoutMs: 60000 });
const unmapped = (env, title) => waitFor(() => !windowInfo(env, title)?.mapped, { what: `${title} hidden` });
const wmState = (env, id) => execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { env, encoding: 'utf8' });
// The managed windows, bottom to top.
const stacking = (env) =>
  execFileSync('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], { env, encoding: 'utf8' })
    .match(/0x[0-9a-f]+/g)
    .map((id) => Number(id));

test('on a Wayland desktop', async (t) => {
  const session = await startSession({ desktop: 'mutter' });
  t.after(() => session.stop());
  const { env } = session;
  session.writeSettings({ completed_onboarding: true });
  const positionFile = join(session.dataDir, 'micro_breath_reminders_position.json');
  let driven = await launchDriven(session);
  const settledAt = (x, y) => shell(literal(`window micro_breath_reminders: settled at ${x},${y}`));

  await t.test('the program runs through XWayland and says why', async () => {
    await waitFor(() => /\] schedulers started$/m.test(session.readLog()), { what: 'start-up' });
    const log = session.readLog();
    assert.match(log, shell(literal('display backend x11 (a Wayland session with an X display: through XWayland, where the windows keep their places and stay above others)')));
    assert.doesNotMatch(log, /on wayland the desktop/);
  });

  await t.test('the micro window shows at its place above the focused window of the user, who keeps the keyboard', async () => {
    const user = session.spawn('xmessage', ['-title', userTitle, '-center', 'typing here']);
    const userWindow = await mapped(env, userTitle);
    execFileSync('xdotool', ['windowactivate', '--sync', userWindow.id], { env });
    await waitFor(() => activeWindowTitle(env) === userTitle, { what: 'the user\u2019s window focused' });

    await showWindow(driven, 'micro_breath_reminders');
    const micro = await mapped(env, microTitle);
    assert.deepEqual([micro.x, micro.y], [850, 680]);
    await waitFor(() => settledAt(850, 680).test(session.readLog()), { what: 'the micro window settled' });
    assert.match(wmState(env, micro.id), /_NET_WM_STATE_ABOVE/);
    const order = stacking(env);
    assert.ok(order.indexOf(Number(micro.id)) > order.indexOf(Number(userWindow.id)), `stacking ${order}`);
    assert.equal(activeWindowTitle(env), userTitle, 'the keyboard stays with the user\u2019s window');
    assert.equal(existsSync(positionFile), false, 'the program\u2019s own place is not remembered');

    // The card, shown for 3 s, at its place, leaving the keyboard where it was too.
    const card = inWindow(driven, 'settings', () =>
      window.__ZEDUV_IPC__.invoke('test_present_card', { notificationType: 'BreathingPrompt', duration: 3 }),
    );
    const shown = await mapped(env, cardTitle);
    assert.deepEqual([shown.x, shown.y], [1388, 100]);
    assert.match(wmState(env, shown.id), /_NET_WM_STATE_ABOVE/);
    assert.equal(activeWindowTitle(env), userTitle);
    assert.deepEqual(await card, { ok: 'None' });
    await unmapped(env, cardTitle);
    user.kill();
  });

  await t.test('a move by the desktop is remembered; the window manager\u2019s own placement is not', async () => {
    const micro = windowInfo(env, microTitle);
    assert.ok(micro.mapped, 'still on screen');
    execFileSync('xdotool', ['windowmove', micro.id, '300', '310'], { env });
    await waitFor(() => existsSync(positionFile) && readFileSync(positionFile, 'utf8') === '{"x":300,"y":310}', {
      what: 'the moved place saved',
    });
    await closeMicro(driven);
    await unmapped(env, microTitle);

    // Started again, the program puts it back there. The window manager then takes it elsewhere
    // as it shows (as some do): its choice, not the user's, so the remembered place stays.
    driven.app.kill('SIGTERM');
    await exited(driven.app);
    assert.doesNotMatch(driven.app.output, /G[dt]k-CRITICAL/);
    driven = await launchDriven(session);
    await waitFor(() => logLine('INFO', 'zeduv_lib::window_position', 'restoring micro_breath_reminders position x=300 y=310').test(session.readLog()), {
      what: 'the restore line',
    });
    const settledBefore = count(session.readLog(), shell('window micro_breath_reminders: settled at .*'));
    await showWindow(driven, 'micro_breath_reminders');
    const again = await mapped(env, microTitle);
    assert.deepEqual([again.x, again.y], [300, 310]);
    execFileSync('xdotool', ['windowmove', again.id, '700', '400'], { env });
    await waitFor(() => count(session.readLog(), shell('window micro_breath_reminders: settled at .*')) > settledBefore, {
      what: 'the micro window settled',
    });
    assert.match(session.readLog(), settledAt(700, 400), 'the window manager\u2019s move came while the window settled');
    assert.equal(readFileSync(positionFile, 'utf8'), '{"x":300,"y":310}');
  });

  await t.test('without an X display the remembered place survives three showings and a restart; nothing complains', async () => {
    driven.app.kill('SIGTERM');
    await exited(driven.app);
    assert.doesNotMatch(driven.app.output, /G[dt]k-CRITICAL/);
    writeFileSync(positionFile, '{"x":100,"y":700}');
    const native = { extraEnv: { DISPLAY: undefined, XAUTHORITY: undefined } };
    // Counted over the whole log: a launch that had to be made again reads the log from its own start.
    const started = () => count(session.readWholeLog(), /\] schedulers started$/);
    const shownLine = shell('window micro_breath_reminders: shown \\d+ ms after it was asked \\(.*\\)');
    const outputs = [];
    for (const showings of [3, 1]) {
      const before = started();
      driven = await launchDriven(session, native);
      await waitFor(() => started() > before, { what: 'start-up' });
      for (let showing = 1; showing <= showings; showing++) {
        const shown = count(session.readLog(), shownLine);
        await showWindow(driven, 'micro_breath_reminders');
        await waitFor(() => count(session.readLog(), shownLine) > shown, { what: `showing ${showing}` });
        // Nothing to wait for but time: a position taken from the window's configure would be
        // saved half a second after it.
        await sleep(1500);
        await closeMicro(driven);
        assert.equal(readFileSync(positionFile, 'utf8'), '{"x":100,"y":700}', `showing ${showing}`);
      }
      driven.app.kill('SIGTERM');
      assert.deepEqual(await exited(driven.app), { code: 0, signal: null });
      outputs.push(driven.app.output);
    }
    for (const output of outputs) assert.doesNotMatch(output, /G[dt]k-CRITICAL/);
    // Each start says which backend and that the desktop places the windows.
    const log = session.readLog();
    assert.equal(count(log, shell(literal('display backend wayland (a Wayland session without an X display)'))), 2);
    assert.equal(count(log, shell('on wayland the desktop decides where the windows go and whether they stay above others')), 2);
  });
});
