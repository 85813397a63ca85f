// The settings store in the real program: load_settings and save_settings through the page
// bridge, "settings.json" on disk, the log, "settings-changed" in every window, and what a saved
// change is applied to (launch at login, theme, the MCP switch).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startSession, waitFor, sleep, programPath, within, exited, holdMcpPorts } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { bindingsValue } from './bindings.mjs';

const labels = ['settings', 'micro_breath_reminders', 'breathing_prompt', 'notification'];

// The default document, as a page receives it: the core's own default record.
const defaults = bindingsValue('defaultSettings');

const invoke = (driven, command, args = {}, label = 'settings') =>
  inWindow(driven, label, (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

const darkScheme = (driven, label = 'settings') =>
  inWindow(driven, label, () => window.matchMedia('(prefers-color-scheme: dark)').matches);

const logLines = (session) => session.readLog().split('\n');
const messageOf = (line) => line.replace(/^\[[^\]]*\]\[[^\]]*\]\[[^\]]*\]\[[^\]]*\] /, '');
const messages = (session) => logLines(session).map(messageOf);

test('settings commands in the real program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const appimage = join(session.root, 'My "Apps"', 'Zeduv.AppImage');
  const driven = await launchDriven(session, { extraEnv: { APPIMAGE: appimage } });
  const file = join(session.dataDir, 'settings.json');
  const entry = join(session.env.XDG_CONFIG_HOME, 'autostart', 'Zeduv.desktop');

  await t.test('load_settings answers the default record on a fresh profile and creates no file', async () => {
    assert.deepEqual(await invoke(driven, 'load_settings'), { ok: defaults });
    assert.equal(existsSync(file), false);
    assert.deepEqual(await darkScheme(driven), { ok: true }, 'the default theme is dark');
  });

  await t.test('a refused save answers the rule text and leaves the file alone', async () => {
    const before = '{"pattern":{"Static":{"preset_id":1,"countdown_seconds":8,"rounds":8}},"scheduler":{"interval":{"mode":"fixed","minutes":45}}}';
    writeFileSync(file, before);
    const bad = { ...defaults, micro_reminders: { ...defaults.micro_reminders, interval_minutes: 0 } };
    assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: bad }), {
      err: 'micro_reminders.interval_minutes must be between 1 and 90, was 0',
    });
    assert.equal(readFileSync(file, 'utf8'), before);
    assert.ok(
      messages(session).includes(
        'settings not saved, in-memory settings unchanged: micro_reminders.interval_minutes must be between 1 and 90, was 0',
      ),
    );

    const { pattern, ...withoutPattern } = defaults;
    assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: withoutPattern }), {
      err: 'invalid args `newSettings` for command `save_settings`: missing field `pattern`',
    });
    assert.equal(readFileSync(file, 'utf8'), before);
  });

  await t.test('a good save writes the file, applies in order and tells every window', async () => {
    for (const label of labels) {
      await inWindow(driven, label, async () => {
        window.__changed = [];
        await window.__ZEDUV_IPC__.listen('settings-changed', (e) => window.__changed.push(e.payload));
      });
    }
    const logStart = logLines(session).length - 1;
    const light = { ...defaults, visuals: { ...defaults.visuals, theme: 'Light' }, completed_onboarding: true };
    assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: light }), { ok: null });

    const text = readFileSync(file, 'utf8');
    assert.deepEqual(JSON.parse(text), light);
    assert.ok(text.startsWith('{\n  "pattern": {\n    "Static": {\n      "preset_id": 1,\n      "countdown_seconds": 8.0,'), text);
    assert.ok(text.endsWith('\n}'), 'no new line after the last brace');

    for (const label of labels) {
      const got = await waitFor(async () => {
        const r = await inWindow(driven, label, () => window.__changed);
        return r.ok.length > 0 && r.ok;
      }, { what: `settings-changed in ${label}` });
      assert.deepEqual(got, [null], label);
    }

    const after = logLines(session).slice(logStart).map(messageOf);
    const saved = after.indexOf(`settings saved to ${file}`);
    const applying = after.findIndex((m) => m.startsWith('applying settings: interval=Fixed { minutes: 45 } active_hours=none'));
    assert.ok(saved >= 0 && applying > saved, after.join('\n'));
    assert.ok(after[applying].endsWith('completed_onboarding=true auto_download_updates=true shortcuts=0'));

    // Launch at login: the entry starts the AppImage, its path quoted for the Exec key; TryExec
    // names it plainly, so a login after the program is gone skips the entry.
    assert.equal(
      readFileSync(entry, 'utf8'),
      '[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zeduv\nComment=Zeduv startup script\nIcon=com.zeduv.app\n' +
        `TryExec=${appimage}\n` +
        `Exec="${appimage.replaceAll('"', '\\\\"')}"\nStartupNotify=false\nTerminal=false\n`,
    );
    await waitFor(async () => (await darkScheme(driven)).ok === false, { what: 'the light theme in the page' });
    assert.deepEqual(await invoke(driven, 'load_settings', {}, 'notification'), { ok: light });

    const off = { ...light, launch_at_login: false, visuals: { ...light.visuals, theme: 'Dark' } };
    assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: off }), { ok: null });
    assert.equal(existsSync(entry), false, 'the entry disappears with launch_at_login');
    await waitFor(async () => (await darkScheme(driven, 'breathing_prompt')).ok === true, { what: 'the dark theme' });
  });

  await t.test('switching the MCP server on starts one switch task; saving it on again starts none', async () => {
    const failed = '[MCP] server running';
    const count = () => messages(session).filter((m) => m === failed).length;
    const on = { ...defaults, launch_at_login: false, mcp_settings: { enabled: true } };
    const release = await holdMcpPorts();
    t.after(release);
    assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: on }), { ok: null });
    await waitFor(() => count() === 1, { what: 'the switch task' });
    assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: on }), { ok: null });
    await sleep(300);
    assert.equal(count(), 1);
  });

  await t.test('a file that stays damaged is logged once per state, however often it is read', async () => {
    const parse = `failed to parse settings file ${file}, falling back to defaults: `;
    const device = `failed to read settings file ${file}, using defaults: not a regular file`;
    const count = (prefix) => messages(session).filter((m) => m.startsWith(prefix)).length;
    const loads = async (n) => {
      for (let i = 0; i < n; i++) assert.deepEqual(await invoke(driven, 'load_settings'), { ok: defaults });
    };
    const cases = [
      ['damaged text', () => writeFileSync(file, '{"pattern": oops'), parse],
      ['other damaged text', () => writeFileSync(file, '{"pattern": oops, longer'), parse],
      ['a link to a device', () => { rmSync(file); symlinkSync('/dev/zero', file); }, device],
    ];
    for (const [what, make, line] of cases) {
      const before = count(line);
      make();
      await loads(4);
      assert.equal(count(line) - before, 1, what);
    }
    rmSync(file);
  });
});

