// From a pattern choice to a session configuration (`construct`), and from a configuration to
// the breathing sequences that are played (`build`).
import type { BreathCyclePattern, BreathingSequence, Phase, PhaseType, PresetRecord, Section } from './sequence/Phase';

/** The pattern choice of the settings. */
export type BreathingPatternConfig =
  | { Static: { preset_id: number; countdown_seconds: number; rounds: number } }
  | { Playlist: { playlist_id: number; countdown_seconds: number } };

/** A pattern queued for the next session by an assistant. */
export type QueuedPattern =
  | { PresetOrPlaylist: BreathingPatternConfig }
  | { Custom: { countdown_seconds: number; rounds: number; pattern: BreathCyclePattern } };

export type PatternChoice = BreathingPatternConfig | QueuedPattern;

export interface PlaylistRecord {
  id: number;
  name: string;
  description: string;
  sections: { breath_cycle_preset_id: number; rounds: number; seq?: number }[];
}

/** One pattern with its countdown and rounds. */
export interface FlatConfig extends BreathCyclePattern {
  countdown_seconds: number;
  rounds: number;
  label?: string;
  description?: string;
  preset?: PresetRecord;
}

export interface CountdownItem {
  countdown_seconds: number;
}

export interface PlaylistItem {
  preset: PresetRecord | CountdownItem;
  rounds: number;
}

export interface PlaylistConfig {
  id: number;
  name: string;
  description: string;
  sections: PlaylistItem[];
}

export type SessionConfig = FlatConfig | PlaylistConfig;

export const INSTRUCTIONS = {
  sitBack: 'Sit back in your chair...',
  shoulders: 'Lower your shoulders...',
  getReady: 'Get ready to inhale in...',
} as const;

/**
 * The bounds a session keeps whatever it is given (the settings keep the same ones): a countdown
 * of 0 to 60 s and 0 to 1000 rounds per section. Beyond them a session would be planned, and its
 * record made, phase by phase without end.
 */
export const MAX_COUNTDOWN_SECONDS = 60;
export const MAX_ROUNDS = 1000;

const bounded = (value: number, max: number) => (value > 0 ? Math.min(value, max) : 0);
/** A countdown in seconds within 0 to 60; anything that is not a number above 0 is none. */
export const boundedCountdown = (seconds: number) => bounded(seconds, MAX_COUNTDOWN_SECONDS);
/** Whole rounds within 0 to 1000. */
export const boundedRounds = (rounds: number) => Math.floor(bounded(rounds, MAX_ROUNDS));

export const isPlaylistConfig = (value: unknown): value is PlaylistConfig =>
  typeof value === 'object' && value !== null && 'id' in value && 'name' in value && 'sections' in value;

export const isCountdownItem = (preset: PlaylistItem['preset']): preset is CountdownItem => 'countdown_seconds' in preset;

const flatFromPattern = (pattern: BreathCyclePattern) => ({
  inhale: pattern.inhale,
  hold_in: pattern.hold_in,
  exhale: pattern.exhale,
  hold_out: pattern.hold_out,
});

export type Lookup<T> = (id: number) => Promise<T>;

/**
 * The operation that turns a pattern choice into a session configuration, looking presets and
 * playlists up with the given functions. A failed lookup fails the whole operation with its
 * error.
 */
export function construct(findPreset: Lookup<PresetRecord>, findPlaylist: Lookup<PlaylistRecord>) {
  return async function constructSession(choice: PatternChoice): Promise<SessionConfig> {
    if ('Custom' in choice) {
      const { countdown_seconds, rounds, pattern } = choice.Custom;
      return { countdown_seconds, rounds, ...flatFromPattern(pattern) };
    }
    const config = 'PresetOrPlaylist' in choice ? choice.PresetOrPlaylist : choice;
    if ('Static' in config) {
      const { preset_id, countdown_seconds, rounds } = config.Static;
      const preset = await findPreset(preset_id);
      return {
        ...flatFromPattern(preset.pattern),
        rounds,
        countdown_seconds,
        label: preset.label,
        description: preset.description,
        preset,
      };
    }
    const { playlist_id, countdown_seconds } = config.Playlist;
    const playlist = await findPlaylist(playlist_id);
    const presets = await Promise.all(playlist.sections.map((s) => findPreset(s.breath_cycle_preset_id)));
    const sections: PlaylistItem[] = presets.map((preset, i) => ({ preset, rounds: playlist.sections[i].rounds }));
    if (countdown_seconds > 0) sections.unshift({ preset: { countdown_seconds }, rounds: 1 });
    return { id: playlist.id, name: playlist.name, description: playlist.description, sections };
  };
}

