// The page's frame budget in components: whether the drawings show as WebGL drawings or give way
// to the flat orb and a plain or still background. A session decides that once, before it shows
// (`SessionLookProvider`); elsewhere the page's budget decides as frames come.
import { createContext, createElement, useContext, useLayoutEffect, useSyncExternalStore, type ReactNode } from 'react';
import { pageBudget } from './budget';
import { updateDrawingNotes, withSession, type Look } from './look';

const subscribe = (onChange: () => void) => pageBudget().subscribe(onChange);
const gaveUp = () => pageBudget().gaveUp;

const SessionLookContext = createContext<Look | null>(null);

/** The look of the session around, or null outside a session. */
export function useSessionLook(): Look | null {
  return useContext(SessionLookContext);
}

/**
 * True where the WebGL drawings give way: for the whole session when its look is flat, never
 * during a drawn one, and outside a session once frames stayed too slow at the lowest quality.
 */
export function useDrawingsGaveUp(): boolean {
  const look = useSessionLook();
  const budgetGaveUp = useSyncExternalStore(subscribe, gaveUp, gaveUp);
  return look ? !look.drawn : budgetGaveUp;
}

/**
 * Holds a session to the look decided before it: a drawn session keeps its drawings to its end,
 * and the frames a second they kept go to the window's notes for the next session's decision.
 */
export function SessionLookProvider({ look, children }: { look: Look; children: ReactNode }) {
  useLayoutEffect(() => {
    if (!look.drawn) return;
    const end = pageBudget().keepDrawing();
    return () => {
      const fps = end();
      if (fps !== null) void updateDrawingNotes((notes) => withSession(notes, { fps, at: Date.now() }));
    };
  }, [look]);
  return createElement(SessionLookContext.Provider, { value: look }, children);
}
