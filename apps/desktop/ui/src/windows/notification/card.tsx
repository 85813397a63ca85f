// The parts a notification card is assembled from: the card itself, its header with media, title
// and description, a time in the corner, its actions, and a countdown with its ring and time.
import { easeInOut, motion } from 'motion/react';
import { createContext, useContext, useEffect, useId, useLayoutEffect, useRef, useState, type ComponentProps, type ReactNode } from 'react';
import { DotGrid } from '../../components/ui/basics';
import { Button, type ButtonProps } from '../../components/ui/button';
import { cn } from '../../lib/cn';
import { DRAG_REGION_ATTRIBUTE } from '../../lib/window';
import { pacedFrames } from '../../session/paced-frames';

const drag = { [DRAG_REGION_ATTRIBUTE]: '' };

const CardContext = createContext<{ titleId: string; descriptionId: string } | null>(null);

function useCard() {
  const value = useContext(CardContext);
  if (!value) throw new Error('NotificationCard parts must be used within NotificationCard.Root');
  return value;
}

// The light behind the card's corner: breathes for as long as the card is there. Its softness is
// a radial gradient (the 192 px circle as if blurred by 64 px) rather than a blur filter: WebKit
// drew the filtered, animated layer with a hard-edged light rectangle across the card's top.
const GLOW_GRADIENT =
  'radial-gradient(circle closest-side, color-mix(in oklab, var(--color-primary) 30%, transparent) 30%, color-mix(in oklab, var(--color-primary) 12%, transparent) 62%, transparent 100%)';

const GLOW_PERIOD_MS = 8000;

/** The light's opacity and scale `ms` into its breathing: 0.55 → 1 → 0.55 and 0.92 → 1.05 → 0.92. */
export function glowAt(ms: number): { opacity: number; scale: number } {
  const p = easeInOut((((ms % GLOW_PERIOD_MS) + GLOW_PERIOD_MS) % GLOW_PERIOD_MS) / GLOW_PERIOD_MS);
  const k = p < 0.5 ? p * 2 : (1 - p) * 2;
  return { opacity: 0.55 + 0.45 * k, scale: 0.92 + 0.13 * k };
}

function BreathingGlow() {
  const ref = useRef<HTMLDivElement>(null);
  useSlowFrames((ms) => {
    const el = ref.current;
    if (!el) return;
    const { opacity, scale } = glowAt(ms);
    el.style.opacity = opacity.toFixed(3);
    el.style.transform = `scale(${scale.toFixed(4)})`;
  });
  return (
    <div
      ref={ref}
      aria-hidden
      data-card-glow
      className="pointer-events-none absolute -top-40 -left-40 size-80 rounded-full opacity-55"
      style={{ background: GLOW_GRADIENT }}
    />
  );
}

// The card's slow motions, the breathing light and the emptying ring, step together ten times a
// second: between two steps the light moves and the ring shortens by about a pixel at most, and
// every step has the page paint the card again, which in software costs about as much however
// little moved; at the display's rate the card kept a third of a core busy for as long as it
// showed.
export const SLOW_FRAMES_FPS = 10;

const slowDraws = new Set<(now: number) => void>();
let slowStop: (() => void) | null = null;

function runSlowFrames() {
  const scheduler = pacedFrames(() => SLOW_FRAMES_FPS);
  let id = 0;
  const step = () => {
    const now = performance.now();
    for (const draw of slowDraws) draw(now);
    id = scheduler.request(step);
  };
  id = scheduler.request(step);
  return () => scheduler.cancel(id);
}

/**
 * Calls `draw` with the milliseconds since the component mounted, once before its first paint and
 * then on every slow frame while it stays.
 */
function useSlowFrames(draw: (ms: number) => void) {
  const latest = useRef(draw);
  useLayoutEffect(() => {
    latest.current = draw;
  });
  useLayoutEffect(() => {
    const start = performance.now();
    const call = (now: number) => latest.current(now - start);
    call(start);
    slowDraws.add(call);
    slowStop ??= runSlowFrames();
    return () => {
      slowDraws.delete(call);
      if (slowDraws.size === 0) {
        slowStop?.();
        slowStop = null;
      }
    };
  }, []);
}

function Root({ className, children }: { className?: string; children?: ReactNode }) {
  const titleId = useId();
  const descriptionId = useId();
  return (
    <CardContext.Provider value={{ titleId, descriptionId }}>
      <motion.div
        role="dialog"
        aria-labelledby={titleId}
        aria-describedby={descriptionId}
        data-notification-card
        {...drag}
        className={cn(
          'relative flex h-full w-full flex-col justify-between gap-3 overflow-hidden rounded-4xl border border-black/10 p-5',
          'bg-white/95 shadow-[inset_0_0_0_1px_rgb(255_255_255/0.06)] backdrop-blur-2xl dark:border-black/50 dark:bg-mauve-800/95',
          className,
        )}
        initial={{ opacity: 0, scale: 0.96, y: -6, filter: 'blur(8px)' }}
        animate={{ opacity: 1, scale: 1, y: 0, filter: 'blur(0px)' }}
        exit={{ opacity: 0, scale: 0.96, filter: 'blur(6px)' }}
        transition={{ type: 'spring', duration: 0.45, bounce: 0.15 }}
      >
        <div
          aria-hidden
          className="pointer-events-none absolute inset-0"
          style={{
            maskImage: 'radial-gradient(ellipse at center, transparent 15%, black 95%)',
            WebkitMaskImage: 'radial-gradient(ellipse at center, transparent 15%, black 95%)',
          }}
        >
          <DotGrid
            spacing={18}
            fade="none"
            dotColor="color-mix(in oklab, var(--color-primary-500) 20%, transparent)"
            className="opacity-100"
          />
        </div>
        <BreathingGlow />
        <div
          aria-hidden
          className="pointer-events-none absolute top-0 left-[5%] h-px w-[90%] bg-gradient-to-r from-transparent via-white/40 to-transparent"
        />
        {children}
      </motion.div>
    </CardContext.Provider>
  );
}

