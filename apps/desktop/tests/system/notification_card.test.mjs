// The notification card in the real program: a test responder in the "notification" window's page
// hears "notification" and answers as the card page will; the core side is one presentation per
// call of a test-build command, answered with its outcome.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startSession, waitFor } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { logLine, literal, windowInfo, activeWindowTitle } from './desktop.mjs';

const cardTitle = 'Zeduv \u2014 Notification';

// Runs the cards given ([type, duration] each) at once from the settings page; their outcomes.
const present = (driven, ...cards) =>
  inWindow(
    driven,
    'settings',
    (list) =>
      Promise.all(
        list.map(([notificationType, duration]) =>
          window.__ZEDUV_IPC__.invoke('test_present_card', { notificationType, duration }),
        ),
      ),
    cards,
  );

// The responder: every "notification" is recorded with what the page saw, then answered at once
// (inside the delivery) with the next queued answer of its kind, when there is one, sent with the
// card's number (or the number `card` gives, or as the action alone when `card` is 'none').
const installResponder = (driven) =>
  inWindow(driven, 'notification', async () => {
    window.__cards = [];
    window.__answers = [];
    window.__visibility = [];
    document.addEventListener('visibilitychange', () =>
      window.__visibility.push({ state: document.visibilityState, at: performance.now() }),
    );
    await window.__ZEDUV_IPC__.listen('notification', (e) => {
      window.__cards.push({
        payload: e.payload,
        keys: Object.keys(e.payload),
        at: performance.now(),
        visible: document.visibilityState === 'visible',
        focused: document.hasFocus(),
      });
      const event =
        e.payload.notification_type === 'UpdateReady' ? 'update-notification-action' : 'breathing-prompt-action';
      const next = window.__answers.findIndex((a) => a.event === event);
      if (next >= 0) {
        const [answer] = window.__answers.splice(next, 1);
        const id = e.payload.id + (answer.card ?? 0);
        window.__ZEDUV_IPC__.emit(answer.event, answer.card === 'none' ? answer.payload : { id, action: answer.payload });
      }
    });
  });

const queueAnswers = (driven, ...answers) =>
  inWindow(driven, 'notification', (list) => window.__answers.push(...list), answers);
const pageRecord = async (driven) =>
  (await inWindow(driven, 'notification', () => ({ cards: window.__cards, visibility: window.__visibility }))).ok;
const prompt = (payload) => ({ event: 'breathing-prompt-action', payload });

