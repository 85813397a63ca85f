// The pages as a user sees them in the real program, one launch on a fresh profile: onboarding's
// pattern step whole at the window's size, the Visuals preview drawing each chosen visualization,
// the plugin guide, the statistics (over a week of sessions) with their scroll bar clear of the
// caption buttons in the light theme, and the breathing window, opened from the tray, with the
// presets' card art in its header and, in full screen, in its playlist panel.
// ZEDUV_SCREENSHOT_DIR: where to keep a screenshot of each screen for a look.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { emit, invoke, page, present } from './reminders.mjs';
import { startPanel } from './panel.mjs';
import { settingsUi, waitFor } from './settings-ui.mjs';
import { visibleWindows, windowInfo } from './desktop.mjs';
import { readPng } from './png.mjs';
import { focusWalk, readableTexts, straightestStep, textContrast, unreadable, windowFrames } from './pictures.mjs';

// Whether an element and everything it waits on (images, fonts) is drawn, and no animation runs.
const settled = (selector) => {
  const el = document.querySelector(selector);
  if (!el) return false;
  const images = [...el.querySelectorAll('img')];
  return document.fonts.status === 'loaded' && images.every((img) => img.complete && img.naturalWidth > 0) && el.getAnimations({ subtree: true }).every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);
};

// The sections of the settings window, each shown in turn by the walks over every text.
const SECTIONS = ['prompt', 'micro-reminders', 'visuals', 'patterns', 'playlists', 'smart-pause', 'statistics', 'streak-settings', 'plugin', 'mcp', 'system', 'updates'];

// The texts of the part of window `label` under `selector` that read below 4.5:1 (3:1 when
// large) against what the window draws behind them, measured in a picture of the window.
async function unreadableIn(driven, label, selector, keepAs) {
  const before = await page(driven, label, readableTexts, selector);
  const scale = await page(driven, label, () => devicePixelRatio);
  const png = Buffer.from(await driven.browser.takeScreenshot(), 'base64');
  if (keepAs) writeFileSync(keepAs, png);
  // Only what stood still and stayed in view while the picture was taken (a control bar that
  // starts to fade at rest meanwhile is left out).
  const after = await page(driven, label, readableTexts, selector);
  const key = (t) => JSON.stringify([t.text, t.box, t.color, t.opacity]);
  const kept = new Set(after.map(key));
  const texts = before.filter((t) => kept.has(key(t)));
  return { count: texts.length, below: unreadable(readPng(png), texts, scale) };
}

// Every text of every section of the settings window reads at 4.5:1 (3:1 when large) in the
// theme the window shows; answers the ones that do not, by section.
async function unreadableSections(driven, ui, shots, theme) {
  const found = [];
  for (const section of SECTIONS) {
    await ui.go(`#/${section}`);
    await waitFor(() => page(driven, 'settings', settled, '[data-section]'), { what: `${section} drawn` });
    await driven.browser.switchToWindow(driven.handles.settings);
    const { count, below } = await unreadableIn(driven, 'settings', '[data-settings-view]', shots && join(shots, `text-${theme}-${section}.png`));
    assert.ok(count > 5, `${section}: ${count} texts found`);
    if (below.length) found.push(`${section}: ${below.join(', ')}`);
  }
  return found;
}

// The stops of the keyboard's Tab order in window `label`, `stops` of them from where the focus
// is, whose focus ring shows along less than 80 % of their outline.
async function ringsMissing(driven, label, stops) {
  await driven.browser.switchToWindow(driven.handles[label]);
  const walk = await focusWalk({
    stops,
    press: () => driven.browser.keys('Tab'),
    run: (fn) => page(driven, label, fn),
    shoot: async () => Buffer.from(await driven.browser.takeScreenshot(), 'base64'),
  });
  return { walk, missing: walk.filter((w) => w.ring !== null && w.ring < 0.8).map((w) => `${w.name} (${(w.ring * 100).toFixed(0)} %)`) };
}

