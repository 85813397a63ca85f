// Today's progress towards the streak rule, and the states of the widget's seven days.
import type { SessionsStreakCriteriaCompletionProgress, StreakQuery, StreaksAggregation } from '../../lib/bindings';
import { addDays, endOfDay, startOfDay, utcDateOfLocalDay } from '../../lib/helpers/calendar';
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
 * "upcoming" after today and "missed" today or before; while the streaks have not answered, a day
 * up to today is "unknown" rather than missed.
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
    if (startOfDay(date).getTime() > today) return 'upcoming';
    return streaks ? 'missed' : 'unknown';
  });
}

/** "M", "T", "W", … : the first letter of the US English short weekday name. */
export const dayLetter = (date: Date) => 'SMTWTFS'.charAt(date.getDay());

/** The current streak's length in days; null while the streaks have not answered. */
export const currentStreakLength = (streaks: StreaksAggregation | undefined) =>
  streaks ? (streaks.computed.current_streak?.length ?? 0) : null;

/** Weeks of history before the shown week that the widget asks for. */
export const CONTEXT_WEEKS = 8;

/**
 * The streaks the widget asks for first: from the Monday `CONTEXT_WEEKS` weeks before the shown
 * week to the end of today. A streak that carries on into the shown week has a practised day in
 * every week, so these weeks place the shown days in their streak as the whole history would; the
 * answer stays small however long the history is.
 */
export function recentStreakQuery(week: Date[], now: Date = new Date()): StreakQuery {
  return { created_date_filter: { from: startOfDay(addDays(week[0], -7 * CONTEXT_WEEKS)).toISOString(), to: endOfDay(now).toISOString() } };
}

/**
 * Whether the current streak of a recent answer may reach back past the weeks asked for: it
 * begins in their first week, where a streak from before them would begin too. Its length then
 * needs the whole history.
 */
export function reachesBack(recent: StreaksAggregation, query: StreakQuery): boolean {
  const first = recent.computed.current_streak?.[0];
  if (!first || !query.created_date_filter) return false;
  const from = utcDateOfLocalDay(new Date(query.created_date_filter.from));
  return new Date(first.date).getTime() < addDays(from, 7).getTime() + 1;
}
