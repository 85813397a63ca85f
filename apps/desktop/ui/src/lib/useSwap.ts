// A change of value shown as a short swap that the component's own renders draw, not an animation
// of its own. In a session every render comes from a breath frame (at most 30 a second), so the
// swap is painted with the breath in the frames the page paints anyway, never in frames between
// them at the display's rate. The component has to be drawn again on every breath frame while the
// swap lasts; one drawn later finds the swap where the time has taken it.
import { useState } from 'react';

export interface Swap<T> {
  value: T;
  /** The value before, while the swap lasts; null once it is over or when there was none. */
  previous: T | null;
  /** How far the swap has come: 0 when the value changed, 1 once it is over. */
  t: number;
}

/** The motion library's "easeOut" (cubic-bezier(0, 0, 0.58, 1)), for swaps drawn by hand. */
export function easeOut(t: number): number {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // Solve x(u) = t for the curve's parameter u by bisection, then return y(u).
  const x = (u: number) => 3 * (1 - u) * u * u * 0.58 + u * u * u;
  const y = (u: number) => 3 * (1 - u) * u * u + u * u * u;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 24; i++) {
    const mid = (lo + hi) / 2;
    if (x(mid) < t) lo = mid;
    else hi = mid;
  }
  return y((lo + hi) / 2);
}

/**
 * The swap of `value` lasting `ms`, at time `now` (performance.now()). The first value shows at
 * once.
 */
export function useSwap<T>(value: T, ms: number, now: number): Swap<T> {
  const [last, setLast] = useState({ value, previous: null as T | null, at: -Infinity });
  let current = last;
  if (!Object.is(last.value, value)) {
    current = { value, previous: last.value, at: now };
    setLast(current);
  }
  const t = ms > 0 ? Math.min(1, Math.max(0, (now - current.at) / ms)) : 1;
  return { value, previous: t < 1 ? current.previous : null, t };
}

/**
 * How far something shown or hidden has faded in (0 hidden, 1 shown), turning over `ms` from
 * when `shown` changed, at time `now`; at once at first.
 */
export function useFade(shown: boolean, ms: number, now: number): number {
  const swap = useSwap(shown, ms, now);
  const e = swap.previous === null ? 1 : easeOut(swap.t);
  return shown ? e : 1 - e;
}
