// The page's moving background, as the settings window, the visuals preview and the selected
// library card use it. Stand-in until the WebGL renderer lands: the palette's colours as still,
// soft pools, with the same inputs.
import { useMemo, type CSSProperties } from 'react';
import { cn } from '../../lib/cn';
import { grainPalettes, type GrainPalette, type PaletteTheme } from '../../lib/palettes';
import { useTheme } from '../../providers/theme';

export interface GrainGradientConfig {
  palette: GrainPalette;
  speed: number;
  scale: number;
  warp: number;
  bands: number;
  grain: number;
  grain_size: number;
  diffusion: number;
}

export function defaultGrainConfig(theme: PaletteTheme): GrainGradientConfig {
  return {
    palette: grainPalettes[theme],
    speed: 0.3,
    scale: 1,
    warp: 1,
    bands: 0.12,
    grain: theme === 'light' ? 0.04 : 0.022,
    grain_size: 0.25,
    diffusion: 0.006,
  };
}

/** Stand-in of the moving background: the palette's colours as still, soft pools. */
export function GrainGradient({
  theme,
  createConfig,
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
  const { ramp, accent_high, accent_low } = config.palette;
  const style: CSSProperties = {
    backgroundImage: [
      `radial-gradient(60% 50% at 80% 10%, ${accent_high}, transparent 70%)`,
      `radial-gradient(55% 45% at 15% 95%, ${accent_low}, transparent 70%)`,
      `radial-gradient(70% 60% at 35% 40%, ${ramp[2]}, transparent 75%)`,
      `radial-gradient(60% 60% at 70% 70%, ${ramp[5]}, transparent 75%)`,
      `linear-gradient(170deg, ${ramp[1]}, ${ramp[3]} 55%, ${ramp[6]})`,
    ].join(','),
  };
  return (
    <div
      aria-hidden
      data-slot="grain-gradient"
      className={cn('pointer-events-none absolute inset-0 size-full animate-in fade-in duration-1200 ease-out', className)}
      style={style}
    />
  );
}

/** Stand-in of the session background of the preview: the grain gradient at the preview's pace. */
export function SessionBackground({ theme, className }: { kind?: 'grain-gradient'; theme?: PaletteTheme; className?: string }) {
  return <GrainGradient theme={theme} createConfig={(th) => ({ ...defaultGrainConfig(th), speed: 0.23 })} className={className} />;
}

