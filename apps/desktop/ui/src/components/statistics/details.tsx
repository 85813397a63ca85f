// The details under the chart: volume, breath anatomy, rhythm and how sessions ended.
import { useMemo, useState } from 'react';
import type { SessionInsights } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { useStatisticsContext } from '../../providers/statistics';
import { END_COLOURS, Figure, Figures, HintTooltip, PHASE_COLOURS, SegmentedBar, StatisticsCard } from './parts';
import { count, duration, oneDecimal, percent, presetFilter, share, weekdayNames, type StatsPeriodPreset } from './stats-math';

const TIMES_OF_DAY = [
  { key: 'morning', label: 'Morning', hours: '05–12' },
  { key: 'afternoon', label: 'Afternoon', hours: '12–17' },
  { key: 'evening', label: 'Evening', hours: '17–22' },
  { key: 'night', label: 'Night', hours: '22–05' },
] as const;

const dash = '–';
const positive = (n: number | null | undefined, text: (n: number) => string) => (n && n > 0 ? text(n) : dash);

function DetailsCard({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <StatisticsCard className="@container gap-4" data-details-card={title}>
      <span className="text-sm font-bold">{title}</span>
      {children}
    </StatisticsCard>
  );
}

function Volume({ insights, preset }: { insights: SessionInsights; preset: StatsPeriodPreset }) {
  const first = insights.first_session_date
    ? new Date(insights.first_session_date).toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' })
    : dash;
  return (
    <DetailsCard title="Volume">
      <Figures>
        <Figure label="Breathing time" value={duration(insights.total_breathing_seconds)} />
        <Figure label="Sessions" value={count(insights.totals.computed.session_count)} />
        <Figure label="Breaths taken" value={count(insights.totals.stats.breath_cycle_count)} />
        <Figure label="Avg session" value={duration(insights.avg_session_seconds)} />
        <Figure label="Longest session" value={duration(insights.longest_session_seconds)} />
        <Figure label="Breaths per session" value={oneDecimal(insights.avg_breaths_per_session)} />
      </Figures>
      <p className="text-xs text-muted-foreground">
        {preset === 'all' ? 'Breathing since' : 'First session in period'} {first}
      </p>
    </DetailsCard>
  );
}

function Anatomy({ insights }: { insights: SessionInsights }) {
  const s = insights.totals.stats;
  const phases = [
    { label: 'Inhale', value: s.inhalation_seconds_total, colour: PHASE_COLOURS.inhale },
    { label: 'Hold in', value: s.in_hold_seconds_total, colour: PHASE_COLOURS.holdIn },
    { label: 'Exhale', value: s.exhalation_seconds_total, colour: PHASE_COLOURS.exhale },
    { label: 'Hold out', value: s.out_hold_seconds_total, colour: PHASE_COLOURS.holdOut },
  ].map((p) => ({ ...p, value: p.value ?? 0, text: duration(p.value ?? 0) }));
  return (
    <DetailsCard title="Breath anatomy">
      <SegmentedBar label="Time spent per breath phase" segments={phases} />
      <Figures>
        <Figure
          label="Inhale : exhale"
          value={positive(insights.exhale_inhale_ratio, (n) => `1 : ${oneDecimal(n)}`)}
          hint="A longer exhale than inhale helps the body settle."
        />
        <Figure label="Avg breath" value={positive(insights.avg_breath_seconds, (n) => `${oneDecimal(n)}s`)} />
        <Figure
          label="Breaths per minute"
          value={positive(insights.breaths_per_minute, oneDecimal)}
          hint="Around 6 per minute is often called resonance breathing."
        />
      </Figures>
    </DetailsCard>
  );
}

