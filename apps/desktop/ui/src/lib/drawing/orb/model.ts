// The orb's look and motion, apart from WebGL: its fixed look, the targets each phase sets, the
// smoothing the loop applies, and the colours of a frame.
import { easeBreath, parseHexColor, phaseGlow, type PhaseType, type Rgb } from '../helpers';

export interface OrbPalette {
  base: string;
  top: string;
  bottom: string;
  shadow: string;
  edge: string;
  glow: string;
}

export interface OrbLook {
  palette: OrbPalette;
  hold_palette: OrbPalette;
  hold_transition_seconds: number;
  scale: number;
  exhaled_scale: number;
  hold_wobble: number;
  peak_wobble: number;
  lump_size: number;
  lump_detail: number;
  morph_speed: number;
  rotation_speed: number;
  opacity: number;
  edge_translucency: number;
  gloss: number;
  edge_width: number;
  edge_band: number;
  edge_band_opacity: number;
  glow_intensity: number;
  glow_spread: number;
}

export const DEFAULT_ORB_LOOK: OrbLook = Object.freeze({
  palette: { base: '#6055F7', top: '#ED6510', bottom: '#4613C7', shadow: '#E7C630', edge: '#4F46CE', glow: '#6055F7' },
  hold_palette: { base: '#6C45D7', top: '#C8562A', bottom: '#4613C7', shadow: '#ECB81D', edge: '#4A319A', glow: '#6055F7' },
  hold_transition_seconds: 0.6,
  scale: 0.73,
  exhaled_scale: 0.42,
  hold_wobble: 0.02,
  peak_wobble: 0.22,
  lump_size: 1,
  lump_detail: 0.05,
  morph_speed: 1.6,
  rotation_speed: 0.1,
  opacity: 1,
  edge_translucency: 0,
  gloss: 0,
  edge_width: 1.4,
  edge_band: 0.3,
  edge_band_opacity: 0.8,
  glow_intensity: 0.8,
  glow_spread: 1.3,
});

export const MAX_ORB_PIXEL_RATIO = 1.5;

const BREATHING_FALLBACK: Record<keyof OrbPalette, Rgb> = {
  base: [0.965, 0.945, 1],
  top: [1, 0.76, 0.92],
  bottom: [0.68, 0.9, 1],
  shadow: [0.74, 0.7, 0.92],
  edge: [0.489, 0.458, 0.988],
  glow: [0.642, 0.621, 0.992],
};

export const PALETTE_KEYS = ['base', 'top', 'bottom', 'shadow', 'edge', 'glow'] as const;

/** Both palettes as colours; a holding colour that does not parse takes the breathing one. */
export function parsePalettes(look: OrbLook): { breathing: Record<keyof OrbPalette, Rgb>; holding: Record<keyof OrbPalette, Rgb> } {
  const breathing = {} as Record<keyof OrbPalette, Rgb>;
  const holding = {} as Record<keyof OrbPalette, Rgb>;
  for (const key of PALETTE_KEYS) {
    breathing[key] = parseHexColor(look.palette[key], BREATHING_FALLBACK[key]);
    holding[key] = parseHexColor(look.hold_palette[key], breathing[key]);
  }
  return { breathing, holding };
}

export interface OrbFrame {
  radius: number;
  glow: number;
  wobble: number;
  hold: number;
}

/** What a phase at progress p (0..1) asks of the orb. */
export function orbTargets(type: PhaseType, progress: number, look: OrbLook = DEFAULT_ORB_LOOK): OrbFrame {
  const e = easeBreath(progress);
  const ex = look.exhaled_scale;
  const lumps = look.hold_wobble + (look.peak_wobble - look.hold_wobble) * Math.sin(Math.PI * e ** 0.6);
  switch (type) {
    case 'inhale':
      return { radius: ex + e * (1 - ex), glow: phaseGlow(type, e), wobble: lumps, hold: 0 };
    case 'hold-in':
      return { radius: 1, glow: phaseGlow(type, e), wobble: look.hold_wobble, hold: 1 };
    case 'exhale':
      return { radius: 1 - e * (1 - ex), glow: phaseGlow(type, e), wobble: lumps, hold: 0 };
    case 'hold-out':
      return { radius: ex, glow: phaseGlow(type, e), wobble: look.hold_wobble, hold: 1 };
  }
}

/** One step of the loop's smoothing over dt seconds (dt at most 0.1). */
export function smoothFrame(v: OrbFrame, target: OrbFrame, dt: number, look: OrbLook = DEFAULT_ORB_LOOK): OrbFrame {
  const step = Math.min(Math.max(dt, 0), 0.1);
  const toward = (value: number, goal: number, k: number) => value + (goal - value) * (1 - Math.exp(-k * step));
  return {
    radius: toward(v.radius, target.radius, 30),
    glow: toward(v.glow, target.glow, 8),
    wobble: toward(v.wobble, target.wobble, 4),
    hold: toward(v.hold, target.hold, 1 / Math.max(look.hold_transition_seconds, 0.01)),
  };
}

const mix = (a: Rgb, b: Rgb, t: number): Rgb => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];

/** The colour uniforms at hold blend h: each colour towards its holding one; ink half way. */
export function frameColours(palettes: ReturnType<typeof parsePalettes>, hold: number) {
  const h = Math.min(Math.max(hold, 0), 1);
  const { breathing: b, holding: o } = palettes;
  const edge = mix(b.edge, o.edge, h);
  return {
    uBase: mix(b.base, o.base, h),
    uTop: mix(b.top, o.top, h),
    uBottom: mix(b.bottom, o.bottom, h),
    uShadow: mix(b.shadow, o.shadow, h),
    uGlowColor: mix(b.glow, o.glow, h),
    uEdge: edge,
    uInk: mix(edge, o.edge, 0.5),
  };
}
