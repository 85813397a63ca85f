import type { ReactNode } from 'react';

export type RingColors = { gradient: string[] } | { steps: { from: number; color: string }[] };

/** The arc's colour for a value 0 to 100. */
export function ringColor(value: number, colors?: RingColors): string {
  const v = Math.min(100, Math.max(0, value));
  if (!colors) return 'var(--color-primary)';
  if ('gradient' in colors) {
    const list = colors.gradient;
    if (list.length === 0) return 'var(--color-primary)';
    if (list.length === 1) return list[0];
    const position = (v / 100) * (list.length - 1);
    const i = Math.min(Math.floor(position), list.length - 2);
    const f = position - i;
    if (f === 0) return list[i];
    return `color-mix(in oklch, ${list[i + 1]} ${(f * 100).toFixed(2)}%, ${list[i]})`;
  }
  const steps = [...colors.steps].sort((a, b) => a.from - b.from);
  if (steps.length === 0) return 'var(--color-primary)';
  let chosen = steps[0];
  for (const step of steps) if (step.from <= v) chosen = step;
  return chosen.color;
}

export function ProgressRing({
  value = 0,
  size = 80,
  strokeWidth = 8,
  showPercent = true,
  children,
  animationDurationMs = 300,
  colors,
}: {
  value?: number;
  size?: number;
  strokeWidth?: number;
  showPercent?: boolean;
  children?: ReactNode;
  animationDurationMs?: number;
  colors?: RingColors;
}) {
  const radius = (size - strokeWidth) / 2;
  const circumference = 2 * Math.PI * radius;
  const offset = circumference - (value / 100) * circumference;
  const seconds = (animationDurationMs / 1000).toFixed(1);
  const transition = `stroke-dashoffset ${seconds}s ease-in-out, stroke ${seconds}s ease-in-out`;
  return (
    <div className="relative inline-flex items-center justify-center" style={{ width: size, height: size }}>
      <svg width={size} height={size} className="-rotate-90" aria-hidden>
        <circle cx={size / 2} cy={size / 2} r={radius} fill="none" stroke="rgb(0 0 0 / 0.3)" strokeWidth={strokeWidth} />
        <circle
          data-arc
          cx={size / 2}
          cy={size / 2}
          r={radius}
          fill="none"
          stroke={ringColor(value, colors)}
          strokeWidth={strokeWidth}
          strokeLinecap="round"
          strokeDasharray={circumference}
          strokeDashoffset={offset}
          style={{ transition }}
        />
      </svg>
      <div className="absolute inset-0 flex items-center justify-center">
        {children ?? (showPercent && <span className="text-xs font-semibold">{Math.round(value)}%</span>)}
      </div>
    </div>
  );
}
