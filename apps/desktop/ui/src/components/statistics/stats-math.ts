// The statistics section's arithmetic: the history ranges and their queries, the chart's buckets
// and labels, and the number formats. The core keys a day, week, month or year by the UTC
// midnight that carries the local calendar date, so bucket dates are read in UTC fields.
import type { AggregationDateFilter, AggregationQuery, AggregationStats } from '../../lib/bindings';
import {
  addDays,
  addMonths,
  endOfDay,
  nextPeriodStart,
  startOfDay,
  startOfPeriod,
  utcDateOfLocalDay,
  type Period,
} from '../../lib/helpers/calendar';

export type { Period };
export type StatsPeriodPreset = 'week' | 'month' | 'year' | 'all';
export type HistoryMetric = 'completion_rate' | 'breath_cycles';

export const PRESETS: { value: StatsPeriodPreset; short: string; label: string; period: Period }[] = [
  { value: 'week', short: '7D', label: 'Last 7 days', period: 'Day' },
  { value: 'month', short: '30D', label: 'Last 30 days', period: 'Day' },
  { value: 'year', short: '12M', label: 'Last 12 months', period: 'Month' },
  { value: 'all', short: 'All', label: 'All time', period: 'Month' },
];

export const presetOf = (value: StatsPeriodPreset) => PRESETS.find((p) => p.value === value)!;

export const METRICS: { value: HistoryMetric; label: string }[] = [
  { value: 'completion_rate', label: 'Completion' },
  { value: 'breath_cycles', label: 'Breaths' },
];

export const CHART_PERIODS: Period[] = ['Day', 'Week', 'Month', 'Year'];

const filterOf = (from: Date, to: Date): AggregationDateFilter => ({ from: from.toISOString(), to: to.toISOString() });

/** The preset's range of local days through today, or null for all time. */
export function presetFilter(preset: StatsPeriodPreset, now: Date = new Date()): AggregationDateFilter | null {
  switch (preset) {
    case 'week':
      return filterOf(startOfDay(addDays(now, -6)), endOfDay(now));
    case 'month':
      return filterOf(startOfDay(addDays(now, -29)), endOfDay(now));
    case 'year':
      // The same date a year ago rolls over like the calendar does (29 February → 1 March).
      return filterOf(startOfDay(addDays(addMonths(now, -12), 1)), endOfDay(now));
    case 'all':
      return null;
  }
}

export function presetQuery(preset: StatsPeriodPreset, period?: Period, now: Date = new Date()): AggregationQuery {
  return { period: period ?? presetOf(preset).period, created_date_filter: presetFilter(preset, now) };
}

/** Today's range of local time, for the "Today" card. */
export function todayQuery(now: Date = new Date()): AggregationQuery {
  return { period: 'Day', created_date_filter: filterOf(startOfDay(now), endOfDay(now)) };
}

export interface Bar {
  /** The bucket start, as an RFC 3339 text. */
  key: string;
  date: Date;
  value: number;
}

const metricValue = (group: AggregationStats['total'], metric: HistoryMetric) =>
  (metric === 'completion_rate' ? group.computed.completion_rate : group.stats.breath_cycle_count) ?? 0;

/**
 * One bar per bucket of the range, with the group's value or 0. A filter's ends are read by their
 * local calendar dates; without one the range runs from the earliest group (or today) to today,
 * both read as the UTC midnight of the local date, so that an empty history is exactly one bar.
 */
