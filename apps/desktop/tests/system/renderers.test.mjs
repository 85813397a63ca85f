// The drawings of the real program: the three-dimensional orb, the moving background behind the
// player, the glass controls over it, and which page loads which renderer. WebGL2 runs in software
// here (Mesa llvmpipe); frame rates are not judged. A session's look is decided before it shows,
// and on a software rasterizer that is the flat orb over a still background; the test build's
// switch (ZEDUV_TEST_KEEP_DRAWINGS) keeps the WebGL drawings for every session instead, so that
// their details are seen on a machine without a graphics processor (the decision itself is
// tested with stand-in frame times in the pages' unit tests). The page carries no test hooks: GL
// work is counted by wrapping the context's methods from WebDriver before the drawing starts, and
// the test build logs which window fetched which page file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, waitFor, sleep } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { readPng } from './png.mjs';
import { invoke, isVisible, page, present, records } from './reminders.mjs';

const flatOrb = { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } };
const orb3d = { Orb3DVisualization: {} };
const custom = (pattern, rounds, countdown = 0) => ({
  Custom: { countdown_seconds: countdown, rounds, pattern: { inhale: pattern[0], hold_in: pattern[1], exhale: pattern[2], hold_out: pattern[3] } },
});
const streakOff = { enabled: false, criteria: { min_completion: { MinSessionCount: 3 }, break_days: { DynamicSkipDays: { allowed: 2 } } } };

async function updateSettings(driven, change) {
  const stored = await invoke(driven, 'settings', 'load_settings');
  await invoke(driven, 'settings', 'save_settings', { newSettings: change(structuredClone(stored)) });
}

// The page files the test build served to a window, from its log.
const served = (session, label) =>
  [...session.readLog().matchAll(/test: served (\S+) to (\S+)$/gm)].filter((m) => m[2] === label).map((m) => m[1]);
const renderers = (files) => [...new Set(files.filter((f) => /\/(orb|grain)-renderer-/.test(f)).map((f) => /\/(orb|grain)-renderer-/.exec(f)[1]))];

async function closePrompt(driven, reminder) {
  const label = reminder === 'BreathingPrompt' ? 'breathing_prompt' : 'micro_breath_reminders';
  await invoke(driven, label, 'close_prompt', { window: reminder });
  await waitFor(async () => !(await isVisible(driven, label)), { what: `${label} hidden`, timeoutMs: 60_000 });
}

async function shot(driven, label) {
  await driven.browser.switchToWindow(driven.handles[label]);
  return readPng(await driven.browser.takeScreenshot());
}

// The orb's body along the rows around the middle of the window: the widest span of pixels that
// are strongly blue (the body and its rim; the halo over the dark frame stays far below).
function bodyWidth(png) {
  let widest = 0;
  const mid = Math.round(png.height / 2);
  for (let y = mid - Math.round(png.height * 0.05); y <= mid + Math.round(png.height * 0.05); y += 2) {
    let left = -1;
    let right = -1;
    for (let x = 0; x < png.width; x++) {
      const [r, , b] = png.pixel(x, y);
      if (b > 150 && b > r + 30) {
        if (left < 0) left = x;
        right = x;
      }
    }
    if (left >= 0) widest = Math.max(widest, right - left + 1);
  }
  return widest;
}

// Wraps the page's WebGL2 methods so that draws, scissors and two uniforms (per program) are
// counted: window.__gl.uniforms["uTime@3"] lists [page time, value] of program 3's uTime.
function countGl() {
  const proto = WebGL2RenderingContext.prototype;
  if (proto.__counted) return;
  proto.__counted = true;
  const ids = new WeakMap();
  const names = new WeakMap();
  // located: every "<uniform>@<program>" the page looked up, to tell the programs apart.
  window.__gl = { draws: 0, scissors: [], uniforms: {}, located: {} };
  const wrap = (name, fn) => {
    const original = proto[name];
    proto[name] = function (...args) {
      fn.call(this, args);
      return original.apply(this, args);
    };
  };
  const getLocation = proto.getUniformLocation;
  proto.getUniformLocation = function (program, name) {
    const loc = getLocation.call(this, program, name);
    if (!ids.has(program)) ids.set(program, (window.__gl.programs = (window.__gl.programs ?? 0) + 1));
    if (loc) {
      names.set(loc, `${name}@${ids.get(program)}`);
      window.__gl.located[`${name}@${ids.get(program)}`] = true;
    }
    return loc;
  };
  wrap('drawArrays', () => (window.__gl.draws += 1));
  wrap('scissor', (args) => window.__gl.scissors.push(args));
  wrap('uniform3fv', ([loc, v]) => {
    const key = loc && names.get(loc);
    if (key?.startsWith('uRamp@')) (window.__gl.ramps ??= []).push([performance.now(), v[0]]);
  });
  wrap('uniform1f', ([loc, v]) => {
    const key = loc && names.get(loc);
    if (key && /^(uLensScale|uTime)@/.test(key)) (window.__gl.uniforms[key] ??= []).push([performance.now(), v]);
  });
}

