// The alchemical timekeeper in the real settings window: its files arrive at the first opening
// only, it draws the scheduler's snapshots, and opening and closing it leaves no subscription
// behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, waitFor } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { invoke, page } from './reminders.mjs';

const files = () =>
  [...document.querySelectorAll('link'), ...performance.getEntriesByType('resource')]
    .map((e) => e.href ?? e.name)
    .filter((name) => /AlchemicalTimekeeper/.test(name))
    .map((name) => new URL(name).pathname);

test('the timekeeper in the real settings window', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);
  await waitFor(() => page(driven, 'settings', () => !!document.querySelector('[aria-label="Alchemical timekeeper"]')), { what: 'the timekeeper button' });
  await invoke(driven, 'settings', 'test_show_window', { label: 'settings' });

  assert.deepEqual(await page(driven, 'settings', files), [], 'nothing of the timekeeper before it opens');
  const open = () => page(driven, 'settings', () => document.querySelector('[aria-label="Alchemical timekeeper"]').click());
  const close = () => page(driven, 'settings', () => document.querySelector('[data-slot="dialog-fullscreen-content"] [aria-label="Close"]').click());
  const gone = () => waitFor(() => page(driven, 'settings', () => !document.querySelector('[data-timekeeper-body]')), { what: 'the dialog closed' });

  await open();
  // The first snapshot comes at once: the bench replaces the waiting line.
  await waitFor(() => page(driven, 'settings', () => !!document.querySelector('[data-timekeeper-body] [data-readout]')), {
    what: 'the timekeeper drawing snapshots',
  });
  const loaded = await page(driven, 'settings', files);
  assert.ok(loaded.some((f) => /^\/assets\/AlchemicalTimekeeper-[\w-]{8}\.js$/.test(f)), `the module: ${loaded}`);
  assert.ok(loaded.some((f) => /^\/assets\/AlchemicalTimekeeper-[\w-]{8}\.css$/.test(f)), `its style sheet: ${loaded}`);
  await close();
  await gone();

  for (let i = 0; i < 20; i++) {
    await open();
    await waitFor(() => page(driven, 'settings', () => !!document.querySelector('[data-timekeeper-body] .tk-root')), { what: 'open' });
    await close();
    await gone();
  }
  const links = await page(driven, 'settings', () => [...document.querySelectorAll('link')].filter((l) => /AlchemicalTimekeeper/.test(l.href)).length);
  assert.equal(links, 2, 'one module preload and one style sheet, added once');
  // Every opening subscribed once (ids 0 to 20) and every closing ended its subscription: asking
  // to end each again only warns that it is unknown.
  const unknown = (id) => new RegExp(`\\[WARN\\]\\[zeduv_lib::scheduler\\] unsubscribe from unknown snapshot subscription ${id}$`, 'm');
  for (let id = 0; id < 21; id++) {
    assert.equal(await invoke(driven, 'settings', 'scheduler_snapshot_unsubscribe', { id }), null);
    await waitFor(() => unknown(id).test(session.readLog()), { what: `subscription ${id} already ended` });
  }
});
