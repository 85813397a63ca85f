// Animation frames for a session runner, paced by the page's frame budget: where the drawings
// run on a software rasterizer a session steps (and so redraws its texts and the flat orb) at
// most 30 times a second instead of at the display's rate; elsewhere every frame. The session
// clock follows real time, so pacing changes how often the breath is drawn, not how long it lasts.
import type { FrameScheduler } from '@zeduv/core';
import { dueToDraw, pageBudget } from '../lib/drawing/budget';

export function pacedFrames(fps: () => number = () => pageBudget().pageFps): FrameScheduler {
  let next = 1;
  let last: number | null = null;
  const pending = new Map<number, number>();
  return {
    request(step) {
      const id = next++;
      const tick = (now: number) => {
        if (!dueToDraw(now, last, fps())) {
          pending.set(id, requestAnimationFrame(tick));
          return;
        }
        pending.delete(id);
        last = now;
        step();
      };
      pending.set(id, requestAnimationFrame(tick));
      return id;
    },
    cancel(id) {
      const handle = pending.get(id);
      if (handle !== undefined) cancelAnimationFrame(handle);
      pending.delete(id);
    },
  };
}
