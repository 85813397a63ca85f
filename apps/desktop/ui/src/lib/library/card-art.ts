// Which picture, framing and accent colours a preset or playlist gets, the fixed order presets are
// listed in, and the short statistics the library cards show.
import type { BreathCyclePattern, BreathCyclePreset, BuiltinPreset, Playlist } from '../bindings';
import { durationText, numberText, playlistSeconds } from '../helpers/text';
import just_breathe from '../../assets/cards/just_breathe.jpg';
import box from '../../assets/cards/box.jpg';
import four_seven_eight from '../../assets/cards/4_7_8.jpg';
import trikona_a from '../../assets/cards/trikona_a.jpg';
import trikona_b from '../../assets/cards/trikona_b.jpg';
import custom_1 from '../../assets/cards/custom_1.jpg';
import custom_2 from '../../assets/cards/custom_2.jpg';
import custom_3 from '../../assets/cards/custom_3.jpg';
import custom_4 from '../../assets/cards/custom_4.jpg';
import custom_5 from '../../assets/cards/custom_5.jpg';
import custom_6 from '../../assets/cards/custom_6.jpg';
import custom_7 from '../../assets/cards/custom_7.jpg';
import custom_8 from '../../assets/cards/custom_8.jpg';
import just_breathe_thumb from '../../assets/cards/thumbs/just_breathe.jpg';
import box_thumb from '../../assets/cards/thumbs/box.jpg';
import four_seven_eight_thumb from '../../assets/cards/thumbs/4_7_8.jpg';
import trikona_a_thumb from '../../assets/cards/thumbs/trikona_a.jpg';
import trikona_b_thumb from '../../assets/cards/thumbs/trikona_b.jpg';
import custom_1_thumb from '../../assets/cards/thumbs/custom_1.jpg';
import custom_2_thumb from '../../assets/cards/thumbs/custom_2.jpg';
import custom_3_thumb from '../../assets/cards/thumbs/custom_3.jpg';
import custom_4_thumb from '../../assets/cards/thumbs/custom_4.jpg';
import custom_5_thumb from '../../assets/cards/thumbs/custom_5.jpg';
import custom_6_thumb from '../../assets/cards/thumbs/custom_6.jpg';
import custom_7_thumb from '../../assets/cards/thumbs/custom_7.jpg';
import custom_8_thumb from '../../assets/cards/thumbs/custom_8.jpg';

export type CustomImageKey = `custom_${1 | 2 | 3 | 4 | 5 | 6 | 7 | 8}`;
export type ImageKey = BuiltinPreset | CustomImageKey;

export const images: Record<ImageKey, string> = {
  just_breathe,
  box,
  '4_7_8': four_seven_eight,
  trikona_a,
  trikona_b,
  custom_1,
  custom_2,
  custom_3,
  custom_4,
  custom_5,
  custom_6,
  custom_7,
  custom_8,
};

/**
 * Quarter-size copies for the small thumbnails of the lists: a list draws each picture at a few
 * dozen pixels, and drawing the full picture there costs its whole decoded size every time.
 */
export const thumbnails: Record<ImageKey, string> = {
  just_breathe: just_breathe_thumb,
  box: box_thumb,
  '4_7_8': four_seven_eight_thumb,
  trikona_a: trikona_a_thumb,
  trikona_b: trikona_b_thumb,
  custom_1: custom_1_thumb,
  custom_2: custom_2_thumb,
  custom_3: custom_3_thumb,
  custom_4: custom_4_thumb,
  custom_5: custom_5_thumb,
  custom_6: custom_6_thumb,
  custom_7: custom_7_thumb,
  custom_8: custom_8_thumb,
};

const thumbnailBySource = new Map((Object.keys(images) as ImageKey[]).map((k) => [images[k], thumbnails[k]]));

/** The small copy of a card picture, for thumbnails; any other address is returned as it is. */
export const thumbnailOf = (src: string) => thumbnailBySource.get(src) ?? src;

export interface ThumbScaling {
  /** Percent. */
  scale: number;
  /** x and y, percentages of the image. */
  origin: [number, number];
}

export const imageThumbScaling: Record<ImageKey, ThumbScaling> = {
  just_breathe: { scale: 200, origin: [50, 50] },
  box: { scale: 380, origin: [49, 10] },
  '4_7_8': { scale: 400, origin: [70, 52] },
  trikona_a: { scale: 350, origin: [49, 22] },
  trikona_b: { scale: 170, origin: [40, 22] },
  custom_1: { scale: 400, origin: [38, 0] },
  custom_2: { scale: 200, origin: [50, 50] },
  custom_3: { scale: 200, origin: [50, 50] },
  custom_4: { scale: 370, origin: [45, 35] },
  custom_5: { scale: 300, origin: [35, 32] },
  custom_6: { scale: 400, origin: [48, 12] },
  custom_7: { scale: 200, origin: [50, 50] },
  custom_8: { scale: 400, origin: [48, 42] },
};

