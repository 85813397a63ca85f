// Time from launch to the start line and to the end of start-up ("schedulers started") in the
// log, and the program's memory once started with its windows loaded and hidden (proportional
// set size of the program and every process it started). Onboarding is marked done, so that no
// window shows.
import { startSession, waitFor, exited, sleep } from '../apps/desktop/tests/system/harness.mjs';
import { pssKiB, tree } from '../apps/desktop/tests/system/proc-tree.mjs';

const runs = 5;
const startTimes = [];
const readyTimes = [];
let pss = 0;
for (let i = 0; i < runs; i++) {
  const session = await startSession();
  try {
    session.writeSettings({ completed_onboarding: true });
    const begin = process.hrtime.bigint();
    const child = session.launch();
    await waitFor(() => session.readLog().includes('starting (os='), { intervalMs: 2, what: 'start line' });
    startTimes.push(Number(process.hrtime.bigint() - begin) / 1e6);
    await waitFor(() => session.readLog().includes('schedulers started'), { intervalMs: 2, what: 'end of start-up' });
    readyTimes.push(Number(process.hrtime.bigint() - begin) / 1e6);
    if (i === runs - 1) {
      await sleep(5000); // let the four pages load and settle
      pss = tree(child.pid).reduce((sum, p) => sum + pssKiB(p.pid), 0);
    }
    child.kill('SIGTERM');
    await exited(child);
  } finally {
    await session.stop();
  }
}
const report = (what, times) => {
  times.sort((a, b) => a - b);
  console.log(`${what}: median ${times[Math.floor(runs / 2)].toFixed(1)} ms, min ${times[0].toFixed(1)} ms, max ${times[runs - 1].toFixed(1)} ms (${runs} runs)`);
};
report('launch to start line', startTimes);
report('launch to "schedulers started"', readyTimes);
console.log(`memory after start, windows loaded and hidden: ${(pss / 1024).toFixed(1)} MiB PSS (program and its child processes)`);
