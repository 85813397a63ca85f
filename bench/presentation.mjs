// Reminders reaching the screen, in the real program: the latency from a StartNow answer on the
// card to "reminder-triggered" arriving (both read with the card page's clock), over repeated due
// main reminders; and one 50 ms scheduler snapshot subscription: messages per second, bytes per
// message and the program's CPU while it streams.
//
// Needs a release build with the test hooks (WebDriver, the engine's trigger):
// ZEDUV_HOOKS_BIN, default build/bench-hooks/zeduv (scripts/bench builds it).
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, waitFor, sleep, repoRoot } from '../apps/desktop/tests/system/harness.mjs';
import { launchDriven } from '../apps/desktop/tests/system/webdriver.mjs';
import { invoke, page, isVisible } from '../apps/desktop/tests/system/reminders.mjs';
import { ticksOf } from '../apps/desktop/tests/system/proc-tree.mjs';

const bin = process.env.ZEDUV_HOOKS_BIN ?? join(repoRoot, 'build/bench-hooks/zeduv');
if (!existsSync(bin)) {
  console.log(`skipped: no release build with test hooks at ${bin}`);
  process.exit(0);
}
process.env.ZEDUV_BIN = bin;
const ROUNDS = 10;
const STREAM_SECONDS = 10;

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))];

const session = await startSession();
try {
  session.writeSettings({ completed_onboarding: true, visuals: { fullscreen: false, visualization: { FlatOrbVisualization: {} }, theme: 'Dark' } });
  const driven = await launchDriven(session);

  // The card window leaves the card page for a page with only the bridge, which answers every
  // card with StartNow and notes when it answered and when the window was announced.
  await page(driven, 'notification', () => { setTimeout(() => { location.href = '/bench-card.txt'; }, 0); });
  await waitFor(async () => (await page(driven, 'notification', () => location.pathname === '/bench-card.txt' && !!window.__ZEDUV_IPC__).catch(() => false)) === true,
    { what: 'the bench card page' });
  await page(driven, 'notification', async () => {
    window.__rounds = [];
    await window.__ZEDUV_IPC__.listen('notification', () => {
      window.__rounds.push({ answered: performance.now() });
      window.__ZEDUV_IPC__.emit('breathing-prompt-action', 'StartNow');
    });
    await window.__ZEDUV_IPC__.listen('reminder-triggered', () => {
      const last = window.__rounds.at(-1);
      if (last && last.triggered === undefined) last.triggered = performance.now();
    });
  });

  for (let i = 0; i < ROUNDS; i++) {
    await invoke(driven, 'settings', 'test_trigger', { ritual: { Interval: 'BreathingPrompt' } });
    await waitFor(async () => (await page(driven, 'notification', () => window.__rounds)).at(-1)?.triggered !== undefined && (await page(driven, 'notification', () => window.__rounds)).length === i + 1,
      { what: `round ${i + 1}`, timeoutMs: 60_000 });
    await invoke(driven, 'settings', 'close_prompt', { window: 'BreathingPrompt' });
    await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the window hidden' });
    await sleep(1200); // the card's window is handed back one second after the answer
  }
  const latencies = (await page(driven, 'notification', () => window.__rounds)).map((r) => r.triggered - r.answered).sort((a, b) => a - b);
  console.log(`StartNow answer to "reminder-triggered" over ${ROUNDS} reminders: p50 ${quantile(latencies, 0.5).toFixed(1)} ms, max ${latencies.at(-1).toFixed(1)} ms`);

  // One 50 ms snapshot subscription.
  await sleep(2000);
  const before = ticksOf(driven.app.pid);
  const started = Date.now();
  await page(driven, 'settings', async () => {
    window.__stream = { count: 0, bytes: 0, first: null, last: null };
    window.__streamId = await window.__ZEDUV_IPC__.invoke('scheduler_snapshot_subscribe', {
      intervalMs: 50,
      onSnapshot: window.__ZEDUV_IPC__.channel((m) => {
        const s = window.__stream;
        const now = performance.now();
        s.first ??= now;
        s.last = now;
        s.count += 1;
        s.bytes += JSON.stringify(m).length;
      }),
    });
  });
  await sleep(STREAM_SECONDS * 1000);
  const stream = await page(driven, 'settings', async () => {
    await window.__ZEDUV_IPC__.invoke('scheduler_snapshot_unsubscribe', { id: window.__streamId });
    return window.__stream;
  });
  const cpu = ((ticksOf(driven.app.pid) - before) / 100 / ((Date.now() - started) / 1000)) * 100;
  const rate = (stream.count - 1) / ((stream.last - stream.first) / 1000);
  console.log(`one 50 ms snapshot subscription: ${rate.toFixed(1)} messages per second, ${Math.round(stream.bytes / stream.count)} bytes per message (as the page writes it), program CPU ${cpu.toFixed(1)} % of one core`);
} finally {
  await session.stop();
}
