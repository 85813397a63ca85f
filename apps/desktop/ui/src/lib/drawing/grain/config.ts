// What the moving background draws: its palette and the settings of its motion, with the
// defaults of each theme.
import { grainPalettes, type GrainPalette, type PaletteTheme } from '../../palettes';

export interface GrainGradientConfig {
  palette: GrainPalette;
  /** Field seconds per second. */
  speed: number;
  /** Size of the colour fields; their frequency is 1 / max(scale, 0.05). */
  scale: number;
  warp: number;
  /** 0..1: how strongly the fields are stepped into terraces. */
  bands: number;
  grain: number;
  /** Grain cell size in CSS pixels (at least one device pixel). */
  grain_size: number;
  /** How far each pixel's field sample is scattered, as a fraction of the shorter side. */
  diffusion: number;
}

export function defaultGrainConfig(theme: PaletteTheme): GrainGradientConfig {
  return {
    palette: grainPalettes[theme],
    speed: 0.3,
    scale: 1,
    warp: 1,
    bands: 0.12,
    grain: theme === 'light' ? 0.04 : 0.022,
    grain_size: 0.25,
    diffusion: 0.006,
  };
}
