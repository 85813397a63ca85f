// The reminder windows in the real program: the notification card, and the breathing window's
// sessions with their timing, records, end views, keys, offer and error view. Until the reminder
// scheduler sends them, the test shows the windows and emits the core's events itself; the
// statistics keep the records in the session's database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sleep, startSession, waitFor } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { readPng } from './png.mjs';
import { changes, emit, frameTimes, invoke, isVisible, lostTo, onPlan, page, present, readTrace, records, hiddenAt, shownAt, startTrace } from './reminders.mjs';

const flatOrb = { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } };
const custom = (pattern, rounds, countdown = 0) => ({
  Custom: { countdown_seconds: countdown, rounds, pattern: { inhale: pattern[0], hold_in: pattern[1], exhale: pattern[2], hold_out: pattern[3] } },
});

const probes = {
  frame: () => performance.now(),
  instruction: () => document.querySelector('[data-text-block]')?.dataset.textBlock ?? null,
  counter: () => document.querySelector('.breathing-orb-count')?.dataset.value ?? null,
  counterColor: () => {
    const el = document.querySelector('.breathing-orb-count');
    return el ? el.style.color : null;
  },
  disc: () => {
    const el = document.querySelector('[data-orb-disc]');
    if (!el) return null;
    const scale = Number(/scale\(([\d.]+)\)/.exec(el.style.transform)?.[1]);
    return { scale: Math.round(scale * 100) / 100, fill: getComputedStyle(el).backgroundColor };
  },
  view: () =>
    (document.querySelector('[data-poem-view]') && 'poem') ||
    (document.querySelector('[data-streak-view]') && 'streak') ||
    (document.querySelector('[data-exit-message]')?.textContent ?? null) ||
    (document.querySelector('[data-session-player]') && 'session'),
};

async function updateSettings(driven, change) {
  const stored = await invoke(driven, 'settings', 'load_settings');
  await invoke(driven, 'settings', 'save_settings', { newSettings: change(structuredClone(stored)) });
}

// When a text the page showed as its window appeared came on screen: the page paints off screen
// first, and the session's time starts as the window comes on screen, so the later of the two.
const onScreenAt = (trace, at) => Math.max(at, shownAt(trace) ?? at);
const firstAt = (trace, key, value) => trace.find((e) => e.key === key && JSON.stringify(e.value) === JSON.stringify(value))?.t;

async function waitHidden(driven, label, what) {
  await waitFor(async () => !(await isVisible(driven, label)), { what, timeoutMs: 150_000, intervalMs: 100 });
}