test('the notification card in the real program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  await installResponder(driven);
  const hidden = () => waitFor(() => !windowInfo(session.env, cardTitle).mapped, { what: 'the card hidden' });

  await t.test('the card page gives no answer of its own: the core\'s time-out alone ends a card', async () => {
    // The card's countdown runs out a second before the core stops waiting, and the card leaves
    // then; it answers nothing, however long it was up. (First, while the page shows no card that
    // the test responder answered in its place.)
    for (const duration of [2, 3, 4]) {
      await waitFor(async () => (await inWindow(driven, 'notification', () => !document.querySelector('[data-notification-card]'))).ok, {
        what: 'no card on the page',
      });
      assert.deepEqual(await present(driven, ['BreathingPrompt', duration]), { ok: ['None'] }, `${duration} s`);
      await hidden();
    }
  });

  await t.test('the card maps without the focus, then "notification" arrives and its answer is heard', async () => {
    await queueAnswers(driven, prompt({ Skip: null }));
    assert.deepEqual(await present(driven, ['BreathingPrompt', 30]), { ok: ['Some(Skip)'] });
    const card = (await pageRecord(driven)).cards.at(-1);
    // The request's members in their declared order, the card's number last.
    assert.deepEqual(card.keys, ['notification_type', 'duration', 'id']);
    assert.deepEqual(card.payload, { notification_type: 'BreathingPrompt', duration: 30, id: card.payload.id });
    assert.ok(Number.isInteger(card.payload.id) && card.payload.id > 0, JSON.stringify(card.payload));
    assert.equal(card.visible, true, 'the window was shown before the request');
    assert.equal(card.focused, false, 'the card took no focus');
    assert.notEqual(activeWindowTitle(session.env), cardTitle);
    await hidden();
  });

  await t.test('answers read as the page sent them, snooze seconds included', async () => {
    const cases = [
      [{ Snooze: 0 }, 'Some(Snooze(0))'],
      [{ Snooze: 60 }, 'Some(Snooze(60))'],
      ['StartNow', 'Some(StartNow)'],
      [{ Finished: null }, 'Some(Finished)'],
    ];
    for (const [payload, outcome] of cases) {
      await queueAnswers(driven, prompt(payload));
      assert.deepEqual(await present(driven, ['BreathingPrompt', 30]), { ok: [outcome] }, JSON.stringify(payload));
    }
    assert.match(
      session.readLog(),
      logLine('INFO', 'zeduv_lib::notifications', literal('BreathingPrompt notification action=Some(Snooze(60))')),
    );
    await hidden();
  });

  await t.test('an answer given to another card is passed over; the action alone still counts', async () => {
    const before = (await pageRecord(driven)).cards.length;
    await queueAnswers(driven, { ...prompt('StartNow'), card: -1 });
    assert.deepEqual(await present(driven, ['BreathingPrompt', 2]), { ok: ['None'] });
    const { id } = (await pageRecord(driven)).cards[before].payload;
    assert.match(
      session.readLog(),
      logLine('INFO', 'zeduv_lib::notifications', literal(`card ${id}: passed over a breathing-prompt-action meant for another card`)),
    );
    await queueAnswers(driven, { ...prompt({ Snooze: 60 }), card: 'none' });
    assert.deepEqual(await present(driven, ['BreathingPrompt', 30]), { ok: ['Some(Snooze(60))'] });
    await hidden();
  });

  await t.test('no answer, or one that cannot be read, leaves it to the time-out', async () => {
    await queueAnswers(driven, prompt({ Snooze: 'soon' }));
    assert.deepEqual(await present(driven, ['BreathingPrompt', 1]), { ok: ['None'] });
    assert.deepEqual(await present(driven, ['BreathingPrompt', 1]), { ok: ['None'] });
    assert.match(
      session.readLog(),
      logLine('INFO', 'zeduv_lib::notifications', literal('BreathingPrompt notification action=None')),
    );
    await hidden();
  });

  await t.test('two cards at once: the second is announced only after the first window hid', async () => {
    // The X server's own record of the card window being mapped and unmapped: a card that came
    // while the first was still up would find the window mapped and map it no second time.
    const { id } = windowInfo(session.env, cardTitle);
    const xev = session.spawn('stdbuf', ['-oL', 'xev', '-id', id, '-event', 'structure', '-event', 'property']);
    const seen = (kind) => xev.output.split('\n').filter((l) => l.startsWith(kind)).length;
    // Listening once it reports a property set on the window after it started.
    await waitFor(
      () => {
        execFileSync('xprop', ['-id', id, '-f', 'ZEDUV_PROBE', '8s', '-set', 'ZEDUV_PROBE', 'x'], { env: session.env });
        return seen('PropertyNotify') > 0;
      },
      { what: 'xev listening', intervalMs: 100 },
    );

    const before = (await pageRecord(driven)).cards.length;
    await queueAnswers(driven, prompt('Skip'), { event: 'update-notification-action', payload: 'Later' });
    assert.deepEqual(await present(driven, ['BreathingPrompt', 30], ['UpdateReady', 30]), {
      ok: ['Some(Skip)', 'Some(Later)'],
    });
    await hidden();
    await waitFor(() => seen('UnmapNotify') === 2, { what: 'two unmaps' }).catch(() => {});
    xev.kill('SIGTERM');
    assert.deepEqual([seen('MapNotify'), seen('UnmapNotify')], [2, 2], xev.output);

    const [first, second] = (await pageRecord(driven)).cards.slice(before);
    assert.deepEqual([first.payload.notification_type, second.payload.notification_type].sort(), [
      'BreathingPrompt',
      'UpdateReady',
    ]);
    // Answered at once, the first card still held the window for its second after the answer.
    assert.ok(second.at - first.at >= 1000, `${second.at - first.at} ms apart`);
  });
});
