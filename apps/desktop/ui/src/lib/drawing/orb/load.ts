// Fetches the orb's renderer chunk. Windows call it as soon as a reminder arrives whose visuals
// show the orb, so the chunk is there by the time the breath starts; a window made ahead of its
// reminder also compiles the orb then, so that its first frame draws at once.

type OrbModule = typeof import('./orb-renderer');

let loaded: OrbModule | null = null;

export const loadOrbRenderer = (): Promise<OrbModule> =>
  import('./orb-renderer').then((module) => {
    loaded = module;
    return module;
  });

/** The renderer chunk when it has been fetched already. */
export const loadedOrbRenderer = (): OrbModule | null => loaded;
