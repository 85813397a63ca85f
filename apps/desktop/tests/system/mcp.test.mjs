// The MCP server in the real program, switched on from the settings window's MCP panel and reached
// over loopback HTTP by the official SDK clients (v1 and v2) and the inspector's command line: the
// panel, the private files, the port search, the guard, malformed bodies, the tools, a main thread
// that is busy, the pages' plugin commands, the token rotation and the stop at quit. One launch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { Agent, request } from 'node:http';
import { createServer, connect as connectSocket } from 'node:net';
import { existsSync, lstatSync, readdirSync, readFileSync, renameSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { Client as ClientV2, StreamableHTTPClientTransport as TransportV2 } from '@modelcontextprotocol/client';
import { startSession, waitFor, exited, holdMcpPorts } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { settingsUi } from './settings-ui.mjs';
import { toolNames } from './mcp-client.mjs';

const invoke = (driven, command, args = {}, label = 'settings') =>
  inWindow(driven, label, (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
// A command's answer as the page read it, members in the order the page saw them (the WebDriver
// answer itself does not keep the order of an object's members).
const answerAsRead = async (driven, command, args = {}) =>
  JSON.parse((await inWindow(driven, 'settings', async (c, a) => JSON.stringify(await window.__ZEDUV_IPC__.invoke(c, a)), command, args)).ok);

const messageOf = (line) => line.replace(/^\[[^\]]*\]\[[^\]]*\]\[[^\]]*\]\[[^\]]*\] /, '');
const messages = (session) => session.readLog().split('\n').map(messageOf);

// Holds a loopback port for the test when it is free; null when something else has it.
const hold = (port) =>
  new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(null));
    server.listen({ port, host: '127.0.0.1', exclusive: true }, () => resolve(server));
  });

// One raw POST to the endpoint: { status, headers, rawHeaders, body }.
function post(url, { body = '', headers = {}, agent } = {}) {
  const target = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: target.hostname, port: target.port, path: target.pathname, method: 'POST', headers, agent },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (d) => (text += d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, rawHeaders: res.rawHeaders, body: text }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

const rpc = (method, params = {}, id = 1) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
const jsonHeaders = (token) => ({
  'content-type': 'application/json',
  accept: 'application/json, text/event-stream',
  ...(token === undefined ? {} : { authorization: token }),
});

async function connect(url, token, name = 'system-test') {
  const client = new Client({ name, version: '1.2.3' });
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  return client;
}

// The inspector's command line against the endpoint: its JSON output. It reads its own
// package.json relative to the working directory, so it runs from its build folder.
const inspectorCli = join(dirname(createRequire(import.meta.url).resolve('@modelcontextprotocol/inspector-cli/package.json')), 'build');
const inspect = (url, token, ...args) =>
  new Promise((resolve, reject) => {
    execFile(
      process.execPath,
      ['index.js', url, '--transport', 'http', '--header', `Authorization: Bearer ${token}`, ...args],
      { cwd: inspectorCli, timeout: 30000 },
      (error, stdout, stderr) => (error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(JSON.parse(stdout))),
    );
  });

// Bodies the server must refuse, each with an error: cut JSON, wrong types, deep nesting, invalid
// UTF-8, batches and unknown methods, chosen by a seeded generator so that a failure repeats.
function malformedBodies(count, seed) {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const valid = [
    rpc('tools/call', { name: 'get_settings', arguments: {} }),
    rpc('tools/list'),
    rpc('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'fuzz', version: '0' } }),
  ];
  const wrong = [
    { jsonrpc: '2.0', id: 1, method: 42 },
    { jsonrpc: '1.0', id: 1, method: 'tools/list' },
    { jsonrpc: '2.0', id: {}, method: 'tools/list' },
    { jsonrpc: '2.0', id: 1, method: 'tools/call', params: 'get_settings' },
    { jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 7 } },
    { jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'get_settings', arguments: [] } },
    { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: 2025 } },
    { jsonrpc: '2.0', id: 1 },
    42,
    'tools/list',
    null,
    [],
  ];
  const kinds = [
    () => {
      const text = pick(valid);
      return Buffer.from(text.slice(0, Math.floor(random() * (text.length - 1))));
    },
    () => Buffer.from(JSON.stringify(pick(wrong))),
    () => {
      const depth = 100 + Math.floor(random() * 100000);
      const open = random() < 0.5 ? '[' : '{"a":';
      return Buffer.from(open.repeat(depth));
    },
    () => {
      const text = pick(valid);
      const at = Math.floor(random() * text.length);
      return Buffer.concat([Buffer.from(text.slice(0, at)), Buffer.from([pick([0xff, 0xc3, 0xed, 0xf8]), 0x28]), Buffer.from(text.slice(at))]);
    },
    () => Buffer.from(`[${Array.from({ length: 1 + Math.floor(random() * 5) }, (_, i) => rpc('tools/list', {}, i + 1)).join(',')}]`),
    () => Buffer.from(rpc(pick(['tools/destroy', 'sampling/run', 'x', 'tools/list/', 'TOOLS/LIST', '']), {}, Math.floor(random() * 1e6))),
  ];
  return Array.from({ length: count }, () => pick(kinds)());
}

const openDescriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

// The member names of every object in a value with their paths, in the order they came: what a
// reader sees of the member order (deepEqual alone does not look at it).
function memberOrder(value, path = '') {
  if (value === null || typeof value !== 'object') return [];
  return Object.entries(value).flatMap(([key, v]) => [
    ...(Array.isArray(value) ? [] : [`${path}.${key}`]),
    ...memberOrder(v, `${path}.${key}`),
  ]);
}

// A record from a tool keeps the order the pages' own command answers it with, in its structured
// content and in its text block alike.
function assertDeclaredOrder(result, own) {
  assert.deepEqual(memberOrder(result.structuredContent), memberOrder(own));
  assert.deepEqual(memberOrder(JSON.parse(result.content[0].text)), memberOrder(own));
}

// A failed call: one text block, no structured content; its text.
function failure(result) {
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.equal(result.structuredContent, undefined);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

test('the MCP server switched on from the panel, with the SDK clients and the inspector', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const release = await holdMcpPorts();
  t.after(release);
  // 43110 is the first port the server tries. The test holds it for the whole run (unless another
  // program already does), so the server always moves up: which port it takes then depends on
  // what else runs on this machine, and the test reads it from the discovery file.
  const firstPort = await hold(43110);
  t.after(() => firstPort?.close());
  const driven = await launchDriven(session);
  const ui = settingsUi(session, driven);
  const bridgeDir = join(session.dataDir, 'toolgate');
  const discoveryPath = join(bridgeDir, 'mcp.json');

  await inWindow(driven, 'settings', async () => {
    window.__clients = [];
    await window.__ZEDUV_IPC__.listen('mcp://client-connected', (e) => window.__clients.push(e.payload));
  });
  await ui.run(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
  await ui.go('#/mcp');
  await ui.waitText('Zeduv agent plugin for Claude Code', 'the MCP section');
  assert.ok(!(await ui.text()).includes('Starting…'), 'switched off: no status');
  await ui.click('Enable MCP server', 'switch');
  await ui.waitSettings((s) => s.mcp_settings?.enabled, 'the switch saved');
  await waitFor(() => existsSync(discoveryPath), { what: 'the discovery file' });

  const status = (await invoke(driven, 'plugin:toolgate|status')).ok;
  const discovery = JSON.parse(readFileSync(discoveryPath, 'utf8'));
  const token = readFileSync(join(bridgeDir, 'token'), 'utf8');
  const url = discovery.url;

  await t.test('private files, port and status', () => {
    assert.equal(lstatSync(bridgeDir).mode & 0o777, 0o700);
    assert.equal(statSync(join(bridgeDir, 'token')).mode & 0o777, 0o600);
    assert.equal(statSync(discoveryPath).mode & 0o777, 0o600);
    assert.match(token, /^[A-Za-z0-9_-]{43}$/);
    const text = readFileSync(discoveryPath, 'utf8');
    assert.equal(text.endsWith('\n'), false);
    assert.deepEqual(Object.keys(discovery), ['version', 'url', 'port', 'token', 'pid', 'appName', 'identifier']);
    assert.equal(discovery.token, token);
    assert.equal(discovery.pid, driven.app.pid);
    assert.equal(discovery.identifier, 'com.zeduv.app');
    assert.ok(discovery.port > 43110 && discovery.port <= 43120, `moved up from the held 43110: ${discovery.port}`);
    assert.ok(messages(session).includes(`MCP server listening on http://127.0.0.1:${discovery.port}/mcp`), 'the port in the log');
    assert.equal(url, `http://127.0.0.1:${discovery.port}/mcp`);
    assert.equal(status.running, true);
    assert.equal(status.url, url);
    assert.equal(status.port, discovery.port);
    assert.deepEqual(status.tools, toolNames);
    assert.deepEqual(status.clients, []);
    assert.deepEqual(status.pendingRequests, []);
  });

  await t.test('the guard: token, browser marks, host, size', async () => {
    const initialize = rpc('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '0' } });
    const oneOff = token.slice(0, -1) + (token.endsWith('A') ? 'B' : 'A');
    for (const authorization of [undefined, 'BEARER ' + token, 'Bearer\t' + token, 'Bearer ' + oneOff, 'Bearer']) {
      const res = await post(url, { body: initialize, headers: jsonHeaders(authorization) });
      assert.equal(res.status, 401, String(authorization));
      assert.equal(res.headers['www-authenticate'], 'Bearer');
      assert.match(res.body, /missing or invalid bearer token/);
    }
    const passes = await post(url, { body: initialize, headers: jsonHeaders('bearer ' + token) });
    assert.equal(passes.status, 200, passes.body);
    for (const extra of [{ origin: 'http://127.0.0.1:1420' }, { 'sec-fetch-site': 'same-origin' }, { 'sec-fetch-site': 'None' }]) {
      for (const authorization of [undefined, 'Bearer ' + token]) {
        const res = await post(url, { body: initialize, headers: { ...jsonHeaders(authorization), ...extra } });
        assert.equal(res.status, 403, JSON.stringify(extra));
        assert.match(res.body, /browser requests are not allowed/);
      }
    }
    const none = await post(url, { body: initialize, headers: { ...jsonHeaders('Bearer ' + token), 'sec-fetch-site': 'none' } });
    assert.equal(none.status, 200);
    const evil = await post(url, { body: initialize, headers: { ...jsonHeaders('Bearer ' + token), host: 'evil.example' } });
    assert.equal(evil.status, 403);
    const big = await post(url, { body: 'x'.repeat(2_097_153), headers: jsonHeaders('Bearer ' + token) }).catch((e) => ({ status: String(e) }));
    assert.equal(big.status, 413);
    for (const res of [passes, evil]) {
      const names = res.rawHeaders.filter((_, i) => i % 2 === 0).map((h) => h.toLowerCase());
      assert.equal(names.filter((h) => h === 'x-content-type-options').length, 1);
      assert.equal(names.filter((h) => h === 'cache-control').length, 1);
      assert.equal(res.headers['x-content-type-options'], 'nosniff');
      assert.equal(res.headers['cache-control'], 'no-store');
    }
    const newest = await post(url, {
      body: rpc('initialize', { protocolVersion: '2026-07-28', capabilities: {}, clientInfo: { name: 'raw', version: '0' } }),
      headers: jsonHeaders('Bearer ' + token),
    });
    assert.equal(JSON.parse(newest.body).result.protocolVersion, '2025-11-25');
  });

  const client = await connect(url, token);
  t.after(() => client.close());
  await t.test('the client connects, lists the tools and calls them', async () => {
    assert.equal(client.getServerVersion().name, 'Zeduv');
    assert.equal(client.transport.protocolVersion, '2025-11-25');
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), toolNames);
    const preview = tools.find((tool) => tool.name === 'preview_custom_visualization');
    assert.equal(Object.keys(preview.inputSchema.properties).length, 7);
    // The description names the arguments as the schema does.
    assert.ok(preview.description.includes('`counterOffset`') && !preview.description.includes('counter_offset'), preview.description);
    assert.ok('counterOffset' in preview.inputSchema.properties);
    assert.equal(preview.inputSchema.required, undefined);
    assert.equal(
      preview.inputSchema.properties.background.anyOf[0].description,
      'What the snapshots are drawn on. The real prompt is see-through, so check\n both themes.',
    );
    assert.deepEqual(tools.find((tool) => tool.name === 'update_custom_visualization').inputSchema.required, ['id', 'patch']);
    assert.equal(tools.some((tool) => 'openWorldHint' in (tool.annotations ?? {})), false);
    assert.deepEqual(tools[0].annotations, { title: 'Start main breath session' });

    const got = await client.callTool({ name: 'get_settings', arguments: {} });
    assert.equal(got.isError, false);
    assert.deepEqual(got.structuredContent.mcp_settings, { enabled: true });

    const presets = await client.callTool({ name: 'list_breath_presets', arguments: {} });
    assert.equal(presets.structuredContent.result.filter((p) => p.builtin_key !== null).length, 5);
    // The text block is the same object as compact JSON, each record's members in declared order.
    assert.deepEqual(JSON.parse(presets.content[0].text), presets.structuredContent);
    assert.match(presets.content[0].text, /^\{"result":\[\{"id":\d+,"label":"[^"]+","description":/);
    assert.deepEqual(memberOrder(JSON.parse(presets.content[0].text)), memberOrder(presets.structuredContent));

    const firstId = presets.structuredContent.result[0].id;
    const preset = await client.callTool({ name: 'get_breath_preset', arguments: { id: firstId } });
    assert.deepEqual(Object.keys(preset.structuredContent), ['id', 'label', 'description', 'pattern', 'builtin_key']);
    assert.deepEqual(Object.keys(preset.structuredContent.pattern), ['inhale', 'hold_in', 'exhale', 'hold_out']);
    assertDeclaredOrder(preset, await answerAsRead(driven, 'breath_cycle_preset_find_by_id', { id: firstId }));

    const cases = [
      [{}, 'missing required argument `id`'],
      [{ id: null }, 'invalid argument `id`: invalid type: null, expected i32'],
      [{ id: 999999 }, 'Entity with id 999999 not found'],
    ];
    for (const [args, text] of cases) assert.equal(failure(await client.callTool({ name: 'get_breath_preset', arguments: args })), text);
    assert.match(failure(await client.callTool({ name: 'get_breath_preset', arguments: { id: 2147483648 } })), /invalid value/);
    const builtin = presets.structuredContent.result[0].id;
    assert.equal(failure(await client.callTool({ name: 'delete_breath_preset', arguments: { id: builtin } })), `Entity with id ${builtin} is readonly`);
    const gone = await client.callTool({ name: 'delete_breath_playlist', arguments: { id: 4242 } });
    assert.deepEqual(gone.content, [{ type: 'text', text: 'null' }]);
    const storage = failure(await client.callTool({
      name: 'create_breath_playlist',
      arguments: { playlist: { name: 'x', description: '', sections: [{ breath_cycle_preset_id: 999999, rounds: 1, seq: 0 }] } },
    }));
    assert.match(storage, /^Storage error: /);
    assert.deepEqual((await client.callTool({ name: 'list_breath_playlists', arguments: {} })).structuredContent, { result: [] });

    // Once per client: the raw requests of the guard's test named "raw", then the SDK client.
    const clients = await waitFor(async () => {
      const r = await inWindow(driven, 'settings', () => window.__clients);
      return r.ok.length > 1 && r.ok;
    }, { what: 'mcp://client-connected' });
    assert.deepEqual(clients.map((c) => c.name), ['raw', 'system-test']);
    const listed = (await invoke(driven, 'plugin:toolgate|status')).ok.clients;
    assert.deepEqual(listed.map((c) => [c.key, c.version]), [['name:raw', '0'], ['name:system-test', '1.2.3']]);
  });

  await t.test('the v2 client and the inspector do what the SDK client does', async () => {
    const v2 = async () => {
      const v2 = new ClientV2({ name: 'client-v2', version: '2.5.0' });
      await v2.connect(new TransportV2(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
      try {
        assert.equal(v2.getServerVersion().name, 'Zeduv');
        const { tools } = await v2.listTools();
        assert.deepEqual(tools.map((tool) => tool.name), status.tools);
        const got = await v2.callTool({ name: 'get_settings', arguments: {} });
        assert.equal(got.isError, false);
        assert.deepEqual(got.structuredContent.mcp_settings, { enabled: true });
      } finally {
        await v2.close();
      }
    };
    // The inspector starts a process per call: both calls at once, beside the v2 client.
    const [, listed, called] = await Promise.all([
      v2(),
      inspect(url, token, '--method', 'tools/list'),
      inspect(url, token, '--method', 'tools/call', '--tool-name', 'get_settings'),
    ]);
    assert.deepEqual(listed.tools.map((tool) => tool.name), status.tools);
    assert.equal(called.isError, false);
    assert.deepEqual(called.structuredContent.mcp_settings, { enabled: true });
    const clients = (await inWindow(driven, 'settings', () => window.__clients)).ok.map((c) => c.name);
    assert.deepEqual(clients.slice(0, 2), ['raw', 'system-test']);
    assert.deepEqual(clients.slice(2).sort(), ['client-v2', 'inspector-cli']);
  });

  await t.test('the panel: address, tools, the client with its version, the masked token', async () => {
    // One poll every 2 s; a Debug build on a loaded machine gets some slack.
    const shown = await waitFor(
      () =>
        ui.run(() => {
          const running = document.querySelector('[data-mcp-running]')?.textContent ?? '';
          const rows = [...document.querySelectorAll('[data-mcp-clients] li')].map((li) => li.textContent);
          const tools = [...document.querySelectorAll('[data-mcp-tools] li')].map((li) => li.textContent);
          const token = document.querySelector('[data-mcp-token]')?.textContent ?? '';
          return rows.length >= 4 && { running, rows, tools, token };
        }),
      { what: 'the panel with the clients', timeoutMs: 10000 },
    );
    assert.equal(shown.running, `Running on ${url}`);
    assert.deepEqual(shown.tools, status.tools);
    assert.ok(shown.rows.includes('system-test1.2.3just now'), JSON.stringify(shown.rows));
    assert.equal(shown.token, '\u2022'.repeat(32));
    // A look at the panel for whoever runs this by hand.
    if (process.env.ZEDUV_SCREENSHOTS) {
      for (const [name, y] of [['mcp-panel.png', 0], ['mcp-panel-setup.png', 10000]]) {
        await ui.run((top) => document.querySelector('[data-section]')?.closest('.overflow-y-auto, [data-scroll]')?.scrollTo(0, top) ?? window.scrollTo(0, top), y);
        writeFileSync(join(process.env.ZEDUV_SCREENSHOTS, name), Buffer.from(await driven.browser.takeScreenshot(), 'base64'));
      }
    }
  });

  await t.test('1,000 malformed bodies each get an error; the server answers and its descriptors are back', async () => {
    const agent = new Agent({ keepAlive: true, maxSockets: 4 });
    const headers = jsonHeaders('Bearer ' + token);
    const warm = await post(url, { body: rpc('tools/list'), headers, agent });
    assert.equal(warm.status, 200);
    agent.destroy();
    const before = openDescriptors(driven.app.pid);
    const bodies = malformedBodies(1000, 20261214);
    const fuzz = new Agent({ keepAlive: true, maxSockets: 4 });
    const answers = [];
    for (let i = 0; i < bodies.length; i += 4) {
      answers.push(
        ...(await Promise.all(
          bodies.slice(i, i + 4).map((body) =>
            post(url, { body, headers: { ...headers, 'content-length': body.length }, agent: fuzz }).catch((e) => ({ status: 0, body: String(e) })),
          ),
        )),
      );
    }
    fuzz.destroy();
    answers.forEach((answer, i) => {
      const refused = answer.status >= 400 && answer.status < 500;
      const rpcError = answer.status === 200 && (() => {
        const parsed = JSON.parse(answer.body);
        return (Array.isArray(parsed) ? parsed : [parsed]).every((m) => m.error && typeof m.error.code === 'number');
      })();
      assert.ok(refused || rpcError, `body ${i} ${JSON.stringify(bodies[i].toString('utf8').slice(0, 80))}: ${answer.status} ${answer.body.slice(0, 200)}`);
    });
    const after = await post(url, { body: rpc('tools/call', { name: 'get_settings', arguments: {} }), headers });
    assert.equal(after.status, 200);
    assert.equal(JSON.parse(after.body).result.isError, false);
    await waitFor(() => openDescriptors(driven.app.pid) <= before, { what: `the descriptor count back to ${before}` });
  });

  await t.test('200 sockets without the token held open keep none of 50 SDK clients out', async () => {
    const silent = [];
    for (let i = 0; i < 200; i++) {
      const socket = connectSocket({ host: '127.0.0.1', port: Number(new URL(url).port) });
      socket.on('error', () => {});
      silent.push(socket);
    }
    await Promise.all(silent.map((socket) => new Promise((r) => (socket.connecting ? socket.once('connect', r).once('close', r) : r()))));
    const one = async () => {
      const load = await connect(url, token, 'load');
      try {
        assert.equal((await load.callTool({ name: 'get_settings', arguments: {} })).isError, false);
        assert.equal((await load.callTool({ name: 'list_breath_presets', arguments: {} })).isError, false);
        assert.equal((await load.listTools()).tools.length, toolNames.length);
      } finally {
        await load.close();
      }
    };
    const outcomes = await Promise.allSettled(Array.from({ length: 50 }, one));
    silent.forEach((socket) => socket.destroy());
    const failed = outcomes.filter((o) => o.status === 'rejected').map((o) => String(o.reason));
    assert.deepEqual(failed, []);
  });

  await t.test('display, capabilities and custom visualization tools', async () => {
    const display = await client.callTool({ name: 'get_display_info', arguments: {} });
    assert.equal(display.structuredContent.monitors.length, 1);
    assert.equal(display.structuredContent.monitors[0].physical_width, 1920);
    assert.equal(display.structuredContent.fullscreen_setting, true);
    const capabilities = (await client.callTool({ name: 'get_visualization_capabilities', arguments: {} })).structuredContent;
    assert.equal(capabilities.api_version, 2);
    assert.deepEqual(capabilities.libraries.map((l) => l.name), ['three', 'three/addons', 'postprocessing']);
    assert.deepEqual((await client.callTool({ name: 'list_custom_visualizations', arguments: {} })).structuredContent, { result: [] });
    assert.equal(failure(await client.callTool({ name: 'update_custom_visualization', arguments: { patch: {} } })), 'missing required argument `id`');

    const made = await client.callTool({
      name: 'create_custom_visualization',
      arguments: { visualization: { name: 'Order', description: '', source: 'export default 1', show_counter: true, counter_offset: { x: 0.1, y: 0 } } },
    });
    assert.equal(made.isError, false, made.content[0].text);
    assert.deepEqual(Object.keys(made.structuredContent).slice(0, 4), ['id', 'name', 'description', 'source']);
    assertDeclaredOrder(made, await answerAsRead(driven, 'custom_visualization_find_by_id', { id: made.structuredContent.id }));
    const gone = await client.callTool({ name: 'delete_custom_visualization', arguments: { id: made.structuredContent.id } });
    assert.deepEqual(gone.content, [{ type: 'text', text: 'null' }]);
    const both = await client.callTool({ name: 'preview_custom_visualization', arguments: { id: 1, source: 'export default 1' } });
    assert.equal(failure(both), 'Pass exactly one of `id` or `source`.');
  });

  await t.test('update_settings keeps the server and refuses what breaks a rule', async () => {
    const file = join(session.dataDir, 'settings.json');
    assert.equal(failure(await client.callTool({ name: 'update_settings', arguments: {} })), 'missing required argument `settings`');
    // Members the patch does not have are named in the answer; a patch that changes nothing
    // leaves the file alone.
    const before = readFileSync(file, 'utf8');
    const saves = () => messages(session).filter((m) => m.startsWith('settings saved to')).length;
    const savesBefore = saves();
    const ignored = (...names) => `Ignored, as the settings have no such member or this tool can't change it: ${names.map((n) => `\`${n}\``).join(', ')}.`;
    const off = await client.callTool({ name: 'update_settings', arguments: { settings: { mcp_settings: { enabled: false } } } });
    assert.deepEqual(off.content, [{ type: 'text', text: `Nothing changed. ${ignored('mcp_settings')}` }]);
    assert.equal((await client.callTool({ name: 'update_settings', arguments: { settings: {} } })).content[0].text, 'null');
    assert.equal(readFileSync(file, 'utf8'), before);
    assert.equal(saves(), savesBefore);
    const current = (await client.callTool({ name: 'get_settings', arguments: {} })).structuredContent;
    const sections = ['pattern', 'scheduler', 'micro_reminders', 'auto_pause', 'visuals', 'launch_at_login', 'shortcuts', 'streak_settings', 'auto_download_updates'];
    const whole = Object.fromEntries(sections.map((k) => [k, current[k]]));
    const typo = { ...whole, visual: { theme: 'Light' }, scheduler: { ...whole.scheduler, interval: { mode: 'fixed', minutes: 44 }, intervall: 5 } };
    assert.equal(
      (await client.callTool({ name: 'update_settings', arguments: { settings: typo } })).content[0].text,
      `Saved. ${ignored('scheduler.intervall', 'visual')}`,
    );
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).scheduler.interval, { mode: 'fixed', minutes: 44 });
    assert.equal((await client.callTool({ name: 'update_settings', arguments: { settings: { ...whole, auto_download_updates: !whole.auto_download_updates } } })).content[0].text, 'null');
    assert.equal(saves(), savesBefore + 2);
    const bad = failure(await client.callTool({
      name: 'update_settings',
      arguments: { settings: { scheduler: { interval: { mode: 'fixed', minutes: 0 }, active_hours: null } } },
    }));
    assert.match(bad, /must be between 1 and 90, was 0$/);
    assert.equal(saves(), savesBefore + 2);

    // Without the file, the live settings are the base: the other sections and the server stay.
    rmSync(file);
    const on = await client.callTool({ name: 'update_settings', arguments: { settings: { launch_at_login: false } } });
    assert.equal(on.isError, false);
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(saved.mcp_settings, { enabled: true });
    assert.equal(saved.completed_onboarding, true);
    assert.equal(saved.launch_at_login, false);
    assert.equal((await client.callTool({ name: 'get_settings', arguments: {} })).structuredContent.launch_at_login, false);

    // Deleting the playlist the settings play: they fall back to the built-in default preset,
    // with the playlist's countdown.
    const made = await client.callTool({ name: 'create_breath_playlist', arguments: { playlist: { name: 'Played', description: '', sections: [] } } });
    const playlistId = made.structuredContent.id;
    await client.callTool({ name: 'update_settings', arguments: { settings: { pattern: { Playlist: { playlist_id: playlistId, countdown_seconds: 4 } } } } });
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).pattern, { Playlist: { playlist_id: playlistId, countdown_seconds: 4 } });
    assert.equal((await client.callTool({ name: 'delete_breath_playlist', arguments: { id: playlistId } })).isError, false);
    const fallback = { Static: { preset_id: 1, countdown_seconds: 4, rounds: 8 } };
    assert.deepEqual((await client.callTool({ name: 'get_settings', arguments: {} })).structuredContent.pattern, fallback);
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).pattern, fallback);
  });

  await t.test('the show tools ask the scheduler and queue the custom pattern', async () => {
    const zero = { Custom: { countdown_seconds: 3, rounds: 2, pattern: { inhale: 0, hold_in: 0, exhale: 0, hold_out: 0 } } };
    const invalid = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: zero } });
    assert.equal(failure(invalid), JSON.stringify({ InvalidPattern: 'A pattern needs at least one phase longer than 0 seconds.' }));
    assert.deepEqual(await invoke(driven, 'pop_queued_breathing_pattern'), { ok: null });

    const main = await client.callTool({ name: 'show_main_breath_reminder', arguments: {} });
    assert.deepEqual(main.structuredContent, { result: 'Session BreathingPrompt started.' });
    // Shown at once, without the card.
    await waitFor(async () => (await inWindow(driven, 'breathing_prompt', () => window.__ZEDUV_IPC__.invoke('plugin:window|is_visible'))).ok === true, {
      what: 'the breathing window shown',
    });
    assert.doesNotMatch(session.readLog(), /BreathingPrompt notification action=/);
    const micro = await client.callTool({ name: 'show_micro_breath_reminder', arguments: {} });
    assert.equal(failure(micro), '{"RequestedActive":"MicroBreath"}');
    // Numbers beyond the bounds the settings keep are refused before anything is queued.
    const four = { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0 };
    const countdown = 'The countdown must be between 0 and 60 seconds.';
    const rounds = 'A session can have at most 1000 rounds.';
    for (const [pattern, message] of [
      [{ Custom: { countdown_seconds: 1e308, rounds: 4294967295, pattern: four } }, countdown],
      [{ Custom: { countdown_seconds: -1, rounds: 2, pattern: four } }, countdown],
      [{ Custom: { countdown_seconds: 3, rounds: 4294967295, pattern: four } }, rounds],
      [{ PresetOrPlaylist: { Static: { preset_id: 1, countdown_seconds: 8, rounds: 1001 } } }, rounds],
      [{ PresetOrPlaylist: { Playlist: { playlist_id: 1, countdown_seconds: 61 } } }, countdown],
    ]) {
      const answer = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: pattern } });
      assert.equal(failure(answer), JSON.stringify({ InvalidPattern: message }), JSON.stringify(pattern));
    }
    assert.deepEqual(await invoke(driven, 'pop_queued_breathing_pattern'), { ok: null });
    const custom = { Custom: { countdown_seconds: 60, rounds: 1000, pattern: four } };
    const refused = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: custom } });
    assert.equal(failure(refused), '{"RequestedActive":"BreathingPrompt"}');
    assert.deepEqual(await invoke(driven, 'pop_queued_breathing_pattern'), { ok: custom });
    assert.deepEqual(await invoke(driven, 'close_prompt', { window: 'BreathingPrompt' }), { ok: null });
  });

  await t.test('rotation from the panel: the old token is refused at once, the new one is in the discovery file', async () => {
    await ui.click('Rotate token');
    const confirm = await ui.mark(() => [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Rotate token') ?? null);
    await confirm.click();
    await waitFor(() => ui.run(() => !document.querySelector('[role=dialog]')), { what: 'the dialog closed' });
    const fresh = readFileSync(join(bridgeDir, 'token'), 'utf8');
    assert.notEqual(fresh, token);
    assert.equal(JSON.parse(readFileSync(discoveryPath, 'utf8')).token, fresh);
    const old = await post(url, { body: rpc('tools/list'), headers: jsonHeaders('Bearer ' + token) });
    assert.equal(old.status, 401);
    assert.deepEqual((await invoke(driven, 'plugin:toolgate|status')).ok.clients, []);
    await ui.waitText('No clients connected yet.', 'the client list emptied');
    assert.equal(await ui.run(() => document.querySelector('[data-mcp-token]').textContent), '\u2022'.repeat(32));
    await ui.click('Show token');
    assert.equal(await ui.run(() => document.querySelector('[data-mcp-token]').textContent), fresh);
    await ui.click('Hide token');
    const again = await connect(url, fresh, 'after-rotation');
    assert.ok((await again.listTools()).tools.length > 0);
    await again.close();
    await ui.waitText('after-rotation', 'the new client in the panel');
    assert.equal((await invoke(driven, 'plugin:toolgate|start')).err, 'Command plugin:toolgate|start not allowed by ACL');
  });

  let current = { url, token: null };
  await t.test('switching off removes the discovery file; a link as the folder and a held port on the next starts', async () => {
    const stopped = () => messages(session).filter((m) => m.startsWith('MCP server stopped')).length;
    const stops = stopped();
    await ui.click('Enable MCP server', 'switch');
    await waitFor(() => !existsSync(discoveryPath), { what: 'the discovery file removed' });
    await waitFor(() => stopped() > stops, { what: '"MCP server stopped"' });
    assert.ok(!(await ui.text()).includes('Manual setup'), 'switched off: no status, no manual setup');

    // A link where the folder should be: the start fails and the panel keeps waiting.
    const aside = bridgeDir + '-real';
    renameSync(bridgeDir, aside);
    symlinkSync(aside, bridgeDir);
    await ui.click('Enable MCP server', 'switch');
    await waitFor(() => messages(session).some((m) => m.includes(`${bridgeDir} is a symlink; refusing to use it`)), {
      what: 'the refused link in the log',
    });
    assert.equal((await invoke(driven, 'plugin:toolgate|status')).ok.running, false);
    await ui.waitText('Starting…', 'the panel still starting');
    await ui.click('Enable MCP server', 'switch');
    await ui.waitSettings((s) => !s.mcp_settings?.enabled, 'the switch off');
    rmSync(bridgeDir);
    renameSync(aside, bridgeDir);

    // The port of the first start held too: the server moves past it, in status, file and log.
    const held = await hold(discovery.port);
    t.after(() => held?.close());
    await ui.click('Enable MCP server', 'switch');
    await waitFor(() => existsSync(discoveryPath), { what: 'the discovery file again' });
    const moved = JSON.parse(readFileSync(discoveryPath, 'utf8'));
    const status = (await invoke(driven, 'plugin:toolgate|status')).ok;
    assert.ok(![43110, discovery.port].includes(moved.port) && moved.port <= 43120, `moved past the held ports: ${moved.port}`);
    assert.ok(messages(session).includes(`MCP server listening on http://127.0.0.1:${moved.port}/mcp`), 'the port in the log');
    assert.equal(status.port, moved.port);
    await ui.waitText(`Running on ${moved.url}`, 'the panel on the new address');
    current = { url: moved.url, token: moved.token };
  });

  await t.test('a main thread held for 40 s: update_settings times out after 30 s, the change is saved once it is free', async () => {
    const late = await connect(current.url, current.token, 'waiting');
    t.after(() => late.close());
    const file = join(session.dataDir, 'settings.json');
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).launch_at_login, false);
    // The hold starts after this script has answered: the driver itself needs the main thread.
    await ui.run(() => {
      setTimeout(() => void window.__ZEDUV_IPC__.invoke('test_hold_main_thread', { seconds: 40 }), 300);
    });
    await new Promise((r) => setTimeout(r, 1000));
    const started = Date.now();
    const answer = await late.callTool({ name: 'update_settings', arguments: { settings: { launch_at_login: true } } }, undefined, { timeout: 60000 });
    const waited = Date.now() - started;
    assert.equal(failure(answer), 'timed out after 30s waiting for the main thread');
    assert.ok(waited >= 29000, `answered after ${waited} ms`);
    await waitFor(() => JSON.parse(readFileSync(file, 'utf8')).launch_at_login === true, {
      what: 'the change saved once the main thread is free',
      timeoutMs: 30000,
    });
  });

  await t.test('quitting stops the server and removes the discovery file', async () => {
    driven.app.kill('SIGTERM');
    await exited(driven.app);
    assert.equal(existsSync(discoveryPath), false);
    assert.ok(messages(session).some((m) => m.startsWith('MCP server stopped')), session.readLog());
  });
});
