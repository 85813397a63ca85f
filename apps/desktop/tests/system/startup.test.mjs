// Start-up of the real program: its log lines in order, the fatal steps, onboarding on first use,
// the places of the small windows and the remembered place of the micro-breath window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, waitFor, exited, sleep, within } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { windowInfo } from './desktop.mjs';

const stamp = String.raw`^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]`;
const info = (target, text) => new RegExp(`${stamp}\\[INFO\\]\\[${target}\\] ${text}$`, 'm');

// The start-up lines, in the order they must appear.
const startupLines = [
  info('zeduv_lib', String.raw`Zeduv \d+\.\d+\.\d+ starting \(os=linux arch=x86_64 debug=(true|false)\)`),
  info('zeduv_lib', 'opening database at .*/com\\.zeduv\\.app/zeduv\\.db'),
  info('zeduv_lib', 'boot first_boot=true completed_onboarding=false run_onboarding=true'),
  info('zeduv_lib', 'loaded settings: interval=.*'),
  info('zeduv_lib', 'starting schedulers'),
  info('zeduv_lib', 'schedulers started'),
  info('zeduv_lib::onboarding', 'onboarding started'),
];

function indexOfLine(log, re) {
  const m = re.exec(log);
  return m ? m.index : -1;
}

function keptAbove(env, id) {
  return execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { env, encoding: 'utf8' }).includes('_NET_WM_STATE_ABOVE');
}

const ipc = (label, driven) => ({
  invoke: (command, args) =>
    inWindow(driven, label, (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args ?? {}),
});

test('first start: the start-up lines in order, then onboarding until the page completes it', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const started = Date.now();
  const driven = await launchDriven(session);

  await waitFor(() => startupLines.every((re) => re.test(session.readLog())), { what: 'every start-up line' });
  const log = session.readLog();
  const positions = startupLines.map((re) => indexOfLine(log, re));
  assert.deepEqual([...positions].sort((a, b) => a - b), positions, 'the lines come in order');
  assert.ok(Date.now() - started >= 1300, 'onboarding waits 1.3 s');

  // Shown centred on the 1920x1080 screen, kept above other windows.
  const settings = await waitFor(() => {
    const w = windowInfo(session.env, 'Zeduv');
    return w?.mapped && w;
  }, { what: 'the settings window shown' });
  assert.deepEqual([settings.x, settings.y], [(1920 - 1224) / 2, (1080 - 920) / 2]);
  await waitFor(() => keptAbove(session.env, settings.id), { what: 'settings kept above' });

  // The page finishes onboarding (twice: the second does nothing more).
  await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.emit('onboarding-completed', null));
  await waitFor(() => info('zeduv_lib::onboarding', 'onboarding completed').test(session.readLog()), {
    what: 'onboarding completed',
  });
  await waitFor(() => !keptAbove(session.env, settings.id), { what: 'settings no longer kept above' });
  await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.emit('onboarding-completed', null));
  await sleep(300);
  assert.equal(session.readLog().match(/onboarding completed/g).length, 1);
  assert.ok(windowInfo(session.env, 'Zeduv').mapped, 'the settings window stays open');
});

test('a settings file with onboarding completed: no window shows and a second launch changes nothing', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const first = session.launch();
  await waitFor(() => info('zeduv_lib', 'schedulers started').test(session.readLog()), { what: 'schedulers started' });
  assert.match(session.readLog(), info('zeduv_lib', 'boot first_boot=false completed_onboarding=true run_onboarding=false'));

  // The start's last lines (the game scan, the clock and tray watches) come after "schedulers
  // started": the log is read once it has kept still for a second.
  let logBefore = session.readLog();
  await waitFor(
    async () => {
      await sleep(1000);
      const now = session.readLog();
      const still = now === logBefore;
      logBefore = now;
      return still;
    },
    { what: 'the start logged in full' },
  );
  const second = session.launch();
  assert.deepEqual(await within(exited(second), 5000, 'still running'), { code: 0, signal: null }, second.output);
  await sleep(1600);
  assert.equal(session.readLog(), logBefore, 'the running instance logged nothing more, onboarding included');
  for (const title of ['Zeduv', 'Zeduv \u2014 Micro Breath', 'Zeduv \u2014 Breathe', 'Zeduv \u2014 Notification']) {
    assert.equal(windowInfo(session.env, title).mapped, false, `${title} hidden`);
  }
  first.kill('SIGTERM');
  assert.deepEqual(await exited(first), { code: 0, signal: null });
});

