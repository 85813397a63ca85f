// The optical parameters of the glass material, its defaults, and the judgement of which engine
// family applies the refraction itself.

export interface Optics {
  /** Side of the square lens map in texels. */
  mapSize: number;
  /** Outside the pane's rounded rectangle the map is neutral. */
  clipToShape: boolean;
  /** The displacement fades in across the bevel instead of starting at the inner edge. */
  softEdge: boolean;
  /** Displacement scale in pixels = strength × sqrt((w² + h²) / 2). */
  strength: number;
  depth: number;
  curvature: number;
  dispersion: number;
  bend: number;
  bendWidth: number;
  frost: number;
  saturate: number;
  brightness: number;
  specular: number;
  sheen: number;
  sheenWidth: number;
  sheenFalloff: number;
  sheenAngle: number;
  glow: number;
  glowSpread: number;
  glowFalloff: number;
}

export const MATERIAL_OPTICS: Optics = {
  mapSize: 512,
  clipToShape: true,
  softEdge: true,
  strength: 0.05,
  depth: 0.5,
  curvature: 0.3,
  dispersion: 0.32,
  bend: 0.45,
  bendWidth: 0.16,
  frost: 6,
  saturate: 1.15,
  brightness: 0,
  specular: 1,
  sheen: 0.32,
  sheenWidth: 3,
  sheenFalloff: 1.5,
  sheenAngle: 45,
  glow: 0.1,
  glowSpread: 1,
  glowFalloff: 0.5,
};

/** Red is bent this much more than blue per unit of dispersion (green half as much). */
export const DISPERSION_SPREAD = 0.22;

/**
 * Whether the engine is of the Chromium family, which applies the refraction as an SVG backdrop
 * filter itself: it offers client hints, or names Chrome, Chromium or Edg (followed by a slash)
 * outside iOS.
 */
export function isChromiumFamily(nav: Pick<Navigator, 'userAgent'> & { userAgentData?: unknown } = navigator): boolean {
  if (nav.userAgentData) return true;
  const ua = nav.userAgent ?? '';
  return /\b(Chrome|Chromium|Edg)\//.test(ua) && !/CriOS|EdgiOS|FxiOS|OPiOS|iPhone|iPad|iPod/.test(ua);
}

/** The displacement scale in pixels of a pane of w × h. */
export function displacementScale(strength: number, w: number, h: number): number {
  return strength * Math.sqrt((w * w + h * h) / 2);
}

/** The two inset shadows of the inner highlight. */
export function highlightShadow(specular: number): string {
  const p = Math.min(Math.max(specular, 0), 1.5);
  return `inset 0 1px 0 rgba(255,255,255,${(0.55 * p).toFixed(3)}), inset 0 0 0 1px rgba(255,255,255,${(0.12 * p).toFixed(3)})`;
}

/**
 * The backdrop filter at fade-in progress f (0..1): blur and saturation, or "none". The
 * Chromium family appends the reference to its refraction filter.
 */
export function backdropFilterText(optics: Pick<Optics, 'frost' | 'saturate'>, f: number, filterId?: string): string {
  const parts: string[] = [];
  if (optics.frost > 0) parts.push(`blur(${round(Math.max(0, optics.frost) * f)}px)`);
  if (optics.saturate !== 1) parts.push(`saturate(${round(f === 1 ? optics.saturate : 1 + (optics.saturate - 1) * f)})`);
  const text = parts.join(' ');
  if (filterId) return text ? `${text} url(#${filterId})` : `url(#${filterId})`;
  return text || 'none';
}

// Plain decimals without binary noise (3.3, not 3.3000000000000003).
const round = (v: number) => String(Math.round(v * 1e4) / 1e4);
