// Readies a window's drawings ahead of its sessions. A reminder window's page is made shortly
// before the reminder is due; on an idle moment then it finds out what the next session will
// look like (what renders WebGL here, what the last sessions drew) and prepares that: it
// compiles the orb and the moving background where they will draw, or paints the still of the
// background where they will not, so that the session shows its look from its first frame
// instead of compiling for seconds while it should breathe.
import { useEffect, useRef } from 'react';
import type { VisualsSettings } from '../../lib/bindings';
import { loadGrainGradient, warmGrainGradient, warmGrainStill } from '../../lib/drawing/grain/load';
import { expectedLook, type Look } from '../../lib/drawing/look';
import { loadOrbRenderer } from '../../lib/drawing/orb/load';
import type { PaletteTheme } from '../../lib/palettes';
import { readiesOrb } from './kinds';

/** How long after the page starts the drawings are readied: after its first paint and start-up work. */
export const WARM_DELAY_MS = 300;

// The orb where the visuals draw it, or where it stands in for what they draw.
const showsOrb = (visuals: VisualsSettings) => readiesOrb(visuals.visualization);

/** The size a session of these visuals fills: the screen in full screen, else the window. */
export function sessionSize(visuals: VisualsSettings): [number, number] {
  if (visuals.fullscreen && screen.width > 0 && screen.height > 0) return [screen.width, screen.height];
  return [window.innerWidth, window.innerHeight];
}

/** Readies what a session of `look` draws: the WebGL drawings compiled, or the still background painted. */
export async function prepareLook(
  look: Look,
  visuals: VisualsSettings,
  { background, theme }: { background: boolean; theme: PaletteTheme },
): Promise<void> {
  if (!look.drawn) {
    if (background) await warmGrainStill(...sessionSize(visuals), theme).catch(() => false);
    return;
  }
  const orb = showsOrb(visuals);
  if (background) await warmGrainGradient();
  if (orb) await loadOrbRenderer().then((module) => void module.warmOrb());
}

/**
 * What a session of `look` needs fetched before its first frame: the renderers' code (compiled
 * ahead or not, they then draw at once).
 */
export async function loadLook(look: Look, visuals: VisualsSettings, { background }: { background: boolean }): Promise<void> {
  const waits: Promise<unknown>[] = [];
  if (background) waits.push(loadGrainGradient());
  if (look.drawn && showsOrb(visuals)) waits.push(loadOrbRenderer());
  await Promise.all(waits).catch(() => {});
}

export function useWarmDrawings(visuals: VisualsSettings, { background, theme }: { background: boolean; theme: PaletteTheme }): void {
  const orb = showsOrb(visuals);
  // The theme only picks the still's colours: a theme switch while a session shows must not make
  // the page compile its drawings again (seconds in software, with the blend to the new palette
  // frozen meanwhile); a still in another palette is painted when a session shows it.
  const latest = useRef({ visuals, theme });
  latest.current = { visuals, theme };
  useEffect(() => {
    if (!orb && !background) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      void expectedLook().then((look) => {
        if (!cancelled) return prepareLook(look, latest.current.visuals, { background, theme: latest.current.theme });
      });
    }, WARM_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [orb, background]);
}
