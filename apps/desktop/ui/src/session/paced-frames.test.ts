import { afterEach, expect, test, vi } from 'vitest';
import { pacedFrames } from './paced-frames';

// Animation frames every 16.7 ms of a fake page time, handed out by the test; the page's clock
// and its timers follow the same time.
function display() {
  let now = 0;
  let next = 1;
  const queue = new Map<number, FrameRequestCallback>();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => (queue.set(next, cb), next++));
  vi.stubGlobal('cancelAnimationFrame', (h: number) => void queue.delete(h));
  const pass = (ms: number) => {
    now += ms;
    vi.advanceTimersByTime(ms);
  };
  return {
    frames(n: number) {
      for (let i = 0; i < n; i++) {
        pass(1000 / 60);
        const due = [...queue.values()];
        queue.clear();
        due.forEach((cb) => cb(now));
      }
    },
    /** Time passes without a frame: the page was too busy to draw. */
    stall: pass,
    pending: () => queue.size,
  };
}
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

test.each([
  { fps: 0, steps: 60 },
  { fps: 30, steps: 30 },
  { fps: 25, steps: 25 },
  { fps: 24, steps: 24 },
  { fps: 20, steps: 20 },
])('a runner paced at $fps frames a second steps $steps times in a second of 60 Hz frames', ({ fps, steps }) => {
  const screen = display();
  const scheduler = pacedFrames(() => fps);
  let count = 0;
  const step = () => {
    count++;
    scheduler.request(step);
  };
  scheduler.request(step);
  screen.frames(60);
  expect(count).toBe(steps);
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
  const scheduler = pacedFrames(() => 25);
  let count = 0;
  const step = () => {
    count++;
    scheduler.request(step);
  };
  scheduler.request(step);
  screen.frames(30);
  screen.stall(400);
  const before = count;
  screen.frames(60);
  expect(count - before).toBe(25);
});
