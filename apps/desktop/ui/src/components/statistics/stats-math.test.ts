import { afterEach, describe, expect, it } from 'vitest';
import type { AggregationGroupStatsWithComputed, AggregationStats } from '../../lib/bindings';
import { dayLetter, dayStates, reachesBack, recentStreakQuery, StreakProgress } from '../streaks/streak-math';
import {
  axisLabel,
  chartBars,
  count,
  duration,
  percent,
  presetFilter,
  presetQuery,
  ratePercent,
  tooltipLabel,
  weekdayNames,
} from './stats-math';

// Node re-reads TZ when it changes; each case runs its dates in a zone of its own.
const originalZone = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalZone;
});
function inZone<T>(zone: string, fn: () => T): T {
  process.env.TZ = zone;
  return fn();
}

const group = (completion_rate: number, breath_cycle_count = 0): AggregationGroupStatsWithComputed => ({
  stats: {
    completion_total: 0,
    finished_session_count_total: 0,
    skipped_session_count_total: 0,
    snoozed_session_count_total: 0,
    breath_cycle_count,
    inhalation_seconds_total: 0,
    in_hold_seconds_total: 0,
    exhalation_seconds_total: 0,
    out_hold_seconds_total: 0,
  },
  computed: { session_count: 1, completion_rate },
});
const answer = (groups: Record<string, AggregationGroupStatsWithComputed>): AggregationStats => ({
  total: group(0),
  period_groups: groups,
});

describe('history ranges', () => {
  it.each([
    // zone, now (local), preset, from, to (as UTC texts)
    ['Europe/Helsinki', [2025, 2, 12, 15], 'week', '2025-03-05T22:00:00.000Z', '2025-03-12T21:59:59.999Z'],
    ['America/New_York', [2025, 2, 12, 15], 'month', '2025-02-11T05:00:00.000Z', '2025-03-13T03:59:59.999Z'],
    ['UTC', [2024, 5, 15, 9], 'year', '2023-06-16T00:00:00.000Z', '2024-06-15T23:59:59.999Z'],
    // 29 February a year back rolls over to 1 March; the range starts the day after.
    ['UTC', [2024, 1, 29, 9], 'year', '2023-03-02T00:00:00.000Z', '2024-02-29T23:59:59.999Z'],
  ] as const)('%s %j %s', (zone, now, preset, from, to) => {
    inZone(zone, () => {
      const [y, m, d, h] = now;
      expect(presetFilter(preset, new Date(y, m, d, h))).toEqual({ from, to });
    });
  });

  it('all time has no filter; the preset gives the default period unless one is chosen', () => {
    expect(presetQuery('all')).toEqual({ period: 'Month', created_date_filter: null });
    expect(presetQuery('week', 'Week').period).toBe('Week');
    expect(presetQuery('year').period).toBe('Month');
  });
});

describe('chart bars', () => {
  it.each([
    // zone, now, preset, period, bars, first label, last label
    ['Europe/Helsinki', [2025, 2, 12, 15], 'week', 'Day', 7, 'Thu', 'Wed'],
    ['Pacific/Auckland', [2025, 2, 12, 1], 'week', 'Day', 7, 'Thu', 'Wed'],
    ['America/Los_Angeles', [2025, 2, 12, 23], 'month', 'Day', 30, 'Feb 11', 'Mar 12'],
    ['UTC', [2024, 5, 15, 9], 'year', 'Month', 13, 'Jun', 'Jun'],
    ['Asia/Tokyo', [2024, 5, 30, 9], 'year', 'Month', 12, 'Jul', 'Jun'],
    ['UTC', [2024, 5, 15, 9], 'week', 'Week', 2, 'Jun 3', 'Jun 10'],
  ] as const)('%s %j %s by %s', (zone, now, preset, period, n, first, last) => {
    inZone(zone, () => {
      const [y, m, d, h] = now;
      const at = new Date(y, m, d, h);
      const bars = chartBars(undefined, presetFilter(preset, at), period, 'completion_rate', at);
      expect(bars.length).toBe(n);
      expect(axisLabel(bars[0].date, period, bars.length)).toBe(first);
      expect(axisLabel(bars.at(-1)!.date, period, bars.length)).toBe(last);
      expect(bars.every((b) => b.value === 0)).toBe(true);
    });
  });

  it('all time without sessions is one bar for this month, also where UTC is in another month', () => {
    for (const [zone, now] of [
      ['Pacific/Kiritimati', new Date('2025-02-28T12:00:00Z')], // 1 March locally
      ['Pacific/Pago_Pago', new Date('2025-03-01T05:00:00Z')], // 28 February locally
      ['Europe/Helsinki', new Date('2025-03-12T12:00:00Z')],
    ] as const) {
      inZone(zone, () => {
        const bars = chartBars(answer({}), null, 'Month', 'completion_rate', now);
        expect(
          bars.map((b) => b.key),
          zone,
        ).toEqual([`${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-01T00:00:00.000Z`]);
      });
    }
  });

  it('groups land in their buckets by the key date; all time starts at the earliest group', () => {
    inZone('America/Havana', () => {
      const now = new Date(2025, 2, 12, 12);
      const data = answer({
        '2025-01-06T00:00:00Z': group(0.5, 10),
        '2025-01-08T00:00:00Z': group(0.25, 4),
        '2025-03-09T00:00:00Z': group(1, 7),
      });
      const weeks = chartBars(data, null, 'Week', 'breath_cycles', now);
      expect(weeks[0]).toMatchObject({ key: '2025-01-06T00:00:00.000Z', value: 14 });
      expect(weeks.at(-1)).toMatchObject({ key: '2025-03-10T00:00:00.000Z', value: 0 });
      expect(weeks.find((b) => b.key === '2025-03-03T00:00:00.000Z')?.value).toBe(7);
      expect(weeks.length).toBe(10);
      const months = chartBars(data, null, 'Month', 'completion_rate', now);
      expect(months.map((b) => b.value)).toEqual([0.75, 0, 1]);
    });
  });

  it('labels and tooltips per period', () => {
    const d = new Date('2024-02-29T00:00:00Z');
    expect([axisLabel(d, 'Day', 30), axisLabel(d, 'Month', 12), axisLabel(d, 'Year', 3)]).toEqual(['Feb 29', 'Feb', '2024']);
    expect(['Day', 'Week', 'Month', 'Year'].map((p) => tooltipLabel(d, p as 'Day'))).toEqual([
      'Thu, Feb 29',
      'Week of Feb 29',
      'February 2024',
      '2024',
    ]);
  });
});

