// The settings window's rules as plain functions: routes, how each control changes the settings
// record, the warnings and texts the sections derive, and the record the playlist editor sends.
import type {
  BreathCyclePattern,
  BreathCyclePreset,
  BreathVisualization,
  BreathingPatternConfig,
  Playlist,
  PlaylistSection,
  Settings,
  ShortCutEvent,
  Shortcut,
} from '../../lib/bindings';
import { builtinOptions, freshVisualization, visualizationKind } from '../../components/visualization/kinds';
import { patternConfig } from '../../lib/helpers/records';
import { numberText } from '../../lib/helpers/text';

// ---- routes ----

export const HOME_ROUTE = '/prompt';

/** The section key of a location: its first path segment ("/playlists/4" → "playlists"). */
export function sectionKey(location: string): string {
  return location.replace(/^\/+/, '').split('/')[0] ?? '';
}

export interface ItemSpec {
  key: string;
  label: string;
  disabled?: boolean;
}
export interface GroupSpec<I extends ItemSpec = ItemSpec> {
  id: string;
  label: string;
  items: I[];
}

/** The groups that show: those with at least one item that is not disabled, without disabled items. */
export function shownGroups<G extends GroupSpec>(groups: G[]): G[] {
  return groups.map((g) => ({ ...g, items: g.items.filter((i) => !i.disabled) })).filter((g) => g.items.length > 0);
}

/** The first shown item whose key is the location's section key. */
export function currentEntry<G extends GroupSpec>(groups: G[], location: string): { group: G; item: G['items'][number] } | null {
  const key = sectionKey(location);
  for (const group of groups) {
    const item = group.items.find((i) => i.key === key);
    if (item) return { group, item };
  }
  return null;
}

/** The playlist id of a "/playlists/{id}" location, when it is a number. */
export function playlistIdOf(param: string | undefined): number | null {
  if (param === undefined || !/^-?\d+$/.test(param)) return null;
  return Number(param);
}

// ---- reminders ----

/** The store's upper bound for every interval; the sliders stop there so a value is never refused. */
export const INTERVAL_MAX_MINUTES = 90;
export const ACTIVE_HOURS_MIN_WINDOW = 4;

type Interval = Settings['scheduler']['interval'];

export function intervalForMode(mode: 'fixed' | 'random'): Interval {
  return mode === 'fixed' ? { mode: 'fixed', minutes: 45 } : { mode: 'random', min_minutes: 20, max_minutes: 60 };
}

/** "Min" moved: raises the maximum to it when it was lower. */
export function withRandomMin(interval: Interval, min: number): Interval {
  const max = interval.mode === 'random' ? interval.max_minutes : min;
  return { mode: 'random', min_minutes: min, max_minutes: Math.max(max, min) };
}

/** "Max" moved: lowers the minimum to it when it was higher. */
export function withRandomMax(interval: Interval, max: number): Interval {
  const min = interval.mode === 'random' ? interval.min_minutes : max;
  return { mode: 'random', min_minutes: Math.min(min, max), max_minutes: max };
}

export const hourText = (h: number) => `${String(h).padStart(2, '0')}:00`;

/** The short-window warning of the slider moved last, or none. */
export function activeHoursWarning(
  hours: { start: number; end: number },
  lastMoved: 'from' | 'to',
): { slider: 'from' | 'to'; side: 'start' | 'end'; message: string } | null {
  const length = hours.end - hours.start;
  if (length >= ACTIVE_HOURS_MIN_WINDOW) return null;
  return {
    slider: lastMoved,
    side: lastMoved === 'from' ? 'end' : 'start',
    message: `A ${length}h window leaves little room for reminders. ${ACTIVE_HOURS_MIN_WINDOW} hours or more is suggested.`,
  };
}

// ---- visuals ----

const CUSTOM_PREFIX = 'custom:';

/** The style select's value of a visualization: its kind, or "custom:" and the id of the user's. */
export function styleValue(v: BreathVisualization): string {
  if ('CustomVisualization' in v) return `${CUSTOM_PREFIX}${v.CustomVisualization.id}`;
  return visualizationKind(v) ?? '';
}

/** The fresh value an option of the style select writes; earlier flat orb options are not kept. */
export function visualizationFor(value: string): BreathVisualization {
  if (value.startsWith(CUSTOM_PREFIX)) return { CustomVisualization: { id: Number(value.slice(CUSTOM_PREFIX.length)) } };
  const kind = builtinOptions.find((o) => o.value === value)?.value ?? builtinOptions[0]!.value;
  return freshVisualization(kind)!;
}

/** The style select's options: the built-in kinds, then the user's visualizations by name. */
export function styleOptions(customs: readonly { id: number; name: string }[]): { value: string; label: string }[] {
  return [...builtinOptions, ...customs.map((c) => ({ value: `${CUSTOM_PREFIX}${c.id}`, label: c.name }))];
}

/** The headline of a custom visualization's error, naming the orb that stands in for it. */
export function customErrorHeadline(kind: string, standIn: 'the 3D orb' | 'the flat orb' = 'the 3D orb'): string {
  const head = kind === 'timeout' ? 'Stopped responding' : kind === 'unsupported' ? 'Not supported on this system' : 'Failed';
  return `${head}, showing ${standIn} instead`;
}

const BOX: BreathCyclePattern = { inhale: 4, hold_in: 4, exhale: 4, hold_out: 4 };

