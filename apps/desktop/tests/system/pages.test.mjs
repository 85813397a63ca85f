// The real pages in the real windows: page start, the window's cache, theme tokens and fonts,
// change events, the look of a window and its drag region. One launch, fresh profile, with a
// stand-in desktop portal (dark) so that the "System" theme can follow it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startSession, waitFor, programPath } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';
import { readPng } from './png.mjs';
import { visibleWindows } from './desktop.mjs';

const labels = ['settings', 'micro_breath_reminders', 'breathing_prompt', 'notification'];
const manifestPath = join(dirname(programPath), 'apps/desktop/ui-dist-manifest.json');

const value = async (promise) => {
  const answer = await promise;
  if ('err' in answer) throw new Error(answer.err);
  return answer.ok;
};
const page = (driven, label, fn, ...args) => value(inWindow(driven, label, fn, ...args));
const invoke = (driven, label, command, args = {}) =>
  page(driven, label, (c, a) => window.__ZEDUV_IPC__.invoke(c, a), command, args);

function xdotool(env, ...args) {
  return execFileSync('xdotool', args.map(String), { env, encoding: 'utf8' }).trim();
}
function geometry(env, id) {
  const text = xdotool(env, 'getwindowgeometry', id);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(text);
  const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(text);
  return { x: Number(x), y: Number(y), width: Number(w), height: Number(h) };
}

// How the page's theme shows on the document element, and what --background resolves to next
// to the two reference colours.
const themeState = () => {
  const probe = (style) => {
    const el = document.createElement('div');
    el.style.cssText = style;
    document.body.append(el);
    const colour = getComputedStyle(el).backgroundColor;
    el.remove();
    return colour;
  };
  const background = probe('background-color: var(--background)');
  return {
    dark: document.documentElement.classList.contains('dark'),
    scheme: document.documentElement.style.colorScheme,
    background:
      background === probe('background-color: oklch(14.5% 0 0)')
        ? 'dark'
        : background === probe('background-color: oklch(100% 0 0)')
          ? 'light'
          : background,
  };
};