// Lets the drawings build their programs again (a lost and restored context), so that the
// counters of countGl, put in after the page compiled its drawings ahead, know their uniforms.
function rebuildGl() {
  return Promise.all(
    [...document.querySelectorAll('canvas')].map(
      (c) =>
        new Promise((done) => {
          const ext = c.getContext('webgl2')?.getExtension('WEBGL_lose_context');
          if (!ext) return done();
          c.addEventListener('webglcontextlost', () => setTimeout(() => (ext.restoreContext(), done()), 50), { once: true });
          ext.loseContext();
        }),
    ),
  );
}

test('the renderers in the real program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({
    completed_onboarding: true,
    visuals: { fullscreen: false, visualization: flatOrb, theme: 'Dark' },
    streak_settings: streakOff,
  });
  // Device pixels at twice the CSS pixels, to see each canvas's own ratio cap.
  const driven = await launchDriven(session, { extraEnv: { GDK_SCALE: '2', ZEDUV_TEST_LOG_ASSETS: '1', ZEDUV_TEST_KEEP_DRAWINGS: '1' } });
  for (const label of ['settings', 'breathing_prompt', 'micro_breath_reminders', 'notification']) {
    await waitFor(() => page(driven, label, () => !!document.querySelector('[data-window-root]')), { what: `the root of ${label}` });
  }

  await t.test('the breathing window offers WebGL2 with GLSL ES 3.00', async () => {
    const version = await page(driven, 'breathing_prompt', () => {
      const gl = document.createElement('canvas').getContext('webgl2');
      return gl && `${gl.getParameter(gl.VERSION)} / ${gl.getParameter(gl.SHADING_LANGUAGE_VERSION)}`;
    });
    assert.match(version ?? 'none', /^WebGL 2\.0.* \/ WebGL GLSL ES 3\.00/);
  });

  await t.test('with the flat orb chosen a whole session and a micro breath never fetch the orb', async () => {
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([1, 0, 1, 0], 1) });
    await present(driven, 'BreathingPrompt');
    await waitFor(async () => (await records(session)).length === 1, { what: 'the session recorded', timeoutMs: 60_000, intervalMs: 250 });
    await waitFor(async () => !(await isVisible(driven, 'breathing_prompt')), { what: 'the window closed', timeoutMs: 60_000 });
    await present(driven, 'MicroBreath');
    await waitFor(() => page(driven, 'micro_breath_reminders', () => !!document.querySelector('[data-orb-disc]')), { what: 'the flat micro orb' });
    await closePrompt(driven, 'MicroBreath');
    assert.deepEqual(renderers(served(session, 'breathing_prompt')), ['grain']);
    assert.deepEqual(renderers(served(session, 'micro_breath_reminders')), []);
  });

  await updateSettings(driven, (s) => ((s.visuals.visualization = orb3d), s));
  await page(driven, 'breathing_prompt', countGl);
  // The drawings never give way here (a line like this says they did).
  const gaveWay = () => /\[drawing\] frames stay at \d+ a second at the lowest drawing quality/.test(session.readLog());

  await t.test('the orb: drawn over the frame with its counter, the body 0.42 as wide in hold-out as in hold-in, at most 1.5 pixels per CSS pixel', async () => {
    // Long enough to outlast the cases that watch it on a busy machine: the session keeps real time.
    await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([4, 4, 4, 4], 8) });
    await present(driven, 'BreathingPrompt');
    const canvas = await waitFor(
      () =>
        page(driven, 'breathing_prompt', () => {
          const c = document.querySelector('[data-orb-canvas]');
          return c && c.width > 1 && window.__gl.draws > 10 && { ratio: c.width / c.clientWidth, counter: !!document.querySelector('.breathing-orb-count') };
        }),
      { what: 'the orb drawing', timeoutMs: 60_000 },
    );
    assert.ok(renderers(served(session, 'breathing_prompt')).includes('orb'), 'the orb chunk fetched');
    assert.match(session.readLog(), /\[breathing_prompt\] \[drawing\] this session draws the three-dimensional orb over the moving background: this test build keeps the drawings/);
    await page(driven, 'breathing_prompt', rebuildGl);
    // The device ratio is 2 here: the budget draws with fewer pixels, never with more than the caps.
    assert.ok(canvas.ratio > 0.2 && canvas.ratio <= 1.5 + 0.01, `orb canvas at ${canvas.ratio} device pixels per CSS pixel`);
    assert.ok(canvas.counter, 'the phase counter over the orb');
    const grainRatio = await page(driven, 'breathing_prompt', () => {
      const c = document.querySelector('[data-slot="grain-gradient"]');
      return c.width / c.clientWidth;
    });
    assert.ok(grainRatio > 0.2 && grainRatio <= 2 + 0.01, `background at ${grainRatio} device pixels per CSS pixel`);

    // The body in each hold, over the plain frame (the background hidden for the measurement).
    await page(driven, 'breathing_prompt', () => (document.querySelector('[data-slot="grain-gradient"]').style.visibility = 'hidden'));
    const phaseIs = (want) => () =>
      page(driven, 'breathing_prompt', (w) => {
        const seen = (window.__phases ??= []);
        const text = document.querySelector('[data-text-block]')?.dataset.textBlock;
        if (text && seen.at(-1) !== text) seen.push(text);
        const n = seen.length;
        return w === 'hold-in' ? seen[n - 1] === 'Hold' && seen[n - 2] === 'Inhale' : seen[n - 1] === 'Hold' && seen[n - 2] === 'Exhale';
      }, want);
    const widthIn = async (phase) => {
      await waitFor(phaseIs(phase), { what: phase, timeoutMs: 60_000, intervalMs: 100 });
      await sleep(800);
      return bodyWidth(await shot(driven, 'breathing_prompt'));
    };
    const full = await widthIn('hold-in');
    const empty = await widthIn('hold-out');
    assert.ok(full > 100, `a body in hold-in (${full} px)`);
    assert.ok(Math.abs(empty / full - 0.42) <= 0.042, `hold-out body ${empty} px, hold-in ${full} px: ratio ${(empty / full).toFixed(3)}`);
    await page(driven, 'breathing_prompt', () => (document.querySelector('[data-slot="grain-gradient"]').style.visibility = ''));
  });

  await t.test('the background moves behind the player; the glass controls end their fade-in as blur and saturation and bend it as lenses easing in', async () => {
    const corner = (png) => {
      const out = [];
      for (let y = 10; y < png.height * 0.25; y += 7) for (let x = png.width * 0.7; x < png.width - 10; x += 7) out.push(png.pixel(Math.round(x), Math.round(y)).slice(0, 3));
      return out;
    };
    const first = corner(await shot(driven, 'breathing_prompt'));
    assert.ok(first.some(([r, g, b]) => r + g + b > 30), 'the background is not blank');
    await sleep(1500);
    const second = corner(await shot(driven, 'breathing_prompt'));
    assert.ok(first.some((p, i) => p.some((v, k) => Math.abs(v - second[i][k]) > 2)), 'the background moves');

    const glass = await page(driven, 'breathing_prompt', () =>
      [...document.querySelectorAll('[data-controls] [data-slot="glass-panel"]')].map((el) => {
        const r = el.getBoundingClientRect();
        return { filter: el.style.backdropFilter, rect: [r.left, r.top, r.width, r.height] };
      }),
    );
    assert.equal(glass.length, 3);
    for (const g of glass) assert.equal(g.filter, 'blur(3.3px) saturate(1.8)');

    const gl = await page(driven, 'breathing_prompt', () => window.__gl);
    // Each button's lens is drawn within a scissor over its rectangle (device pixels from the bottom).
    const canvas = await page(driven, 'breathing_prompt', () => {
      const c = document.querySelector('[data-slot="grain-gradient"]');
      const r = c.getBoundingClientRect();
      return [r.left, r.top, r.height, c.width / c.clientWidth];
    });
    // In the canvas's own device pixels (the budget may draw it with fewer than the screen's).
    const ratio = canvas[3];
    for (const { rect } of glass) {
      const [x, y, w, h] = [rect[0] - canvas[0], rect[1] - canvas[1], rect[2], rect[3]].map((v) => v * ratio);
      const bottom = canvas[2] * ratio - y - h;
      assert.ok(
        gl.scissors.some(([sx, sy, sw, sh]) => Math.abs(sx - x) <= 2 && Math.abs(sy - bottom) <= 2 && Math.abs(sw - w) <= 3 && Math.abs(sh - h) <= 3),
        `a lens over the button at ${rect} (scissors ${JSON.stringify([...new Set(gl.scissors.map(String))].slice(0, 12))})`,
      );
    }
    const scales = Object.entries(gl.uniforms).filter(([k]) => k.startsWith('uLensScale@')).flatMap(([, list]) => list.map(([, v]) => v));
    const top = Math.max(...scales);
    assert.ok(scales.some((v) => v > 0 && v < top * 0.9), 'the bend eases in');
  });

  await t.test('pause slows the background without a jump of its field clock', async () => {
    await page(driven, 'breathing_prompt', () => {
      for (const key of Object.keys(window.__gl.uniforms)) if (key.startsWith('uTime@')) window.__gl.uniforms[key] = [];
    });
    await sleep(1000);
    await page(driven, 'breathing_prompt', () => document.querySelector('[data-controls] button[aria-label="Pause"]').click());
    await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-controls] button[aria-label="Resume"]')), { what: 'the session paused' });
    await sleep(2500);
    // The field's clock, not the orb's (whose time follows the wall clock): the uTime of the
    // program that also has the field's bands.
    const clocks = await page(driven, 'breathing_prompt', () => {
      const fields = new Set(Object.keys(window.__gl.located).filter((k) => k.startsWith('uBands@')).map((k) => k.split('@')[1]));
      return Object.entries(window.__gl.uniforms).filter(([k, times]) => k.startsWith('uTime@') && fields.has(k.split('@')[1]) && times.length > 0);
    });
    // Field seconds per second over spans of at least 200 ms: the uniforms are stamped when the
    // frame's script sets them, which a busy machine delays by varying amounts; over a span that
    // evens out.
    const rates = (times) => {
      const out = [];
      let from = 0;
      let dt = 0;
      for (let i = 1; i < times.length; i++) {
        // A frame advances the field by at most 0.1 s, however late it comes.
        dt += Math.min((times[i][0] - times[i - 1][0]) / 1000, 0.1);
        if (dt < 0.2) continue;
        out.push((times[i][1] - times[from][1]) / dt);
        from = i;
        dt = 0;
      }
      return out;
    };
    assert.equal(clocks.length, 1, `one field clock: ${clocks.map(([k]) => k)}`);
    const field = rates(clocks[0][1]);
    assert.ok(field.length > 5, `field clock steps: ${field.map((v) => v.toFixed(2))}`);
    assert.ok(field[0] > 0.9 && field.at(-1) < 0.6, `from ${field[0].toFixed(2)} to ${field.at(-1).toFixed(2)} field seconds per second`);
    for (let i = 1; i < field.length; i++) assert.ok(field[i] <= field[i - 1] + 0.05, `no jump: ${field.map((v) => v.toFixed(2))}`);
    await page(driven, 'breathing_prompt', () => document.querySelector('[data-controls] button[aria-label="Resume"]').click());
  });

  await t.test('a theme switch blends the background to the other palette over 600 ms', async () => {
    await page(driven, 'breathing_prompt', () => (window.__gl.ramps = []));
    await updateSettings(driven, (s) => ((s.visuals.theme = 'Light'), s));
    await waitFor(() => page(driven, 'breathing_prompt', () => (window.__gl.ramps ?? []).some(([, r]) => r > 0.95)), { what: 'the light ramp', timeoutMs: 30_000 });
    await sleep(500);
    const ramps = await page(driven, 'breathing_prompt', () => window.__gl.ramps);
    // The lowest ramp colour's red: dark #0E0918 (0.055) to light #fca6c8 (0.988).
    const from = ramps.findLastIndex(([, r]) => r < 0.06);
    const to = ramps.findIndex(([, r]) => r > 0.987);
    assert.ok(from >= 0 && to > from + 1, 'frames between the two palettes');
    const span = ramps[to][0] - ramps[from][0];
    const between = ramps.slice(from + 1, to).map(([, r]) => r);
    assert.ok(between.every((r, i) => r > 0.06 && r < 0.987 && (i === 0 || r >= between[i - 1])), `a steady blend: ${between.map((r) => r.toFixed(2))}`);
    // 600 ms of blend, seen between frames that may be up to a quarter second apart here.
    assert.ok(span > 450 && span < 1200, `blended over ${Math.round(span)} ms`);
    await updateSettings(driven, (s) => ((s.visuals.theme = 'Dark'), s));
  });

  await t.test('a lost context hides the orb while the counter stays; a restored one draws again', async () => {
    const lost = await page(driven, 'breathing_prompt', () => {
      const c = document.querySelector('[data-orb-canvas]');
      window.__lose = c.getContext('webgl2').getExtension('WEBGL_lose_context');
      window.__lose.loseContext();
      return new Promise((r) => setTimeout(() => r({ visibility: c.style.visibility, counter: !!document.querySelector('.breathing-orb-count') }), 300));
    });
    assert.deepEqual(lost, { visibility: 'hidden', counter: true });
    const before = await page(driven, 'breathing_prompt', () => window.__gl.draws);
    await page(driven, 'breathing_prompt', () => window.__lose.restoreContext());
    await waitFor(() => page(driven, 'breathing_prompt', () => document.querySelector('[data-orb-canvas]').style.visibility === ''), { what: 'the orb shown again' });
    await waitFor(async () => (await page(driven, 'breathing_prompt', () => window.__gl.draws)) > before + 5, { what: 'the orb drawing again' });
    await closePrompt(driven, 'BreathingPrompt');
    assert.equal(gaveWay(), false, 'the drawings kept to the end of the session');
  });

  await t.test('the micro window fetches the orb only when it shows one; the notification window fetches no renderer', async () => {
    await present(driven, 'MicroBreath');
    await waitFor(() => page(driven, 'micro_breath_reminders', () => !!document.querySelector('[data-micro-orb] [data-orb-canvas]')), { what: 'the micro orb' });
    await closePrompt(driven, 'MicroBreath');
    assert.deepEqual(renderers(served(session, 'micro_breath_reminders')), ['orb']);
    assert.deepEqual(renderers(served(session, 'notification')), []);
  });
});

