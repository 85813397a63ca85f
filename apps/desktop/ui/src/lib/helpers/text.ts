// Texts of numbers, seconds, durations, patterns and thrown values, and the reading and stepping
// of seconds the user types.
import type { BreathCyclePattern, BreathCyclePreset, Playlist } from '../bindings';

/** At most two decimals, no trailing zeros: 4 → "4", 4.50 → "4.5", 4.257 → "4.26". */
export function numberText(n: number): string {
  return String(Math.round(n * 100) / 100);
}

export function oneDecimal(n: number): number {
  return Math.round(n * 10) / 10;
}

export function shortSeconds(n: number, mayBeOff = false): string {
  if (mayBeOff && n === 0) return 'Off';
  return `${numberText(n)} s`;
}

export function longSeconds(n: number, mayBeOff = false): string {
  if (mayBeOff && n === 0) return 'Off';
  const text = numberText(n);
  return `${text} ${text === '1' ? 'second' : 'seconds'}`;
}

/** Whole seconds as "45 s", "2 min" or "2 min 5 s". */
export function durationText(seconds: number): string {
  const total = Math.round(seconds);
  const m = Math.floor(total / 60);
  const s = total % 60;
  if (m === 0) return `${s} s`;
  if (s === 0) return `${m} min`;
  return `${m} min ${s} s`;
}

const phases = (p: BreathCyclePattern) => [p.inhale, p.hold_in, p.exhale, p.hold_out];

/** The non-zero phases joined by "-": 4-7-8-0 → "4-7-8". */
export function patternLabel(p: BreathCyclePattern): string {
  return phases(p)
    .filter((n) => n !== 0)
    .map(numberText)
    .join('-');
}

export function cycleSeconds(p: BreathCyclePattern): number {
  return phases(p).reduce((a, b) => a + b, 0);
}

const PHASE_WORDS = ['Inhale for ', 'Hold for ', 'Exhale for ', 'Hold for '];

export type Item =
  | { kind: 'countdown'; seconds: number }
  | { kind: 'preset'; preset: BreathCyclePreset; rounds: number }
  | { kind: 'pattern'; pattern: BreathCyclePattern; rounds: number };

export function itemTexts(item: Item): { label: string; description: string } {
  if (item.kind === 'countdown') {
    return { label: `Countdown for ${item.seconds} sec`, description: 'Get ready to start your session' };
  }
  if (item.kind === 'preset') return { label: item.preset.label, description: item.preset.description };
  const description = phases(item.pattern)
    .map((n, i) => (n === 0 ? null : `${PHASE_WORDS[i]}${numberText(n)} sec`))
    .filter((t) => t !== null)
    .join(', ');
  return { label: patternLabel(item.pattern), description };
}

export function itemSeconds(item: Item): number {
  if (item.kind === 'countdown') return item.seconds;
  const pattern = item.kind === 'preset' ? item.preset.pattern : item.pattern;
  return cycleSeconds(pattern) * item.rounds;
}

export function playlistConfigurationSeconds(items: Item[]): number {
  return items.reduce((sum, item) => sum + itemSeconds(item), 0);
}

export function playlistSeconds(playlist: Playlist, presets: BreathCyclePreset[]): number {
  return playlist.sections.reduce((sum, section) => {
    const preset = presets.find((p) => p.id === section.breath_cycle_preset_id);
    return preset ? sum + cycleSeconds(preset.pattern) * section.rounds : sum;
  }, 0);
}

/**
 * Seconds typed by the user: a trailing unit word ("s", "sec", "secs", "second", "seconds", any
 * case, an optional full stop) and a decimal comma are accepted. Null for anything else.
 */
export function readSeconds(text: string): number | null {
  let t = text.trim();
  t = t.replace(/\s*(?:seconds|second|secs|sec|s)\.?$/i, '');
  t = t.replace(',', '.').trim();
  if (!/^(?:\d+(?:\.\d*)?|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

function decimalsOf(step: number): number {
  const text = String(step);
  if (text.includes('e-')) return Number(text.split('e-')[1]);
  return text.includes('.') ? text.split('.')[1].length : 0;
}

/** The next multiple of `step` above or below `value`, without floating-point residue. */
export function stepValue(value: number, direction: 'up' | 'down', step: number): number {
  const r = value / step;
  const multiple = direction === 'up' ? Math.floor(r + 1e-9) + 1 : Math.ceil(r - 1e-9) - 1;
  return Number((multiple * step).toFixed(decimalsOf(step)));
}

export { decimalsOf };

/** The text of a thrown value: an error's message and stack, anything else as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return `${error.message}\n${error.stack ?? ''}`;
  return String(error);
}
