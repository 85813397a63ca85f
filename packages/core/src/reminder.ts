// Values the reminder windows send to the core or test.

export type BreathingPromptAction = 'StartNow' | 'Skip' | 'Finished' | { Snooze: number };

export const promptAction = {
  startNow: (): BreathingPromptAction => 'StartNow',
  skip: (): BreathingPromptAction => 'Skip',
  finished: (): BreathingPromptAction => 'Finished',
  snooze: (seconds: number): BreathingPromptAction => ({ Snooze: seconds }),
};

export type ReminderMode = 'Immediate' | { Offer: { text: string | null } };

export const isOffer = (mode: unknown): mode is { Offer: { text: string | null } } =>
  typeof mode === 'object' && mode !== null && 'Offer' in mode;
export const isImmediate = (mode: unknown): mode is 'Immediate' => mode === 'Immediate';

export interface ProgressValue {
  target: number;
  current: number;
  progress: number;
}

export type StreakProgress =
  | { BreathCycles: ProgressValue }
  | { CompletionRate: ProgressValue }
  | { MinSessionCount: ProgressValue };

export type StreakProgressKind = 'BreathCycles' | 'CompletionRate' | 'MinSessionCount';

/** Today's progress unwrapped, with the kind of goal it measures. */
export function unwrapProgress(progress: StreakProgress): ProgressValue & { kind: StreakProgressKind } {
  if ('BreathCycles' in progress) return { kind: 'BreathCycles', ...progress.BreathCycles };
  if ('CompletionRate' in progress) return { kind: 'CompletionRate', ...progress.CompletionRate };
  return { kind: 'MinSessionCount', ...progress.MinSessionCount };
}

export const goalReached = (progress: StreakProgress): boolean => {
  const p = unwrapProgress(progress);
  return p.current >= p.target;
};
