// The first run in the real program: the onboarding collects the choices without writing
// anything, saves them once on its last step, hands over to the settings view, and does not run
// again at the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, exited } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { settingsUi, waitFor } from './settings-ui.mjs';
import { visibleWindows } from './desktop.mjs';

test('onboarding on a fresh profile, then a start without it', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const file = join(session.dataDir, 'settings.json');
  let driven = await launchDriven(session);
  let ui = settingsUi(session, driven);
  await waitFor(() => session.readLog().includes('onboarding started'), { what: 'the onboarding task' });
  await waitFor(() => visibleWindows(session.env).length === 1, { what: 'the settings window on screen' });

  await t.test('the steps collect the choices; Escape does not close the window; nothing is written before the end', async () => {
    await ui.click('Get started');
    await waitFor(() => ui.run(() => !!document.querySelector('[data-step=pattern] [data-deck-front]')), { what: 'the deck' });
    await ui.press(['Escape']);
    await ui.click('Next'); // the deck's own button (labelled), before the navigation row's
    await waitFor(() => ui.run(() => document.querySelector('[data-deck-front] h3')?.textContent === 'Box Breath'), { what: 'the second card in front' });
    const next = async (step) => {
      await ui.clickText('Next');
      await waitFor(() => ui.run((s) => !!document.querySelector(`[data-step="${s}"]`), step), { what: `the step ${step}` });
    };
    await next('reminder');
    await ui.click('Random');
    await next('streaks');
    await ui.clickText('No streaks for me');
    await ui.waitText('No streaks, no pressure.');
    await next('launch-at-login');
    await ui.clickText('No, I\u2019ll open it myself'.replace('\u2019', "'"));
    await next('summary');
    await waitFor(() => ui.run(() => document.querySelector('[data-summary]')?.innerText.includes('Inhale 4s')), { what: 'the pattern row' });
    const rows = await ui.run(() => [...document.querySelectorAll('[data-summary] > div')].map((r) => [r.querySelector('dt').textContent, r.querySelector('dd').textContent]));
    assert.deepEqual(rows, [
      ['Breathing pattern', 'Inhale 4s, Hold in 4s, Exhale 4s, Hold out 4s'],
      ['Reminder interval', 'Every 20–60 min'],
      ['Streaks', 'Off'],
      ['Launch at login', 'No'],
    ]);
    assert.equal(existsSync(file), false, 'settings.json is not written before the last step');
    assert.equal(visibleWindows(session.env).length, 1, 'Escape left the window open');
  });

  await t.test('"Start Zeduv" saves the choices once and the settings view follows', async () => {
    await ui.clickText('Start Zeduv');
    // The ending plays for about 9 s on its own before the settings view comes.
    await waitFor(() => ui.run(() => !!document.querySelector('[data-settings-view]')), { what: 'the settings view' });
    const s = ui.settings();
    assert.equal(s.completed_onboarding, true);
    assert.deepEqual(s.pattern, { Static: { preset_id: 2, countdown_seconds: 8, rounds: 8 } });
    assert.deepEqual(s.scheduler.interval, { mode: 'random', min_minutes: 20, max_minutes: 60 });
    assert.equal(s.streak_settings.enabled, false);
    assert.equal(s.launch_at_login, false);
    await waitFor(() => session.readLog().includes('onboarding completed'), { what: 'the completion in the log' });
    assert.equal(visibleWindows(session.env).length, 1, 'the window stays open');
  });

  await t.test('a restart skips the onboarding', async () => {
    await driven.browser.deleteSession().catch(() => {});
    driven.app.kill('SIGTERM');
    driven.driver.kill('SIGTERM');
    await exited(driven.app);
    const before = session.readLog().split('onboarding started').length;
    driven = await launchDriven(session);
    ui = settingsUi(session, driven);
    await waitFor(() => ui.run(() => !!document.querySelector('[data-settings-view]')), { what: 'the settings view at start' });
    assert.equal(await ui.run(() => !!document.querySelector('[data-onboarding]')), false);
    assert.equal(session.readLog().split('onboarding started').length, before, 'no second onboarding');
    assert.deepEqual(visibleWindows(session.env), [], 'the window stays hidden');
  });
});
