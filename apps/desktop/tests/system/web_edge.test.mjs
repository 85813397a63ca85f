// The edge between the pages and everything else, in the real program: what the app scheme
// answers, what the pages' policy lets them load, navigation, permissions and downloads, forged
// bridge messages, moving a window by a drag region, windows made after start-up, and the
// pages coming back after their web process is killed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { readFileSync, readdirSync } from 'node:fs';
import { startSession, waitFor, sleep } from './harness.mjs';
import { launchDriven, inWindow, attach } from './webdriver.mjs';
import { listWindows, windowInfo } from './desktop.mjs';

const count = (text, pattern) => (text.match(pattern) ?? []).length;

// A local HTTP server that records every request; `page` is what it answers.
async function recordingServer(page = 'nothing here') {
  const requests = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, body });
      res.setHeader('content-type', 'text/html');
      res.end(page);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, requests, origin: `http://127.0.0.1:${server.address().port}` };
}

// The program's direct child processes as { pid, name }.
function childProcesses(parent) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) !== parent) continue;
      out.push({ pid: Number(entry), name: readFileSync(`/proc/${entry}/comm`, 'utf8').trim() });
    } catch {}
  }
  return out;
}

// Adds the WebDriver handles of windows not known yet to `driven.handles`, by their labels.
async function findHandles(driven) {
  for (const handle of await driven.browser.getWindowHandles()) {
    if (Object.values(driven.handles).includes(handle)) continue;
    await driven.browser.switchToWindow(handle);
    const label = await driven.browser.execute(() => window.__ZEDUV_IPC__?.label ?? null);
    if (label) driven.handles[label] = handle;
  }
  return driven.handles;
}

// The X window id of the shown window whose title contains `title`.
function shownWindow(env, title) {
  for (const w of listWindows(env)) {
    if (w.title.includes(title) && windowInfo(env, w.title)?.mapped) return w.id;
  }
  return null;
}

