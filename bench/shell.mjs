// Memory and idle CPU of the program with its four windows' pages all loaded and hidden, as the
// program was before views came on demand (a release build with the test hooks, every view made
// at start): proportional set size summed over the program and the WebKit processes it started,
// and the CPU time they use over 60 s of idling, in total and per process, with the program's
// wake-ups per second (context switches of all its threads: each timer or event that wakes a
// sleeping thread is one). on-demand.mjs measures the program as it runs.
import { readFileSync, readdirSync } from 'node:fs';
import { startSession, waitFor, exited, sleep, programPath } from '../apps/desktop/tests/system/harness.mjs';

const CLOCK_TICKS = 100; // USER_HZ on Linux x86-64
const IDLE_SECONDS = 60;

function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

function pssKiB(pid) {
  return Number(/^Pss:\s+(\d+) kB/m.exec(read(`/proc/${pid}/smaps_rollup`))?.[1] ?? 0);
}

function stat(pid) {
  const text = read(`/proc/${pid}/stat`);
  if (!text) return null;
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

// The process and its descendants, with their names.
function tree(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(entry);
    if (s) parents.set(Number(entry), s.ppid);
  }
  const pids = [root];
  for (let i = 0; i < pids.length; i++) {
    for (const [pid, ppid] of parents) if (ppid === pids[i]) pids.push(pid);
  }
  return pids.map((pid) => ({ pid, name: read(`/proc/${pid}/comm`).trim() }));
}

const ticks = (procs) => procs.reduce((sum, p) => sum + (stat(p.pid)?.ticks ?? 0), 0);

// Context switches of every thread of `pid` so far.
function switches(pid) {
  let sum = 0;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const status = read(`/proc/${pid}/task/${task}/status`);
    for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)$/gm)) sum += Number(m[1]);
  }
  return sum;
}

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
