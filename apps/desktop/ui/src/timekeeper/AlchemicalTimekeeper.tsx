// The alchemical timekeeper: a live picture of the reminder scheduler as a laboratory bench. It
// subscribes to the scheduler's snapshots while it is mounted and its page can be seen, and only
// reads.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { commands } from '../lib/commands';
import { usePageVisible } from '../lib/drawing/use-page-visible';
import { Channel } from '../lib/ipc';
import { useTheme } from '../providers/theme';
import { BenchAnimation } from './animation';
import { BENCH_MARKUP } from './bench-markup';
import { benchModel, readout, status, type BenchModel, type SchedulerSnapshot } from './model';
import { HEIGHT, WIDTH } from './scene';
import './timekeeper.css';

export const SNAPSHOT_INTERVAL_MS = 100;
const MARGIN_PX = 28;
const MIN_ZOOM = 0.6;
const MAX_ZOOM = 6;

export const BENCH_LABEL =
  'A laboratory bench that is the reminder scheduler. Each reminder has a round-bottom flask clamped over a Bunsen burner: the big one is the breathing prompt, the smaller one the micro breath. A burette above each flask drips one drop per second while its interval runs, so the liquid level is the share of the interval that has passed. When the interval comes due the burner lights and the flask boils away over five seconds; a small flame stays lit while the reminder is on screen. Badges on the bench name them main and micro. While the main prompt is snoozed or retried, its burette swings out over a funnel on the delivery tube beside its flask and drips there instead: the tube fills, and a conical receiver at its end fills with the snooze. Gas taps on the front manifold are the gates: pause, auto-pause, active hours and micro reminders, each open when its lever lies along the pipe.';

/**
 * Subscribes to snapshots while mounted and the page can be seen (a hidden window's stream would
 * wake the core for nothing); a late answer after that is unsubscribed at once.
 */
function useSnapshots(onSnapshot: (snapshot: SchedulerSnapshot) => void) {
  const latest = useRef(onSnapshot);
  const visible = usePageVisible();
  useLayoutEffect(() => {
    latest.current = onSnapshot;
  });
  useEffect(() => {
    if (!visible) return;
    let mounted = true;
    let id: number | null = null;
    const unsubscribe = (sub: number) =>
      commands.schedulerSnapshotUnsubscribe(sub).catch((e: unknown) => console.error('scheduler_snapshot_unsubscribe failed:', e));
    const channel = new Channel<SchedulerSnapshot>((snapshot) => {
      if (mounted) latest.current(snapshot);
    });
    commands.schedulerSnapshotSubscribe(SNAPSHOT_INTERVAL_MS, channel).then(
      (sub) => {
        if (mounted) id = sub;
        else void unsubscribe(sub);
      },
      (e: unknown) => console.error('scheduler_snapshot_subscribe failed:', e),
    );
    return () => {
      mounted = false;
      channel.close();
      if (id !== null) void unsubscribe(id);
    };
  }, [visible]);
}

interface View {
  zoom: number;
  cx: number;
  cy: number;
}

