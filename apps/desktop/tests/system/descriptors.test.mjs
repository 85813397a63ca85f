// What the programs the program starts inherit from it: with the MCP server on, a client
// connected and a session playing, no descriptor of a WebKit web or network process refers to a
// socket or a file of the program's own (the listening socket, its connections, the database, the
// log), every socket and file of its own the program holds is close-on-exec, and
// switching the server off frees its port while the pages live on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { holdMcpPorts, startSession, waitFor } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { webkitProcesses } from './proc-tree.mjs';
import { connectWhenUp } from './mcp-client.mjs';

const O_CLOEXEC = 0o2000000;
const flatOrb = { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } };
const long = { Custom: { countdown_seconds: 0, rounds: 30, pattern: { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0 } } };

// The descriptors of a process: number → link target (a path, "socket:[inode]", "pipe:[inode]"…).
function descriptors(pid) {
  const out = new Map();
  let names = [];
  try {
    names = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return out;
  }
  for (const fd of names) {
    try {
      out.set(Number(fd), readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      // closed meanwhile
    }
  }
  return out;
}

// The open flags of a descriptor, from /proc/<pid>/fdinfo (null when it has closed).
function flags(pid, fd) {
  try {
    return parseInt(/^flags:\s+(\d+)$/m.exec(readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'))[1], 8);
  } catch {
    return null;
  }
}

// Whether a port on 127.0.0.1 can be bound (nothing holds it).
const bindable = (port) =>
  new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });

// The web and network processes are made for the session, after the server and its first
// connection: whatever of these a process started then could inherit, it would.
test('the web and network processes made after the server started inherit nothing of the program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({
    completed_onboarding: true,
    mcp_settings: { enabled: true },
    visuals: { fullscreen: false, visualization: flatOrb, theme: 'Dark' },
  });
  const release = await holdMcpPorts();
  t.after(release);
  const app = session.launch();
  const pid = app.pid;
  const client = await connectWhenUp(session);
  t.after(() => client.close());
  assert.deepEqual(webkitProcesses(pid), [], 'no WebKit process before the session');
  const answer = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: long } });
  assert.equal(answer.isError, false, JSON.stringify(answer));
  const helpers = () => webkitProcesses(pid);
  await waitFor(() => helpers().some((p) => p.name.startsWith('WebKitNetwork')) && helpers().some((p) => p.name.startsWith('WebKitWebProces')), {
    what: 'a web and a network process',
    timeoutMs: 60000,
  });

  await t.test('no socket or file of the program is open in a web or network process', async () => {
    // The program's sockets (each is one of its own, whoever else shares it) and its files in the
    // session's folders (its database, log, settings); not the standard three, which every
    // process started shares with the program's own parent.
    const own = [...descriptors(pid)].filter(([fd]) => fd > 2).map(([, target]) => target);
    const mine = new Set(own.filter((target) => target.startsWith('socket:') || target.startsWith(session.root)));
    assert.ok([...mine].some((target) => target.endsWith('zeduv.db')), `the database is open: ${[...mine].join(' ')}`);
    for (const helper of helpers()) {
      const inherited = [...descriptors(helper.pid)].filter(([, target]) => mine.has(target));
      assert.deepEqual(inherited, [], `${helper.name} (${helper.pid}) holds the program's ${JSON.stringify(inherited)}`);
    }
  });

  // (Libraries keep descriptors of their own, such as /dev/urandom, which are theirs to mark.)
  await t.test('every socket and file of its own the program holds is close-on-exec', async () => {
    const inheritable = [...descriptors(pid)]
      .filter(([fd, target]) => fd > 2 && (target.startsWith('socket:') || target.startsWith(session.root)))
      .filter(([fd]) => {
        const f = flags(pid, fd);
        return f !== null && !(f & O_CLOEXEC);
      });
    assert.deepEqual(inheritable, [], JSON.stringify(inheritable));
  });
});

test('switching the server off frees its port while the pages live on', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
  const release = await holdMcpPorts();
  t.after(release);
  const driven = await launchDriven(session);
  const client = await connectWhenUp(session);
  t.after(() => client.close());
  const { port } = JSON.parse(readFileSync(join(session.dataDir, 'toolgate', 'mcp.json'), 'utf8'));
  const invoke = (command, args = {}) => inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
  const settings = (await invoke('load_settings')).ok;
  await invoke('save_settings', { newSettings: { ...settings, mcp_settings: { enabled: false } } });
  await waitFor(() => !existsSync(join(session.dataDir, 'toolgate', 'mcp.json')), { what: 'the server stopped' });
  assert.ok(webkitProcesses(driven.app.pid).some((p) => p.name.startsWith('WebKitWebProces')), 'the pages still live');
  await waitFor(() => bindable(port), { what: `port ${port} free`, timeoutMs: 20000 });
});
