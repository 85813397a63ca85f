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
// behind it in the picture: the background is the median of the box and a 3 px margin around it
// (glyphs cover well under half of a line's box), the text the box's extreme away from it (its
// 2 % darkest or lightest pixels). `color`, the text's own colour ([r, g, b]), says which extreme
// is the text where the background itself changes across the box (a gradient); without it, the
// extreme farther from the background.
export function textContrast(image, box, scale = 1, color = null) {
  const inside = [];
  const region = [];
  const x0 = Math.floor(box.x * scale), y0 = Math.floor(box.y * scale);
  const x1 = Math.ceil((box.x + box.width) * scale), y1 = Math.ceil((box.y + box.height) * scale);
  const margin = 3 * scale;
  for (let y = Math.max(0, y0 - margin); y < Math.min(image.height, y1 + margin); y++) {
    for (let x = Math.max(0, x0 - margin); x < Math.min(image.width, x1 + margin); x++) {
      const l = luminance(image.pixel(x, y));
      region.push(l);
      if (x >= x0 && x < x1 && y >= y0 && y < y1) inside.push(l);
    }
  }
  const behind = percentile(region, 0.5);
  const dark = percentile(inside, 0.02), light = percentile(inside, 0.98);
  const darkText = color ? luminance(color) < behind : Math.abs(dark - behind) > Math.abs(light - behind);
  return ratio(darkText ? dark : light, behind);
}

// The texts a user reads in the part of the page under `selector` (page side: pass it to the page
// as it stands). One entry per element with text of its own: the text, the box around its glyphs
// (CSS pixels), and whether it is large (24 px, or 18.66 px bold), where 3:1 is enough. Left out:
// what is hidden from view (a copy kept for screen readers only), disabled controls, text
// faded below half opacity (a control bar at rest), text still moving or fading, and text cut by
// a scrolling box.
export const readableTexts = (selector) => {
  const root = document.querySelector(selector);
  if (!root) return [];
  const opacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const clippedShare = (el, r) => {
    let { left, top, right, bottom } = r;
    for (let e = el.parentElement; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = e.getBoundingClientRect();
      left = Math.max(left, c.left); top = Math.max(top, c.top);
      right = Math.min(right, c.right); bottom = Math.min(bottom, c.bottom);
    }
    left = Math.max(left, 0); top = Math.max(top, 0);
    right = Math.min(right, innerWidth); bottom = Math.min(bottom, innerHeight);
    const kept = Math.max(0, right - left) * Math.max(0, bottom - top);
    return 1 - kept / (r.width * r.height);
  };
  const moving = (el) => {
    for (let e = el; e; e = e.parentElement) {
      if (e.getAnimations().some((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity)) return true;
    }
    return false;
  };
  const boxes = new Map();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.trim()) continue;
    const el = node.parentElement;
    if (el.closest('[inert], :disabled, [aria-disabled=true], [data-disabled], .sr-only, svg, script, style, noscript')) continue;
    const style = getComputedStyle(el);
    if (style.visibility !== 'visible' || style.display === 'none') continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      if (r.width < 2 || r.height < 4) continue;
      const b = boxes.get(el) ?? { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
      boxes.set(el, { left: Math.min(b.left, r.left), top: Math.min(b.top, r.top), right: Math.max(b.right, r.right), bottom: Math.max(b.bottom, r.bottom) });
    }
  }
  const paint = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  const out = [];
  for (const [el, b] of boxes) {
    const rect = { x: b.left, y: b.top, width: b.right - b.left, height: b.bottom - b.top };
    const shown = opacity(el);
    if (shown < 0.5 || moving(el) || clippedShare(el, { ...b, ...rect }) > 0.05) continue;
    const style = getComputedStyle(el);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    // The colour as the page paints it, whatever form the style gives it.
    paint.clearRect(0, 0, 1, 1);
    paint.fillStyle = style.color;
    paint.fillRect(0, 0, 1, 1);
    const color = [...paint.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    out.push({ text: el.textContent.trim().slice(0, 60), box: rect, large, color, opacity: Math.round(shown * 100) / 100 });
  }
  return out;
};

