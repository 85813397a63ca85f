// The weekly streak widget of the statistics section: this week's days against the user's rule,
// today's progress and the current streak; or, with streaks off, a card that turns them on.
import { Zap } from 'lucide-react';
import { useMemo } from 'react';
import blissful from '../../assets/mascot/zeduv-blissful 1.svg';
import type { StreaksAggregation } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { sameDay, weekDays } from '../../lib/helpers/calendar';
import { useStatisticsContext } from '../../providers/statistics';
import { useSettingsForm } from '../settings/form';
import { StatisticsCard } from '../statistics/parts';
import { Button } from '../ui/button';
import { currentStreakLength, dayLetter, dayStates, reachesBack, recentStreakQuery, StreakProgress } from './streak-math';
import { WeeklyStreakLayout } from './weekly-streak';

const ALL_TIME = { created_date_filter: null };

// The week's days and the current streak from the recent weeks' streaks; the whole history is
// asked for only when the current streak may reach back past them.
function ActiveWeeklyStreak({ week, className }: { week: Date[]; className?: string }) {
  const { useStreaks } = useStatisticsContext();
  const query = useMemo(() => recentStreakQuery(week), [week]);
  const recent = useStreaks(query).data;
  if (recent && reachesBack(recent, query)) return <LongWeeklyStreak week={week} recent={recent} className={className} />;
  return <WeeklyStreakCard week={week} streaks={recent} currentStreak={currentStreakLength(recent)} className={className} />;
}

function LongWeeklyStreak({ week, recent, className }: { week: Date[]; recent: StreaksAggregation; className?: string }) {
  const { useStreaks } = useStatisticsContext();
  const all = useStreaks(ALL_TIME).data;
  return <WeeklyStreakCard week={week} streaks={recent} currentStreak={currentStreakLength(all)} className={className} />;
}

function WeeklyStreakCard({
  week,
  streaks,
  currentStreak,
  className,
}: {
  week: Date[];
  streaks: StreaksAggregation | undefined;
  currentStreak: number | null;
  className?: string;
}) {
  const { useTodaysStreakCompletionProgress } = useStatisticsContext();
  const answer = useTodaysStreakCompletionProgress().data;
  const progress = answer ? StreakProgress.unwrap(answer) : null;
  const now = new Date();
  const states = dayStates(week, streaks, now);
  const days = week.map((date, i) => ({ label: dayLetter(date), state: states[i], today: sameDay(date, now) }));
  return (
    <StatisticsCard className={className} data-streak-widget="active">
      <WeeklyStreakLayout days={days} currentStreak={currentStreak} progress={progress} />
    </StatisticsCard>
  );
}

function DisabledWeeklyStreak({ className }: { className?: string }) {
  const { update } = useSettingsForm();
  const enable = () => update((s) => ({ ...s, streak_settings: { ...s.streak_settings, enabled: true } }));
  return (
    <StatisticsCard className={cn('items-center justify-center text-center', className)} data-streak-widget="disabled">
      <div className="flex items-center gap-2">
        <img src={blissful} alt="" className="size-10" draggable={false} />
        <span className="text-base font-bold">Streaks Disabled</span>
      </div>
      <p className="text-sm text-muted-foreground">Breath at your own leisure and pace</p>
      <Button variant="outline" onClick={enable}>
        Enable Streaks <Zap aria-hidden />
      </Button>
    </StatisticsCard>
  );
}

export function WeeklyStreak({ week, className }: { week?: Date[]; className?: string }) {
  const { settings } = useSettingsForm();
  // Fixed when mounted: a widget left open past Sunday midnight keeps its week.
  const days = useMemo(() => week ?? weekDays(new Date()), [week]);
  return settings.streak_settings.enabled === true ? (
    <ActiveWeeklyStreak week={days} className={className} />
  ) : (
    <DisabledWeeklyStreak className={className} />
  );
}
