// Pictures of the program's windows as the X server has them (window_frames, alpha included),
// and what a user would judge in them: how far text stands out from what is behind it, and
// whether a soft light has hard, straight edges.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { programPath } from './harness.mjs';
import { readPng } from './png.mjs';

// Takes pictures of the X window `id` every `intervalMs` for `durationMs` (one when 0) and
// resolves with them in order as [{ ms, png }]. `started` resolves once the helper runs, for a
// test that acts after it (a tray click whose window is then pictured from its first frame).
export function windowFrames(session, id, { intervalMs = 100, durationMs = 0 } = {}) {
  const dir = mkdtempSync(join(session.env.TMPDIR, 'frames-'));
  const child = spawn(join(dirname(programPath), 'window_frames'), [id, String(intervalMs), String(durationMs), dir], {
    env: session.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  const started = new Promise((resolve) => child.once('spawn', resolve));
  const frames = new Promise((resolve, reject) => {
    child.once('exit', (code) => {
      try {
        if (code !== 0) throw new Error(`window_frames exited with ${code}: ${errors}`);
        const names = readdirSync(dir).filter((f) => f.endsWith('.png')).sort();
        resolve(names.map((name) => ({ ms: Number(/\d+/.exec(name)[0]), png: readFileSync(join(dir, name)) })));
      } catch (error) {
        reject(error);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });
  });
  return { started, frames };
}

const linear = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
// Relative luminance of an sRGB pixel.
export const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];

// The contrast of the text in `box` (CSS pixels, { x, y, width, height }) against what lies
// around it in the picture: the text is the box's extreme away from the surroundings (its 2 %
// darkest or lightest), the surroundings the median of a band 4 to 10 px outside the box.
export function textContrast(image, box, scale = 1) {
  const inside = [];
  const around = [];
  const x0 = Math.floor(box.x * scale), y0 = Math.floor(box.y * scale);
  const x1 = Math.ceil((box.x + box.width) * scale), y1 = Math.ceil((box.y + box.height) * scale);
  const near = 4 * scale, far = 10 * scale;
  for (let y = Math.max(0, y0 - far); y < Math.min(image.height, y1 + far); y++) {
    for (let x = Math.max(0, x0 - far); x < Math.min(image.width, x1 + far); x++) {
      const l = luminance(image.pixel(x, y));
      if (x >= x0 && x < x1 && y >= y0 && y < y1) inside.push(l);
      else if (x < x0 - near || x >= x1 + near || y < y0 - near || y >= y1 + near) around.push(l);
    }
  }
  const behind = percentile(around, 0.5);
  const dark = percentile(inside, 0.02), light = percentile(inside, 0.98);
  return ratio(Math.abs(dark - behind) > Math.abs(light - behind) ? dark : light, behind);
}

// The longest straight step in the change between two pictures of the same window: a run of
// neighbouring pixels, along a row or a column, across which the change jumps by 2 or more levels
// the same way. What stays put (text, buttons) cancels out; a soft light that brightens or fades
// changes smoothly, while one drawn clipped to a rectangle leaves the rectangle's sides.
// `skip(x, y)` leaves out parts that change on their own (a countdown).
export function straightestStep(a, b, skip = () => false) {
  const { width: W, height: H } = a;
  const grey = (p) => p[0] * 0.3 + p[1] * 0.59 + p[2] * 0.11;
  const change = new Float32Array(W * H);
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) change[y * W + x] = grey(a.pixel(x, y)) - grey(b.pixel(x, y));
  let longest = 0;
  const walk = (steps) => {
    let run = 0, sign = 0;
    for (const s of steps) {
      const now = s !== null && Math.abs(s) >= 2 ? Math.sign(s) : 0;
      run = now && now === sign ? run + 1 : now ? 1 : 0;
      sign = now;
      longest = Math.max(longest, run);
    }
  };
  // Away from the rounded border, which the picture's alpha already shapes.
  const m = 8;
  for (let y = m; y < H - m - 1; y++) {
    walk(Array.from({ length: W - 2 * m }, (_, i) => {
      const x = m + i;
      return skip(x, y) || skip(x, y + 1) ? null : change[(y + 1) * W + x] - change[y * W + x];
    }));
  }
  for (let x = m; x < W - m - 1; x++) {
    walk(Array.from({ length: H - 2 * m }, (_, i) => {
      const y = m + i;
      return skip(x, y) || skip(x + 1, y) ? null : change[y * W + x + 1] - change[y * W + x];
    }));
  }
  return longest;
}

export { readPng };
