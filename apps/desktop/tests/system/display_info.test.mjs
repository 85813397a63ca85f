// Display information in the real program on the virtual 1920 × 1080 screen: the surfaces of the
// one monitor, a screen split into two monitors, the full-screen setting read from the file, and
// a desktop scaled by two.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession } from './harness.mjs';
import { launchDriven, inWindow } from './webdriver.mjs';

const displayInfo = async (driven) => {
  const answer = await inWindow(driven, 'settings', () => window.__ZEDUV_IPC__.invoke('test_display_info', {}));
  assert.ok('ok' in answer, JSON.stringify(answer));
  return answer.ok;
};
const surface = (monitor, name) => monitor.surfaces.find((s) => s.surface === name);
const square = (name, css, canvas) => ({
  surface: name,
  css_width: css,
  css_height: css,
  canvas_width: canvas,
  canvas_height: canvas,
});

test('display information on one screen, split in two, and with the setting off', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session);

  await t.test('one 1920 × 1080 monitor with the defaults', async () => {
    const info = await displayInfo(driven);
    assert.equal(info.fullscreen_setting, true);
    assert.equal(info.monitors.length, 1);
    const [monitor] = info.monitors;
    assert.equal(monitor.is_prompt_monitor, true);
    assert.deepEqual(
      [monitor.physical_width, monitor.physical_height, monitor.scale_factor, monitor.sandbox_dpr, monitor.upscale],
      [1920, 1080, 1, 1, 1],
    );
    assert.deepEqual(monitor.surfaces, [
      { surface: 'prompt', css_width: 1920, css_height: 1080, canvas_width: 1920, canvas_height: 1080 },
      square('prompt_windowed', 552, 552),
      { surface: 'prompt_fullscreen', css_width: 1920, css_height: 1080, canvas_width: 1920, canvas_height: 1080 },
      square('micro', 220, 220),
    ]);
  });

  await t.test('the screen split into two monitors: both listed in order, one holds the prompt', async () => {
    const xrandr = (...args) => execFileSync('xrandr', args, { env: session.env, stdio: 'ignore' });
    xrandr('--setmonitor', 'LEFT', '960/254x1080/286+0+0', 'screen');
    xrandr('--setmonitor', 'RIGHT', '960/254x1080/286+960+0', 'none');
    try {
      const info = await displayInfo(driven);
      assert.deepEqual(
        info.monitors.map((m) => [m.name, m.physical_width, m.physical_height]),
        [
          ['LEFT', 960, 1080],
          ['RIGHT', 960, 1080],
        ],
      );
      assert.equal(info.monitors.filter((m) => m.is_prompt_monitor).length, 1);
    } finally {
      xrandr('--delmonitor', 'RIGHT');
      xrandr('--delmonitor', 'LEFT');
    }
  });

  await t.test('the full-screen setting comes from the file as written by hand', async () => {
    const file = join(session.dataDir, 'settings.json');
    const settings = JSON.parse(readFileSync(file, 'utf8'));
    const visuals = { fullscreen: false, visualization: { Orb3DVisualization: {} }, theme: 'Dark' };
    writeFileSync(file, JSON.stringify({ ...settings, visuals }, null, 2));
    const info = await displayInfo(driven);
    assert.equal(info.fullscreen_setting, false);
    assert.deepEqual(surface(info.monitors[0], 'prompt'), square('prompt', 552, 552));
  });
});

test('display information on a desktop scaled by two', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({ completed_onboarding: true });
  const driven = await launchDriven(session, { extraEnv: { GDK_SCALE: '2' } });
  const [monitor] = (await displayInfo(driven)).monitors;
  const { physical_width, physical_height, scale_factor, logical_width, logical_height } = monitor;
  assert.deepEqual(
    [physical_width, physical_height, scale_factor, logical_width, logical_height],
    [1920, 1080, 2, 960, 540],
  );
  assert.deepEqual(surface(monitor, 'micro'), square('micro', 220, 440));
  assert.deepEqual(surface(monitor, 'prompt'), {
    surface: 'prompt',
    css_width: 960,
    css_height: 540,
    canvas_width: 1920,
    canvas_height: 1080,
  });
});
