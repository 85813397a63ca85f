// Prepares a card picture for the large session cards: covered with a margin around a focus
// point, its lower part melting into a blurred copy, darkened towards the bottom and rounded.
// Bakes run one at a time and are cached by picture, size, pixel ratio and focus.

export interface Focus {
  x: number;
  y: number;
}

type Surface = HTMLCanvasElement | OffscreenCanvas;
type Context = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

const cache = new Map<string, Promise<ImageBitmap>>();
let queue: Promise<unknown> = Promise.resolve();

export const pixelRatio = () => Math.min(2, globalThis.devicePixelRatio || 1);

export function bakeKey(src: string, width: number, height: number, ratio: number, focus: Focus): string {
  return [src, width, height, ratio, focus.x, focus.y].join('|');
}

/** How many halvings the soft bottom's blur takes at a pixel ratio (5 at 1, 6 at 2). */
export const blurSteps = (ratio: number) => Math.round(Math.log2(24 * ratio));

/** Where the covered picture goes: a box 1.16 times the canvas, its overflow split by the focus. */
export function coverRect(W: number, H: number, iw: number, ih: number, focus: Focus) {
  const bw = W * 1.16;
  const bh = H * 1.16;
  const s = Math.max(bw / iw, bh / ih);
  const dw = iw * s;
  const dh = ih * s;
  return { x: (W - bw) / 2 + (bw - dw) * focus.x, y: (H - bh) / 2 + (bh - dh) * focus.y, width: dw, height: dh };
}

function surface(w: number, h: number): Surface {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(w, h);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

function context(s: Surface): Context {
  const ctx = s.getContext('2d') as Context | null;
  if (!ctx) throw new Error('no 2d context for card image');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  return ctx;
}

async function loadImage(src: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.decoding = 'async';
  img.src = src;
  await img.decode();
  return img;
}

async function bake(src: string, width: number, height: number, ratio: number, focus: Focus): Promise<ImageBitmap> {
  const img = await loadImage(src);
  const W = Math.round(width * ratio);
  const H = Math.round(height * ratio);
  const canvas = surface(W, H);
  const ctx = context(canvas);
  const r = coverRect(W, H, img.naturalWidth, img.naturalHeight, focus);
  ctx.drawImage(img, r.x, r.y, r.width, r.height);

  // The blurred copy: halved n times, then back up through the same sizes.
  const sizes: [number, number][] = [[W, H]];
  for (let i = 0; i < blurSteps(ratio); i++) {
    const [w, h] = sizes[sizes.length - 1];
    sizes.push([Math.max(1, Math.ceil(w / 2)), Math.max(1, Math.ceil(h / 2))]);
  }
  let previous: Surface = canvas;
  for (const [w, h] of sizes.slice(1)) {
    const next = surface(w, h);
    context(next).drawImage(previous, 0, 0, w, h);
    previous = next;
  }
  for (const [w, h] of sizes.slice(0, -1).reverse()) {
    const next = surface(w, h);
    context(next).drawImage(previous, 0, 0, w, h);
    previous = next;
  }
  const soft = context(previous);
  soft.globalCompositeOperation = 'destination-in';
  const mask = soft.createLinearGradient(0, 0, 0, H);
  mask.addColorStop(0, 'rgba(0,0,0,0)');
  mask.addColorStop(0.36, 'rgba(0,0,0,0)');
  mask.addColorStop(0.47, 'rgba(0,0,0,0.4)');
  mask.addColorStop(0.56, 'rgba(0,0,0,0.85)');
  mask.addColorStop(0.64, 'rgba(0,0,0,1)');
  mask.addColorStop(1, 'rgba(0,0,0,1)');
  soft.fillStyle = mask;
  soft.fillRect(0, 0, W, H);
  ctx.drawImage(previous, 0, 0);

  const dark = ctx.createLinearGradient(0, 0, 0, H);
  dark.addColorStop(0, 'rgba(0,0,0,0)');
  dark.addColorStop(0.36, 'rgba(0,0,0,0)');
  dark.addColorStop(0.5, 'rgba(0,0,0,0.2)');
  dark.addColorStop(0.66, 'rgba(0,0,0,0.46)');
  dark.addColorStop(1, 'rgba(0,0,0,0.62)');
  ctx.fillStyle = dark;
  ctx.fillRect(0, 0, W, H);

  // Rounded corners: everything outside the rounded rectangle is cleared.
  ctx.globalCompositeOperation = 'destination-in';
  ctx.beginPath();
  ctx.roundRect(0, 0, W, H, 24 * ratio);
  ctx.fillStyle = '#000';
  ctx.fill();
  return createImageBitmap(canvas);
}

/** The baked picture for a size, from the cache or queued behind the bake before it. */
export function bakeCardImage(src: string, width: number, height: number, focus: Focus): Promise<ImageBitmap> {
  const ratio = pixelRatio();
  const key = bakeKey(src, width, height, ratio, focus);
  const cached = cache.get(key);
  if (cached) return cached;
  const run = queue.then(() => bake(src, width, height, ratio, focus));
  // The next bake starts one turn of the event loop after this one settles.
  queue = run.then(
    () => new Promise((r) => setTimeout(r, 0)),
    () => new Promise((r) => setTimeout(r, 0)),
  );
  cache.set(key, run);
  run.catch(() => cache.delete(key));
  return run;
}

/** Empties the cache (tests). */
export function clearBakeCache() {
  cache.clear();
}
