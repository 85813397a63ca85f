// The lens map: the pane's shape as a displacement image. Red and green hold the displacement
// (above 128 pointing inwards, so the rim samples the backdrop from nearer the centre), blue the
// highlight. One quadrant is computed and mirrored into the other three.
import type { Optics } from './optics';

export type MapOptics = Pick<
  Optics,
  | 'clipToShape'
  | 'softEdge'
  | 'depth'
  | 'curvature'
  | 'bend'
  | 'bendWidth'
  | 'sheen'
  | 'sheenWidth'
  | 'sheenFalloff'
  | 'sheenAngle'
  | 'glow'
  | 'glowSpread'
  | 'glowFalloff'
>;

/** Signed distance of (x, y) (from the centre) to a rounded rectangle; negative inside. */
function roundRectDistance(x: number, y: number, a: number, b: number, r: number): number {
  const qx = x - a + r;
  const qy = y - b + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}

const red = (v: number) => Math.min(255, Math.max(0, Math.trunc((0.5 + v) * 255 + 0.5)));
const blue = (h: number) => Math.min(255, Math.max(0, Math.trunc(127 * h + 128 + 0.5)));

interface SlopeCache {
  c: number;
  a: number;
  b: number;
  n: number;
  columns: Float64Array;
  rows: Float64Array;
}

/**
 * Computes lens maps for one map size, keeping the curved rim's slopes between maps while the
 * cap height, the half-extents and the size stay about the same.
 */
export class LensMapComputer {
  private cache: SlopeCache | null = null;

  constructor(readonly size: number) {}

  /** The N × N RGBA texels for half-width a, half-height b and corner radius r. */
  texels(a: number, b: number, r: number, o: MapOptics): Uint8ClampedArray {
    const N = this.size;
    const half = Math.floor(N / 2);
    const out = new Uint8ClampedArray(N * N * 4);
    const rc = Math.min(r, a, b);
    const m = Math.min(a, b);
    const bevel = Math.min(o.depth * m, m - 1);
    const ai = Math.max(0, a - bevel);
    const bi = Math.max(0, b - bevel);
    const ri = Math.max(0, Math.min(r, ai, bi));
    const L = bevel > 0 ? Math.SQRT1_2 / bevel : 1_000_000;
    const slopes = o.curvature > 0 ? this.slopes(a, b, m, o.curvature) : null;
    const angle = (o.sheenAngle * Math.PI) / 180;
    const [cos, sin] = [Math.cos(angle), Math.sin(angle)];
    const highlights = o.glow > 0 || o.sheen > 0;

    const put = (row: number, col: number, rr: number, g: number, bb: number) => {
      const k = (row * N + col) * 4;
      out[k] = rr;
      out[k + 1] = g;
      out[k + 2] = bb;
      out[k + 3] = 255;
    };

    for (let j = 0; j < half; j++) {
      const y = b - ((j + 0.5) * 2 * b) / N;
      for (let i = 0; i < half; i++) {
        const x = a - ((i + 0.5) * 2 * a) / N;
        const dist = roundRectDistance(x, y, a, b, rc);
        if (o.clipToShape && dist >= 0) {
          put(j, i, 128, 128, 128);
          put(j, N - 1 - i, 128, 128, 128);
          put(N - 1 - j, i, 128, 128, 128);
          put(N - 1 - j, N - 1 - i, 128, 128, 128);
          continue;
        }
        const sx = slopes ? slopes.columns[i] : Math.min(x / a, 1);
        const sy = slopes ? slopes.rows[j] : Math.min(y / b, 1);
        const s = o.softEdge ? 0.5 * (1 + Math.tanh(Math.sqrt(Math.PI) * L * roundRectDistance(x, y, ai, bi, ri))) : 1;
        let dx = 0.5 * sx * s;
        let dy = 0.5 * sy * s;
        if (o.bend > 0 && dist < 0) {
          const u = Math.max(0, 1 + dist / Math.max(2, o.bendWidth * m));
          const l = Math.hypot(sx, sy);
          if (u > 0 && l > 0.0001) {
            const k = (0.5 * o.bend * 6.75 * u * u * (1 - u) * s) / l;
            dx += sx * k;
            dy += sy * k;
          }
        }
        let h1 = 0;
        let h2 = 0;
        if (highlights) {
          const nx = Math.min(x / a, 1);
          const ny = Math.min(y / b, 1);
          const align1 = Math.min(1, Math.abs(nx * cos + ny * sin) / Math.SQRT2);
          const align2 = Math.min(1, Math.abs(nx * cos - ny * sin) / Math.SQRT2);
          const inside = dist < 0;
          const w = inside ? (o.sheenWidth > 0 ? Math.max(0, 1 + dist / o.sheenWidth) : 1) : 0;
          const sheen = o.sheen * w ** o.sheenFalloff;
          h1 += sheen * (0.16 + 0.84 * align1 ** 1.6);
          h2 += sheen * (0.16 + 0.84 * align2 ** 1.6);
          const g = inside ? 1 - Math.min(1, -dist / Math.max(2, o.glowSpread * m)) : 0;
          const glow = o.glow * (g * g * (3 - 2 * g)) ** o.glowFalloff * s;
          h1 += glow * (0.6 + 0.4 * align1);
          h2 += glow * (0.6 + 0.4 * align2);
          h1 = Math.min(1, Math.max(-1, h1));
          h2 = Math.min(1, Math.max(-1, h2));
        }
        put(j, i, red(dx), red(dy), blue(h1));
        put(j, N - 1 - i, red(-dx), red(dy), blue(h2));
        put(N - 1 - j, i, red(dx), red(-dy), blue(h2));
        put(N - 1 - j, N - 1 - i, red(-dx), red(-dy), blue(h1));
      }
    }
    return out;
  }

