// A horizontal track that edits one number, with absolute, relative and fine gestures, keys,
// allowed sub-ranges, detents and suggestion warnings. The behaviour lives in slider-model.ts.
import { AnimatePresence, animate, motion, useMotionValue, useTransform } from 'motion/react';
import { useEffect, useId, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { cn } from '../../lib/cn';
import {
  FINE_HOLD_MS,
  FINE_PX_PER_STEP,
  SliderGesture,
  fractionOf,
  keyValue,
  sliderRange,
  tickFractions,
  type GestureMode,
  type SliderProps,
} from './slider-model';

type Message = string | ((value: number) => string);

export interface ValueSliderProps extends SliderProps {
  label: string;
  value: number;
  onValueChange: (value: number) => void;
  format?: (value: number) => string;
  formatSpoken?: (value: number) => string;
  hideText?: boolean;
  suggestedMin?: number;
  suggestedMax?: number;
  belowSuggestedMessage?: Message;
  aboveSuggestedMessage?: Message;
  warning?: { side: 'start' | 'end'; message: string } | null;
  disabled?: boolean;
  className?: string;
}

const TICK_CLEARANCE_PX = 12;

/** The warning under the track: the given one, else a suggestion the value is outside of. */
export function sliderWarning(p: ValueSliderProps): { side: 'start' | 'end'; message: string } | null {
  if (p.warning) return p.warning;
  const format = p.format ?? String;
  const text = (m: Message | undefined, fallback: string) => (typeof m === 'function' ? m(p.value) : (m ?? fallback));
  if (p.suggestedMin !== undefined && p.value < p.suggestedMin) {
    return { side: 'start', message: text(p.belowSuggestedMessage, `Below the suggested minimum of ${format(p.suggestedMin)}`) };
  }
  if (p.suggestedMax !== undefined && p.value > p.suggestedMax) {
    return { side: 'end', message: text(p.aboveSuggestedMessage, `Above the suggested maximum of ${format(p.suggestedMax)}`) };
  }
  return null;
}

export function ValueSlider(props: ValueSliderProps) {
  const { label, value, onValueChange, format = String, hideText, disabled, className } = props;
  const r = sliderRange(props);
  const trackRef = useRef<HTMLDivElement>(null);
  const labelRef = useRef<HTMLSpanElement>(null);
  const valueRef = useRef<HTMLSpanElement>(null);
  const gesture = useRef<SliderGesture | null>(null);
  const holdTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const [mode, setMode] = useState<GestureMode | null>(null);
  const [live, setLive] = useState<number | null>(null);
  const [hover, setHover] = useState(false);
  const [focus, setFocus] = useState(false);
  const [clearance, setClearance] = useState({ width: 0, from: 0, to: 0 });
  // A pull beyond an end stretches the track towards the pointer (px, negative: to the left).
  const stretch = useMotionValue(0);
  const stretchWidth = useTransform(stretch, (d) => `calc(100% + ${Math.abs(d)}px)`);
  const stretchX = useTransform(stretch, (d) => Math.min(d, 0));
  const latestValue = useRef(value);
  latestValue.current = value;
  const warningId = useId();

  // Where the texts are, so that ticks keep clear of them.
  useLayoutEffect(() => {
    const track = trackRef.current;
    if (!track || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      const box = track.getBoundingClientRect();
      const l = labelRef.current?.getBoundingClientRect();
      const v = valueRef.current?.getBoundingClientRect();
      setClearance({ width: box.width, from: l ? l.right - box.left : 0, to: v ? v.left - box.left : box.width });
    };
    measure();
    const observer = new ResizeObserver(measure);
    for (const el of [track, labelRef.current, valueRef.current]) if (el) observer.observe(el);
    return () => observer.disconnect();
  }, [hideText]);

  const emit = (v: number) => {
    if (v !== latestValue.current) onValueChange(v);
  };

  const end = () => {
    clearTimeout(holdTimer.current);
    gesture.current = null;
    setMode(null);
    setLive(null);
    animate(stretch, 0, { type: 'spring', stiffness: 600, damping: 12, mass: 0.6 });
  };
  useEffect(() => () => clearTimeout(holdTimer.current), []);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (disabled || gesture.current || e.button !== 0) return;
    const track = trackRef.current!;
    track.setPointerCapture?.(e.pointerId);
    track.focus({ preventScroll: true });
    const box = track.getBoundingClientRect();
    const g = new SliderGesture(
      props,
      { left: box.left, width: box.width || 1 },
      value,
      e.pointerType,
      {
        x: e.clientX,
        y: e.clientY,
        t: e.timeStamp,
      },
      emit,
    );
    gesture.current = g;
    setMode(g.mode);
    setLive(g.liveFraction(e.clientX));
    if (g.mode === 'pending') {
      const start = e.timeStamp;
      holdTimer.current = setTimeout(() => {
        if (gesture.current !== g) return;
        g.time(start + FINE_HOLD_MS);
        setMode(g.mode);
      }, FINE_HOLD_MS);
    }
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g) return;
    g.move({ x: e.clientX, y: e.clientY, t: e.timeStamp });
    if (g.mode !== 'pending') clearTimeout(holdTimer.current);
    setMode(g.mode);
    setLive(g.liveFraction(e.clientX));
    const d = g.overshoot(e.clientX);
    stretch.set(Math.sign(d) * 16 * (1 - Math.exp(-Math.abs(d) / 48)));
  };

  // Keys step from the last value they asked for until the parent passes a new value down: a
  // parent that takes a moment to do so would otherwise see two quick presses step once.
  const asked = useRef<{ over: number; value: number } | null>(null);
  if (asked.current && asked.current.over !== value) asked.current = null;
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (disabled) return;
    const from = asked.current?.value ?? value;
    const next = keyValue(from, e.key, e.shiftKey, props);
    if (next === null) return;
    e.preventDefault();
    if (next === from) return;
    asked.current = { over: value, value: next };
    onValueChange(next);
  };

  const fraction = live ?? fractionOf(value, r);
  const active = hover || focus || mode !== null;
  const ticks = tickFractions(
    r,
    (f) => f * clearance.width > clearance.from + TICK_CLEARANCE_PX && f * clearance.width < clearance.to - TICK_CLEARANCE_PX,
  );
  const warning = sliderWarning(props);
  const fillWidth = `${fraction * 100}%`;
  const lo = fractionOf(r.lo, r);
  const hi = fractionOf(r.hi, r);
  const hatch =
    'repeating-linear-gradient(135deg, transparent 0 4px, color-mix(in oklab, var(--color-foreground) 12%, transparent) 4px 5px)';
  const spoken = (props.formatSpoken ?? format)(value);

  return (
    <div className={cn('relative', className)}>
      <motion.div
        ref={trackRef}
        role="slider"
        tabIndex={disabled ? -1 : 0}
        aria-label={label}
        aria-valuemin={r.lo}
        aria-valuemax={r.top}
        aria-valuenow={value}
        aria-valuetext={spoken}
        aria-disabled={disabled || undefined}
        aria-describedby={warning ? warningId : undefined}
        data-mode={mode ?? undefined}
        className={cn(
          'relative h-9 cursor-pointer overflow-hidden rounded-lg bg-muted outline-none select-none focus-visible:ring-3 focus-visible:ring-ring/50',
          props.fineStep !== undefined ? 'touch-pan-y' : 'touch-none',
          disabled && 'pointer-events-none cursor-default opacity-50',
        )}
        style={{ width: stretchWidth, x: stretchX }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={end}
        onPointerCancel={end}
        onPointerEnter={() => setHover(true)}
        onPointerLeave={() => setHover(false)}
        onFocus={() => setFocus(true)}
        onBlur={() => setFocus(false)}
        onKeyDown={onKeyDown}
        onContextMenu={props.fineStep !== undefined ? (e) => e.preventDefault() : undefined}
      >
        {lo > 0 && <div className="absolute inset-y-0 left-0" style={{ width: `${lo * 100}%`, background: hatch }} />}
        {hi < 1 && <div className="absolute inset-y-0 right-0" style={{ width: `${(1 - hi) * 100}%`, background: hatch }} />}
        <div
          data-fill
          className={cn(
            'absolute inset-y-0 left-0 rounded-lg bg-primary/30 [transition:background-color_400ms]',
            live === null && '[transition:width_200ms_ease-out,background-color_400ms]',
          )}
          style={{ width: fillWidth }}
        />
        {active &&
          ticks.map((f) => (
            <div key={f} className="absolute top-1/2 h-2 w-px -translate-y-1/2 bg-foreground/20" style={{ left: `${f * 100}%` }} />
          ))}
        {active && (
          <div
            className="absolute top-1.5 bottom-1.5 w-1 rounded-full bg-foreground/70"
            style={{ left: `max(4px, calc(${fillWidth} - 9px))` }}
          />
        )}
        {!hideText && (
          <>
            <span ref={labelRef} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-sm font-medium">
              {label}
            </span>
            <span
              ref={valueRef}
              className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-sm tabular-nums text-muted-foreground"
            >
              {format(value)}
            </span>
          </>
        )}
        <AnimatePresence>{mode === 'fine' && <FineRuler value={value} props={props} width={clearance.width} />}</AnimatePresence>
      </motion.div>
      {/* The warning takes its own room under the track (the row grows to hold it), so it never
          lies over the control below. */}
      <div aria-live="polite" id={warningId} data-slider-warning-room className="flex flex-col">
        <AnimatePresence mode="wait" initial={false}>
          {warning && (
            <motion.div
              key={warning.side}
              data-slider-warning
              initial={{ height: 0, opacity: 0 }}
              animate={{ height: 'auto', opacity: 1 }}
              exit={{ height: 0, opacity: 0 }}
              transition={{ duration: 0.22, ease: [0.22, 1, 0.36, 1] }}
              className={cn('flex overflow-hidden px-2', warning.side === 'start' ? 'justify-start' : 'justify-end')}
            >
              <span className="flex items-center gap-1.5 rounded-b-md bg-amber-500/15 px-2 py-0.5 text-xs text-amber-600 dark:text-amber-400">
                <motion.span
                  className="size-1.5 rounded-full bg-amber-500"
                  initial={{ scale: 0 }}
                  animate={{ scale: 1 }}
                  transition={{ type: 'spring', stiffness: 500, damping: 14, delay: 0.05 }}
                />
                {warning.message}
              </span>
            </motion.div>
          )}
        </AnimatePresence>
      </div>
    </div>
  );
}

