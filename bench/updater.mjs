// Downloading a 100 MB update from a loopback HTTPS server in the real program (a release build
// with the test hooks, pointed at the server): the download's time, the program's resident memory
// before, during and after (the package stays in memory until installed), how many "update-status"
// events the pages get, and how long a main-thread command takes meanwhile.
import { randomBytes } from 'node:crypto';
import { dirname, join, resolve } from 'node:path';

const root = resolve(dirname(new URL(import.meta.url).pathname), '..');
// The driven program is the hooks build; the signer comes from the benchmark build.
process.env.ZEDUV_UPDATE_SIGNER ??= join(dirname(process.env.ZEDUV_BIN ?? join(root, 'build/bench/zeduv')), 'libs/platform/update_client/update_signer');
if (process.env.ZEDUV_HOOKS_BIN) process.env.ZEDUV_BIN = process.env.ZEDUV_HOOKS_BIN;
const { startSession, waitFor, sleep } = await import('../apps/desktop/tests/system/harness.mjs');
const { launchDriven, inWindow } = await import('../apps/desktop/tests/system/webdriver.mjs');
const { startUpdates } = await import('../apps/desktop/tests/system/updates.mjs');
const { rssKiB } = await import('../apps/desktop/tests/system/proc-tree.mjs');

const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(p * (sorted.length - 1))];
};

const session = await startSession();
try {
  const updates = await startUpdates(session);
  const size = 100 * 1024 * 1024;
  const pkg = randomBytes(size);
  updates.server.set('/pkg/big', { body: pkg });
  updates.offer('1.7.0', `${updates.server.origin}/pkg/big`, updates.sign(pkg));
  session.writeSettings({ completed_onboarding: true, auto_download_updates: false });
  const driven = await launchDriven(session, { extraEnv: updates.env({ firstCheck: 86400 }) });
  const pid = driven.app.pid;
  const page = async (fn, ...args) => (await inWindow(driven, 'settings', fn, ...args)).ok;

  await page(async () => {
    window.__events = 0;
    await window.__ZEDUV_IPC__.listen('update-status', () => (window.__events += 1));
  });
  await page(() => window.__ZEDUV_IPC__.invoke('updater_check'));
  await sleep(2000);
  const baseline = rssKiB(pid);

  // The download runs in the background; the page times a main-thread command every 20 ms.
  await page(() => {
    window.__latencies = [];
    window.__done = false;
    void window.__ZEDUV_IPC__.invoke('updater_download').then(() => (window.__done = true));
    const probe = async () => {
      while (!window.__done) {
        const t0 = performance.now();
        await window.__ZEDUV_IPC__.invoke('updater_status');
        window.__latencies.push(performance.now() - t0);
        await new Promise((r) => setTimeout(r, 20));
      }
    };
    void probe();
  });
  const started = performance.now();
  let peak = 0;
  await waitFor(
    async () => {
      peak = Math.max(peak, rssKiB(pid));
      return page(() => window.__done);
    },
    { what: 'the download', timeoutMs: 600000, intervalMs: 100 },
  );
  const seconds = (performance.now() - started) / 1000;
  const status = await page(() => window.__ZEDUV_IPC__.invoke('updater_status'));
  if (status.state !== 'ready') throw new Error(`download ended in ${JSON.stringify(status)}`);
  await sleep(1000);
  const after = rssKiB(pid);
  const events = await page(() => window.__events);
  const latencies = await page(() => window.__latencies);
  const limit = baseline + size / 1024 + 16 * 1024;

  console.log(`100 MiB package over loopback HTTPS, verified: ${seconds.toFixed(2)} s (${(100 / seconds).toFixed(1)} MiB/s)`);
  console.log(`core RSS: before ${mib(baseline)}, peak during ${mib(peak)}, after ${mib(after)} (limit baseline + package + 16 MiB = ${mib(limit)}: ${Math.max(peak, after) <= limit ? 'within' : 'OVER'})`);
  console.log(`"update-status" events for the check and download: ${events}`);
  console.log(`updater_status round trip during the download: median ${percentile(latencies, 0.5).toFixed(2)} ms, p95 ${percentile(latencies, 0.95).toFixed(2)} ms, max ${Math.max(...latencies).toFixed(2)} ms (${latencies.length} calls)`);
} finally {
  await session.stop();
}
