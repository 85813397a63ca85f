// A labelled editor of a duration in seconds: step buttons with press-and-hold, a value that can
// be typed, and a slider without texts.
import { Minus, Plus } from 'lucide-react';
import { AnimatePresence, motion, useAnimate } from 'motion/react';
import { useEffect, useRef, useState } from 'react';
import { cn } from '../../lib/cn';
import { longSeconds, numberText, oneDecimal, readSeconds, shortSeconds, stepValue } from '../../lib/helpers/text';
import { useHoldRepeat } from './use-hold-repeat';
import { ValueSlider } from './value-slider';

export interface PhaseDurationFieldProps {
  label: string;
  value: number;
  onValueChange: (value: number) => void;
  min?: number;
  trackMax?: number;
  limit?: number;
  step?: number;
  fineStep?: number;
  allowOff?: boolean;
  suggestedMax?: number;
  aboveSuggestedMessage?: string | ((value: number) => string);
  disabled?: boolean;
  className?: string;
}

export function PhaseDurationField({
  label,
  value,
  onValueChange,
  min = 0,
  trackMax = 30,
  limit = 127,
  step = 0.5,
  fineStep = 0.1,
  allowOff = false,
  suggestedMax,
  aboveSuggestedMessage,
  disabled = false,
  className,
}: PhaseDurationFieldProps) {
  // The last value emitted, so that fast repeats do not stack on a stale `value`.
  const latest = useRef(value);
  useEffect(() => {
    latest.current = value;
  }, [value]);
  const [previous, setPrevious] = useState(value);
  const direction = value >= previous ? 1 : -1;
  if (previous !== value) setPrevious(value);

  const take = (raw: number) => {
    const next = Math.min(limit, Math.max(min, oneDecimal(raw)));
    if (next === latest.current) return;
    latest.current = next;
    onValueChange(next);
  };
  const stepBy = (dir: 'up' | 'down') => (accelerated: boolean) => take(stepValue(latest.current, dir, accelerated ? 1 : fineStep));
  const decreaseDisabled = disabled || value <= min;
  const increaseDisabled = disabled || value >= limit;
  const decrease = useHoldRepeat(stepBy('down'), decreaseDisabled);
  const increase = useHoldRepeat(stepBy('up'), increaseDisabled);

  const text = shortSeconds(value, allowOff);
  const spoken = longSeconds(value, allowOff);
  const [typing, setTyping] = useState(false);
  const [draft, setDraft] = useState('');
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [scope, animateField] = useAnimate();

  const commit = (refocus: boolean) => {
    const n = readSeconds(draft);
    setTyping(false);
    if (n === null) {
      void animateField(scope.current, { x: [0, -6, 6, -4, 4, -2, 0] }, { duration: 0.36 });
    } else {
      take(n);
    }
    if (refocus) requestAnimationFrame(() => buttonRef.current?.focus());
  };

  const stepButton =
    'inline-flex size-7 cursor-pointer items-center justify-center rounded-full hover:bg-foreground/10 disabled:pointer-events-none disabled:opacity-40 [&_svg]:size-3.5';

  return (
    <div ref={scope} className={cn('flex flex-col gap-2', className)} data-slot="phase-duration-field">
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm font-medium">{label}</span>
        <div className="flex items-center gap-1">
          <button type="button" aria-label={`Decrease ${label}`} disabled={decreaseDisabled} className={stepButton} {...decrease}>
            <Minus />
          </button>
          {typing ? (
            <input
              autoFocus
              inputMode="decimal"
              aria-label={`${label} in seconds`}
              className="h-7 w-16 rounded-md border border-input bg-transparent px-2 text-center text-sm tabular-nums outline-none focus-visible:ring-3 focus-visible:ring-ring/50"
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onFocus={(e) => e.currentTarget.select()}
              onBlur={() => typing && commit(false)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  commit(true);
                } else if (e.key === 'Escape') {
                  // The key stays here: a surrounding dialog keeps open.
                  e.preventDefault();
                  e.stopPropagation();
                  e.nativeEvent.stopImmediatePropagation();
                  setTyping(false);
                  requestAnimationFrame(() => buttonRef.current?.focus());
                }
              }}
            />
          ) : (
            <button
              ref={buttonRef}
              type="button"
              disabled={disabled}
              aria-label={`${label}, ${spoken}. Type a value`}
              className="relative h-7 min-w-16 cursor-text overflow-hidden rounded-md px-2 text-sm tabular-nums hover:bg-foreground/5"
              onClick={() => {
                setDraft(numberText(value));
                setTyping(true);
              }}
            >
              <AnimatePresence initial={false} mode="popLayout">
                <motion.span
                  key={text}
                  className="inline-block"
                  initial={{ y: direction * 10, opacity: 0 }}
                  animate={{ y: 0, opacity: 1 }}
                  exit={{ y: -direction * 10, opacity: 0 }}
                  transition={{ duration: 0.16 }}
                >
                  {text}
                </motion.span>
              </AnimatePresence>
            </button>
          )}
          <button type="button" aria-label={`Increase ${label}`} disabled={increaseDisabled} className={stepButton} {...increase}>
            <Plus />
          </button>
        </div>
      </div>
      <ValueSlider
        label={label}
        hideText
        value={value}
        onValueChange={take}
        min={min}
        max={trackMax}
        ceiling={limit}
        step={step}
        fineStep={fineStep}
        detents={allowOff ? [0] : undefined}
        suggestedMax={suggestedMax}
        aboveSuggestedMessage={aboveSuggestedMessage}
        format={(v) => shortSeconds(v, allowOff)}
        formatSpoken={(v) => longSeconds(v, allowOff)}
        disabled={disabled}
      />
    </div>
  );
}