test('the web edge of the pages', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  const outside = await recordingServer();
  t.after(() => outside.server.close());

  await t.test('a missing file is not found, and every answer carries the policy and nosniff', async () => {
    const answers = await inWindow(driven, 'settings', async () => {
      const out = {};
      for (const path of ['/index.html', '/assets/missing.js', '/settings/reminders']) {
        const r = await fetch(path);
        out[path] = [r.status, r.headers.get('x-content-type-options'), r.headers.get('content-security-policy')];
      }
      return out;
    });
    const policy = answers.ok['/index.html'][2];
    assert.match(policy, /script-src 'self';/);
    assert.deepEqual(answers.ok, {
      '/index.html': [200, 'nosniff', policy],
      '/assets/missing.js': [404, 'nosniff', policy],
      '/settings/reminders': [200, 'nosniff', policy],
    });
  });

  await t.test('the policy keeps the pages off the network and frames out of the app origin', async () => {
    const seen = await inWindow(
      driven,
      'settings',
      async (outsideOrigin) => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push([e.violatedDirective, e.blockedURI]));
        const fetched = [];
        for (const url of [`${outsideOrigin}/steal`, 'https://example.com/']) {
          fetched.push(await fetch(url, { method: 'POST', body: 'data' }).then(() => 'loaded', () => 'blocked'));
        }
        const blob = URL.createObjectURL(new Blob(['<p>made here</p>'], { type: 'text/html' }));
        const frames = ['/index.html', 'data:text/html,<p>made here</p>', blob].map((src) => {
          const frame = document.createElement('iframe');
          frame.src = src;
          document.body.appendChild(frame);
          return frame;
        });
        await new Promise((resolve) => setTimeout(resolve, 500));
        return {
          fetched,
          // A frame that was not allowed keeps its empty first document.
          frames: frames.map((f) => f.contentDocument && f.contentDocument.URL),
          violations: violations.map(([directive]) => directive).sort(),
        };
      },
      outside.origin,
    );
    assert.deepEqual(seen.ok, {
      fetched: ['blocked', 'blocked'],
      frames: ['about:blank', 'about:blank', 'about:blank'],
      violations: ['connect-src', 'connect-src', 'frame-src', 'frame-src', 'frame-src'],
    });
    assert.deepEqual(outside.requests, [], 'nothing reached the outside server');
  });

  await t.test('the top frame cannot be emptied to about:blank', async () => {
    await inWindow(driven, 'breathing_prompt', () => {
      window.__stay = true;
      location.href = 'about:blank';
    });
    await waitFor(() => /window breathing_prompt: refused navigation to about:blank/.test(session.readLog()), {
      what: 'the refusal',
    });
    const page = await inWindow(driven, 'breathing_prompt', async () => [
      location.href,
      window.__stay,
      Object.keys(await window.__ZEDUV_IPC__.invoke('load_settings')).length > 0,
    ]);
    assert.deepEqual(page.ok, ['zeduv://localhost/index.html', true, true]);
  });

  await t.test('bridge arguments are read within the reader\u2019s nesting and UTF-8 limits', async () => {
    const answers = await inWindow(driven, 'settings', async () => {
      let deep = [];
      for (let i = 0; i < 1000; i++) deep = [deep];
      const answer = (args) => window.__ZEDUV_IPC__.invoke('load_settings', args).then(() => 'answered', String);
      return [await answer({ deep }), await answer({ text: 'lone \ud800 half' }), await answer({})];
    });
    assert.match(answers.ok[0], /^invalid args payload for command `load_settings`: recursion limit exceeded at line 1 column \d+$/);
    assert.match(answers.ok[1], /^invalid args payload for command `load_settings`: lone high surrogate \\ud800 in hex escape: a low surrogate \(\\udc00-\\udfff\) must follow it at line 1 column \d+$/);
    assert.equal(answers.ok[2], 'answered');
  });

  await t.test('forged bridge messages write a bounded number of warnings that count them all', async () => {
    const pattern = /refused a message without the page secret in window notification(?: \(and (\d+) more\))?/g;
    const before = [...session.readLog().matchAll(pattern)].length;
    const posted = await inWindow(driven, 'notification', async () => {
      const handler = window.webkit.messageHandlers.ipc;
      const replies = [];
      for (let i = 0; i < 20000; i++) replies.push(handler.postMessage({ secret: 'forged', cmd: 'load_settings', args: '{}' }));
      return (await Promise.all(replies)).filter((r) => r === undefined).length;
    });
    assert.equal(posted.ok, 20000, 'none was answered');
    // The held-back count is written at most a second after the last one.
    const lines = await waitFor(
      () => {
        const found = [...session.readLog().matchAll(pattern)].slice(before);
        const total = found.reduce((sum, m) => sum + 1 + Number(m[1] ?? 0), 0);
        return total === 20000 && found;
      },
      { what: 'all 20000 counted' },
    );
    assert.ok(lines.length <= 12, `${lines.length} lines for 20000 messages`);
  });

  await t.test('permission requests are denied and downloads refused', async () => {
    await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
    await waitFor(() => shownWindow(session.env, 'Zeduv'), { what: 'the settings window shown' });
    await inWindow(driven, 'settings', () => {
      window.__asked = [];
      const button = document.createElement('button');
      button.id = 'ask';
      button.textContent = 'ask';
      // Above everything the page draws, the settings window's drag strip and caption buttons included.
      button.style.cssText = 'position:fixed;left:0;top:120px;width:200px;height:60px;z-index:2147483647';
      // Both need a user gesture before WebKit asks the program.
      button.onclick = () => {
        navigator.geolocation.getCurrentPosition(
          () => window.__asked.push('location given'),
          (e) => window.__asked.push(`location ${e.code === e.PERMISSION_DENIED ? 'denied' : e.code}`),
        );
        navigator.clipboard.readText().then(
          () => window.__asked.push('clipboard given'),
          (e) => window.__asked.push(`clipboard ${e.name}`),
        );
      };
      document.body.appendChild(button);
      const link = document.createElement('a');
      link.href = '/index.html';
      link.download = 'page.html';
      document.body.appendChild(link);
      link.click();
    });
    await (await driven.browser.$('#ask')).click();
    const asked = await waitFor(async () => {
      const r = await inWindow(driven, 'settings', () => window.__asked);
      return r.ok.length === 2 && r.ok.sort();
    }, { what: 'both answers' });
    assert.deepEqual(asked, ['clipboard NotAllowedError', 'location denied']);
    await waitFor(
      () => {
        const log = session.readLog();
        return (
          /window settings: denied a permission request \(WebKitGeolocationPermissionRequest\)/.test(log) &&
          /window settings: denied a permission request \(WebKitClipboardPermissionRequest\)/.test(log) &&
          /refused a download of zeduv:\/\/localhost\/index\.html/.test(log)
        );
      },
      { what: 'the denials and the refused download in the log' },
    );
    await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.invoke('plugin:window|close'));
  });

  await t.test('a drag region moves its window; clicks and double clicks reach the page and move nothing', async () => {
    const xdotool = (...args) => execFileSync('xdotool', args, { env: session.env, encoding: 'utf8' });
    await inWindow(driven, 'breathing_prompt', () => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'breathing_prompt' }));
    const id = await waitFor(() => shownWindow(session.env, 'Breathe'), { what: 'the breathing window shown' });
    const position = () => {
      const m = /Position: (-?\d+),(-?\d+)/.exec(xdotool('getwindowgeometry', id));
      return [Number(m[1]), Number(m[2])];
    };
    await inWindow(driven, 'breathing_prompt', () => {
      window.__seen = [];
      const region = document.createElement('div');
      region.style.cssText = 'position:fixed;inset:0;z-index:10';
      region.addEventListener('mousedown', () => window.__ZEDUV_IPC__.invoke('plugin:window|start_dragging'));
      for (const kind of ['click', 'dblclick']) region.addEventListener(kind, () => window.__seen.push(kind));
      document.body.appendChild(region);
    });
    const seen = async () => (await inWindow(driven, 'breathing_prompt', () => window.__seen)).ok;
    const [x0, y0] = position();
    xdotool('mousemove', String(x0 + 200), String(y0 + 200));
    xdotool('click', '1');
    await waitFor(async () => (await seen()).includes('click'), { what: 'the click in the page' });
    await sleep(600); // longer than a double click takes
    xdotool('click', '--repeat', '2', '--delay', '80', '1');
    await waitFor(async () => (await seen()).includes('dblclick'), { what: 'the double click in the page' });
    assert.deepEqual(await seen(), ['click', 'click', 'click', 'dblclick']);
    assert.deepEqual(position(), [x0, y0], 'clicks leave the window in place');
    assert.deepEqual(await inWindow(driven, 'breathing_prompt', () => window.__ZEDUV_IPC__.invoke('plugin:window|is_maximized')), { ok: false });

    xdotool('mousedown', '1');
    await sleep(100);
    for (let i = 1; i <= 10; i++) {
      xdotool('mousemove', String(x0 + 200 + i * 10), String(y0 + 200 + i * 5));
      await sleep(20);
    }
    xdotool('mouseup', '1');
    await waitFor(() => position()[0] !== x0, { what: 'the window to move' });
    assert.deepEqual(position(), [x0 + 100, y0 + 50]);
    await inWindow(driven, 'breathing_prompt', () => window.__ZEDUV_IPC__.invoke('plugin:window|close'));
  });

  await t.test('a window made after start-up from another thread gets its page and the bridge', async () => {
    const made = await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.invoke('test_create_window', { label: 'visualization_preview' }));
    assert.deepEqual(made, { ok: 'visualization_preview' });
    const again = await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.invoke('test_create_window', { label: 'visualization_preview' }));
    assert.deepEqual(again, { err: 'a window labelled visualization_preview exists already' });
    await waitFor(async () => (await findHandles(driven)).visualization_preview, {
      what: 'the new window as a WebDriver handle',
    });
    const page = await inWindow(driven, 'visualization_preview', async () =>
      Object.keys(await window.__ZEDUV_IPC__.invoke('load_settings')).length > 0);
    assert.deepEqual(page, { ok: true });
  });

  // Last: killing the web process ends the WebDriver session.
  await t.test('when the shared web process is killed, every window loads its page again', async () => {
    const labels = Object.keys(driven.handles);
    for (const label of labels) await inWindow(driven, label, () => { window.__before = true; });
    const web = childProcesses(driven.app.pid).filter((p) => p.name.startsWith('WebKitWebProces'));
    assert.equal(web.length, 1, 'one web process for every window');
    process.kill(web[0].pid);
    await waitFor(() => labels.every((label) => session.readLog().includes(`web process of window ${label} ended (crashed)`)), {
      what: 'every window to see its page end',
    });
    await driven.browser.deleteSession().catch(() => {});
    Object.assign(driven, await attach(session, driven.driverPort));
    for (const label of labels) {
      const page = await waitFor(
        async () => {
          if (!driven.handles[label]) await findHandles(driven);
          if (!driven.handles[label]) return null;
          const r = await inWindow(driven, label, async () => [
            window.__before ?? false,
            window.__ZEDUV_IPC__.label,
            Object.keys(await window.__ZEDUV_IPC__.invoke('load_settings')).length > 0,
          ]).catch(() => null);
          return r?.ok;
        },
        { what: `the page of ${label} again` },
      );
      assert.deepEqual(page, [false, label, true], label);
    }
    assert.equal(driven.app.exitCode, null);
  });
});

