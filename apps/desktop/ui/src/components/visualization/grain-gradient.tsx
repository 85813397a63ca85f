// The page's moving background: soft folding fields of colour with faint terraces, accent pools
// and film grain, drawn with WebGL2 behind the player, the settings window, the visuals preview
// and the selected library card. Its renderer is a chunk of its own, fetched when a background
// first shows (or compiled ahead by a window made before its reminder). In a session the look is
// decided before the first frame: a drawn session moves its background from the first frame, a
// flat one shows a still of it, painted once. Elsewhere, without WebGL2, or when the page's
// drawings cannot keep their frames coming, it renders nothing and the parent's own background
// shows.
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { BreathingPatternConfig, Playlist } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { useDrawingsGaveUp, useSessionLook } from '../../lib/drawing/use-budget';
import { useDrawLoop, type RendererChunk } from '../../lib/drawing/use-draw-loop';
import { usePageVisible } from '../../lib/drawing/use-page-visible';
import { presetPalette, type PaletteTheme } from '../../lib/palettes';
import { useData } from '../../providers/data';
import { useTheme } from '../../providers/theme';
import { defaultGrainConfig, type GrainGradientConfig } from '../../lib/drawing/grain/config';
import { loadedGrainRenderer, loadGrainRenderer } from '../../lib/drawing/grain/load';

type GrainModule = Awaited<ReturnType<typeof loadGrainRenderer>>;
const GRAIN_CHUNK: RendererChunk<GrainModule> = {
  loaded: loadedGrainRenderer,
  load: loadGrainRenderer,
  ready: (module) => module.grainReady(),
};

const CANVAS_CLASS = 'pointer-events-none absolute inset-0 size-full';
// Outside a session the background fades in once drawn; a session's window shows only once its
// background is painted, so it needs none.
const FADE_IN_CLASS = 'animate-in fade-in duration-1200 ease-out';

export function GrainGradient({
  theme,
  createConfig,
  maxFps,
  still = false,
  className,
}: {
  theme?: PaletteTheme;
  createConfig?: (theme: PaletteTheme) => GrainGradientConfig;
  maxFps?: number;
  /** While true the background keeps its last frame and draws none. */
  still?: boolean;
  className?: string;
}) {
  const resolved = useTheme().resolved;
  const t = theme ?? resolved;
  const config = useMemo(() => (createConfig ?? defaultGrainConfig)(t), [createConfig, t]);
  const latest = useRef(config);
  latest.current = config;
  const held = useRef(still);
  held.current = still;
  const host = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  const visible = usePageVisible();
  const gaveUp = useDrawingsGaveUp();
  const look = useSessionLook();
  const inSession = look !== null;
  const active = visible && !failed && !gaveUp;
  const canvasClass = cn(CANVAS_CLASS, !inSession && FADE_IN_CLASS, className);

  // The canvas is the renderer's own (kept ready between backgrounds); it goes into the host, a
  // box-less element, so that it is placed over the positioned parent as before. One that still
  // compiles leaves the window painted first; the background fades in after.
  useDrawLoop(
    host,
    GRAIN_CHUNK,
    { active, inSession, restart: `${maxFps}|${canvasClass}` },
    {
      start: (module, element) =>
        module.startGrainGradient(
          element,
          canvasClass,
          () => latest.current,
          maxFps,
          () => held.current,
        ),
      onFailed: () => setFailed(true),
    },
  );

  if (look && !look.drawn) return <GrainStill config={config} className={cn(CANVAS_CLASS, className)} />;
  if (failed || gaveUp) return null;
  return <div ref={host} data-grain-host className="contents" />;
}

/**
 * A still of the background over the positioned parent, painted once: the pixels of one frame,
 * which the page never paints again however the session moves above it. Nothing without WebGL2
 * (the parent's own background shows).
 */
function GrainStill({ config, className }: { config: GrainGradientConfig; className: string }) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(config);
  latest.current = config;
  // Only what the picture shows matters: a change of speed (a pause) leaves the still as it is.
  const picture = JSON.stringify([config.palette, config.grain, config.grain_size, config.scale, config.warp, config.bands]);
  useLayoutEffect(() => {
    const element = host.current;
    const parent = element?.parentElement;
    if (!element || !parent) return;
    let still: HTMLCanvasElement | null = null;
    let cancelled = false;
    const show = (module: GrainModule) => {
      if (cancelled) return;
      still = module.grainStill(parent.clientWidth, parent.clientHeight, latest.current);
      if (!still) return;
      still.className = className;
      still.setAttribute('aria-hidden', 'true');
      still.dataset.slot = 'grain-still';
      element.prepend(still);
    };
    const ready = loadedGrainRenderer();
    if (ready) show(ready);
    else void loadGrainRenderer().then(show);
    return () => {
      cancelled = true;
      still?.remove();
    };
  }, [picture, className]);
  return <div ref={host} data-grain-host className="contents" />;
}

export interface SessionBackgroundProps {
  kind?: 'grain-gradient' | (string & {});
  breathPattern?: BreathingPatternConfig;
  theme?: PaletteTheme;
  className?: string;
  dynamic?: boolean;
  isRunning?: boolean;
}

// The preset whose palette a pattern choice shows: the fixed preset, or the first section's.
function patternPresetId(pattern: BreathingPatternConfig | undefined, playlists: readonly Playlist[]) {
  if (!pattern) return undefined;
  const p = pattern as Partial<{ Static: { preset_id: number }; Playlist: { playlist_id: number } }>;
  if (p.Static) return p.Static.preset_id;
  if (p.Playlist) {
    const list = playlists.find((l) => l.id === p.Playlist!.playlist_id);
    const first = [...(list?.sections ?? [])].sort((a, b) => a.seq - b.seq)[0];
    return first?.breath_cycle_preset_id;
  }
  return undefined;
}

/** The background of the session player and the visuals preview. */
export function SessionBackground({
  kind = 'grain-gradient',
  breathPattern,
  theme,
  className,
  dynamic,
  isRunning,
}: SessionBackgroundProps) {
  const data = useData();
  const presetId = dynamic ? patternPresetId(breathPattern, data.playlists) : undefined;
  const preset = presetId === undefined ? undefined : data.presets.find((p) => p.id === presetId);
  const speed = isRunning ? 1.2 : 0.23;
  const createConfig = useMemo(
    () => (th: PaletteTheme) => ({ ...defaultGrainConfig(th), speed, ...(preset ? { palette: presetPalette(th, preset) } : {}) }),
    [speed, preset],
  );
  if (kind !== 'grain-gradient') return null;
  return <GrainGradient theme={theme} createConfig={createConfig} className={className} />;
}