describe('number formats', () => {
  it.each([
    [duration(3600), '1h'],
    [duration(3661), '1h 1m'],
    [duration(61), '1m 1s'],
    [duration(60), '1m'],
    [duration(0), '0s'],
    [duration(59.6), '1m'],
    [percent(0.995), '100%'],
    [percent(0.734), '73%'],
    [count(12345), '12K'],
    [count(9999), '9,999'],
    [ratePercent(0, 0), '0%'],
    [ratePercent(1, 3), '33%'],
  ])('%s is %s', (got, expected) => {
    expect(got).toBe(expected);
  });

  it('weekday names come Monday first', () => {
    expect(weekdayNames().map((w) => w.long)).toEqual(['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']);
    expect(weekdayNames()[0].narrow).toBe('M');
  });
});

describe('streak days', () => {
  const streaks = (...days: [string, 'practiced' | 'rest'][][]) => ({
    streaks: { streaks: days.map((s) => s.map(([date, kind]) => ({ kind, date, stats: null }) as never)) },
    computed: { current_streak: null, longest_streak: null },
  });

  it.each(['Europe/Helsinki', 'America/Havana', 'Pacific/Auckland'])('a week in %s', (zone) => {
    inZone(zone, () => {
      const now = new Date(2025, 2, 12, 9); // Wednesday
      const week = Array.from({ length: 7 }, (_, i) => new Date(2025, 2, 10 + i));
      const states = dayStates(
        week,
        streaks(
          [['2025-03-10T00:00:00Z', 'practiced']],
          [
            ['2025-03-12T00:00:00Z', 'rest'],
            ['2025-03-13T00:00:00Z', 'practiced'],
          ],
        ),
        now,
      );
      expect(states).toEqual(['practiced', 'missed', 'rest', 'practiced', 'upcoming', 'upcoming', 'upcoming']);
      expect(week.map(dayLetter).join('')).toBe('MTWTFSS');
      // Without an answer no past day and not today is shown missed: they are not known yet.
      expect(dayStates(week, undefined, now)).toEqual(['unknown', 'unknown', 'unknown', 'upcoming', 'upcoming', 'upcoming', 'upcoming']);
    });
  });

  it('the recent weeks asked for, and whether the current streak may reach back past them', () => {
    inZone('Europe/Helsinki', () => {
      const now = new Date(2025, 2, 12, 9); // Wednesday 12 March
      const week = Array.from({ length: 7 }, (_, i) => new Date(2025, 2, 10 + i));
      const query = recentStreakQuery(week, now);
      // From Monday 13 January (eight weeks before the shown Monday) to the end of today.
      expect(query.created_date_filter).toEqual({
        from: new Date(2025, 0, 13).toISOString(),
        to: new Date(2025, 2, 12, 23, 59, 59, 999).toISOString(),
      });
      const current = (first: string | null) => ({
        streaks: { streaks: [] },
        computed: { current_streak: first ? [{ kind: 'practiced', date: first, stats: null } as never] : null, longest_streak: null },
      });
      expect(
        [null, '2025-01-13T00:00:00Z', '2025-01-20T00:00:00Z', '2025-01-21T00:00:00Z', '2025-03-01T00:00:00Z'].map((first) =>
          reachesBack(current(first), query),
        ),
      ).toEqual([false, true, true, false, false]);
    });
  });

  it('progress helpers read whichever kind is present', () => {
    const p = { CompletionRate: { target: 0.7, current: 0.7, progress: 100 } };
    expect([StreakProgress.type(p), StreakProgress.unwrap(p).target, StreakProgress.isFinished(p)]).toEqual(['CompletionRate', 0.7, true]);
    expect(StreakProgress.isFinished({ MinSessionCount: { target: 3, current: 1, progress: 33.3 } })).toBe(false);
  });
});
