// The user's shortcuts in the real program, with a stand-in `shortcuts` tool first on the search
// path: it records every call's arguments, lists what a file says, fails "fail-me" and hangs on
// "hang-me" until told to end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, waitFor, within } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { startPanel } from './panel.mjs';
import { logLine, literal, lineIndex } from './desktop.mjs';

const tool = `#!/bin/sh
# One line per call: the arguments, each ended by a unit separator.
for arg in "$@"; do printf '%s\\037' "$arg"; done >> "$SHORTCUTS_CONTROL/calls"
printf '\\n' >> "$SHORTCUTS_CONTROL/calls"
case "$1 $2" in
  "list "*)
    cat "$SHORTCUTS_CONTROL/list-out" 2>/dev/null
    cat "$SHORTCUTS_CONTROL/list-err" >&2 2>/dev/null
    exit "$(cat "$SHORTCUTS_CONTROL/list-code" 2>/dev/null || echo 0)" ;;
  "run fail-me")
    printf '  no such shortcut  \\n' >&2
    exit 1 ;;
  "run hang-me")
    touch "$SHORTCUTS_CONTROL/hanging"
    while [ ! -e "$SHORTCUTS_CONTROL/release" ]; do sleep 0.05; done ;;
esac
exit 0
`;

const tricky = `Say "hi" $(touch pwned) & 'bye'`;

test('the shortcuts tool in the real program', async (t) => {
  const session = await startSession();
  const control = join(session.root, 'control');
  const bin = join(session.root, 'bin');
  mkdirSync(control);
  mkdirSync(bin);
  writeFileSync(join(bin, 'shortcuts'), tool);
  chmodSync(join(bin, 'shortcuts'), 0o755);
  // A hung tool ends with the session.
  t.after(async () => {
    writeFileSync(join(control, 'release'), '');
    await session.stop();
  });
  session.writeSettings({
    completed_onboarding: true,
    shortcuts: {
      BreathingStarted: [{ name: 'fail-me' }, { name: 'Lights Off' }],
      BreathingEnded: [{ name: tricky }],
      MicroBreathStarted: [{ name: 'hang-me' }, { name: 'after the hang' }],
    },
  });
  const panel = await startPanel(session);
  const driven = await launchDriven(session, {
    extraEnv: { PATH: `${bin}:${session.env.PATH}`, SHORTCUTS_CONTROL: control },
  });
  await panel.waitForItem();

  const invoke = (command, args = {}) =>
    inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
  const emit = (event, payload) =>
    inWindow(driven, 'settings', (e, p) => window.__ZEDUV_IPC__.emit(e, p), event, payload);
  const calls = () =>
    (existsSync(join(control, 'calls')) ? readFileSync(join(control, 'calls'), 'utf8') : '')
      .split('\n')
      .filter(Boolean)
      .map((line) => line.split('\x1f').slice(0, -1));
  const runs = () => calls().filter(([verb]) => verb === 'run');
  const shortcutLine = (level, text) => logLine(level, 'zeduv_lib::shortcuts', literal(text));

  await t.test('listing: names per line, blank output, a failing tool and no tool', async () => {
    writeFileSync(join(control, 'list-out'), 'Focus On\n\n  Lights Off \r\nFocus On\n');
    assert.deepEqual(await invoke('list_available_shortcuts'), {
      ok: [{ name: 'Focus On' }, { name: 'Lights Off' }, { name: 'Focus On' }],
    });
    assert.deepEqual(calls().at(-1), ['list']);

    writeFileSync(join(control, 'list-out'), ' \n\n');
    assert.deepEqual(await invoke('list_available_shortcuts'), { ok: [] });

    writeFileSync(join(control, 'list-err'), '  not allowed \n');
    writeFileSync(join(control, 'list-code'), '1');
    assert.deepEqual(await invoke('list_available_shortcuts'), { err: '  not allowed \n' });
    // The log line escapes the line feed the tool wrote.
    assert.match(
      session.readLog(),
      shortcutLine('ERROR', '`shortcuts list` exited with exit status: 1:   not allowed \\n'),
    );

    rmSync(join(control, 'list-err'));
    rmSync(join(control, 'list-code'));
    renameSync(join(bin, 'shortcuts'), join(bin, 'not-shortcuts'));
    try {
      const answer = await invoke('list_available_shortcuts');
      assert.match(answer.err, /No such file or directory/, JSON.stringify(answer));
    } finally {
      renameSync(join(bin, 'not-shortcuts'), join(bin, 'shortcuts'));
    }
  });

  await t.test('a shown reminder runs its shortcuts in order, a failure does not stop the next', async () => {
    await emit('reminder-triggered', { reminder: 'BreathingPrompt', mode: 'Immediate' });
    const ran = shortcutLine('INFO', 'ran shortcut "Lights Off" for BreathingStarted');
    await waitFor(() => ran.test(session.readLog()), { what: 'the second shortcut' });
    const log = session.readLog();
    const failed = lineIndex(
      log,
      shortcutLine('ERROR', 'shortcut "fail-me" for BreathingStarted failed: exited with exit status: 1: no such shortcut'),
    );
    assert.ok(failed >= 0 && lineIndex(log, ran) > failed, log);
    assert.deepEqual(runs(), [
      ['run', 'fail-me'],
      ['run', 'Lights Off'],
    ]);
  });

  await t.test('a name with spaces, quotes and $(…) reaches the tool as one argument', async () => {
    await emit('reminder-closed', { reminder: 'BreathingPrompt' });
    await waitFor(() => runs().length === 3, { what: 'the closing shortcut' });
    assert.deepEqual(runs().at(-1), ['run', tricky]);
    assert.equal(existsSync(join(session.root, 'pwned')), false);
    // The program logs the run once the tool has ended, a moment after the tool wrote its arguments.
    const ran = shortcutLine('INFO', `ran shortcut ${JSON.stringify(tricky)} for BreathingEnded`);
    await waitFor(() => ran.test(session.readLog()), { what: 'the run in the log' });
  });

  await t.test('while a tool hangs, the settings commands and the menu still answer', async () => {
    await emit('reminder-triggered', { reminder: 'MicroBreath', mode: 'Immediate' });
    await waitFor(() => existsSync(join(control, 'hanging')), { what: 'the tool hanging' });
    const settings = await within(invoke('load_settings'), 5000);
    assert.ok(settings?.ok, JSON.stringify(settings));
    assert.deepEqual(await within(invoke('save_settings', { newSettings: settings.ok }), 5000), { ok: null });
    assert.ok(await within(panel.texts(), 5000), 'the menu answered');
    assert.deepEqual(await within(invoke('list_available_shortcuts'), 5000), { ok: [] });
    assert.equal(runs().at(-1)[1], 'hang-me', 'the next shortcut waits for the hung one');

    writeFileSync(join(control, 'release'), '');
    await waitFor(() => runs().at(-1)[1] === 'after the hang', { what: 'the shortcut after the hang' });
  });
});
