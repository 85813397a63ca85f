// The arithmetic of the moving background, kept apart from WebGL so it can be checked on its
// own: sizes, the palette and its blend, the eased settings with the field's own clock, and the
// lenses drawn under glass panels.
import type { GrainGradientConfig } from './config';
import { parseHexColor, type Rgb } from '../helpers';
import type { RegisteredLens } from '../lens-registry';

export const FIELD_MAX = 512;
export const MAX_PIXEL_RATIO = 2;
export const PALETTE_BLEND_MS = 600;
export const SETTLE_SECONDS = 0.6;
export const LENS_APPEAR_MS = 300;
export const LENS_TEXTURE_TTL_MS = 10_000;
const BAD_COLOUR: Rgb = [0.1, 0.07, 0.17];

/**
 * Canvas size for a displayed size and ratio, and the field size computed beneath it. The frame
 * budget may lower the ratio (`maxRatio`) and the field (`fieldMax`) below their usual bounds.
 */
export function grainSizes(
  displayWidth: number,
  displayHeight: number,
  devicePixelRatio: number,
  { maxRatio = MAX_PIXEL_RATIO, fieldMax = FIELD_MAX }: { maxRatio?: number; fieldMax?: number } = {},
) {
  const r = Math.min(devicePixelRatio > 0 ? devicePixelRatio : 1, MAX_PIXEL_RATIO, maxRatio);
  const canvas: [number, number] = [Math.max(1, Math.round(displayWidth * r)), Math.max(1, Math.round(displayHeight * r))];
  return { ratio: r, canvas, field: fieldSize(canvas[0], canvas[1], fieldMax) };
}

/** The field is computed on at most 512 pixels along its longer side and stretched. */
export function fieldSize(width: number, height: number, fieldMax = FIELD_MAX): [number, number] {
  const k = Math.min(1, Math.min(fieldMax, FIELD_MAX) / Math.max(width, height));
  return [Math.max(1, Math.round(width * k)), Math.max(1, Math.round(height * k))];
}

/** The seven ramp colours, the high accent and the low accent as 27 fractions. */
export function paletteNumbers(palette: GrainGradientConfig['palette']): number[] {
  return [...palette.ramp, palette.accent_high, palette.accent_low].flatMap((c) => [...parseHexColor(c, BAD_COLOUR)]);
}

const smooth = (p: number) => p * p * (3 - 2 * p);

/**
 * The palette on screen. The first palette is taken at once; a later one that differs blends
 * from what is on screen to it over 600 ms with a smoothstep curve; an equal one changes nothing.
 */
export class PaletteBlend {
  private from: number[] | null = null;
  private to: number[] | null = null;
  private since = 0;

  set(next: number[], nowMs: number): void {
    if (!this.to) {
      this.to = next;
      return;
    }
    if (next.length === this.to.length && next.every((v, i) => v === this.to![i])) return;
    this.from = this.at(nowMs);
    this.to = next;
    this.since = nowMs;
  }

  at(nowMs: number): number[] {
    if (!this.to) return [];
    if (!this.from) return this.to;
    const p = Math.min(Math.max((nowMs - this.since) / PALETTE_BLEND_MS, 0), 1);
    if (p >= 1) {
      this.from = null;
      return this.to;
    }
    const e = smooth(p);
    return this.to.map((v, i) => this.from![i] + (v - this.from![i]) * e);
  }
}

export interface EasedSettings {
  speed: number;
  frequency: number;
  warp: number;
  bands: number;
  grain: number;
  grain_size: number;
  diffusion: number;
}

function targets(config: GrainGradientConfig): EasedSettings {
  return {
    speed: config.speed,
    frequency: 1 / Math.max(config.scale, 0.05),
    warp: config.warp,
    bands: config.bands,
    grain: config.grain,
    grain_size: config.grain_size,
    diffusion: config.diffusion,
  };
}

/**
 * The settings eased towards the configuration (time constant 0.6 s) and the field's own clock,
 * which advances by the eased speed, so a change of speed never makes the pattern jump.
 */
export class FieldClock {
  settings: EasedSettings | null = null;
  time = 0;
  private last: number | null = null;

