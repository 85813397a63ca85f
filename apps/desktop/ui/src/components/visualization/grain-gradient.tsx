// The page's moving background: soft folding fields of colour with faint terraces, accent pools
// and film grain, drawn with WebGL2 behind the player, the settings window, the visuals preview
// and the selected library card. Its renderer is a chunk of its own, fetched when a background
// first shows. Without WebGL2 it renders nothing and the parent's own background shows.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { BreathingPatternConfig, Playlist } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { usePageVisible } from '../../lib/drawing/use-page-visible';
import { presetPalette, type PaletteTheme } from '../../lib/palettes';
import { useData } from '../../providers/data';
import { useTheme } from '../../providers/theme';
import { defaultGrainConfig, type GrainGradientConfig } from './grain-config';

export { defaultGrainConfig, type GrainGradientConfig } from './grain-config';

const loadRenderer = () => import('../../lib/drawing/grain/grain-renderer');

export function GrainGradient({
  theme,
  createConfig,
  maxFps,
  className,
}: {
  theme?: PaletteTheme;
  createConfig?: (theme: PaletteTheme) => GrainGradientConfig;
  maxFps?: number;
  className?: string;
}) {
  const resolved = useTheme().resolved;
  const t = theme ?? resolved;
  const config = useMemo(() => (createConfig ?? defaultGrainConfig)(t), [createConfig, t]);
  const latest = useRef(config);
  latest.current = config;
  const canvas = useRef<HTMLCanvasElement>(null);
  const [failed, setFailed] = useState(false);
  const visible = usePageVisible();

  useEffect(() => {
    const element = canvas.current;
    if (!visible || failed || !element) return;
    let stop: (() => void) | null = null;
    let cancelled = false;
    void loadRenderer().then(({ startGrainGradient }) => {
      if (cancelled) return;
      stop = startGrainGradient(element, () => latest.current, maxFps);
      if (!stop) setFailed(true);
    });
    return () => {
      cancelled = true;
      stop?.();
    };
  }, [visible, failed, maxFps]);

  if (failed) return null;
  return (
    <canvas
      ref={canvas}
      aria-hidden
      data-slot="grain-gradient"
      className={cn('pointer-events-none absolute inset-0 size-full animate-in fade-in duration-1200 ease-out', className)}
    />
  );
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
