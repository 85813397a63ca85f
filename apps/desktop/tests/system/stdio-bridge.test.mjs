// The companion program mcp-stdio-bridge between the official SDK's stdio client and a Streamable
// HTTP server made with the official SDK's server side: answers as event streams, a server
// session, notifications, the bearer token; the server moving to another port with a new token
// (a new server that knows no session), the server off and on again, and the end of input while
// a call is still running. Zeduv itself speaks through it in package.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import {
  CallToolRequestSchema,
  ListToolsRequestSchema,
  LoggingMessageNotificationSchema,
} from '@modelcontextprotocol/sdk/types.js';
import { programPath, appId, exited, within, waitFor, startSession, holdMcpPorts } from './harness.mjs';

export const bridgePath = process.env.ZEDUV_BRIDGE_BIN ?? join(dirname(programPath), 'mcp-stdio-bridge');
const notRunning = "Zeduv's MCP server is not running: turn it on in Zeduv's settings, MCP section";

// A Streamable HTTP MCP server with sessions and event-stream answers, behind a bearer token.
// Tools: "echo" answers its text after a log notification on the same stream; "wait" answers
// after `ms` milliseconds. `seen` records every request's method, session and HTTP verb.
async function startServer(token) {
  const sessions = new Map();
  const seen = [];
  const makeServer = () => {
    const server = new Server({ name: 'stand-in', version: '0.0.1' }, { capabilities: { tools: {}, logging: {} } });
    server.setRequestHandler(ListToolsRequestSchema, async () => ({
      tools: [
        { name: 'echo', inputSchema: { type: 'object', properties: { text: { type: 'string' } } } },
        { name: 'wait', inputSchema: { type: 'object', properties: { ms: { type: 'number' } } } },
      ],
    }));
    server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
      const args = request.params.arguments ?? {};
      if (request.params.name === 'wait') {
        await new Promise((r) => setTimeout(r, args.ms));
        return { content: [{ type: 'text', text: `waited ${args.ms}` }] };
      }
      await extra.sendNotification({ method: 'notifications/message', params: { level: 'info', data: `echoing ${args.text}` } });
      return { content: [{ type: 'text', text: `${args.text}\nsecond line` }] };
    });
    return server;
  };
  const http = createServer(async (req, res) => {
    const session = req.headers['mcp-session-id'];
    let body = '';
    for await (const chunk of req) body += chunk;
    const parsed = body ? JSON.parse(body) : undefined;
    seen.push({ verb: req.method, method: parsed?.method ?? null, session: session ?? null, userAgent: req.headers['user-agent'] });
    if (req.headers.authorization !== `Bearer ${token}`) {
      res.writeHead(401, { 'content-type': 'application/json' }).end('{"error":"unauthorized"}');
      return;
    }
    let transport = session ? sessions.get(session) : undefined;
    if (session && !transport) {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ jsonrpc: '2.0', id: null, error: { code: -32001, message: 'Session not found' } }));
      return;
    }
    if (!transport) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        onsessioninitialized: (id) => sessions.set(id, transport),
        onsessionclosed: (id) => sessions.delete(id),
      });
      await makeServer().connect(transport);
    }
    await transport.handleRequest(req, res, parsed);
  });
  await new Promise((r) => http.listen(0, '127.0.0.1', r));
  return {
    port: http.address().port,
    token,
    seen,
    close: () => new Promise((r) => { http.closeAllConnections(); http.close(r); }),
  };
}

