// The page's frame budget in components: whether the drawings gave up on WebGL.
import { useSyncExternalStore } from 'react';
import { pageBudget } from './budget';

const subscribe = (onChange: () => void) => pageBudget().subscribe(onChange);
const gaveUp = () => pageBudget().gaveUp;

/** True once frames stayed too slow at the lowest quality: the flat orb and a plain background stand in. */
export function useDrawingsGaveUp(): boolean {
  return useSyncExternalStore(subscribe, gaveUp, gaveUp);
}
