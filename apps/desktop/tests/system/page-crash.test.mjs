// A web process that ends while its page shows a reminder (a crash, an out-of-memory kill), or
// that hangs (a stuck driver, a page in a tight loop, deep swap: here SIGSTOP): the page loaded in
// its place knows nothing of the reminder, so the window closes and the reminder ends with a log
// line; the next reminder is shown, not refused. A card whose page ends closes at once and starts
// nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { holdMcpPorts, startSession, waitFor } from './harness.mjs';
import { webkitProcesses } from './proc-tree.mjs';
import { connectWhenUp } from './mcp-client.mjs';
import { windowInfo, logLine, literal } from './desktop.mjs';
import { launchDriven, attach, inWindow, schedulerSnapshot } from './webdriver.mjs';

const breatheTitle = 'Zeduv \u2014 Breathe';
const cardTitle = 'Zeduv \u2014 Notification';
const short = { Custom: { countdown_seconds: 0, rounds: 30, pattern: { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0 } } };
const webProcess = (pid) => webkitProcesses(pid).filter((p) => p.name.startsWith('WebKitWebProces'));
const count = (text, re) => (text.match(re) ?? []).length;

test('a reminder whose web process is killed or hangs closes, and the next one shows', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
  const release = await holdMcpPorts();
  t.after(release);
  const app = session.launch();
  const client = await connectWhenUp(session);
  t.after(() => client.close());
  // A process the test stopped is never left behind stopped.
  const stopped = [];
  t.after(() => stopped.forEach((pid) => {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }));
  const show = async () => {
    const answer = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: short } });
    assert.equal(answer.isError, false, JSON.stringify(answer));
  };
  const mapped = () => windowInfo(session.env, breatheTitle)?.mapped;
  const closings = () =>
    count(session.readLog(), /\[ERROR\]\[zeduv_lib::scheduler\] BreathingPrompt: the page of window breathing_prompt ended; closing it$/gm);
  const hangs = () =>
    count(session.readLog(), /\[ERROR\]\[platform::shell\] window \w+: its page did not answer for 10 s; ending its web process$/gm);
  // Stops the one web process, the way a hang stops it.
  const stop = () => {
    const web = webProcess(app.pid);
    assert.equal(web.length, 1);
    process.kill(web[0].pid, 'SIGSTOP');
    stopped.push(web[0].pid);
    return web[0].pid;
  };
  const gone = (pid) => !webProcess(app.pid).some((p) => p.pid === pid);

  await t.test('killed while it shows', async () => {
    await show();
    await waitFor(mapped, { what: 'the breathing window on screen', timeoutMs: 60000 });
    // It mapped once its page had painted the session, with the time that took. A page just
    // started on a busy machine may take longer than the window waits: then the window maps by its
    // limit, and the page's own report, when it comes, says it painted only after that.
    const painted = /\[INFO\]\[platform::shell\] window breathing_prompt: shown \d+ ms after it was asked \(its page painted\)$/m;
    const byLimit = /\[WARN\]\[platform::shell\] window breathing_prompt: shown (\d+) ms after it was asked \(its page reported no painted frame in time\)$/m;
    const late = /\[INFO\]\[platform::shell\] window breathing_prompt: its page painted (\d+) ms after it was asked, after the window was shown$/m;
    if (!painted.test(session.readLog())) {
      assert.match(session.readLog(), byLimit);
      await waitFor(() => late.test(session.readLog()), { what: 'the page reporting its painted frame', timeoutMs: 30000 });
      const log = session.readLog();
      assert.ok(Number(late.exec(log)[1]) > Number(byLimit.exec(log)[1]), 'the page painted after the window was shown');
    }
    const web = webProcess(app.pid);
    assert.equal(web.length, 1);
    process.kill(web[0].pid, 'SIGKILL');

    await waitFor(() => closings() === 1, { what: 'the closing line', timeoutMs: 30000 });
    assert.match(session.readLog(), /\[ERROR\]\[platform::shell\] web process of window breathing_prompt ended \(crashed\); reloading its page$/m);
    assert.match(session.readLog(), /\[INFO\]\[zeduv_lib::scheduler\] BreathingPrompt closed$/m);
    await waitFor(() => !mapped(), { what: 'the breathing window hidden' });

    // Nothing is left on the books: the next reminder is shown.
    await show();
    await waitFor(mapped, { what: 'the breathing window on screen again', timeoutMs: 60000 });
    assert.doesNotMatch(session.readLog(), /RequestedActive|already on screen/);
  });

  await t.test('hung when a reminder is asked: it never maps, its web process is ended, the next one shows', async () => {
    // Closed by the user: its page runs on, hidden, in the web process that is stopped next.
    execFileSync('wmctrl', ['-c', breatheTitle], { env: session.env });
    await waitFor(() => !mapped(), { what: 'the breathing window hidden' });
    await waitFor(() => count(session.readLog(), /\[INFO\]\[zeduv_lib::scheduler\] BreathingPrompt closed$/gm) === 2, { what: 'the closed line' });
    const pid = stop();
    await show();
    // Whichever page was sent something first names itself (all share the process).
    await waitFor(() => hangs() === 1, { what: 'the hang line', timeoutMs: 30000 });
    await waitFor(() => closings() === 2, { what: 'the closing line' });
    await waitFor(() => gone(pid), { what: 'the hung web process ended' });
    assert.ok(!mapped(), 'never mapped');
    await show();
    await waitFor(mapped, { what: 'the breathing window on screen', timeoutMs: 60000 });
    assert.doesNotMatch(session.readLog(), /RequestedActive|already on screen/);
  });

  await t.test('hung while it shows: its web process is ended, the window closes', async () => {
    const pid = stop();
    // The page must answer a check now and then while its window shows.
    await waitFor(() => hangs() === 2, { what: 'the hang line', timeoutMs: 30000 });
    await waitFor(() => closings() === 3, { what: 'the closing line' });
    assert.match(session.readLog(), /\[ERROR\]\[platform::shell\] web process of window breathing_prompt ended \(terminated by the program\); reloading its page$/m);
    await waitFor(() => !mapped(), { what: 'the breathing window hidden' });
    await waitFor(() => gone(pid), { what: 'the hung web process ended' });
  });
});

