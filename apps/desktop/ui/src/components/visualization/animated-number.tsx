// A number whose new value grows in while the old one shrinks away; the first value shows at once.
// The swap is drawn by the renders of the breath around it (see useSwap), so it has to be drawn
// again on every frame of the breath, as the drawings that show it are.
import { cn } from '../../lib/cn';
import { easeOut, useSwap } from '../../lib/useSwap';

export const NUMBER_SWAP_S = 0.3;

export function AnimatedNumber({ value, className }: { value: number; className?: string }) {
  const swap = useSwap(value, NUMBER_SWAP_S * 1000, performance.now());
  const e = easeOut(swap.t);
  return (
    <span className={cn('relative inline-grid place-items-center', className)}>
      {swap.previous !== null && (
        <span
          key={`out-${swap.previous}`}
          aria-hidden
          className="col-start-1 row-start-1 tabular-nums"
          style={{ opacity: 1 - e, transform: `scale(${1 - e})` }}
        >
          {swap.previous}
        </span>
      )}
      <span
        key={value}
        className="col-start-1 row-start-1 tabular-nums"
        style={swap.t < 1 ? { opacity: e, transform: `scale(${e})` } : undefined}
      >
        {value}
      </span>
    </span>
  );
}