function Rhythm({ insights }: { insights: SessionInsights }) {
  const times = TIMES_OF_DAY.map((t) => ({ ...t, count: insights.time_of_day[t.key] ?? 0 }));
  const mostTimes = Math.max(...times.map((t) => t.count));
  const weekdays = weekdayNames();
  const mostDays = Math.max(...insights.weekday_counts);
  return (
    <DetailsCard title="Rhythm">
      <div className="flex flex-col gap-1.5">
        {times.map((t) => (
          <HintTooltip key={t.key} content={`${t.label} (${t.hours}): ${t.count} sessions`}>
            <div className="grid grid-cols-[5.5rem_1fr_2rem] items-center gap-2 text-xs" data-time-of-day={t.key}>
              <span className="text-muted-foreground">{t.label}</span>
              <span className="h-1.5 overflow-hidden rounded-full bg-foreground/5">
                <span className="block h-full rounded-full bg-primary" style={{ width: `${share(t.count, mostTimes) * 100}%` }} />
              </span>
              <span className="text-right tabular-nums">{count(t.count)}</span>
            </div>
          </HintTooltip>
        ))}
      </div>
      <div className="grid grid-cols-7 gap-1.5">
        {insights.weekday_counts.map((n, i) => (
          <HintTooltip key={i} content={`${weekdays[i].long}: ${n} sessions`}>
            <div className="flex flex-col items-center gap-1 text-xs">
              <span className="tabular-nums">{count(n)}</span>
              <span className="flex h-12 w-full max-w-6 items-end overflow-hidden rounded-md bg-foreground/5">
                <span className="block w-full rounded-md bg-primary" style={{ height: `${share(n, mostDays) * 100}%` }} />
              </span>
              <span className="text-muted-foreground">{weekdays[i].narrow}</span>
            </div>
          </HintTooltip>
        ))}
      </div>
      <Figures>
        <Figure label="Days practiced" value={`${count(insights.active_days)} of ${count(insights.span_days)}`} />
        <Figure label="Consistency" value={percent(insights.consistency)} />
      </Figures>
    </DetailsCard>
  );
}

function Sessions({ insights }: { insights: SessionInsights }) {
  const s = insights.totals.stats;
  const sessions = insights.totals.computed.session_count;
  const ends = [
    { label: 'Finished', value: s.finished_session_count_total, colour: END_COLOURS.finished },
    { label: 'Snoozed', value: s.snoozed_session_count_total, colour: END_COLOURS.snoozed },
    { label: 'Skipped', value: s.skipped_session_count_total, colour: END_COLOURS.skipped },
  ].map((e) => ({ ...e, text: `${count(e.value)} · ${percent(share(e.value, sessions))}` }));
  const endedEarly = s.skipped_session_count_total + s.snoozed_session_count_total;
  return (
    <DetailsCard title="Sessions">
      <SegmentedBar label="How sessions ended" segments={ends} />
      <Figures>
        <Figure label="Avg completion" value={percent(insights.totals.computed.completion_rate)} />
        <Figure
          label="Progress when ended early"
          value={endedEarly > 0 ? percent(insights.partial_completion_avg) : dash}
          hint="Every breath taken counts, even in sessions that ended early."
        />
      </Figures>
    </DetailsCard>
  );
}

export function StatsDetails({ preset }: { preset: StatsPeriodPreset }) {
  const { useStatsInsights } = useStatisticsContext();
  const query = useMemo(() => ({ created_date_filter: presetFilter(preset) }), [preset]);
  const result = useStatsInsights(query);
  // The last answer stays shown, dimmed, while a new query has none.
  const [last, setLast] = useState<SessionInsights | null>(null);
  if (result.data && result.data !== last) setLast(result.data);
  const insights = result.data ?? last;
  const waiting = result.data === undefined && result.isFetching;

  return (
    <div className="@container flex flex-col gap-3" data-stats-details>
      <span className="text-sm font-bold">Details</span>
      {insights &&
        (insights.totals.computed.session_count === 0 ? (
          <StatisticsCard className={cn(waiting && 'opacity-50')}>
            <p className="text-sm text-muted-foreground" data-details-empty>
              {preset === 'all' ? 'Detailed stats appear after your first session.' : 'No sessions in this period.'}
            </p>
          </StatisticsCard>
        ) : (
          <div className={cn('grid grid-cols-1 gap-3 @3xl:grid-cols-2', waiting && 'opacity-50')}>
            <Volume insights={insights} preset={preset} />
            <Anatomy insights={insights} />
            <Rhythm insights={insights} />
            <Sessions insights={insights} />
          </div>
        ))}
    </div>
  );
}
