// Zeduv at rest and around a reminder, measured from outside on a release build with web views
// made on demand (no WebDriver: it would keep every page alive):
//  - idle, nothing shown: memory (PSS and written memory) of the program and any WebKit process,
//    60 s after launch, then CPU and wake-ups over 60 s;
//  - the tray's "Settings" (through a stand-in panel) to the settings page painted with its texts,
//    cold, on a freshly launched program;
//  - a main reminder one minute after a saved change: from its due time (when the log says it is
//    due) to the card on screen with its texts; from a click on the card's "Start now" to the
//    breathing window showing the orb (and with it the phase text); 90 s after the session's
//    window hides: memory and WebKit processes;
//  - the tray's "Settings" to the settings page painted, cold, after that session.
// "Painted" means showing the content (texts, the orb) over at least half of the window, not a
// first fill (bench/paint.mjs).
//
// ZEDUV_BIN is the release program (scripts/bench builds build/bench/zeduv); the reminder part
// needs the stand-in panel of a release build with the test hooks (ZEDUV_HOOKS_BIN, default
// build/bench-hooks/zeduv; its hooks stay off without their environment).
import { spawnSync, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { whenPainted } from './paint.mjs';
import { CLOCK_TICKS, dirtyKiB, pssKiB, switches, ticks, tree } from '../apps/desktop/tests/system/proc-tree.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const reminderPart = process.argv.includes('--reminder');
const hooksBin = process.env.ZEDUV_HOOKS_BIN ?? join(root, 'build/bench-hooks/zeduv');
// Reads whether a window is painted; built with the test hooks.
const probe = join(dirname(hooksBin), 'paint_probe');
// The reminder part runs in a process of its own, on the build with the stand-in panel.
process.env.ZEDUV_BIN = reminderPart ? hooksBin : (process.env.ZEDUV_BIN ?? join(root, 'build/bench/zeduv'));
const { startSession, waitFor, exited, sleep } = await import('../apps/desktop/tests/system/harness.mjs');
const { windowInfo } = await import('../apps/desktop/tests/system/desktop.mjs');

const SETTLE_SECONDS = Number(process.env.ZEDUV_BENCH_SETTLE_SECONDS ?? 60);
const IDLE_SECONDS = Number(process.env.ZEDUV_BENCH_IDLE_SECONDS ?? 60);
const AFTER_SESSION_SECONDS = 90;

const mib = (kib) => (kib / 1024).toFixed(1);
function memory(pid) {
  const procs = tree(pid);
  const pss = procs.reduce((s, p) => s + pssKiB(p.pid), 0);
  const dirty = procs.reduce((s, p) => s + dirtyKiB(p.pid), 0);
  const web = procs.filter((p) => p.name.startsWith('WebKit')).map((p) => p.name);
  return { pss, dirty, web, text: `PSS ${mib(pss)} MiB, private dirty ${mib(dirty)} MiB, WebKit processes: ${web.length ? web.join(', ') : 'none'}` };
}

// ---- idle, nothing shown ----
if (!reminderPart) {
  const session = await startSession();
  try {
    session.writeSettings({ completed_onboarding: true });
    const launched = performance.now();
    const child = session.launch();
    await waitFor(() => session.readLog().includes('schedulers started'), { intervalMs: 2, what: 'end of start-up', timeoutMs: 30000 });
    console.log(`launch to "schedulers started": ${Math.round(performance.now() - launched)} ms`);
    await sleep(Math.max(0, SETTLE_SECONDS * 1000 - (performance.now() - launched)));
    console.log(`idle ${SETTLE_SECONDS} s after launch, nothing shown: ${memory(child.pid).text}`);
    const procs = tree(child.pid);
    const [t0, w0] = [ticks(procs), switches(child.pid)];
    await sleep(IDLE_SECONDS * 1000);
    const cpu = ((ticks(procs) - t0) / CLOCK_TICKS / IDLE_SECONDS) * 100;
    const wakeups = (switches(child.pid) - w0) / IDLE_SECONDS;
    console.log(`idle over the next ${IDLE_SECONDS} s: CPU ${cpu.toFixed(3)} % of one core, program wake-ups ${wakeups.toFixed(2)} per second`);
    child.kill('SIGTERM');
    await exited(child);
  } finally {
    await session.stop();
  }
}

// ---- a reminder, a session, the settings window ----
if (!reminderPart) {
  if (existsSync(join(dirname(hooksBin), 'fake_watcher')) && existsSync(probe)) {
    spawnSync(process.execPath, [fileURLToPath(import.meta.url), '--reminder'], { stdio: 'inherit' });
  } else {
    console.log(`reminder part skipped: no stand-in panel or paint probe beside ${hooksBin}`);
  }
} else {
  const { startPanel } = await import('../apps/desktop/tests/system/panel.mjs');
  const { connectWhenUp } = await import('../apps/desktop/tests/system/mcp-client.mjs');
  const findIn = (session) => (title) => () => {
    const w = windowInfo(session.env, title);
    return w && w.mapped ? w.id : null;
  };

  // The settings window on a program just launched: nothing of WebKit is running yet.
  {
    const session = await startSession();
    try {
      session.writeSettings({ completed_onboarding: true });
      const panel = await startPanel(session);
      const child = session.launch();
      await waitFor(() => session.readLog().includes('schedulers started'), { intervalMs: 10, what: 'end of start-up', timeoutMs: 30000 });
      await sleep(2000);
      const opened = performance.now();
      await panel.click('Settings');
      const settings = await whenPainted(session.env, findIn(session)('Zeduv'), { probe, content: 'text', timeoutMs: 30_000 });
      console.log(`tray "Settings" to the settings page painted (cold, fresh program): ${settings === null ? 'never' : `${Math.round(settings - opened)} ms`}`);
      child.kill('SIGTERM');
      await exited(child);
    } finally {
      await session.stop();
    }
  }

  const session = await startSession();
  try {
    session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
    const panel = await startPanel(session);
    const child = session.launch();
    const client = await connectWhenUp(session);
    const find = findIn(session);

    // The main reminder one minute from now; one short round, so that the session ends soon.
    const saved = performance.now();
    const answer = await client.callTool({
      name: 'update_settings',
      arguments: {
        settings: {
          scheduler: { interval: { mode: 'fixed', minutes: 1 }, active_hours: null },
          micro_reminders: { enabled: false, interval_minutes: 20 },
          pattern: { Static: { preset_id: 1, countdown_seconds: 0, rounds: 1 } },
        },
      },
    });
    if (answer.isError) throw new Error(JSON.stringify(answer));
    // The due moment is when the log says so (read every few milliseconds), not assumed.
    const dueLine = /BreathingPrompt\W* due, showing/;
    const due = waitFor(() => dueLine.test(session.readLog()) && performance.now(), { intervalMs: 5, what: 'the reminder due', timeoutMs: 120_000 });
    const card = await whenPainted(session.env, find('Zeduv \u2014 Notification'), { probe, content: 'text', timeoutMs: 120_000 });
    console.log(`card painted with its texts after its due time: ${card === null ? 'never' : `${Math.round(card - (await due))} ms`}`);

    // "Start now" is the card's first button, at the left of its button row.
    const id = find('Zeduv \u2014 Notification')();
    const clicked = performance.now();
    const x = Number(process.env.ZEDUV_BENCH_START_X ?? 70);
    const y = Number(process.env.ZEDUV_BENCH_START_Y ?? 104);
    execFileSync('xdotool', ['mousemove', '--window', id, String(x), String(y), 'click', '1'], { env: session.env });
    const frame = await whenPainted(session.env, find('Zeduv \u2014 Breathe'), { probe, content: 'orb', timeoutMs: 30_000 });
    console.log(`card answer to the breathing window showing the orb and the phase text: ${frame === null ? 'never' : `${Math.round(frame - clicked)} ms`}`);
    // No further reminder while the rest is measured.
    await client.callTool({
      name: 'update_settings',
      arguments: { settings: { scheduler: { interval: { mode: 'fixed', minutes: 45 }, active_hours: null } } },
    });

    await waitFor(() => !find('Zeduv \u2014 Breathe')(), { what: 'the session over', timeoutMs: 180_000, intervalMs: 200 });
    await sleep(AFTER_SESSION_SECONDS * 1000);
    console.log(`${AFTER_SESSION_SECONDS} s after the session's window hid: ${memory(child.pid).text}`);
    // What made and released the pages so far, to read the figures by.
    for (const l of session.readLog().split('\n').filter((l) => /view (made|released)|did not start|card not shown|notification action/.test(l)))
      console.log(`  ${l}`);

    const opened = performance.now();
    await panel.click('Settings');
    const settings = await whenPainted(session.env, find('Zeduv'), { probe, content: 'text', timeoutMs: 30_000 });
    console.log(`tray "Settings" to the settings page painted (cold, after a session): ${settings === null ? 'never' : `${Math.round(settings - opened)} ms`}`);
    await client.close();
    child.kill('SIGTERM');
    await exited(child);
  } finally {
    await session.stop();
  }
}
