// The current window as the page sees it: its label, closing (the core hides it), maximizing,
// its theme and theme changes, and the drag regions that move it.
import { invoke, windowLabel } from './ipc';

export type WindowTheme = 'light' | 'dark';

const darkQuery = () => (typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null);

export const currentWindow = {
  label: () => windowLabel(),
  close: () => invoke('plugin:window|close'),
  maximize: () => invoke('plugin:window|maximize'),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize'),
  /**
   * The window's theme. The core applies the chosen theme (or the desktop's) to every window,
   * and the web view reports it as the colour-scheme preference.
   */
  theme: async (): Promise<WindowTheme | null> => {
    const query = darkQuery();
    return query ? (query.matches ? 'dark' : 'light') : null;
  },
  /** Calls `fn` on every change of the window's theme; returns the function that stops it. */
  onThemeChanged: (fn: (theme: WindowTheme) => void): (() => void) => {
    const query = darkQuery();
    if (!query) return () => {};
    const listener = (e: MediaQueryListEvent) => fn(e.matches ? 'dark' : 'light');
    query.addEventListener('change', listener);
    return () => query.removeEventListener('change', listener);
  },
};

/** The attribute that marks an element as a handle that moves its window. */
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

// Controls inside a region keep their own behaviour.
const INTERACTIVE =
  'button, a[href], input, textarea, select, label, [role="button"], [role="slider"], [contenteditable=""], [contenteditable="true"], [data-no-drag]';

/**
 * Whether a press on `target` starts a window move: it lies in a marked region and not on a
 * control inside it.
 */
export function startsDrag(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const region = target.closest(`[${DRAG_REGION_ATTRIBUTE}]`);
  if (!region) return false;
  const control = target.closest(INTERACTIVE);
  return !control || !region.contains(control) || control === region;
}

/**
 * Makes marked regions move the window: a primary-button press asks the core to start a move,
 * which it begins only once the pointer has travelled a few pixels, so clicks and double clicks
 * still arrive. A double click on a region does nothing of its own.
 */
export function installDragRegions(doc: Document = document): () => void {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || e.detail > 1 || !startsDrag(e.target)) return;
    invoke('plugin:window|start_dragging').catch(() => {});
  };
  doc.addEventListener('mousedown', onMouseDown);
  return () => doc.removeEventListener('mousedown', onMouseDown);
}
