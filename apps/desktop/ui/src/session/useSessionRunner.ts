// The session runner bound to a component: plays a list of breathing sequences on animation
// frames while the component is mounted, and lets components read the current breath frame, or a
// value selected from it, redrawing only when that value changes.
import { FrameStore, SessionClock, SessionRunner, type BreathFrame, type BreathingSequence } from '@zeduv/core';
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useSyncExternalStore } from 'react';
import { useWindowShown } from '../lib/painted';
import { useRenewed } from '../lib/useRenewed';
import { useSessionLook } from '../lib/drawing/use-budget';
import { pacedFrames, sessionFps } from './paced-frames';

export interface RunnerHandle {
  sequences: readonly BreathingSequence[];
  store: FrameStore;
  setIndex: (index: number) => void;
}

export function useSessionRunner(
  sequences: readonly BreathingSequence[],
  { clock, onFinish }: { clock?: SessionClock; onFinish?: () => void } = {},
): RunnerHandle {
  const latestFinish = useRef(onFinish);
  useLayoutEffect(() => {
    latestFinish.current = onFinish;
  });
  // The frames of one list go to one store; a new list starts from the initial frame.
  const store = useRenewed(sequences, () => new FrameStore());
  const ownClock = useRenewed(sequences, () => new SessionClock());
  const sessionClock = clock ?? ownClock;
  useHiddenWindowStopsTime(sessionClock);
  const look = useSessionLook();
  const fps = useRef(sessionFps(look));
  fps.current = sessionFps(look);
  const runner = useRef<SessionRunner | null>(null);
  useEffect(() => {
    const r = new SessionRunner(sequences, {
      clock: sessionClock,
      store,
      onFinish: () => latestFinish.current?.(),
      scheduler: pacedFrames(() => fps.current),
    });
    runner.current = r;
    r.start();
    return () => {
      r.dispose();
      if (runner.current === r) runner.current = null;
    };
  }, [sequences, sessionClock, store]);
  const setIndex = useCallback((index: number) => runner.current?.setIndex(index), []);
  return { sequences, store, setIndex };
}

/**
 * A session keeps real time while its window shows, however far apart its frames come; the time
 * its window is hidden does not count, nor the time before a window shown for it is on screen
 * (its page paints it off screen first and counts itself visible meanwhile).
 */
function useHiddenWindowStopsTime(clock: SessionClock) {
  const shown = useWindowShown();
  useLayoutEffect(() => {
    const follow = () => {
      if (!shown || document.visibilityState === 'hidden') clock.hide();
      else clock.reveal();
    };
    follow();
    document.addEventListener('visibilitychange', follow);
    return () => document.removeEventListener('visibilitychange', follow);
  }, [clock, shown]);
}

/** A value selected from the current frame; the component redraws only when it changes. */
export function useFrameValue<T>(store: FrameStore, select: (frame: BreathFrame) => T): T {
  const latest = useRef(select);
  latest.current = select;
  return useSyncExternalStore(store.subscribe, () => latest.current(store.get()));
}

/**
 * Redraws the component on every frame while `active`, and on none otherwise: for a change drawn
 * by the component's own renders (a fade, a swap), which needs the breath's frames only while it
 * lasts.
 */
export function useFramesWhile(store: FrameStore, active: boolean): void {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => (active ? store.subscribe(redraw) : undefined), [store, active]);
}

/** The runner with the whole frame, redrawing its component on every step. */
export function useSessionFrame(sequences: readonly BreathingSequence[], options: { clock?: SessionClock; onFinish?: () => void } = {}) {
  const { store, setIndex } = useSessionRunner(sequences, options);
  const frame = useSyncExternalStore(store.subscribe, store.get);
  return { state: frame.state, sequences, sequenceIndex: frame.sequenceIndex, setIndex };
}
