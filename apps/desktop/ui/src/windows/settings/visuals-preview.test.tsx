// The Visuals section's preview in the settings window's page against the fake core: it draws the
// chosen visualization itself and follows every choice at once, breathes the main preset's
// pattern three rounds at a time, and holds a WebGL context only while the section shows; and the
// section's list of custom visualizations survives a failed read.
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { SandboxOptions } from '../../lib/visualization-sandbox';
import { defaultSettings, type Settings } from '../../lib/bindings';
import { FakeCore } from '../../test/fakeCore';
import { loadOrbRenderer } from '../../lib/drawing/orb/load';
import { fakeGl } from '../../test/fake-gl';
import { fakeTimersWithCoarseFrames, renderWindow, skipAnimations, tick } from '../../test/renderWindow';
import SettingsRoot from '../SettingsRoot';

const connections: SandboxOptions[] = [];
vi.mock('../../lib/visualization-sandbox', async (original) => ({
  ...(await original<typeof import('../../lib/visualization-sandbox')>()),
  connectSandbox: (options: SandboxOptions) => {
    connections.push(options);
    return { post: vi.fn(), close: vi.fn() };
  },
}));

skipAnimations();
vi.setConfig({ testTimeout: 60_000 });
fakeTimersWithCoarseFrames(250);

const waves = {
  id: 7,
  name: 'Waves',
  description: 'Slow rolling waves.',
  source: 'export default () => ({ render() {} })',
  show_counter: true,
  counter_offset: { x: 0, y: 0 },
  counter_color: null,
  revision: 2,
  last_error: null,
  updated_at: '2026-03-02T09:00:00Z',
};

function visualsCore(change: (s: Settings) => void = () => {}) {
  const core = new FakeCore();
  core.settings.completed_onboarding = true;
  core.settings.visuals = {
    ...defaultSettings.visuals,
    fullscreen: false,
    visualization: { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } },
  };
  change(core.settings);
  const { source: _source, ...summary } = waves;
  core
    .answer('custom_visualization_list', () => [summary])
    .answer('custom_visualization_find_by_id', ({ id }) => {
      if (id !== waves.id) throw `Entity with id ${id} not found`;
      return waves;
    })
    .answer('custom_visualization_clear_error', () => null);
  return core;
}

async function openVisuals(core: FakeCore) {
  window.location.hash = '#/visuals';
  await renderWindow(SettingsRoot, core);
  await act(async () => {
    await vi.dynamicImportSettled();
  });
  await tick(0);
}

const preview = () => document.querySelector<HTMLElement>('[data-visuals-preview]')!;
const inPreview = (selector: string) => preview().querySelector<HTMLElement>(selector);
const discScale = () => Number(/scale\(([\d.]+)\)/.exec(inPreview('[data-orb-disc]')!.style.transform)![1]);

async function chooseStyle(label: string) {
  const trigger = document.querySelector<HTMLElement>('[data-slot=select-trigger]')!;
  fireEvent.click(trigger);
  await tick(0);
  const option = screen.getByRole('option', { name: label });
  fireEvent.pointerDown(option, { pointerType: 'mouse', button: 0 });
  fireEvent.click(option);
  await tick(0);
}

/** Gives every canvas a stand-in WebGL2 context of its own; returns them by canvas. */
function withWebGL() {
  const contexts = new Map<HTMLCanvasElement, ReturnType<typeof fakeGl>>();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement, kind: string) {
    if (kind !== 'webgl2') return null;
    if (!contexts.has(this)) contexts.set(this, fakeGl());
    return contexts.get(this)!.gl;
  } as HTMLCanvasElement['getContext']);
  return contexts;
}

beforeEach(() => {
  connections.length = 0;
});
afterEach(() => {
  window.location.hash = '';
  vi.restoreAllMocks();
});