const Header = ({ className, ...props }: ComponentProps<'div'>) => (
  <div {...drag} className={cn('relative flex items-start gap-3.5', className)} {...props} />
);
const Media = ({ className, ...props }: ComponentProps<'div'>) => (
  <div
    className={cn('relative flex size-11 shrink-0 items-center justify-center rounded-full bg-white/5 ring-1 ring-white/10', className)}
    {...props}
  />
);
const Text = ({ className, ...props }: ComponentProps<'div'>) => (
  <div className={cn('flex min-w-0 flex-1 flex-col gap-0.5', className)} {...props} />
);
function Title({ className, ...props }: ComponentProps<'h2'>) {
  const { titleId } = useCard();
  return <h2 id={titleId} className={cn('text-[15px] font-semibold text-foreground', className)} {...props} />;
}
function Description({ className, ...props }: ComponentProps<'p'>) {
  const { descriptionId } = useCard();
  return <p id={descriptionId} className={cn('text-[13px] text-muted-foreground', className)} {...props} />;
}
const Meta = ({ className, ...props }: ComponentProps<'div'>) => (
  <div className={cn('self-start font-mono text-2xs text-muted-foreground tabular-nums', className)} {...props} />
);
const Actions = ({ className, ...props }: ComponentProps<'div'>) => (
  <div className={cn('relative flex items-center gap-1.5', className)} {...props} />
);
const PrimaryAction = ({ className, ...props }: ButtonProps) => (
  <Button variant="glass-primary" size="sm" className={cn('px-4 text-foreground', className)} {...props} />
);
const Action = (props: ButtonProps) => <Button variant="glass" size="sm" {...props} />;
const Dismiss = ({ className, ...props }: ButtonProps) => (
  <Button variant="ghost" size="sm" className={cn('ml-auto text-muted-foreground', className)} {...props} />
);

// ---- countdown ----

const CountdownContext = createContext<{ remaining: number; total: number } | null>(null);

function useCountdown() {
  const value = useContext(CountdownContext);
  if (!value) throw new Error('NotificationCard countdown parts must be used within NotificationCard.Countdown');
  return value;
}

export const COUNTDOWN_TICK_MS = 250;

/** Counts whole seconds down from `seconds`; at 0 it stops and calls `onFinish` once. */
function Countdown({ seconds, onFinish, children }: { seconds: number; onFinish?: () => void; children?: ReactNode }) {
  const [remaining, setRemaining] = useState(seconds);
  const finish = useRef(onFinish);
  useLayoutEffect(() => {
    finish.current = onFinish;
  });
  useEffect(() => {
    const start = performance.now();
    let done = false;
    setRemaining(seconds);
    const tick = () => {
      const left = Math.max(0, seconds - Math.floor((performance.now() - start) / 1000));
      setRemaining(left);
      if (left === 0 && !done) {
        done = true;
        clearInterval(timer);
        finish.current?.();
      }
    };
    const timer = setInterval(tick, COUNTDOWN_TICK_MS);
    if (seconds <= 0) tick();
    return () => clearInterval(timer);
  }, [seconds]);
  return <CountdownContext.Provider value={{ remaining, total: seconds }}>{children}</CountdownContext.Provider>;
}

const RING_RADIUS = 21.25;

/** A ring around the media that empties linearly over the countdown. */
function CountdownRing({ className }: { className?: string }) {
  const { total } = useCountdown();
  const ref = useRef<SVGCircleElement>(null);
  useSlowFrames((ms) => {
    const left = total > 0 ? Math.max(0, 1 - ms / (total * 1000)) : 0;
    ref.current?.setAttribute('stroke-dasharray', `${left.toFixed(4)} 1`);
    ref.current?.setAttribute('visibility', left > 0 ? 'visible' : 'hidden');
  });
  return (
    <svg viewBox="0 0 44 44" aria-hidden className={cn('pointer-events-none absolute inset-0 size-full -rotate-90', className)}>
      <circle
        ref={ref}
        data-countdown-ring
        cx={22}
        cy={22}
        r={RING_RADIUS}
        fill="none"
        stroke="var(--color-primary-300)"
        strokeWidth={1.5}
        strokeLinecap="round"
        pathLength={1}
        strokeDasharray="1 1"
      />
    </svg>
  );
}

export const formatRemaining = (seconds: number) => `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;

function CountdownTime({ className }: { className?: string }) {
  const { remaining } = useCountdown();
  return (
    <span data-countdown-time className={className}>
      {formatRemaining(remaining)}
    </span>
  );
}

export const NotificationCard = {
  Root,
  Header,
  Media,
  Text,
  Title,
  Description,
  Meta,
  Actions,
  PrimaryAction,
  Action,
  Dismiss,
  Countdown,
  CountdownRing,
  CountdownTime,
};
