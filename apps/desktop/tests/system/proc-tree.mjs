// A process and its descendants as /proc shows them (the program and its WebKit web and network
// processes): their names, memory, CPU time and wake-ups. Node's built-ins only, so that the
// system tests and the benchmarks (plain node) share it. A process or thread that ends while it
// is read counts as empty.
import { readFileSync, readdirSync } from 'node:fs';

// Clock ticks per second of the CPU times in /proc (USER_HZ on Linux x86-64).
export const CLOCK_TICKS = 100;

// The text of a /proc file, or '' when it is gone.
export function readProc(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

// A stat file (/proc/<pid>/stat or a thread's /proc/<pid>/task/<tid>/stat): the name, the
// parent and the CPU time so far in clock ticks (user and system), or null when it is gone.
export function statAt(path) {
  const text = readProc(path);
  if (!text) return null;
  // The name may hold spaces and parentheses: it ends at the last ")".
  const close = text.lastIndexOf(')');
  const fields = text.slice(close + 2).split(' ');
  return { name: text.slice(text.indexOf('(') + 1, close), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}
export const stat = (pid) => statAt(`/proc/${pid}/stat`);

// The CPU time of a process so far, in clock ticks (0 when it is gone).
export const ticksOf = (pid) => stat(pid)?.ticks ?? 0;
// The same summed over processes given as { pid }.
export const ticks = (procs) => procs.reduce((sum, p) => sum + ticksOf(p.pid), 0);

// The CPU time the program ("zeduv") and its web processes ("web") use while `during` runs, in
// percent of one core, over processes given as { pid, name }.
export async function cpuWhile(procs, during) {
  const before = procs.map((p) => ticksOf(p.pid));
  const start = Date.now();
  await during();
  const seconds = (Date.now() - start) / 1000;
  const out = {};
  procs.forEach((p, i) => {
    const key = p.name.startsWith('WebKitWebProces') ? 'web' : p.name === 'zeduv' ? 'zeduv' : null;
    if (key) out[key] = (out[key] ?? 0) + ((ticksOf(p.pid) - before[i]) / CLOCK_TICKS / seconds) * 100;
  });
  return out;
}

// The process `root` and its descendants as { pid, name }, the root first, then each generation.
export function tree(root) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(entry);
    if (!s) continue;
    parents.set(Number(entry), s.ppid);
    names.set(Number(entry), s.name);
  }
  const pids = [root];
  for (let i = 0; i < pids.length; i++) for (const [pid, ppid] of parents) if (ppid === pids[i]) pids.push(pid);
  return pids.map((pid) => ({ pid, name: names.get(pid) ?? readProc(`/proc/${pid}/comm`).trim() }));
}

// The WebKit helper processes (web, network) below `pid`, as { pid, name }.
export const webkitProcesses = (pid) => tree(pid).slice(1).filter((p) => p.name.startsWith('WebKit'));
// The web processes alone (the name as the kernel keeps it, cut to 15 characters).
export const webProcesses = (pid) => tree(pid).filter((p) => p.name.startsWith('WebKitWebProces'));

// A field of /proc/<pid>/smaps_rollup in KiB: "Pss" (the process's share of the memory it maps),
// "Private_Dirty" (the memory it has written: unlike PSS it does not change when other programs
// map the same libraries, so it compares runs on a shared machine). 0 when the process is gone.
export const rollupKiB = (pid, field) =>
  Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readProc(`/proc/${pid}/smaps_rollup`))?.[1] ?? 0);
export const pssKiB = (pid) => rollupKiB(pid, 'Pss');
export const dirtyKiB = (pid) => rollupKiB(pid, 'Private_Dirty');
// The resident memory of a process (VmRSS of /proc/<pid>/status) in KiB.
export const rssKiB = (pid) => Number(/^VmRSS:\s+(\d+) kB/m.exec(readProc(`/proc/${pid}/status`))?.[1] ?? 0);

// The context switches of one thread's status text: each wake-up of a sleeping thread is one.
const switchesIn = (status) =>
  [...status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)$/gm)].reduce((sum, m) => sum + Number(m[1]), 0);
const threadsOf = (pid) => {
  try {
    return readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
};
// The context switches of every thread of the process so far.
export const switches = (pid) =>
  threadsOf(pid).reduce((sum, tid) => sum + switchesIn(readProc(`/proc/${pid}/task/${tid}/status`)), 0);
// The same per thread, as "<thread name>#<tid>" → count.
export function switchesByThread(pid) {
  const counts = new Map();
  for (const tid of threadsOf(pid)) {
    const status = readProc(`/proc/${pid}/task/${tid}/status`);
    const name = /^Name:\s+(.*)$/m.exec(status)?.[1];
    if (name !== undefined) counts.set(`${name}#${tid}`, switchesIn(status));
  }
  return counts;
}
// The CPU time of every thread of the processes given as { pid, name }: "process/thread (tid)" → ticks.
export function threadTicks(procs) {
  const out = new Map();
  for (const p of procs) {
    for (const tid of threadsOf(p.pid)) {
      const s = statAt(`/proc/${p.pid}/task/${tid}/stat`);
      if (s) out.set(`${p.name}/${s.name} (${tid})`, s.ticks);
    }
  }
  return out;
}
