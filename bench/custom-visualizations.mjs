// Custom visualizations in the real program: the MCP tool preview_custom_visualization of a 2D
// draft through the SDK client (the first call, which builds the hidden preview window, and the
// median of ten later ones; target 3 s), the memory of the program and its WebKit processes after
// 5 and after 50 previews (growth target 10 MB), the memory while a 2D module plays in the
// breathing window, beside the built-in visualization and after the session, and how far and how
// long a module that keeps taking memory runs before it is stopped.
//
// Needs a release build with the test hooks (WebDriver, the pattern queue): ZEDUV_HOOKS_BIN,
// default build/bench-hooks/zeduv (scripts/bench builds it).
import { existsSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { pssKiB, rssKiB, tree, webProcesses } from '../apps/desktop/tests/system/proc-tree.mjs';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const bin = process.env.ZEDUV_HOOKS_BIN ?? join(repoRoot, 'build/bench-hooks/zeduv');
if (!existsSync(bin)) {
  console.log(`skipped: no release build with test hooks at ${bin}`);
  process.exit(0);
}
process.env.ZEDUV_BIN = bin;
const { startSession, waitFor, sleep } = await import('../apps/desktop/tests/system/harness.mjs');
const { launchDriven } = await import('../apps/desktop/tests/system/webdriver.mjs');
const { invoke, isVisible, present } = await import('../apps/desktop/tests/system/reminders.mjs');
const sdk = '../apps/desktop/tests/system/node_modules/@modelcontextprotocol/sdk/dist/esm/client';
const { Client } = await import(`${sdk}/index.js`);
const { StreamableHTTPClientTransport } = await import(`${sdk}/streamableHttp.js`);

const read = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
};
const totalMB = (root) => tree(root).reduce((sum, p) => sum + pssKiB(p.pid), 0) / 1024;
const mb = (v) => `${v.toFixed(1)} MB`;
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;

const draft = `export default ({ canvas }) => { const g = canvas.getContext('2d');
  return { render(seq, state) { g.clearRect(0, 0, canvas.width, canvas.height); g.fillStyle = '#7c5cff';
    const r = Math.min(canvas.width, canvas.height) * (0.2 + 0.25 * (state.phaseProgress ?? 0));
    g.beginPath(); g.arc(canvas.width / 2, canvas.height / 2, r, 0, Math.PI * 2); g.fill(); } }; }`;

const session = await startSession();
try {
  session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
  const driven = await launchDriven(session);
  const pid = driven.app.pid;
  const discoveryPath = join(session.dataDir, 'toolgate', 'mcp.json');
  await waitFor(() => existsSync(discoveryPath), { what: 'the discovery file', timeoutMs: 60_000 });
  const { url, token } = JSON.parse(readFileSync(discoveryPath, 'utf8'));
  const client = new Client({ name: 'bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  const preview = async () => {
    const started = performance.now();
    const result = await client.callTool({ name: 'preview_custom_visualization', arguments: { source: draft } }, undefined, { timeout: 120_000 });
    if (result.isError) throw new Error(result.content[0].text);
    return performance.now() - started;
  };

  await sleep(3000);
  const before = totalMB(pid);
  const first = await preview();
  const later = [];
  for (let i = 0; i < 4; i++) later.push(await preview());
  await sleep(2000);
  const after5 = totalMB(pid);
  for (let i = 0; i < 6; i++) later.push(await preview());
  later.sort((a, b) => a - b);
  console.log(`preview of a 2D draft: first ${s(first)}, median of ten later ${s((later[4] + later[5]) / 2)} (target 3 s)`);
  for (let n = 11; n < 50; n++) await preview();
  await sleep(2000);
  const after50 = totalMB(pid);
  console.log(`PSS program + WebKit: before ${mb(before)}, after 5 previews ${mb(after5)}, after 50 ${mb(after50)}, growth ${mb(after50 - after5)} (target 10 MB)`);

  // The breathing window: the built-in drawing, then a stored 2D module, then after the session.
  const session60 = { Custom: { countdown_seconds: 0, rounds: 3, pattern: { inhale: 5, hold_in: 0, exhale: 5, hold_out: 0 } } };
  const playAndMeasure = async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: session60 });
    await present(driven, 'BreathingPrompt');
    await sleep(12_000);
    const during = totalMB(pid);
    await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the session over', timeoutMs: 120_000, intervalMs: 500 });
    return during;
  };
  const builtIn = await playAndMeasure();
  const db = join(session.dataDir, 'zeduv.db');
  const quoted = draft.replaceAll("'", "''");
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', db,
    `INSERT INTO custom_visualization (name, source, created_at, updated_at) VALUES ('Bench', '${quoted}', '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00')`]);
  const id = Number(execFileSync('sqlite3', [db, 'SELECT max(id) FROM custom_visualization'], { encoding: 'utf8' }).trim());
  const stored = await invoke(driven, 'settings', 'load_settings');
  await invoke(driven, 'settings', 'save_settings', { newSettings: { ...stored, visuals: { ...stored.visuals, visualization: { CustomVisualization: { id } } } } });
  const custom = await playAndMeasure();
  await sleep(5000);
  const afterwards = totalMB(pid);
  console.log(`PSS program + WebKit during a session: built-in ${mb(builtIn)}, 2D module ${mb(custom)}; after the session ${mb(afterwards)}`);

  // A module that keeps taking memory (about 50 MB a second, touched) under the released limit:
  // how far the web process grew before the stop, and how long the stop took from the start.
  const greedy = `export default ({ canvas }) => { const kept = []; const g = canvas.getContext('2d');
    setInterval(() => { const b = new Uint8Array(4 << 20); b.fill(1); kept.push(b); }, 80);
    return { render() { g.fillStyle = '#7c5cff'; g.fillRect(0, 0, canvas.width, canvas.height); } }; }`;
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', db,
    `INSERT INTO custom_visualization (name, source, created_at, updated_at) VALUES ('Greedy', '${greedy.replaceAll("'", "''")}', '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00')`]);
  const greedyId = Number(execFileSync('sqlite3', [db, 'SELECT max(id) FROM custom_visualization'], { encoding: 'utf8' }).trim());
  await invoke(driven, 'settings', 'save_settings', { newSettings: { ...stored, visuals: { ...stored.visuals, visualization: { CustomVisualization: { id: greedyId } } } } });
  const webRss = () => webProcesses(pid).reduce((sum, p) => sum + rssKiB(p.pid), 0) / 1024;
  const rssBefore = webRss();
  let peak = rssBefore;
  const sampler = setInterval(() => (peak = Math.max(peak, webRss())), 100);
  await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: session60 });
  await present(driven, 'BreathingPrompt');
  const stopLine = /custom visualization run \d+ in breathing_prompt took (\d+) MB in ([\d.]+) s, more than the (\d+) MB allowed/;
  const stop = await waitFor(() => stopLine.exec(read(session.logPath)), { what: 'the stop', timeoutMs: 60_000, intervalMs: 200 });
  await sleep(3000);
  clearInterval(sampler);
  console.log(`a module taking ~50 MB/s: stopped ${stop[2]} s after it started, at ${stop[1]} MB above the start (limit ${stop[3]} MB); ` +
    `web process RSS ${mb(rssBefore)} before, peak ${mb(peak)}, ${mb(webRss())} 3 s after the stop`);
  await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the session over', timeoutMs: 120_000, intervalMs: 500 });
  await client.close();
} finally {
  await session.stop();
}
