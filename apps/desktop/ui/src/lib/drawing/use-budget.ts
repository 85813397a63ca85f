// The page's frame budget in components: whether the drawings gave up on WebGL.
import { useSyncExternalStore } from 'react';
import { pageBudget } from './budget';

const subscribe = (onChange: () => void) => pageBudget().subscribe(onChange);
const gaveUp = () => pageBudget().gaveUp;

/** True once frames stayed too slow at the lowest quality: the flat orb and a plain background stand in. */
export function useDrawingsGaveUp(): boolean {
  return useSyncExternalStore(subscribe, gaveUp, gaveUp);
}

/** Runs `fn` after the window's next paint, so that what is on screen now shows first. */
export function afterPaint(fn: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(fn, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
  };
}
