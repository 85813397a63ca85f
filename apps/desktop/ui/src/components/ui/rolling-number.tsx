// A whole number whose changed digits flip when it changes. The flips are drawn by the renders of
// the frames around it (see useSwap), so it has to be drawn again on every frame while they last.
import { cn } from '../../lib/cn';
import { easeOut, useSwap } from '../../lib/useSwap';

/** How long a digit takes to flip, in seconds, unless a number says otherwise. */
export const FLIP_S = 0.35;

/** The digit cells of a number, padded with zeros to `minDigits`; index 0 is the units. */
export function digitCells(value: number, minDigits = 1): string[] {
  return String(Math.abs(Math.round(value)))
    .padStart(minDigits, '0')
    .split('')
    .reverse();
}

// A digit turned about its horizontal axis by `angle` degrees and moved by `shift` em, at `opacity`.
const turned = (angle: number, shift: number, opacity: number) => ({
  transform: `translateY(${shift.toFixed(3)}em) rotateX(${angle.toFixed(1)}deg)`,
  opacity,
});

function Digit({ digit, direction, flipMs, now }: { digit: string; direction: 1 | -1; flipMs: number; now: number }) {
  const swap = useSwap(digit, flipMs, now);
  const e = easeOut(swap.t);
  return (
    <span className="relative inline-grid">
      {swap.previous !== null && (
        <span aria-hidden className="col-start-1 row-start-1 inline-block" style={turned(80 * direction * e, -0.2 * direction * e, 1 - e)}>
          {swap.previous}
        </span>
      )}
      <span
        className="col-start-1 row-start-1 inline-block"
        style={swap.previous !== null ? turned(-80 * direction * (1 - e), 0.2 * direction * (1 - e), e) : undefined}
      >
        {digit}
      </span>
    </span>
  );
}

export function RollingNumber({
  value,
  maxFlipDuration = FLIP_S,
  minDigits = 1,
  className,
}: {
  value: number;
  maxFlipDuration?: number;
  minDigits?: number;
  className?: string;
}) {
  const shown = Math.round(value);
  const swap = useSwap(shown, maxFlipDuration * 1000, performance.now());
  const direction: 1 | -1 = swap.previous !== null && swap.previous > shown ? -1 : 1;
  const now = performance.now();
  const cells = digitCells(shown, minDigits);
  return (
    <span className={cn('inline-flex tabular-nums leading-none [perspective:6em]', className)}>
      <span className="sr-only">{value}</span>
      <span aria-hidden className="inline-flex">
        {shown < 0 && <span>-</span>}
        {cells.map((d, i) => <Digit key={i} digit={d} direction={direction} flipMs={maxFlipDuration * 1000} now={now} />).reverse()}
      </span>
    </span>
  );
}
