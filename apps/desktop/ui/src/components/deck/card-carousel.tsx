// A swipeable stack of cards: the front card is the current one, the next ones fan out behind it,
// and moving on throws the front card off to the left, from where it drops to the back.
import { animate, motion, useMotionValue, useTransform, type MotionValue } from 'motion/react';
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
  type Ref,
} from 'react';
import { cn } from '../../lib/cn';
import {
  INITIAL_REACH,
  activeAfterChange,
  cardPose,
  dragProgress,
  dragTarget,
  indexOf,
  isAtRest,
  progressVelocity,
  reachPercent,
  renderedIndices,
} from './deck-model';

export interface CarouselHandle {
  next: () => void;
  previous: () => void;
}

const CARD_SIZE = 'min(100cqw - 68px, (100cqh - 28px) * 0.62)';
// The deck shows its keyboard focus around its front card: the deck's own box is faded at its
// sides by the picker around it.
const FRONT_FOCUS =
  'rounded-[30px] group-focus-visible/deck:outline-2 group-focus-visible/deck:outline-offset-3 group-focus-visible/deck:outline-ring group-focus-visible/deck:outline-solid';

function DeckCard({
  index,
  count,
  progress,
  spread,
  reach,
  front,
  children,
}: {
  index: number;
  count: number;
  progress: MotionValue<number>;
  spread: MotionValue<number>;
  reach: MotionValue<number>;
  front: boolean;
  children: ReactNode;
}) {
  const pose = useTransform(() => cardPose(index, progress.get(), count, spread.get(), reach.get()));
  const transform = useTransform(pose, (p) => `translate(${p.x}%, ${p.y}%) rotate(${p.rotate}deg) scale(${p.scale})`);
  const opacity = useTransform(pose, (p) => p.opacity);
  const zIndex = useTransform(pose, (p) => p.zIndex);
  const shade = useTransform(pose, (p) => p.shade);
  return (
    <motion.div
      className="absolute top-1/2 left-1/2 -translate-1/2"
      style={{ width: CARD_SIZE, zIndex, opacity }}
      data-deck-index={index}
      data-deck-front={front || undefined}
      aria-hidden={!front}
      inert={!front}
    >
      <motion.div
        style={{ transform }}
        className={cn('relative will-change-transform', front && FRONT_FOCUS)}
        data-focus-ring={front || undefined}
      >
        {children}
        <motion.div className="pointer-events-none absolute inset-0 rounded-[30px] bg-black" style={{ opacity: shade }} />
      </motion.div>
    </motion.div>
  );
}

