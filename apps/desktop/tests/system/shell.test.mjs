// The application shell in the real program: its four windows, the pages served from the
// embedded assets, and the bridge between the pages and the core, driven through WebDriver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { sleep, startSession, waitFor, programPath } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { listWindows, mapState } from './desktop.mjs';

const windows = [
  { label: 'settings', title: 'Zeduv', width: 1224, height: 920 },
  { label: 'micro_breath_reminders', title: 'Zeduv \u2014 Micro Breath', width: 220, height: 220 },
  { label: 'breathing_prompt', title: 'Zeduv \u2014 Breathe', width: 552, height: 552 },
  { label: 'notification', title: 'Zeduv \u2014 Notification', width: 432, height: 140 },
];

// The UI's output folder of the build the program comes from.
const distDir = join(dirname(programPath), 'apps/desktop/ui-dist');
function distFiles(dir = distDir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? distFiles(path) : ['/' + relative(distDir, path)];
  });
}

const ipc = (label, driven) => ({
  invoke: (command, args) =>
    inWindow(driven, label, (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args ?? {}),
});

test('the four windows exist hidden with their titles and sizes, and closing one hides it', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);

  const found = await waitFor(
    () => {
      const list = listWindows(session.env);
      return windows.every((w) => list.some((f) => f.title === w.title)) && list;
    },
    { what: 'the four windows on the display' },
  );
  for (const w of windows) {
    const x = found.filter((f) => f.title === w.title);
    assert.equal(x.length, 1, `one window titled ${w.title}`);
    assert.deepEqual([x[0].width, x[0].height], [w.width, w.height], `size of ${w.label}`);
    assert.equal(mapState(session.env, x[0].id), 'IsUnMapped', `${w.label} is hidden`);
  }

  // Show the settings window, then close it the way the window manager does.
  const settings = found.find((f) => f.title === 'Zeduv');
  await inWindow(driven, 'settings', () => {
    window.__marker = 'same page';
  });
  assert.deepEqual(await ipc('settings', driven).invoke('test_show_window', { label: 'settings' }), { ok: true });
  await waitFor(() => mapState(session.env, settings.id) === 'IsViewable', { what: 'settings shown' });
  execFileSync('wmctrl', ['-i', '-c', settings.id], { env: session.env });
  await waitFor(() => mapState(session.env, settings.id) === 'IsUnMapped', { what: 'settings hidden on close' });
  assert.equal(driven.app.exitCode, null, 'the program keeps running');
  assert.deepEqual(await inWindow(driven, 'settings', () => window.__marker), { ok: 'same page' });

  // A page's own close request hides its window the same way.
  await ipc('settings', driven).invoke('test_show_window', { label: 'settings' });
  await waitFor(() => mapState(session.env, settings.id) === 'IsViewable', { what: 'settings shown again' });
  assert.deepEqual(await ipc('settings', driven).invoke('plugin:window|close'), { ok: null });
  await waitFor(() => mapState(session.env, settings.id) === 'IsUnMapped', { what: 'settings hidden by its page' });
  assert.equal(driven.app.exitCode, null);
});

test('a window that showed has its page\u2019s garbage collected once it hides', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  const settings = await waitFor(() => listWindows(session.env).find((f) => f.title === 'Zeduv'), { what: 'the settings window' });
  const collected = async () => (await inWindow(driven, 'settings', () => window.__collected)).ok === true;

  // Garbage the page leaves while it shows: an object watched by a finalization registry, whose
  // callback runs once a collection has found it gone. It is held through a collection (a large
  // buffer sets one off) and dropped after, so that it is old and only a full collection finds
  // it: one the engine does not make on its own for a page that allocates next to nothing.
  await ipc('settings', driven).invoke('test_show_window', { label: 'settings' });
  await waitFor(() => mapState(session.env, settings.id) === 'IsViewable', { what: 'settings shown' });
  await inWindow(driven, 'settings', () => {
    window.__collected = false;
    window.__registry = new FinalizationRegistry(() => {
      window.__collected = true;
    });
    window.__held = { rows: Array.from({ length: 1000 }, (_, i) => ({ i })) };
    window.__registry.register(window.__held, 'garbage');
    new ArrayBuffer(64 << 20);
  });
  await sleep(1000);
  await inWindow(driven, 'settings', () => {
    window.__held = null;
  });
  await sleep(2000);
  assert.equal(await collected(), false, 'the garbage is still there while the window shows');

  execFileSync('wmctrl', ['-i', '-c', settings.id], { env: session.env });
  await waitFor(() => mapState(session.env, settings.id) === 'IsUnMapped', { what: 'settings hidden' });
  await waitFor(collected, { what: 'the hidden page\u2019s garbage collected', timeoutMs: 10_000, intervalMs: 500 });
});