// A home whose Zeduv data folder holds the discovery file of `server` (none: the server is off).
function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'zeduv-bridge-'));
  const dataHome = join(root, 'share');
  const dir = join(dataHome, appId, 'toolgate');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const file = join(dir, 'mcp.json');
  return {
    root,
    env: { PATH: process.env.PATH, HOME: root, XDG_DATA_HOME: dataHome },
    point(server) {
      if (!server) {
        rmSync(file, { force: true });
        return;
      }
      const record = { version: 1, url: `http://127.0.0.1:${server.port}/mcp`, port: server.port, token: server.token, pid: process.pid, appName: 'Zeduv', identifier: appId };
      rmSync(file, { force: true });
      writeFileSync(file, JSON.stringify(record, null, 2), { mode: 0o600 });
    },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

test('the SDK stdio client reaches an event-stream server with sessions through the bridge', async (t) => {
  const home = makeHome();
  t.after(home.remove);
  let server = await startServer('first-token-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa');
  t.after(() => server.close());
  home.point(server);

  const transport = new StdioClientTransport({ command: bridgePath, args: ['--app-id', appId], env: home.env, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (d) => (stderr += d));
  const client = new Client({ name: 'bridge-test', version: '1.0.0' });
  const logs = [];
  client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => logs.push(n.params.data));
  await client.connect(transport);
  t.after(() => client.close());

  await t.test('initialize opens a session; the later requests carry it, the token and the client\'s name', async () => {
    assert.equal(client.getServerVersion().name, 'stand-in');
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((x) => x.name), ['echo', 'wait']);
    const [init, initialized, list] = server.seen;
    assert.equal(init.method, 'initialize');
    assert.equal(init.session, null);
    assert.equal(initialized.method, 'notifications/initialized');
    assert.ok(initialized.session && list.session === initialized.session, JSON.stringify(server.seen));
    assert.match(list.userAgent, /^mcp-stdio-bridge\/\S+ \(bridge-test\)$/);
  });

  await t.test('an answer and a notification on one event stream, a text with a line end kept whole', async () => {
    const got = await client.callTool({ name: 'echo', arguments: { text: 'hello' } });
    assert.deepEqual(got.content, [{ type: 'text', text: 'hello\nsecond line' }]);
    assert.deepEqual(logs, ['echoing hello']);
  });

  await t.test('a server on another port with another token, which knows no session: followed', async () => {
    const old = server;
    server = await startServer('second-token-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb');
    await old.close();
    home.point(server);
    const got = await client.callTool({ name: 'echo', arguments: { text: 'again' } });
    assert.deepEqual(got.content, [{ type: 'text', text: 'again\nsecond line' }]);
    // The bridge opened a session of its own with the client's initialize before the call.
    assert.deepEqual(server.seen.map((s) => s.method), ['initialize', 'notifications/initialized', 'tools/call']);
    assert.match(stderr, new RegExp(`now at http://127\\.0\\.0\\.1:${server.port}/mcp`));
  });

  await t.test('the server off: an error answer that says how to turn it on; on again: answers', async () => {
    home.point(null);
    await assert.rejects(client.callTool({ name: 'echo', arguments: { text: 'x' } }), (e) => e.message.includes(notRunning));
    await assert.rejects(client.listTools(), (e) => e.message.includes(notRunning));
    assert.equal(stderr.split(notRunning).length - 1, 1, 'said once while off');
    home.point(server);
    assert.equal((await client.callTool({ name: 'echo', arguments: { text: 'back' } })).content[0].text, 'back\nsecond line');
    assert.ok(!stderr.includes(server.token) && !stderr.includes('first-token'), 'no token on standard error');
  });
});

test('at the end of input the bridge answers what is in flight, closes the session and exits 0; a slow call of a server that answers pings is waited for', async (t) => {
  const home = makeHome();
  t.after(home.remove);
  const server = await startServer('third-token-cccccccccccccccccccccccccccccccccccc');
  t.after(() => server.close());
  home.point(server);

  // The bridge asks after 300 ms whether the server answers at all: it does, so the 1.5 s call is
  // waited for.
  const env = { ...home.env, ZEDUV_TEST_BRIDGE_ANSWER_LIMIT_MS: '300' };
  const bridge = spawn(bridgePath, ['--app-id', appId], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  bridge.stdout.on('data', (d) => (out += d));
  const send = (m) => bridge.stdin.write(JSON.stringify(m) + '\n');
  send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '0' } } });
  send({ jsonrpc: '2.0', method: 'notifications/initialized' });
  send({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'wait', arguments: { ms: 1500 } } });
  send({ jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'wait', arguments: { ms: 10 } } });
  bridge.stdin.write('not json\n');
  bridge.stdin.end();

  assert.deepEqual(await within(exited(bridge), 20000, 'still running'), { code: 0, signal: null });
  const lines = out.trim().split('\n').map((l) => JSON.parse(l));
  const byId = Object.fromEntries(lines.map((m) => [m.id, m]));
  assert.equal(byId[1].result.serverInfo.name, 'stand-in');
  assert.equal(byId[2].result.content[0].text, 'waited 1500');
  assert.equal(byId[3].result.content[0].text, 'waited 10');
  assert.equal(byId.null.error.code, -32700);
  // The short call came back first: answers are not held behind a slow one.
  assert.ok(lines.findIndex((m) => m.id === 3) < lines.findIndex((m) => m.id === 2), out);
  assert.ok(server.seen.some((s) => s.method === 'ping'), JSON.stringify(server.seen));
  await waitFor(() => server.seen.at(-1).verb === 'DELETE', { what: 'the session closed' });
});

