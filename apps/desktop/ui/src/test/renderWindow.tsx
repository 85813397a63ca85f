// Renders a window's root inside the providers every window has, against a fake core with fake
// timers; `tick` moves time on and lets the page react.
import { act, render } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import type { ComponentType } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
import { QueryClient } from '../lib/query/client';
import { AppProviders } from '../start';
import { FakeCore } from './fakeCore';

export async function renderWindow(Root: ComponentType, core: FakeCore) {
  core.install();
  const client = new QueryClient();
  const settings = JSON.parse(JSON.stringify(core.settings));
  const view = render(
    <AppProviders platform={{ platform: core.os, appVersion: '1.6.2' }} client={client} settings={settings} label={core.label}>
      <Root />
    </AppProviders>,
  );
  await tick(0);
  return { ...view, client };
}

/**
 * Moves the fake time on in steps of at most `stepMs`, each in its own act, so that what React
 * renders and schedules in one step (effects that start timers) happens before the next.
 */
export async function tick(ms = 0, stepMs = 100) {
  let left = ms;
  do {
    const step = Math.min(left, stepMs);
    await act(() => vi.advanceTimersByTimeAsync(step));
    left -= step;
  } while (left > 0);
}

/** Delivers an event from the core and lets the page render what it does with it. */
export const deliver = (core: FakeCore, event: string, payload: unknown) =>
  act(async () => {
    core.emit(event, payload);
    await vi.advanceTimersByTimeAsync(0);
    // Screens that are chunks of their own arrive before the time moves on.
    await vi.dynamicImportSettled();
    await vi.advanceTimersByTimeAsync(0);
  });

/** The events the page emitted, with their payloads. */
export const emitted = (core: FakeCore, event: string) =>
  core
    .callsOf('plugin:event|emit')
    .filter((c) => c.args.event === event)
    .map((c) => c.args.payload);

/**
 * Lets the calling test file finish every motion animation at once: the page's own timers stay
 * the subject of its tests, and a fake clock that starts again at 0 in every test does not leave
 * the animation loop waiting for a time it has already seen.
 */
export function skipAnimations() {
  beforeAll(() => {
    MotionGlobalConfig.skipAnimations = true;
  });
  afterAll(() => {
    MotionGlobalConfig.skipAnimations = false;
  });
}

/**
 * Fake timers whose animation frames come every `ms` of fake time instead of every 16 ms, for
 * tests that play whole sessions: a step of a session advances by what the clock says up to
 * 250 ms, so the sessions keep their timing with a sixth of the frames to draw. Installs them
 * before each test of the calling file and takes them away after it.
 */
export function fakeTimersWithCoarseFrames(ms = 100) {
  const saved = { request: globalThis.requestAnimationFrame, cancel: globalThis.cancelAnimationFrame };
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'] });
    globalThis.requestAnimationFrame = (step: FrameRequestCallback) => setTimeout(() => step(performance.now()), ms) as unknown as number;
    globalThis.cancelAnimationFrame = (handle: number) => clearTimeout(handle);
  });
  afterEach(() => {
    vi.useRealTimers();
    globalThis.requestAnimationFrame = saved.request;
    globalThis.cancelAnimationFrame = saved.cancel;
  });
}
