// The weekly streak's layout: a header with today's encouragement, seven day columns and the
// current streak. The statistics screens feed it the core's answers; the onboarding a demo week.
import { AlarmClock, Check, X, Zap } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { cn } from '../../lib/cn';
import { Pending } from '../statistics/parts';
import { ProgressRing } from '../ui/progress-ring';

/** A day's state; "unknown" while the streaks have not answered. */
export type DayState = 'practiced' | 'rest' | 'missed' | 'upcoming' | 'unknown';

export interface StreakDayColumn {
  /** "M", "T", … */
  label: string;
  state: DayState;
  today?: boolean;
}

/** The header's words for today's progress; nothing while there is no answer. */
export function streakHeadline(progress: { current: number; target: number } | null): string {
  if (!progress) return '';
  if (progress.current === 0) return 'Getting started! 👌';
  if (progress.current < progress.target) return 'Keep going! 💪';
  return 'Good job! ✅';
}

const ICONS = { practiced: Check, rest: AlarmClock, missed: X, upcoming: null, unknown: null };

function DayCircle({ state }: { state: DayState }) {
  const Icon = ICONS[state];
  const pop = state === 'practiced' || state === 'rest';
  return (
    <motion.div
      key={pop ? state : 'still'}
      initial={pop ? { scale: 0.8 } : false}
      animate={{ scale: pop ? [0.8, 1.12, 1] : 1 }}
      transition={{ duration: 0.35, ease: 'easeOut' }}
      className={cn(
        'relative flex size-7 items-center justify-center rounded-full',
        state === 'practiced' && 'bg-emerald-500 text-white',
        state === 'rest' && 'bg-emerald-500/20 text-emerald-700/60 dark:text-emerald-300/60',
        (state === 'missed' || state === 'upcoming') && 'bg-foreground/10 text-muted-foreground',
        state === 'unknown' && 'animate-pulse bg-foreground/10',
      )}
    >
      <AnimatePresence mode="wait" initial={false}>
        {Icon && (
          <motion.span
            key={state}
            initial={{ opacity: 0, scale: 0.6 }}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0.6 }}
            transition={{ duration: 0.2 }}
            className="inline-flex"
          >
            <Icon className="size-3.5" strokeWidth={2.5} aria-hidden />
            {state === 'rest' && <span className="absolute -top-1 -right-0.5 text-[0.55rem] font-bold">z</span>}
          </motion.span>
        )}
      </AnimatePresence>
    </motion.div>
  );
}

export function WeeklyStreakLayout({
  days,
  currentStreak,
  progress,
  className,
}: {
  days: StreakDayColumn[];
  /** Days in the current streak, or null while there is no answer. */
  currentStreak: number | null;
  /** Today's progress, or null while there is no answer. */
  progress: { current: number; target: number; progress: number } | null;
  className?: string;
}) {
  const goalMet = progress !== null && progress.current >= progress.target;
  return (
    <div className={cn('flex flex-col gap-4', className)} data-weekly-streak>
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm font-bold">Weekly Streak</span>
        <span className="text-xs text-muted-foreground" data-streak-headline>
          {streakHeadline(progress)}
        </span>
      </div>
      <div className="grid grid-cols-7 gap-1">
        {days.map((day, i) => (
          <div
            key={i}
            data-day-state={day.state}
            className={cn(
              'flex flex-col items-center gap-1.5 rounded-xl py-1.5',
              day.today && 'outline-2 outline-primary outline-dashed',
              day.today && goalMet && 'outline-emerald-500',
            )}
          >
            {day.today && progress && !goalMet ? (
              <ProgressRing value={progress.progress} size={28} strokeWidth={3} showPercent={false} />
            ) : (
              <DayCircle state={day.state} />
            )}
            <span
              className={cn(
                'text-2xs font-semibold text-muted-foreground',
                day.state === 'practiced' && 'text-emerald-700 dark:text-emerald-400',
              )}
            >
              {day.label}
            </span>
          </div>
        ))}
      </div>
      <div className="flex items-center justify-between border-t border-dashed pt-3 text-sm">
        <span className="inline-flex items-center gap-1.5 text-muted-foreground">
          <Zap className="size-4" aria-hidden /> Current Streak
        </span>
        <span className="relative h-5 overflow-hidden font-medium tabular-nums">
          <AnimatePresence mode="popLayout" initial={false}>
            <motion.span
              key={currentStreak ?? 'pending'}
              initial={{ y: 8, opacity: 0 }}
              animate={{ y: 0, opacity: 1 }}
              exit={{ y: -8, opacity: 0 }}
              transition={{ duration: 0.2 }}
              className="inline-block"
              data-current-streak={currentStreak === null ? undefined : ''}
            >
              {currentStreak === null ? <Pending /> : currentStreak}
            </motion.span>
          </AnimatePresence>
        </span>
      </div>
    </div>
  );
}
