// A surface of the glass material. Until the liquid glass renderer exists this draws only its
// backdrop blur and saturation; the lens registration is kept, so the moving background can bend
// under it when that arrives.
import { useEffect, useRef, type CSSProperties, type ReactNode } from 'react';
import { cn } from '../../lib/cn';

export interface Optics {
  frost: number;
  saturate: number;
  strength: number;
  depth: number;
  curvature: number;
  bend: number;
  bendWidth: number;
  dispersion: number;
  sheen: number;
  sheenWidth: number;
  sheenFalloff: number;
  sheenAngle: number;
  glow: number;
  glowSpread: number;
  glowFalloff: number;
  specular: number;
  brightness: number;
  mapSize?: number;
}

export const DEFAULT_OPTICS: Optics = {
  frost: 14,
  saturate: 1.8,
  strength: 0.05,
  depth: 0.5,
  curvature: 0.25,
  bend: 0.45,
  bendWidth: 0.16,
  dispersion: 0.3,
  sheen: 0.35,
  sheenWidth: 3,
  sheenFalloff: 1.5,
  sheenAngle: 45,
  glow: 0.12,
  glowSpread: 1,
  glowFalloff: 0.5,
  specular: 0.9,
  brightness: 0,
};

export const BUTTON_OPTICS: Partial<Optics> = { mapSize: 128, frost: 3.3, specular: 0.15, dispersion: 1, bend: 1, strength: 0.25 };
export const CARD_OPTICS: Partial<Optics> = { mapSize: 64 };
export const THUMBNAIL_OPTICS: Partial<Optics> = {
  mapSize: 64,
  frost: 1,
  glow: 0,
  brightness: 0.01,
  specular: 0.02,
  dispersion: 1,
  bend: 1,
  strength: 0.1,
};

export interface Lens {
  element: HTMLElement;
  since: number;
  optics: Optics;
}

/** The page-wide list of active lenses that the moving background bends beneath. */
export const activeLenses = new Map<HTMLElement, Lens>();

/** Browsers of the Chromium family draw the lens themselves; this platform's web view does not. */
export function isChromiumFamily(nav: Navigator = navigator): boolean {
  const ua = nav.userAgent;
  if ('userAgentData' in nav && nav.userAgentData) return true;
  return /Chrome|Chromium|Edg\//.test(ua) && !/iPhone|iPad|iPod/.test(ua);
}

export function GlassPanel({
  optics,
  bendBackdrop = false,
  className,
  style,
  children,
}: {
  optics?: Partial<Optics>;
  bendBackdrop?: boolean;
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
}) {
  const full = { ...DEFAULT_OPTICS, ...optics };
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = ref.current;
    if (!bendBackdrop || !element || isChromiumFamily()) return;
    activeLenses.set(element, { element, since: performance.now(), optics: full });
    return () => {
      activeLenses.delete(element);
    };
    // The lens is registered once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bendBackdrop]);
  const filter = `blur(${full.frost}px) saturate(${full.saturate})`;
  return (
    <div
      ref={ref}
      data-slot="glass-panel"
      className={cn('block bg-white/8 shadow-[0_8px_32px_rgb(0_0_0/0.4)]', className)}
      style={{ backdropFilter: filter, WebkitBackdropFilter: filter, ...style }}
    >
      {children}
    </div>
  );
}
