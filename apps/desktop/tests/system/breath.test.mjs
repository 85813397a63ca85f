// A breath with the default visuals in the real program, full screen, as a user starts it from the
// card's "Start now": the session lasts what it says however slowly the machine draws (WebGL runs
// in software here and the machine may be loaded: the drawings lower their quality or give way to
// the flat orb, but the breath keeps its time), and sessions played back to back reuse the
// drawings' contexts instead of making new ones. Speed itself is measured by bench/breath.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, waitFor } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { invoke, isVisible, page, records } from './reminders.mjs';

const streakOff = { enabled: false, criteria: { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } } };
const tenSeconds = { Custom: { countdown_seconds: 0, rounds: 1, pattern: { inhale: 5, hold_in: 0, exhale: 5, hold_out: 0 } } };

// Makes the main reminder due, answers its card with "Start now" and waits for the end view.
// Gives the wall time from the answer to the end view, in ms, and the breathing page's first
// frame that showed the orb (or the flat orb standing in) and the phase text, after the answer.
async function breathe(driven, session) {
  await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: tenSeconds });
  await invoke(driven, 'settings', 'test_trigger', { ritual: { Interval: 'BreathingPrompt' } });
  const startNow = () => [...document.querySelectorAll('[data-notification-card] button')].some((b) => b.textContent.trim() === 'Start now');
  await waitFor(() => page(driven, 'notification', startNow), { what: 'the card', timeoutMs: 60_000 });
  await page(driven, 'breathing_prompt', () => {
    window.__breath = { content: null, end: null };
    const frame = () => {
      const b = window.__breath;
      const orb = document.querySelector('[data-orb-canvas], [data-orb-disc]');
      if (b.content === null && orb && document.querySelector('[data-text-block]')?.textContent) b.content = Date.now();
      if (document.querySelector('[data-poem-view], [data-streak-view]')) b.end = Date.now();
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const count = (await records(session)).length;
  const answered = Date.now();
  await page(driven, 'notification', () =>
    [...document.querySelectorAll('[data-notification-card] button')].find((b) => b.textContent.trim() === 'Start now').click(),
  );
  const seen = await waitFor(() => page(driven, 'breathing_prompt', () => window.__breath.end !== null && window.__breath), {
    what: 'the end view',
    timeoutMs: 120_000,
    intervalMs: 200,
  });
  await waitFor(async () => (await records(session)).length > count, { what: 'the session recorded', timeoutMs: 30_000 });
  await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the window hidden', timeoutMs: 60_000, intervalMs: 200 });
  const record = (await records(session)).at(-1);
  return { wall: seen.end - answered, content: seen.content - answered, recorded: Date.parse(record.completed_date) - Date.parse(record.started_date) };
}

test('a breath with the default visuals, full screen', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({
    completed_onboarding: true,
    visuals: { fullscreen: true, visualization: { Orb3DVisualization: {} }, theme: 'Dark' },
    streak_settings: streakOff,
  });
  const driven = await launchDriven(session);
  await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-window-root]')), {
    what: 'the breathing window',
    timeoutMs: 60_000,
  });

  await t.test('a 10 s session lasts 10 s, from "Start now" to its end view well within twice that', async () => {
    const { wall, content, recorded } = await breathe(driven, session);
    // Drawing ten times too slowly made such a session last 100 s and more. The record counts
    // from the player's start to its last frame; the wall time also holds the window's start.
    // The record's dates come from the wall clock, which may be corrected by a few milliseconds
    // while the player counts on the page's monotonic clock.
    assert.ok(recorded >= 10_000 - 5 && recorded < 13_000, `recorded as lasting ${recorded} ms`);
    assert.ok(wall < 20_000, `${wall} ms from "Start now" to the end view`);
    assert.ok(content < wall, `the orb and the phase text after ${content} ms`);
  });

  await t.test('sessions back to back make no new WebGL contexts', async () => {
    await page(driven, 'breathing_prompt', () => {
      window.__contexts = 0;
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        if (kind === 'webgl2') window.__contexts += 1;
        return original.call(this, kind, ...rest);
      };
    });
    for (let i = 0; i < 2; i++) {
      const { recorded } = await breathe(driven, session);
      assert.ok(recorded >= 10_000 - 5 && recorded < 13_000, `session ${i + 2} recorded as lasting ${recorded} ms`);
    }
    assert.equal(await page(driven, 'breathing_prompt', () => window.__contexts), 0);
  });
});