/** What the visuals preview breathes: the main reminder's single preset, else 4-4-4-4. */
export function previewPattern(pattern: BreathingPatternConfig, presets: BreathCyclePreset[]): BreathCyclePattern {
  if (!('Static' in pattern)) return BOX;
  return presets.find((p) => p.id === pattern.Static.preset_id)?.pattern ?? BOX;
}

export const SHORTCUT_EVENTS: { event: ShortCutEvent; label: string }[] = [
  { event: 'BreathingStarted', label: 'Breathing Started' },
  { event: 'BreathingEnded', label: 'Breathing Ended' },
  { event: 'MicroBreathStarted', label: 'Micro Breath Started' },
  { event: 'MicroBreathEnded', label: 'Micro Breath Ended' },
];

export function addShortcut(list: Shortcut[] | undefined, name: string): Shortcut[] {
  const current = list ?? [];
  return current.some((s) => s.name === name) ? current : [...current, { name }];
}
export const removeShortcut = (list: Shortcut[] | undefined, name: string): Shortcut[] => (list ?? []).filter((s) => s.name !== name);

// ---- what plays ----

export type PlayMode = 'preset' | 'playlist';

/**
 * "Preset" chosen: the remembered fixed choice, else the first preset with 5 rounds, each with the
 * current countdown; null when neither exists (the settings stay).
 */
export function choosePresetMode(
  current: BreathingPatternConfig,
  remembered: Extract<BreathingPatternConfig, { Static: unknown }> | null,
  presets: BreathCyclePreset[],
): BreathingPatternConfig | null {
  const countdown = patternConfig.countdownSeconds(current);
  if (remembered) return { Static: { ...remembered.Static, countdown_seconds: countdown } };
  const first = presets[0];
  if (!first) return null;
  return { Static: { preset_id: first.id, countdown_seconds: countdown, rounds: 5 } };
}

/** "Playlist" chosen: the first playlist with sections, keeping the countdown; null when none has. */
export function choosePlaylistMode(current: BreathingPatternConfig, playlists: Playlist[]): BreathingPatternConfig | null {
  const first = playlists.find((p) => p.sections.length > 0);
  return first ? patternConfig.forPlaylist(current, first.id) : null;
}

/** After deleting the selected preset: the first other built-in, else the first other preset. */
export function selectionAfterDelete(presets: BreathCyclePreset[], deletedId: number): BreathCyclePreset | null {
  const others = presets.filter((p) => p.id !== deletedId);
  return others.find((p) => p.builtin_key !== null) ?? others[0] ?? null;
}

// ---- preset editor ----

export const DEFAULT_PATTERN: BreathCyclePattern = { inhale: 4, hold_in: 0, exhale: 4, hold_out: 0 };

/** The editor's summary: the cycle and breaths per minute, each to one decimal. */
export function cycleSummary(p: BreathCyclePattern): { cycle: string; breaths: string } {
  const c = Math.round((p.inhale + p.hold_in + p.exhale + p.hold_out) * 10) / 10;
  const b = c === 0 ? 0 : Math.round((60 / c) * 10) / 10;
  return { cycle: `${numberText(c)} s cycle`, breaths: `${numberText(b)} ${b === 1 ? 'breath' : 'breaths'}/min` };
}

/**
 * The text a failed library call shows: the message of an error raised in the page, else the fixed
 * fallback. The library's refusals are database texts, not texts for the user.
 */
export const failureText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

/** The text a refused call shows when the core's refusal is written for the user: that text, else as `failureText`. */
export function refusalText(error: unknown, fallback: string): string {
  return typeof error === 'string' && error ? error : failureText(error, fallback);
}

// ---- playlist editor ----

export interface WorkingPlaylist {
  name: string;
  description: string;
  sections: PlaylistSection[];
}

/** A new section's identity: one above the largest present, 0 in an empty list. */
export const nextSeq = (sections: PlaylistSection[]) => (sections.length ? Math.max(...sections.map((s) => s.seq)) + 1 : 0);

/** The record sent for the working copy: its sections numbered 0 to n − 1 in their order. */
export function playlistRecord(id: number, w: WorkingPlaylist): Playlist {
  return {
    id,
    name: w.name,
    description: w.description,
    sections: w.sections.map((s, i) => ({ breath_cycle_preset_id: s.breath_cycle_preset_id, rounds: s.rounds, seq: i })),
  };
}

export const playlistTitle = (p: { name: string }) => (p.name === '' ? 'Untitled playlist' : p.name);
export const roundsText = (n: number) => `${n} ${n === 1 ? 'round' : 'rounds'}`;

// ---- onboarding ----

export function intervalSummary(interval: Interval): string {
  return interval.mode === 'fixed' ? `Every ${interval.minutes} min` : `Every ${interval.min_minutes}–${interval.max_minutes} min`;
}

export function patternSummary(p: BreathCyclePattern | undefined): string {
  if (!p) return '';
  const n = numberText;
  return `Inhale ${n(p.inhale)}s, Hold in ${n(p.hold_in)}s, Exhale ${n(p.exhale)}s, Hold out ${n(p.hold_out)}s`;
}

export type DemoDay = 'practiced' | 'rest' | 'upcoming';

/** The demo week at counter c (0 to 7): the fourth day rests, the days before the counter are done. */
export function demoWeek(counter: number): { days: DemoDay[]; streak: number; progress: number } {
  const days = Array.from({ length: 7 }, (_, i): DemoDay => (i >= counter ? 'upcoming' : i === 3 ? 'rest' : 'practiced'));
  return { days, streak: days.filter((d) => d === 'practiced').length, progress: (counter / 7) * 100 };
}
