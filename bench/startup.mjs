// Time from launch to the start line in the log, and the program's memory once started
// (proportional set size of the program and every process it started).
import { readFileSync, readdirSync } from 'node:fs';
import { startSession, waitFor, exited, sleep } from '../apps/desktop/tests/system/harness.mjs';

function pssKiB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(text)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// The process and its descendants.
function treePids(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch {}
  }
  const pids = [root];
  for (let i = 0; i < pids.length; i++) {
    for (const [pid, ppid] of parents) if (ppid === pids[i]) pids.push(pid);
  }
  return pids;
}

const runs = 5;
const startTimes = [];
let pss = 0;
for (let i = 0; i < runs; i++) {
  const session = await startSession();
  try {
    const begin = process.hrtime.bigint();
    const child = session.launch();
    await waitFor(() => session.readLog().includes('starting (os='), { intervalMs: 2, what: 'start line' });
    startTimes.push(Number(process.hrtime.bigint() - begin) / 1e6);
    if (i === runs - 1) {
      await sleep(2000); // let start-up settle
      pss = treePids(child.pid).reduce((sum, pid) => sum + pssKiB(pid), 0);
    }
    child.kill('SIGTERM');
    await exited(child);
  } finally {
    await session.stop();
  }
}
startTimes.sort((a, b) => a - b);
console.log(`launch to start line: median ${startTimes[Math.floor(runs / 2)].toFixed(1)} ms, min ${startTimes[0].toFixed(1)} ms, max ${startTimes[runs - 1].toFixed(1)} ms (${runs} runs)`);
console.log(`memory after start: ${(pss / 1024).toFixed(1)} MiB PSS (program and its child processes)`);
