// A web process that ends while its page shows a reminder (a crash, an out-of-memory kill): the
// page loaded in its place knows nothing of the reminder, so the window closes and the reminder
// ends with a log line; the next reminder is shown, not refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { holdMcpPorts, startSession, waitFor } from './harness.mjs';
import { webkitProcesses } from './proc-tree.mjs';
import { connectWhenUp } from './mcp-client.mjs';
import { windowInfo } from './desktop.mjs';

const breatheTitle = 'Zeduv \u2014 Breathe';
const short = { Custom: { countdown_seconds: 0, rounds: 30, pattern: { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0 } } };

test('a reminder whose web process is killed closes, and the next one shows', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true, mcp_settings: { enabled: true } });
  const release = await holdMcpPorts();
  t.after(release);
  const app = session.launch();
  const client = await connectWhenUp(session);
  t.after(() => client.close());
  const show = async () => {
    const answer = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: short } });
    assert.equal(answer.isError, false, JSON.stringify(answer));
  };
  const mapped = () => windowInfo(session.env, breatheTitle)?.mapped;

  await show();
  await waitFor(mapped, { what: 'the breathing window on screen', timeoutMs: 60000 });
  // It mapped once its page had painted the session, with the time that took.
  assert.match(session.readLog(), /\[INFO\]\[platform::shell\] window breathing_prompt: shown \d+ ms after it was asked \(its page painted\)$/m);
  const web = webkitProcesses(app.pid).filter((p) => p.name.startsWith('WebKitWebProces'));
  assert.equal(web.length, 1);
  process.kill(web[0].pid, 'SIGKILL');

  await waitFor(() => /\[ERROR\]\[zeduv_lib::scheduler\] BreathingPrompt: the page of window breathing_prompt ended; closing it$/m.test(session.readLog()), {
    what: 'the closing line',
    timeoutMs: 30000,
  });
  assert.match(session.readLog(), /\[ERROR\]\[platform::shell\] web process of window breathing_prompt ended \(crashed\); reloading its page$/m);
  assert.match(session.readLog(), /\[INFO\]\[zeduv_lib::scheduler\] BreathingPrompt closed$/m);
  await waitFor(() => !mapped(), { what: 'the breathing window hidden' });

  // Nothing is left on the books: the next reminder is shown.
  await show();
  await waitFor(mapped, { what: 'the breathing window on screen again', timeoutMs: 60000 });
  assert.doesNotMatch(session.readLog(), /RequestedActive|already on screen/);
});