  /** Advances to `t` seconds; gives the frame's dt (0 on the first frame, at most 0.1 s). */
  step(t: number, config: GrainGradientConfig): number {
    const goal = targets(config);
    if (this.last === null || !this.settings) {
      this.last = t;
      this.settings = goal;
      this.time = t * goal.speed;
      return 0;
    }
    const dt = Math.min(Math.max(t - this.last, 0), 0.1);
    this.last = t;
    const k = 1 - Math.exp(-dt / SETTLE_SECONDS);
    const s = this.settings;
    for (const key of Object.keys(goal) as (keyof EasedSettings)[]) s[key] += (goal[key] - s[key]) * k;
    this.time += dt * s.speed;
    return dt;
  }
}

/** A lens as the background draws it, in CSS pixels of the canvas's own untransformed space. */
export interface DrawnLens {
  mapUrl: string;
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
  scale: number;
  dispersion: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The lenses over the canvas at `now`: each registered element that overlaps it, in the canvas's
 * own space (`layoutWidth` undoes a transform's scale), its bend eased in over 300 ms after the
 * element first registered.
 */
export function lensList(
  canvasRect: Rect,
  layoutWidth: number,
  entries: Iterable<RegisteredLens & { rect: Rect }>,
  now: number,
): DrawnLens[] {
  const i = layoutWidth > 0 ? canvasRect.width / layoutWidth : 0;
  if (!(i > 0)) return [];
  const out: DrawnLens[] = [];
  for (const { lens, since, rect } of entries) {
    if (rect.width <= 0 || rect.height <= 0 || !(lens.width > 0)) continue;
    const overlaps =
      rect.left < canvasRect.left + canvasRect.width &&
      rect.left + rect.width > canvasRect.left &&
      rect.top < canvasRect.top + canvasRect.height &&
      rect.top + rect.height > canvasRect.top;
    if (!overlaps) continue;
    const f = rect.width / lens.width / i;
    const appear = Math.min(Math.max((now - since) / LENS_APPEAR_MS, 0), 1);
    out.push({
      mapUrl: lens.mapUrl,
      x: (rect.left - canvasRect.left) / i,
      y: (rect.top - canvasRect.top) / i,
      width: rect.width / i,
      height: rect.height / i,
      radius: lens.radius * f,
      scale: lens.scale * f * (1 - (1 - appear) ** 3),
      dispersion: lens.dispersion,
    });
  }
  return out;
}

/** Whether two lens lists draw alike (map, place, size and bend, in order). */
export function sameLenses(a: readonly DrawnLens[], b: readonly DrawnLens[]): boolean {
  return (
    a.length === b.length &&
    a.every(
      (l, k) =>
        l.mapUrl === b[k].mapUrl &&
        l.x === b[k].x &&
        l.y === b[k].y &&
        l.width === b[k].width &&
        l.height === b[k].height &&
        l.scale === b[k].scale,
    )
  );
}

/**
 * A lens rectangle in device pixels from the canvas's bottom-left, with its corner radius and
 * displacement scale; null when it covers no pixel.
 */
export function lensPixels(lens: DrawnLens, canvas: [number, number], displayed: [number, number]) {
  const sx = canvas[0] / Math.max(displayed[0], 1);
  const sy = canvas[1] / Math.max(displayed[1], 1);
  const width = lens.width * sx;
  const height = lens.height * sy;
  const x = lens.x * sx;
  const y = canvas[1] - lens.y * sy - height;
  const x0 = Math.max(0, Math.floor(x));
  const y0 = Math.max(0, Math.floor(y));
  const x1 = Math.min(canvas[0], Math.ceil(x + width));
  const y1 = Math.min(canvas[1], Math.ceil(y + height));
  if (x1 <= x0 || y1 <= y0) return null;
  return {
    rect: [x, y, width, height] as const,
    scissor: [x0, y0, x1 - x0, y1 - y0] as const,
    radius: Math.min(lens.radius * sx, width / 2, height / 2),
    scale: lens.scale * sx,
  };
}

/** Next render time keeping a steady cadence under a frame-rate limit. */
export function nextCadence(now: number, last: number, interval: number): number {
  const elapsed = now - last;
  return interval > 0 && elapsed < 2 * interval ? now - (elapsed % interval) : now;
}
