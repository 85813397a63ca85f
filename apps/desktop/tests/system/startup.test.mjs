import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, waitFor, exited, sleep, within } from './harness.mjs';

const startLine = /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[zeduv_lib\] Zeduv \d+\.\d+\.\d+ starting \(os=linux arch=x86_64 debug=(true|false)\)$/m;

test('the program starts, writes its start line, refuses a second instance and ends on SIGTERM', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());

  const first = session.launch();
  await waitFor(() => startLine.test(session.readLog()), { what: 'the start line in logs/zeduv.log' });
  // Start-up goes on logging (the database, the built-in presets); the snapshot is taken after it.
  await waitFor(() => session.readLog().includes('builtin presets synced'), { what: 'the end of start-up' });
  const logBefore = session.readLog();

  const second = session.launch();
  const result = await within(exited(second), 2000, 'still running');
  assert.deepEqual(result, { code: 0, signal: null }, `second launch: ${second.output}`);
  // Give the running instance a moment in which a stray line would show up.
  await sleep(300);
  assert.equal(session.readLog(), logBefore, 'the running instance logged nothing for the second launch');
  assert.equal(first.exitCode, null, 'the first instance is still running');

  first.kill('SIGTERM');
  assert.deepEqual(await exited(first), { code: 0, signal: null });
});
