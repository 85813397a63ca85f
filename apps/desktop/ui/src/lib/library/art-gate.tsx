// Pictures that a part of a page waits for before it shows. The large session cards bake their
// picture once they are laid out; a step that showed before that would show its cards without
// their art, and the art would pop in a moment later. The gate keeps its part out of sight until
// the pictures its cards start preparing as they first lay out are drawn.
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

export interface ArtWaiter {
  /** A picture being prepared; the gate waits for it to settle, drawn or failed. */
  wait(drawn: Promise<unknown>): void;
  /** Whether the part is on show (a picture ready later then fades in). */
  shown(): boolean;
}

const ArtContext = createContext<ArtWaiter | null>(null);

/** The gate around the calling component, if any. */
export function useArtWaiter(): ArtWaiter | null {
  return useContext(ArtContext);
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/**
 * Calls `onReady` once the pictures that `children` start preparing in their first frames are
 * drawn: it waits for two frames in which nothing new is asked for and nothing is pending, so
 * that cards laid out a frame late are waited for too. After `limitMs` it gives up waiting and
 * lets the part show as it is.
 */
export function ArtGate({ children, onReady, limitMs = 5000 }: { children: ReactNode; onReady: () => void; limitMs?: number }) {
  const pending = useRef(new Set<Promise<unknown>>());
  const asked = useRef(0);
  const open = useRef(false);
  const ready = useRef(onReady);
  useEffect(() => {
    ready.current = onReady;
  }, [onReady]);
  const waiter = useMemo<ArtWaiter>(
    () => ({
      wait(drawn) {
        if (open.current) return;
        asked.current += 1;
        const settled = drawn.then(
          () => {},
          () => {},
        );
        pending.current.add(settled);
        void settled.then(() => pending.current.delete(settled));
      },
      shown: () => open.current,
    }),
    [],
  );
  useEffect(() => {
    let live = true;
    const deadline = performance.now() + limitMs;
    void (async () => {
      for (;;) {
        const before = asked.current;
        await nextFrame();
        await nextFrame();
        if (!live) return;
        if (pending.current.size === 0 && asked.current === before) break;
        const left = deadline - performance.now();
        if (left <= 0) break;
        await Promise.race([Promise.all([...pending.current]), new Promise((resolve) => setTimeout(resolve, left))]);
        if (!live) return;
      }
      open.current = true;
      ready.current();
    })();
    return () => {
      live = false;
    };
  }, [limitMs]);
  return <ArtContext.Provider value={waiter}>{children}</ArtContext.Provider>;
}

/** A gate's state for a component that shows its part once the gate opens. */
export function useArtGate(): [ready: boolean, onReady: () => void] {
  const [ready, setReady] = useState(false);
  const onReady = useMemo(() => () => setReady(true), []);
  return [ready, onReady];
}
