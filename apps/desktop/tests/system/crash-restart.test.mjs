// A WebKit helper that dies while it starts: WebKit's launcher then ends the program with a fatal
// error (SIGTRAP). The program starts itself again at once, in the same process, with the pause
// the user had set, and logs what happened; a crash loop ends it after a few restarts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { startSession, waitFor, exited, within } from './harness.mjs';
import { launchDriven, attach, inWindow } from './webdriver.mjs';
import { tree, readProc } from './proc-tree.mjs';

const helpers = (pid, name) => tree(pid).filter((p) => p.name.startsWith(name) && p.pid !== pid);
// A helper that was not there before, killed the moment it shows: it dies before it has told
// WebKit's launcher its process id.
async function killAtLaunch(pid, name, known) {
  const fresh = await waitFor(() => helpers(pid, name).find((p) => !known.has(p.pid)), {
    what: `a new ${name}`,
    intervalMs: 2,
    timeoutMs: 60000,
  });
  process.kill(fresh.pid, 'SIGKILL');
  return fresh.pid;
}
// The descriptors above the standard three that a program started in its place would inherit
// (not close-on-exec), by what they refer to.
function inheritable(pid) {
  const out = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`).map(Number).filter((n) => n > 2)) {
    try {
      const flags = parseInt(/^flags:\s+(\d+)$/m.exec(readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'))[1], 8);
      if (!(flags & 0o2000000)) out.push(readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      // closed meanwhile
    }
  }
  return out.sort();
}
const restartLine = /\[ERROR\]\[zeduv_lib\] restarted after the program ended on signal 5 \(Trace\/breakpoint trap\): readPIDFromPeer: /gm;
const count = (text, re) => (text.match(re) ?? []).length;

test('a helper killed at launch: the program starts again with its pause', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.expectCrashes();
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  const { app } = driven;
  const invoke = async (d, command, args = {}) => {
    const answer = await inWindow(d, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
    assert.ok(!('err' in answer), `${command}: ${answer.err}`);
    return answer.ok;
  };
  await invoke(driven, 'test_pause_for', { seconds: 3600 });
  const firstRun = inheritable(app.pid);

  // The running web process ends; the views load again in a new one, which is killed at once.
  const web = helpers(app.pid, 'WebKitWebProces');
  assert.equal(web.length, 1);
  const known = new Set(web.map((p) => p.pid));
  process.kill(web[0].pid, 'SIGKILL');
  known.add(await killAtLaunch(app.pid, 'WebKitWebProces', known));
  await waitFor(() => count(session.readLog(), restartLine) === 1, { what: 'the restart line', timeoutMs: 60000 });

  // The restarted program starts its helpers anew: its network process is killed at launch too.
  const networks = new Set(helpers(app.pid, 'WebKitNetworkPr').map((p) => p.pid));
  await killAtLaunch(app.pid, 'WebKitNetworkPr', networks);
  await waitFor(() => count(session.readLog(), restartLine) === 2, { what: 'the second restart line', timeoutMs: 60000 });
  await waitFor(() => count(session.readLog(), /\[INFO\]\[zeduv_lib\] schedulers started$/gm) === 3, {
    what: 'the reminders started a third time',
    timeoutMs: 60000,
  });
  assert.equal(app.exitCode, null, 'the program runs');
  assert.equal(app.signalCode, null);
  // Each restarted run says its pause holds on, just after its reminders start.
  await waitFor(() => count(session.readLog(), /\[INFO\]\[zeduv_lib\] the pause set before the restart holds on \(until:\d+\)$/gm) === 2, {
    what: 'the pause held on by both restarted runs',
    timeoutMs: 30000,
  });
  // What the crashed runs had open went with them: the third run holds no more of it than the first.
  const thirdRun = inheritable(app.pid);
  assert.ok(thirdRun.length <= firstRun.length, `first run ${JSON.stringify(firstRun)}, third ${JSON.stringify(thirdRun)}`);

  // The same program, its pause in force: the reminders stay held back.
  await driven.browser.deleteSession().catch(() => {});
  const again = { ...driven, ...(await attach(session, driven.driverPort)) };
  assert.equal(await invoke(again, 'test_is_paused'), true);
  // The crashed runs' helpers are gone, none left behind as a zombie.
  await waitFor(() => tree(app.pid).every((p) => !/^State:\s+Z/m.test(readProc(`/proc/${p.pid}/status`))), {
    what: 'no zombie helper',
  });
});

test('a crash loop ends the program after a few restarts', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.expectCrashes();
  session.writeSettings({});  // the settings window opens at start, and with it the helpers
  // As handed over by the third restart in a row, a moment ago.
  const since = Math.floor(Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]));
  const app = session.launch({ extraEnv: { ZEDUV_RESTARTED: `5,3,${since}` } });
  await killAtLaunch(app.pid, 'WebKitNetworkPr', new Set());
  const end = await within(exited(app), 60000);
  assert.deepEqual(end, { code: null, signal: 'SIGTRAP' });
  const log = session.readLog();
  assert.equal(count(log, /\] Zeduv [\d.]+ starting/gm), 1, 'not started again');
  // The last crash says so in the log, as a restart would have.
  assert.match(
    log,
    /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[ERROR\]\[zeduv_lib\] the program ended on signal 5 \(Trace\/breakpoint trap\): readPIDFromPeer: .*; not restarted after 3 restarts in a row$/m,
  );
});

test('a crash once the program quits ends it: the user asked it to', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.expectCrashes();
  session.writeSettings({ completed_onboarding: true });
  const app = session.launch({ extraEnv: { ZEDUV_TEST_CRASH_AT_QUIT: '1' } });
  await waitFor(() => /\] schedulers started$/m.test(session.readLog()), { what: 'the schedulers started' });
  app.kill('SIGTERM');
  assert.deepEqual(await within(exited(app), 20000), { code: null, signal: 'SIGSEGV' });
  const log = session.readLog();
  assert.equal(count(log, /\] Zeduv [\d.]+ starting/gm), 1, 'not started again');
  assert.match(log, /\[ERROR\]\[zeduv_lib\] the program ended on signal 11 \(Segmentation fault\); quitting, not restarted$/m);
});
