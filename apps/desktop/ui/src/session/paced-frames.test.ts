import { afterEach, expect, test, vi } from 'vitest';
import { fakeDisplay as display, restoreDisplay } from '../test/fake-display';
import { pacedFrames } from './paced-frames';

afterEach(restoreDisplay);

// A runner paced at `fps` that asks for its next step from each step; how many it has taken.
function stepping(fps: number) {
  const scheduler = pacedFrames(() => fps);
  let count = 0;
  const step = () => {
    count++;
    scheduler.request(step);
  };
  scheduler.request(step);
  return () => count;
}

test.each([
  { fps: 0, steps: 60 },
  { fps: 30, steps: 30 },
  { fps: 25, steps: 25 },
  { fps: 24, steps: 24 },
  { fps: 20, steps: 20 },
])('a runner paced at $fps frames a second steps $steps times in a second of 60 Hz frames', ({ fps, steps }) => {
  const screen = display();
  const count = stepping(fps);
  screen.frames(60);
  expect(count()).toBe(steps);
});

test('a cancelled step never runs, even while it waits for its turn', () => {
  const screen = display();
  const scheduler = pacedFrames(() => 30);
  const step = vi.fn();
  scheduler.request(step);
  screen.frames(1);
  expect(step).toHaveBeenCalledOnce();
  const id = scheduler.request(step);
  screen.frames(1);
  scheduler.cancel(id);
  screen.frames(4);
  expect(step).toHaveBeenCalledOnce();
  expect(screen.pending()).toBe(0);
});

test('after a stall a runner goes on at its rate, without a burst of steps to catch up', () => {
  const screen = display();
  const count = stepping(25);
  screen.frames(30);
  screen.stall(400);
  const before = count();
  screen.frames(60);
  expect(count() - before).toBe(25);
});