test('a file repaired at start is logged per value and rewritten', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  mkdirSync(session.dataDir, { recursive: true });
  const file = join(session.dataDir, 'settings.json');
  const stored = {
    ...defaults,
    scheduler: { interval: { mode: 'fixed', minutes: 0 }, active_hours: null },
    haptics: { strength: 0, theme: { type: 'tidal' } },
  };
  writeFileSync(file, JSON.stringify(stored));
  const driven = await launchDriven(session);

  const repaired = messages(session).filter((m) => m.endsWith(', repaired'));
  assert.deepEqual(repaired, [
    `settings file ${file}: scheduler.interval.minutes must be between 1 and 90, was 0, repaired`,
    `settings file ${file}: haptics.strength must be between 1 and 100, was 0, repaired`,
  ]);
  const expected = {
    ...stored,
    scheduler: { interval: { mode: 'fixed', minutes: 1 }, active_hours: null },
    haptics: { strength: 1, theme: { type: 'tidal' } },
  };
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), expected);
  assert.deepEqual(await invoke(driven, 'load_settings'), { ok: expected });
});

test('a settings file that is no file starts with the defaults; leftovers of a killed save go', async (t) => {
  const cases = [
    { what: 'a FIFO', make: (file) => execFileSync('mkfifo', [file]) },
    { what: 'a link to an endless device', make: (file) => symlinkSync('/dev/zero', file) },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const session = await startSession();
      try {
        mkdirSync(session.dataDir, { recursive: true });
        const file = join(session.dataDir, 'settings.json');
        c.make(file);
        const planted = ['.settings.json.tmp-4242-7', '.micro_breath_reminders_position.json.tmp-4242-8'];
        const kept = ['.settings.json.tmp-mine', 'settings.json.tmp-1-2'];
        for (const name of [...planted, ...kept]) writeFileSync(join(session.dataDir, name), '{"half":');

        const first = session.launch();
        await waitFor(() => /schedulers started$/m.test(session.readLog()), { what: 'start-up' });
        assert.ok(
          messages(session).includes(`failed to read settings file ${file}, using defaults: not a regular file`),
          session.readLog(),
        );
        assert.ok(messages(session).includes('boot first_boot=false completed_onboarding=false run_onboarding=true'));
        const left = readdirSync(session.dataDir);
        for (const name of planted) assert.ok(!left.includes(name), `${name} removed`);
        for (const name of kept) assert.ok(left.includes(name), `${name} kept`);

        // A second launch hands over and ends; the first ends on SIGTERM.
        const second = session.launch();
        assert.deepEqual(await within(exited(second), 10000, 'still running'), { code: 0, signal: null });
        first.kill('SIGTERM');
        assert.deepEqual(await within(exited(first), 10000, 'still running'), { code: 0, signal: null });
      } finally {
        await session.stop();
      }
    });
  }
});

test('with the System theme the windows follow the desktop colour scheme as it changes', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const portal = session.spawn(join(dirname(programPath), 'fake_portal'), ['1']);
  await waitFor(() => portal.output.includes('ready'), { what: 'the stand-in portal' });
  mkdirSync(session.dataDir, { recursive: true });
  const system = { ...defaults, visuals: { ...defaults.visuals, theme: 'System' } };
  writeFileSync(join(session.dataDir, 'settings.json'), JSON.stringify(system));
  const driven = await launchDriven(session);

  const scheme = async (label) => ((await darkScheme(driven, label)).ok ? 'dark' : 'light');
  await waitFor(async () => (await scheme('settings')) === 'dark', { what: 'the desktop dark scheme' });
  portal.kill('SIGUSR1');
  await waitFor(async () => (await scheme('notification')) === 'light', { what: 'the desktop turned light' });

  // A forced theme wins over the desktop until System is chosen again.
  const dark = { ...system, visuals: { ...system.visuals, theme: 'Dark' } };
  assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: dark }), { ok: null });
  await waitFor(async () => (await scheme('settings')) === 'dark', { what: 'the forced dark theme' });
  portal.kill('SIGUSR1');
  await sleep(300);
  assert.equal(await scheme('settings'), 'dark');
  assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: system }), { ok: null });
  await waitFor(async () => (await scheme('settings')) === 'light', { what: 'the desktop scheme again' });
  portal.kill('SIGUSR2');
  await waitFor(async () => (await scheme('settings')) === 'dark', { what: 'the desktop turned dark' });
});
