// Fetches the orb's renderer chunk. Windows call it as soon as a reminder arrives whose visuals
// show the orb, so the chunk is there by the time the breath starts.
import type { VisualsSettings } from '../../bindings';

export const loadOrbRenderer = () => import('./orb-renderer');

export function prefetchOrbFor(visuals: VisualsSettings | undefined): void {
  if (visuals && 'Orb3DVisualization' in visuals.visualization) void loadOrbRenderer();
}
