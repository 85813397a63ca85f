// The mount-and-loop skeleton the page's WebGL drawings share: while a drawing is active, its
// renderer's loop runs in a host element and stops when the drawing goes. In a session, or once
// the renderer has compiled, the loop starts before the window's next paint; otherwise the
// renderer is fetched, the window painted first (what shows meanwhile is the drawing's own
// choice), and the loop started after that.
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { afterPaint } from '../painted';

/** A renderer chunk: fetched once, then at hand. */
export interface RendererChunk<M> {
  loaded(): M | null;
  load(): Promise<M>;
  /** Whether its programs have compiled already, so that its first frame draws at once. */
  ready(module: M): boolean;
}

export interface DrawLoop<M> {
  /** Starts the loop in `host`; null when it cannot draw (no WebGL2, a failed program). */
  start(module: M, host: HTMLElement): (() => void) | null;
  onFailed(): void;
  onStopped?(): void;
}

/**
 * Runs a renderer's loop in `host` while `active`. `inSession` starts it at once however long it
 * compiles (a session's look was decided before its first frame); a change of `restart` or of
 * `inSession` starts it again. `loop` is read when the loop starts and stops.
 */
export function useDrawLoop<M>(
  host: RefObject<HTMLElement | null>,
  chunk: RendererChunk<M>,
  { active, inSession, restart }: { active: boolean; inSession: boolean; restart?: unknown },
  loop: DrawLoop<M>,
): void {
  const latest = useRef(loop);
  latest.current = loop;
  useLayoutEffect(() => {
    const element = host.current;
    if (!active || !element) return;
    let stop: (() => void) | null = null;
    let cancelWait: (() => void) | null = null;
    let cancelled = false;
    const begin = (module: M) => {
      if (cancelled) return;
      stop = latest.current.start(module, element);
      if (!stop) latest.current.onFailed();
    };
    const ready = chunk.loaded();
    if (ready && (inSession || chunk.ready(ready))) begin(ready);
    else {
      void chunk.load().then((module) => {
        if (!cancelled) cancelWait = afterPaint(() => begin(module));
      });
    }
    return () => {
      cancelled = true;
      cancelWait?.();
      stop?.();
      latest.current.onStopped?.();
    };
  }, [host, chunk, active, inSession, restart]);
}
