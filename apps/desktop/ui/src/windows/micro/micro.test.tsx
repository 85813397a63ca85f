import { fireEvent } from '@testing-library/react';
import { expect, test, vi } from 'vitest';
import { defaultSettings } from '../../lib/bindings';
import { FakeCore } from '../../test/fakeCore';
import { deliver, fakeTimersWithCoarseFrames, renderWindow, skipAnimations, tick } from '../../test/renderWindow';
import MicroBreathRoot from '../MicroBreathRoot';

skipAnimations();
vi.setConfig({ testTimeout: 60_000 });
fakeTimersWithCoarseFrames(250);

function microCore(presetId: number | null = null) {
  const core = new FakeCore({ label: 'micro_breath_reminders' });
  core.settings.micro_reminders.preset_id = presetId;
  core.settings.visuals = {
    ...defaultSettings.visuals,
    visualization: { FlatOrbVisualization: { orb_animation_mode: 'Default', orb_unevenness: 20 } },
  };
  core
    .answer('breath_cycle_preset_find_by_id', ({ id }) => {
      const p = core.presets.find((x) => x.id === id);
      if (!p) throw `Entity with id ${id} not found`;
      return p;
    })
    .answer('close_prompt', () => null);
  return core;
}

const closes = (core: FakeCore) => core.callsOf('close_prompt').map((c) => c.args.window);
const trigger = (core: FakeCore) => deliver(core, 'reminder-triggered', { reminder: 'MicroBreath', mode: 'Immediate' });
const surface = () => document.querySelector('[data-micro-surface]')!;

test.each([
  // Four rounds of 4-4 by default; with the 4-7-8 preset four rounds of 19 s, no countdown.
  { preset: null, seconds: 32 },
  { preset: 3, seconds: 76 },
])('a micro breath with preset $preset closes half a second after its $seconds s, recording nothing', async ({ preset, seconds }) => {
  const core = microCore(preset);
  await renderWindow(MicroBreathRoot, core);
  await trigger(core);
  expect(document.querySelector('[data-micro-orb]')).not.toBeNull();
  await tick(seconds * 1000 + 300, 250);
  expect(closes(core)).toEqual([]);
  await tick(500);
  expect(closes(core)).toEqual(['MicroBreath']);
  expect(core.callsOf('breath_session_stats_create')).toEqual([]);
  await deliver(core, 'reminder-closed', { reminder: 'MicroBreath' });
  expect(document.querySelector('[data-micro-orb]')).toBeNull();
});

test('a deleted micro preset falls back to the 4-4 breath', async () => {
  const core = microCore(42);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  await renderWindow(MicroBreathRoot, core);
  await trigger(core);
  await tick(32_900, 250);
  expect(closes(core)).toEqual(['MicroBreath']);
});

test('two clicks 120 ms apart close it after 500 ms; one click does nothing; Escape closes', async () => {
  const core = microCore();
  await renderWindow(MicroBreathRoot, core);
  await trigger(core);
  fireEvent.click(surface());
  await tick(2000);
  expect(closes(core)).toEqual([]);
  fireEvent.click(surface());
  await tick(120);
  fireEvent.click(surface());
  fireEvent.doubleClick(surface());
  await tick(400);
  expect(closes(core)).toEqual([]);
  await tick(200);
  expect(closes(core)).toEqual(['MicroBreath']);
  await tick(2000);
  expect(closes(core)).toEqual(['MicroBreath']);

  await deliver(core, 'reminder-closed', { reminder: 'MicroBreath' });
  await trigger(core);
  fireEvent.keyDown(window, { key: 'Escape' });
  await tick(600);
  expect(closes(core)).toEqual(['MicroBreath', 'MicroBreath']);
});

test('the main reminder’s events do not reach it', async () => {
  const core = microCore();
  await renderWindow(MicroBreathRoot, core);
  await deliver(core, 'reminder-triggered', { reminder: 'BreathingPrompt', mode: 'Immediate' });
  expect(document.querySelector('[data-micro-orb]')).toBeNull();
});
