// The MCP server in the real program, through loopback HTTP: a tools/call of get_settings on one
// keep-alive connection (median and 95th percentile), the first tools/list of a fresh program (all
// schemas built) and later ones, list_breath_presets with 1,000 presets through the SDK client,
// and the idle server: the program's memory with it running and how often its threads wake.
import { readFileSync } from 'node:fs';
import { Agent, request } from 'node:http';
import { join } from 'node:path';
import { startSession, waitFor, exited, sleep } from '../apps/desktop/tests/system/harness.mjs';
import { pssKiB, switchesByThread } from '../apps/desktop/tests/system/proc-tree.mjs';

// The SDK client is installed with the system tests.
const sdk = '../apps/desktop/tests/system/node_modules/@modelcontextprotocol/sdk/dist/esm/client';
const { Client } = await import(`${sdk}/index.js`);
const { StreamableHTTPClientTransport } = await import(`${sdk}/streamableHttp.js`);

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(p * (sorted.length - 1))];
};
const ms = (v) => `${v.toFixed(3)} ms`;

function post(url, body, headers, agent) {
  const target = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request({ host: target.hostname, port: target.port, path: target.pathname, method: 'POST', headers, agent }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const session = await startSession();
try {
  session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
  const child = session.launch();
  const discoveryPath = join(session.dataDir, 'toolgate', 'mcp.json');
  await waitFor(() => {
    try {
      return JSON.parse(readFileSync(discoveryPath, 'utf8'));
    } catch {
      return null;
    }
  }, { what: 'the discovery file', timeoutMs: 30000 });
  const { url, token } = JSON.parse(readFileSync(discoveryPath, 'utf8'));
  const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream', authorization: `Bearer ${token}` };
  const rpc = (method, params = {}) => JSON.stringify({ jsonrpc: '2.0', id: 1, method, params });

  // The first tools/list of the program builds every tool's schemas.
  const agent = new Agent({ keepAlive: true, maxSockets: 1 });
  await post(url, rpc('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '0' } }), headers, agent);
  let t0 = performance.now();
  const first = await post(url, rpc('tools/list'), headers, agent);
  const firstList = performance.now() - t0;
  if (first.status !== 200) throw new Error(`tools/list: ${first.status}`);
  const later = [];
  for (let i = 0; i < 100; i++) {
    t0 = performance.now();
    await post(url, rpc('tools/list'), headers, agent);
    later.push(performance.now() - t0);
  }
  console.log(`first tools/list (23 tools, schemas built): ${ms(firstList)}; later ones: median ${ms(percentile(later, 0.5))}, p95 ${ms(percentile(later, 0.95))} (${(first.body.length / 1024).toFixed(1)} KiB)`);

  // get_settings on one keep-alive connection.
  const call = rpc('tools/call', { name: 'get_settings', arguments: {} });
  for (let i = 0; i < 50; i++) await post(url, call, headers, agent);
  const calls = [];
  for (let i = 0; i < 1000; i++) {
    t0 = performance.now();
    const res = await post(url, call, headers, agent);
    calls.push(performance.now() - t0);
    if (res.status !== 200) throw new Error(`tools/call: ${res.status}`);
  }
  console.log(`tools/call get_settings, one keep-alive connection: median ${ms(percentile(calls, 0.5))}, p95 ${ms(percentile(calls, 0.95))} (1000 calls)`);
  agent.destroy();

  // list_breath_presets with 1,000 presets (the five built-ins and 995 made here) through the SDK client.
  const client = new Client({ name: 'bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  await client.listTools();
  for (let i = 0; i < 995; i++) {
    const made = await client.callTool({
      name: 'create_breath_preset',
      arguments: { preset: { label: `Bench ${i}`, description: 'A preset made by the benchmark.', pattern: { inhale: 4, hold_in: 2, exhale: 6, hold_out: 0 } } },
    });
    if (made.isError) throw new Error(made.content[0].text);
  }
  const lists = [];
  let count = 0;
  for (let i = 0; i < 20; i++) {
    t0 = performance.now();
    const listed = await client.callTool({ name: 'list_breath_presets', arguments: {} });
    lists.push(performance.now() - t0);
    count = listed.structuredContent.result.length;
  }
  console.log(`list_breath_presets with ${count} presets through the SDK client (output schema checked): median ${ms(percentile(lists, 0.5))}, p95 ${ms(percentile(lists, 0.95))}`);
  await client.close();

  // The idle server: nothing calls for 10 s.
  await sleep(3000);
  const before = switchesByThread(child.pid);
  await sleep(10000);
  const after = switchesByThread(child.pid);
  const woke = [...after].map(([thread, n]) => [thread, n - (before.get(thread) ?? n)]).filter(([, n]) => n > 0);
  console.log(`program PSS with the server running and idle: ${(pssKiB(child.pid) / 1024).toFixed(1)} MiB (main process)`);
  console.log(`wake-ups of the program's threads over 10 s idle: ${woke.reduce((s, [, n]) => s + n, 0)}${woke.length ? ` (${woke.map(([t, n]) => `${t} ${n}`).join(', ')})` : ''}`);

  child.kill('SIGTERM');
  await exited(child);
} finally {
  await session.stop();
}