export function chartBars(
  answer: AggregationStats | undefined,
  filter: AggregationDateFilter | null,
  period: Period,
  metric: HistoryMetric,
  now: Date = new Date(),
): Bar[] {
  const values = new Map<number, number>();
  let earliest: number | null = null;
  for (const [key, group] of Object.entries(answer?.period_groups ?? {})) {
    const keyDate = new Date(key);
    if (Number.isNaN(keyDate.getTime())) continue;
    const bucket = startOfPeriod(keyDate, period).getTime();
    values.set(bucket, (values.get(bucket) ?? 0) + metricValue(group, metric));
    earliest = earliest === null ? keyDate.getTime() : Math.min(earliest, keyDate.getTime());
  }
  const today = utcDateOfLocalDay(now);
  const first = filter ? utcDateOfLocalDay(new Date(filter.from)) : new Date(Math.min(today.getTime(), earliest ?? Infinity));
  const last = filter ? utcDateOfLocalDay(new Date(filter.to)) : today;
  const bars: Bar[] = [];
  const end = startOfPeriod(last, period).getTime();
  for (let d = startOfPeriod(first, period); d.getTime() <= end; d = nextPeriodStart(d, period)) {
    bars.push({ key: d.toISOString(), date: d, value: values.get(d.getTime()) ?? 0 });
  }
  return bars;
}

// Formatters are made once per kind: making one costs far more than formatting with it, and the
// section formats a few hundred values when it opens.
const formatters = new Map<string, Intl.DateTimeFormat | Intl.NumberFormat>();
function formatter<F extends Intl.DateTimeFormat | Intl.NumberFormat>(key: string, make: () => F): F {
  let f = formatters.get(key) as F | undefined;
  if (!f) {
    f = make();
    formatters.set(key, f);
  }
  return f;
}

const utc = (options: Intl.DateTimeFormatOptions) =>
  formatter(`date ${JSON.stringify(options)}`, () => new Intl.DateTimeFormat(undefined, { ...options, timeZone: 'UTC' }));

/** The label under a bar; bucket dates are formatted in UTC, which keeps their calendar date. */
export function axisLabel(date: Date, period: Period, barCount: number): string {
  switch (period) {
    case 'Day':
      return barCount <= 7 ? utc({ weekday: 'short' }).format(date) : utc({ day: 'numeric', month: 'short' }).format(date);
    case 'Week':
      return utc({ day: 'numeric', month: 'short' }).format(date);
    case 'Month':
      return utc({ month: 'short' }).format(date);
    case 'Year':
      return utc({ year: 'numeric' }).format(date);
  }
}

export function tooltipLabel(date: Date, period: Period): string {
  switch (period) {
    case 'Day':
      return utc({ weekday: 'short', day: 'numeric', month: 'short' }).format(date);
    case 'Week':
      return `Week of ${utc({ day: 'numeric', month: 'short' }).format(date)}`;
    case 'Month':
      return utc({ month: 'long', year: 'numeric' }).format(date);
    case 'Year':
      return utc({ year: 'numeric' }).format(date);
  }
}

// ---- number formats ----

export const percent = (fraction: number) => `${Math.round((fraction || 0) * 100)}%`;

export function count(n: number): string {
  const v = n || 0;
  const compact = v >= 10000;
  return formatter(compact ? 'compact' : 'count', () => new Intl.NumberFormat(undefined, compact ? { notation: 'compact' } : {})).format(v);
}

export const oneDecimal = (n: number) =>
  formatter('one decimal', () => new Intl.NumberFormat(undefined, { maximumFractionDigits: 1 })).format(n || 0);

export function duration(seconds: number): string {
  const total = Math.round(seconds || 0);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return m === 0 ? `${h}h` : `${h}h ${m}m`;
  if (m > 0) return s === 0 ? `${m}m` : `${m}m ${s}s`;
  return `${s}s`;
}

export const share = (part: number, whole: number) => (whole > 0 ? (part || 0) / whole : 0);

/** A part of the session count as a whole percent; "0%" when there are no sessions. */
export function ratePercent(part: number, sessions: number): string {
  const rate = (part / sessions) * 100;
  return `${Number.isFinite(rate) ? rate.toFixed(0) : 0}%`;
}

/** The seven narrow and long weekday names of the locale, Monday first. */
export function weekdayNames(): { narrow: string; long: string }[] {
  return Array.from({ length: 7 }, (_, i) => {
    const date = new Date(Date.UTC(2024, 0, 1 + i));
    return { narrow: utc({ weekday: 'narrow' }).format(date), long: utc({ weekday: 'long' }).format(date) };
  });
}
