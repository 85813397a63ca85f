// The pages as a user sees them in the real program, one launch on a fresh profile: onboarding's
// pattern step whole at the window's size, the Visuals preview drawing each chosen visualization,
// the plugin guide, the statistics' scroll bar clear of the caption buttons in the light theme,
// and the breathing window's header and playlist panel with the presets' card art.
// ZEDUV_SCREENSHOT_DIR: where to keep a screenshot of each screen for a look.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { emit, invoke, page, present } from './reminders.mjs';
import { settingsUi, waitFor } from './settings-ui.mjs';

const visibleWindows = (env) => {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Zeduv$'], { env, encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
};

// Whether an element and everything it waits on (images, fonts) is drawn, and no animation runs.
const settled = (selector) => {
  const el = document.querySelector(selector);
  if (!el) return false;
  const images = [...el.querySelectorAll('img')];
  return document.fonts.status === 'loaded' && images.every((img) => img.complete && img.naturalWidth > 0) && el.getAnimations({ subtree: true }).every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);
};

test('the pages in the real program, as a user sees them', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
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

  await t.test('onboarding: the pattern step shows whole at the window\u2019s size, without scrolling', async () => {
    await ui.click('Get started');
    await waitFor(() => settings(() => !!document.querySelector('[data-step=pattern] [data-deck-front]')), { what: 'the deck' });
    await waitFor(() => settings(settled, '[data-step=pattern]'), { what: 'the step drawn' });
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
    await waitFor(() => settings(() => !!document.querySelector('[data-visuals-preview] [data-orb-canvas]') && !document.querySelector('[data-visuals-preview] [data-orb-disc]')), {
      what: 'the orb in the preview',
    });
    await new Promise((r) => setTimeout(r, 1500));
    await keep('settings', 'visuals-orb-3d.png');

    await choose('Ripples');
    await waitFor(() => settings(() => !!document.querySelector('[data-visuals-preview] [data-custom-visualization] iframe')), { what: 'the sandbox frame in the preview' });
    await ui.waitText('Rings that breathe.');
    await new Promise((r) => setTimeout(r, 2000));
    assert.deepEqual(ui.rows("SELECT last_error FROM custom_visualization WHERE name = 'Ripples'"), [{ last_error: null }], 'the module runs without error');
    await keep('settings', 'visuals-custom.png');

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
    await save((s) => ({ ...s, visuals: { ...s.visuals, theme: 'Light' } }));
    await waitFor(() => settings(() => !document.documentElement.classList.contains('dark')), { what: 'the light theme' });
    await ui.go('#/statistics');
    await waitFor(() => settings(() => !!document.querySelector('[data-statistics-section]')), { what: 'the statistics' });
    await waitFor(() => settings(settled, '[data-statistics-section]'), { what: 'the statistics drawn' });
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
  });

  await t.test('the breathing window: the header and the playlist panel show the presets\u2019 card art', async () => {
    const header = async () => {
      await waitFor(() => page(driven, 'breathing_prompt', settled, '[data-preset-header]'), { what: 'the header drawn' });
      return page(driven, 'breathing_prompt', () => {
        const el = document.querySelector('[data-preset-header]');
        const img = el.querySelector('img');
        return { text: el.textContent, image: new URL(img.src).pathname, width: img.naturalWidth };
      });
    };
    // A session reads the settings its window holds: wait for the saved pattern to reach it.
    const breatheWith = async (pattern) => {
      await save((s) => ({ ...s, pattern, visuals: { ...s.visuals, fullscreen: false } }));
      await waitFor(
        () => page(driven, 'breathing_prompt', (p) => JSON.stringify(window.__DERAR_QUERY_CLIENT__.getQueryData(['settings'])?.pattern) === p, JSON.stringify(pattern)),
        { what: 'the breathing window holding the new pattern' },
      );
      await present(driven, 'BreathingPrompt');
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
    await keep('breathing_prompt', 'breathing-header-preset.png');
    await close();

    const playlist = await invoke(driven, 'settings', 'playlist_create', {
      entity: { name: 'Morning', description: 'Two to wake up', sections: [{ breath_cycle_preset_id: 3, rounds: 1, seq: 0 }, { breath_cycle_preset_id: 5, rounds: 1, seq: 1 }] },
    });
    await breatheWith({ Playlist: { playlist_id: playlist.id, countdown_seconds: 0 } });
    const first = await header();
    assert.equal(first.text, '4-7-8');
    assert.match(first.image, /^\/assets\/4_7_8-[\w-]{8}\.jpg$/);
    assert.equal(await page(driven, 'breathing_prompt', () => !!document.querySelector('[data-preset-header] button[aria-label="Next"]')), true);
    await keep('breathing_prompt', 'breathing-header-playlist.png');
    const thumbs = await page(driven, 'breathing_prompt', () =>
      [...document.querySelectorAll('[data-playlist-panel] img')].map((img) => new URL(img.src).pathname.replace(/-[\w-]{8}\.jpg$/, '')),
    );
    assert.deepEqual(thumbs, ['/assets/4_7_8', '/assets/trikona_b']);
    await close();
  });
});
