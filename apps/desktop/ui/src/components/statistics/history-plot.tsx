// The history chart's plot: the bars of the range with their axes, grid and tooltip. The charting
// library is a good part of the statistics code: it is a chunk of its own, loaded once the
// section's figures are on screen, so that they never wait for it.
import { useState } from 'react';
import { Bar, BarChart, CartesianGrid, Cell, ResponsiveContainer, Tooltip as ChartTooltip, XAxis, YAxis } from 'recharts';
import { axisLabel, percent, count, tooltipLabel, type Bar as BarData, type HistoryMetric, type Period } from './stats-math';

const tick = { fontSize: 10, fill: 'var(--muted-foreground)' };

function BarTooltip({
  active,
  payload,
  period,
  format,
}: {
  active?: boolean;
  payload?: { payload: BarData }[];
  period: Period;
  format: (v: number) => string;
}) {
  const bar = active ? payload?.[0]?.payload : undefined;
  if (!bar) return null;
  return (
    <div data-chart-tooltip className="popover-surface rounded-md border px-2 py-1 text-xs text-popover-foreground shadow-md">
      <div className="font-bold tabular-nums">{format(bar.value)}</div>
      <div className="text-muted-foreground">{tooltipLabel(bar.date, period)}</div>
    </div>
  );
}

export function HistoryPlot({
  bars,
  period,
  metric,
  format,
}: {
  bars: BarData[];
  period: Period;
  metric: HistoryMetric;
  format: (v: number) => string;
}) {
  const [hovered, setHovered] = useState<number | null>(null);
  return (
    <ResponsiveContainer width="100%" height="100%">
      <BarChart data={bars} margin={{ top: 4, right: 0, bottom: 0, left: -12 }} onMouseLeave={() => setHovered(null)}>
        <CartesianGrid vertical={false} stroke="var(--border)" />
        <XAxis
          dataKey="key"
          tickLine={false}
          axisLine={false}
          tickMargin={6}
          minTickGap={12}
          tick={tick}
          tickFormatter={(key: string) => axisLabel(new Date(key), period, bars.length)}
        />
        {metric === 'completion_rate' ? (
          <YAxis
            tickLine={false}
            axisLine={false}
            width={44}
            tick={tick}
            domain={[0, 1]}
            ticks={[0, 0.25, 0.5, 0.75, 1]}
            tickFormatter={percent}
          />
        ) : (
          <YAxis
            tickLine={false}
            axisLine={false}
            width={44}
            tick={tick}
            domain={[0, 'auto']}
            allowDecimals={false}
            tickFormatter={count}
          />
        )}
        <ChartTooltip
          cursor={{ fill: 'var(--muted)', opacity: 0.3 }}
          content={<BarTooltip period={period} format={format} />}
          isAnimationActive={false}
        />
        <Bar dataKey="value" radius={[8, 8, 0, 0]} maxBarSize={34} isAnimationActive={false} onMouseEnter={(_, i) => setHovered(i)}>
          {bars.map((bar, i) => (
            <Cell key={bar.key} fill={i === hovered ? 'var(--secondary)' : 'var(--primary)'} />
          ))}
        </Bar>
      </BarChart>
    </ResponsiveContainer>
  );
}