test('the reminder windows in the real program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({
    completed_onboarding: true,
    visuals: { fullscreen: false, visualization: flatOrb, theme: 'Dark' },
    streak_settings: { enabled: false, criteria: { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } } },
  });
  // A build that updates itself (the update card comes only from one), whose first check is never
  // due during the run: nothing is fetched.
  const driven = await launchDriven(session, {
    extraEnv: { ZEDUV_TEST_UPDATE_ENDPOINT: 'https://127.0.0.1:9/manifest.json', ZEDUV_TEST_UPDATE_FIRST_CHECK_SECONDS: '86400' },
  });
  for (const label of ['settings', 'breathing_prompt', 'notification']) {
    await waitFor(() => page(driven, label, () => !!document.querySelector('[data-window-root]')), { what: `the root of ${label}` });
  }

  await t.test('card: texts and countdown, "+ 2 min" answers a snooze, the dark and light surfaces', async () => {
    await page(driven, 'settings', () => {
      window.__answers = [];
      window.__ZEDUV_IPC__.listen('breathing-prompt-action', (e) => window.__answers.push(e.payload));
    });
    await invoke(driven, 'settings', 'test_show_window', { label: 'notification' });
    await emit(driven, 'notification', { notification_type: 'BreathingPrompt', duration: 30, id: 7 });
    const card = await waitFor(
      () =>
        page(driven, 'notification', () => {
          const el = document.querySelector('[data-notification-card]');
          return el && { title: el.querySelector('h2')?.textContent, text: el.textContent, time: el.querySelector('[data-countdown-time]')?.textContent };
        }),
      { what: 'the reminder card' },
    );
    assert.equal(card.title, 'Take a breath');
    assert.match(card.text, /Get ready for your breathing exercise\./);
    assert.equal(card.time, '0:29');

    // Mauve 800 (#211c2b) at 95 %, once the card has come in.
    let seen;
    await waitFor(
      async () => {
        await driven.browser.switchToWindow(driven.handles.notification);
        const shot = readPng(await driven.browser.takeScreenshot());
        const [r, g, b] = (seen = shot.pixel(Math.round(shot.width * 0.75), Math.round(shot.height * 0.3)));
        return Math.abs(r - 33) < 14 && Math.abs(g - 28) < 14 && Math.abs(b - 43) < 14;
      },
      { what: 'the dark card surface', timeoutMs: 5000 },
    ).catch(() => assert.fail(`dark card surface, got ${seen}`));

    await page(driven, 'notification', () => [...document.querySelectorAll('button')].find((b) => b.textContent === '+ 2 min').click());
    await waitFor(() => page(driven, 'settings', () => window.__answers.length > 0), { what: 'the answer' });
    assert.deepEqual(await page(driven, 'settings', () => window.__answers), [{ id: 7, action: { Snooze: 120 } }]);
    await waitFor(() => page(driven, 'notification', () => !document.querySelector('[data-notification-card]')), { what: 'the card gone' });

    await updateSettings(driven, (s) => ((s.visuals.theme = 'Light'), s));
    await emit(driven, 'notification', { notification_type: 'BreathingPrompt', duration: 30 });
    await waitFor(async () => (await page(driven, 'notification', () => document.documentElement.classList.contains('dark'))) === false, { what: 'light theme' });
    await waitFor(
      async () => {
        await driven.browser.switchToWindow(driven.handles.notification);
        const light = readPng(await driven.browser.takeScreenshot());
        const [lr, lg, lb] = light.pixel(Math.round(light.width * 0.75), Math.round(light.height * 0.3));
        return lr > 225 && lg > 225 && lb > 225;
      },
      { what: 'a near-white card in the light theme' },
    );
    await page(driven, 'notification', () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Skip').click());
    await updateSettings(driven, (s) => ((s.visuals.theme = 'Dark'), s));
  });

  await t.test('card: unanswered it leaves at 0:00 and answers nothing, the core decides', async () => {
    await page(driven, 'settings', () => (window.__answers = []));
    const sent = await page(driven, 'notification', () => performance.now());
    await emit(driven, 'notification', { notification_type: 'BreathingPrompt', duration: 4, id: 8 });
    await waitFor(() => page(driven, 'notification', () => !!document.querySelector('[data-notification-card]')), { what: 'the card' });
    await waitFor(() => page(driven, 'notification', () => !document.querySelector('[data-notification-card]')), { what: 'the card gone' });
    const elapsed = (await page(driven, 'notification', () => performance.now())) - sent;
    assert.ok(elapsed > 2_500, `gone after ${elapsed} ms`);
    await sleep(1500);
    assert.deepEqual(await page(driven, 'settings', () => window.__answers), []);
  });

  await t.test('card: an update ready reads "Zeduv 1.7.0 is ready" with "Restart now"; available offers "Download"', async () => {
    for (const [status, title, button] of [
      [{ state: 'ready', version: '1.7.0' }, 'Zeduv 1.7.0 is ready', 'Restart now'],
      [{ state: 'available', version: '1.7.0' }, 'Zeduv 1.7.0 is available', 'Download'],
    ]) {
      await emit(driven, 'update-status', status);
      await emit(driven, 'notification', { notification_type: 'UpdateReady', duration: 30 });
      const shown = await waitFor(
        () => page(driven, 'notification', () => {
          const el = document.querySelector('[data-notification-card]');
          return el && { title: el.querySelector('h2').textContent, buttons: [...el.querySelectorAll('button')].map((b) => b.textContent) };
        }),
        { what: 'the update card' },
      );
      assert.deepEqual(shown, { title, buttons: [button, 'Later'] });
      await page(driven, 'notification', () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Later').click());
      await waitFor(() => page(driven, 'notification', () => !document.querySelector('[data-notification-card]')), { what: 'the card gone' });
    }
    await invoke(driven, 'notification', 'plugin:window|close');
  });

  await t.test('goal not met: the ring and "1 / 3 daily breath sessions" counting this session from the first frame, hidden at about 6.65 s', async () => {
    await updateSettings(driven, (s) => ((s.streak_settings.enabled = true), s));
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([1, 0, 1, 0], 1) });
    await startTrace(driven, 'breathing_prompt', {
      ...probes,
      pill: () => {
        const pill = document.querySelector('[data-progress-pill]')?.cloneNode(true);
        pill?.querySelectorAll('.sr-only').forEach((e) => e.remove());
        return pill?.textContent ?? null;
      },
      ring: () => !!document.querySelector('[data-streak-view] svg'),
      percent: () => document.querySelector('[data-progress-percent]')?.textContent ?? null,
    });
    await present(driven, 'BreathingPrompt');
    await waitHidden(driven, 'breathing_prompt', 'the window hidden after the streak view');
    const trace = await readTrace(driven, 'breathing_prompt');
    const streak = firstAt(trace, 'view', 'streak');
    assert.ok(streak, 'the streak view');
    assert.ok(changes(trace, 'ring').some(([, v]) => v), 'the ring');
    // The figures count the session just recorded from the view's first frame: never 0 / 3.
    const pills = changes(trace, 'pill').map(([, v]) => v).filter(Boolean);
    assert.ok(pills.length > 0);
    for (const pill of pills) assert.match(pill, /^1\s*\/\s*3\s*daily breath sessions$/);
    const percents = changes(trace, 'percent').map(([, v]) => v).filter(Boolean);
    assert.deepEqual([...new Set(percents)], ['33%']);
    const hidden = hiddenAt(trace);
    assert.ok(hidden - streak > 6_400 && hidden - streak < 7_300, `hidden ${hidden - streak} ms after the streak view`);
    assert.deepEqual((await records(session)).map((r) => r.completion_type), ['finished']);
    await updateSettings(driven, (s) => ((s.streak_settings.enabled = false), s));
  });

  await t.test('box 4-4-4-4 × 2: instructions and counter on plan, the flat orb, one finished record, the poem', async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([4, 4, 4, 4], 2) });
    await startTrace(driven, 'breathing_prompt', probes);
    await present(driven, 'BreathingPrompt');
    await waitHidden(driven, 'breathing_prompt', 'the window hidden after the poem');
    const trace = await readTrace(driven, 'breathing_prompt');

    const instructions = changes(trace, 'instruction').filter(([, v]) => v);
    assert.deepEqual(instructions.map(([, v]) => v), ['Inhale', 'Hold', 'Exhale', 'Hold', 'Inhale', 'Hold', 'Exhale', 'Hold']);
    // The first text is drawn off screen; the session's time starts when the window is on screen.
    const start = onScreenAt(trace, instructions[0][0]);
    const frames = frameTimes(trace);
    instructions.forEach(([at], i) => assert.equal(onPlan(frames, start, Math.max(at, start), i * 4000), null, `change ${i}`));
    const counts = changes(trace, 'counter').filter(([, v]) => v).map(([, v]) => v);
    assert.deepEqual(counts, Array.from({ length: 8 }, () => ['4', '3', '2', '1']).flat());

    // The disc grows from half to full over the first inhale, stays half with a lighter fill in hold-out.
    const discs = changes(trace, 'disc').filter(([, v]) => v);
    // Phases are told apart by the instruction shown with them, so that stalls of a loaded machine
    // (which hold the session back) do not move a disc into the wrong phase.
    // What the disc showed while instruction i was up (less `margin` at both ends): the value in
    // effect at the start and every change after it.
    const during = (i, margin = 0) => {
      const [from, to] = [instructions[i][0] + margin, instructions[i + 1][0] - margin];
      const before = discs.filter(([at]) => at <= from).at(-1);
      return [...(before ? [before] : []), ...discs.filter(([at]) => at > from && at < to)];
    };
    const inhale = during(0).map(([, v]) => v.scale);
    assert.ok(inhale[0] <= 0.52 && inhale.at(-1) >= 0.95, `inhale scales ${inhale[0]} … ${inhale.at(-1)}`);
    assert.ok(inhale.every((s, i) => i === 0 || s >= inhale[i - 1]), 'the disc only grows while breathing in');
    const holdOut = during(3, 400).map(([, v]) => v);
    assert.ok(holdOut.length > 0 && holdOut.every((d) => d.scale === 0.5), 'half size in hold-out');
    const alpha = (fill) => Number(/[,/] *([\d.]+)\)$/.exec(fill)?.[1] ?? 1);
    assert.ok(holdOut.every((d) => Math.abs(alpha(d.fill) - 0.75) < 0.02), `75 % fill in hold-out, got ${holdOut[0].fill}`);
    const breatheIn = during(0, 400).map(([, v]) => v);
    assert.ok(breatheIn.every((d) => Math.abs(alpha(d.fill) - 0.9) < 0.02), `90 % fill breathing, got ${breatheIn[0].fill}`);
    const colours = changes(trace, 'counterColor').filter(([, v]) => v);
    // The counter's colour halfway through instruction i.
    const colourIn = (i) => colours.filter(([at]) => at <= (instructions[i][0] + instructions[i + 1][0]) / 2).at(-1)[1];
    assert.equal(colourIn(0), 'var(--color-primary-foreground)');
    assert.equal(colourIn(1), 'var(--orb-count-hold)');
    assert.equal(colourIn(2), 'var(--color-primary-foreground)');
    assert.equal(colourIn(3), 'var(--orb-count-hold)');

    const list = await records(session);
    assert.equal(list.length, 2);
    const record = list.at(-1);
    assert.equal(record.completion_type, 'finished');
    // The page sends ISO dates with milliseconds and "Z"; the store keeps them in UTC to the
    // millisecond (a whole second is written without a fraction).
    const stored = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{3})?\+00:00$/;
    assert.match(record.started_date, stored);
    assert.match(record.completed_date, stored);
    const took = Date.parse(record.completed_date.replace(' ', 'T')) - Date.parse(record.started_date.replace(' ', 'T'));
    // The dates are read from the wall clock, which may be corrected by a few milliseconds while
    // the player counts its 32 s on the page's monotonic clock.
    assert.ok(took >= 32_000 - 5, `recorded ${took} ms`);
    assert.equal(record.sequences[0].phases.length, 8);
    assert.ok(record.sequences[0].phases.every((p) => p.completion_rate === 1));
    assert.equal(record.sequences[0].phases.reduce((s, p) => s + p.duration_ms, 0), 32_000);

    const poem = firstAt(trace, 'view', 'poem');
    const hidden = hiddenAt(trace);
    assert.equal(onPlan(frames, start, poem, 32_000, 600), null, 'the poem');
    assert.ok(hidden - poem > 3_500 && hidden - poem < 4_300, `hidden ${hidden - poem} ms after the poem`);
  });

  await t.test('Escape about 3 s into a 10 s countdown: "See you later!" for 2 s, one skipped record', async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([4, 0, 4, 0], 2, 10) });
    await startTrace(driven, 'breathing_prompt', probes);
    // When the key reached the page, on the page's clock: a loaded machine delivers WebDriver's key
    // late, so what follows is judged from its arrival rather than from when it was sent.
    await page(driven, 'breathing_prompt', () => {
      window.__escapes = [];
      if (!window.__escapeProbe) {
        window.__escapeProbe = true;
        window.addEventListener('keydown', (e) => e.key === 'Escape' && window.__escapes.push(performance.now()), { capture: true });
      }
    });
    await present(driven, 'BreathingPrompt');
    const trace0 = await waitFor(async () => {
      const trace = await readTrace(driven, 'breathing_prompt');
      return changes(trace, 'instruction').some(([, v]) => v) && trace;
    }, { what: 'the countdown' });
    const start = changes(trace0, 'instruction').find(([, v]) => v)[0];
    // About 3 s in; a busy machine may deliver the key a few hundred milliseconds later, so what
    // follows is judged from when it reached the page.
    await waitFor(async () => (await page(driven, 'breathing_prompt', () => performance.now())) - start > 2700, { what: '2.7 s', intervalMs: 20 });
    await driven.browser.switchToWindow(driven.handles.breathing_prompt);
    await driven.browser.keys(['Escape']);
    await waitHidden(driven, 'breathing_prompt', 'the window hidden after the skip');
    const trace = await readTrace(driven, 'breathing_prompt');
    const escapes = await page(driven, 'breathing_prompt', () => window.__escapes);
    assert.equal(escapes.length, 1, 'one Escape reached the page');
    const [key] = escapes;
    assert.ok(key - start > 2700, `the key reached the page ${key - start} ms into the countdown`);

    // The countdown's texts up to the key, each on plan; none after it.
    const frames = frameTimes(trace);
    const texts = changes(trace, 'instruction').filter(([, v]) => v);
    const countdownTexts = ['Sit back in your chair...', 'Lower your shoulders...', 'Get ready to inhale in...'];
    assert.ok(texts.length >= 1 && texts.length <= 3, texts.map(([, v]) => v).join(', '));
    const cameAt = onScreenAt(trace, start);
    texts.forEach(([at, text], i) => {
      assert.equal(text, countdownTexts[i]);
      assert.ok(at <= key, `"${text}" came ${Math.round(at - key)} ms after the key`);
      assert.equal(onPlan(frames, cameAt, Math.max(at, cameAt), [0, 3333, 6667][i]), null, `text ${i}`);
    });
    const bye = firstAt(trace, 'view', 'See you later!');
    assert.ok(bye >= key && bye - key < 600 + lostTo(frames, key, bye), `message ${bye - key} ms after the key`);
    const hidden = hiddenAt(trace);
    assert.ok(hidden - bye > 1900 && hidden - bye < 2700, `hidden ${hidden - bye} ms after the message`);

    const list = await records(session);
    const last = list.at(-1);
    assert.equal(list.length, 3);
    assert.equal(last.completion_type, 'skipped');
    const [countdown, ...breathing] = last.sequences[0].phases;
    assert.equal(countdown.phase_type, 'countdown');
    // The countdown ran until the key, then through the message's 2 s, in real time.
    const ran = bye - cameAt + 2000;
    const rate = countdown.completion_rate;
    assert.ok(Math.abs(rate * 10_000 - ran) < 800, `countdown rate ${rate} after ${Math.round(ran)} ms of countdown`);
    assert.deepEqual(breathing.map((p) => p.completion_rate), [0, 0, 0, 0]);
    assert.equal(last.sequences[0].phases.reduce((s, p) => s + p.duration_ms, 0), 26_000);
  });

  await t.test('a 10 s countdown shows its three texts a third each', async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([1, 0, 1, 0], 1, 10) });
    await startTrace(driven, 'breathing_prompt', probes);
    await present(driven, 'BreathingPrompt');
    await waitHidden(driven, 'breathing_prompt', 'the window hidden');
    const trace = await readTrace(driven, 'breathing_prompt');
    const texts = changes(trace, 'instruction').filter(([, v]) => v);
    assert.deepEqual(texts.slice(0, 4).map(([, v]) => v), ['Sit back in your chair...', 'Lower your shoulders...', 'Get ready to inhale in...', 'Inhale']);
    const start = onScreenAt(trace, texts[0][0]);
    const frames = frameTimes(trace);
    [0, 3333, 6667, 10_000].forEach((plan, i) => assert.equal(onPlan(frames, start, Math.max(texts[i][0], start), plan), null, `text ${i}`));
  });

  await t.test('"5 min" records snoozed and snoozes 300 s', async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([4, 0, 4, 0], 2) });
    await present(driven, 'BreathingPrompt');
    await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-controls]')), { what: 'the controls' });
    await page(driven, 'breathing_prompt', () => [...document.querySelectorAll('[data-controls] button')].find((b) => b.textContent.includes('5 min')).click());
    await waitHidden(driven, 'breathing_prompt', 'the window hidden after the snooze');
    assert.equal((await records(session)).at(-1).completion_type, 'snoozed');
    // The core's answer to the snooze, as it logs it before releasing the reminder.
    await waitFor(() => / BreathingPrompt snoozed delay=300s$/m.test(session.readLog()), { what: 'the snooze in the log' });
  });

  await t.test('a skip in the last 2 s leaves one finished record', async () => {
    const count = (await records(session)).length;
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([2, 0, 2, 0], 1) });
    await startTrace(driven, 'breathing_prompt', probes);
    await present(driven, 'BreathingPrompt');
    // The last second of the session by its own clock: the exhale's counter at 1.
    await waitFor(
      () => page(driven, 'breathing_prompt', () =>
        document.querySelector('[data-text-block]')?.dataset.textBlock === 'Exhale' &&
        document.querySelector('.breathing-orb-count')?.dataset.value === '1'),
      { what: 'the last second', intervalMs: 20 },
    );
    await page(driven, 'breathing_prompt', () => [...document.querySelectorAll('[data-controls] button')].find((b) => b.textContent.includes('Skip')).click());
    await waitHidden(driven, 'breathing_prompt', 'the window hidden');
    const list = await records(session);
    assert.equal(list.length, count + 1);
    assert.equal(list.at(-1).completion_type, 'finished');
  });

  await t.test('Space pauses and resumes; the controls fade to 8 % after 3.5 s', async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([4, 0, 4, 0], 1) });
    await startTrace(driven, 'breathing_prompt', {
      ...probes,
      controls: () => {
        const el = document.querySelector('[data-controls]');
        return el ? Math.round(Number(getComputedStyle(el).opacity) * 100) / 100 : null;
      },
    });
    await present(driven, 'BreathingPrompt');
    await waitFor(() => page(driven, 'breathing_prompt', () => document.querySelector('[data-text-block]')?.dataset.textBlock === 'Inhale'), { what: 'the session' });
    await driven.browser.switchToWindow(driven.handles.breathing_prompt);
    await driven.browser.keys([' ']);
    const paused = await waitFor(() => page(driven, 'breathing_prompt', () => document.querySelector('[data-session-player]').dataset.running === 'false'), { what: 'paused' });
    assert.ok(paused);
    await new Promise((r) => setTimeout(r, 5000));
    assert.equal(await page(driven, 'breathing_prompt', () => document.querySelector('[data-text-block]').dataset.textBlock), 'Inhale');
    const controls = changes(await readTrace(driven, 'breathing_prompt'), 'controls').filter(([, v]) => v !== null);
    const shownAt = controls[0][0];
    const faded = controls.find(([, v]) => v <= 0.08);
    assert.ok(faded, 'the controls faded');
    assert.ok(faded[0] - shownAt > 3500 && faded[0] - shownAt < 4600, `faded after ${faded[0] - shownAt} ms`);
    await driven.browser.keys([' ']);
    await waitHidden(driven, 'breathing_prompt', 'the session ended after resuming');
  });

  await t.test('a queued pattern plays once, then the settings’ pattern; a settings change mid-session does not reach it', async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([1, 0, 1, 0], 1) });
    await present(driven, 'BreathingPrompt');
    await waitHidden(driven, 'breathing_prompt', 'the queued session over');
    await startTrace(driven, 'breathing_prompt', { ...probes, frame: () => { const f = document.querySelector('[data-breathing-frame]'); return f ? f.dataset.breathingFrame === 'fullscreen' : null; } });
    await present(driven, 'BreathingPrompt');
    await waitFor(() => page(driven, 'breathing_prompt', () => document.querySelector('[data-text-block]')?.dataset.textBlock === 'Lower your shoulders...'), {
      what: 'the settings’ 8 s countdown',
    });
    await updateSettings(driven, (s) => ((s.visuals.fullscreen = true), s));
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(changes(await readTrace(driven, 'breathing_prompt'), 'frame').map(([, v]) => v).filter((v) => v !== null), [false]);
    await driven.browser.switchToWindow(driven.handles.breathing_prompt);
    await driven.browser.keys(['Escape']);
    await waitHidden(driven, 'breathing_prompt', 'skipped');
    await updateSettings(driven, (s) => ((s.visuals.fullscreen = false), s));
  });

  await t.test('an offer asks first; "Skip it" closes without a record', async () => {
    const count = (await records(session)).length;
    await present(driven, 'BreathingPrompt', { Offer: { text: null } });
    const offer = await waitFor(() => page(driven, 'breathing_prompt', () => document.querySelector('[data-offer-view]')?.textContent), { what: 'the offer' });
    assert.match(offer, /Would you like to take a breath\?/);
    assert.match(offer, /Lets do it/);
    await page(driven, 'breathing_prompt', () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Skip it').click());
    await waitHidden(driven, 'breathing_prompt', 'closed');
    assert.equal((await records(session)).length, count);
  });

  await t.test('the error view closes with Close, and the next reminder plays', async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: { PresetOrPlaylist: { Static: { preset_id: 999, countdown_seconds: 0, rounds: 1 } } } });
    await present(driven, 'BreathingPrompt');
    await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-error-view]')), { what: 'the error view' });
    await waitFor(() => session.readLog().includes('[breathing_prompt] failed to build the session: Entity with id 999 not found'), { what: 'the log line' });
    await page(driven, 'breathing_prompt', () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Close').click());
    await waitHidden(driven, 'breathing_prompt', 'closed');
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([1, 0, 1, 0], 1) });
    await present(driven, 'BreathingPrompt');
    await waitFor(() => page(driven, 'breathing_prompt', () => document.querySelector('[data-text-block]')?.dataset.textBlock === 'Inhale'), { what: 'the next session' });
    await waitHidden(driven, 'breathing_prompt', 'the next session over');
  });
});
