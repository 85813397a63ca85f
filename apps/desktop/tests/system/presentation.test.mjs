// Reminders reaching the screen in the real program: a due main reminder offered on the card
// (answered by a test page in the "notification" window as the card would), the breathing window
// full screen or not, the micro window without a card or a focus change, and the reminder handed
// back by closing (command or window manager), skipping and snoozing. One launch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startSession, waitFor } from './harness.mjs';
import { launchDriven, inWindow, schedulerSnapshot } from './webdriver.mjs';
import { logLine, literal, windowInfo, activeWindowTitle } from './desktop.mjs';

const breatheTitle = 'Zeduv \u2014 Breathe';
const microTitle = 'Zeduv \u2014 Micro Breath';
const labels = ['settings', 'breathing_prompt', 'micro_breath_reminders', 'notification'];

// The window manager's state atoms of a window ("_NET_WM_STATE_FULLSCREEN", ...).
function wmState(env, id) {
  const out = execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { env, encoding: 'utf8' });
  return out.includes('=') ? out.split('=')[1].split(',').map((s) => s.trim()) : [];
}

test('reminders on the screen in the real program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  const log = () => session.readLog();
  const invoke = async (command, args = {}) => {
    const answer = await inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
    assert.ok(!('err' in answer), `${command}: ${answer.err}`);
    return answer.ok;
  };
  const count = (re) => (log().match(new RegExp(re.source, 'gm')) ?? []).length;
  const waitCount = (re, n, what, timeoutMs = 15000) => waitFor(() => count(re) >= n, { what, timeoutMs });
  const trigger = (reminder) => invoke('test_trigger', { ritual: { Interval: reminder } });
  const save = async (change) => invoke('save_settings', { newSettings: change(await invoke('load_settings')) });

  // The test card: the "notification" window leaves the card page for a page of the app origin
  // that has only the bridge, where every card is written down and answered with the next queued
  // answer (null leaves it unanswered).
  await inWindow(driven, 'notification', () => { setTimeout(() => { location.href = '/test-card.txt'; }, 0); });
  await waitFor(async () => (await inWindow(driven, 'notification', () =>
    location.pathname === '/test-card.txt' && window.__ZEDUV_IPC__?.label === 'notification').catch(() => ({}))).ok === true,
  { what: 'the test card page' });
  await inWindow(driven, 'notification', async () => {
    window.__cards = [];
    window.__answers = [];
    await window.__ZEDUV_IPC__.listen('notification', (e) => {
      window.__cards.push(e.payload);
      const answer = window.__answers.shift();
      if (answer !== undefined && answer !== null) window.__ZEDUV_IPC__.emit('breathing-prompt-action', answer);
    });
  });
  const answerNext = (answer) => inWindow(driven, 'notification', (a) => window.__answers.push(a), answer);
  const cards = async () => (await inWindow(driven, 'notification', () => window.__cards)).ok;

  // Every window's page writes down the reminder events it hears.
  for (const label of labels) {
    await inWindow(driven, label, async () => {
      window.__reminderEvents = [];
      for (const name of ['reminder-triggered', 'reminder-closed']) {
        await window.__ZEDUV_IPC__.listen(name, (e) => window.__reminderEvents.push({ name, payload: e.payload }));
      }
    });
  }
  const eventsIn = async (label) => (await inWindow(driven, label, () => window.__reminderEvents)).ok;
  // Waits until every window heard `n` events named `name`; the last one's payload.
  const everyWindowHeard = async (name, n) => {
    let last;
    for (const label of labels) {
      await waitFor(async () => (await eventsIn(label)).filter((e) => e.name === name).length >= n, {
        what: `${name} #${n} in ${label}`,
      });
      last = (await eventsIn(label)).filter((e) => e.name === name)[n - 1].payload;
    }
    return last;
  };

  const snapshot = () => schedulerSnapshot(driven);
  const mainActivity = (snap) => snap.activities.find((a) => a.id.Interval === 'BreathingPrompt');

  const shown = () => waitFor(() => { const w = windowInfo(session.env, breatheTitle); return w?.mapped && w; }, { what: 'the breathing window mapped', timeoutMs: 60000 });
  const hidden = (title = breatheTitle) => waitFor(() => !windowInfo(session.env, title)?.mapped, { what: `${title} hidden` });
  const closedLine = logLine('INFO', 'zeduv_lib::scheduler', 'BreathingPrompt closed');
  const cardLine = (action) => logLine('INFO', 'zeduv_lib::notifications', literal(`BreathingPrompt notification action=${action}`));
  // Counts so far: reminder-triggered and reminder-closed heard by every window, "BreathingPrompt
  // closed" lines.
  let triggered = 0;
  let closed = 0;
  let closedLines = 0;

  await t.test('StartNow on the card opens the breathing window full screen, focused and above', async () => {
    await answerNext('StartNow');
    await trigger('BreathingPrompt');
    const w = await shown();
    assert.deepEqual((await cards()).map(({ id, ...card }) => card), [{ notification_type: 'BreathingPrompt', duration: 30 }]);
    const state = wmState(session.env, w.id);
    assert.ok(state.includes('_NET_WM_STATE_FULLSCREEN') && state.includes('_NET_WM_STATE_ABOVE'), state.join());
    // The window's own size limits do not hold it back: it covers the screen.
    await waitFor(() => { const now = windowInfo(session.env, breatheTitle); return now.width === 1920 && now.height === 1080; }, {
      what: 'the window covering the screen',
    });
    await waitFor(() => activeWindowTitle(session.env) === breatheTitle, { what: 'the breathing window focused' });
    assert.deepEqual(await everyWindowHeard('reminder-triggered', ++triggered), { reminder: 'BreathingPrompt', mode: 'Immediate' });
  });

  await t.test('close_prompt logs, hides, announces reminder-closed, and the next reminder shows again', async () => {
    await invoke('close_prompt', { window: 'BreathingPrompt' });
    assert.equal(count(closedLine), ++closedLines);
    await hidden();
    assert.deepEqual(await everyWindowHeard('reminder-closed', ++closed), { reminder: 'BreathingPrompt' });
    assert.equal((await snapshot()).gates.on_screen, null);
  });

  await t.test('Finished with full screen off opens the window at its size, right after a full-screen one', async () => {
    await save((s) => ({ ...s, visuals: { ...s.visuals, fullscreen: false } }));
    await answerNext('Finished');
    await trigger('BreathingPrompt');
    const w = await shown();
    const state = wmState(session.env, w.id);
    assert.ok(!state.includes('_NET_WM_STATE_FULLSCREEN') && state.includes('_NET_WM_STATE_ABOVE'), state.join());
    await waitFor(() => { const now = windowInfo(session.env, breatheTitle); return now.width === 552 && now.height === 552; }, {
      what: 'the window at its own size',
    });
    await waitFor(() => activeWindowTitle(session.env) === breatheTitle, { what: 'the breathing window focused' });
    assert.deepEqual(await everyWindowHeard('reminder-triggered', ++triggered), { reminder: 'BreathingPrompt', mode: 'Immediate' });
    assert.equal((await snapshot()).gates.on_screen, 'BreathingPrompt');
  });

  await t.test('closing the window with the window manager releases the reminder too', async () => {
    execFileSync('wmctrl', ['-c', breatheTitle], { env: session.env });
    await hidden();
    await waitCount(closedLine, ++closedLines, 'the closed line');
    assert.deepEqual(await everyWindowHeard('reminder-closed', ++closed), { reminder: 'BreathingPrompt' });
    await waitFor(async () => (await snapshot()).gates.on_screen === null, { what: 'nothing on screen' });
  });

  await t.test('no answer within 30 s opens the window', async () => {
    await save((s) => ({ ...s, visuals: { ...s.visuals, fullscreen: true } }));
    await answerNext(null);
    await trigger('BreathingPrompt');
    await waitCount(cardLine('None'), 1, 'the unanswered card', 45000);
    const w = await shown();
    assert.ok(wmState(session.env, w.id).includes('_NET_WM_STATE_FULLSCREEN'));
    assert.deepEqual(await everyWindowHeard('reminder-triggered', ++triggered), { reminder: 'BreathingPrompt', mode: 'Immediate' });
    await invoke('close_prompt', { window: 'BreathingPrompt' });
    await hidden();
    assert.deepEqual(await everyWindowHeard('reminder-closed', ++closed), { reminder: 'BreathingPrompt' });
  });

  await t.test('Skip opens nothing and the reminder starts a new interval', async () => {
    await answerNext('Skip');
    await trigger('BreathingPrompt');
    await waitCount(cardLine('Some(Skip)'), 1, 'the skipped card');
    const snap = await waitFor(async () => { const s = await snapshot(); return s.gates.on_screen === null && s; }, { what: 'the reminder released' });
    const main = mainActivity(snap);
    assert.equal(main.state, 'Idle');
    assert.match(main.last_run_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/);
    assert.equal(windowInfo(session.env, breatheTitle).mapped, false);
  });

  await t.test('Snooze 300 opens nothing and the engine waits 300 s', async () => {
    await answerNext({ Snooze: 300 });
    await trigger('BreathingPrompt');
    await waitCount(cardLine('Some(Snooze(300))'), 1, 'the snoozed card');
    const snap = await waitFor(async () => { const s = await snapshot(); return s.gates.on_screen === null && s; }, { what: 'the reminder released' });
    const main = mainActivity(snap);
    assert.deepEqual([main.state, main.activation_target], [{ Snoozed: 300 }, { Secs: 300 }]);
    assert.equal(windowInfo(session.env, breatheTitle).mapped, false);
    // Nothing more was announced for the skipped and snoozed reminders.
    assert.equal((await eventsIn('settings')).filter((e) => e.name === 'reminder-triggered').length, triggered);
  });

  await t.test('a due micro reminder maps its window at once, with no card and no focus change', async () => {
    await invoke('test_show_window', { label: 'settings' });
    await waitFor(() => activeWindowTitle(session.env) === 'Zeduv', { what: 'the settings window focused' });
    const before = (await cards()).length;
    await trigger('MicroBreath');
    await waitFor(() => windowInfo(session.env, microTitle)?.mapped, { what: 'the micro window mapped' });
    assert.deepEqual(await everyWindowHeard('reminder-triggered', ++triggered), { reminder: 'MicroBreath', mode: 'Immediate' });
    assert.equal((await cards()).length, before, 'no card');
    assert.equal(activeWindowTitle(session.env), 'Zeduv', 'the focus stays');
    await invoke('close_prompt', { window: 'MicroBreath' });
    await hidden(microTitle);
    assert.deepEqual(await everyWindowHeard('reminder-closed', ++closed), { reminder: 'MicroBreath' });
  });
});
