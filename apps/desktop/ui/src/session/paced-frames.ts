// Animation frames for a session runner, at most 30 a second: a 5 s in-breath drawn 30 times a
// second is as smooth to the eye as at the display's rate, and every frame the breath changes
// costs a repaint of what it moves. The session clock follows real time, so pacing changes how
// often the breath is drawn, not how long it lasts.
import type { FrameScheduler } from '@zeduv/core';
import { dueToDraw } from '../lib/drawing/budget';

export const SESSION_FPS = 30;

/** A display frame at 60 Hz: a wait for the next step ends this much before it is due. */
const FRAME_MS = 1000 / 60;

export function pacedFrames(fps: () => number = () => SESSION_FPS): FrameScheduler {
  let next = 1;
  let last: number | null = null;
  // Per request: the animation frame or the timer it waits for.
  const pending = new Map<number, { frame?: number; timer?: ReturnType<typeof setTimeout> }>();
  return {
    request(step) {
      const id = next++;
      const tick = (now: number) => {
        if (!dueToDraw(now, last, fps())) {
          pending.set(id, { frame: requestAnimationFrame(tick) });
          return;
        }
        pending.delete(id);
        last = now;
        step();
      };
      // Every animation frame the page asks for makes it go through its rendering steps, so a
      // step that is not due for more than a frame waits on a timer rather than on frames that
      // draw nothing; one frame early is left to the frame check.
      const rate = fps();
      const wait = rate && last !== null ? last + 1000 / rate - 4 - FRAME_MS - performance.now() : 0;
      if (wait > FRAME_MS) {
        pending.set(id, {
          timer: setTimeout(() => {
            if (pending.has(id)) pending.set(id, { frame: requestAnimationFrame(tick) });
          }, wait),
        });
      } else pending.set(id, { frame: requestAnimationFrame(tick) });
      return id;
    },
    cancel(id) {
      const waiting = pending.get(id);
      if (waiting?.frame !== undefined) cancelAnimationFrame(waiting.frame);
      if (waiting?.timer !== undefined) clearTimeout(waiting.timer);
      pending.delete(id);
    },
  };
}