test('the pages in the real program, as a user sees them', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const panel = await startPanel(session);
  const driven = await launchDriven(session);
  const ui = settingsUi(session, driven);
  const shots = process.env.ZEDUV_SCREENSHOT_DIR;
  if (shots) mkdirSync(shots, { recursive: true });
  const keep = async (label, name) => {
    if (!shots) return;
    await driven.browser.switchToWindow(driven.handles[label]);
    writeFileSync(join(shots, name), Buffer.from(await driven.browser.takeScreenshot(), 'base64'));
  };
  const settings = (fn, ...args) => page(driven, 'settings', fn, ...args);
  const save = async (change) => {
    const stored = await invoke(driven, 'settings', 'load_settings');
    await invoke(driven, 'settings', 'save_settings', { newSettings: change(structuredClone(stored)) });
  };

  await waitFor(() => session.readLog().includes('onboarding started'), { what: 'the onboarding' });
  await waitFor(() => visibleWindows(session.env).length === 1, { what: 'the settings window on screen' });

  await t.test('onboarding: the pattern step shows whole at the window\u2019s size, without scrolling, with its cards\u2019 art and fonts from its first frame', async () => {
    // Every frame in which the step shows (however faintly): how many of its cards show, how many
    // of them with their picture drawn, and whether the page's faces are loaded.
    await waitFor(() => settings(() => !!document.querySelector('[data-onboarding] [data-step]')), { what: 'the first step' });
    await settings(() => {
      window.__stepFrames = [];
      const shown = (el) => {
        let o = 1;
        for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
        return o > 0.02;
      };
      const tick = () => {
        try {
          record();
        } catch (error) {
          window.__stepFrames.push({ error: String(error) });
        }
        if (!window.__stepFramesDone) requestAnimationFrame(tick);
      };
      const record = () => {
        const step = document.querySelector('[data-step=pattern]');
        if (step && shown(step)) {
          const cards = [...step.querySelectorAll('[data-slot=session-card]')].filter((c) => c.getBoundingClientRect().width > 0 && shown(c));
          // The card's picture is its one canvas, painted once baked.
          const drawn = cards.filter((c) => {
            const art = c.querySelector('canvas');
            return !!art && getComputedStyle(art).opacity === '1';
          });
          const fonts = document.fonts.check('400 16px Zain') && document.fonts.check('400 16px "Schibsted Grotesk Variable"');
          window.__stepFrames.push({ cards: cards.length, drawn: drawn.length, fonts });
        }
      };
      requestAnimationFrame(tick);
    });
    await ui.click('Get started');
    await waitFor(() => settings(() => !!document.querySelector('[data-step=pattern] [data-deck-front]')), { what: 'the deck' });
    await waitFor(
      async () => (await settings((s) => getComputedStyle(document.querySelector(s)).opacity === '1', '[data-step=pattern]')) && settings(settled, '[data-step=pattern]'),
      { what: 'the step drawn' },
    );
    const layout = await settings(() => {
      const step = document.querySelector('[data-step=pattern]');
      const rect = (el) => el.getBoundingClientRect().toJSON();
      const rounds = step.querySelector('[role=slider][aria-label="Rounds"]');
      const back = [...step.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Back');
      const scrolled = [...step.querySelectorAll('*')].filter((el) => {
        const { overflowY } = getComputedStyle(el);
        return (overflowY === 'auto' || overflowY === 'scroll') && el.scrollHeight > el.clientHeight + 1;
      });
      return { rounds: rect(rounds), back: rect(back), height: innerHeight, scrolled: scrolled.map((el) => el.className) };
    });
    assert.deepEqual(layout.scrolled, [], 'nothing in the step scrolls');
    assert.ok(layout.rounds.bottom <= layout.back.top, `"Rounds" (bottom ${layout.rounds.bottom}) above the Back/Next row (top ${layout.back.top})`);
    assert.ok(layout.back.bottom <= layout.height, 'the navigation row inside the window');
    await keep('settings', 'onboarding-pattern.png');
    const frames = await settings(() => {
      window.__stepFramesDone = true;
      return window.__stepFrames;
    });
    assert.ok(frames.length > 0 && frames.at(-1).cards > 0, `the step and its cards shown: ${JSON.stringify(frames.slice(-3))}`);
    const missing = frames.filter((f) => f.drawn < f.cards || !f.fonts);
    assert.deepEqual(missing.slice(0, 3), [], `${missing.length} of ${frames.length} frames show a card without its picture or text in a stand-in face`);

    // The keyboard reaches the deck and each control of the step, and each shows its focus.
    await settings(() => document.activeElement?.blur());
    const { walk, missing: unseen } = await ringsMissing(driven, 'settings', 6);
    assert.ok(walk.some((w) => w.name === 'div "Sessions"'), `the deck among the stops: ${walk.map((w) => w.name).join(', ')}`);
    assert.deepEqual(unseen, [], 'focused without a visible ring');

    // Done with the onboarding: the settings view follows.
    await save((s) => ({ ...s, completed_onboarding: true }));
    await emit(driven, 'onboarding-completed', null);
    await waitFor(() => settings(() => !!document.querySelector('[data-settings-view]')), { what: 'the settings view' });
  });

  await t.test('visuals: the preview draws the chosen visualization and follows each choice', async () => {
    const now = '2025-03-10 10:00:00+00:00';
    const waves = `export default ({ canvas }) => { const g = canvas.getContext('2d');
      return { render(seq, state) {
        const w = canvas.width, h = canvas.height, r = Math.min(w, h) * (0.2 + 0.15 * (state.phaseProgress ?? 0));
        g.clearRect(0, 0, w, h);
        for (let i = 0; i < 6; i++) { g.strokeStyle = 'hsl(' + (190 + i * 12) + ' 80% 60% / ' + (1 - i / 7) + ')'; g.lineWidth = 6;
          g.beginPath(); g.arc(w / 2, h / 2, r + i * 14, 0, Math.PI * 2); g.stroke(); } } }; }`.replaceAll("'", "''");
    ui.sql(`INSERT INTO custom_visualization (name, description, source, created_at, updated_at) VALUES ('Ripples', 'Rings that breathe.', '${waves}', '${now}', '${now}')`);
    // And one that fails as it starts.
    const broken = `export default () => { throw new Error('no luck'); };`.replaceAll("'", "''");
    ui.sql(`INSERT INTO custom_visualization (name, description, source, created_at, updated_at) VALUES ('Broken', '', '${broken}', '${now}', '${now}')`);
    await ui.go('#/visuals');
    const choose = async (label) => {
      const trigger = await ui.mark(() => document.querySelector('[data-slot=select-trigger]'));
      await trigger.click();
      await ui.click(label, 'option');
      await waitFor(async () => (await settings(() => document.querySelector('[data-slot=select-trigger]').textContent)) === label, { what: label });
    };
    const outline = () => settings(() => document.querySelector('[data-visuals-preview] [data-orb-disc]')?.style.borderRadius ?? null);

    await choose('Orb');
    await waitFor(async () => /%.*\/.*%/.test((await outline()) ?? ''), { what: 'the uneven flat orb in the preview' });
    await keep('settings', 'visuals-flat-orb-uneven.png');
    await ui.click('Smooth');
    await waitFor(async () => (await outline()) === '', { what: 'the smooth flat orb in the preview' });
    await keep('settings', 'visuals-flat-orb-smooth.png');

    await choose('3D Orb');
    // Or the flat orb, where the machine is too slow for the drawings (they give way, and say so).
    const gaveWay = () => /\[drawing\] frames stay at \d+ a second/.test(session.readLog());
    await waitFor(
      async () =>
        gaveWay() ||
        (await settings(() => !!document.querySelector('[data-visuals-preview] [data-orb-canvas]') && !document.querySelector('[data-visuals-preview] [data-orb-disc]'))),
      { what: 'the orb in the preview' },
    );
    await new Promise((r) => setTimeout(r, 1500));
    await keep('settings', 'visuals-orb-3d.png');

    await choose('Ripples');
    await waitFor(() => settings(() => !!document.querySelector('[data-visuals-preview] [data-custom-visualization] iframe')), { what: 'the sandbox frame in the preview' });
    await ui.waitText('Rings that breathe.');
    await new Promise((r) => setTimeout(r, 2000));
    assert.deepEqual(ui.rows("SELECT last_error FROM custom_visualization WHERE name = 'Ripples'"), [{ last_error: null }], 'the module runs without error');
    await keep('settings', 'visuals-custom.png');

    // A module that fails: the orb stands in for it, and its error says which orb that is, the
    // flat one where the page has no WebGL2 or its drawings gave up on it.
    await choose('Broken');
    const standIn = await waitFor(
      async () => {
        const shown = await settings(() => {
          const headline = document.querySelector('[data-section=visuals] [role=alert] p')?.textContent ?? null;
          const flat = !!document.querySelector('[data-visuals-preview] [data-orb-disc]');
          const orb = !!document.querySelector('[data-visuals-preview] [data-orb-canvas]');
          const webgl2 = !!document.createElement('canvas').getContext('webgl2');
          return headline && { headline, flat, orb, webgl2 };
        });
        // Settled once the 3D orb has drawn, or the flat orb stays for good.
        return shown && ((shown.orb && !shown.flat) || (shown.flat && (gaveWay() || !shown.webgl2))) && shown;
      },
      { what: 'the error and the orb standing in' },
    );
    await new Promise((r) => setTimeout(r, 3000));
    const settledStandIn = await settings(() => ({
      headline: document.querySelector('[data-section=visuals] [role=alert] p')?.textContent,
      flat: !!document.querySelector('[data-visuals-preview] [data-orb-disc]'),
    }));
    assert.ok(standIn.headline.startsWith('Failed, showing'), standIn.headline);
    assert.equal(settledStandIn.headline, `Failed, showing ${settledStandIn.flat ? 'the flat orb' : 'the 3D orb'} instead`);
    await keep('settings', 'visuals-custom-failed.png');

    // Away from the section nothing of the preview stays.
    await ui.go('#/system');
    assert.equal(await settings(() => document.querySelectorAll('[data-visuals-preview], iframe').length), 0);
    await save((s) => ({ ...s, visuals: { ...s.visuals, visualization: { Orb3DVisualization: {} } } }));
  });

  await t.test('the plugin guide: the marketplace line, then the install line, and where the source is', async () => {
    await ui.go('#/plugin');
    const guide = await settings(() => ({
      commands: [...document.querySelectorAll('[data-section=plugin] pre')].map((pre) => pre.textContent),
      text: document.querySelector('[data-section=plugin]').innerText,
    }));
    assert.deepEqual(guide.commands, ['/plugin marketplace add zeduv/agent-plugin', '/plugin install zivaz-ozi-zeziv-iradov@zeduv']);
    assert.match(guide.text, /Run them one at a time\./);
    assert.match(guide.text, /Source & troubleshooting\s+https:\/\/github\.com\/zeduv\/agent-plugin/);
    await keep('settings', 'plugin-guide.png');
  });

  await t.test('statistics in the light theme: the scroll bar stays clear of the caption buttons', async () => {
    // A week of sessions at different hours, most finished, so that every card has something to show.
    const phase = (phase_type, seconds, completion_rate = 1) => ({ phase_type, duration_ms: seconds * 1000, completion_rate });
    const breaths = (rounds, rate = 1) => Array.from({ length: rounds }, () => [phase('inhale', 4), phase('hold-in', 4), phase('exhale', 6, rate), phase('hold-out', 2, rate)]).flat();
    const earlier = [[1, 8, 'finished'], [1, 13, 'skipped'], [2, 19, 'finished'], [3, 9, 'finished'], [4, 23, 'snoozed'], [5, 12, 'finished'], [5, 18, 'finished'], [6, 7, 'skipped']];
    const starts = earlier.map(([daysAgo, hour, completion_type]) => {
      const start = new Date();
      start.setDate(start.getDate() - daysAgo);
      start.setHours(hour, 5, 0, 0);
      return [start, completion_type];
    });
    // Today's, an hour ago or, in the day's first hour, at its start.
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    starts.push([new Date(Math.max(Date.now() - 3600_000, midnight.getTime())), 'finished']);
    for (const [start, completion_type] of starts) {
      const rounds = completion_type === 'finished' ? 8 : 3;
      await invoke(driven, 'settings', 'breath_session_stats_create', {
        entity: { started_date: start.toISOString(), completed_date: null, completion_type, sequences: [{ phases: breaths(rounds, completion_type === 'finished' ? 1 : 0.5) }] },
      });
    }
    await save((s) => ({ ...s, visuals: { ...s.visuals, theme: 'Light' } }));
    await waitFor(() => settings(() => !document.documentElement.classList.contains('dark')), { what: 'the light theme' });
    // The first time the section shows its answers come 1.5 s late: every frame until then, and
    // after, each figure is either not there yet (a placeholder) or the figure the answer gives.
    await invoke(driven, 'settings', 'test_hold_statistics', { ms: 1500 });
    await settings(() => {
      window.__figures = [];
      const text = (el) => (el ? el.textContent.trim() : null);
      const tick = () => {
        const section = document.querySelector('[data-statistics-section]');
        if (section)
          window.__figures.push({
            today: [...section.querySelectorAll('[data-today-card] [data-stat] span:last-child')].map(text),
            rate: text(section.querySelector('[data-today-card] svg')?.parentElement),
            total: text(section.querySelector('[data-chart-total]')),
            days: [...section.querySelectorAll('[data-weekly-streak] [data-day-state]')].map((e) => e.getAttribute('data-day-state')),
            streak: text(section.querySelector('[data-weekly-streak] .tabular-nums')),
          });
        if (!window.__figuresDone) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await ui.go('#/statistics');
    // The pointer rests on the empty foot of the navigation, where it opens no tooltip.
    await driven.browser.switchToWindow(driven.handles.settings);
    await driven.browser.action('pointer').move({ x: 160, y: 840 }).perform();
    await waitFor(() => settings(() => !!document.querySelector('[data-statistics-section]')), { what: 'the statistics' });
    await waitFor(() => settings(settled, '[data-statistics-section]'), { what: 'the statistics drawn' });
    await waitFor(() => settings(() => !document.querySelector('[data-statistics-section] [data-pending]')), { what: 'the statistics answered' });
    await invoke(driven, 'settings', 'test_hold_statistics', { ms: 0 });
    const figures = await settings(() => {
      window.__figuresDone = true;
      return window.__figures;
    });
    const final = figures.at(-1);
    assert.deepEqual(final.today.slice(0, 2), ['1', '8'], 'today: one session of eight breaths');
    assert.equal(final.rate, '100%');
    assert.ok(figures.some((f) => f.today.every((v) => v === '') && f.rate === '' && f.total === '' && !f.days.includes('missed')), 'placeholders while the answers were held');
    const wrong = [];
    for (const f of figures) {
      f.today.forEach((v, i) => v !== '' && v !== final.today[i] && wrong.push(`today ${i}: ${v}`));
      if (f.rate !== '' && f.rate !== final.rate) wrong.push(`rate ${f.rate}`);
      if (f.total !== '' && f.total !== final.total) wrong.push(`total ${f.total}`);
      if (f.streak !== '' && f.streak !== final.streak) wrong.push(`current streak ${f.streak}`);
      f.days.forEach((d, i) => d !== 'unknown' && d !== final.days[i] && wrong.push(`day ${i}: ${d}`));
    }
    assert.deepEqual([...new Set(wrong)], [], `figures shown before their answer, then replaced (${figures.length} frames)`);
    const place = await settings(() => {
      const scroller = document.querySelector('[data-settings-content]');
      const close = document.querySelector('[aria-label="Close"]').getBoundingClientRect();
      const box = scroller.getBoundingClientRect();
      return { scrolls: scroller.scrollHeight > scroller.clientHeight, top: box.top, right: box.right, close: close.toJSON() };
    });
    assert.ok(place.scrolls, 'the statistics are taller than the window');
    assert.ok(place.right > place.close.left, 'the scroll bar lies below the caption buttons');
    assert.ok(place.top >= place.close.bottom, `the scrolling box starts at ${place.top}, under Close at ${place.close.bottom}`);
    await keep('settings', 'statistics-light.png');
    await settings(() => document.querySelector('[data-settings-content]').scrollTo(0, 1e6));
    await waitFor(() => settings(settled, '[data-statistics-section]'), { what: 'the details drawn' });
    await keep('settings', 'statistics-light-details.png');

    // The Visuals section in the light theme too.
    await ui.go('#/visuals');
    await waitFor(
      async () =>
        /\[drawing\] frames stay at \d+ a second/.test(session.readLog()) ||
        (await settings(() => !!document.querySelector('[data-visuals-preview] [data-orb-canvas]'))),
      { what: 'the orb in the preview' },
    );
    await new Promise((r) => setTimeout(r, 1500));
    await keep('settings', 'visuals-orb-3d-light.png');
  });

  await t.test('the light theme: every text of every section reads at 4.5:1, and every stop of the keyboard shows its focus', async () => {
    assert.deepEqual(await unreadableSections(driven, ui, shots, 'light'), []);
    // From the window's first control, through the navigation into the section's own.
    await ui.go('#/prompt');
    await waitFor(() => settings(settled, '[data-section=prompt]'), { what: 'the section drawn' });
    await settings(() => document.activeElement?.blur());
    const { walk, missing } = await ringsMissing(driven, 'settings', 34);
    assert.ok(walk.filter((w) => /Just Breathe|Box Breath/.test(w.name)).length === 2, `the preset cards among the stops: ${walk.map((w) => w.name).join(', ')}`);
    assert.deepEqual(missing, [], 'focused without a visible ring');
  });

  await t.test('the breathing window: the header and the playlist panel show the presets\u2019 card art', async () => {
    await panel.waitForItem();
    // The controls, the header and the panel fade a few seconds after the pointer last moved
    // over the player, and a picture of the whole screen can take longer than that on a busy
    // machine: the page keeps the pointer moving while the picture is taken.
    const keepShown = async (name) => {
      await page(driven, 'breathing_prompt', () => {
        const player = document.querySelector('[data-session-player]');
        const move = () => player.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: 200, clientY: 200 }));
        move();
        window.__keepMoving = setInterval(move, 250);
      });
      await waitFor(() => page(driven, 'breathing_prompt', () => getComputedStyle(document.querySelector('[data-controls]')).opacity === '1'), { what: 'the controls shown' });
      await keep('breathing_prompt', name);
      await page(driven, 'breathing_prompt', () => clearInterval(window.__keepMoving));
    };
    const header = async () => {
      await waitFor(() => page(driven, 'breathing_prompt', settled, '[data-preset-header]'), { what: 'the header drawn' });
      return page(driven, 'breathing_prompt', () => {
        const el = document.querySelector('[data-preset-header]');
        const img = el.querySelector('img');
        return { text: el.textContent, image: new URL(img.src).pathname, width: img.naturalWidth };
      });
    };
    // A session reads the settings its window holds: wait for the saved ones to reach it, then
    // breathe now from the tray, which opens the window in or out of full screen as set.
    const breatheWith = async (pattern, fullscreen = false) => {
      await save((s) => ({ ...s, pattern, visuals: { ...s.visuals, fullscreen } }));
      await waitFor(
        () =>
          page(
            driven,
            'breathing_prompt',
            (want) => {
              const held = window.__DERAR_QUERY_CLIENT__.getQueryData(['settings']);
              return JSON.stringify([held?.pattern, held?.visuals.fullscreen]) === want;
            },
            JSON.stringify([pattern, fullscreen]),
          ),
        { what: 'the breathing window holding the new settings' },
      );
      await panel.click('Breathe Now');
      await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-controls]')), { what: 'the session playing' });
    };
    const close = async () => {
      await invoke(driven, 'breathing_prompt', 'close_prompt', { window: 'BreathingPrompt' });
      await waitFor(async () => !(await invoke(driven, 'breathing_prompt', 'plugin:window|is_visible')), { what: 'the window hidden' });
    };

    await breatheWith({ Static: { preset_id: 2, countdown_seconds: 0, rounds: 4 } });
    const box = await header();
    assert.equal(box.text, 'Box Breath');
    assert.match(box.image, /^\/assets\/box-[\w-]{8}\.jpg$/);
    assert.ok(box.width > 0);
    await keepShown('breathing-header-preset.png');
    // The light theme's instruction and round counter read at 4.5:1 or more against what is behind
    // them (each new instruction fades in: a picture taken during the fade is taken again).
    let contrast, lastShot;
    await waitFor(
      async () => {
        const boxes = await page(driven, 'breathing_prompt', () => {
          const box = (el) => el && el.getBoundingClientRect().toJSON();
          return {
            light: !document.documentElement.classList.contains('dark'),
            scale: devicePixelRatio,
            // While one instruction gives way to the next both are there: the one shown most.
            instruction: box([...document.querySelectorAll('[data-instruction]')].sort((a, b) => getComputedStyle(b).opacity - getComputedStyle(a).opacity)[0]),
            counter: box(document.querySelector('[data-round-counter]')),
          };
        });
        assert.ok(boxes.light, 'the light theme');
        await driven.browser.switchToWindow(driven.handles.breathing_prompt);
        lastShot = Buffer.from(await driven.browser.takeScreenshot(), 'base64');
        const shot = readPng(lastShot);
        contrast = [textContrast(shot, boxes.instruction, boxes.scale), textContrast(shot, boxes.counter, boxes.scale)];
        return contrast.every((c) => c >= 4.5);
      },
      { what: 'the session text readable in the light theme', timeoutMs: 20000, intervalMs: 500 },
    ).catch(() => {
      if (shots && lastShot) writeFileSync(join(shots, 'breathing-text-light-unreadable.png'), lastShot);
      assert.fail(`instruction and counter at ${contrast?.map((c) => c.toFixed(2)).join(':1 and ')}:1`);
    });
    await keep('breathing_prompt', 'breathing-text-light.png');
    await close();

    const playlist = await invoke(driven, 'settings', 'playlist_create', {
      entity: { name: 'Morning', description: 'Two to wake up', sections: [{ breath_cycle_preset_id: 3, rounds: 2, seq: 0 }, { breath_cycle_preset_id: 5, rounds: 1, seq: 1 }] },
    });
    const morning = { Playlist: { playlist_id: playlist.id, countdown_seconds: 0 } };
    await breatheWith(morning);
    const first = await header();
    assert.equal(first.text, '4-7-8');
    assert.match(first.image, /^\/assets\/4_7_8-[\w-]{8}\.jpg$/);
    assert.equal(await page(driven, 'breathing_prompt', () => !!document.querySelector('[data-preset-header] button[aria-label="Next"]')), true);
    await keepShown('breathing-header-playlist.png');
    await close();

    // In full screen the playlist panel takes the header's place, one thumbnail per preset item.
    await breatheWith(morning, true);
    await waitFor(() => page(driven, 'breathing_prompt', settled, '[data-playlist-panel]'), { what: 'the playlist panel drawn' });
    // The panel comes in with the player; its size is read once it has come to rest.
    const read = () => page(driven, 'breathing_prompt', () => ({
      width: innerWidth,
      header: !!document.querySelector('[data-preset-header]'),
      thumbs: [...document.querySelectorAll('[data-playlist-panel] img')].map((img) => {
        const { width, height } = img.closest('[data-slot=glass-panel]').getBoundingClientRect();
        return [new URL(img.src).pathname.replace(/-[\w-]{8}\.jpg$/, ''), img.naturalWidth > 0, Math.round(width), Math.round(height)];
      }),
    }));
    let shown = await read();
    const atRest = async () => {
      const [before, after] = [shown, await read()];
      shown = after;
      return JSON.stringify(before.thumbs) === JSON.stringify(after.thumbs);
    };
    await waitFor(atRest, { what: 'the playlist panel at rest', timeoutMs: 10000, intervalMs: 250 }).catch(() => {});
    assert.equal(shown.width, 1920, 'the window fills the screen');
    assert.equal(shown.header, false, 'no preset header in full screen for a playlist');
    assert.deepEqual(shown.thumbs, [
      ['/assets/4_7_8', true, 56, 56],
      ['/assets/trikona_b', true, 56, 56],
    ]);
    await keepShown('breathing-playlist-panel-fullscreen.png');
    await close();
  });

  await t.test('the session\u2019s texts read at 4.5:1 in both themes: countdown, seconds in the orb, instruction, rounds, controls and the end views', async () => {
    // The session is paused at the countdown and in each phase, so that every text stands still
    // while it is measured; the end view is the poem (streaks off) in the light theme and the
    // streak ring (streaks on) in the dark one.
    const flat = { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } };
    const found = [];
    for (const [theme, streaks] of [['Light', false], ['Dark', true]]) {
      // A daily goal the day does not reach keeps the ring and its count for the view's whole
      // time, rather than swapping them for the goal's badge part way through the reading.
      await save((s) => ({
        ...s,
        visuals: { fullscreen: false, visualization: flat, theme },
        streak_settings: { ...s.streak_settings, enabled: streaks, criteria: { ...s.streak_settings.criteria, min_completion: { MinSessionCount: 50 } } },
      }));
      let seen;
      await waitFor(
        async () => {
          seen = await page(driven, 'breathing_prompt', () => ({ dark: document.documentElement.classList.contains('dark'), streaks: window.__DERAR_QUERY_CLIENT__.getQueryData(['settings'])?.streak_settings.enabled }));
          return seen.dark === (theme === 'Dark') && seen.streaks === streaks;
        },
        { what: `the ${theme} theme in the breathing window` },
      ).catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
      });
      await invoke(driven, 'settings', 'test_queue_breathing_pattern', {
        entity: { Custom: { countdown_seconds: 6, rounds: 1, pattern: { inhale: 5, hold_in: 5, exhale: 5, hold_out: 5 } } },
      });
      await present(driven, 'BreathingPrompt');
      await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-countdown-view]')), { what: 'the countdown' });
      // Pauses once `moment` holds in the page, measures, and plays on.
      const measureAt = async (what, moment, ...args) => {
        await waitFor(() => page(driven, 'breathing_prompt', moment, ...args), { what, timeoutMs: 30000, intervalMs: 100 });
        await page(driven, 'breathing_prompt', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space' })));
        await waitFor(() => page(driven, 'breathing_prompt', settled, '[data-session-player]'), { what: `${what} at rest` });
        await driven.browser.switchToWindow(driven.handles.breathing_prompt);
        const { below } = await unreadableIn(driven, 'breathing_prompt', 'body', shots && join(shots, `session-${theme.toLowerCase()}-${what.replace(/\W+/g, '-')}.png`));
        if (below.length) found.push(`${theme}, ${what}: ${below.join(', ')}`);
        await page(driven, 'breathing_prompt', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space' })));
      };
      await measureAt('countdown', () => Number(document.querySelector('[data-countdown-view]')?.textContent) <= 4);
      // The phases in turn, each by its instruction, well into it.
      for (const [phase, instruction] of [['inhale', 'Inhale'], ['hold-in', 'Hold'], ['exhale', 'Exhale'], ['hold-out', 'Hold']]) {
        await measureAt(phase, (want) => {
          const count = document.querySelector('.breathing-orb-count');
          return !!count && document.querySelector('[data-text-block]')?.dataset.textBlock === want && Number(count.dataset.value) <= 3;
        }, instruction);
      }
      const end = streaks ? '[data-streak-view]' : '[data-poem-view]';
      await waitFor(() => page(driven, 'breathing_prompt', settled, end), { what: 'the end view', timeoutMs: 40000 });
      // The view comes in as the player leaves: past that, its texts stand still at full strength
      // (a text still fading in reads paler than it will).
      const least = streaks ? 2 : 3;
      await waitFor(
        async () => {
          const texts = await page(driven, 'breathing_prompt', readableTexts, end);
          return texts.length >= least && texts.every((t) => t.opacity === 1);
        },
        { what: 'the end view at rest', intervalMs: 100 },
      );
      await driven.browser.switchToWindow(driven.handles.breathing_prompt);
      const { count, below } = await unreadableIn(driven, 'breathing_prompt', end, shots && join(shots, `session-${theme.toLowerCase()}-end.png`));
      assert.ok(count >= least, `${count} texts in the end view`);
      if (below.length) found.push(`${theme}, end view: ${below.join(', ')}`);
      await waitFor(async () => !(await invoke(driven, 'breathing_prompt', 'plugin:window|is_visible')), { what: 'the window hidden', timeoutMs: 20000 });
    }
    assert.deepEqual(found, []);
  });

  await t.test('the micro breath: its orb fades to nothing at its round edge, never cut by the window', async () => {
    // A drawing that covers all of its canvas shows the orb's own edge: whatever a drawing puts
    // near the window's sides (a glow), the orb's circle fades it out.
    const now = '2025-03-10 10:00:00+00:00';
    const fill = `export default ({ canvas }) => { const g = canvas.getContext('2d');
      return { render() { g.fillStyle = '#6d5bd0'; g.fillRect(0, 0, canvas.width, canvas.height); } }; }`.replaceAll("'", "''");
    ui.sql(`INSERT INTO custom_visualization (name, description, source, created_at, updated_at) VALUES ('Fill', '', '${fill}', '${now}', '${now}')`);
    const [{ id }] = ui.rows("SELECT id FROM custom_visualization WHERE name = 'Fill'");
    await emit(driven, 'custom-visualization-changed', { id, revision: 1, change: 'Created' });
    await save((s) => ({ ...s, visuals: { ...s.visuals, visualization: { CustomVisualization: { id } } } }));
    await waitFor(
      () => page(driven, 'micro_breath_reminders', (want) => window.__DERAR_QUERY_CLIENT__.getQueryData(['settings'])?.visuals.visualization.CustomVisualization?.id === want, id),
      { what: 'the micro window holding the new settings' },
    );
    await present(driven, 'MicroBreath');
    const win = await waitFor(() => {
      const w = windowInfo(session.env, 'Zeduv \u2014 Micro Breath');
      return w?.mapped && w;
    }, { what: 'the micro breath window' });
    await waitFor(
      () => page(driven, 'micro_breath_reminders', () => {
        const orb = document.querySelector('[data-micro-orb]');
        if (!orb || !orb.getAnimations({ subtree: true }).every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)) return false;
        // The way in is played in script: the orb is in once it stands at its full size.
        const { transform, opacity } = getComputedStyle(orb);
        return (transform === 'none' || transform === 'matrix(1, 0, 0, 1, 0, 0)') && opacity === '1';
      }),
      { what: 'the orb in' },
    );
    // Through a breath: the glow grows and shrinks with it.
    const frames = await windowFrames(session, win.id, { intervalMs: 500, durationMs: 3000 }).frames;
    let drawn = 0;
    // Faded, not cut: 3 px inside the window's circle the orb keeps at most about a third of its
    // opacity at the top of a breath (a glow cut by the window's sides stays near opaque there).
    for (const { ms, png } of frames) {
      const image = readPng(png);
      const { width: W, height: H } = image;
      const alpha = (x, y) => image.pixel(x, y)[3];
      let rim = 0;
      for (let k = 0; k < 72; k++) {
        const a = (k / 72) * 2 * Math.PI;
        rim = Math.max(rim, alpha(Math.round(W / 2 + Math.cos(a) * (W / 2 - 3)), Math.round(H / 2 + Math.sin(a) * (H / 2 - 3))));
      }
      if (alpha(W / 2, H / 2) > 200) drawn++;
      assert.ok(rim <= 96, `3 px inside the window's circle the orb is still ${rim}/255 opaque at ${ms} ms`);
    }
    assert.ok(drawn >= 3, `the orb drawn in ${drawn} of ${frames.length} pictures`);
    if (shots) writeFileSync(join(shots, 'micro-orb.png'), frames[frames.length - 1].png);
    await invoke(driven, 'micro_breath_reminders', 'close_prompt', { window: 'MicroBreath' });
    await save((s) => ({ ...s, visuals: { ...s.visuals, visualization: { Orb3DVisualization: {} } } }));
  });

  await t.test('the reminder card: its breathing glow has no hard edges and its texts read at 4.5:1, in either theme', async () => {
    for (const theme of ['Light', 'Dark']) {
      await save((s) => ({ ...s, visuals: { ...s.visuals, theme } }));
      await waitFor(
        async () => (await page(driven, 'notification', () => document.documentElement.classList.contains('dark'))) === (theme === 'Dark'),
        { what: `the ${theme} theme on the card` },
      );
      await invoke(driven, 'settings', 'test_show_window', { label: 'notification' });
      await emit(driven, 'notification', { notification_type: 'BreathingPrompt', duration: 30 });
      const win = await waitFor(() => {
        const w = windowInfo(session.env, 'Zeduv \u2014 Notification');
        return w?.mapped && w;
      }, { what: 'the card on screen' });
      await waitFor(() => page(driven, 'notification', () => !!document.querySelector('[data-countdown-time]')), { what: 'the card' });
      // One breath of the glow (8 s), each picture set against the one a second later; the
      // countdown's ring and time change on their own and are left out.
      const frames = (await windowFrames(session, win.id, { intervalMs: 250, durationMs: 10500 }).frames).map((f) => ({ ms: f.ms, image: readPng(f.png) }));
      const countdown = (x, y) => (x < 75 && y < 75) || (x > 360 && y < 45);
      let worst = { run: 0 };
      // From 2 s on: the card has come in (it enters scaled, raised and blurred).
      for (const a of frames.filter((f) => f.ms >= 2000)) {
        const b = frames.find((f) => f.ms >= a.ms + 1000);
        if (!b) break;
        const run = straightestStep(a.image, b.image, countdown);
        if (run > worst.run) worst = { run, at: a.ms };
      }
      assert.ok(worst.run < 40, `a straight edge ${worst.run} px long in the ${theme} card's glow at ${worst.at} ms`);
      if (shots) writeFileSync(join(shots, `card-${theme.toLowerCase()}.png`), (await windowFrames(session, win.id).frames)[0].png);
      // Its texts, the remaining time included, read at 4.5:1 over the card.
      await driven.browser.switchToWindow(driven.handles.notification);
      // Only texts that stood still while the picture was taken are judged: the remaining time
      // changes every second, and a busy machine can take longer than that for one picture.
      let count = 0;
      let below = [];
      for (let tries = 0; tries < 4 && count < 7; tries++) ({ count, below } = await unreadableIn(driven, 'notification', '[data-notification-card]'));
      assert.ok(count >= 7, `${count} texts on the card`);
      assert.deepEqual(below, [], `the ${theme} card`);
      await page(driven, 'notification', () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Skip').click());
      await waitFor(() => page(driven, 'notification', () => !document.querySelector('[data-notification-card]')), { what: 'the card gone', timeoutMs: 40000 });
    }
  });
});

