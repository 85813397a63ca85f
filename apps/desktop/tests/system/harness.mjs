// Runs the real program the way a user's desktop does: a virtual X display with a window
// manager, a private session bus, and a fresh home folder. Every test gets its own.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
  mkdtempSync,
  rmSync,
  existsSync,
  readFileSync,
  mkdirSync,
  writeFileSync,
  appendFileSync,
  statSync,
  chmodSync,
  readdirSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { tree } from './proc-tree.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../../../..');
export const programPath = process.env.ZEDUV_BIN ?? join(repoRoot, 'build/test/zeduv');
export const appId = 'com.zeduv.app';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with the promise's value, or with `fallback` after `ms`; the timer does not keep the
// process alive.
export function within(promise, ms, fallback = null) {
  let timer;
  const limit = new Promise((r) => {
    timer = setTimeout(() => r(fallback), ms);
    timer.unref();
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Polls `probe` until it returns a truthy value or `timeoutMs` passes.
// The MCP server always tries its ports from 43110 up, so two test files that switch it on at
// the same time would take each other's port. Such a file holds this machine-wide lock while its
// server runs; the returned function lets go. A lock older than 15 minutes is left from a killed
// run and is taken over.
export async function holdMcpPorts() {
  const dir = join(tmpdir(), 'zeduv-system-tests-mcp-ports.lock');
  for (;;) {
    try {
      mkdirSync(dir);
      // Let go of when the test file's process ends too: a failing hook (a crash found at the
      // session's stop) skips the hooks after it, and the next file would wait for the lock.
      const release = () => {
        process.off('exit', release);
        rmSync(dir, { recursive: true, force: true });
      };
      process.on('exit', release);
      return release;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      try {
        if (Date.now() - statSync(dir).mtimeMs > 15 * 60 * 1000) rmSync(dir, { recursive: true, force: true });
      } catch {}
      await sleep(250);
    }
  }
}

// `what` names the condition in the error; a function is asked at the time-out, so that the name
// can say what was seen.
export async function waitFor(probe, { timeoutMs = 15000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(intervalMs);
  }
}

// Whether xcompmgr has taken the screen: it names the window that holds the compositing-manager
// selection after itself once it has.
function composited(env) {
  try {
    const found = execFileSync('xdotool', ['search', '--limit', '1', '--name', '^xcompmgr$'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    return found.trim() !== '';
  } catch {
    return false;
  }
}

function readFirstLine(child) {
  return new Promise((resolveLine, reject) => {
    let buf = '';
    child.stdout.on('data', (d) => {
      buf += d.toString();
      const nl = buf.indexOf('\n');
      if (nl >= 0) resolveLine(buf.slice(0, nl).trim());
    });
    child.on('exit', (code) => reject(new Error(`${child.spawnfile} exited with ${code}`)));
  });
}

// Asks `child` to end, and kills it once `graceMs` have passed; resolves once it has ended.
export async function endProcess(child, graceMs = 5000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  if (!(await within(exited(child), graceMs, false))) {
    child.kill('SIGKILL');
    await exited(child);
  }
}

export function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
}

// The processes that run with `home` as their home: a session's children and whatever they
// started (a page's web process, a service the session bus started), also once orphaned.
function processesOf(home) {
  const mark = `HOME=${home}`;
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let environ;
    try {
      environ = readFileSync(`/proc/${name}/environ`, 'latin1');
    } catch {
      continue; // gone, or another user's
    }
    if (environ.split('\0').includes(mark)) found.push(Number(name));
  }
  return found;
}

// Ends what is left of a session's processes: one would otherwise go on writing into its folder
// (and make it again) after the folder has been removed. Asked to end first (an X server removes
// its lock file in /tmp), killed after 2 s.
async function endLeftovers(home) {
  const signal = (pids, name) => {
    for (const pid of pids) {
      try {
        process.kill(pid, name);
      } catch {}
    }
  };
  let left = processesOf(home);
  signal(left, 'SIGTERM');
  for (let round = 1; left.length > 0 && round <= 100; round++) {
    await sleep(50);
    left = processesOf(home);
    if (round >= 40) signal(left, 'SIGKILL');
  }
}

// GNOME's compositor, headless, with one 1920x1080 virtual monitor (or `screen`), on the session
// bus of `env`: its Wayland socket and the X display of the Xwayland it starts itself (whose
// ".mutter-Xwaylandauth.*" file appears in XDG_RUNTIME_DIR). Sets WAYLAND_DISPLAY in `env`, and
// DISPLAY and XAUTHORITY unless `native`; GDK_BACKEND is left to the program. Works as root too:
// X servers need /tmp/.X11-unix writable by all (mode 1777), which a root that made it with its
// umask may not have left it. Returns the compositor's process.
async function startMutter(env, children, { screen, native }) {
  const x11Dir = '/tmp/.X11-unix';
  mkdirSync(x11Dir, { recursive: true, mode: 0o1777 });
  const dir = statSync(x11Dir);
  if ((dir.mode & 0o1777) !== 0o1777) {
    if (dir.uid !== process.getuid()) throw new Error(`${x11Dir} is not writable by everyone (mode 1777); Xwayland cannot start`);
    chmodSync(x11Dir, 0o1777);
  }
  delete env.GDK_BACKEND;
  const name = `zeduv-${process.pid}-${Math.random().toString(36).slice(2, 8)}`;
  const mutter = spawn(
    'mutter',
    ['--headless', '--wayland', '--virtual-monitor', screen, `--wayland-display=${name}`],
    { stdio: ['ignore', 'ignore', 'pipe'], env },
  );
  mutter.output = '';
  mutter.stderr.on('data', (d) => (mutter.output += d));
  children.push(mutter);
  const runtime = env.XDG_RUNTIME_DIR;
  // Xwayland is up once its auth file is written and it runs, named with its display.
  const xwayland = await waitFor(
    () => {
      if (mutter.exitCode !== null) throw new Error(`mutter exited with ${mutter.exitCode}: ${mutter.output}`);
      if (!existsSync(join(runtime, name))) return null;
      if (!readdirSync(runtime).some((f) => f.startsWith('.mutter-Xwaylandauth.'))) return null;
      const server = tree(mutter.pid).find((p) => p.name === 'Xwayland');
      if (!server) return null;
      const args = readFileSync(`/proc/${server.pid}/cmdline`, 'utf8').split('\0');
      const display = args.find((a) => /^:\d+$/.test(a));
      const auth = args[args.indexOf('-auth') + 1];
      return display && auth ? { display, auth } : null;
    },
    { what: 'mutter and its Xwayland', timeoutMs: 60000 },
  ).catch((error) => {
    // No session to stop yet: what it started goes now.
    for (const child of children) child.kill('SIGKILL');
    throw error;
  });
  env.WAYLAND_DISPLAY = name;
  if (!native) {
    env.DISPLAY = xwayland.display;
    env.XAUTHORITY = xwayland.auth;
  }
  return mutter;
}

const testFileName = basename(process.argv[1] ?? 'test', '.mjs').replace(/\.test$/, '');

// A stopped session's folder made again by something still running once the file's tests ended:
// said on standard error and in the logs' "leftovers.txt" (what it holds, with the times its
// entries were written), then removed.
const stoppedRoots = [];
// Where scripts/test keeps the reports (beside the counts it reads), if it runs the tests.
const reportsDir = process.env.ZEDUV_TEST_COUNTS ? dirname(process.env.ZEDUV_TEST_COUNTS) : null;
function listed(dir) {
  const entries = [];
  const walk = (path) => {
    for (const name of readdirSync(path, { withFileTypes: true })) {
      const full = join(path, name.name);
      entries.push(`${statSync(full).mtime.toISOString()} ${full.slice(dir.length + 1)}`);
      if (name.isDirectory()) walk(full);
    }
  };
  try {
    walk(dir);
  } catch {}
  return entries.sort();
}
process.on('exit', () => {
  for (const root of stoppedRoots.filter((r) => existsSync(r))) {
    const text = `${root} was made again after its session stopped:\n${listed(root).map((e) => `  ${e}`).join('\n')}\n`;
    process.stderr.write(text);
    if (reportsDir) {
      try {
        appendFileSync(join(reportsDir, 'leftovers.txt'), text);
      } catch {}
    }
    rmSync(root, { recursive: true, force: true });
  }
});

// A test may mount a file system in the session's folder (a full disk); it goes before the folder,
// which could not be removed otherwise. Lazily: a process may still hold a file there.
function unmountWithin(root) {
  let mounts;
  try {
    mounts = readFileSync('/proc/self/mounts', 'utf8');
  } catch {
    return;
  }
  const inside = mounts
    .split('\n')
    .map((line) => line.split(' ')[1]?.replace(/\\040/g, ' '))
    .filter((point) => point?.startsWith(`${root}/`))
    .sort((a, b) => b.length - a.length);
  for (const point of inside) spawnSync('umount', ['-l', point]);
}

// Under scripts/test, what the program logged and printed in a session is kept beside the
// reports ("programs/<session folder>.log"), for a failure's diagnosis once the folder is gone.
function keepLogs(root, texts) {
  if (!reportsDir) return;
  try {
    const dir = join(reportsDir, 'programs');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, `${basename(root)}.log`), texts.filter((t) => t).join('\n--- output ---\n'));
  } catch {}
}

// A desktop session: Xvfb + session bus + openbox, with a fresh HOME. `screen`: the display's
// size, 1920x1080 unless given (for example '1280x720'). `desktop`: 'xvfb' (that session), or a
// Wayland session under GNOME's compositor, headless on its own session bus (see startMutter):
// 'mutter' offers the program its X display (XWayland), 'wayland' does not (native Wayland).
// `compositor`: on 'xvfb', a compositing manager (xcompmgr) runs too, as on desktops that blend
// windows and honour their opacity.
export async function startSession({ screen = '1920x1080', desktop = 'xvfb', compositor = false } = {}) {
  // Named after the test file, so that a folder something made again after its session stopped
  // says where it came from.
  const root = mkdtempSync(join(tmpdir(), `zeduv-system-${testFileName}-`));
  const home = join(root, 'home');
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
    TMPDIR: join(root, 'tmp'),
    GDK_BACKEND: 'x11',
    LANG: 'en_US.UTF-8',
    NO_AT_BRIDGE: '1',
  };
  for (const dir of [home, env.XDG_RUNTIME_DIR, env.TMPDIR]) mkdirSync(dir, { recursive: true, mode: 0o700 });

  const children = [];
  // The processes that make the desktop (display server, window manager or compositor).
  const desktopProcesses = [];
  if (desktop === 'xvfb') {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    children.push(xvfb);
    env.DISPLAY = `:${await readFirstLine(xvfb)}`;
  }

  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    env,
  });
  children.push(bus);
  env.DBUS_SESSION_BUS_ADDRESS = await readFirstLine(bus);

  if (desktop === 'xvfb') {
    const wm = spawn('openbox', [], { stdio: 'ignore', env });
    children.push(wm);
    desktopProcesses.push(children[0], wm);
    if (compositor) {
      const manager = spawn('xcompmgr', [], { stdio: 'ignore', env });
      children.push(manager);
      // It is there once it owns the screen's compositing-manager selection.
      await waitFor(() => composited(env), { what: 'the compositing manager', timeoutMs: 15000, intervalMs: 50 });
    }
  } else {
    desktopProcesses.push(await startMutter(env, children, { screen, native: desktop === 'wayland' }));
  }

  const cleanups = [];
  const launched = [];
  let crashesExpected = false;
  const session = {
    root,
    env,
    desktop,
    // The pids of the desktop's processes now, helpers they started included (Xwayland).
    desktopPids: () => desktopProcesses.flatMap((child) => tree(child.pid)),
    dataDir: join(env.XDG_DATA_HOME, appId),
    get logPath() {
      return join(this.dataDir, 'logs', 'zeduv.log');
    },
    // Where the program's log starts for the test: past the lines of a run that was started
    // again before the test could drive it (see launchDriven).
    logFrom: 0,
    readWholeLog() {
      return existsSync(this.logPath) ? readFileSync(this.logPath, 'utf8') : '';
    },
    readLog() {
      return this.readWholeLog().slice(this.logFrom);
    },
    // Writes "settings.json" before a launch: the two required sections with their defaults,
    // then `members` on top (for example { completed_onboarding: true }, so that no window shows).
    writeSettings(members = {}) {
      mkdirSync(this.dataDir, { recursive: true });
      const settings = {
        pattern: { Static: { preset_id: 1, countdown_seconds: 8.0, rounds: 8 } },
        scheduler: { interval: { mode: 'fixed', minutes: 45 }, active_hours: null },
        ...members,
      };
      writeFileSync(join(this.dataDir, 'settings.json'), JSON.stringify(settings, null, 2));
    },
    // Starts the program (the test build's, or `program`); output is kept for diagnosis.
    // The program is looked up at launch: a benchmark names its own build after importing this.
    launch({ extraEnv = {}, program = process.env.ZEDUV_BIN ?? programPath } = {}) {
      const child = spawn(program, [], { env: { ...env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'] });
      child.output = '';
      child.stdout.on('data', (d) => (child.output += d));
      child.stderr.on('data', (d) => (child.output += d));
      children.push(child);
      launched.push(child);
      return child;
    },
    // The test crashes the program on purpose: a restart (or an end) after a crash does not fail
    // it. Otherwise it fails once the session stops.
    expectCrashes() {
      crashesExpected = true;
    },
    // Starts a helper program in the session (a WebDriver server, a client); stopped with it.
    spawn(command, args = [], { extraEnv = {} } = {}) {
      const child = spawn(command, args, { env: { ...env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'] });
      child.output = '';
      child.stdout.on('data', (d) => (child.output += d));
      child.stderr.on('data', (d) => (child.output += d));
      children.push(child);
      return child;
    },
    // Runs `fn` first when the session stops (closing a WebDriver session and the like).
    onStop(fn) {
      cleanups.push(fn);
    },
    async stop() {
      for (const fn of cleanups.reverse()) await fn();
      // All are asked at once, the last started first.
      await Promise.all([...children].reverse().map((child) => endProcess(child)));
      // A crash the test did not cause fails it, though the restart hid it from what the test saw.
      const crashes = crashesExpected
        ? []
        : [this.readWholeLog(), ...launched.map((c) => c.output)].flatMap((text) =>
            text.split('\n').filter((line) => /the program ended on signal \d+/.test(line)),
          );
      await endLeftovers(home);
      keepLogs(root, [this.readWholeLog(), ...launched.map((c) => c.output)]);
      unmountWithin(root);
      rmSync(root, { recursive: true, force: true });
      stoppedRoots.push(root);
      if (crashes.length > 0) throw new Error(`the program crashed:\n${[...new Set(crashes)].join('\n')}`);
    },
  };
  return session;
}
