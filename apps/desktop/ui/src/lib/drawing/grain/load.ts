// Fetches the moving background's renderer chunk, and readies it ahead of a session: compiles
// its programs, or paints the still a session without WebGL drawing shows.
import type { PaletteTheme } from '../../palettes';
import { defaultGrainConfig } from './config';

type GrainModule = typeof import('./grain-renderer');

let loaded: GrainModule | null = null;

export const loadGrainRenderer = (): Promise<GrainModule> =>
  import('./grain-renderer').then((module) => {
    loaded = module;
    return module;
  });

/** The renderer chunk when it has been fetched already. */
export const loadedGrainRenderer = (): GrainModule | null => loaded;

/** Fetches the background's renderer and compiles its programs now, ahead of its first showing. */
export function warmGrainGradient(): Promise<void> {
  return loadGrainRenderer().then((module) => void module.warmGrainGradient());
}

/** Fetches the background's renderer, so that a session's background draws from its first frame. */
export const loadGrainGradient = (): Promise<void> => loadGrainRenderer().then(() => {});

/**
 * Paints the still a session of `width` × `height` CSS pixels would show in `theme`, ahead of the
 * session. False without WebGL2.
 */
export function warmGrainStill(width: number, height: number, theme: PaletteTheme): Promise<boolean> {
  return loadGrainRenderer().then((module) => !!module.grainStill(width, height, defaultGrainConfig(theme)));
}