// Every page runs from the start here (as WebDriver needs).
test('a card whose web process is killed closes at once and opens nothing', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  let driven = await launchDriven(session);
  const trigger = (d) =>
    inWindow(d, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), 'test_trigger', { ritual: { Interval: 'BreathingPrompt' } });
  const cardMapped = () => windowInfo(session.env, cardTitle)?.mapped;
  const cardsShown = () => count(session.readLog(), /\[INFO\]\[platform::shell\] window notification: shown \d+ ms after it was asked/g);

  assert.deepEqual(await trigger(driven), { ok: null });
  await waitFor(cardMapped, { what: 'the card on screen', timeoutMs: 60000 });
  const started = Date.now();
  const web = webProcess(driven.app.pid);
  assert.equal(web.length, 1);
  process.kill(web[0].pid, 'SIGKILL');

  await waitFor(() => !cardMapped(), { what: 'the card closed' });
  assert.ok(Date.now() - started < 10000, 'closed at once, not at the end of its 30 s');
  const log = session.readLog();
  assert.match(log, logLine('ERROR', 'zeduv_lib::notifications', literal('BreathingPrompt card closed: the page of window notification ended')));
  assert.match(log, logLine('WARN', 'zeduv_lib::scheduler', literal('BreathingPrompt: the page of its card ended; dismissed for this interval')));

  // The reminder is off the books, nothing opens, and the next one comes as usual.
  await driven.browser.deleteSession().catch(() => {});
  driven = { ...driven, ...(await attach(session, driven.driverPort)) };
  assert.equal((await schedulerSnapshot(driven)).gates.on_screen, null);
  assert.ok(!windowInfo(session.env, breatheTitle)?.mapped, 'no breathing window');
  assert.doesNotMatch(session.readLog(), /BreathingPrompt notification action=|window breathing_prompt: shown/);
  const shown = cardsShown();
  assert.deepEqual(await trigger(driven), { ok: null });
  await waitFor(() => cardsShown() > shown && cardMapped(), { what: 'the next card on screen', timeoutMs: 60000 });
});
