// Makes the thirteen card pictures: abstract portrait landscapes in each key's accent colours
// (soft folded bands, a blurred sun, film grain), written as JPEG through cjpeg, and a quarter-size
// copy of each for the small thumbnails of the library lists. Run by hand
// when the art changes: node scripts/make-card-art.mjs (needs cjpeg from libjpeg-turbo-progs).
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = join(dirname(fileURLToPath(import.meta.url)), '../src/assets/cards');
mkdirSync(join(out, 'thumbs'), { recursive: true });
const W = 800;
const H = 968;

// key: [high accent, low accent, sun position x, sun position y, seed]
const art = {
  just_breathe: ['#c86729', '#63806c', 0.62, 0.3, 1],
  box: ['#3f6b44', '#d16528', 0.35, 0.26, 2],
  '4_7_8': ['#2f6486', '#3e7e3f', 0.7, 0.22, 3],
  trikona_a: ['#7a944d', '#d46236', 0.45, 0.34, 4],
  trikona_b: ['#dd3731', '#608353', 0.3, 0.28, 5],
  custom_1: ['#b6a239', '#a06e57', 0.55, 0.2, 6],
  custom_2: ['#c45e43', '#5b747d', 0.4, 0.3, 7],
  custom_3: ['#c4705a', '#b6ae9e', 0.66, 0.25, 8],
  custom_4: ['#665c53', '#909087', 0.5, 0.32, 9],
  custom_5: ['#7b8b62', '#c44c29', 0.36, 0.22, 10],
  custom_6: ['#9d8433', '#52615a', 0.6, 0.36, 11],
  custom_7: ['#735848', '#a8a18d', 0.45, 0.24, 12],
  custom_8: ['#5793ae', '#c28659', 0.58, 0.28, 13],
};

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const smooth = (t) => t * t * (3 - 2 * t);
const clamp01 = (t) => Math.min(1, Math.max(0, t));

function random(seed) {
  let s = (seed * 2654435761) >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function paint(key, [high, low, sx, sy, seed]) {
  const rnd = random(seed);
  const hi = rgb(high);
  const lo = rgb(low);
  const deep = mix(lo, [0.04, 0.03, 0.06], 0.7);
  const pale = mix(hi, [1, 0.96, 0.9], 0.65);
  const waves = Array.from({ length: 5 }, () => ({ f: 2 + rnd() * 5, p: rnd() * 6.28, a: 0.02 + rnd() * 0.05 }));
  const ridges = Array.from({ length: 4 }, (_, i) => ({ y: 0.48 + i * 0.12 + rnd() * 0.04, f: 1.5 + rnd() * 3, p: rnd() * 6.28 }));
  const buf = Buffer.alloc(W * H * 3);
  const grain = random(seed + 100);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const u = x / W;
      const v = y / H;
      let warp = 0;
      for (const w of waves) warp += Math.sin(u * w.f + w.p + v * 3) * w.a;
      const vv = v + warp;
      // Sky: pale above the sun, the high accent towards the horizon.
      let c = mix(pale, hi, smooth(clamp01(vv / 0.55)));
      // The sun: a soft disc with a wide glow.
      const d = Math.hypot((u - sx) * (W / H), v - sy);
      c = mix(c, [1, 0.97, 0.9], clamp01(1 - d / 0.09) ** 0.6 * 0.9);
      c = mix(c, pale, clamp01(1 - d / 0.35) ** 2 * 0.35);
      // Folded hills: each ridge darker and nearer the low accent.
      ridges.forEach((r, i) => {
        const edge = r.y + Math.sin(u * r.f * Math.PI + r.p) * 0.035 + Math.sin(u * 11 + r.p) * 0.008 + warp * 0.4;
        const t = smooth(clamp01((v - edge) / 0.012));
        const tone = mix(lo, deep, i / (ridges.length - 1));
        const shade = mix(tone, hi, clamp01((edge + 0.12 - v) / 0.12) * 0.25);
        c = mix(c, shade, t);
      });
      const n = (grain() - 0.5) * 0.05;
      const o = (y * W + x) * 3;
      for (let k = 0; k < 3; k++) buf[o + k] = Math.round(clamp01(c[k] + n) * 255);
    }
  }
  const ppm = Buffer.concat([Buffer.from(`P6\n${W} ${H}\n255\n`), buf]);
  const jpeg = execFileSync('cjpeg', ['-quality', '80', '-optimize', '-progressive'], { input: ppm, maxBuffer: 1 << 26 });
  execFileSync('sh', ['-c', `cat > "${join(out, `${key}.jpg`)}"`], { input: jpeg });
  const small = execFileSync('sh', ['-c', 'djpeg -scale 1/4 | cjpeg -quality 85 -optimize'], { input: jpeg, maxBuffer: 1 << 24 });
  execFileSync('sh', ['-c', `cat > "${join(out, 'thumbs', `${key}.jpg`)}"`], { input: small });
  return `${jpeg.length} ${small.length}`;
}

for (const [key, spec] of Object.entries(art)) console.log(key, paint(key, spec));