test('without WebGL the orb gives way to the flat orb and the player to its plain frame', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true, visuals: { fullscreen: false, visualization: orb3d, theme: 'Dark' }, streak_settings: streakOff });
  const driven = await launchDriven(session, { extraEnv: { ZEDUV_TEST_WEBGL_OFF: '1' } });
  await waitFor(() => page(driven, 'breathing_prompt', () => !!document.querySelector('[data-window-root]')), { what: 'the breathing root' });
  await invoke(driven, 'settings', 'test_queue_breathing_pattern', { entity: custom([2, 1, 2, 1], 1) });
  await present(driven, 'BreathingPrompt');
  const seen = await waitFor(
    () =>
      page(driven, 'breathing_prompt', () => {
        const disc = document.querySelector('[data-orb-disc]');
        // Its first frame is still a plain circle; the breath gives it its changing shape.
        const drawings = document.querySelectorAll('[data-orb-canvas], [data-slot="grain-gradient"], [data-slot="grain-still"]');
        return disc && drawings.length === 0 && / \/ /.test(disc.style.borderRadius) && { radius: disc.style.borderRadius };
      }),
    { what: 'the flat orb, breathing', timeoutMs: 30_000 },
  );
  assert.match(seen.radius, /% \/ /);
  await waitFor(async () => (await records(session)).length === 1, { what: 'the session recorded', timeoutMs: 60_000, intervalMs: 250 });
  assert.equal((await records(session))[0].completion_type, 'finished');
  // (No panel runs here: the tray's warning that none shows its icon is expected, and so is the
  // warning that its desktop notification saying so found no notification service either.)
  const expected = [/\]\[zeduv_lib::tray\] no StatusNotifier host/, /\] no desktop notification shown: .*org\.freedesktop\.Notifications/];
  const troubles = session
    .readLog()
    .split('\n')
    .filter((l) => /\]\[(WARN|ERROR)\]/.test(l) && !expected.some((e) => e.test(l)));
  assert.deepEqual(troubles, []);
});
