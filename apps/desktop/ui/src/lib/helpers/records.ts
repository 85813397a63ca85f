// Defaults, kinds and tests of the records the page creates or reads; the defaults mirror the
// core's.
import type {
  BreakDayCriteria,
  BreathCyclePreset,
  BreathVisualization,
  BreathingPatternConfig,
  FlatOrbVisualization,
  HapticsSettings,
  StreakMinCompletion,
  StreakSettings,
  VisualsSettings,
  WeekdayRepr,
} from '../bindings';

export const DEFAULT_COUNTDOWN_SECONDS = 8;
const DEFAULT_ROUNDS = 8;

export const patternConfig = {
  default: (): BreathingPatternConfig => ({
    Static: { preset_id: 1, countdown_seconds: DEFAULT_COUNTDOWN_SECONDS, rounds: DEFAULT_ROUNDS },
  }),
  isStatic: (c: BreathingPatternConfig): c is Extract<BreathingPatternConfig, { Static: unknown }> => 'Static' in c,
  isPlaylist: (c: BreathingPatternConfig): c is Extract<BreathingPatternConfig, { Playlist: unknown }> => 'Playlist' in c,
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

export const visualization = {
  default: (): BreathVisualization => ({ Orb3DVisualization: {} }),
  flatOrbDefault: (): FlatOrbVisualization => ({ orb_animation_mode: 'Uneven', orb_unevenness: 20 }),
  isFlatOrb: (v: BreathVisualization) => 'FlatOrbVisualization' in v,
  is3DOrb: (v: BreathVisualization) => 'Orb3DVisualization' in v,
  isCustom: (v: BreathVisualization) => 'CustomVisualization' in v,
  custom: (id: number): BreathVisualization => ({ CustomVisualization: { id } }),
};

export const visualsDefault = (): VisualsSettings => ({
  fullscreen: true,
  visualization: visualization.default(),
  theme: 'Dark',
});

export const WEEKDAYS: WeekdayRepr[] = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

type MinCompletionKind = 'CompletionRate' | 'BreathCycles' | 'MinSessionCount';
export const minCompletion = {
  kinds: ['CompletionRate', 'BreathCycles', 'MinSessionCount'] as MinCompletionKind[],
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
  kinds: ['DynamicSkipDays', 'FixedRestDays'] as BreakDayKind[],
  default: (): BreakDayCriteria => ({ DynamicSkipDays: { allowed: 2 } }),
  defaultFor(kind: BreakDayKind): BreakDayCriteria {
    return kind === 'DynamicSkipDays' ? { DynamicSkipDays: { allowed: 2 } } : { FixedRestDays: { rest_days: ['Sat', 'Sun'] } };
  },
  kind: (v: BreakDayCriteria): BreakDayKind => ('DynamicSkipDays' in v ? 'DynamicSkipDays' : 'FixedRestDays'),
};

export const streakSettingsDefault = (): StreakSettings => ({
  enabled: true,
  criteria: { min_completion: minCompletion.default(), break_days: breakDays.default() },
});

export const haptics = {
  default: (): HapticsSettings => ({ strength: 60, theme: { type: 'tidal' } }) as HapticsSettings,
  MIN: 1,
  MAX: 100,
  gain: (strength = 60) => Math.min(100, Math.max(1, Math.round(strength))) / 60,
};

export const isBuiltin = (preset: BreathCyclePreset) => preset.builtin_key !== null;

export type UpdateStatusLike = { state: string };
export const updateStatus = {
  idle: (): UpdateStatusLike => ({ state: 'idle' }),
  hasUpdate: (s: UpdateStatusLike) => s.state === 'available' || s.state === 'ready',
};

export const version = {
  parse: (text: string) => text.split('.').map((piece) => Number.parseInt(piece, 10)),
  getMajor: (text: string) => version.parse(text)[0],
  getMinor: (text: string) => version.parse(text)[1],
  getPatch: (text: string) => version.parse(text)[2],
};
