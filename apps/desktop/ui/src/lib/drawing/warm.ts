// Compiles a window's drawings ahead of its first showing. A reminder window's page is made
// shortly before the reminder is due; its drawings compile then, on an idle moment, so that the
// session draws from its first frame instead of showing a flat fill while a software rasterizer
// compiles for seconds.
import { useEffect } from 'react';
import { warmGrainGradient } from '../../components/visualization/grain-gradient';
import type { VisualsSettings } from '../bindings';
import { warmOrbFor } from './orb/load';

/** How long after the page starts the drawings compile: after its first paint and start-up work. */
export const WARM_DELAY_MS = 300;

export function useWarmDrawings(visuals: VisualsSettings, { background }: { background: boolean }): void {
  const orb = 'Orb3DVisualization' in visuals.visualization;
  useEffect(() => {
    const timer = setTimeout(() => {
      if (background) void warmGrainGradient();
      if (orb) void warmOrbFor(visuals);
    }, WARM_DELAY_MS);
    return () => clearTimeout(timer);
    // Only what is drawn matters, not the other visual settings.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [orb, background]);
}
