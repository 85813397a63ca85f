// The MCP server of the real program under load: 50 official SDK clients (in 10 processes of 5,
// as separate programs would be) calling get_settings and list_breath_presets in turn for 30 s,
// while 4 plain keep-alive connections ask for tools/list over and over (the SDK client's own
// work on a listing, compiling a validator per output schema, would hide the server's). Calls,
// errors (and how many were 503), median and 99th percentile latency, tools/list answers a second.
// Then the same while someone without the token holds 200 idle sockets open: opened once, and
// again while reopening each one the server closes at once (a flood of new connections).
import { fork } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { Agent, request } from 'node:http';
import { connect as connectSocket } from 'node:net';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const PROCESSES = 10;
const CLIENTS_PER_PROCESS = 5;
const SECONDS = 30;
const IDLE_SOCKETS = 200;

// The SDK client is installed with the system tests.
const sdk = '../apps/desktop/tests/system/node_modules/@modelcontextprotocol/sdk/dist/esm/client';

// One process of clients: connects its clients, calls until the deadline, reports to the parent.
async function runClients({ url, token, clients, until }) {
  const { Client } = await import(`${sdk}/index.js`);
  const { StreamableHTTPClientTransport } = await import(`${sdk}/streamableHttp.js`);
  const latencies = [];
  const errors = [];
  const calls = [
    (c) => c.callTool({ name: 'get_settings', arguments: {} }),
    (c) => c.callTool({ name: 'list_breath_presets', arguments: {} }),
  ];
  const one = async (n) => {
    let client;
    try {
      client = new Client({ name: `load-${process.pid}-${n}`, version: '1.0.0' });
      await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    } catch (error) {
      errors.push(`connect: ${error.message}`);
      return;
    }
    for (let i = n; Date.now() < until; i++) {
      const t0 = performance.now();
      try {
        const result = await calls[i % calls.length](client);
        if (result.isError) throw new Error(result.content?.[0]?.text ?? 'tool failed');
        latencies.push(performance.now() - t0);
      } catch (error) {
        errors.push(error.message);
      }
    }
    await client.close().catch(() => {});
  };
  await Promise.all(Array.from({ length: clients }, (_, n) => one(n)));
  return { latencies, errors };
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(p * (sorted.length - 1))] : NaN;
};

function post(url, body, headers, agent) {
  const target = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request({ host: target.hostname, port: target.port, path: target.pathname, method: 'POST', headers, agent }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// tools/list on `connections` keep-alive connections until `until`: answers and their latencies.
async function listings(url, token, until, connections = 4) {
  const agent = new Agent({ keepAlive: true, maxSockets: connections });
  const headers = { 'content-type': 'application/json', accept: 'application/json', authorization: `Bearer ${token}` };
  const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} });
  const latencies = [];
  let errors = 0;
  await Promise.all(
    Array.from({ length: connections }, async () => {
      while (Date.now() < until) {
        const t0 = performance.now();
        const status = await post(url, body, headers, agent).catch(() => 0);
        if (status === 200) latencies.push(performance.now() - t0);
        else errors += 1;
      }
    }),
  );
  agent.destroy();
  return { latencies, errors };
}

// 50 clients in their processes for SECONDS, tools/list beside them; the summary line.
async function load(url, token) {
  const until = Date.now() + SECONDS * 1000;
  const listed = listings(url, token, until);
  const reports = await Promise.all(
    Array.from({ length: PROCESSES }, () => {
      const child = fork(fileURLToPath(import.meta.url), ['clients'], { stdio: 'inherit' });
      child.send({ url, token, clients: CLIENTS_PER_PROCESS, until });
      return new Promise((resolve, reject) => {
        child.once('message', resolve);
        child.once('exit', (code) => code && reject(new Error(`a client process exited with ${code}`)));
      });
    }),
  );
  const lists = await listed;
  const latencies = reports.flatMap((r) => r.latencies);
  const errors = reports.flatMap((r) => r.errors);
  const refused = errors.filter((e) => /\b503\b|too many open connections/.test(e)).length;
  const calls = latencies.length + errors.length;
  const kinds = [...new Set(errors.map((e) => e.slice(0, 80)))].slice(0, 3);
  return (
    `${calls} tool calls, ${errors.length} errors (${refused} answered 503)${kinds.length ? ` [${kinds.join(' | ')}]` : ''}, ` +
    `p50 ${percentile(latencies, 0.5).toFixed(1)} ms, p99 ${percentile(latencies, 0.99).toFixed(1)} ms; ` +
    `tools/list ${(lists.latencies.length / SECONDS).toFixed(0)} a second, p50 ${percentile(lists.latencies, 0.5).toFixed(1)} ms, ` +
    `${lists.errors} failed`
  );
}

// Opens `count` sockets to the port that never send a byte; with `reopen`, one closed by the
// server is replaced at once. Returns a function that closes them and tells how many were
// replaced.
function holdIdleSockets(port, count, reopen) {
  let stopped = false;
  let renewed = 0;
  const open = new Set();
  const one = () => {
    const socket = connectSocket({ host: '127.0.0.1', port });
    open.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => {
      open.delete(socket);
      if (stopped || !reopen) return;
      renewed += 1;
      setImmediate(one);
    });
  };
  for (let i = 0; i < count; i++) one();
  return () => {
    stopped = true;
    for (const socket of open) socket.destroy();
    return renewed;
  };
}

async function main() {
  const { startSession, waitFor, exited, holdMcpPorts, sleep } = await import('../apps/desktop/tests/system/harness.mjs');
  const session = await startSession();
  const release = await holdMcpPorts();
  try {
    session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
    const child = session.launch();
    const discoveryPath = join(session.dataDir, 'toolgate', 'mcp.json');
    const { url, token } = await waitFor(() => {
      try {
        return JSON.parse(readFileSync(discoveryPath, 'utf8'));
      } catch {
        return null;
      }
    }, { what: 'the discovery file', timeoutMs: 30000 });

    console.log(`${PROCESSES * CLIENTS_PER_PROCESS} SDK clients for ${SECONDS} s: ${await load(url, token)}`);
    for (const reopen of [false, true]) {
      await sleep(2000);
      const stop = holdIdleSockets(Number(new URL(url).port), IDLE_SOCKETS, reopen);
      await sleep(1000);
      const line = await load(url, token);
      const renewed = stop();
      const how = reopen ? `, each reopened when closed (${renewed} times)` : '';
      console.log(`the same with ${IDLE_SOCKETS} idle sockets without the token opened${how}: ${line}`);
    }

    child.kill('SIGTERM');
    await exited(child);
  } finally {
    release();
    await session.stop();
  }
}

if (process.argv[2] === 'clients') {
  process.once('message', async (job) => {
    process.send(await runClients(job), () => process.exit(0));
  });
} else {
  await main();
}
