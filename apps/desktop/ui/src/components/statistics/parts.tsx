// The pieces the statistics section is built from: its card, a figure with an optional hint, and
// the segmented bar of the anatomy and sessions cards.
import { cloneElement, useState, type ReactElement, type ReactNode } from 'react';
import { cn } from '../../lib/cn';
import { Tooltip } from '../ui/layers';
import { share } from './stats-math';

export const PHASE_COLOURS = {
  inhale: '#8b7efc',
  holdIn: '#624ad3',
  exhale: 'var(--color-secondary-400)',
  holdOut: 'var(--color-secondary-700)',
};
export const END_COLOURS = { finished: '#8b7efc', snoozed: '#624ad3', skipped: 'var(--color-secondary-400)' };

export function StatisticsCard({
  className,
  children,
  ...rest
}: {
  className?: string;
  children?: ReactNode;
  [data: `data-${string}`]: string;
}) {
  return (
    <div className={cn('flex flex-col gap-5 rounded-[0.625rem] bg-muted/30 p-3 dark:bg-muted/20', className)} {...rest}>
      {children}
    </div>
  );
}

/**
 * The place of a figure whose answer has not come yet: a faint bar about two figures wide, so that
 * nothing reads as a zero and nothing moves when the figure arrives.
 */
export function Pending({ className }: { className?: string }) {
  return (
    <span
      data-pending
      aria-hidden
      className={cn('inline-block h-[0.75em] w-[2.2ch] animate-pulse rounded-sm bg-foreground/10 align-[-0.05em]', className)}
    />
  );
}

/**
 * A tooltip whose machinery is mounted when the pointer first comes over its element. The section
 * has a score of hints; made with the section, they cost as much as its figures, which then wait
 * for them. The element is drawn anew under the pointer, whose next move opens the tip.
 */
export function HintTooltip({ content, children }: { content: string; children: ReactElement<{ onPointerEnter?: () => void }> }) {
  const [armed, setArmed] = useState(false);
  if (armed) return <Tooltip content={content}>{children}</Tooltip>;
  return cloneElement(children, { onPointerEnter: () => setArmed(true) });
}

/** A value in bold tabular digits above its label; a hint underlines the label and is the tooltip. */
export function Figure({ label, value, hint }: { label: string; value: ReactNode; hint?: string }) {
  const body = (
    <div className="flex min-w-0 flex-col gap-0.5" data-figure={label}>
      <span className="text-base font-bold tabular-nums">{value}</span>
      <span className={cn('text-xs text-muted-foreground', hint && 'w-fit underline decoration-dotted underline-offset-2')}>{label}</span>
    </div>
  );
  return hint ? <HintTooltip content={hint}>{body}</HintTooltip> : body;
}

export function Figures({ children }: { children?: ReactNode }) {
  return <div className="grid grid-cols-2 gap-x-3 gap-y-3 @lg:grid-cols-3">{children}</div>;
}

export interface Segment {
  label: string;
  value: number;
  colour: string;
  /** The value as shown in the legend and the tooltip. */
  text: string;
}

export function SegmentedBar({ label, segments }: { label: string; segments: Segment[] }) {
  const sum = segments.reduce((a, s) => a + (s.value > 0 ? s.value : 0), 0);
  return (
    <div className="flex flex-col gap-2">
      <div role="img" aria-label={label} className="flex h-2.5 w-full gap-0.5 overflow-hidden rounded-full bg-foreground/5">
        {segments
          .filter((s) => s.value > 0)
          .map((s) => (
            <HintTooltip key={s.label} content={`${s.label}: ${s.text} (${Math.round(share(s.value, sum) * 100)}%)`}>
              <div
                className="h-full first:rounded-l-full last:rounded-r-full"
                style={{ flexGrow: s.value, flexBasis: 0, background: s.colour }}
              />
            </HintTooltip>
          ))}
      </div>
      <div className="grid grid-cols-2 gap-x-3 gap-y-1">
        {segments.map((s) => (
          <div key={s.label} className="flex items-center gap-1.5 text-xs" data-legend={s.label}>
            <span className="size-2 shrink-0 rounded-full" style={{ background: s.colour }} />
            <span className="text-muted-foreground">{s.label}</span>
            <span className="ml-auto font-medium tabular-nums">{s.text}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
