// Today's progress towards the streak rule, and the states of the widget's seven days.
import type { SessionsStreakCriteriaCompletionProgress, StreaksAggregation } from '../../lib/bindings';
import { startOfDay, utcDateOfLocalDay } from '../../lib/helpers/calendar';
import type { DayState } from './weekly-streak';

export interface ProgressValue {
  target: number;
  current: number;
  progress: number;
}

export type ProgressKind = 'BreathCycles' | 'CompletionRate' | 'MinSessionCount';
const KINDS: ProgressKind[] = ['BreathCycles', 'CompletionRate', 'MinSessionCount'];

export const StreakProgress = {
  type(p: SessionsStreakCriteriaCompletionProgress): ProgressKind {
    return KINDS.find((k) => k in p) ?? 'MinSessionCount';
  },
  unwrap(p: SessionsStreakCriteriaCompletionProgress): ProgressValue {
    return (p as Record<ProgressKind, ProgressValue>)[StreakProgress.type(p)];
  },
  isFinished(p: SessionsStreakCriteriaCompletionProgress): boolean {
    const v = StreakProgress.unwrap(p);
    return v.current >= v.target;
  },
};

/**
 * The state of each date: the kind of the first streak day on its local calendar date, else
 * "upcoming" after today and "missed" today or before.
 */
export function dayStates(week: Date[], streaks: StreaksAggregation | undefined, now: Date = new Date()): DayState[] {
  const kinds = new Map<number, DayState>();
  for (const streak of streaks?.streaks.streaks ?? []) {
    for (const day of streak) {
      const at = new Date(day.date).getTime();
      if (!kinds.has(at)) kinds.set(at, day.kind);
    }
  }
  const today = startOfDay(now).getTime();
  return week.map((date) => {
    const kind = kinds.get(utcDateOfLocalDay(date).getTime());
    if (kind) return kind;
    return startOfDay(date).getTime() > today ? 'upcoming' : 'missed';
  });
}

/** "M", "T", "W", … : the first letter of the US English short weekday name. */
export const dayLetter = (date: Date) => date.toLocaleDateString('en-US', { weekday: 'short' }).charAt(0);

export const currentStreakLength = (streaks: StreaksAggregation | undefined) => streaks?.computed.current_streak?.length ?? 0;
