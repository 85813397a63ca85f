// The program hears the system wake from sleep: logind's PrepareForSleep(false) on the system bus
// (here a bus of the test's own, with a stand-in owning logind's name) makes the reminder
// scheduler look at its clocks again at once; going to sleep does not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { programPath, startSession, waitFor } from './harness.mjs';

const looked = /\[INFO\]\[zeduv_lib::scheduler\] the system woke from sleep: looking at the reminders again$/gm;

test('a wake from sleep makes the scheduler look again; going to sleep does not', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });

  const bus = session.spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1']);
  await waitFor(() => bus.output.includes('\n'), { what: 'the system bus stand-in' });
  const systemBus = bus.output.split('\n')[0];
  const logind = spawn(join(dirname(programPath), 'fake_logind'), [], {
    env: { ...session.env, DBUS_SYSTEM_BUS_ADDRESS: systemBus },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  session.onStop(() => logind.kill());
  const lines = [];
  createInterface({ input: logind.stdout }).on('line', (l) => lines.push(l));
  await waitFor(() => lines.includes('ready'), { what: 'the logind stand-in' });
  const send = async (what) => {
    const sent = lines.filter((l) => l === 'sent').length;
    logind.stdin.write(`${what}\n`);
    await waitFor(() => lines.filter((l) => l === 'sent').length === sent + 1, { what: `${what} sent` });
  };

  session.launch({ extraEnv: { DBUS_SYSTEM_BUS_ADDRESS: systemBus } });
  await waitFor(() => session.readLog().includes('schedulers started'), { what: 'start-up', timeoutMs: 60000 });
  await waitFor(() => session.readLog().includes('watching for the system to wake from sleep'), { what: 'the subscription' });
  const count = () => (session.readLog().match(looked) ?? []).length;
  assert.equal(count(), 0);
  await send('wake');
  await waitFor(() => count() === 1, { what: 'the wake heard' });
  await send('sleep');
  await send('wake');
  await waitFor(() => count() === 2, { what: 'the second wake heard' });
  assert.equal(count(), 2, 'going to sleep makes no look of its own');
  assert.doesNotMatch(session.readLog(), /waking from sleep not watched/);
});
