// The settings window in the real program: the frame's routes and header, and the reminder and
// visuals sections writing settings.json, one save after a burst of edits. One launch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { settingsUi, waitFor } from './settings-ui.mjs';

test('the settings window: routes, header and the sections that write settings.json', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  const ui = settingsUi(session, driven);
  await ui.run(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
  await waitFor(() => ui.run(() => !!document.querySelector('[data-settings-view]')), { what: 'the settings view' });

  await t.test('frame: version in the header, redirects without history entries, unknown playlists show the list', async () => {
    assert.equal(await ui.run(() => document.querySelector('[data-app-title]').textContent), 'Zeduv 1.6.2');
    const empty = await ui.run(async () => {
      history.replaceState(null, '', location.pathname);
      const before = history.length;
      dispatchEvent(new HashChangeEvent('hashchange'));
      await new Promise((r) => setTimeout(r, 300));
      return { hash: location.hash, added: history.length - before };
    });
    assert.deepEqual(empty, { hash: '#/prompt', added: 0 });

    await ui.go('#/shortcuts');
    await waitFor(async () => (await ui.hash()) === '#/prompt', { what: 'the shortcuts route on Linux landing on the reminder' });
    assert.ok(!(await ui.text()).includes('AUTOMATION'), 'no Automation group on Linux');

    await ui.go('#/playlists/999');
    await ui.waitText('You don\u2019t have any playlists yet.', 'the playlist list');
    assert.equal(await ui.run(() => document.querySelector('nav [aria-current=page]').textContent), 'Playlists');
    assert.equal(await ui.hash(), '#/playlists/999');
  });

  await t.test('"How often": one save 300 ms after the last of several quick edits; the sliders stop at 90', async () => {
    await ui.go('#/prompt');
    const before = ui.savedCount();
    await ui.click('Random');
    await ui.waitSettings((s) => s.scheduler.interval.mode === 'random', 'the random interval');
    assert.deepEqual(ui.settings().scheduler.interval, { mode: 'random', min_minutes: 20, max_minutes: 60 });
    // The log line of that save can follow the file by a moment: count from after it.
    await waitFor(() => ui.savedCount() > before, { what: 'the random interval saved in the log' });

    const saves = ui.savedCount();
    // The page notes when each key reaches it: on a loaded machine the five presses can arrive
    // further apart than the 300 ms the page waits, and then each such pause rightly saves.
    await ui.run(() => {
      window.__keyTimes = [];
      document.addEventListener('keydown', () => window.__keyTimes.push(performance.now()), { capture: true });
    });
    await ui.slide('Max', ['PageDown', 'PageDown', 'PageDown', 'PageDown', 'PageDown']);
    const s = await ui.waitSettings((x) => x.scheduler.interval.max_minutes === 10, 'max 10');
    assert.deepEqual(s.scheduler.interval, { mode: 'random', min_minutes: 10, max_minutes: 10 });
    await new Promise((r) => setTimeout(r, 600));
    const keyTimes = await ui.run(() => window.__keyTimes);
    assert.equal(keyTimes.length, 5, 'five key presses reached the page');
    const gaps = keyTimes.slice(1).map((t, i) => t - keyTimes[i]);
    // A pause well past 300 ms must save, one well inside it must not; the edges allow for timer slack.
    const least = 1 + gaps.filter((g) => g > 400).length;
    const most = 1 + gaps.filter((g) => g >= 250).length;
    const saved = ui.savedCount() - saves;
    assert.ok(saved >= least && saved <= most, `five key presses ${gaps.map((g) => g.toFixed(0)).join('/')} ms apart, ${saved} saves`);

    await ui.click('Fixed');
    await ui.waitSettings((x) => x.scheduler.interval.mode === 'fixed', 'the fixed interval');
    assert.deepEqual(ui.settings().scheduler.interval, { mode: 'fixed', minutes: 45 });
    await ui.slide('Every', ['End']);
    await ui.waitSettings((x) => x.scheduler.interval.minutes === 90, 'Every at its end');
    assert.equal(await ui.sliderValue('Every'), 90);
    assert.ok(!session.readLog().includes('settings not saved'), 'no save was refused');
  });

  await t.test('smart pause: the time window starts at 9 to 18 and warns when it is short', async () => {
    await ui.go('#/smart-pause');
    await ui.click('Limit to time window', 'switch');
    await ui.waitSettings((x) => x.scheduler.active_hours !== null, 'active hours');
    assert.deepEqual(ui.settings().scheduler.active_hours, { start: 9, end: 18 });
    await ui.slide('To', ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft']);
    await ui.waitSettings((x) => x.scheduler.active_hours?.end === 12, 'end 12');
    await ui.waitText('A 3h window leaves little room for reminders. 4 hours or more is suggested.');
    await ui.slide('To', ['ArrowRight']);
    await waitFor(async () => !(await ui.text()).includes('leaves little room'), { what: 'the warning gone at 4 hours' });
  });

  await t.test('visuals: "3D Orb" then "Orb" writes a fresh flat orb', async () => {
    await ui.go('#/visuals');
    const choose = async (label) => {
      const trigger = await ui.mark(() => document.querySelector('[data-slot=select-trigger]'));
      await trigger.click();
      await ui.click(label, 'option');
      await waitFor(async () => (await ui.run(() => document.querySelector('[data-slot=select-trigger]').textContent)) === label, { what: label });
    };
    await choose('Orb');
    await ui.click('Smooth');
    await ui.waitSettings((x) => x.visuals.visualization.FlatOrbVisualization?.orb_animation_mode === 'Default', 'smooth flat orb');
    await choose('3D Orb');
    await ui.waitSettings((x) => 'Orb3DVisualization' in x.visuals.visualization, 'the 3D orb');
    await choose('Orb');
    const s = await ui.waitSettings((x) => 'FlatOrbVisualization' in x.visuals.visualization, 'the flat orb');
    assert.deepEqual(s.visuals.visualization, { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } });
    assert.doesNotMatch(session.readLog(), /\[ERROR\]\[webview/);
  });
});
