// The program at rest and before a reminder, in the real program with views on demand: no WebKit
// process and neither WebKit nor libcurl mapped while nothing shows; the card's and the breathing window's pages are started before the
// main reminder is due, so the card is there at its time; a window whose page never starts is
// closed again after the hold time and does not keep later reminders away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { holdMcpPorts, sleep, startSession, waitFor } from './harness.mjs';
import { webkitProcesses } from './proc-tree.mjs';
import { connectWhenUp } from './mcp-client.mjs';
import { windowInfo } from './desktop.mjs';

const flatOrb = { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } };
const stamp = String.raw`^\[\d{4}-\d\d-\d\d\]\[(\d\d):(\d\d):(\d\d)\]`;
const esc = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const line = (level, target, text) => new RegExp(`${stamp}\\[${level}\\]\\[${esc(target)}\\] ${text}$`, 'm');

test('views at rest, warmed before a reminder, and a page that never starts', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({
    completed_onboarding: true,
    mcp_settings: { enabled: true },
    scheduler: { interval: { mode: 'fixed', minutes: 1 }, active_hours: null },
    micro_reminders: { enabled: false, interval_minutes: 1 },
    visuals: { fullscreen: false, visualization: flatOrb, theme: 'Dark' },
  });
  const release = await holdMcpPorts();
  t.after(release);
  // The micro window's page is one that never starts (a missing file).
  const app = session.launch({ extraEnv: { ZEDUV_TEST_DEAD_PAGE: 'micro_breath_reminders' } });
  // Seconds of the day of the first line matching `re`, or null.
  const at = (re) => {
    const m = re.exec(session.readLog());
    return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) : null;
  };
  const startedLine = line('INFO', 'zeduv_lib', 'schedulers started');
  await waitFor(() => at(startedLine) !== null, { what: 'schedulers started', timeoutMs: 60000 });
  const client = await connectWhenUp(session);
  t.after(() => client.close());

  await t.test('nothing shown: no view, no WebKit process and no WebKit or libcurl mapped', async () => {
    await sleep(8000);
    assert.deepEqual(webkitProcesses(app.pid), []);
    assert.doesNotMatch(session.readLog(), /view made/);
    // Both are opened on first use; a program linked with either would map it from the start.
    const mapped = readFileSync(`/proc/${app.pid}/maps`, 'utf8');
    assert.match(mapped, /\/libgtk-3\.so/, 'the maps are the program\'s');
    for (const library of [/\/libwebkit2gtk-4\.1\.so/, /\/libjavascriptcoregtk-4\.1\.so/, /\/libcurl\.so/])
      assert.doesNotMatch(mapped, library);
  });

  await t.test('a window whose page never starts never maps, and is closed after the hold time', async () => {
    const shown = Date.now();
    const answer = await client.callTool({ name: 'show_micro_breath_reminder', arguments: {} });
    assert.equal(answer.isError, false, JSON.stringify(answer));
    const closed = line('ERROR', 'zeduv_lib::scheduler', 'MicroBreath: the page of window micro_breath_reminders did not start; closing it');
    // The window waits for its page: nothing empty is ever on screen.
    let mapped = false;
    await waitFor(
      () => {
        mapped ||= windowInfo(session.env, 'Zeduv \u2014 Micro Breath')?.mapped ?? false;
        return at(closed) !== null;
      },
      { what: 'the window closed again', timeoutMs: 40000, intervalMs: 100 },
    );
    assert.ok(Date.now() - shown >= 19000, `closed after ${Date.now() - shown} ms`);
    assert.equal(mapped, false, 'the window never mapped');
    // The hold time counted from the page's load, which the log gives with the other steps.
    assert.match(session.readLog(), line('INFO', 'platform::shell', String.raw`window micro_breath_reminders: page loading \d+ ms after its view was made \(shown\)`));
  });

  await t.test('the card and the breathing window are warmed before the main reminder is due, which is shown', async () => {
    const due = line('INFO', 'zeduv_lib::scheduler', esc('Interval(BreathingPrompt) due, showing'));
    await waitFor(() => at(due) !== null, { what: 'the main reminder due', timeoutMs: 90000, intervalMs: 200 });
    const cardMade = at(line('INFO', 'platform::shell', esc('window notification: view made (warmed)')));
    const cardStarted = at(line('INFO', 'platform::shell', String.raw`window notification: page started \d+ ms after its view was made \(warmed\)`));
    const windowMade = at(line('INFO', 'platform::shell', esc('window breathing_prompt: view made (warmed)')));
    assert.ok(cardMade !== null && windowMade !== null, 'both warmed');
    assert.ok(cardStarted !== null && cardStarted <= at(due), 'the card page listens before the reminder is due');
    assert.ok(at(due) - cardMade >= 15, `warmed ${at(due) - cardMade} s before`);
    // The card took its question: no unseen card.
    await sleep(3000);
    assert.doesNotMatch(session.readLog(), /card not shown/);
  });
});
