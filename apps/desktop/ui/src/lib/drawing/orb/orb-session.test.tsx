// The orb across sessions of one page: compiled ahead, drawn at once, one context for all of
// them, the budget's quality in its draws, and the flat orb when the page gives up on WebGL.
import { buildSection, type SequenceState } from '@zeduv/core';
import { act, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fakeGl } from '../../../test/fake-gl';

const box = buildSection({ inhale: 4, hold_in: 0, exhale: 4, hold_out: 0, rounds: 2, countdown_seconds: 0 });
const state: SequenceState = { seq: 0, phase: 0, progress: 0.5, round: 1, phaseProgress: 0.25 };

let fake: ReturnType<typeof fakeGl>;
let contexts: number;

beforeEach(() => {
  // Every test gets a fresh page: its own budget and its own ready renderers.
  vi.resetModules();
  fake = fakeGl();
  contexts = 0;
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (kind: string) {
    if (kind !== 'webgl2') return null;
    contexts += 1;
    return fake.gl;
  } as never);
});
afterEach(() => vi.restoreAllMocks());

const modules = async () => ({
  renderer: await import('./orb-renderer'),
  budget: await import('../budget'),
  load: await import('./load'),
  component: await import('../../../components/visualization/orb-3d'),
  grain: await import('../../../components/visualization/grain-gradient'),
  grainLoad: await import('../grain/load'),
  theme: await import('../../../providers/theme'),
});

test('warmed ahead, every session draws its first frame when it starts; ten sessions share one context and one program', async () => {
  const { renderer } = await modules();
  expect(renderer.orbReady()).toBe(false);
  expect(renderer.warmOrb()).toBe(true);
  expect(renderer.orbReady()).toBe(true);
  // Compiled, and drawn twice: once to compile everything, once timed for the budget.
  expect([contexts, fake.programs.size, fake.draws.length]).toEqual([1, 1, 2]);
  for (let session = 0; session < 10; session++) {
    const host = document.createElement('div');
    const onDrawn = vi.fn();
    const drawsBefore = fake.draws.length;
    const stop = renderer.startOrb(host, () => ({ radius: 1, glow: 1, wobble: 0.02, hold: 0 }), { onDrawn })!;
    expect(onDrawn).toHaveBeenCalledOnce();
    expect(fake.draws.length).toBe(drawsBefore + 1);
    const canvas = host.querySelector<HTMLCanvasElement>('canvas[data-orb-canvas]')!;
    expect(canvas).not.toBeNull();
    stop();
    // The session's canvas leaves the page and shrinks to one pixel; the context waits for the next.
    expect(host.querySelector('canvas')).toBeNull();
    expect([canvas.width, canvas.height]).toEqual([1, 1]);
  }
  expect(contexts).toBe(1);
  expect([...fake.programs.values()].filter((p) => !p.deleted)).toHaveLength(1);
  expect(fake.loseContext).not.toHaveBeenCalled();
});

test('a software renderer draws with the march steps of the budget’s level and follows its changes', async () => {
  const { renderer, budget } = await modules();
  budget.pageBudget().noteRenderer('llvmpipe (LLVM 15.0.6, 256 bits)');
  const stop = renderer.startOrb(document.createElement('div'), () => ({ radius: 1, glow: 1, wobble: 0.02, hold: 0 }))!;
  expect(fake.draws.at(-1)!.uniforms.uSteps).toBe(budget.LEVELS[budget.SOFTWARE_START].orbSteps);
  let t = 0;
  for (let i = 0; i < 30; i++) budget.pageBudget().frame((t += 80));
  expect(budget.pageBudget().level).toBe(budget.LOWEST);
  stop();
  renderer.startOrb(document.createElement('div'), () => ({ radius: 1, glow: 1, wobble: 0.02, hold: 0 }))!();
  expect(fake.draws.at(-1)!.uniforms.uSteps).toBe(budget.LEVELS[budget.LOWEST].orbSteps);
});