// The settings window on a 1280×720 screen in the dark theme: it fits the screen, centred, and
// its pages stay usable there: a visible scroll bar where a page is taller than the window,
// opaque pop-overs, and slider warnings that take their own room.
test('the settings window on a 1280×720 screen, dark theme', async (t) => {
  const session = await startSession({ screen: '1280x720' });
  t.after(() => session.stop());
  session.writeSettings({
    completed_onboarding: true,
    visuals: { fullscreen: false, visualization: { Orb3DVisualization: {} }, theme: 'Dark' },
  });
  const panel = await startPanel(session);
  const driven = await launchDriven(session);
  const ui = settingsUi(session, driven);
  const shots = process.env.ZEDUV_SCREENSHOT_DIR;
  if (shots) mkdirSync(shots, { recursive: true });
  const shoot = async () => {
    await driven.browser.switchToWindow(driven.handles.settings);
    return Buffer.from(await driven.browser.takeScreenshot(), 'base64');
  };
  const keep = async (name) => {
    const png = await shoot();
    if (shots) writeFileSync(join(shots, name), png);
    return png;
  };
  const settings = (fn, ...args) => page(driven, 'settings', fn, ...args);

  await t.test('opened from the tray it fits the screen, centred, with its foot on screen', async () => {
    await panel.waitForItem();
    await panel.click('Settings');
    const win = await waitFor(() => {
      const w = windowInfo(session.env, 'Zeduv');
      return w?.mapped && w;
    }, { what: 'the settings window on screen' });
    assert.ok(win.width <= 1280 && win.height <= 720, `the window is ${win.width}×${win.height}`);
    assert.ok(Math.abs(win.x - (1280 - win.width) / 2) <= 1 && Math.abs(win.y - (720 - win.height) / 2) <= 1, `the window at (${win.x}, ${win.y})`);
    await waitFor(() => settings(settled, '[data-section]'), { what: 'the section drawn' });
    assert.ok((await settings(() => innerHeight)) <= 720);
    // The navigation column fits its room, or shows that it scrolls: its scroll bar's thumb is
    // drawn beside its items.
    const nav = await settings(() => {
      const el = document.querySelector('nav[aria-label=Settings]');
      const r = el.getBoundingClientRect();
      return { overflow: el.scrollHeight - el.clientHeight, right: r.right, top: r.top, bottom: r.bottom, ratio: devicePixelRatio };
    });
    const shot = readPng(await keep('settings-1280x720-dark.png'));
    if (nav.overflow > 0) {
      const light = ([r, g, b]) => r + g + b;
      // The thumb: brighter than the column beside the bar, down a good part of the bar.
      const x = Math.round((nav.right - 7) * nav.ratio), beside = Math.round((nav.right - 20) * nav.ratio);
      let thumb = 0;
      for (let y = Math.round((nav.top + 8) * nav.ratio); y < Math.round((nav.bottom - 8) * nav.ratio); y++) if (light(shot.pixel(x, y)) > light(shot.pixel(beside, y)) + 30) thumb++;
      assert.ok(thumb > 20, `the navigation is ${nav.overflow} px taller than its room, and its scroll bar shows ${thumb} rows of thumb`);
    }
    // Every item of the navigation is reached with the keyboard, comes into view when it is, and
    // shows its focus.
    await settings(() => document.activeElement?.blur());
    const { walk, missing } = await ringsMissing(driven, 'settings', 23);
    const reached = walk.filter((w) => w.box && w.box.x < 320);
    for (const w of reached) assert.ok(w.box.y >= nav.top && w.box.y + w.box.height <= nav.bottom, `${w.name} out of the column's view: ${JSON.stringify(w.box)}`);
    const names = reached.map((w) => w.name);
    for (const item of ['Breath Reminder', 'Statistics', 'Updates', 'Alchemical timekeeper']) assert.ok(names.some((n) => n.includes(`"${item}"`)), `${item} reached: ${names.join(', ')}`);
    assert.deepEqual(missing, [], 'focused without a visible ring');
  });

  await t.test('the dark theme: every text of every section reads at 4.5:1, and the presets\u2019 cards show their focus', async () => {
    assert.deepEqual(await unreadableSections(driven, ui, shots, 'dark'), []);
    await ui.go('#/prompt');
    await waitFor(() => settings(settled, '[data-section=prompt]'), { what: 'the section drawn' });
    // From the section's heading on: a click there starts the keyboard's walk in the section.
    await driven.browser.switchToWindow(driven.handles.settings);
    await (await driven.browser.$('[data-section=prompt] header h1')).click();
    const { walk, missing } = await ringsMissing(driven, 'settings', 12);
    assert.ok(walk.filter((w) => /Just Breathe|Box Breath/.test(w.name)).length === 2, `the preset cards among the stops: ${walk.map((w) => w.name).join(', ')}`);
    assert.deepEqual(missing, [], 'focused without a visible ring');
  });

  await t.test('a page taller than the window shows its scroll bar in the dark theme', async () => {
    await ui.go('#/patterns');
    await waitFor(() => settings(settled, '[data-section=patterns]'), { what: 'the presets drawn' });
    const box = await settings(() => {
      const scroller = document.querySelector('[data-settings-content]');
      scroller.scrollTo(0, 0);
      const r = scroller.getBoundingClientRect();
      return { scrolls: scroller.scrollHeight > scroller.clientHeight, right: r.right, top: r.top, ratio: devicePixelRatio };
    });
    assert.ok(box.scrolls, 'the presets are taller than the window');
    const shot = readPng(await keep('settings-1280x720-dark-presets.png'));
    // The thumb sits at the top of the 10 px bar: brighter than the background just left of the bar.
    const light = ([r, g, b]) => r + g + b;
    const x = Math.round((box.right - 5) * box.ratio), beside = Math.round((box.right - 16) * box.ratio);
    let brighter = 0;
    for (let y = Math.round((box.top + 4) * box.ratio); y < Math.round((box.top + 40) * box.ratio); y++) {
      if (light(shot.pixel(x, y)) > light(shot.pixel(beside, y)) + 30) brighter++;
    }
    assert.ok(brighter > 10, `the thumb is drawn (${brighter} brighter rows)`);
  });

  await t.test('the micro pattern picker is opaque', async () => {
    await ui.go('#/micro-reminders');
    await ui.click('Default 4-4 even breath.');
    const alpha = await waitFor(
      () =>
        settings(() => {
          const popup = document.querySelector('[data-slot=popover-list-item]')?.parentElement;
          if (!popup || popup.getAnimations().some((a) => a.playState === 'running')) return null;
          // rgba(r, g, b, a), or a colour function with "/ a"; no alpha is opaque.
          const colour = getComputedStyle(popup).backgroundColor;
          const alpha = /,\s*([\d.]+)\)$/.exec(colour) ?? /\/\s*([\d.]+%?)\s*\)$/.exec(colour);
          if (!alpha) return { alpha: 1, colour };
          return { alpha: alpha[1].endsWith('%') ? parseFloat(alpha[1]) / 100 : Number(alpha[1]), colour };
        }),
      { what: 'the picker open' },
    );
    assert.equal(alpha.alpha, 1, `the picker's background is ${alpha.colour}`);
    await keep('settings-1280x720-dark-picker.png');
    await ui.press(['Escape']);
  });

  await t.test('a build without an update server says once where updates come from, and offers nothing that cannot act', async () => {
    await ui.go('#/updates');
    await ui.waitText('updated with your system\u2019s packages');
    const text = await settings(() => document.querySelector('[data-section=updates]').innerText);
    assert.doesNotMatch(text, /You.re up to date|Check for update|Try again|Download updates automatically|error/i);
    await keep('settings-1280x720-dark-updates.png');
  });

  await t.test('slider warnings take their own room', async () => {
    await ui.go('#/smart-pause');
    await ui.click('Limit to time window', 'switch');
    const hoursWarning = 'A 3h window leaves little room for reminders. 4 hours or more is suggested.';
    // One quick burst: every key counts, also while the page is still drawing the last one.
    await ui.slide('To', ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft']);
    await ui.waitText(hoursWarning).catch(async (e) => {
      const where = await settings(() => ({ to: document.querySelector('[role=slider][aria-label="To"]')?.getAttribute('aria-valuenow'), focus: document.activeElement?.outerHTML.slice(0, 80) }));
      throw new Error(`${e.message}; the window ends at ${where.to}, saved ${JSON.stringify(ui.settings()?.scheduler?.active_hours)}, focus on ${where.focus}`);
    });
    const clear = () =>
      settings(() => {
        const warnings = [...document.querySelectorAll('[data-slider-warning]')];
        const others = [...document.querySelectorAll('[data-section] [role=slider], [data-section] label, [data-section] [role=switch], [data-section] p')];
        const overlaps = [];
        for (const w of warnings) {
          const a = w.firstElementChild.getBoundingClientRect();
          for (const o of others) {
            if (o.contains(w) || w.contains(o)) continue;
            const b = o.getBoundingClientRect();
            if (a.left < b.right && b.left < a.right && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) overlaps.push(`${w.textContent} / ${o.textContent || o.getAttribute('aria-label')}`);
          }
        }
        return { count: warnings.length, overlaps };
      });
    await waitFor(() => settings(() => document.querySelector('[data-section]').getAnimations({ subtree: true }).every((a) => a.playState !== 'running')), { what: 'the warning in place' });
    assert.deepEqual(await clear(), { count: 1, overlaps: [] });
    await keep('settings-1280x720-dark-hours-warning.png');

    await ui.go('#/prompt');
    await ui.click('Random');
    await ui.slide('Min', ['Home']);
    await ui.waitText('Reminders this frequent can start to feel like noise. Try 15m or more.');
    await waitFor(() => settings(() => document.querySelector('[data-section]').getAnimations({ subtree: true }).every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)), { what: 'the warning in place' });
    const result = await clear();
    assert.equal(result.count, 1, 'Min below the suggested range');
    assert.deepEqual(result.overlaps, []);
    await keep('settings-1280x720-dark-interval-warning.png');
  });
});

