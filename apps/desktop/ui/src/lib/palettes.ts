// Colour palettes of the moving grain-gradient background: a ramp of seven colours from the
// lowest field value to the highest, and two accents that pool in the upper and lower parts.
import type { BreathCyclePreset } from './bindings';
import { accents, imageKeyOf } from './library/card-art';

export interface GrainPalette {
  ramp: readonly [string, string, string, string, string, string, string];
  accent_high: string;
  accent_low: string;
}

export type PaletteTheme = 'light' | 'dark';

/** The background's default palettes, by theme. */
export const grainPalettes: Record<PaletteTheme, GrainPalette> = {
  light: {
    ramp: ['#fca6c8', '#F6F3FB', '#e4d7f9', '#EDBFEA', '#e4dbf2', '#E6D6EE', '#E9C4E6'],
    accent_high: '#c372c7',
    accent_low: '#da9afd',
  },
  dark: {
    ramp: ['#0E0918', '#170E2A', '#24113F', '#321654', '#2A1A5C', '#1C1140', '#100B20'],
    accent_high: '#35259A',
    accent_low: '#4A1A5C',
  },
};

/** The settings window's quieter palettes, by theme. */
export const settingsDesktop: Record<PaletteTheme, GrainPalette> = {
  light: {
    ramp: ['#F6F3FB', '#F6F3FB', '#CDBFF3', '#F6F3FB', '#F6F3FB', '#EAD9EE', '#F6F3FB'],
    accent_high: '#F6E7DA',
    accent_low: '#F6F3FB',
  },
  dark: {
    ramp: ['#0C0914', '#0C0914', '#12101b', '#0C0914', '#0C0914', '#1a1225', '#0C0914'],
    accent_high: '#140D09',
    accent_low: '#0C0914',
  },
};

const PRESET_RAMPS: Record<PaletteTheme, GrainPalette['ramp']> = {
  light: ['#F6F3FB', '#F6F3FB', '#F6F3FB', '#EDBFEA', '#F6F3FB', '#E6D6EE', '#E9C4E6'],
  dark: ['#0C0914', '#0C0914', '#0C0914', '#3D1940', '#0C0914', '#1D1527', '#321535'],
};

/** A preset's palette: a neutral ramp of the theme with the accents of the preset's picture. */
export function presetPalette(theme: string, preset?: BreathCyclePreset | null): GrainPalette {
  const t: PaletteTheme = theme === 'light' ? 'light' : 'dark';
  const pair = accents[imageKeyOf(preset)];
  return { ramp: PRESET_RAMPS[t], accent_high: pair.high[t], accent_low: pair.low[t] };
}
