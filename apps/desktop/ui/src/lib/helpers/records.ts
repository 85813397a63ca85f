// Kinds and changes of the records the page edits; the defaults a choice falls back to mirror
// the core's.
import type { BreakDayCriteria, BreathingPatternConfig, StreakMinCompletion, WeekdayRepr } from '../bindings';

const DEFAULT_COUNTDOWN_SECONDS = 8;
const DEFAULT_ROUNDS = 8;

export const patternConfig = {
  countdownSeconds(c: BreathingPatternConfig): number {
    if ('Static' in c) return c.Static.countdown_seconds;
    if ('Playlist' in c) return c.Playlist.countdown_seconds;
    return DEFAULT_COUNTDOWN_SECONDS;
  },
  withCountdown(c: BreathingPatternConfig, seconds: number): BreathingPatternConfig {
    if ('Static' in c) return { Static: { ...c.Static, countdown_seconds: seconds } };
    return { Playlist: { ...c.Playlist, countdown_seconds: seconds } };
  },
  forPreset(c: BreathingPatternConfig, presetId: number): BreathingPatternConfig {
    return {
      Static: {
        preset_id: presetId,
        countdown_seconds: patternConfig.countdownSeconds(c),
        rounds: 'Static' in c ? c.Static.rounds : DEFAULT_ROUNDS,
      },
    };
  },
  forPlaylist(c: BreathingPatternConfig, playlistId: number): BreathingPatternConfig {
    return { Playlist: { playlist_id: playlistId, countdown_seconds: patternConfig.countdownSeconds(c) } };
  },
};

export const WEEKDAYS: WeekdayRepr[] = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

type MinCompletionKind = 'CompletionRate' | 'BreathCycles' | 'MinSessionCount';
export const minCompletion = {
  default: (): StreakMinCompletion => ({ MinSessionCount: 3 }),
  defaultFor(kind: MinCompletionKind): StreakMinCompletion {
    if (kind === 'CompletionRate') return { CompletionRate: 0.7 };
    if (kind === 'BreathCycles') return { BreathCycles: 20 };
    return { MinSessionCount: 3 };
  },
  kind(v: StreakMinCompletion): MinCompletionKind {
    if ('CompletionRate' in v) return 'CompletionRate';
    if ('BreathCycles' in v) return 'BreathCycles';
    return 'MinSessionCount';
  },
};

type BreakDayKind = 'DynamicSkipDays' | 'FixedRestDays';
export const breakDays = {
  default: (): BreakDayCriteria => ({ DynamicSkipDays: { allowed: 2 } }),
  defaultFor(kind: BreakDayKind): BreakDayCriteria {
    return kind === 'DynamicSkipDays' ? { DynamicSkipDays: { allowed: 2 } } : { FixedRestDays: { rest_days: ['Sat', 'Sun'] } };
  },
  kind: (v: BreakDayCriteria): BreakDayKind => ('DynamicSkipDays' in v ? 'DynamicSkipDays' : 'FixedRestDays'),
};

type UpdateStatusLike = { state: string };
export const updateStatus = {
  hasUpdate: (s: UpdateStatusLike) => s.state === 'available' || s.state === 'ready',
};
