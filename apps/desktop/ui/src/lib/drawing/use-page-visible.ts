// Whether this window's page is on screen. Drawings create their contexts only while it is, and
// give them back when the window hides, so hidden windows hold no WebGL memory and draw nothing.
import { useSyncExternalStore } from 'react';

const subscribe = (onChange: () => void) => {
  document.addEventListener('visibilitychange', onChange);
  return () => document.removeEventListener('visibilitychange', onChange);
};
const visible = () => document.visibilityState !== 'hidden';

export function usePageVisible(): boolean {
  return useSyncExternalStore(subscribe, visible, visible);
}
