// Fetches the orb's renderer chunk. Windows call it as soon as a reminder arrives whose visuals
// show the orb, so the chunk is there by the time the breath starts; a window made ahead of its
// reminder also compiles the orb then (`warmOrbFor`), so that its first frame draws at once.
import type { VisualsSettings } from '../../bindings';

type OrbModule = typeof import('./orb-renderer');

let loaded: OrbModule | null = null;

export const loadOrbRenderer = (): Promise<OrbModule> =>
  import('./orb-renderer').then((module) => {
    loaded = module;
    return module;
  });

/** The renderer chunk when it has been fetched already. */
export const loadedOrbRenderer = (): OrbModule | null => loaded;

const showsOrb = (visuals: VisualsSettings | undefined) => !!visuals && 'Orb3DVisualization' in visuals.visualization;

export function prefetchOrbFor(visuals: VisualsSettings | undefined): void {
  if (showsOrb(visuals)) void loadOrbRenderer();
}

/** Fetches the orb and compiles its programs, when the visuals show it. */
export function warmOrbFor(visuals: VisualsSettings | undefined): Promise<void> {
  if (!showsOrb(visuals)) return Promise.resolve();
  return loadOrbRenderer().then((module) => void module.warmOrb());
}
