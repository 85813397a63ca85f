// The history bar chart: completion rate or breaths per day, week, month or year of a range.
import { useEffect, useMemo, useState } from 'react';
import { Bar, BarChart, CartesianGrid, Cell, ResponsiveContainer, Tooltip as ChartTooltip, XAxis, YAxis } from 'recharts';
import type { AggregationStats } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { useStatisticsContext } from '../../providers/statistics';
import { SegmentedControl, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/layers';
import { Pending, StatisticsCard } from './parts';
import {
  CHART_PERIODS,
  METRICS,
  PRESETS,
  axisLabel,
  chartBars,
  count,
  percent,
  presetOf,
  presetQuery,
  tooltipLabel,
  type Bar as BarData,
  type HistoryMetric,
  type Period,
  type StatsPeriodPreset,
} from './stats-math';

const tick = { fontSize: 10, fill: 'var(--muted-foreground)' };

/**
 * False until a frame has been painted since the caller mounted. The plot's first drawing costs
 * more than the rest of the section together (the chart measures its box, then lays out its axes
 * and bars in several passes); drawn a frame later, in its box of fixed height, it no longer holds
 * back the figures around it.
 */
function useAfterFirstPaint(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    if (painted) return;
    // An update asked for in a frame's callback is rendered after that frame is painted.
    const frame = requestAnimationFrame(() => setPainted(true));
    return () => cancelAnimationFrame(frame);
  }, [painted]);
  return painted;
}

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

export function HistoryChart({
  preset: fixedPreset,
  initialPreset = 'week',
  initialMetric = 'completion_rate',
}: {
  preset?: StatsPeriodPreset;
  initialPreset?: StatsPeriodPreset;
  initialMetric?: HistoryMetric;
}) {
  const { useStatistics } = useStatisticsContext();
  const [ownPreset, setOwnPreset] = useState(initialPreset);
  const preset = fixedPreset ?? ownPreset;
  const [metric, setMetric] = useState(initialMetric);
  const [period, setPeriod] = useState<Period>(presetOf(preset).period);
  const [hovered, setHovered] = useState<number | null>(null);

  // A new preset starts at its own default period.
  const [periodFor, setPeriodFor] = useState(preset);
  if (periodFor !== preset) {
    setPeriodFor(preset);
    setPeriod(presetOf(preset).period);
  }

  // "Now" is fixed when the preset or the period changes.
  const query = useMemo(() => presetQuery(preset, period), [preset, period]);
  const result = useStatistics(query);

  // The last answer stays on screen while a new query of the same period has none.
  const [last, setLast] = useState<{ period: string; data: AggregationStats } | null>(null);
  useEffect(() => {
    if (result.data) setLast({ period: query.period, data: result.data });
  }, [result.data, query.period]);
  const shown = result.data ?? (last && last.period === query.period ? last.data : undefined);

  const format = metric === 'completion_rate' ? percent : count;
  const bars = useMemo(
    () => chartBars(shown, query.created_date_filter, period, metric),
    [shown, query.created_date_filter, period, metric],
  );
  // No figure before the answer: the total keeps its place, empty, until it is known.
  const total = shown ? (metric === 'completion_rate' ? shown.total.computed.completion_rate : shown.total.stats.breath_cycle_count) : null;
  const empty = shown !== undefined && bars.every((b) => b.value === 0);
  const drawn = useAfterFirstPaint();
  const label = presetOf(preset).label;

  return (
    <StatisticsCard data-history-chart={period}>
      <div className="flex items-baseline justify-between gap-2">
        <span className="text-sm font-bold">{metric === 'completion_rate' ? 'Completion rate' : 'Breaths taken'}</span>
        <span className="text-xs text-muted-foreground">
          <span className="font-semibold text-foreground tabular-nums" data-chart-total>
            {total === null ? <Pending /> : format(total)}
          </span>{' '}
          {label.toLowerCase()}
        </span>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {fixedPreset === undefined && (
          <SegmentedControl
            value={preset}
            onValueChange={setOwnPreset}
            options={PRESETS.map((p) => ({ value: p.value, label: p.short }))}
          />
        )}
        <Select
          value={period}
          onValueChange={(p) => p && setPeriod(p as Period)}
          items={CHART_PERIODS.map((p) => ({ value: p, label: p }))}
        >
          <SelectTrigger size="sm" className="text-xs">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {CHART_PERIODS.map((p) => (
              <SelectItem key={p} value={p}>
                {p}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <SegmentedControl className="ml-auto" value={metric} onValueChange={setMetric} options={METRICS} />
      </div>
      <div className="relative h-44 w-full">
        <div className={cn('size-full', result.isFetching && shown !== undefined && 'opacity-50')} data-bars={bars.length}>
          {drawn ? (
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
          ) : (
            <div className="size-full" data-pending data-plot-waiting />
          )}
        </div>
        {empty && (
          <div className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm text-muted-foreground">
            No sessions in this period
          </div>
        )}
      </div>
    </StatisticsCard>
  );
}
