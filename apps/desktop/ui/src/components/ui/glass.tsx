// The liquid glass material: a pane that frosts and saturates what lies behind it and, where the
// engine allows, refracts it through a bevelled rim, with a thin inner highlight. Chromium-family
// engines apply the refraction themselves through an SVG backdrop filter; any other engine (this
// platform's web view among them) gets blur and saturation only, and the moving background draws
// the refraction beneath every pane that reports its lens.
import {
  Fragment,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type HTMLAttributes,
  type ReactNode,
} from 'react';
import { LensMapGenerator, type MapOptics } from '../../lib/drawing/glass/lens-map';
import {
  backdropFilterText,
  DISPERSION_SPREAD,
  displacementScale,
  highlightShadow,
  isChromiumFamily,
  MATERIAL_OPTICS,
  type Optics,
} from '../../lib/drawing/glass/optics';
import type { BackdropLens } from '../../lib/drawing/lens-registry';

export const FADE_IN_MS = 300;
export const FADE_WAIT_LIMIT_MS = 3000;
export const OPAQUE_WARNING =
  "[liquid-glass] <Glass>: the wrapper's background is fully opaque, so it hides the refraction (no glass shows through). Give it an alpha (e.g. `bg-red-400/40` / `rgba(...,0.4)`). (An opaque `background-image` — a solid gradient or photo — hides it the same way.)";

const MAP_KEYS: (keyof MapOptics)[] = [
  'clipToShape',
  'softEdge',
  'depth',
  'curvature',
  'bend',
  'bendWidth',
  'sheen',
  'sheenWidth',
  'sheenFalloff',
  'sheenAngle',
  'glow',
  'glowSpread',
  'glowFalloff',
];

interface Box {
  w: number;
  h: number;
  /** Corner radius used for the map. */
  r: number;
  /** Radius to apply to the element (taken from its first child), if any. */
  apply: number | null;
  wasStatic: boolean;
}

const sameBox = (a: Box | null, b: Box) =>
  !!a && a.w === b.w && a.h === b.h && a.r === b.r && a.apply === b.apply && a.wasStatic === b.wasStatic;

const px = (text: string | undefined | null) => {
  const v = Number.parseFloat(text ?? '');
  return Number.isFinite(v) ? v : 0;
};

function hasFadingAncestor(element: HTMLElement): boolean {
  for (let p = element.parentElement; p; p = p.parentElement) {
    if (px(getComputedStyle(p).opacity || '1') < 1) return true;
  }
  return false;
}

function isOpaqueBackground(element: HTMLElement): boolean {
  try {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const ctx = canvas.getContext('2d');
    if (!ctx) return false;
    ctx.fillStyle = getComputedStyle(element).backgroundColor;
    ctx.fillRect(0, 0, 1, 1);
    return ctx.getImageData(0, 0, 1, 1).data[3] === 255;
  } catch {
    return false;
  }
}

const layerStyle: CSSProperties = { position: 'absolute', inset: 0, borderRadius: 'inherit', pointerEvents: 'none' };

export interface GlassProps extends Omit<HTMLAttributes<HTMLDivElement>, 'children'> {
  optics?: Partial<Optics>;
  /** Called with the pane's lens once measured and mapped, again on changes, and with null on unmount. */
  onBackdropLens?: (lens: BackdropLens | null) => void;
  children?: ReactNode;
}

