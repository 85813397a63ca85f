// The "Statistics" and "Streak Settings" sections in the real program, in the zone
// Europe/Helsinki: what they show over a real zeduv.db, and what their controls write to
// settings.json. One launch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, waitFor } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { settingsUi } from './settings-ui.mjs';

const finished = () => ({
  started_date: new Date().toISOString(),
  completed_date: null,
  completion_type: 'finished',
  sequences: [{ phases: [{ phase_type: 'inhale', duration_ms: 4000, completion_rate: 1 }, { phase_type: 'exhale', duration_ms: 4000, completion_rate: 1 }] }],
});

test('statistics and streak settings screens', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session, { extraEnv: { TZ: 'Europe/Helsinki' } });
  const ui = settingsUi(session, driven);
  await ui.run(() => window.__ZEDUV_IPC__.invoke('test_show_window', { label: 'settings' }));
  await waitFor(() => ui.run(() => !!document.querySelector('[data-settings-view]')), { what: 'the settings view' });

  const stat = (label) => ui.run((l) => document.querySelector(`[data-today-card] [data-stat="${l}"] span:last-child`)?.textContent ?? null, label);
  const headline = () => ui.run(() => document.querySelector('[data-streak-headline]')?.textContent ?? null);
  const bars = () => ui.run(() => Number(document.querySelector('[data-bars]')?.getAttribute('data-bars') ?? -1));
  const ticks = () => ui.run(() => [...document.querySelectorAll('.recharts-xAxis-tick-labels text')].map((e) => e.textContent));
  const streakLines = () => session.readLog().split('\n').filter((l) => l.includes('get_streaks_aggregation[performance]')).length;
  const focus = () => ui.run(() => window.dispatchEvent(new Event('focus')));

  // Clicks the visible control whose accessible name is `name` (found in the page, where the
  // content policy allows no code built from text).
  let marks = 0;
  const click = async (name, role = 'button') => {
    const id = `statistics-${++marks}`;
    await waitFor(
      () =>
        ui.run(
          (n, r, mark) => {
            const text = (ids) => ids && ids.split(' ').map((i) => document.getElementById(i)?.textContent ?? '').join(' ');
            const label = (el) =>
              (el.getAttribute('aria-label') || text(el.getAttribute('aria-labelledby')) ||
                (el.id && document.querySelector(`label[for="${el.id}"]`)?.textContent) || el.textContent || '').trim();
            const selector = r === 'button' ? 'button, [role=button]' : `[role=${r}]`;
            const el = [...document.querySelectorAll(selector)].find((e) => e.getClientRects().length > 0 && label(e) === n);
            if (!el) return false;
            el.setAttribute('data-wd', mark);
            return true;
          },
          name,
          role,
          id,
        ),
      { what: `${role} "${name}"`, timeoutMs: 30000 },
    );
    const el = await driven.browser.$(`[data-wd="${id}"]`);
    await el.waitForClickable({ timeout: 15000 });
    await el.click();
  };
  const clickAt = async (selector) => {
    await shown(selector);
    const el = await driven.browser.$(selector);
    await el.waitForClickable({ timeout: 15000 });
    await el.click();
  };
  const slide = async (label, keys) => {
    await ui.run((l) => document.querySelector(`[role=slider][aria-label="${l}"]`).focus({ preventScroll: true }), label);
    await ui.press(keys);
  };
  // Sections load and swap slowly on a busy machine.
  const shown = (selector) => waitFor(() => ui.run((s) => !!document.querySelector(s), selector), { what: selector, timeoutMs: 30000 });

  await t.test('with no sessions: today is empty, the week has seven bars, all time one bar and the empty texts', async () => {
    await ui.go('#/statistics');
    await shown('[data-bars]');
    await waitFor(async () => (await stat('Sessions')) === '0', { what: 'today answered' });
    assert.equal(await stat('Skip rate'), '0%');
    assert.equal(await stat('Snooze rate'), '0%');
    await waitFor(async () => (await headline()) === 'Getting started! 👌', { what: 'the streak headline' });
    assert.equal(await bars(), 7);
    const weekdays = new Set(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    const labels = await ticks();
    assert.equal(labels.length, 7);
    assert.ok(labels.every((l) => weekdays.has(l)), labels.join(','));
    assert.equal(new Set(labels).size, 7);
    await ui.waitText('No sessions in this period.', 'the details of an empty week');

    await click('All');
    await waitFor(async () => (await ui.text()).includes('Detailed stats appear after your first session.'), { what: 'all-time details' });
    assert.equal(await bars(), 1);
    assert.ok((await ui.text()).includes('No sessions in this period\n'));
    assert.equal(await ui.run(() => document.querySelector('[data-statistics-section]').textContent.includes('All time')), true);
  });

  await t.test("once today meets the rule, today's column is a green check and the header says so", async () => {
    for (let i = 0; i < 3; i++) {
      const answer = await ui.run((e) => window.__ZEDUV_IPC__.invoke('breath_session_stats_create', { entity: e }), finished());
      assert.ok(answer.id > 0);
    }
    await focus();
    await waitFor(async () => (await stat('Sessions')) === '3', { what: 'three sessions today' });
    await waitFor(async () => (await headline()) === 'Good job! ✅', { what: 'the goal met' });
    const today = await ui.run(() => {
      const column = document.querySelector('[data-weekly-streak] .outline-dashed');
      return { state: column?.getAttribute('data-day-state'), green: column?.classList.contains('outline-emerald-500') };
    });
    assert.deepEqual(today, { state: 'practiced', green: true });
    await waitFor(() => ui.run(() => [...document.querySelectorAll('[data-current-streak]')].map((e) => e.textContent).join() === '1'), {
      what: 'a current streak of one day',
    });
    assert.equal(await stat('Breaths taken'), '3');
  });

  await t.test('streaks off show the disabled card; "Enable Streaks" turns them on', async () => {
    await ui.go('#/streak-settings');
    await shown('[data-min-completion]');
    await click('Enable streaks?', 'switch');
    await ui.waitSettings((s) => s.streak_settings?.enabled === false, 'streaks off');
    await ui.go('#/statistics');
    await shown('[data-streak-widget=disabled]');
    await click('Enable Streaks');
    const s = await ui.waitSettings((x) => x.streak_settings?.enabled === true, 'streaks on');
    assert.deepEqual(s.streak_settings.criteria, { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } });
    await waitFor(() => ui.run(() => !!document.querySelector('[data-streak-widget=active]')), { what: 'the active widget' });
  });

  await t.test('the rule editors: a kind remembers its value; a rest day joins in weekday order and the widget asks again', async () => {
    await ui.go('#/streak-settings');
    await shown('[data-min-completion]');
    await slide('At least', ['ArrowRight', 'ArrowRight']);
    await ui.waitSettings((s) => s.streak_settings?.criteria.min_completion.MinSessionCount === 5, 'five sessions');
    const choose = async (group, option) => {
      await clickAt(`[role=group][aria-label="${group}"] [data-slot=select-trigger]`);
      await click(option, 'option');
    };
    await choose('Streak day', 'Completion rate');
    let s = await ui.waitSettings((x) => 'CompletionRate' in x.streak_settings.criteria.min_completion, 'completion rate');
    assert.deepEqual(s.streak_settings.criteria.min_completion, { CompletionRate: 0.7 });
    assert.equal(await ui.sliderValue('At least'), 70);
    await choose('Streak day', 'Sessions');
    s = await ui.waitSettings((x) => 'MinSessionCount' in x.streak_settings.criteria.min_completion, 'sessions again');
    assert.deepEqual(s.streak_settings.criteria.min_completion, { MinSessionCount: 5 });

    await choose('Rest days', 'Fixed rest days');
    s = await ui.waitSettings((x) => 'FixedRestDays' in x.streak_settings.criteria.break_days, 'fixed rest days');
    assert.deepEqual(s.streak_settings.criteria.break_days, { FixedRestDays: { rest_days: ['Sat', 'Sun'] } });
    const before = streakLines();
    await click('Wed');
    s = await ui.waitSettings((x) => x.streak_settings.criteria.break_days.FixedRestDays?.rest_days.length === 3, 'Wednesday');
    assert.deepEqual(s.streak_settings, {
      enabled: true,
      criteria: { min_completion: { MinSessionCount: 5 }, break_days: { FixedRestDays: { rest_days: ['Wed', 'Sat', 'Sun'] } } },
    });
    await waitFor(() => streakLines() > before, { what: 'streaks asked again after the save' });
  });
});