describe('the visuals preview', () => {
  test('shows the chosen visualization itself and follows each choice at once', async () => {
    withWebGL();
    const core = visualsCore();
    await openVisuals(core);
    await tick(1000);
    expect(preview().textContent).toContain('Preview');
    // The flat orb, uneven: its outline wobbles during the breath.
    expect(inPreview('[data-orb-disc]')!.style.borderRadius).toMatch(/%.*\/.*%/);

    fireEvent.click(screen.getByRole('button', { name: 'Smooth' }));
    await tick(0);
    expect(inPreview('[data-orb-disc]')!.style.borderRadius).toBe('');
    expect(core.callsOf('save_settings')).toHaveLength(0);

    await chooseStyle('3D Orb');
    // The orb compiles once the flat orb standing in for it is painted and its chunk is loaded
    // (an import that takes real time, not the fake clock's).
    await act(() => loadOrbRenderer());
    await tick(500);
    expect(inPreview('[data-orb-canvas]')).not.toBeNull();

    await chooseStyle('Waves');
    await tick(0);
    expect(inPreview('[data-custom-visualization]')).not.toBeNull();
    expect(connections.map((c) => c.source)).toEqual([waves.source]);
    expect(connections[0].container.closest('[data-visuals-preview]')).toBe(preview());

    await chooseStyle('Orb');
    expect(inPreview('[data-orb-disc]')).not.toBeNull();
    expect(inPreview('[data-custom-visualization]')).toBeNull();
  });

  test('breathes the main preset three rounds, then again from the start; another preset starts anew', async () => {
    const core = visualsCore((s) => {
      s.pattern = { Static: { preset_id: 4, countdown_seconds: 8, rounds: 8 } }; // 4-4-4-0, 12 s a round
      s.visuals.visualization = { FlatOrbVisualization: { orb_animation_mode: 'Default', orb_unevenness: 20 } };
    });
    await openVisuals(core);
    expect(inPreview('[data-preview-pattern]')!.dataset.previewPattern).toBe('4-4-4-0');
    await tick(2000);
    const early = discScale();
    expect(early).toBeGreaterThan(0.55);
    expect(early).toBeLessThan(0.95);
    // Three rounds take 36 s; at 38 s the preview is 2 s into its first in-breath again.
    await tick(36_000, 2000);
    expect(discScale()).toBeCloseTo(early, 1);

    core.settings.pattern = { Static: { preset_id: 2, countdown_seconds: 8, rounds: 8 } };
    await act(async () => core.emit('settings-changed', null));
    await tick(500);
    expect(inPreview('[data-preview-pattern]')!.dataset.previewPattern).toBe('4-4-4-4');
    expect(discScale()).toBeLessThan(early);
  });

  test('holds a WebGL context only while the section shows', async () => {
    const contexts = withWebGL();
    const core = visualsCore((s) => (s.visuals.visualization = { Orb3DVisualization: {} }));
    await openVisuals(core);
    await act(async () => {
      await vi.dynamicImportSettled();
    });
    await tick(500);
    const orb = inPreview('[data-orb-canvas]') as HTMLCanvasElement;
    const gl = contexts.get(orb)!;
    expect(gl.draws.length).toBeGreaterThan(0);
    expect(gl.loseContext).not.toHaveBeenCalled();

    await act(async () => {
      window.location.hash = '#/prompt';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    });
    await tick(500);
    expect(document.querySelector('[data-visuals-preview]')).toBeNull();
    expect(gl.loseContext).toHaveBeenCalledTimes(1);
  });
});

describe('the custom visualization list', () => {
  test('a read that fails after a change notice is written to the console and keeps the list', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const core = visualsCore();
    await openVisuals(core);
    await chooseStyle('Waves');
    expect(core.callsOf('custom_visualization_list')).toHaveLength(1);

    core.fail('custom_visualization_list', 'Storage error: disk I/O error');
    await act(async () => core.emit('custom-visualization-changed', { id: 7, revision: 3, change: 'Updated' }));
    await tick(10_000, 1000);
    expect(core.callsOf('custom_visualization_list')).toHaveLength(4); // the read tried three times in all
    expect(error.mock.calls.filter(([text]) => text === 'failed to list custom visualizations')).toEqual([
      ['failed to list custom visualizations', 'Storage error: disk I/O error'],
    ]);
    expect(document.querySelector('[data-slot=select-trigger]')!.textContent).toBe('Waves');
    expect(screen.getByText('Slow rolling waves.')).toBeTruthy();
  });
});