test('each fatal start-up step ends the process with its message', async (t) => {
  const cases = [
    {
      what: 'a data directory that cannot be created',
      prepare: (s) => {
        mkdirSync(join(s.dataDir, '..'), { recursive: true });
        writeFileSync(s.dataDir, 'a file where the folder goes');
      },
      text: 'failed to create app data dir: ',
    },
    {
      what: 'a directory where zeduv.db should be',
      prepare: (s) => mkdirSync(join(s.dataDir, 'zeduv.db'), { recursive: true }),
      text: 'failed to open database: ',
    },
    {
      what: 'a database newer than the program',
      prepare: (s) => {
        mkdirSync(s.dataDir, { recursive: true });
        execFileSync('sqlite3', [join(s.dataDir, 'zeduv.db'), 'PRAGMA user_version = 999;']);
      },
      text: 'failed to migrate database schema: database schema version 999 is newer',
    },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const session = await startSession();
      try {
        c.prepare(session);
        const child = session.launch();
        const result = await within(exited(child), 15000, 'still running');
        assert.deepEqual(result, { code: 101, signal: null }, child.output);
        // The panic record on standard output, the bare message on standard error.
        assert.match(child.output, new RegExp(`\\[ERROR\\]\\[zeduv_lib\\] panic: ${c.text}`));
        assert.match(child.output, new RegExp(`^${c.text}`, 'm'));
        assert.doesNotMatch(child.output, /starting schedulers/);
      } finally {
        await session.stop();
      }
    });
  }
});

