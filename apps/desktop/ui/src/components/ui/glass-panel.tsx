// A surface of the liquid glass material with the panel's own optics: white at 8 % with a deep
// soft shadow, displayed as a block. With `bendBackdrop`, in engines that do not refract
// themselves (this platform's web view), the panel registers its lens so the moving background
// bends beneath it while it is mounted.
import { useCallback, useMemo, useRef, type CSSProperties, type ReactNode } from 'react';
import { cn } from '../../lib/cn';
import { isChromiumFamily, type Optics } from '../../lib/drawing/glass/optics';
import { registerBackdropLens, unregisterBackdropLens, type BackdropLens } from '../../lib/drawing/lens-registry';
import { Glass } from './glass';

export type { Optics } from '../../lib/drawing/glass/optics';

export const PANEL_OPTICS: Partial<Optics> = {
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
  const opticsKey = JSON.stringify(optics ?? {});
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const full = useMemo(() => ({ ...PANEL_OPTICS, ...optics }), [opticsKey]);
  const registered = useRef<HTMLElement | null>(null);
  const onLens = useCallback((lens: BackdropLens | null) => {
    if (lens) {
      registered.current = lens.element;
      registerBackdropLens(lens);
    } else if (registered.current) {
      unregisterBackdropLens(registered.current);
      registered.current = null;
    }
  }, []);
  const bends = bendBackdrop && !isChromiumFamily();
  return (
    <Glass
      data-slot="glass-panel"
      optics={full}
      onBackdropLens={bends ? onLens : undefined}
      className={cn('bg-white/8 shadow-[0_8px_32px_rgb(0_0_0/0.4)]', className)}
      style={{ display: 'block', ...style }}
    >
      {children}
    </Glass>
  );
}