export function CardCarousel<T>({
  items,
  itemKey,
  initialKey,
  renderCard,
  onActiveChange,
  className,
  label,
  ref,
}: {
  items: T[];
  itemKey: (item: T) => string;
  initialKey?: string;
  renderCard: (item: T) => ReactNode;
  onActiveChange?: (item: T) => void;
  className?: string;
  label: string;
  ref?: Ref<CarouselHandle>;
}) {
  const n = items.length;
  const keys = items.map(itemKey);
  const initialIndex = Math.max(0, initialKey === undefined ? 0 : keys.indexOf(initialKey));
  const progress = useMotionValue(initialIndex);
  const spread = useMotionValue(0);
  const reach = useMotionValue(INITIAL_REACH);
  const [active, setActive] = useState(initialIndex);
  const state = useRef({
    active: initialIndex,
    activeKey: keys[initialIndex] ?? null,
    pending: null as number | null,
    running: null as ReturnType<typeof animate> | null,
    keys,
  });
  const latest = useRef({ items, onActiveChange });
  latest.current = { items, onActiveChange };

  // The active card follows the progress.
  useEffect(
    () =>
      progress.on('change', (p) => {
        const count = latest.current.items.length;
        if (count === 0) return;
        const i = indexOf(p, count);
        if (i === state.current.active) return;
        state.current.active = i;
        state.current.activeKey = state.current.keys[i] ?? null;
        setActive(i);
        latest.current.onActiveChange?.(latest.current.items[i]);
      }),
    [progress],
  );

  // The list changed: the active card keeps its place; the progress jumps there.
  const keysText = keys.join('\n');
  useLayoutEffect(() => {
    const s = state.current;
    const previous = s.keys;
    s.keys = keysText === '' ? [] : keysText.split('\n');
    if (previous.join('\n') === keysText) return;
    const i = activeAfterChange(s.keys, s.activeKey, s.active);
    s.running?.stop();
    s.pending = null;
    s.active = i;
    s.activeKey = s.keys[i] ?? null;
    progress.jump(i);
    setActive(i);
  }, [keysText, progress]);

  // Coming into view: the stack rises, fades in and fans out.
  useEffect(() => {
    if (n < 2) return;
    const controls = animate(spread, 1, { type: 'spring', bounce: 0.3, visualDuration: 0.7 });
    return () => controls.stop();
    // Once, when there is a stack to show.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [n >= 2]);

  const goTo = useCallback(
    (target: number, velocity = 0) => {
      const s = state.current;
      s.running?.stop();
      s.pending = target;
      s.running = animate(progress, target, { type: 'spring', bounce: 0, visualDuration: 0.5, velocity });
      s.running.then(() => {
        if (s.pending === target) s.pending = null;
      });
      if (indexOf(target, Math.max(1, latest.current.items.length)) !== s.active) {
        animate(spread, 1, { type: 'spring', stiffness: 240, damping: 15, velocity: 1.1 });
      }
    },
    [progress, spread],
  );

  const step = useCallback(
    (by: 1 | -1) => {
      if (latest.current.items.length < 2) return;
      const s = state.current;
      const base = s.pending ?? Math.round(progress.get());
      goTo(base + by);
    },
    [goTo, progress],
  );

  useImperativeHandle(ref, () => ({ next: () => step(1), previous: () => step(-1) }), [step]);

  // Reach: measured from a hidden card-sized element whenever the carousel changes size.
  const boxRef = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLDivElement>(null);
  // Measured again when the carousel goes from one card to several, when the deck first needs it.
  const several = n > 1;
  useLayoutEffect(() => {
    const box = boxRef.current;
    const probe = probeRef.current;
    if (!box || !probe || typeof ResizeObserver === 'undefined') return;
    const measure = () => reach.set(reachPercent(box.clientWidth, probe.clientWidth));
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    measure();
    return () => observer.disconnect();
  }, [reach, several]);

  // Dragging: horizontal pans only.
  const drag = useRef<{
    id: number;
    x: number;
    y: number;
    start: number;
    atRest: boolean;
    mode: 'undecided' | 'drag' | 'ignore';
    samples: { t: number; x: number }[];
    interrupted: boolean;
  } | null>(null);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (n < 2 || e.button !== 0) return;
    const s = state.current;
    const wasMoving = s.running !== null && !isAtRest(progress.get());
    s.running?.stop();
    s.running = null;
    s.pending = null;
    drag.current = {
      id: e.pointerId,
      x: e.clientX,
      y: e.clientY,
      start: progress.get(),
      atRest: isAtRest(progress.get()),
      mode: 'undecided',
      samples: [{ t: e.timeStamp, x: e.clientX }],
      interrupted: wasMoving,
    };
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (d.mode === 'undecided') {
      if (Math.hypot(dx, dy) < 4) return;
      d.mode = Math.abs(dx) >= Math.abs(dy) ? 'drag' : 'ignore';
      if (d.mode === 'drag') e.currentTarget.setPointerCapture?.(e.pointerId);
    }
    if (d.mode !== 'drag') return;
    d.samples.push({ t: e.timeStamp, x: e.clientX });
    if (d.samples.length > 6) d.samples.shift();
    const D = (reach.get() / 100) * (probeRef.current?.clientWidth || 1);
    progress.set(dragProgress(d.start, dx, D, d.atRest));
  };
  const onPointerEnd = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    drag.current = null;
    if (d.mode !== 'drag') {
      if (d.interrupted) goTo(Math.round(progress.get()));
      return;
    }
    const first = d.samples[0];
    const last = d.samples[d.samples.length - 1];
    const dt = (last.t - first.t) / 1000;
    const vx = dt > 0 ? (last.x - first.x) / dt : 0;
    const D = (reach.get() / 100) * (probeRef.current?.clientWidth || 1);
    goTo(dragTarget(d.start, progress.get(), vx), progressVelocity(vx, D));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (n < 2) return;
    if (e.key === 'ArrowRight') {
      e.preventDefault();
      step(1);
    } else if (e.key === 'ArrowLeft') {
      e.preventDefault();
      step(-1);
    }
  };

  if (n === 0) return null;
  const shown = n === 1 ? [0] : renderedIndices(active, n);
  return (
    <motion.div
      ref={boxRef}
      role="group"
      aria-roledescription="carousel"
      aria-label={label}
      tabIndex={0}
      className={cn('group/deck relative size-full touch-pan-y outline-none select-none [container-type:size]', className)}
      initial={n >= 2 ? { opacity: 0, y: 16 } : false}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.5, ease: 'easeOut' }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onKeyDown={onKeyDown}
    >
      <div ref={probeRef} aria-hidden className="invisible absolute" style={{ width: CARD_SIZE }} />
      {n === 1 ? (
        <div
          className={cn('absolute top-1/2 left-1/2 -translate-1/2', FRONT_FOCUS)}
          style={{ width: CARD_SIZE }}
          data-deck-index={0}
          data-deck-front
          data-focus-ring
        >
          {renderCard(items[0])}
        </div>
      ) : (
        shown.map((i) => (
          <DeckCard key={keys[i]} index={i} count={n} progress={progress} spread={spread} reach={reach} front={i === active}>
            {renderCard(items[i])}
          </DeckCard>
        ))
      )}
    </motion.div>
  );
}
