import { vi } from 'vitest';

/**
 * Animation frames every 16.7 ms of a fake page time, handed out by the test; the page's clock
 * and its timers follow the same time. `deliver` runs a frame's callbacks (inside React's act()
 * where they draw a component). Undo with `restoreDisplay`.
 */
export function fakeDisplay(deliver: (run: () => void) => void = (run) => run()) {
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
    now: () => now,
    frames(n: number) {
      for (let i = 0; i < n; i++) {
        pass(1000 / 60);
        const due = [...queue.values()];
        queue.clear();
        deliver(() => due.forEach((cb) => cb(now)));
      }
    },
    /** Time passes without a frame: the page was too busy to draw. */
    stall: pass,
    pending: () => queue.size,
  };
}

export function restoreDisplay() {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
}