export function Glass({ optics, onBackdropLens, className, style, children, ...rest }: GlassProps) {
  const opticsKey = JSON.stringify(optics ?? {});
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const o = useMemo<Optics>(() => ({ ...MATERIAL_OPTICS, ...optics }), [opticsKey]);
  const uid = useId().replace(/[^A-Za-z0-9_-]/g, '');
  const chromium = useMemo(() => isChromiumFamily(), []);
  const ref = useRef<HTMLDivElement>(null);
  const svg = useRef<SVGSVGElement>(null);
  const filterId = useRef(`lg-mat-${uid}-v0`);
  const version = useRef(0);
  const fade = useRef(0);
  const [box, setBox] = useState<Box | null>(null);
  // undefined: not generated yet; null: no map could be made.
  const [mapUrl, setMapUrl] = useState<string | null | undefined>(undefined);
  const measured = !!box && box.w > 0 && box.h > 0;

  // Measuring: the offset size, the computed position and the corner radius.
  const radiusFromChild = useRef(false);
  const measure = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const computed = getComputedStyle(el);
    let r: number;
    let apply: number | null = null;
    const own = style?.borderRadius ?? style?.borderTopLeftRadius;
    const ownRadius = own !== undefined ? (typeof own === 'number' ? own : px(String(own))) : px(computed.borderTopLeftRadius);
    if ((own !== undefined || ownRadius > 0) && !radiusFromChild.current) r = ownRadius;
    else {
      const child = [...el.children].find((c) => !c.hasAttribute('data-lg-layer'));
      r = child ? px(getComputedStyle(child).borderTopLeftRadius) : 0;
      apply = r;
      radiusFromChild.current = r > 0;
    }
    const next: Box = {
      w: el.offsetWidth,
      h: el.offsetHeight,
      r,
      apply,
      wasStatic: style?.position === undefined && (computed.position === 'static' || computed.position === ''),
    };
    setBox((prev) => (sameBox(prev, next) ? prev : next));
  }, [style?.borderRadius, style?.borderTopLeftRadius, style?.position]);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [measure]);

  const V = box ? displacementScale(o.strength, box.w, box.h) : 0;

  // Applies the backdrop filter at the current fade-in progress.
  const latest = useRef({ o, mapUrl, chromium });
  latest.current = { o, mapUrl, chromium };
  const apply = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const { o: optics, mapUrl: map, chromium: refracts } = latest.current;
    const f = fade.current;
    let text: string;
    if (refracts && map && f > 0) {
      for (const node of svg.current?.querySelectorAll('[data-full]') ?? []) {
        const full = Number(node.getAttribute('data-full'));
        node.setAttribute(node.tagName.toLowerCase() === 'fecomposite' ? 'k2' : 'scale', String(full * f));
      }
      version.current += 1;
      filterId.current = `lg-mat-${uid}-v${version.current}`;
      svg.current?.querySelector('filter')?.setAttribute('id', filterId.current);
      text = backdropFilterText(optics, f, filterId.current);
    } else text = backdropFilterText(optics, f);
    el.style.backdropFilter = text;
    el.style.setProperty('-webkit-backdrop-filter', text);
  }, [uid]);

  // The map, whenever the box or a value that shapes it changes.
  const mapKey = [o.mapSize, ...MAP_KEYS.map((k) => o[k])].join('|');
  const generator = useRef<LensMapGenerator | null>(null);
  useEffect(() => {
    generator.current = new LensMapGenerator(o.mapSize);
    return () => {
      generator.current?.dispose();
      generator.current = null;
    };
  }, [o.mapSize]);
  useEffect(() => {
    if (!measured || !box || !generator.current) return;
    setMapUrl(generator.current.generate(box.w / 2, box.h / 2, box.r, o));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [measured, box?.w, box?.h, box?.r, mapKey]);
  useEffect(() => {
    if (mapUrl !== undefined) apply();
  }, [mapUrl, o, V, apply]);

  // The fade-in, once: after the map has decoded and no ancestor is fading, or after 3 s.
  const fadeStarted = useRef(false);
  const cancelFade = useRef<(() => void) | null>(null);
  useEffect(() => () => cancelFade.current?.(), []);
  useEffect(() => {
    const el = ref.current;
    if (!el || !measured || mapUrl === undefined || fadeStarted.current) return;
    fadeStarted.current = true;
    let cancelled = false;
    let decoded = !mapUrl;
    if (mapUrl) {
      const image = new Image();
      image.src = mapUrl;
      const done = () => void (decoded = true);
      if (typeof image.decode === 'function') image.decode().then(done, done);
      else decoded = true;
    }
    const waitStart = performance.now();
    let fadeStart = 0;
    const step = (now: number) => {
      if (cancelled) return;
      const q = Math.min((now - fadeStart) / FADE_IN_MS, 1);
      fade.current = 1 - (1 - q) ** 3;
      apply();
      if (q < 1) requestAnimationFrame(step);
    };
    const wait = () => {
      if (cancelled) return;
      const now = performance.now();
      if (now - waitStart >= FADE_WAIT_LIMIT_MS) {
        fade.current = 1;
        apply();
      } else if (decoded && !hasFadingAncestor(el)) {
        fadeStart = now;
        requestAnimationFrame(step);
      } else requestAnimationFrame(wait);
    };
    requestAnimationFrame(wait);
    // Later map changes do not restart or cut short the fade-in; only unmounting ends it.
    cancelFade.current = () => void (cancelled = true);
  }, [measured, mapUrl, apply]);

  // The lens the moving background bends beneath this pane.
  const report = useRef(onBackdropLens);
  report.current = onBackdropLens;
  useEffect(() => {
    const el = ref.current;
    if (!el || !measured || !box || !mapUrl) return;
    report.current?.({ element: el, mapUrl, width: box.w, height: box.h, radius: box.r, scale: V, dispersion: o.dispersion });
  }, [measured, box, mapUrl, V, o.dispersion]);
  useEffect(() => () => report.current?.(null), []);

  // A fully opaque wrapper hides what the glass would show; say so once.
  const warned = useRef(false);
  useEffect(() => {
    const el = ref.current;
    if (!el || !measured || warned.current) return;
    if (isOpaqueBackground(el)) {
      warned.current = true;
      console.warn(OPAQUE_WARNING);
    }
  }, [measured, box]);

  const w = box?.w ?? 0;
  const h = box?.h ?? 0;
  const margin = Math.ceil(V * (o.dispersion > 0 ? 1.2 : 1) * 0.5 + 28);
  const brightness = Math.min(Math.abs(o.brightness), 1);
  const elementStyle: CSSProperties = {
    display: 'inline-block',
    ...style,
    ...(box?.wasStatic ? { position: 'relative' } : {}),
    ...(box?.apply ? { borderRadius: box.apply } : {}),
  };

  return (
    <div ref={ref} data-liquid-glass="material" className={className} style={elementStyle} {...rest}>
      {o.brightness !== 0 && (
        <span
          data-lg-layer="veil"
          aria-hidden
          style={{ ...layerStyle, background: o.brightness > 0 ? 'white' : 'black', opacity: brightness }}
        />
      )}
      {children}
      <span data-lg-layer="highlight" aria-hidden style={{ ...layerStyle, boxShadow: highlightShadow(o.specular) }} />
      <svg
        ref={svg}
        data-lg-layer="filter"
        aria-hidden
        width="0"
        height="0"
        style={{ position: 'absolute', width: 0, height: 0, overflow: 'hidden', pointerEvents: 'none' }}
      >
        <filter
          id={filterId.current}
          x={-margin}
          y={-margin}
          width={w + 2 * margin}
          height={h + 2 * margin}
          filterUnits="userSpaceOnUse"
          primitiveUnits="userSpaceOnUse"
          colorInterpolationFilters="sRGB"
        >
          <feFlood floodColor="rgb(128,128,128)" result="mapBg" />
          <feImage href={mapUrl ?? undefined} x={0} y={0} width={w} height={h} preserveAspectRatio="none" result="rawMap" />
          <feComposite in="rawMap" in2="mapBg" operator="over" result="map" />
          {o.dispersion > 0 ? (
            <>
              {(
                [
                  ['R', 1 + DISPERSION_SPREAD * o.dispersion, '1 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 1 0'],
                  ['G', 1 + (DISPERSION_SPREAD / 2) * o.dispersion, '0 0 0 0 0  0 1 0 0 0  0 0 0 0 0  0 0 0 1 0'],
                  ['B', 1, '0 0 0 0 0  0 0 0 0 0  0 0 1 0 0  0 0 0 1 0'],
                ] as const
              ).map(([channel, k, matrix]) => (
                <Fragment key={channel}>
                  <feDisplacementMap
                    in="SourceGraphic"
                    in2="map"
                    scale={V * k}
                    data-full={V * k}
                    xChannelSelector="R"
                    yChannelSelector="G"
                    result={`displaced${channel}`}
                  />
                  <feColorMatrix in={`displaced${channel}`} type="matrix" values={matrix} result={`refract${channel}`} />
                </Fragment>
              ))}
              <feComposite in="refractR" in2="refractG" operator="arithmetic" k1={0} k2={1} k3={1} k4={0} result="refractRG" />
              <feComposite in="refractRG" in2="refractB" operator="arithmetic" k1={0} k2={1} k3={1} k4={0} result="lensOut" />
            </>
          ) : (
            <feDisplacementMap
              in="SourceGraphic"
              in2="map"
              scale={V}
              data-full={V}
              xChannelSelector="R"
              yChannelSelector="G"
              result="lensOut"
            />
          )}
          {(o.glow > 0 || o.sheen > 0) && (
            <>
              <feColorMatrix in="map" type="matrix" values="0 0 0 0 1  0 0 0 0 1  0 0 0 0 1  0 0 1 0 -0.50196" result="sheenMask" />
              <feComposite in="sheenMask" in2="lensOut" operator="arithmetic" k1={0} k2={o.specular} k3={1} k4={0} data-full={o.specular} />
            </>
          )}
        </filter>
      </svg>
    </div>
  );
}