test('a debug build loads the pages from the development server named in its environment', async (t) => {
  const page = `<!doctype html><script>
    const report = (what) => fetch('/report', { method: 'POST', body: JSON.stringify(what) });
    const bridge = window.__ZEDUV_IPC__;
    if (!bridge) report({ bridge: false });
    else bridge.invoke('load_settings').then((s) => report({ label: bridge.label, loaded: 'pattern' in s }));
  </script>`;
  const dev = await recordingServer(page);
  t.after(() => dev.server.close());
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  // Every window's page at once (views are otherwise made when a window first shows).
  session.launch({ extraEnv: { ZEDUV_DEV_SERVER_URL: `${dev.origin}/`, ZEDUV_TEST_VIEWS_AT_START: '1' } });
  const reports = await waitFor(
    () => {
      const got = dev.requests.filter((r) => r.url === '/report').map((r) => JSON.parse(r.body));
      return got.length >= 4 && got;
    },
    { what: 'a report from every window', timeoutMs: 30000 },
  );
  assert.deepEqual(
    reports.map((r) => r.label).sort(),
    ['breathing_prompt', 'micro_breath_reminders', 'notification', 'settings'],
  );
  assert.ok(reports.every((r) => r.loaded), 'every page has the bridge and answers');
  assert.match(session.readLog(), /loading the pages from the development server http:\/\/127\.0\.0\.1:\d+/);
});