test('window places, the remembered micro-breath position, and the reminder-window commands', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  let driven = await launchDriven(session);
  const positionFile = join(session.dataDir, 'micro_breath_reminders_position.json');

  await t.test('the notification and micro-breath windows take their places', async () => {
    const settings = ipc('settings', driven);
    await waitFor(() => info('zeduv_lib', 'schedulers started').test(session.readLog()), { what: 'start-up' });
    for (const label of ['micro_breath_reminders', 'notification']) {
      assert.deepEqual(await settings.invoke('test_show_window', { label }), { ok: true });
    }
    const micro = await waitFor(() => {
      const w = windowInfo(session.env, 'Zeduv \u2014 Micro Breath');
      return w?.mapped && w;
    }, { what: 'micro window shown' });
    const notification = await waitFor(() => {
      const w = windowInfo(session.env, 'Zeduv \u2014 Notification');
      return w?.mapped && w;
    }, { what: 'notification window shown' });
    assert.deepEqual([micro.x, micro.y], [850, 680]);
    assert.deepEqual([notification.x, notification.y], [1388, 100]);
    assert.equal(existsSync(positionFile), false, 'placing at start-up saves nothing');
  });

  await t.test('reminder-window commands reach the scheduler', async () => {
    const settings = ipc('settings', driven);
    const micro = ipc('micro_breath_reminders', driven);
    // The micro window's page listens for reminder-closed.
    await inWindow(driven, 'micro_breath_reminders', () => {
      window.__closed = [];
      return window.__ZEDUV_IPC__.listen('reminder-closed', (e) => window.__closed.push(e.payload));
    });

    assert.deepEqual(await settings.invoke('close_prompt', { window: 'Settings' }), { ok: null });
    await waitFor(() => /\[WARN\]\[zeduv_lib\] close_prompt called for non-reminder window Settings$/m.test(session.readLog()), {
      what: 'the warning',
    });
    assert.deepEqual(await settings.invoke('close_prompt', { window: { Settings: null } }), { ok: null });
    assert.doesNotMatch(session.readLog(), /\[zeduv_lib::scheduler\] \w+ closed$/m, 'the scheduler is not called');

    assert.deepEqual(await micro.invoke('close_prompt', { window: 'MicroBreath' }), { ok: null });
    assert.match(session.readLog(), info('zeduv_lib::scheduler', 'MicroBreath closed'));
    await waitFor(() => !windowInfo(session.env, 'Zeduv \u2014 Micro Breath').mapped, { what: 'micro hidden' });
    const closed = await waitFor(async () => {
      const got = (await inWindow(driven, 'micro_breath_reminders', () => window.__closed)).ok;
      return got.length > 0 && got;
    }, { what: 'reminder-closed in the page' });
    assert.deepEqual(closed, [{ reminder: 'MicroBreath' }]);

    assert.deepEqual(await micro.invoke('snooze_prompt', { delaySeconds: 300 }), { ok: null });
    assert.match(session.readLog(), info('zeduv_lib::scheduler', 'BreathingPrompt snoozed delay=300s'));
    assert.deepEqual(await settings.invoke('snooze_prompt', { delaySeconds: 0 }), { ok: null });

    // Closing the breathing window with the window manager releases its reminder too.
    await settings.invoke('test_show_window', { label: 'breathing_prompt' });
    const breathe = await waitFor(() => {
      const w = windowInfo(session.env, 'Zeduv \u2014 Breathe');
      return w?.mapped && w;
    }, { what: 'breathing window shown' });
    execFileSync('wmctrl', ['-i', '-c', breathe.id], { env: session.env });
    await waitFor(() => !windowInfo(session.env, 'Zeduv \u2014 Breathe').mapped, { what: 'breathing window hidden' });

    // Each close and snooze announced its reminder closed.
    const all = await waitFor(async () => {
      const got = (await inWindow(driven, 'micro_breath_reminders', () => window.__closed)).ok;
      return got.length >= 4 && got;
    }, { what: 'four reminder-closed events' });
    assert.deepEqual(all.map((e) => e.reminder), ['MicroBreath', 'BreathingPrompt', 'BreathingPrompt', 'BreathingPrompt']);
  });

  await t.test('the command table refuses bad calls with its texts', async () => {
    const settings = ipc('settings', driven);
    const schedulerLines = () => (session.readLog().match(/\[zeduv_lib::scheduler\] /g) ?? []).length;
    const before = schedulerLines();
    const cases = [
      ['Close_prompt', { window: 'Settings' }, 'Command Close_prompt not found'],
      ['snooze_prompt', {}, 'invalid args `delaySeconds` for command `snooze_prompt`: command snooze_prompt missing required key delaySeconds'],
      ['snooze_prompt', { delaySeconds: -1 }, 'invalid args `delaySeconds` for command `snooze_prompt`: invalid value: integer `-1`, expected u32'],
      ['snooze_prompt', { delaySeconds: 4294967296 }, 'invalid args `delaySeconds` for command `snooze_prompt`: invalid value: integer `4294967296`, expected u32'],
      ['close_prompt', { window: 'settings' }, 'invalid args `window` for command `close_prompt`: unknown variant `settings`, expected one of `BreathingPrompt`, `MicroBreath`, `Settings`, `Notification`, `VisualizationPreview`'],
      ['dev_save_to_downloads', { fileName: 'a.png', dataBase64: 'AAAA' }, 'only available in dev builds'],
      ['scheduler_snapshot_subscribe', { intervalMs: 1500, onSnapshot: 'nope' }, 'invalid args `onSnapshot` for command `scheduler_snapshot_subscribe`: invalid channel value `nope`, expected a string in the `__CHANNEL__:ID` format'],
    ];
    for (const [command, args, text] of cases) {
      assert.deepEqual(await settings.invoke(command, args), { err: text }, `${command} ${JSON.stringify(args)}`);
    }
    assert.equal(schedulerLines(), before, 'nothing reached the scheduler');
    // A channel argument reaches the scheduler.
    const subscribed = await inWindow(driven, 'settings', () =>
      window.__ZEDUV_IPC__.invoke('scheduler_snapshot_subscribe', {
        intervalMs: 1500,
        onSnapshot: window.__ZEDUV_IPC__.channel(() => {}),
      }),
    );
    assert.deepEqual(subscribed, { ok: 0 }, 'the first subscription of the run');
    // Answers of the other kinds: a task that fails, a task that answers a list, nothing at all.
    assert.deepEqual(await settings.invoke('get_distribution_platform'), { ok: 'SystemPackages' });
    assert.deepEqual(await settings.invoke('pop_queued_breathing_pattern'), { ok: null });
    assert.deepEqual(await settings.invoke('custom_visualization_list'), { ok: [] });
    assert.deepEqual(await settings.invoke('breath_cycle_preset_delete', { id: 'x' }), {
      err: 'invalid args `id` for command `breath_cycle_preset_delete`: invalid type: string "x", expected i32',
    });
  });

  await t.test('a moved micro-breath window is remembered across a restart', async () => {
    const settings = ipc('settings', driven);
    const settled = () => session.readLog().match(/\[platform::shell\] window micro_breath_reminders: settled at /g)?.length ?? 0;
    const settledBefore = settled();
    await settings.invoke('test_show_window', { label: 'micro_breath_reminders' });
    const micro = await waitFor(() => {
      const w = windowInfo(session.env, 'Zeduv \u2014 Micro Breath');
      return w?.mapped && w;
    }, { what: 'micro shown' });
    // The user moves it once it has settled where the window manager put it (this showing).
    await waitFor(() => settled() > settledBefore, { what: 'the micro window settled' });
    // A drag: several moves in a row, one write of the last.
    for (const [x, y] of [[300, 300], [320, 310], [340, 320]]) {
      execFileSync('xdotool', ['windowmove', micro.id, String(x), String(y)], { env: session.env });
    }
    await waitFor(() => existsSync(positionFile), { what: 'the position file' });
    await sleep(700);
    assert.deepEqual(readFileSync(positionFile, 'utf8'), '{"x":340,"y":320}');

    driven.app.kill('SIGTERM');
    await exited(driven.app);
    driven = await launchDriven(session);
    await waitFor(() => info('zeduv_lib::window_position', 'restoring micro_breath_reminders position x=340 y=320').test(session.readLog()), {
      what: 'the restore line',
    });
    await ipc('settings', driven).invoke('test_show_window', { label: 'micro_breath_reminders' });
    const again = await waitFor(() => {
      const w = windowInfo(session.env, 'Zeduv \u2014 Micro Breath');
      return w?.mapped && w;
    }, { what: 'micro shown again' });
    assert.deepEqual([again.x, again.y], [340, 320]);

    // Moves of the hidden window are not the user's (the window manager placing it while the
    // program starts, on a loaded machine, is one): nothing is remembered.
    await ipc('micro_breath_reminders', driven).invoke('close_prompt', { window: 'MicroBreath' });
    await waitFor(() => !windowInfo(session.env, 'Zeduv \u2014 Micro Breath').mapped, { what: 'micro hidden' });
    execFileSync('xdotool', ['windowmove', again.id, '600', '400'], { env: session.env });
    await sleep(700);
    assert.deepEqual(readFileSync(positionFile, 'utf8'), '{"x":340,"y":320}');
  });
});