test('the pages in the real windows', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  const portal = session.spawn(join(dirname(programPath), 'fake_portal'), ['1']);
  await waitFor(() => portal.output.includes('ready'), { what: 'the stand-in portal' });
  const driven = await launchDriven(session);
  const { env } = session;
  for (const label of labels) {
    await waitFor(async () => (await page(driven, label, () => !!document.querySelector('[data-window-root]'))), {
      what: `the root of ${label}`,
    });
  }

  await t.test('every window starts its root with the settings, presets and playlists in its cache', async () => {
    const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
    const rootChunks = Object.entries(manifest)
      .filter(([, c]) => /^src\/windows\/\w+Root\.tsx$/.test(c.module ?? ''))
      .map(([file, c]) => ({ file, module: c.module }));
    const [entry] = Object.values(manifest).filter((c) => c.isEntry);
    for (const root of rootChunks) {
      assert.ok(!entry.imports.includes(root.file), `${root.module} is loaded only when its window asks for it`);
      for (const other of rootChunks) assert.ok(!manifest[root.file].imports.includes(other.file));
    }
    for (const label of labels) {
      const state = await page(driven, label, async () => {
        const client = window.__DERAR_QUERY_CLIENT__;
        const stored = await window.__ZEDUV_IPC__.invoke('load_settings', {});
        return {
          os: document.documentElement.dataset.os,
          settingsAsLoaded: JSON.stringify(client.getQueryData(['settings'])) === JSON.stringify(stored),
          presets: (client.getQueryData(['breath_cycle_presets']) ?? []).map((p) => p.builtin_key),
          playlists: client.getQueryData(['playlists']),
        };
      });
      assert.deepEqual(state, {
        os: 'linux',
        settingsAsLoaded: true,
        presets: ['just_breathe', 'box', '4_7_8', 'trikona_a', 'trikona_b'],
        playlists: [],
      }, label);
    }
    assert.doesNotMatch(session.readLog(), /\[ERROR\]\[webview/);
  });

  await t.test('the style sheet: type scale, fonts and the dark theme by default', async () => {
    const style = await page(driven, 'settings', async () => {
      const el = document.createElement('p');
      el.className = 'text-sm';
      el.textContent = 'Zeduv';
      document.body.append(el);
      const { fontSize, lineHeight } = getComputedStyle(el);
      el.remove();
      const faces = await document.fonts.load('400 16px "Schibsted Grotesk Variable"', 'Zeduv');
      return { fontSize, lineHeight, font: faces.map((f) => `${f.family} ${f.status}`) };
    });
    assert.deepEqual(style, { fontSize: '15px', lineHeight: '22px', font: ['Schibsted Grotesk Variable loaded'] });
    for (const label of labels) {
      assert.deepEqual(await page(driven, label, themeState), { dark: true, scheme: 'dark', background: 'dark' }, label);
    }
  });

  // The settings window on screen, for the look and the drag region.
  await invoke(driven, 'settings', 'test_show_window', { label: 'settings' });
  const settingsId = await waitFor(() => visibleWindows(env)[0], {
    what: 'the settings window on screen',
  });
  const screenshot = async () => {
    await driven.browser.switchToWindow(driven.handles.settings);
    return readPng(await driven.browser.takeScreenshot());
  };

  await t.test('the window paints its own surface: dark, then light after a save in another window', async () => {
    const dark = await screenshot();
    const [r, g, b] = dark.pixel(60, 60);
    assert.ok(r < 30 && g < 30 && b < 30, `dark surface, got ${[r, g, b]}`);

    const stored = await invoke(driven, 'notification', 'load_settings');
    await invoke(driven, 'notification', 'save_settings', { newSettings: { ...stored, visuals: { ...stored.visuals, theme: 'Light' } } });
    for (const label of labels) {
      await waitFor(async () => !(await page(driven, label, themeState)).dark, { what: `the light theme in ${label}` });
      assert.deepEqual(await page(driven, label, themeState), { dark: false, scheme: 'light', background: 'light' }, label);
    }
    await waitFor(async () => (await screenshot()).pixel(60, 60)[0] > 200, { what: 'a light surface on screen' });
  });

  await t.test('"System" follows the desktop\u2019s colour scheme as it changes', async () => {
    const stored = await invoke(driven, 'settings', 'load_settings');
    await invoke(driven, 'settings', 'save_settings', { newSettings: { ...stored, visuals: { ...stored.visuals, theme: 'System' } } });
    await waitFor(async () => (await page(driven, 'breathing_prompt', themeState)).dark, { what: 'the desktop\u2019s dark scheme' });
    portal.kill('SIGUSR1');
    // The window on screen follows at once; a hidden one shows the new scheme when it is shown.
    await waitFor(async () => !(await page(driven, 'settings', themeState)).dark, { what: 'the light scheme on screen' });
    await invoke(driven, 'breathing_prompt', 'test_show_window', { label: 'breathing_prompt' });
    await waitFor(async () => !(await page(driven, 'breathing_prompt', themeState)).dark, {
      what: 'the light scheme in a window shown later',
    });
    await invoke(driven, 'breathing_prompt', 'plugin:window|close');
    portal.kill('SIGUSR2');
    await waitFor(async () => (await page(driven, 'settings', themeState)).dark, { what: 'dark again' });
  });

  await t.test('change events refresh the cached reads of every window', async () => {
    const stamps = () =>
      Promise.all(
        labels.map((label) =>
          page(driven, label, () => {
            const c = window.__DERAR_QUERY_CLIENT__;
            return [c.find(['breath_cycle_presets']).state.dataUpdatedAt, c.find(['playlists']).state.dataUpdatedAt];
          }),
        ),
      );
    const before = await stamps();
    await invoke(driven, 'micro_breath_reminders', 'plugin:event|emit', { event: 'data-changed', payload: null });
    await waitFor(
      async () => (await stamps()).every(([p, l], i) => p > before[i][0] && l > before[i][1]),
      { what: 'presets and playlists read again in every window' },
    );

    // Streak queries as the statistics screens make them, counting their reads.
    for (const label of labels) {
      await page(driven, label, () => {
        const c = window.__DERAR_QUERY_CLIENT__;
        window.__reads = {};
        const count = (key, command, args) => () => {
          window.__reads[key] = (window.__reads[key] ?? 0) + 1;
          return window.__ZEDUV_IPC__.invoke(command, args);
        };
        const query = { created_date_filter: null };
        c.getQuery({ queryKey: ['session_streaks', query], retry: false, queryFn: count('streaks', 'get_streaks_aggregation', { query }) }).fetch();
        c.getQuery({ queryKey: ['session_streaks_x'], retry: false, queryFn: count('other', 'load_settings', {}) }).fetch();
        c.getQuery({ queryKey: ['todays_streak_completion_progress'], retry: false, queryFn: count('today', 'get_todays_streak_completion_progress', {}) }).fetch();
      });
    }
    const stored = await invoke(driven, 'settings', 'load_settings');
    await invoke(driven, 'settings', 'save_settings', { newSettings: { ...stored, launch_at_login: !stored.launch_at_login } });
    for (const label of labels) {
      await waitFor(async () => {
        const reads = await page(driven, label, () => window.__reads);
        return reads.streaks === 2 && reads.today === 2 && reads;
      }, { what: `streak queries read again in ${label}` });
      assert.equal((await page(driven, label, () => window.__reads)).other, 1, `${label}: a key that merely begins alike`);
    }
  });

  await t.test('a drag region moves its window; a click or double click leaves it in place', async () => {
    const served = await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.invoke('plugin:window|is_maximized', {}));
    const probe = await inWindow(driven, 'settings', () =>
      window.__ZEDUV_IPC__.invoke('plugin:window|start_dragging', {}).then(() => 'served', (e) => String(e)));
    assert.equal(probe.ok, 'served', 'the shell serves window moves');
    assert.equal(served.ok, false);
    const start = geometry(env, settingsId);
    const cx = start.x + 300;
    const cy = start.y + 12; // the strip across the top of the settings window
    xdotool(env, 'mousemove', cx, cy);
    xdotool(env, 'click', 1);
    xdotool(env, 'click', '--repeat', 2, '--delay', 80, 1);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(geometry(env, settingsId), start, 'clicks leave the window in place');
    assert.equal((await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.invoke('plugin:window|is_maximized', {}))).ok, false);

    xdotool(env, 'mousedown', 1);
    for (let i = 1; i <= 10; i++) xdotool(env, 'mousemove', cx + i * 10, cy + i * 5);
    xdotool(env, 'mouseup', 1);
    await waitFor(() => {
      const now = geometry(env, settingsId);
      return now.x - start.x > 50 && now.y - start.y > 25;
    }, { what: 'the window moved with the pointer' });
  });
});