// The ruler of the fine mode, centred on the current value.
function FineRuler({ value, props, width }: { value: number; props: ValueSliderProps; width: number }) {
  const r = sliderRange(props);
  const step = props.fineStep!;
  const half = Math.ceil(width / 2 / FINE_PX_PER_STEP) + 1;
  const center = Math.round(value / step);
  const marks = [];
  for (let k = center - half; k <= center + half; k++) {
    const v = Number((k * step).toFixed(6));
    if (v < r.lo || v > r.top) continue;
    const whole = Math.abs(v - Math.round(v)) < 1e-9;
    const halfMark = Math.abs(v * 2 - Math.round(v * 2)) < 1e-9;
    marks.push(
      <div
        key={k}
        className="absolute bottom-0 w-px bg-foreground/60"
        style={{ left: `calc(50% + ${(v - value) * (FINE_PX_PER_STEP / step)}px)`, height: whole ? 14 : halfMark ? 9 : 5 }}
      >
        {whole && <span className="absolute bottom-4 -translate-x-1/2 text-2xs">{Math.round(v)}</span>}
      </div>,
    );
  }
  return (
    <motion.div
      data-fine-ruler
      className="absolute inset-0 bg-muted"
      initial={{ scaleX: 0.3, opacity: 0 }}
      animate={{ scaleX: 1, opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ type: 'spring', stiffness: 520, damping: 34, mass: 0.7 }}
    >
      <span className="absolute top-1/2 left-3 -translate-y-1/2 text-xs text-muted-foreground">Fine</span>
      {marks}
      <div className="absolute inset-y-0 left-1/2 w-0.5 -translate-x-1/2 bg-primary" />
    </motion.div>
  );
}
