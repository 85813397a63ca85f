// The library screens in the real program, checked in zeduv.db with sqlite3: presets created,
// edited and deleted in their editor, playlists built, reordered by dragging and deleted, and the
// refusals the user sees. One launch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, sleep } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { settingsUi, waitFor } from './settings-ui.mjs';

test('the preset library and playlists, read back from zeduv.db', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  const ui = settingsUi(session, driven);
  await ui.run(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
  await waitFor(() => ui.run(() => !!document.querySelector('[data-settings-view]')), { what: 'the settings view' });
  const own = () => ui.rows('SELECT id, label, pattern FROM breath_cycle_presets WHERE builtin_key IS NULL ORDER BY id');
  const dialogText = () => ui.run(() => document.querySelector('[data-slot=dialog-content]')?.innerText ?? null);
  const saveDisabled = (label) => ui.run((l) => [...document.querySelectorAll('[data-slot=dialog-content] button')].find((b) => b.textContent === l)?.disabled, label);
  const setPhase = async (label, text) => {
    await ui.click(`${label}, ${label === 'Inhale' || label === 'Exhale' ? '4 seconds' : 'Off'}. Type a value`);
    await ui.type(`[aria-label="${label} in seconds"]`, text);
    await ui.press(['Enter']);
  };
  // The hover actions of a card, pressed in the page (they show only under the pointer).
  const cardAction = (name) =>
    waitFor(
      () =>
        ui.run((n) => {
          const button = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === n);
          button?.click();
          return !!button;
        }, name),
      { what: name },
    );
  const closeDialog = async () => {
    await ui.press(['Escape']);
    await waitFor(async () => (await dialogText()) === null, { what: 'the dialog closed' });
  };

  let morning;
  await t.test('"Create preset": the name is required and trimmed; the summary follows the phases', async () => {
    await ui.go('#/patterns');
    await ui.click('Create preset');
    await waitFor(dialogText, { what: 'the editor' });
    assert.equal(await saveDisabled('Save preset'), true);
    await ui.type('#preset-name', '   ');
    assert.equal(await saveDisabled('Save preset'), true, 'a blank name keeps the save disabled');
    await ui.type('#preset-name', '  Morning calm ');
    await setPhase('Hold in', '7');
    await setPhase('Exhale', '8');
    await waitFor(async () => (await dialogText()).includes('19 s cycle'), { what: 'the cycle summary' });
    assert.match(await dialogText(), /19 s cycle\s*·?\s*3\.2 breaths\/min/);
    await ui.click('Save preset');
    await waitFor(async () => (await dialogText()) === null, { what: 'the editor closed' });
    [morning] = own();
    assert.deepEqual({ label: morning.label, pattern: JSON.parse(morning.pattern) }, { label: 'Morning calm', pattern: { inhale: 4, hold_in: 7, exhale: 8, hold_out: 0 } });
    await ui.waitText('Morning calm');
  });

  await t.test('edit and delete change the row', async () => {
    await cardAction('Edit Morning calm');
    await waitFor(async () => (await dialogText())?.includes('Edit breathing preset'), { what: 'the edit dialog' });
    await ui.type('#preset-name', 'Evening calm');
    await ui.click('Save changes');
    await waitFor(() => own()[0]?.label === 'Evening calm', { what: 'the renamed row' });

    await ui.click('Create preset');
    await ui.type('#preset-name', 'Short lived');
    await ui.click('Save preset');
    await waitFor(() => own().length === 2, { what: 'the second preset' });
    await cardAction('Delete Short lived');
    await waitFor(async () => (await dialogText())?.includes('Delete Short lived? This can\u2019t be undone.'), { what: 'the delete dialog' });
    await ui.click('Delete preset');
    await waitFor(() => own().length === 1, { what: 'the row deleted' });
  });

  await t.test('playlists: create, three sections, the third dragged to the top, saved in the on-screen order', async () => {
    await ui.go('#/playlists');
    await ui.click('Create playlist');
    await waitFor(() => ui.rows('SELECT name FROM playlist')[0]?.name === 'Untitled playlist', { what: 'the new playlist' });
    await waitFor(async () => (await ui.hash()).startsWith('#/playlists/'), { what: 'its editor' });
    for (const preset of ['Box Breath', '4-7-8', 'Evening calm']) {
      await ui.clickText('Add Section');
      await ui.clickText(preset);
    }
    const id = ui.rows('SELECT id FROM playlist')[0].id;
    const stored = () =>
      ui.rows(`SELECT breath_cycle_preset_id AS p, seq FROM playlist_sections WHERE playlist_id = ${id} ORDER BY seq`).map((r) => [r.p, r.seq]);
    await waitFor(() => stored().length === 3, { what: 'three sections stored' });
    const evening = morning.id;
    assert.deepEqual(stored(), [[2, 0], [3, 1], [evening, 2]]);

    const onScreen = () => ui.run(() => [...document.querySelectorAll('[data-section-preset]')].map((e) => Number(e.dataset.sectionPreset)));
    const drag = async (from, to) => {
      const handles = await driven.browser.$$('[data-sections] button[aria-label="Drag to reorder"]');
      const a = await handles[from].getLocation();
      const b = await handles[to].getLocation();
      // At a hand's pace: the list reorders by the drag's direction, which needs frames between moves.
      const steps = 20;
      const action = driven.browser.action('pointer', { parameters: { pointerType: 'mouse' } }).move({ x: Math.round(a.x + 8), y: Math.round(a.y + 12) }).down();
      for (let i = 1; i <= steps; i++) action.move({ duration: 80, x: Math.round(a.x + 8), y: Math.round(a.y + 12 + ((b.y - a.y - 16) * i) / steps) });
      await action.pause(100).up().perform();
    };
    // A gesture whose moves all landed between two frames of a busy page reorders nothing: drag again.
    await waitFor(
      async () => {
        await drag(2, 0);
        return waitFor(async () => (await onScreen())[0] === evening, { timeoutMs: 10000 }).catch(() => false);
      },
      { what: 'the third section on top' },
    );
    await waitFor(() => stored()[0]?.[0] === evening, { what: 'the new order stored' });
    assert.deepEqual(stored(), (await onScreen()).map((p, i) => [p, i]));

    // Leaving 100 ms after a change saves it at once.
    await drag(2, 0);
    const order = await onScreen();
    await sleep(100);
    await ui.clickText('All playlists');
    await waitFor(() => JSON.stringify(stored()) === JSON.stringify(order.map((p, i) => [p, i])), { what: 'the order saved on leaving' });
  });

  await t.test('refusals, in the texts the user sees', async () => {
    // A preset a playlist uses is refused by the library.
    await ui.go('#/patterns');
    await cardAction('Delete Evening calm');
    await ui.click('Delete preset');
    await waitFor(async () => (await dialogText())?.includes('Could not delete preset'), { what: 'the refusal' });
    await closeDialog();

    // The preset "What plays" uses: the dialog says so and offers no delete.
    await ui.go('#/prompt');
    await ui.clickText('Evening calm');
    await ui.waitSettings((s) => s.pattern.Static?.preset_id === morning.id, 'the preset chosen');
    await ui.go('#/patterns');
    await cardAction('Delete Evening calm');
    await waitFor(async () => (await dialogText())?.includes('This preset is currently being used.'), { what: 'the in-use text' });
    const buttons = await ui.run(() => [...document.querySelectorAll('[data-slot=dialog-content] button')].map((b) => b.textContent));
    assert.deepEqual(buttons, ['Cancel'], 'no "Delete preset" for the preset in use');
    await closeDialog();

    // Editing a preset deleted meanwhile keeps the entered values.
    await ui.go('#/patterns');
    await ui.click('Create preset');
    await ui.type('#preset-name', 'Doomed');
    await ui.click('Save preset');
    await waitFor(() => own().some((p) => p.label === 'Doomed'), { what: 'the doomed preset' });
    const doomed = own().find((p) => p.label === 'Doomed').id;
    await cardAction('Edit Doomed');
    await ui.type('#preset-name', 'Still here');
    await ui.run((i) => window.__ZEDUV_IPC__.invoke('breath_cycle_preset_delete', { id: i }), doomed);
    await ui.click('Save changes');
    await waitFor(async () => (await dialogText())?.includes('Could not update preset'), { what: 'the update refusal' });
    assert.equal(await ui.run(() => document.querySelector('#preset-name').value), 'Still here');
    await closeDialog();
  });

  await t.test('a section whose preset vanished behind the program\u2019s back: "Could not save playlist" until it is removed', async () => {
    await ui.go('#/playlists');
    await ui.clickText('Untitled playlist');
    await waitFor(() => ui.run(() => document.querySelectorAll('[data-section-preset]').length === 3), { what: 'the editor' });
    // The command-line client leaves foreign keys off: the sections stay, naming a missing preset.
    ui.sql('DELETE FROM breath_cycle_presets WHERE id = 3');
    const rounds = await ui.mark(() => document.querySelector('[data-section-preset="2"] button[aria-label="More rounds"]'));
    await rounds.click();
    await ui.waitText('Could not save playlist');
    const remove = await ui.mark(() => document.querySelector('[data-section-preset="3"] button[aria-label="Remove section"]'));
    await remove.click();
    await waitFor(async () => !(await ui.text()).includes('Could not save playlist'), { what: 'the alert cleared' });
    const id = ui.rows('SELECT id FROM playlist')[0].id;
    assert.deepEqual(
      ui.rows(`SELECT breath_cycle_preset_id AS p, rounds, seq FROM playlist_sections WHERE playlist_id = ${id} ORDER BY seq`).map((r) => r.p),
      (await ui.run(() => [...document.querySelectorAll('[data-section-preset]')].map((e) => Number(e.dataset.sectionPreset)))),
    );
  });

  await t.test('"Delete playlist" removes it with its sections, also the one "What plays" plays', async () => {
    await ui.go('#/prompt');
    await ui.click('Playlist');
    await ui.waitSettings((s) => 'Playlist' in s.pattern, 'the playlist chosen');
    await ui.go('#/playlists');
    await cardAction('Delete Untitled playlist');
    await ui.click('Delete playlist');
    await waitFor(() => ui.rows('SELECT id FROM playlist').length === 0, { what: 'the playlist deleted' });
    assert.deepEqual(ui.rows('SELECT * FROM playlist_sections'), []);
    await ui.waitText('You don\u2019t have any playlists yet.');
    assert.doesNotMatch(session.readLog(), /\[ERROR\]\[webview/);
  });
});
