// The history bar chart: completion rate or breaths per day, week, month or year of a range.
import { useEffect, useMemo, useState } from 'react';
import type { AggregationStats } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { useStatisticsContext } from '../../providers/statistics';
import { SegmentedControl, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/layers';
import { Pending, StatisticsCard } from './parts';
import {
  CHART_PERIODS,
  METRICS,
  PRESETS,
  chartBars,
  count,
  percent,
  presetOf,
  presetQuery,
  type HistoryMetric,
  type Period,
  type StatsPeriodPreset,
} from './stats-math';

type PlotModule = typeof import('./history-plot');
let plotModule: PlotModule | null = null;
/** Fetches and runs the plot's code (the charting library) once; later calls share the load. */
let plotLoad: Promise<PlotModule> | null = null;
function loadHistoryPlot(): Promise<PlotModule> {
  plotLoad ??= import('./history-plot').then(
    (m) => (plotModule = m),
    (error: unknown) => {
      plotLoad = null;
      throw error;
    },
  );
  return plotLoad;
}

/**
 * The plot's code once a frame has been painted since the caller mounted, null before. The plot's
 * first drawing costs more than the rest of the section together (the chart measures its box,
 * then lays out its axes and bars in several passes), and its library is code of its own: drawn a
 * frame later, in its box of fixed height, it no longer holds back the figures around it.
 */
function usePlotAfterFirstPaint(): PlotModule | null {
  const [plot, setPlot] = useState<PlotModule | null>(null);
  useEffect(() => {
    if (plot) return;
    let live = true;
    // An update asked for in a frame's callback is rendered after that frame is painted.
    const frame = requestAnimationFrame(() => {
      if (plotModule) setPlot(plotModule);
      else
        loadHistoryPlot().then(
          (m) => live && setPlot(m),
          (error: unknown) => console.error('statistics: the chart could not be loaded', error),
        );
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
    };
  }, [plot]);
  return plot;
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
  // Kept as the answer comes, in the same render (an effect would draw the chart a second time).
  if (result.data && (last?.data !== result.data || last.period !== query.period)) setLast({ period: query.period, data: result.data });
  const shown = result.data ?? (last && last.period === query.period ? last.data : undefined);

  const format = metric === 'completion_rate' ? percent : count;
  const bars = useMemo(
    () => chartBars(shown, query.created_date_filter, period, metric),
    [shown, query.created_date_filter, period, metric],
  );
  // No figure before the answer: the total keeps its place, empty, until it is known.
  const total = shown ? (metric === 'completion_rate' ? shown.total.computed.completion_rate : shown.total.stats.breath_cycle_count) : null;
  const empty = shown !== undefined && bars.every((b) => b.value === 0);
  const plot = usePlotAfterFirstPaint();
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
          {plot ? (
            <plot.HistoryPlot bars={bars} period={period} metric={metric} format={format} />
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
