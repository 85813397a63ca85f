// Which orb shows where a custom visualization cannot: the three-dimensional orb, unless this page
// has no WebGL2 or its drawings gave up on WebGL (frames too slow at the lowest quality), where
// the flat orb stands in for it.
import { useDrawingsGaveUp } from './use-budget';

let webgl2: boolean | null = null;

/** Whether this page can make a WebGL2 context, probed once on a canvas of its own. */
export function pageHasWebGL2(): boolean {
  if (webgl2 !== null) return webgl2;
  try {
    const gl = document.createElement('canvas').getContext('webgl2');
    webgl2 = !!gl;
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
  } catch {
    webgl2 = false;
  }
  return webgl2;
}

export type StandIn = 'the 3D orb' | 'the flat orb';

/** The orb that stands in for a failed custom visualization, as this page draws it now. */
export function useOrbStandIn(): StandIn {
  const gaveUp = useDrawingsGaveUp();
  return !gaveUp && pageHasWebGL2() ? 'the 3D orb' : 'the flat orb';
}
