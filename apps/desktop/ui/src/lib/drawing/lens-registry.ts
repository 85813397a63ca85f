// The page-wide list of backdrop lenses: every glass panel that wants the moving background bent
// beneath it registers here, and the background reads the list on every frame it draws.

/** What a glass pane reports for the background to bend beneath it. */
export interface BackdropLens {
  element: HTMLElement;
  /** The lens map as a PNG data URL. */
  mapUrl: string;
  /** CSS pixels. */
  width: number;
  height: number;
  radius: number;
  /** Displacement scale in pixels. */
  scale: number;
  dispersion: number;
}

export interface RegisteredLens {
  lens: BackdropLens;
  /** Monotonic milliseconds of the element's first registration. */
  since: number;
}

const registry = new Map<HTMLElement, RegisteredLens>();

/** Adds or replaces the lens of its element; a replaced one keeps its first registration time. */
export function registerBackdropLens(lens: BackdropLens, now: number = performance.now()): void {
  const known = registry.get(lens.element);
  registry.set(lens.element, { lens, since: known ? known.since : now });
}

export function unregisterBackdropLens(element: HTMLElement): void {
  registry.delete(element);
}

/** The registry itself, read by the background on every frame. */
export function backdropLenses(): ReadonlyMap<HTMLElement, RegisteredLens> {
  return registry;
}