export interface AccentPair {
  high: { light: string; dark: string };
  low: { light: string; dark: string };
}

const pair = (hl: string, hd: string, ll: string, ld: string): AccentPair => ({
  high: { light: hl, dark: hd },
  low: { light: ll, dark: ld },
});

export const accents: Record<ImageKey, AccentPair> = {
  just_breathe: pair('#c86729', '#c86729', '#63806c', '#63806c'),
  box: pair('#3f6b44', '#3f6b44', '#d16528', '#d16528'),
  '4_7_8': pair('#2f6486', '#2f6486', '#3e7e3f', '#3e7e3f'),
  trikona_a: pair('#7a944d', '#7a944d', '#d46236', '#d46236'),
  trikona_b: pair('#dd3731', '#dd3731', '#608353', '#608353'),
  custom_1: pair('#a7942c', '#b6a239', '#a06e57', '#a06e57'),
  custom_2: pair('#c45e43', '#c45e43', '#5b747d', '#5b747d'),
  custom_3: pair('#c4705a', '#c4705a', '#9b9384', '#b6ae9e'),
  custom_4: pair('#494138', '#665c53', '#909087', '#909087'),
  custom_5: pair('#7b8b62', '#7b8b62', '#c44c29', '#c44c29'),
  custom_6: pair('#9d8433', '#9d8433', '#23322c', '#52615a'),
  custom_7: pair('#342013', '#735848', '#9a9480', '#a8a18d'),
  custom_8: pair('#5793ae', '#5793ae', '#c28659', '#c28659'),
};

/** What the art of a preset depends on: the library's record, or a session's copy of it. */
export type PresetIdentity = Pick<BreathCyclePreset, 'id'> & { builtin_key?: string | null };

/** A built-in preset's own picture; user presets share the eight custom ones by id. */
export function imageKeyOf(preset: PresetIdentity | null | undefined): ImageKey {
  if (!preset) return 'custom_1';
  if (preset.builtin_key && preset.builtin_key in images) return preset.builtin_key as BuiltinPreset;
  return `custom_${(Math.abs(preset.id) % 8) + 1}` as CustomImageKey;
}

export interface PresetMeta {
  image: string;
  imageThumbScaling: ThumbScaling;
}

/** The card art of a preset; an absent preset gets the first custom picture. */
export function presetMeta(preset?: PresetIdentity | null): PresetMeta {
  const key = imageKeyOf(preset);
  return { image: images[key], imageThumbScaling: imageThumbScaling[key] };
}

/** The preset a playlist's art comes from: that of its first section, when it is listed. */
export function playlistArtPreset(playlist: Playlist, presets: BreathCyclePreset[]): BreathCyclePreset | null {
  const first = playlist.sections[0];
  if (!first) return null;
  return presets.find((p) => p.id === first.breath_cycle_preset_id) ?? null;
}

const BUILTIN_ORDER: BuiltinPreset[] = ['just_breathe', 'box', '4_7_8', 'trikona_a', 'trikona_b'];

/** Built-ins first in their fixed order, then the user's presets by ascending id. */
export function sortPresets(presets: readonly BreathCyclePreset[]): BreathCyclePreset[] {
  const rank = (p: BreathCyclePreset) => (p.builtin_key ? BUILTIN_ORDER.indexOf(p.builtin_key) : BUILTIN_ORDER.length);
  return [...presets].sort((a, b) => rank(a) - rank(b) || (a.builtin_key ? 0 : a.id - b.id));
}

export type StatIcon = 'pattern' | 'clock' | 'list';
export interface StatLabel {
  icon: StatIcon;
  text: string;
}

const phases = (p: BreathCyclePattern) => [p.inhale, p.hold_in, p.exhale, p.hold_out];
const cycle = (p: BreathCyclePattern) => phases(p).reduce((a, b) => a + b, 0);

/** The pattern with zeros kept ("4-7-8-0"), then the total time of the rounds when there are any. */
export function presetStats(pattern: BreathCyclePattern, rounds: number): StatLabel[] {
  const labels: StatLabel[] = [{ icon: 'pattern', text: phases(pattern).map(numberText).join('-') }];
  if (rounds > 0) labels.push({ icon: 'clock', text: durationText(rounds * cycle(pattern)) });
  return labels;
}

/** "{n} section(s)", then the total time when the presets are known and there are sections. */
export function playlistStats(playlist: Playlist, presets?: BreathCyclePreset[]): StatLabel[] {
  const n = playlist.sections.length;
  const labels: StatLabel[] = [{ icon: 'list', text: `${n} ${n === 1 ? 'section' : 'sections'}` }];
  if (presets && n > 0) labels.push({ icon: 'clock', text: durationText(playlistSeconds(playlist, presets)) });
  return labels;
}