// The settings window after its page was released (hidden longer than the release wait, here
// shortened): opened again from the tray it is on the section the user left, with the group they
// collapsed still collapsed, and its first picture is already that whole section: nothing drops
// in or moves afterwards. Driven as a user does, with the pointer, and seen in pictures of the
// window every 100 ms (WebDriver would keep the page from being released).
test('the settings window after a release: as the user left it, whole from its first picture', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true, visuals: { fullscreen: false, visualization: { Orb3DVisualization: {} }, theme: 'Dark' } });
  const panel = await startPanel(session);
  session.launch({ extraEnv: { ZEDUV_TEST_VIEW_RELEASE_MS: '2000' } });
  await panel.waitForItem();
  const shots = process.env.ZEDUV_SCREENSHOT_DIR;
  const onScreen = () => waitFor(() => {
    const w = windowInfo(session.env, 'Zeduv');
    return w?.mapped && w;
  }, { what: 'the settings window on screen' });
  // Differences between two pictures: the mean over all channels, and the share of pixels that
  // differ by more than 48 in some channel (text or a block missing or moved, not a faint change
  // of the moving background).
  const compare = (a, b) => {
    let n = 0, sum = 0, big = 0;
    for (let y = 0; y < a.height; y += 2) {
      for (let x = 0; x < a.width; x += 2) {
        const p = a.pixel(x, y), q = b.pixel(x, y);
        const d = Math.max(...p.map((v, i) => Math.abs(v - q[i])));
        n++;
        sum += d;
        if (d > 48) big++;
      }
    }
    return { mean: sum / n, big: big / n };
  };
  // A picture of the window once it has stopped changing.
  const still = async (win) => {
    let last = null;
    return waitFor(async () => {
      const picture = readPng((await windowFrames(session, win.id).frames)[0].png);
      const drawn = picture.pixel(picture.width >> 1, picture.height >> 1)[3] === 255;
      const same = drawn && last && compare(picture, last).big === 0;
      last = picture;
      return same && picture;
    }, { what: 'the settings window at rest', intervalMs: 400 });
  };
  const click = (win, x, y) => execFileSync('xdotool', ['mousemove', String(win.x + x), String(win.y + y), 'click', '1'], { env: session.env });

  await panel.click('Settings');
  const win = await onScreen();
  assert.deepEqual([win.width, win.height], [1224, 920]);
  await still(win);
  // "Playlists" in the navigation, then the "Statistics" group's header.
  click(win, 87, 322);
  await waitFor(async () => compare(await still(win), await still(win)).big === 0, { what: 'the playlists' });
  click(win, 100, 438);
  const left = await still(win);
  click(win, 1200, 16);
  // The pointer leaves the window, so that no hover colours the pictures that follow.
  execFileSync('xdotool', ['mousemove', '0', '0'], { env: session.env });
  await waitFor(() => /window settings: view released \(hidden\)$/m.test(session.readLog()), { what: 'the page released', timeoutMs: 30000 });

  const recording = windowFrames(session, win.id, { intervalMs: 100, durationMs: 8000 });
  await recording.started;
  await panel.click('Settings');
  const frames = (await recording.frames).map((f) => ({ ms: f.ms, image: readPng(f.png) }));
  const shown = frames.filter((f) => f.image.pixel(f.image.width >> 1, f.image.height >> 1)[3] === 255);
  assert.ok(shown.length > 0, 'the window drew');
  const final = shown[shown.length - 1].image;
  if (shots) writeFileSync(join(shots, 'settings-after-release.png'), (await windowFrames(session, win.id).frames)[0].png);
  const back = compare(final, left);
  assert.ok(back.big < 0.005 && back.mean < 4, `the window came back as it was left (${(back.big * 100).toFixed(2)} % of it differs)`);
  for (const { ms, image } of shown) {
    const { big } = compare(image, final);
    // The background keeps moving in the first seconds: scattered pixels differ, up to about 1 %
    // of them on a loaded machine; a section missing, moved or drawn in pieces differs by far more.
    assert.ok(big < 0.03, `${(big * 100).toFixed(2)} % of the picture at ${ms} ms differs from where the page settled (first picture at ${shown[0].ms} ms)`);
  }
});
