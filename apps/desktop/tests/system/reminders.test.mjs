// The reminder scheduler in the real program: what it schedules at start, the gates a due
// reminder passes (made due at once by the test build's `test_trigger`), pauses, rescheduling
// after a saved change, and one reminder left to come due in real time. One launch, fresh profile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, waitFor, sleep } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';

// A fixed time zone away from UTC, so the local hour is the zone's, not the machine's.
const zone = 'Asia/Kolkata';
const localHour = () => Number(new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: 'numeric', hourCycle: 'h23' }).format(new Date()));

const stamp = String.raw`^\[(\d{4}-\d\d-\d\d)\]\[(\d\d:\d\d:\d\d)\]`;
const esc = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
// A scheduler line: `text` is matched literally, except for `…`, which stands for anything.
const line = (text, level = 'INFO') =>
  new RegExp(`${stamp}\\[${level}\\]\\[zeduv_lib::scheduler\\] ${text.split('…').map(esc).join('.*')}$`, 'gm');

// Every match of `re` in `log`, with the second at which it was logged.
function matches(log, re) {
  return [...log.matchAll(re)].map((m) => ({ index: m.index, text: m[0], at: Date.parse(`${m[1]}T${m[2]}Z`) / 1000 }));
}

test('the reminder scheduler in the real program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const driven = await launchDriven(session, { extraEnv: { TZ: zone } });
  const invoke = async (command, args = {}) => {
    const answer = await inWindow(driven, 'settings', (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);
    assert.ok(!('err' in answer), `${command}: ${answer.err}`);
    return answer.ok;
  };
  const log = () => session.readLog();
  // Waits for the `count`-th line matching `re` (counted over the whole log) and returns it.
  const waitLine = (re, what, count = 1, timeoutMs = 15000) =>
    waitFor(() => matches(log(), re)[count - 1], { what, timeoutMs });
  const count = (re) => matches(log(), re).length;
  const trigger = (reminder) => invoke('test_trigger', { ritual: { Interval: reminder } });
  const save = async (change) => {
    const current = await invoke('load_settings');
    await invoke('save_settings', { newSettings: change(current) });
  };

  await t.test('start schedules the main reminder, then the micro reminder, from the settings', async () => {
    await waitLine(/\[zeduv_lib\] schedulers started$/gm, 'schedulers started');
    const text = log();
    const from = text.indexOf('starting schedulers');
    const to = text.indexOf('schedulers started');
    const scheduling = matches(text, line('scheduling …'));
    assert.deepEqual(scheduling.map((m) => m.text.replace(/^.*\] /, '')), [
      'scheduling Interval(BreathingPrompt) schedule=FixedInterval { duration: 2700s }',
      'scheduling Interval(MicroBreath) schedule=FixedInterval { duration: 900s }',
    ]);
    assert.ok(scheduling.every((m) => m.index > from && m.index < to), 'between the two start-up lines');
  });

  await t.test('a page watches the scheduler through a snapshot channel', async () => {
    // Two subscriptions: every 50 ms (0 is raised to the floor) and every 1.5 s.
    const ids = await inWindow(driven, 'settings', async () => {
      window.__snapshots = { fast: [], slow: [] };
      const at = () => performance.now();
      const fast = await window.__ZEDUV_IPC__.invoke('scheduler_snapshot_subscribe', {
        intervalMs: 0,
        onSnapshot: window.__ZEDUV_IPC__.channel((m) => window.__snapshots.fast.push({ at: at(), m: JSON.stringify(m) })),
      });
      const slow = await window.__ZEDUV_IPC__.invoke('scheduler_snapshot_subscribe', {
        intervalMs: 1500,
        onSnapshot: window.__ZEDUV_IPC__.channel((m) => window.__snapshots.slow.push({ at: at(), m: JSON.stringify(m) })),
      });
      window.__snapshots.subscribed = at();
      return [fast, slow];
    });
    assert.deepEqual(ids.ok, [0, 1]);
    const got = await waitFor(async () => {
      const s = (await inWindow(driven, 'settings', () => window.__snapshots)).ok;
      return s.slow.length >= 4 && s;
    }, { what: 'four slow snapshots' });
    // Kept as the page's own JSON text: the order of members as the page sees them.
    const first = JSON.parse(got.fast[0].m);
    assert.deepEqual(Object.keys(first), ['activities', 'gates', 'decisions'], 'members in order');
    assert.deepEqual(first.gates, {
      paused: false, paused_until: null, auto_paused: false, completed_onboarding: false,
      micro_enabled: true, within_active_hours: true, on_screen: null,
    });
    assert.deepEqual(Object.keys(first.gates), ['paused', 'paused_until', 'auto_paused', 'completed_onboarding', 'micro_enabled', 'within_active_hours', 'on_screen']);
    assert.deepEqual(first.decisions, []);
    const main = first.activities.find((a) => a.id.Interval === 'BreathingPrompt');
    assert.deepEqual(Object.keys(main), ['id', 'schedule', 'state', 'elapsed_secs', 'activation_target', 'last_run_at', 'created_at']);
    assert.deepEqual([main.schedule, main.state, main.activation_target, main.last_run_at], [{ FixedInterval: { secs: 2700 } }, 'Idle', { Secs: 2700 }, null]);
    assert.match(main.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/);
    // The first message comes at once, then one per period.
    assert.ok(got.slow[0].at - got.subscribed < 1000, 'the first slow snapshot without waiting a period');
    const gaps = (list) => list.slice(1).map((x, i) => x.at - list[i].at);
    // Arrival at the page carries the main loop's jitter: 1.5 s apart on average, and no burst
    // (missed ticks are skipped, not caught up).
    const slowGaps = gaps(got.slow);
    const mean = slowGaps.reduce((a, b) => a + b, 0) / slowGaps.length;
    // (A page that stalls takes in two at once afterwards: only the mean tells the sender's pace.)
    assert.ok(mean > 1300 && mean < 1800, `1.5 s apart: ${slowGaps}`);
    // Arrival times at the page carry the main loop's jitter, so the rate is checked loosely here.
    const fastRate = (got.fast.length - 1) / ((got.fast.at(-1).at - got.fast[0].at) / 1000);
    assert.ok(fastRate > 12 && fastRate < 30, `about 20 a second: ${fastRate}`);

    // Unsubscribing twice warns once; a reload ends the other subscription.
    assert.equal(await invoke('scheduler_snapshot_unsubscribe', { id: 0 }), null);
    assert.equal(await invoke('scheduler_snapshot_unsubscribe', { id: 0 }), null);
    await inWindow(driven, 'settings', () => { setTimeout(() => window.location.reload(), 0); });
    await waitFor(async () => (await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__?.label ?? null).catch(() => ({}))).ok === 'settings', { what: 'the page back' });
    // The subscription learns of the reload at its next send, within two of its periods; nothing
    // outside it can see that moment, so the test waits them out.
    await sleep(3500);
    assert.equal(await invoke('scheduler_snapshot_unsubscribe', { id: 1 }), null);
    await waitLine(line('unsubscribe from unknown snapshot subscription 1', 'WARN'), 'the warning for the ended subscription');
    assert.equal(matches(log(), line('unsubscribe from unknown snapshot subscription 0', 'WARN')).length, 1);
  });

  await t.test('before onboarding a scheduled reminder is skipped', async () => {
    await trigger('BreathingPrompt');
    await waitLine(
      line(`Interval(BreathingPrompt) due, skipping: onboarding not completed pause=None auto_paused=false active=None local_hour=… active_hours=None`),
      'the onboarding skip',
    );
  });

  await t.test('pauses: timed, toggled and automatic', async () => {
    await invoke('test_pause_for', { seconds: 3 });
    await waitLine(line('reminders paused for 3s'), 'the pause line');
    await trigger('BreathingPrompt');
    await waitLine(line('Interval(BreathingPrompt) due, skipping: paused pause=Some(Until(…Z)) auto_paused=false …'), 'the paused skip');
    assert.equal(await invoke('test_is_paused'), true);
    await waitLine(line('timed pause elapsed, reminders resumed'), 'the end of the pause', 1, 10000);
    assert.equal(await invoke('test_is_paused'), false);

    assert.equal(await invoke('test_toggle_pause'), true);
    assert.equal(await invoke('test_toggle_pause'), false);

    await invoke('test_set_auto_paused', { autoPaused: true });
    assert.equal(await invoke('test_is_paused'), true, 'auto-paused counts as paused');
    await trigger('MicroBreath');
    await waitLine(line('Interval(MicroBreath) due, skipping: auto-paused pause=None auto_paused=true …'), 'the auto-paused skip');
    assert.equal(await invoke('test_toggle_pause'), true);
    await trigger('MicroBreath');
    await waitLine(line('Interval(MicroBreath) due, skipping: paused pause=Some(Indefinite) auto_paused=true …'), 'a user pause wins');
    assert.equal(await invoke('test_toggle_pause'), false);
    await invoke('test_set_auto_paused', { autoPaused: false });
    assert.equal(await invoke('test_is_paused'), false);
  });

  await t.test('a saved change reschedules only the reminder whose schedule changed', async () => {
    const rescheduling = line('rescheduling …');
    const before = count(rescheduling);
    // Changes that shape no schedule, and the same save again: nothing to reschedule.
    await save((s) => ({ ...s, completed_onboarding: true, visuals: { ...s.visuals, theme: 'Light' } }));
    await save((s) => s);
    await save((s) => ({ ...s, micro_reminders: { ...s.micro_reminders, interval_minutes: 20 } }));
    await waitLine(rescheduling, 'the micro rescheduling', before + 1);
    await save((s) => ({ ...s, scheduler: { ...s.scheduler, interval: { mode: 'random', min_minutes: 10, max_minutes: 30 } } }));
    await waitLine(rescheduling, 'the random rescheduling', before + 2);
    await save((s) => ({ ...s, scheduler: { ...s.scheduler, interval: { mode: 'fixed', minutes: 30 } } }));
    await waitLine(rescheduling, 'the fixed rescheduling', before + 3);
    // Random 30 to 30 is the same fixed 30 minutes; the micro change after it marks the end.
    await save((s) => ({ ...s, scheduler: { ...s.scheduler, interval: { mode: 'random', min_minutes: 30, max_minutes: 30 } } }));
    await save((s) => ({ ...s, micro_reminders: { ...s.micro_reminders, interval_minutes: 15 } }));
    await waitLine(rescheduling, 'the last rescheduling', before + 4);
    assert.deepEqual(matches(log(), rescheduling).slice(before).map((m) => m.text.replace(/^.*\] /, '')), [
      'rescheduling Interval(MicroBreath) schedule=FixedInterval { duration: 1200s }',
      'rescheduling Interval(BreathingPrompt) schedule=RandomInterval { min: 600s, max: 1800s }',
      'rescheduling Interval(BreathingPrompt) schedule=FixedInterval { duration: 1800s }',
      'rescheduling Interval(MicroBreath) schedule=FixedInterval { duration: 900s }',
    ]);
  });

  await t.test('outside the active hours of the local time zone a reminder is skipped', async () => {
    const h = localHour();
    const hours = h === 0 ? { start: 1, end: 24 } : { start: 0, end: h };
    await save((s) => ({ ...s, scheduler: { ...s.scheduler, active_hours: hours } }));
    await trigger('BreathingPrompt');
    const skip = await waitLine(line('Interval(BreathingPrompt) due, skipping: outside active hours pause=None auto_paused=false active=None local_hour=…'), 'the hours skip');
    const logged = Number(/local_hour=(\d+)/.exec(skip.text)[1]);
    assert.ok([h, localHour()].includes(logged), `local_hour=${logged} is the hour in ${zone}`);
    assert.match(skip.text, new RegExp(`active_hours=Some\\(ActiveHours \\{ start: ${hours.start}, end: ${hours.end} \\}\\)$`));
    await save((s) => ({ ...s, scheduler: { ...s.scheduler, active_hours: null } }));
  });

  await t.test('one reminder on screen at a time', async () => {
    // The notification window's page writes down the cards it is sent.
    await inWindow(driven, 'notification', async () => {
      window.__cards = [];
      await window.__ZEDUV_IPC__.listen('notification', (e) => window.__cards.push(e.payload));
    });
    await trigger('MicroBreath');
    await waitLine(line('Interval(MicroBreath) due, showing'), 'the micro reminder shown');
    await waitFor(
      async () => (await inWindow(driven, 'micro_breath_reminders', () => window.__ZEDUV_IPC__.invoke('plugin:window|is_visible'))).ok === true,
      { what: 'the micro window shown' },
    );
    await trigger('BreathingPrompt');
    await waitLine(
      line('Interval(BreathingPrompt) due, retrying later: a micro breath is on screen pause=None auto_paused=false active=Some(MicroBreath) local_hour=… active_hours=None'),
      'the retry',
    );
    await invoke('close_prompt', { window: 'MicroBreath' });

    await trigger('BreathingPrompt');
    await waitLine(line('Interval(BreathingPrompt) due, showing'), 'the main reminder shown');
    await trigger('MicroBreath');
    await waitLine(
      line('Interval(MicroBreath) due, skipping: another reminder is on screen pause=None auto_paused=false active=Some(BreathingPrompt) …'),
      'the micro skip',
    );
    await invoke('close_prompt', { window: 'BreathingPrompt' });
    // Only the main reminder is offered on the card.
    const cards = await waitFor(async () => {
      const got = (await inWindow(driven, 'notification', () => window.__cards)).ok;
      return got.length > 0 && got;
    }, { what: 'the card' });
    assert.deepEqual(cards.map(({ id, ...card }) => card), [{ notification_type: 'BreathingPrompt', duration: 30 }]);
  });

  await t.test('the auto-pause monitor polls, never engages on its own, and its callback holds reminders back', async () => {
    const monitorLine = (target, text) => new RegExp(`${stamp}\\[INFO\\]\\[${target}\\] ${esc(text)}$`, 'gm');
    await waitLine(monitorLine('zeduv_lib::system_monitor', 'system monitor started poll=2s conditions=["microphone", "camera", "game"]'), 'the monitor start line');
    await waitLine(monitorLine('zeduv_lib::system_monitor::games', 'game library scanned folders=0 executables=0'), 'the library scan');
    assert.doesNotMatch(log(), /auto-pause engaged|game signal=/, 'nothing engages by itself');

    await invoke('test_auto_pause_callback', { active: true, reason: 'game' });
    await waitLine(monitorLine('zeduv_lib', 'auto-pause engaged reason=Some("game")'), 'the engaged line');
    assert.equal(await invoke('test_is_paused'), true);
    await trigger('BreathingPrompt');
    await waitLine(line('Interval(BreathingPrompt) due, skipping: auto-paused pause=None auto_paused=true …'), 'the auto-paused skip');
    await invoke('test_auto_pause_callback', { active: false, reason: null });
    await waitLine(monitorLine('zeduv_lib', 'auto-pause cleared reason=None'), 'the cleared line');
    assert.equal(await invoke('test_is_paused'), false);
  });

  await t.test('a one-minute reminder comes due at the first tick after a minute, never earlier', async () => {
    const shown = line('Interval(BreathingPrompt) due, showing');
    const shownBefore = count(shown);
    const rescheduled = line('rescheduling Interval(BreathingPrompt) schedule=FixedInterval { duration: 60s }');
    await save((s) => ({
      ...s,
      scheduler: { ...s.scheduler, interval: { mode: 'fixed', minutes: 1 } },
      micro_reminders: { ...s.micro_reminders, enabled: false, interval_minutes: 1 },
    }));
    const reset = await waitLine(rescheduled, 'the rescheduling');
    await waitLine(line('rescheduling Interval(MicroBreath) schedule=FixedInterval { duration: 60s }'), 'the micro rescheduling');
    const due = await waitLine(shown, 'the main reminder due', shownBefore + 1, 75000);
    const skipped = await waitLine(
      line('Interval(MicroBreath) due, skipping: micro reminders disabled pause=None auto_paused=false active=… local_hour=… active_hours=None'),
      'the micro skip',
    );
    // Logged at whole seconds: a minute after the reset at the earliest, at the next tick at the latest.
    for (const m of [due, skipped]) {
      const waited = m.at - reset.at;
      assert.ok(waited >= 60 && waited <= 62, `due ${waited} s after the reset: ${m.text}`);
    }
    assert.match(skipped.text, new RegExp(`local_hour=(${localHour()}|${(localHour() + 23) % 24}) `));
    await waitFor(async () => (await inWindow(driven, 'notification', () => window.__cards)).ok.length === 2, {
      what: 'the card offered again',
    });
  });
});
