import { useCallback, useEffect, useRef, type PointerEvent as ReactPointerEvent } from 'react';

export const HOLD_DELAY_MS = 400;
export const HOLD_INTERVAL_MS = 100;
export const HOLD_ACCELERATE_MS = 1500;

/**
 * Press and hold on a step button: one step at once, then a step every 100 ms from 500 ms after
 * the press, accelerated from 1.5 s on. A click from the keyboard steps once.
 */
export function useHoldRepeat(step: (accelerated: boolean) => void, disabled: boolean) {
  const latest = useRef(step);
  latest.current = step;
  const timers = useRef<{ delay?: ReturnType<typeof setTimeout>; repeat?: ReturnType<typeof setInterval> }>({});
  const pressedAt = useRef(0);
  const pointerPress = useRef(false);

  const stop = useCallback(() => {
    clearTimeout(timers.current.delay);
    clearInterval(timers.current.repeat);
    timers.current = {};
  }, []);

  useEffect(() => {
    if (disabled) stop();
  }, [disabled, stop]);
  useEffect(() => stop, [stop]);

  return {
    onPointerDown: (e: ReactPointerEvent<HTMLElement>) => {
      if (disabled || e.button !== 0) return;
      pointerPress.current = true;
      e.currentTarget.setPointerCapture?.(e.pointerId);
      pressedAt.current = performance.now();
      latest.current(false);
      stop();
      timers.current.delay = setTimeout(() => {
        timers.current.repeat = setInterval(() => {
          latest.current(performance.now() - pressedAt.current >= HOLD_ACCELERATE_MS);
        }, HOLD_INTERVAL_MS);
      }, HOLD_DELAY_MS);
    },
    onPointerUp: stop,
    onPointerCancel: stop,
    onLostPointerCapture: stop,
    onContextMenu: (e: { preventDefault(): void }) => e.preventDefault(),
    onClick: (e: { detail: number }) => {
      // A pointer press has stepped already; a click from the keyboard (detail 0) steps once.
      if (pointerPress.current && e.detail !== 0) {
        pointerPress.current = false;
        return;
      }
      pointerPress.current = false;
      if (!disabled) latest.current(false);
    },
  };
}
