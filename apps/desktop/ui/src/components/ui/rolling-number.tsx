// A whole number whose digits flip when it changes.
import { animate, AnimatePresence, motion, type Easing } from 'motion/react';
import { useEffect, useRef, useState } from 'react';
import { cn } from '../../lib/cn';

/** The digit cells of a number, padded with zeros to `minDigits`; index 0 is the units. */
export function digitCells(value: number, minDigits = 1): string[] {
  return String(Math.abs(Math.round(value)))
    .padStart(minDigits, '0')
    .split('')
    .reverse();
}

function Digit({ digit, direction, maxFlip }: { digit: string; direction: 1 | -1; maxFlip: number }) {
  const changedAt = useRef(performance.now());
  const [flip, setFlip] = useState(maxFlip);
  const previous = useRef(digit);
  if (previous.current !== digit) {
    previous.current = digit;
    const now = performance.now();
    const since = (now - changedAt.current) / 1000;
    changedAt.current = now;
    if (Math.min(since, maxFlip) !== flip) setFlip(Math.min(since, maxFlip));
  }
  const from = direction === 1 ? { rotateX: -80, y: '0.2em' } : { rotateX: 80, y: '-0.2em' };
  const to = direction === 1 ? { rotateX: 80, y: '-0.2em' } : { rotateX: -80, y: '0.2em' };
  return (
    <span className="relative inline-block">
      <AnimatePresence initial={false} mode="popLayout">
        <motion.span
          key={digit}
          className="inline-block"
          initial={{ ...from, opacity: 0 }}
          animate={{ rotateX: 0, y: 0, opacity: 1 }}
          exit={{ ...to, opacity: 0 }}
          transition={{ duration: flip, ease: 'easeOut' }}
        >
          {digit}
        </motion.span>
      </AnimatePresence>
    </span>
  );
}

export function RollingNumber({
  value,
  initialValue = value,
  duration = 1,
  ease = 'easeOut',
  maxFlipDuration = 0.35,
  minDigits = 1,
  className,
}: {
  value: number;
  initialValue?: number;
  duration?: number;
  ease?: Easing;
  maxFlipDuration?: number;
  minDigits?: number;
  className?: string;
}) {
  const [shown, setShown] = useState(Math.round(initialValue));
  const animated = useRef(initialValue);
  const [direction, setDirection] = useState<1 | -1>(1);
  useEffect(() => {
    setDirection(value > animated.current ? 1 : -1);
    const controls = animate(animated.current, value, {
      duration,
      ease,
      onUpdate: (v) => {
        animated.current = v;
        setShown(Math.round(v));
      },
    });
    return () => controls.stop();
  }, [value, duration, ease]);
  const cells = digitCells(shown, minDigits);
  return (
    <span className={cn('inline-flex tabular-nums leading-none [perspective:6em]', className)}>
      <span className="sr-only">{value}</span>
      <span aria-hidden className="inline-flex">
        {shown < 0 && <span>-</span>}
        {cells.map((d, i) => <Digit key={i} digit={d} direction={direction} maxFlip={maxFlipDuration} />).reverse()}
      </span>
    </span>
  );
}