export default function AlchemicalTimekeeper() {
  const { resolved } = useTheme();
  const [model, setModel] = useState<BenchModel | null>(null);
  const modelRef = useRef<BenchModel | null>(null);
  const stage = useRef<HTMLDivElement>(null);
  const svg = useRef<SVGSVGElement>(null);
  const animation = useRef<BenchAnimation | null>(null);
  const loop = useRef<{ frame: number | null; last: number; onScreen: boolean }>({ frame: null, last: 0, onScreen: true });

  const runFrame = useCallback((now: number) => {
    const l = loop.current;
    l.frame = null;
    const m = modelRef.current;
    const root = svg.current;
    if (!m || !root || !l.onScreen) return;
    animation.current ??= new BenchAnimation(m);
    animation.current.step((now - (l.last || now)) / 1000, m);
    l.last = now;
    for (const [name, markup] of animation.current.render()) {
      const group = root.querySelector(`[data-live="${name}"]`);
      if (group) group.innerHTML = markup;
    }
    l.frame = requestAnimationFrame(runFrame);
  }, []);

  const startLoop = useCallback(() => {
    const l = loop.current;
    if (l.frame !== null || !l.onScreen) return;
    l.last = 0;
    l.frame = requestAnimationFrame(runFrame);
  }, [runFrame]);

  useSnapshots((snapshot) => {
    const m = benchModel(snapshot, Date.now());
    modelRef.current = m;
    setModel(m);
    startLoop();
  });

  // The loop runs only while the bench is on screen or near it.
  const hasModel = model !== null;
  useEffect(() => {
    const el = stage.current;
    if (!el || typeof IntersectionObserver !== 'function') return;
    const observer = new IntersectionObserver(
      ([entry]) => {
        loop.current.onScreen = entry.isIntersecting;
        if (entry.isIntersecting) startLoop();
      },
      { rootMargin: '120px 0px' },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [hasModel, startLoop]);

  useEffect(
    () => () => {
      const l = loop.current;
      if (l.frame !== null) cancelAnimationFrame(l.frame);
      l.frame = null;
    },
    [],
  );

  usePanZoom(stage, svg, model !== null);

  return (
    <div className="tk-root" data-theme={resolved}>
      {model ? (
        <div className="tk-plate">
          <span className="tk-hint" aria-hidden>
            live · 1 drop = 1 s
          </span>
          <span className="tk-readout" aria-hidden data-readout>
            {readout(model)}
          </span>
          <span role="status" aria-live="polite" className="sr-only">
            {status(model)}
          </span>
          <div ref={stage} className="tk-stage">
            <svg
              ref={svg}
              role="img"
              aria-label={BENCH_LABEL}
              viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
              dangerouslySetInnerHTML={{ __html: BENCH_MARKUP }}
            />
          </div>
        </div>
      ) : (
        <p className="flex h-full min-h-40 items-center justify-center text-center text-xs text-muted-foreground">
          Waiting for the scheduler…
        </p>
      )}
    </div>
  );
}

/** Wheel zoom about the pointer, drag to pan, double click to reset; the view box at most once a frame. */
function usePanZoom(stage: React.RefObject<HTMLDivElement | null>, svg: React.RefObject<SVGSVGElement | null>, ready: boolean) {
  useEffect(() => {
    const el = stage.current;
    const root = svg.current;
    if (!ready || !el || !root) return;
    const view: View = { zoom: 1, cx: WIDTH / 2, cy: HEIGHT / 2 };
    let pending: number | null = null;
    const size = () => ({ w: el.clientWidth || WIDTH, h: el.clientHeight || HEIGHT });
    // Drawing units per screen pixel at zoom 1: the bench fitted with a margin.
    const base = () => {
      const { w, h } = size();
      return Math.min(Math.max(1, w - 2 * MARGIN_PX) / WIDTH, Math.max(1, h - 2 * MARGIN_PX) / HEIGHT);
    };
    const clampView = () => {
      const { w, h } = size();
      const s = base() * view.zoom;
      const vw = w / s;
      const vh = h / s;
      view.cx = vw >= WIDTH ? WIDTH / 2 : Math.min(WIDTH - vw / 2, Math.max(vw / 2, view.cx));
      view.cy = vh >= HEIGHT ? HEIGHT / 2 : Math.min(HEIGHT - vh / 2, Math.max(vh / 2, view.cy));
    };
    const apply = () => {
      pending = null;
      const { w, h } = size();
      const s = base() * view.zoom;
      const vw = w / s;
      const vh = h / s;
      root.setAttribute('viewBox', `${(view.cx - vw / 2).toFixed(2)} ${(view.cy - vh / 2).toFixed(2)} ${vw.toFixed(2)} ${vh.toFixed(2)}`);
    };
    const schedule = () => {
      clampView();
      pending ??= requestAnimationFrame(apply);
    };
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const d = e.deltaY * (e.deltaMode === 1 ? 16 : 1);
      const factor = Math.exp((e.ctrlKey ? -0.01 : -0.0015) * d);
      const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, view.zoom * factor));
      const rect = el.getBoundingClientRect();
      const { w, h } = size();
      const before = base() * view.zoom;
      const after = base() * zoom;
      const px = e.clientX - rect.left - w / 2;
      const py = e.clientY - rect.top - h / 2;
      // Keep the point under the pointer in place.
      view.cx += px / before - px / after;
      view.cy += py / before - py / after;
      view.zoom = zoom;
      schedule();
    };
    let drag: { x: number; y: number; id: number } | null = null;
    const onDown = (e: PointerEvent) => {
      if (e.button !== 0) return;
      drag = { x: e.clientX, y: e.clientY, id: e.pointerId };
      el.setPointerCapture?.(e.pointerId);
      el.dataset.panning = '';
    };
    const onMove = (e: PointerEvent) => {
      if (!drag || e.pointerId !== drag.id) return;
      const s = base() * view.zoom;
      view.cx -= (e.clientX - drag.x) / s;
      view.cy -= (e.clientY - drag.y) / s;
      drag.x = e.clientX;
      drag.y = e.clientY;
      schedule();
    };
    const onUp = (e: PointerEvent) => {
      if (!drag || e.pointerId !== drag.id) return;
      drag = null;
      delete el.dataset.panning;
    };
    const onDouble = () => {
      Object.assign(view, { zoom: 1, cx: WIDTH / 2, cy: HEIGHT / 2 });
      schedule();
    };
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(schedule) : null;
    observer?.observe(el);
    el.addEventListener('wheel', onWheel, { passive: false });
    el.addEventListener('pointerdown', onDown);
    el.addEventListener('pointermove', onMove);
    el.addEventListener('pointerup', onUp);
    el.addEventListener('pointercancel', onUp);
    el.addEventListener('dblclick', onDouble);
    schedule();
    return () => {
      if (pending !== null) cancelAnimationFrame(pending);
      observer?.disconnect();
      el.removeEventListener('wheel', onWheel);
      el.removeEventListener('pointerdown', onDown);
      el.removeEventListener('pointermove', onMove);
      el.removeEventListener('pointerup', onUp);
      el.removeEventListener('pointercancel', onUp);
      el.removeEventListener('dblclick', onDouble);
    };
  }, [stage, svg, ready]);
}
