// Drives the real windows of a test build with WebKitWebDriver: the program is started with the
// inspector server on a free port, the driver connects to it, and every window's page is one
// WebDriver window handle.
import { createServer, connect } from 'node:net';
import { remote } from 'webdriverio';
import { endProcess, waitFor } from './harness.mjs';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// Starts the program in `session` under WebDriver. Returns { app, driver, driverPort, browser,
// handles } where handles maps each window label to its WebDriver window handle. WebDriver talks
// to pages, so the test build makes every window's view at start and keeps it (the program makes
// them on demand otherwise).
export async function launchDriven(session, { extraEnv = {}, program } = {}) {
  for (let launch = 1; ; launch++) {
    const inspectorPort = await freePort();
    const app = session.launch({
      program,
      extraEnv: { ZEDUV_TEST_VIEWS_AT_START: '1', ...extraEnv, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` },
    });
    await waitFor(() => accepts(inspectorPort), { what: 'the inspector server', timeoutMs: 60000 });

    const driverPort = await freePort();
    const driver = session.spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`]);
    await waitFor(() => accepts(driverPort), { what: 'WebKitWebDriver', timeoutMs: 60000 });

    try {
      const { browser, handles } = await attach(session, driverPort);
      return { app, driver, driverPort, browser, handles };
    } catch (e) {
      if (!e.pagesLost || launch >= 2) throw e;
      // WebKit's automation lost the pages with the dropped session: the program and its driver
      // are ended, and started once more. The test reads the log from the new run on.
      for (const child of [driver, app]) await endProcess(child, 10000);
      session.logFrom = session.readWholeLog().length;
    }
  }
}

// Opens a WebDriver session on the running program (again, after a crash ended the first one)
// and finds the four windows. Returns { browser, handles }.
//
// WebKit's automation now and then drops a session that asks a page for a script while the page
// is still being loaded into its web process ("session deleted because of page crash or hang"),
// though no web process ended: a loaded machine that starts two programs at once shows it a few
// times a run. Such a session is opened again. A web process that really ended while attaching
// (the program logs it) fails the attach. Now and then the session opened again sees no page at
// all: that fails with `pagesLost` set, after 30 s.
export async function attach(session, driverPort) {
  const ended = () => session.readLog().match(/\] web process of window \S+ ended/g)?.length ?? 0;
  const before = ended();
  for (let tries = 1; ; tries++) {
    try {
      return await attachOnce(session, driverPort, { afterDrop: tries > 1 });
    } catch (e) {
      const dropped = /session deleted because of page crash or hang|invalid session id/.test(String(e?.message ?? e));
      if (!dropped || tries >= 3 || ended() > before) throw e;
    }
  }
}

async function attachOnce(session, driverPort, { afterDrop = false } = {}) {
  const browser = await remote({
    hostname: '127.0.0.1',
    port: driverPort,
    logLevel: 'error',
    connectionRetryCount: 0,
    // Every request gets a time limit of its own: a page script is bounded by the session's
    // script time-out (30 s), so a request still unanswered after this has hung (a click or a
    // window switch has been seen to take over 60 s on a machine running 60 jobs on 8 cores).
    connectionRetryTimeout: 90000,
    capabilities: { 'webkitgtk:browserOptions': {} },
  });
  // A screenshot waits for the window's next frame, which on a loaded machine now and then never
  // comes: it gets a shorter limit and one more try.
  browser.overwriteCommand('takeScreenshot', () => screenshot(driverPort, browser.sessionId));
  session.onStop(async () => {
    await browser.deleteSession().catch(() => {});
  });

  const handles = {};
  const seen = { handles: 0, slowestMs: 0 };
  const since = Date.now();
  // The test build loads the four pages at once at start, cold; at a load of 20 and more that
  // has taken over a minute, a page's script waiting for its page to load.
  await waitFor(
    async () => {
      const all = await browser.getWindowHandles();
      seen.handles = all.length;
      if (afterDrop && all.length === 0 && Date.now() - since > 30000) {
        throw Object.assign(new Error('WebDriver sees no page after its first session was dropped'), { pagesLost: true });
      }
      for (const handle of all) {
        if (Object.values(handles).includes(handle)) continue;
        const asked = Date.now();
        await browser.switchToWindow(handle);
        // A page still loading may refuse the script; it is asked again on the next round.
        const label = await browser.execute(() => window.__ZEDUV_IPC__?.label ?? null).catch(() => null);
        seen.slowestMs = Math.max(seen.slowestMs, Date.now() - asked);
        if (label) handles[label] = handle;
      }
      return Object.keys(handles).length >= 4;
    },
    {
      what: () =>
        `the four windows as WebDriver handles (${seen.handles} handles, pages answering: ` +
        `${Object.keys(handles).join(', ') || 'none'}; the slowest answer took ${seen.slowestMs} ms)`,
      timeoutMs: 120000,
      intervalMs: 200,
    },
  );
  return { browser, handles };
}

// The first try's limit, then the second's: a machine so busy that the first frame came late
// gets more time for the next one.
const screenshotLimitsMs = [20000, 45000];

// WebKit takes a window's picture at its next rendering update, which a page at rest never has:
// a short-lived element in the page asks for one.
const askForAFrame = `const dot = document.createElement('div');
  dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0';
  document.documentElement.appendChild(dot);
  setTimeout(() => dot.remove(), 500);`;

async function screenshot(driverPort, sessionId) {
  for (const limit of screenshotLimitsMs) {
    try {
      await fetch(`http://127.0.0.1:${driverPort}/session/${sessionId}/execute/sync`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ script: askForAFrame, args: [] }),
        signal: AbortSignal.timeout(limit),
      });
      const response = await fetch(`http://127.0.0.1:${driverPort}/session/${sessionId}/screenshot`, {
        signal: AbortSignal.timeout(limit),
      });
      const body = await response.json();
      if (!response.ok) throw new Error(`screenshot: ${body.value?.message ?? response.status}`);
      return body.value;
    } catch (error) {
      if (error.name !== 'TimeoutError') throw error;
    }
  }
  throw new Error(`screenshot: no answer within ${screenshotLimitsMs.map((ms) => `${ms / 1000} s`).join(', then ')}`);
}

// Runs `fn(...args)` in the page of window `label` and returns its (awaited) result.
export async function inWindow(driven, label, fn, ...args) {
  await driven.browser.switchToWindow(driven.handles[label]);
  return driven.browser.executeAsync(
    `const done = arguments[arguments.length - 1];
     const fn = ${fn.toString()};
     Promise.resolve()
       .then(() => fn(...Array.from(arguments).slice(0, -1)))
       .then((value) => done({ ok: value === undefined ? null : value }), (error) => done({ err: String(error && error.message !== undefined ? error.message : error) }));`,
    ...args,
  );
}

// The first snapshot of a fresh scheduler subscription, taken in the settings page. The
// subscription ends only once the snapshot has arrived: ended at once, it may send none.
export async function schedulerSnapshot(driven) {
  const answer = await inWindow(driven, 'settings', () => new Promise((resolve) => {
    let id = null;
    let got = null;
    const done = () => {
      if (id === null || !got) return;
      window.__ZEDUV_IPC__.invoke('scheduler_snapshot_unsubscribe', { id });
      resolve(got);
    };
    window.__ZEDUV_IPC__.invoke('scheduler_snapshot_subscribe', {
      intervalMs: 1500,
      onSnapshot: window.__ZEDUV_IPC__.channel((m) => { if (!got) { got = m; done(); } }),
    }).then((i) => { id = i; done(); });
  }));
  return answer.ok;
}
