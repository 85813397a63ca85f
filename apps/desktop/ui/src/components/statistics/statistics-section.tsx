// The "Statistics" section: today, the weekly streak, the history chart and the details.
import { useState, type ReactNode } from 'react';
import { useStatisticsContext } from '../../providers/statistics';
import { SettingsCard } from '../settings/form';
import { WeeklyStreak } from '../streaks/streak-widget';
import { ProgressRing } from '../ui/progress-ring';
import { SegmentedControl } from '../ui/layers';
import { StatsDetails } from './details';
import { HistoryChart } from './history-chart';
import { Pending, StatisticsCard } from './parts';
import { weekDays } from '../../lib/helpers/calendar';
import { loadStatistics, loadStatsInsights, loadStreaks, loadTodaysStreakCompletionProgress, queryKeys } from '../../lib/queries';
import type { QueryClient, QueryOptions } from '../../lib/query/client';
import { recentStreakQuery } from '../streaks/streak-math';
import { PRESETS, presetFilter, presetOf, presetQuery, ratePercent, todayQuery, type StatsPeriodPreset } from './stats-math';

function StatRow({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 text-sm" data-stat={label}>
      <span className="text-muted-foreground">{label}</span>
      <span className="font-medium tabular-nums">{value}</span>
    </div>
  );
}

function TodayCard() {
  const { useStatistics } = useStatisticsContext();
  // Built on every render, so that the card follows the date.
  const today = useStatistics(todayQuery()).data?.total;
  const sessions = today?.computed.session_count;
  const rate = today ? today.computed.completion_rate * 100 : null;
  // Until today's answer comes the ring is an empty track and the figures keep their places.
  const figure = (value: () => ReactNode) => (today ? value() : <Pending />);
  return (
    <StatisticsCard className="w-full" data-today-card>
      <div className="flex items-baseline justify-between gap-2">
        <span className="text-sm font-bold">Today</span>
        <span className="text-xs text-muted-foreground">How its going.</span>
      </div>
      <div className="flex items-center gap-6">
        <div className="flex flex-col items-center gap-2">
          <span className="text-xs text-muted-foreground">Session completion rate</span>
          <ProgressRing value={rate !== null && Number.isFinite(rate) ? rate : 0} size={100} strokeWidth={8}>
            {rate === null ? <Pending /> : undefined}
          </ProgressRing>
        </div>
        <div className="flex min-w-0 grow flex-col gap-1.5">
          <span className="text-xs text-muted-foreground">Stats</span>
          <StatRow label="Sessions" value={figure(() => sessions)} />
          <StatRow label="Breaths taken" value={figure(() => today!.stats.breath_cycle_count)} />
          <StatRow label="Skip rate" value={figure(() => ratePercent(today!.stats.skipped_session_count_total, sessions!))} />
          <StatRow label="Snooze rate" value={figure(() => ratePercent(today!.stats.snoozed_session_count_total, sessions!))} />
        </div>
      </div>
    </StatisticsCard>
  );
}

/**
 * Asks for the answers the section shows first (today, the week's streaks and progress, the last
 * seven days' chart and details) under the keys its parts use, while the section it replaces is
 * still on screen: the parts find them fetching or fetched. Settles once every one has come.
 */
export function prefetchStatistics(client: QueryClient, now: Date = new Date()): Promise<void> {
  const week = presetQuery('week', undefined, now);
  const streaks = recentStreakQuery(weekDays(now), now);
  const insights = { created_date_filter: presetFilter('week', now) };
  const asks: QueryOptions<unknown>[] = [
    { queryKey: queryKeys.statistics(todayQuery(now)), queryFn: () => loadStatistics(todayQuery(now)) },
    { queryKey: queryKeys.streaks(streaks), queryFn: () => loadStreaks(streaks) },
    { queryKey: queryKeys.todaysProgress, queryFn: () => loadTodaysStreakCompletionProgress() },
    { queryKey: queryKeys.statistics(week), queryFn: () => loadStatistics(week) },
    { queryKey: queryKeys.insights(insights), queryFn: () => loadStatsInsights(insights) },
  ];
  const answered = asks.map((options) => {
    const query = client.getQuery(options);
    return query.state.status === 'idle' || query.state.fetchStatus === 'fetching' ? query.fetch() : null;
  });
  // Settles once every answer has come (or failed: a fetch never rejects).
  return Promise.all(answered).then(() => {});
}

export function StatisticsSection() {
  const [preset, setPreset] = useState<StatsPeriodPreset>('week');
  return (
    <SettingsCard description="Breath statistics">
      <div className="@container flex flex-col gap-5" data-statistics-section>
        <div className="flex flex-col gap-3 @5xl:flex-row">
          <TodayCard />
          <WeeklyStreak className="w-full" />
        </div>
        <div className="flex items-center gap-2">
          <span className="text-sm font-bold">History</span>
          <span className="text-xs text-muted-foreground">{presetOf(preset).label}</span>
          <SegmentedControl
            className="ml-auto"
            value={preset}
            onValueChange={setPreset}
            options={PRESETS.map((p) => ({ value: p.value, label: p.short }))}
          />
        </div>
        <HistoryChart preset={preset} />
        <StatsDetails preset={preset} />
      </div>
    </SettingsCard>
  );
}