test('an orb not compiled yet shows the flat orb until its first frame; a ready one shows at once', async () => {
  const { load, component } = await modules();
  const { Orb3D } = component;
  const cold = render(<Orb3D sequence={box} state={state} />);
  expect(document.querySelector('[data-orb-disc]')).not.toBeNull();
  await waitFor(() => expect(document.querySelector('[data-orb-canvas]')).not.toBeNull());
  await waitFor(() => expect(document.querySelector('[data-orb-disc]')).toBeNull());
  expect(document.querySelector('.breathing-orb-count')).not.toBeNull();
  cold.unmount();

  // A page that does not expect the orb again gives its context back when the orb ends.
  const module = await load.loadOrbRenderer();
  expect(module.orbReady()).toBe(false);
  await waitFor(() => expect(fake.loseContext).toHaveBeenCalledOnce());

  // A page that compiled the orb ahead keeps it ready: the next orb draws before the page paints.
  fake.restore(); // the stand-in is one context for all canvases: alive again for the next
  expect(module.warmOrb()).toBe(true);
  render(<Orb3D sequence={box} state={state} />);
  expect(document.querySelector('[data-orb-canvas]')).not.toBeNull();
  expect(document.querySelector('[data-orb-disc]')).toBeNull();
  expect(contexts).toBe(2);
});

test('when the page gives up on WebGL the flat orb stands in and the background stays plain', async () => {
  const { budget, component, grain, theme } = await modules();
  const { Orb3D } = component;
  const { GrainGradient } = grain;
  render(
    <theme.ThemeProvider mode="Dark" onModeChange={() => {}} source="media-query">
      <Orb3D sequence={box} state={state} />
      <GrainGradient theme="dark" />
    </theme.ThemeProvider>,
  );
  await waitFor(() => expect(document.querySelector('[data-orb-canvas]')).not.toBeNull());
  await waitFor(() => expect(document.querySelector('[data-slot="grain-gradient"]')).not.toBeNull());
  const info = vi.spyOn(console, 'info').mockImplementation(() => {});
  act(() => {
    let t = 0;
    for (let i = 0; i < 200; i++) budget.pageBudget().frame((t += 100));
  });
  expect(budget.pageBudget().gaveUp).toBe(true);
  expect(info).toHaveBeenCalledOnce();
  expect(document.querySelector('[data-orb-canvas]')).toBeNull();
  expect(document.querySelector('[data-slot="grain-gradient"]')).toBeNull();
  expect(document.querySelector('[data-orb-disc]')).not.toBeNull();
});

test('a session keeps the look decided before it: drawn from its first frame to its last, or flat over a still throughout', async () => {
  const { budget, component, grain, grainLoad, theme, look } = { ...(await modules()), look: await import('../use-budget') };
  const { Orb3D } = component;
  const { GrainGradient } = grain;
  // The renderers' code is there, nothing compiled ahead: a drawn session compiles at its first frame.
  await (await import('./load')).loadOrbRenderer();
  await grainLoad.loadGrainGradient();
  const session = (drawn: boolean) => (
    <theme.ThemeProvider mode="Dark" onModeChange={() => {}} source="media-query">
      <look.SessionLookProvider look={{ drawn, reason: 'test' }}>
        <Orb3D sequence={box} state={state} />
        <GrainGradient theme="dark" />
      </look.SessionLookProvider>
    </theme.ThemeProvider>
  );
  const drawn = render(session(true));
  expect(document.querySelector('[data-orb-canvas]')).not.toBeNull();
  expect(document.querySelector('[data-slot="grain-gradient"]')).not.toBeNull();
  expect(document.querySelector('[data-orb-disc]')).toBeNull();
  // Frames far too slow for the page's budget: the session keeps its drawings all the same.
  act(() => {
    let t = 0;
    for (let i = 0; i < 200; i++) budget.pageBudget().frame((t += 100));
  });
  expect(budget.pageBudget().gaveUp).toBe(false);
  expect(document.querySelector('[data-orb-canvas]')).not.toBeNull();
  drawn.unmount();

  render(session(false));
  expect(document.querySelector('[data-orb-canvas]')).toBeNull();
  expect(document.querySelector('[data-orb-disc]')).not.toBeNull();
  expect(document.querySelector('[data-slot="grain-gradient"]')).toBeNull();
  expect(document.querySelector('canvas[data-slot="grain-still"]')).not.toBeNull();
});
