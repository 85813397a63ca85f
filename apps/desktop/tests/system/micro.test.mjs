// The micro breath window in the real program: how long a micro breath lasts, closing it with a
// double click, and moving it by its orb. The test shows the window and announces the reminder as
// the scheduler will.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startSession, waitFor, sleep } from './harness.mjs';
import { launchDriven } from './webdriver.mjs';
import { changes, frameTimes, invoke, isVisible, lostTo, page, present, readTrace, records, hiddenAt, shownAt, startTrace } from './reminders.mjs';

const xdotool = (env, ...args) => execFileSync('xdotool', args.map(String), { env, encoding: 'utf8' }).trim();
function geometry(env, id) {
  const text = xdotool(env, 'getwindowgeometry', id);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(text);
  const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(text);
  return { x: Number(x), y: Number(y), width: Number(w), height: Number(h) };
}

// The micro window's X id once it is on screen. Its title is read window by window: a search by
// name misses it (the title holds a non-Latin-1 dash).
function microWindow(env) {
  let ids;
  try {
    ids = xdotool(env, 'search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
  } catch {
    return null;
  }
  for (const id of ids) {
    try {
      if (/Micro Breath/.test(xdotool(env, 'getwindowname', id))) return id;
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

test('the micro breath window in the real program', async (t) => {
  const session = await startSession();
  t.after(() => session.stop());
  session.writeSettings({
    completed_onboarding: true,
    visuals: { fullscreen: true, visualization: { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } }, theme: 'Dark' },
  });
  const driven = await launchDriven(session);
  const { env } = session;
  await waitFor(() => page(driven, 'micro_breath_reminders', () => !!document.querySelector('[data-window-root]')), { what: 'the micro root' });
  const probes = { frame: () => performance.now(), orb: () => !!document.querySelector('[data-micro-orb]') };
  // How long the window was on screen: the breath keeps real time however the page's frames come.
  const lasted = (trace) => hiddenAt(trace) - shownAt(trace);
  const waitHidden = (what) => waitFor(async () => !(await isVisible(driven, 'micro_breath_reminders')), { what, timeoutMs: 100_000, intervalMs: 100 });

  await t.test('the default micro breath hides its window 32.3 to 34 s after it maps, recording nothing', async () => {
    await startTrace(driven, 'micro_breath_reminders', probes);
    await present(driven, 'MicroBreath');
    await waitHidden('the micro breath over');
    const trace = await readTrace(driven, 'micro_breath_reminders');
    assert.ok(lasted(trace) > 32_300 && lasted(trace) < 34_000, `hidden ${lasted(trace)} ms after it mapped`);
    assert.ok(changes(trace, 'orb').some(([, v]) => v), 'the orb was drawn');
    assert.deepEqual(await records(session), []);
  });

  await t.test('one click does nothing; two clicks 120 ms apart hide it within about 0.6 s, still 220 × 220', async () => {
    await present(driven, 'MicroBreath');
    const id = await waitFor(() => microWindow(env), { what: 'the micro window' });
    await waitFor(() => page(driven, 'micro_breath_reminders', () => !!document.querySelector('[data-micro-orb]')), { what: 'the orb' });
    const place = geometry(env, id);
    assert.equal(place.width, 220);
    assert.equal(place.height, 220);
    xdotool(env, 'mousemove', place.x + 110, place.y + 110);
    xdotool(env, 'click', 1);
    await sleep(1000);
    assert.equal(await isVisible(driven, 'micro_breath_reminders'), true);
    await startTrace(driven, 'micro_breath_reminders', probes);
    const before = await page(driven, 'micro_breath_reminders', () => performance.now());
    xdotool(env, 'click', '--repeat', 2, '--delay', 120, 1);
    const size = geometry(env, id);
    await waitHidden('closed by the double click');
    const trace = await readTrace(driven, 'micro_breath_reminders');
    const gone = hiddenAt(trace);
    const lost = lostTo(frameTimes(trace), before, gone);
    assert.ok(gone - before - lost < 900, `hidden ${gone - before} ms after the clicks (${Math.round(lost)} ms lost to stalls)`);
    assert.deepEqual([size.width, size.height], [220, 220]);
  });

  await t.test('dragging the orb moves the window', async () => {
    await present(driven, 'MicroBreath');
    const id = await waitFor(() => microWindow(env), { what: 'the micro window' });
    const start = geometry(env, id);
    const cx = start.x + 110;
    const cy = start.y + 110;
    // The press lands on the orb only once the page has drawn it there.
    await waitFor(
      () => page(driven, 'micro_breath_reminders', () => !!document.elementFromPoint(110, 110)?.closest('[data-drag-region]')),
      { what: 'the orb under the pointer', timeoutMs: 60000 },
    );
    const moved = () => {
      const now = geometry(env, id);
      return start.x - now.x > 50 && start.y - now.y > 30;
    };
    // A hand that sees the window stay behind lets go and drags again; on a loaded machine a
    // press can reach the page after the motions that follow it.
    for (let attempt = 1; !moved(); attempt++) {
      xdotool(env, 'mousemove', cx, cy);
      xdotool(env, 'mousedown', 1);
      for (let i = 1; i <= 10; i++) {
        xdotool(env, 'mousemove', cx - i * 10, cy - i * 6);
        await sleep(30);
      }
      let nudge = 0;
      const followed = await waitFor(() => {
        nudge += 1;
        xdotool(env, 'mousemove', cx - 100 - (nudge % 2), cy - 60);
        return moved();
      }, { what: 'the window moved with the pointer', timeoutMs: 15000, intervalMs: 200 }).catch((error) => {
        if (attempt >= 4) throw error;
        return false;
      });
      xdotool(env, 'mouseup', 1);
      if (followed) break;
    }
    await invoke(driven, 'micro_breath_reminders', 'close_prompt', { window: 'MicroBreath' });
    await waitHidden('closed');
  });

  await t.test('a 4-7-8 micro preset lasts about 76.5 s', async () => {
    const stored = await invoke(driven, 'settings', 'load_settings');
    await invoke(driven, 'settings', 'save_settings', { newSettings: { ...stored, micro_reminders: { ...stored.micro_reminders, preset_id: 3 } } });
    await startTrace(driven, 'micro_breath_reminders', probes);
    await present(driven, 'MicroBreath');
    await waitHidden('the 4-7-8 micro breath over');
    const trace = await readTrace(driven, 'micro_breath_reminders');
    assert.ok(lasted(trace) > 76_300 && lasted(trace) < 78_000, `hidden ${lasted(trace)} ms after it mapped`);
  });
});