  // The slopes of a circular cap over each column and row of the quadrant.
  private slopes(a: number, b: number, m: number, curvature: number): SlopeCache {
    const c = Math.max(0.01, Math.min(curvature * m, m - 1));
    const N = this.size;
    const known = this.cache;
    if (known && Math.abs(known.c - c) <= 0.5 && Math.abs(known.a - a) <= 1 && Math.abs(known.b - b) <= 1 && known.n === N) return known;
    const half = Math.floor(N / 2);
    const Rx = (a * a + c * c) / (2 * c);
    const Ry = (b * b + c * c) / (2 * c);
    const columns = new Float64Array(half);
    const rows = new Float64Array(half);
    for (let i = 0; i < half; i++) {
      const xc = Math.min(a - ((i + 0.5) * 2 * a) / N, 0.999 * Rx);
      columns[i] = (xc / Math.sqrt(Rx * Rx - xc * xc)) * ((0.5 * a) / c);
    }
    for (let j = 0; j < half; j++) {
      const yc = Math.min(b - ((j + 0.5) * 2 * b) / N, 0.999 * Ry);
      rows[j] = (yc / Math.sqrt(Ry * Ry - yc * yc)) * ((0.5 * b) / c);
    }
    this.cache = { c, a, b, n: N, columns, rows };
    return this.cache;
  }
}

/**
 * Draws lens maps into an N × N canvas and gives them as PNG data URLs; one per material,
 * released with `dispose`. Gives null where the page has no 2D canvas.
 */
export class LensMapGenerator {
  private canvas: HTMLCanvasElement | null = document.createElement('canvas');
  private readonly computer: LensMapComputer;

  constructor(readonly size: number) {
    this.computer = new LensMapComputer(size);
  }

  generate(a: number, b: number, r: number, optics: MapOptics): string | null {
    const canvas = this.canvas;
    if (!canvas) return null;
    canvas.width = canvas.height = this.size;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    const image = ctx.createImageData(this.size, this.size);
    image.data.set(this.computer.texels(a, b, r, optics));
    ctx.putImageData(image, 0, 0);
    return canvas.toDataURL('image/png');
  }

  dispose(): void {
    if (this.canvas) this.canvas.width = this.canvas.height = 0;
    this.canvas = null;
  }
}
