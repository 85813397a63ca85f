// Web views made on demand in the real program: a session asked for the moment the MCP server is
// up (before any page exists) plays to its end and is recorded, and so does the next one; a
// window hidden a while gives its view up (the web processes end with the last one, then the
// program lets go of its heap and library pages), and its next show makes it again with a working
// page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { holdMcpPorts, startSession, waitFor } from './harness.mjs';
import { webkitProcesses } from './proc-tree.mjs';
import { connectWhenUp } from './mcp-client.mjs';
import { records } from './reminders.mjs';

const flatOrb = { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } };
const short = { Custom: { countdown_seconds: 0, rounds: 1, pattern: { inhale: 2, hold_in: 0, exhale: 2, hold_out: 0 } } };

test('sessions asked through MCP with no page made yet, and views released after hiding', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({
    completed_onboarding: true,
    mcp_settings: { enabled: true },
    visuals: { fullscreen: false, visualization: flatOrb, theme: 'Dark' },
  });
  const release = await holdMcpPorts();
  t.after(release);
  const app = session.launch({ extraEnv: { ZEDUV_TEST_VIEW_RELEASE_MS: '3000' } });
  const client = await connectWhenUp(session);
  t.after(() => client.close());
  const count = (re) => (session.readLog().match(new RegExp(re.source, 'gm')) ?? []).length;
  const started = /\[INFO\]\[platform::shell\] window breathing_prompt: page started \d+ ms after its view was made \(shown\)$/;
  const released = /\[INFO\]\[platform::shell\] window breathing_prompt: view released \(hidden\)$/;

  await t.test('the first session, asked at once, plays and is recorded', async () => {
    assert.equal(count(/window \w+: view made/), 0, 'no view before the session');
    const answer = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: short } });
    assert.equal(answer.isError, false, JSON.stringify(answer));
    await waitFor(() => records(session).length === 1, { what: 'the first session recorded', timeoutMs: 90000, intervalMs: 250 });
    assert.equal(records(session)[0].completion_type, 'finished');
    assert.equal(count(started), 1, 'a cold start, with its time in the log');
  });

  await t.test('the hidden window gives its view up and the web processes end', async () => {
    await waitFor(() => count(released) === 1, { what: 'the breathing window released', timeoutMs: 30000, intervalMs: 100 });
    await waitFor(() => webkitProcesses(app.pid).length === 0, { what: 'no WebKit process left', timeoutMs: 30000, intervalMs: 100 });
    // Then the program hands back its heap and its mappings of the libraries' clean pages.
    const freed = /\[INFO\]\[platform::shell\] released the web views' memory \(\d+ MiB of library pages\)$/;
    await waitFor(() => count(freed) === 1, { what: "the web views' memory released", timeoutMs: 30000, intervalMs: 100 });
  });

  await t.test('the next session, on library pages mapped again, makes the view again and is recorded too', async () => {
    const answer = await client.callTool({ name: 'show_custom_breath_session', arguments: { breathingPattern: short } });
    assert.equal(answer.isError, false, JSON.stringify(answer));
    await waitFor(() => records(session).length === 2, { what: 'the second session recorded', timeoutMs: 90000, intervalMs: 250 });
    assert.equal(count(started), 2);
    assert.doesNotMatch(session.readLog(), /RequestedActive|did not start/);
  });
});