test('without a discovery file a request gets the error answer and the bridge still exits 0', async (t) => {
  const home = makeHome();
  t.after(home.remove);
  const bridge = spawn(bridgePath, ['--app-id', appId], { env: home.env, stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  bridge.stdout.on('data', (d) => (out += d));
  bridge.stderr.on('data', (d) => (err += d));
  bridge.stdin.end(JSON.stringify({ jsonrpc: '2.0', id: 'a', method: 'tools/list' }) + '\n');
  assert.deepEqual(await within(exited(bridge), 10000, 'still running'), { code: 0, signal: null });
  assert.deepEqual(JSON.parse(out), { jsonrpc: '2.0', id: 'a', error: { code: -32000, message: notRunning } });
  assert.equal(err, `mcp-stdio-bridge: ${notRunning}\n`);
});

// One request through a bridge started with `env` (by `wrap`, a command line before the bridge's):
// the answer, by default the error answer's text.
async function askOnce(env, { wrap = [], whole = false } = {}) {
  const [command, ...args] = [...wrap, bridgePath, '--app-id', appId];
  const bridge = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  bridge.stdout.on('data', (d) => (out += d));
  bridge.stdin.end(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' }) + '\n');
  assert.deepEqual(await within(exited(bridge), 20000, 'still running'), { code: 0, signal: null });
  return whole ? JSON.parse(out) : JSON.parse(out).error.message;
}

// The environment an AI client's SDK gives the programs it starts: no bus address, no runtime folder.
const sparse = (env) => Object.fromEntries(Object.entries(env).filter(([k]) => k !== 'DBUS_SESSION_BUS_ADDRESS' && k !== 'XDG_RUNTIME_DIR'));
// Runs the bridge where the session's bus is at its standard place, /run/user/<uid>/bus: in a
// mount namespace of its own, so the test leaves nothing there.
const atStandardPlace = (env) => {
  const socket = env.DBUS_SESSION_BUS_ADDRESS.match(/^unix:path=([^,]+)/)[1];
  const dir = `/run/user/${process.getuid()}`;
  return ['unshare', '--mount', '--propagation', 'private', 'sh', '-c', `mount -t tmpfs tmpfs /run/user && mkdir -p ${dir} && ln -s ${socket} ${dir}/bus && exec "$@"`, 'sh'];
};

test('the real program on the session bus: the bridge tells its server off, another data folder, a left file and no program apart', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  let app = session.launch();
  await waitFor(() => session.readLog().includes('schedulers started'), { what: 'start-up', timeoutMs: 60000 });
  const off = "Zeduv's MCP server is off: turn it on in Zeduv's settings, MCP section";
  const dir = join(session.dataDir, 'toolgate');
  const file = join(dir, 'mcp.json');

  await t.test('running with the server off', async () => {
    assert.equal(await askOnce(session.env), off);
  });

  await t.test('running with the server off, the bridge started without the bus address and the runtime folder', async () => {
    assert.equal(await askOnce(sparse(session.env), { wrap: atStandardPlace(session.env) }), off);
  });

  await t.test('running with another XDG_DATA_HOME than the bridge', async () => {
    const other = join(session.root, 'elsewhere');
    assert.equal(
      await askOnce({ ...session.env, XDG_DATA_HOME: other }),
      `Zeduv runs with another data folder (${session.dataDir}) than this bridge looks in (${join(other, appId)}): start the bridge with the XDG_DATA_HOME that Zeduv has`,
    );
  });

  await t.test('a discovery file left by a Zeduv that ended', async () => {
    // A process that has ended, and a port nothing listens on.
    const gone = spawn('true');
    await exited(gone);
    const probe = createServer();
    await new Promise((r) => probe.listen(0, '127.0.0.1', r));
    const port = probe.address().port;
    await new Promise((r) => probe.close(r));
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    const record = { version: 1, url: `http://127.0.0.1:${port}/mcp`, port, token: 't', pid: gone.pid, appName: 'Zeduv', identifier: appId };
    writeFileSync(file, JSON.stringify(record, null, 2), { mode: 0o600 });
    assert.equal(await askOnce(session.env), `${off} (${file} was left by a Zeduv that ended, process ${gone.pid})`);
  });

  await t.test('running with the server on but stopped: the request is answered after the limit, and after the stop as usual', async (st) => {
    app.kill('SIGTERM');
    await within(exited(app), 30000);
    rmSync(file, { force: true });
    const release = await holdMcpPorts();
    st.after(release);
    session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
    app = session.launch();
    await waitFor(() => existsSync(file), { what: 'the discovery file', timeoutMs: 60000 });
    const env = { ...session.env, ZEDUV_TEST_BRIDGE_ANSWER_LIMIT_MS: '1000' };
    app.kill('SIGSTOP');
    try {
      assert.equal(await askOnce(env), `Zeduv's MCP server has not answered within 1 s: Zeduv (process ${app.pid}) is stopped; let it go on with \`kill -CONT ${app.pid}\``);
    } finally {
      app.kill('SIGCONT');
    }
    assert.ok((await askOnce(env, { whole: true })).result.tools.length > 0);
    app.kill('SIGTERM');
    await within(exited(app), 30000);
  });

  await t.test('not running', async () => {
    app.kill('SIGTERM');
    await within(exited(app), 30000);
    rmSync(file, { force: true });
    const gone = "Zeduv is not running: start Zeduv (its MCP server starts with it once turned on in Zeduv's settings, MCP section)";
    assert.equal(await askOnce(session.env), gone);
    assert.equal(await askOnce(sparse(session.env), { wrap: atStandardPlace(session.env) }), gone);
  });
});