test('the pages reach the core through the bridge', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  const settings = ipc('settings', driven);
  const notification = ipc('notification', driven);

  await t.test('commands answer through the page\u2019s own invoke', async () => {
    assert.deepEqual(await settings.invoke('get_distribution_platform'), { ok: 'SystemPackages' });
    const loaded = await settings.invoke('load_settings');
    assert.ok(loaded.ok && loaded.ok.pattern && loaded.ok.scheduler, 'load_settings answers a settings record');
    // Records arrive with their members in declaration order, as their JSON text has them (the
    // keys are read in the page: WebDriver's own transport does not keep an object's order).
    const keys = await inWindow(driven, 'settings', async () =>
      Object.keys(await window.__ZEDUV_IPC__.invoke('load_settings', {})));
    assert.deepEqual(keys.ok, [
      'pattern', 'scheduler', 'micro_reminders', 'auto_pause', 'visuals', 'launch_at_login',
      'completed_onboarding', 'shortcuts', 'streak_settings', 'auto_download_updates', 'mcp_settings', 'haptics',
    ]);
    assert.deepEqual(await notification.invoke('plugin:app|version'), { ok: '1.6.2' });
    assert.deepEqual(await notification.invoke('plugin:app|name'), { ok: 'Zeduv' });
    assert.deepEqual(await settings.invoke('test_answer_off_main'), { ok: 'answered off main' });
    assert.deepEqual(
      await settings.invoke('plugin:log|log', { level: 5, message: 'page failure\nsecond line', location: 'main.tsx:3:7' }),
      { ok: null },
    );
    await waitFor(() => session.readLog().includes('[ERROR][webview::main.tsx:3:7] page failure\\nsecond line'), {
      what: 'the page record in the log',
    });
    for (const w of windows) {
      assert.deepEqual(await inWindow(driven, w.label, () => window.__ZEDUV_IPC__.label), { ok: w.label });
      assert.deepEqual(
        await inWindow(driven, w.label, () => document.documentElement.dataset.os),
        { ok: 'linux' },
      );
    }
  });

  await t.test('errors come back as the bare texts', async () => {
    const cases = [
      ['x', {}, 'Command x not found'],
      ['Load_settings', {}, 'Command Load_settings not found'],
      ['plugin:nothing|here', {}, 'Command plugin:nothing|here not allowed by ACL'],
      [
        'dev_save_to_downloads',
        { dataBase64: '' },
        'invalid args `fileName` for command `dev_save_to_downloads`: command dev_save_to_downloads missing required key fileName',
      ],
      [
        'dev_save_to_downloads',
        { fileName: 3, dataBase64: '' },
        'invalid args `fileName` for command `dev_save_to_downloads`: invalid type: integer `3`, expected a string',
      ],
      ['dev_save_to_downloads', { fileName: 'a', dataBase64: 'b' }, 'only available in dev builds'],
    ];
    for (const [command, args, text] of cases) {
      assert.deepEqual(await settings.invoke(command, args), { err: text }, command);
    }
    assert.deepEqual(await notification.invoke('plugin:window|maximize'), {
      err: 'Command plugin:window|maximize not allowed by ACL',
    });
    assert.deepEqual(await settings.invoke('plugin:window|show'), {
      err: 'Command plugin:window|show not allowed by ACL',
    });
    assert.deepEqual(await settings.invoke('plugin:window|maximize'), { ok: null });
    assert.deepEqual(await settings.invoke('plugin:window|unmaximize'), { ok: null });
  });

  await t.test('bad input gets one answer and the program keeps running', async () => {
    const big = await inWindow(driven, 'settings', () =>
      window.__ZEDUV_IPC__.invoke('get_distribution_platform', { blob: 'x'.repeat(50 * 1024 * 1024) }),
    );
    assert.deepEqual(big, { ok: 'SystemPackages' });
    assert.deepEqual(
      await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.invoke('dev_save_to_downloads', [1, 2])),
      {
        err: 'invalid args `fileName` for command `dev_save_to_downloads`: command dev_save_to_downloads missing required key fileName',
      },
    );
    const unserialisable = await inWindow(driven, 'settings', () =>
      window.__ZEDUV_IPC__.invoke('load_settings', { n: 1n }),
    );
    assert.ok(unserialisable.err, 'a value that is not JSON is refused in the page');

    // Posting to the handler directly, without the secret: no answer, a warning in the log.
    const direct = await inWindow(driven, 'settings', () =>
      window.webkit.messageHandlers.ipc
        .postMessage({ cmd: 'load_settings', args: '{}' })
        .then((reply) => (reply === undefined ? 'no answer' : reply)),
    );
    assert.deepEqual(direct, { ok: 'no answer' });
    await waitFor(() => /\[WARN\]\[platform::shell\] bridge: refused a message without the page secret in window settings/.test(session.readLog()), { what: 'the warning' });
    assert.deepEqual(await settings.invoke('get_distribution_platform'), { ok: 'SystemPackages' });
    assert.equal(driven.app.exitCode, null);
  });

  await t.test('an iframe of another origin gets no bridge and no answer', async () => {
    const before = (session.readLog().match(/refused a message without the page secret/g) ?? []).length;
    // The pages' policy runs no script a frame brings along, so the frame's script is run by
    // WebDriver inside a sandboxed frame (an origin of its own).
    await driven.browser.switchToWindow(driven.handles.settings);
    await driven.browser.execute(() => {
      const frame = document.createElement('iframe');
      frame.id = 'other-origin';
      frame.setAttribute('sandbox', 'allow-scripts');
      document.body.appendChild(frame);
    });
    await driven.browser.switchFrame(await driven.browser.$('#other-origin'));
    const result = await driven.browser.executeAsync((done) => {
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
      if (!handler) return done({ bridge: typeof window.__ZEDUV_IPC__, reply: 'no handler' });
      handler
        .postMessage({ secret: 'guess', cmd: 'load_settings', args: '{}' })
        .then((reply) => done({ bridge: typeof window.__ZEDUV_IPC__, origin: String(window.origin), reply: reply === undefined ? 'no answer' : reply }));
    });
    await driven.browser.switchFrame(null);
    // WebKit offers the message handler to every frame; only the secret keeps this one out.
    assert.deepEqual(result, { bridge: 'undefined', origin: 'null', reply: 'no answer' });
    await waitFor(
      () => (session.readLog().match(/refused a message without the page secret/g) ?? []).length > before,
      { what: 'the warning for the frame' },
    );
  });

  await t.test('events round-trip between pages and the core', async () => {
    // settings listens; notification emits a ping; the core hears it and answers with a pong
    // that reaches the listening pages.
    await inWindow(driven, 'settings', async () => {
      window.__events = [];
      window.__unlisten = await window.__ZEDUV_IPC__.listen('test-pong', (e) => window.__events.push(e));
      window.__pageEvents = [];
      await window.__ZEDUV_IPC__.listen('page-hello', (e) => window.__pageEvents.push(e.payload));
    });
    assert.deepEqual(
      await inWindow(driven, 'notification', () => window.__ZEDUV_IPC__.emit('test-ping', { n: 1, text: '"); alert(1); ("' })),
      { ok: null },
    );
    const events = await waitFor(async () => {
      const r = await inWindow(driven, 'settings', () => window.__events);
      return r.ok.length > 0 && r.ok;
    }, { what: 'the pong in settings' });
    assert.equal(events.length, 1);
    assert.equal(events[0].event, 'test-pong');
    assert.deepEqual(events[0].payload, { n: 1, text: '"); alert(1); ("' });

    await inWindow(driven, 'micro_breath_reminders', () => window.__ZEDUV_IPC__.emit('page-hello', [1, 'two', null]));
    await waitFor(async () => (await inWindow(driven, 'settings', () => window.__pageEvents)).ok.length === 1, {
      what: 'a page event in another page',
    });
    assert.deepEqual((await inWindow(driven, 'settings', () => window.__pageEvents)).ok, [[1, 'two', null]]);

    // An event for one window reaches that window only.
    await inWindow(driven, 'notification', async () => {
      window.__pageEvents = [];
      await window.__ZEDUV_IPC__.listen('page-hello', (e) => window.__pageEvents.push(e.payload));
    });
    await inWindow(driven, 'micro_breath_reminders', () =>
      window.__ZEDUV_IPC__.invoke('plugin:event|emit_to', { target: 'notification', event: 'page-hello', payload: 'only you' }),
    );
    await waitFor(async () => (await inWindow(driven, 'notification', () => window.__pageEvents)).ok.length === 1, {
      what: 'the targeted event',
    });
    assert.deepEqual((await inWindow(driven, 'notification', () => window.__pageEvents)).ok, ['only you']);

    // After unlistening, nothing more arrives.
    await inWindow(driven, 'settings', () => window.__unlisten());
    await inWindow(driven, 'notification', () => window.__ZEDUV_IPC__.emit('test-ping', 2));
    await inWindow(driven, 'notification', () => window.__ZEDUV_IPC__.emit('page-hello', 'marker'));
    await waitFor(async () => (await inWindow(driven, 'settings', () => window.__pageEvents)).ok.length === 2, {
      what: 'the marker event',
    });
    assert.equal((await inWindow(driven, 'settings', () => window.__events)).ok.length, 1);
  });

  await t.test('a 100-message channel arrives in order; a reloaded page makes sends fail', async () => {
    const received = await inWindow(driven, 'settings', async () => {
      const got = [];
      const channel = window.__ZEDUV_IPC__.channel((m) => got.push(m));
      const sent = await window.__ZEDUV_IPC__.invoke('test_channel', { count: 100, onMessage: channel, keep: true });
      await new Promise((resolve) => {
        const poll = () => (got.length >= 100 ? resolve() : setTimeout(poll, 10));
        poll();
      });
      return { sent, got };
    });
    assert.equal(received.ok.sent, true);
    assert.deepEqual(received.ok.got, Array.from({ length: 100 }, (_, i) => i));

    assert.deepEqual(
      await settings.invoke('test_channel', { count: 1, onMessage: 'channel:1' }),
      {
        err: 'invalid args `onMessage` for command `test_channel`: invalid channel value `channel:1`, expected a string in the `__CHANNEL__:ID` format',
      },
    );

    await inWindow(driven, 'settings', () => {
      window.__beforeReload = true;
      setTimeout(() => location.reload(), 0);
    });
    await waitFor(
      async () => {
        const r = await inWindow(driven, 'settings', () => Boolean(window.__ZEDUV_IPC__) && !window.__beforeReload).catch(() => null);
        return r?.ok === true;
      },
      { what: 'the reloaded settings page' },
    );
    assert.deepEqual(await settings.invoke('test_channel_resend'), { ok: false });
  });

  await t.test('the assets served equal the built files byte for byte', async () => {
    const files = distFiles();
    assert.ok(files.includes('/index.html'));
    const served = await inWindow(driven, 'settings', async (paths) => {
      const out = {};
      for (const path of paths) {
        const response = await fetch(path.split('/').map(encodeURIComponent).join('/'));
        const digest = await crypto.subtle.digest('SHA-256', await response.arrayBuffer());
        out[path] = {
          status: response.status,
          type: response.headers.get('content-type'),
          cors: response.headers.get('access-control-allow-origin'),
          sha: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join(''),
        };
      }
      const fallback = await (await fetch('/settings/reminders')).text();
      return { out, fallback, origin: location.origin };
    }, files);
    assert.equal(served.ok.origin, 'zeduv://localhost');
    for (const path of files) {
      const expected = createHash('sha256').update(readFileSync(join(distDir, path))).digest('hex');
      assert.equal(served.ok.out[path].sha, expected, path);
      assert.equal(served.ok.out[path].cors, 'zeduv://localhost', path);
      if (path.endsWith('.js')) assert.match(served.ok.out[path].type, /^text\/javascript/, path);
      if (path.endsWith('.css')) assert.match(served.ok.out[path].type, /^text\/css/, path);
    }
    assert.equal(served.ok.fallback, readFileSync(join(distDir, 'index.html'), 'utf8'));
  });

  await t.test('pages stay on the app origin', async () => {
    await inWindow(driven, 'breathing_prompt', () => {
      window.__stay = true;
      location.href = 'https://example.com/';
    });
    await waitFor(() => /refused navigation to https:\/\/example.com\//.test(session.readLog()), { what: 'the refusal' });
    assert.deepEqual(await inWindow(driven, 'breathing_prompt', () => [location.origin, window.__stay]), {
      ok: ['zeduv://localhost', true],
    });
  });
});
