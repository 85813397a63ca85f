// Animation frames at a capped rate (the notification card's slow motions use them too). A session
// runner's come at most 30 a second: a 5 s in-breath drawn 30 times a second is as smooth to the
// eye as at the display's rate, and every frame the breath changes costs a repaint of what it
// moves. Where the page paints the breath in software (the flat look), 25: each frame costs the
// web engine and the program about as much whatever it shows, and the orb's edge moves a pixel or
// two between frames, so that the uneven spacing of 25 on a 60 Hz display (two frames, then three)
// does not show. The session clock follows real time, so pacing changes how often the breath is
// drawn, not how long it lasts.
import type { FrameScheduler } from '@zeduv/core';
import type { Look } from '../lib/drawing/look';

export const SESSION_FPS = 30;
export const FLAT_SESSION_FPS = 25;

/** The frame rate for a session of the given look (none outside a session). */
export function sessionFps(look: Look | null): number {
  return look && !look.drawn ? FLAT_SESSION_FPS : SESSION_FPS;
}

/** A display frame at 60 Hz: a wait for the next step ends this much before it is due. */
const FRAME_MS = 1000 / 60;

/**
 * A frame this close before a step is due draws it: half a display frame, so that a rate that
 * does not divide the display's (25 on 60 Hz) comes out even on average, two frames apart, then
 * three, rather than falling to the next rate that does.
 */
const EARLY_MS = FRAME_MS / 2;

export function pacedFrames(fps: () => number = () => SESSION_FPS): FrameScheduler {
  let next = 1;
  // When the next step is due: a whole interval after the last one was due, so that a step
  // drawn a little early or late does not move the ones after it; after a longer gap (a slow
  // frame, a change of rate) it counts from the step just drawn.
  let due: number | null = null;
  // Per request: the animation frame or the timer it waits for.
  const pending = new Map<number, { frame?: number; timer?: ReturnType<typeof setTimeout> }>();
  return {
    request(step) {
      const id = next++;
      const tick = (now: number) => {
        const rate = fps();
        if (rate && due !== null && now < due - EARLY_MS) {
          pending.set(id, { frame: requestAnimationFrame(tick) });
          return;
        }
        pending.delete(id);
        const interval = rate ? 1000 / rate : 0;
        due = due !== null && rate && now - due < interval ? due + interval : now + interval;
        step();
      };
      // Every animation frame the page asks for makes it go through its rendering steps, so a
      // step that is not due for more than a frame waits on a timer rather than on frames that
      // draw nothing; the last frame before it is left to the frame check.
      const wait = fps() && due !== null ? due - EARLY_MS - FRAME_MS - performance.now() : 0;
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
