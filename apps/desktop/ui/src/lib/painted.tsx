// The page's side of showing a window: the core keeps a window off screen until its page has
// painted what it is to show. It asks with "window-paint-request" (after the events the window is
// shown for, such as the reminder); the page answers with the request's number once a frame with
// that content has reached the window. By default that is the first frame after React has committed
// what the request found; a root whose content comes later (built after an answer from the core)
// reports itself with `usePaintReport`.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { invoke } from './ipc';

export const PAINT_REQUEST_EVENT = 'window-paint-request';

/**
 * Runs `fn` once the browser has painted the next frame (at the animation frame after it), so that
 * what is committed now is on screen first. Returns what cancels it.
 */
export function afterPaint(fn: () => void): () => void {
  return afterFrames(2, fn);
}

/**
 * Runs `fn` one frame after `afterPaint`, so that the frame with what is committed now has also
 * been handed over from the engine to the window by then: the engine does that on its own, apart
 * from the page's animation frames.
 */
function afterShown(fn: () => void): () => void {
  return afterFrames(3, fn);
}

function afterFrames(count: number, fn: () => void): () => void {
  let frame = 0;
  const next = (left: number) => {
    frame = requestAnimationFrame(() => (left > 1 ? next(left - 1) : fn()));
  };
  next(count);
  return () => cancelAnimationFrame(frame);
}

/** Tells the core that the page shows the content of paint request `id`. */
export function reportPainted(id: number): Promise<void> {
  return invoke('plugin:window|painted', { id }).then(
    () => {},
    () => {},
  );
}

interface PaintState {
  /** The last request heard, if any. */
  request: number | null;
  /** A root that reports itself; the default report is left out while one is mounted. */
  claim: () => () => void;
  /** Answers request `id`; the core shows the window as it takes the answer in. */
  report: (id: number) => void;
  /** Whether the window is on screen: no request heard, or the last one answered. */
  shown: boolean;
}

const PaintContext = createContext<PaintState>({ request: null, claim: () => () => {}, report: () => {}, shown: true });

/** Hears the core's paint requests for the life of the page and answers them. */
export function PaintReports({ children }: { children: ReactNode }) {
  const [request, setRequest] = useState<number | null>(null);
  const [answered, setAnswered] = useState<number | null>(null);
  const claims = useRef(0);
  const [state] = useState(() => ({
    claim: () => {
      claims.current += 1;
      return () => {
        claims.current -= 1;
      };
    },
    // Once the core has the answer (or failed to take it), the window is on screen.
    report: (id: number) => void reportPainted(id).then(() => setAnswered((a) => Math.max(a ?? 0, id))),
  }));

  useEffect(() => {
    const ipc = window.__ZEDUV_IPC__;
    if (!ipc) return;
    let stop: (() => Promise<void>) | undefined;
    let mounted = true;
    ipc
      .listen(PAINT_REQUEST_EVENT, (record) => {
        const id = Number((record.payload as { id?: number } | null)?.id ?? 0);
        if (mounted) setRequest(id);
      })
      .then(
        (s) => {
          if (mounted) stop = s;
          else void s();
        },
        () => {},
      );
    return () => {
      mounted = false;
      void stop?.();
    };
  }, []);

  // The default: the frame that shows what was committed along with the request.
  useEffect(() => {
    if (request === null || claims.current > 0) return;
    return afterShown(() => state.report(request));
  }, [request, state]);

  const shown = request === null || (answered !== null && answered >= request);
  return <PaintContext.Provider value={{ request, claim: state.claim, report: state.report, shown }}>{children}</PaintContext.Provider>;
}

/**
 * Whether the page's window is on screen as far as showing goes: false from a show's paint
 * request until the page has answered it (the window waits off screen meanwhile, while its page
 * may already count itself visible).
 */
export function useWindowShown(): boolean {
  return useContext(PaintContext).shown;
}

/**
 * For a root whose content is ready later than its first render: the window is shown once
 * `ready` is true and a frame with it has been painted, for every show.
 */
export function usePaintReport(ready: boolean): void {
  const { request, claim, report } = useContext(PaintContext);
  useEffect(() => claim(), [claim]);
  const answered = useRef<number | null>(null);
  useEffect(() => {
    if (request === null || !ready || answered.current === request) return;
    return afterShown(() => {
      answered.current = request;
      report(request);
    });
  }, [request, ready, report]);
}