test('a remembered position that is off screen or malformed is ignored', async (t) => {
  const cases = [
    { file: '{"x":1810,"y":500}', line: /\[INFO\]\[zeduv_lib::window_position\] saved micro_breath_reminders position is off screen, ignoring$/m },
    { file: '{"x": 10}', line: /\[ERROR\]\[zeduv_lib::window_position\] failed to parse micro_breath_reminders position: missing field `y`/m },
    { file: '{"x": 10.5, "y": 3}', line: /\[ERROR\]\[zeduv_lib::window_position\] failed to parse micro_breath_reminders position: invalid type/m },
  ];
  for (const c of cases) {
    await t.test(c.file, async () => {
      const session = await startSession();
      try {
        session.writeSettings({ completed_onboarding: true });
        writeFileSync(join(session.dataDir, 'micro_breath_reminders_position.json'), c.file);
        const driven = await launchDriven(session);
        await waitFor(() => info('zeduv_lib', 'schedulers started').test(session.readLog()), { what: 'start-up' });
        assert.match(session.readLog(), c.line);
        await ipc('settings', driven).invoke('test_show_window', { label: 'micro_breath_reminders' });
        const micro = await waitFor(() => {
          const w = windowInfo(session.env, 'Zeduv \u2014 Micro Breath');
          return w?.mapped && w;
        }, { what: 'micro shown' });
        assert.deepEqual([micro.x, micro.y], [850, 680], 'the computed place');
      } finally {
        await session.stop();
      }
    });
  }
});

test('links to a new window open with the desktop handler; other clicks stay with the page', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  // A default handler for web and mail addresses that records what it was asked to open.
  const opened = join(session.root, 'opened.txt');
  const recorder = join(session.root, 'record-url');
  writeFileSync(recorder, `#!/bin/sh\necho "$1" >> '${opened}'\n`, { mode: 0o755 });
  const apps = join(session.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, 'recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n`);
  mkdirSync(session.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(session.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n');
  const driven = await launchDriven(session);

  const click = (href, target, init) =>
    inWindow(driven, 'settings', (h, tg, i) => {
      const a = document.createElement('a');
      a.href = h;
      if (tg) a.target = tg;
      a.textContent = 'link';
      document.body.appendChild(a);
      const before = location.href;
      a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, ...i }));
      a.remove();
      return before === location.href;
    }, href, target, init);

  assert.deepEqual(await click('https://example.com/blank', '_blank', {}), { ok: true });
  assert.deepEqual(await click('https://example.com/plain', null, {}), { ok: true });
  assert.deepEqual(await click('https://example.com/alt', '_blank', { altKey: true }), { ok: true });
  assert.deepEqual(await click('https://example.com/meta', '_blank', { metaKey: true }), { ok: true });
  assert.deepEqual(await click('https://example.com/middle', '_blank', { button: 1 }), { ok: true });
  assert.deepEqual(await click('file:///etc/passwd', '_blank', {}), { ok: true });
  assert.deepEqual(await click('mailto:someone@example.com', null, { ctrlKey: true }), { ok: true });

  await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8').split('\n').filter(Boolean).length >= 2, {
    what: 'the handler called twice',
  });
  await sleep(500);
  assert.deepEqual(readFileSync(opened, 'utf8').split('\n').filter(Boolean).sort(), [
    'https://example.com/blank',
    'mailto:someone@example.com',
  ]);
});