// The contrast of every text that `readableTexts` found against the picture of the window
// (`scale` device pixels per CSS pixel). Answers the ones below 4.5:1 (3:1 when large), each
// as "text (ratio:1)".
export function unreadable(image, texts, scale = 1) {
  return texts
    .map((t) => ({ ...t, ratio: textContrast(image, t.box, scale, t.color) }))
    .filter((t) => t.ratio < (t.large ? 3 : 4.5))
    .map((t) => `"${t.text}" (${t.ratio.toFixed(2)}:1)`);
}

// How much of a focus ring shows around `box` (CSS pixels): the share of the box's outline along
// which something changed between a picture with the focus on the element and one without, looked
// for across the edge from 6 px inside (a round control's ring follows its curve inside the box's
// corners) to 5 px outside (where an outline, a ring or a border colour is drawn), a change being
// more than 24 levels in some channel. A ring cut by a box that clips its content shows only along
// part of the outline.
export function ringShare(focused, unfocused, box, scale = 1) {
  const inner = 6 * scale, outer = 5 * scale;
  const x0 = Math.floor(box.x * scale), y0 = Math.floor(box.y * scale);
  const x1 = Math.ceil((box.x + box.width) * scale) - 1, y1 = Math.ceil((box.y + box.height) * scale) - 1;
  const inside = (x, y) => x >= 0 && y >= 0 && x < focused.width && y < focused.height;
  const differs = (x, y) => {
    if (!inside(x, y)) return false;
    const p = focused.pixel(x, y), q = unfocused.pixel(x, y);
    return Math.max(Math.abs(p[0] - q[0]), Math.abs(p[1] - q[1]), Math.abs(p[2] - q[2])) > 24;
  };
  // Each point of the outline, with its outward direction.
  const across = (x, y, dx, dy) => {
    for (let d = -inner; d <= outer; d++) if (differs(x + dx * d, y + dy * d)) return true;
    return false;
  };
  let points = 0, shown = 0;
  for (let x = x0; x <= x1; x++) {
    points += 2;
    shown += across(x, y0, 0, -1) + across(x, y1, 0, 1);
  }
  for (let y = y0; y <= y1; y++) {
    points += 2;
    shown += across(x0, y, -1, 0) + across(x1, y, 1, 0);
  }
  return points ? shown / points : 0;
}

// Walks the keyboard's Tab order `stops` times from where the focus is, with `press` (a real key
// press) and `run` (a script in the page), taking a picture with `shoot` at every stop. Answers
// each stop as { name, box, ring }: `ring` is the share of the element's outline where a focus
// ring shows (see ringShare), judged against the picture just before or just after the stop,
// whichever shows the element in the same place (focusing can scroll a list), or null when both
// moved it; `box` is where the element stood in the page. A control made of parts that shows its
// focus around one of them marks that part with `data-focus-ring`.
export async function focusWalk({ stops, press, run, shoot }) {
  const at = [];
  for (let i = 0; i < stops; i++) {
    await press();
    const here = await run(async () => {
      // Past the focus ring's own transitions.
      await new Promise((resolve) => setTimeout(resolve, 200));
      const el = document.activeElement;
      const before = window.__focusWalkLast;
      window.__focusWalkLast = el;
      const box = (e) => (e && e.isConnected && e !== document.body ? (e.querySelector('[data-focus-ring]') ?? e).getBoundingClientRect().toJSON() : null);
      const label = (el.getAttribute('aria-label') || el.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 40);
      return { name: `${el.tagName.toLowerCase()} "${label}"`, box: box(el), before: box(before), scale: devicePixelRatio };
    });
    at.push({ ...here, picture: readPng(await shoot()) });
  }
  const same = (a, b) => a && b && Math.abs(a.x - b.x) < 0.5 && Math.abs(a.y - b.y) < 0.5;
  return at.map((s, i) => {
    if (!s.box) return { name: s.name, box: null, ring: null };
    const rings = [];
    if (i + 1 < at.length && same(s.box, at[i + 1].before)) rings.push(ringShare(s.picture, at[i + 1].picture, s.box, s.scale));
    if (i > 0 && same(at[i - 1].box, s.before)) rings.push(ringShare(s.picture, at[i - 1].picture, s.box, s.scale));
    return { name: s.name, box: s.box, ring: rings.length ? Math.max(...rings) : null };
  });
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