function countdownSection(seconds: number, instructions: string[]): Section {
  return { kind: 'countdown', phases: [{ type: 'exhale', duration: boundedCountdown(seconds), instructions }], rounds: 1 };
}

/** The get-ready texts of a countdown: the longer the countdown, the more of them. */
export function countdownInstructions(seconds: number): string[] {
  const texts: string[] = [];
  if (seconds > 8) texts.push(INSTRUCTIONS.sitBack);
  if (seconds > 5) texts.push(INSTRUCTIONS.shoulders);
  texts.push(INSTRUCTIONS.getReady);
  return texts;
}

/** One breathing sequence: a countdown section when there is a countdown, then the breathing. */
export function buildSection(config: FlatConfig): BreathingSequence {
  const sequence: Section[] = [];
  const countdown = boundedCountdown(config.countdown_seconds);
  if (countdown > 0) sequence.push(countdownSection(countdown, countdownInstructions(countdown)));
  const lengths: [PhaseType, number][] = [
    ['inhale', config.inhale],
    ['hold-in', config.hold_in],
    ['exhale', config.exhale],
    ['hold-out', config.hold_out],
  ];
  const phases: Phase[] = lengths.filter(([, d]) => d > 0).map(([type, duration]) => ({ type, duration }));
  sequence.push({ kind: 'breathing', phases, rounds: boundedRounds(config.rounds) });
  return config.preset ? { sequence, preset: config.preset } : { sequence };
}

/**
 * The breathing sequences of a configuration: one per flat configuration of a list, one per item
 * of a playlist (a countdown item only ever says "Get ready to inhale in..."), one for a flat
 * configuration.
 */
export function build(config: SessionConfig | readonly FlatConfig[]): BreathingSequence[] {
  if (Array.isArray(config)) return config.map(buildSection);
  if (isPlaylistConfig(config)) {
    return config.sections.map(({ preset, rounds }) => {
      if (isCountdownItem(preset)) {
        return { sequence: [countdownSection(preset.countdown_seconds, [INSTRUCTIONS.getReady])] };
      }
      return buildSection({ ...flatFromPattern(preset.pattern), rounds, countdown_seconds: 0, preset });
    });
  }
  return [buildSection(config as FlatConfig)];
}

/** What custom visualizations are told about the session. */
export interface SessionDescription {
  playlist: { name: string; description: string } | null;
  sections: { kind: 'countdown' | 'breathing'; label: string | null; description: string | null; rounds: number }[];
}

const breathingEntry = (label: string | null, description: string | null, rounds: number) =>
  ({ kind: 'breathing', label, description, rounds }) as const;

export function describe(config: SessionConfig | readonly FlatConfig[]): SessionDescription {
  if (Array.isArray(config)) {
    return {
      playlist: null,
      sections: config.map((c) => breathingEntry(c.label ?? null, c.description ?? null, c.rounds)),
    };
  }
  if (isPlaylistConfig(config)) {
    return {
      playlist: { name: config.name, description: config.description },
      sections: config.sections.map(({ preset, rounds }) =>
        isCountdownItem(preset)
          ? ({ kind: 'countdown', label: null, description: null, rounds: 1 } as const)
          : breathingEntry(preset.label, preset.description, rounds),
      ),
    };
  }
  const flat = config as FlatConfig;
  return { playlist: null, sections: [breathingEntry(flat.label ?? null, flat.description ?? null, flat.rounds)] };
}

/** A description of `count` sequences about which nothing is known. */
export function anonymous(count: number): SessionDescription {
  return { playlist: null, sections: Array.from({ length: count }, () => breathingEntry(null, null, 1)) };
}
