// Memory and idle CPU of the program with its four windows' pages all loaded and hidden, as the
// program was before views came on demand (a release build with the test hooks, every view made
// at start): proportional set size summed over the program and the WebKit processes it started,
// and the CPU time they use over 60 s of idling, in total and per process, with the program's
// wake-ups per second (context switches of all its threads: each timer or event that wakes a
// sleeping thread is one). on-demand.mjs measures the program as it runs.
import { startSession, waitFor, exited, sleep, programPath } from '../apps/desktop/tests/system/harness.mjs';
import { CLOCK_TICKS, pssKiB, stat, switches, ticks, tree } from '../apps/desktop/tests/system/proc-tree.mjs';

const IDLE_SECONDS = 60;

const session = await startSession();
try {
  session.writeSettings({ completed_onboarding: true }); // no onboarding: every window stays hidden
  const child = session.launch({
    program: process.env.ZEDUV_HOOKS_BIN ?? programPath,
    extraEnv: { ZEDUV_TEST_VIEWS_AT_START: '1' },
  });
  await waitFor(() => session.readLog().includes('starting (os='), { what: 'start line' });
  await waitFor(() => tree(child.pid).some((p) => p.name.startsWith('WebKitWebProces')), {
    what: 'the web process',
    timeoutMs: 30000,
  });
  await sleep(5000); // let the four pages load and settle
  const procs = tree(child.pid);
  const pss = procs.reduce((sum, p) => sum + pssKiB(p.pid), 0);
  const names = procs.map((p) => p.name).sort();

  const before = ticks(procs);
  const each = procs.map((p) => stat(p.pid)?.ticks ?? 0);
  const programBefore = stat(child.pid)?.ticks ?? 0;
  const switchesBefore = switches(child.pid);
  await sleep(IDLE_SECONDS * 1000);
  const used = (ticks(procs) - before) / CLOCK_TICKS;
  const wakeups = (switches(child.pid) - switchesBefore) / IDLE_SECONDS;
  const programCpu = (((stat(child.pid)?.ticks ?? 0) - programBefore) / CLOCK_TICKS / IDLE_SECONDS) * 100;
  const perProcess = procs.map((p, i) => `${p.name} ${((((stat(p.pid)?.ticks ?? 0) - each[i]) / CLOCK_TICKS / IDLE_SECONDS) * 100).toFixed(3)} %`);

  console.log(`processes: ${names.join(', ')}`);
  console.log(`memory with four windows loaded and hidden: ${(pss / 1024).toFixed(1)} MiB PSS (program and its WebKit processes)`);
  console.log(`idle CPU over ${IDLE_SECONDS} s: ${((used / IDLE_SECONDS) * 100).toFixed(2)} % of one core (${used.toFixed(2)} s)`);
  console.log(`idle CPU per process: ${perProcess.join(', ')}`);
  console.log(`program wake-ups while idle: ${wakeups.toFixed(1)} per second`);
  console.log(`program alone while idle: ${programCpu.toFixed(3)} % of one core, ${wakeups.toFixed(2)} wake-ups per second (the program's own threads, no WebKit process)`);
  child.kill('SIGTERM');
  await exited(child);
} finally {
  await session.stop();
}
