// The MCP server in the real program, reached by the official SDK client over loopback HTTP: the
// switch in the settings, the private files, the guard, the tools, the pages' plugin commands,
// the token rotation and the stop at quit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { existsSync, lstatSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { startSession, waitFor, exited } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';

const invoke = (driven, command, args = {}, label = 'settings') =>
  inWindow(driven, label, (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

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
function post(url, { body = '', headers = {} } = {}) {
  const target = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: target.hostname, port: target.port, path: target.pathname, method: 'POST', headers },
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

// A failed call: one text block, no structured content; its text.
function failure(result) {
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.equal(result.structuredContent, undefined);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

test('the MCP server behind the settings switch, with the SDK client', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const held = await hold(43110);
  t.after(() => held?.close());
  const driven = await launchDriven(session);
  const bridgeDir = join(session.dataDir, 'toolgate');
  const discoveryPath = join(bridgeDir, 'mcp.json');

  await inWindow(driven, 'settings', async () => {
    window.__clients = [];
    await window.__ZEDUV_IPC__.listen('mcp://client-connected', (e) => window.__clients.push(e.payload));
  });
  const settings = (await invoke(driven, 'load_settings')).ok;
  assert.deepEqual(await invoke(driven, 'save_settings', { newSettings: { ...settings, mcp_settings: { enabled: true } } }), { ok: null });
  await waitFor(() => existsSync(discoveryPath), { what: 'the discovery file' });

  const status = (await invoke(driven, 'plugin:toolgate|status')).ok;
  const discovery = JSON.parse(readFileSync(discoveryPath, 'utf8'));
  const token = readFileSync(join(bridgeDir, 'token'), 'utf8');
  const url = discovery.url;

  await t.test('private files, port search and status', () => {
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
    if (held) assert.notEqual(discovery.port, 43110, 'the held port is skipped');
    assert.ok(discovery.port >= 43110 && discovery.port <= 43120, String(discovery.port));
    assert.equal(url, `http://127.0.0.1:${discovery.port}/mcp`);
    assert.equal(status.running, true);
    assert.equal(status.url, url);
    assert.equal(status.port, discovery.port);
    assert.equal(status.tools[0], 'show_main_breath_reminder');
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
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), status.tools);
    assert.equal(tools.length, 23);
    assert.equal(tools.at(-1).name, 'get_visualization_capabilities');
    const preview = tools.find((tool) => tool.name === 'preview_custom_visualization');
    assert.equal(Object.keys(preview.inputSchema.properties).length, 7);
    assert.equal(preview.inputSchema.required, undefined);
    assert.deepEqual(tools.find((tool) => tool.name === 'update_custom_visualization').inputSchema.required, ['id', 'patch']);
    assert.equal(tools.some((tool) => 'openWorldHint' in (tool.annotations ?? {})), false);
    assert.deepEqual(tools[0].annotations, { title: 'Start main breath session' });

    const got = await client.callTool({ name: 'get_settings', arguments: {} });
    assert.equal(got.isError, false);
    assert.deepEqual(got.structuredContent.mcp_settings, { enabled: true });

    const presets = await client.callTool({ name: 'list_breath_presets', arguments: {} });
    assert.equal(presets.structuredContent.result.filter((p) => p.builtin_key !== null).length, 5);
    // The text block is the same object as compact JSON with sorted keys.
    assert.deepEqual(JSON.parse(presets.content[0].text), presets.structuredContent);
    assert.ok(presets.content[0].text.startsWith('{"result":[{"builtin_key":"just_breathe","description":'));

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
    const both = await client.callTool({ name: 'preview_custom_visualization', arguments: { id: 1, source: 'export default 1' } });
    assert.equal(failure(both), 'Pass exactly one of `id` or `source`.');
  });

  await t.test('update_settings keeps the server and refuses what breaks a rule', async () => {
    const file = join(session.dataDir, 'settings.json');
    assert.equal(failure(await client.callTool({ name: 'update_settings', arguments: {} })), 'missing required argument `settings`');
    const off = await client.callTool({ name: 'update_settings', arguments: { settings: { mcp_settings: { enabled: false } } } });
    assert.deepEqual(off.content, [{ type: 'text', text: 'null' }]);
    const before = readFileSync(file, 'utf8');
    const bad = failure(await client.callTool({
      name: 'update_settings',
      arguments: { settings: { scheduler: { interval: { mode: 'fixed', minutes: 0 }, active_hours: null } } },
    }));
    assert.match(bad, /must be between 1 and 90, was 0$/);
    assert.equal(readFileSync(file, 'utf8'), before);

    // Without the file, the live settings are the base: the other sections and the server stay.
    rmSync(file);
    const on = await client.callTool({ name: 'update_settings', arguments: { settings: { launch_at_login: false } } });
    assert.equal(on.isError, false);
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(saved.mcp_settings, { enabled: true });
    assert.equal(saved.completed_onboarding, true);
    assert.equal(saved.launch_at_login, false);
    assert.equal((await client.callTool({ name: 'get_settings', arguments: {} })).structuredContent.launch_at_login, false);
  });

  await t.test('the show tools ask the scheduler and queue the custom pattern', async () => {
    const zero = { Custom: { countdown_seconds: 3, rounds: 2, pattern: { inhale: 0, hold_in: 0, exhale: 0, hold_out: 0 } } };
    const invalid = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: zero } });
    assert.equal(failure(invalid), JSON.stringify({ InvalidPattern: 'A pattern needs at least one phase longer than 0 seconds.' }));
    assert.deepEqual(await invoke(driven, 'pop_queued_breathing_pattern'), { ok: null });

    const main = await client.callTool({ name: 'show_main_breath_reminder', arguments: {} });
    assert.deepEqual(main.structuredContent, { result: 'Session BreathingPrompt started.' });
    const calls = (await invoke(driven, 'test_scheduler_calls')).ok;
    assert.ok(calls.includes('present BreathingPrompt card=none mode=Immediate'), JSON.stringify(calls));
    const micro = await client.callTool({ name: 'show_micro_breath_reminder', arguments: {} });
    assert.equal(failure(micro), '{"RequestedActive":"MicroBreath"}');
    const custom = { Custom: { countdown_seconds: -1, rounds: 2, pattern: { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0 } } };
    const refused = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: custom } });
    assert.equal(failure(refused), '{"RequestedActive":"BreathingPrompt"}');
    assert.deepEqual(await invoke(driven, 'pop_queued_breathing_pattern'), { ok: custom });
  });

  await t.test('rotation: the old token is refused at once, the new one is in the discovery file', async () => {
    assert.deepEqual(await invoke(driven, 'plugin:toolgate|rotate_token'), { ok: null });
    const fresh = readFileSync(join(bridgeDir, 'token'), 'utf8');
    assert.notEqual(fresh, token);
    assert.equal(JSON.parse(readFileSync(discoveryPath, 'utf8')).token, fresh);
    const old = await post(url, { body: rpc('tools/list'), headers: jsonHeaders('Bearer ' + token) });
    assert.equal(old.status, 401);
    assert.deepEqual((await invoke(driven, 'plugin:toolgate|status')).ok.clients, []);
    const again = await connect(url, fresh, 'after-rotation');
    assert.ok((await again.listTools()).tools.length > 0);
    await again.close();
    assert.equal((await invoke(driven, 'plugin:toolgate|start')).err, 'Command plugin:toolgate|start not allowed by ACL');
  });

  await t.test('quitting stops the server and removes the discovery file', async () => {
    driven.app.kill('SIGTERM');
    await exited(driven.app);
    assert.equal(existsSync(discoveryPath), false);
    assert.ok(messages(session).some((m) => m.startsWith('MCP server stopped')), session.readLog());
    if (held) assert.ok(messages(session).some((m) => m.includes(String(discovery.port))));
  });
});
