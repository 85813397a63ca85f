// A small kit for drawing solids in the bench's isometric view as SVG markup: the projection,
// prisms with rounded corners, extrusions of a profile, discs and surfaces of revolution, with
// faces turned away dropped and the visible ones shaded in five tone bands by the light.

export type Vec3 = readonly [number, number, number];
export type Pt = readonly [number, number];

export const AZIMUTH = (56 * Math.PI) / 180;
export const ELEVATION = (30 * Math.PI) / 180;
const sA = Math.sin(AZIMUTH);
const cA = Math.cos(AZIMUTH);
const sE = Math.sin(ELEVATION);
const cE = Math.cos(ELEVATION);

const norm = (v: Vec3): Vec3 => {
  const l = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
};
export const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
export const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
export const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
export const scale3 = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];

/** Towards the viewer: a face whose normal has a positive share of it is seen. */
export const VIEW: Vec3 = [cA * cE, sA * cE, sE];
/** The fixed light, made from the azimuth. */
export const LIGHT: Vec3 = norm([-sA, cA, 1.2]);
/** The tone band limits of a face's share of the light; the brightest band is the top. */
export const BAND_LIMITS = [0, 0.2, 0.42, 0.62] as const;

export function band(light: number): number {
  let b = 0;
  for (const limit of BAND_LIMITS) if (light >= limit) b++;
  return b;
}

export interface Projection {
  ox: number;
  oy: number;
  k: number;
}

export function project(p: Projection, [x, y, z]: Vec3): Pt {
  return [p.ox + (x * sA - y * cA) * p.k, p.oy + ((x * cA + y * sA) * sE - z * cE) * p.k];
}

/** Scale and origin that fit `points` into a width × height drawing with a margin. */
export function fit(points: Vec3[], width: number, height: number, margin: number): Projection {
  const unit = points.map((q) => project({ ox: 0, oy: 0, k: 1 }, q));
  const xs = unit.map((q) => q[0]);
  const ys = unit.map((q) => q[1]);
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  const scale = Math.min((width - 2 * margin) / (x1 - x0), (height - 2 * margin) / (y1 - y0)) / Math.sqrt(1.6);
  const k = scale * Math.sqrt(1.6);
  return { k, ox: width / 2 - ((x0 + x1) / 2) * k, oy: height / 2 - ((y0 + y1) / 2) * k };
}

/** How near the viewer a point is; larger is nearer, drawn later. */
export const depth = (q: Vec3) => dot(q, VIEW);

export const f2 = (v: number) => (Math.round(v * 100) / 100).toFixed(2);

export function pathOf(points: readonly Pt[], close = true): string {
  if (points.length === 0) return '';
  return `M${points.map(([x, y]) => `${f2(x)} ${f2(y)}`).join('L')}${close ? 'Z' : ''}`;
}

/** The convex hull of points (Andrew's monotone chain). */
export function hull(points: readonly Pt[]): Pt[] {
  const ps = [...points].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  if (ps.length < 3) return ps;
  const turn = (o: Pt, a: Pt, b: Pt) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const lower: Pt[] = [];
  for (const q of ps) {
    while (lower.length >= 2 && turn(lower[lower.length - 2], lower[lower.length - 1], q) <= 0) lower.pop();
    lower.push(q);
  }
  const upper: Pt[] = [];
  for (const q of [...ps].reverse()) {
    while (upper.length >= 2 && turn(upper[upper.length - 2], upper[upper.length - 1], q) <= 0) upper.pop();
    upper.push(q);
  }
  return [...lower.slice(0, -1), ...upper.slice(0, -1)];
}

/** Markup of a solid: its shaded faces, lines and outline, with a depth for ordering. */
export interface Drawn {
  depth: number;
  markup: string;
}

export interface Style {
  /** A class for the fills: "{fill} b{band}" is written on each tone band. */
  fill: string;
  /** Line class of the outline, or none. */
  outline?: string;
  /** Line class of creases and bevels. */
  crease?: string;
}

function bandPaths(byBand: Map<number, string[]>, fill: string): string {
  let out = '';
  for (const [b, parts] of [...byBand.entries()].sort((x, y) => x[0] - y[0])) {
    out += `<path class="${fill} b${b}" d="${parts.join('')}"/>`;
  }
  return out;
}

// ---- extrusions and prisms ----

/**
 * A closed profile (counter-clockwise in its plane, u along `u`, v along `v`) swept from
 * `origin` along `w` by `length`: side faces, the two caps, and a crease where the profile turns
 * by more than 0.35 radians.
 */
export function extrude(
  p: Projection,
  { profile, origin, u, v, w, length }: { profile: Pt[]; origin: Vec3; u: Vec3; v: Vec3; w: Vec3; length: number },
  style: Style,
): Drawn {
  const at = (q: Pt, t: number) => add(add(add(origin, scale3(u, q[0])), scale3(v, q[1])), scale3(w, t));
  const n = profile.length;
  const byBand = new Map<number, string[]>();
  const push = (b: number, d: string) => (byBand.get(b) ?? byBand.set(b, []).get(b)!).push(d);
  const visible: boolean[] = [];
  for (let i = 0; i < n; i++) {
    const a = profile[i];
    const b = profile[(i + 1) % n];
    const edge = add(scale3(u, b[0] - a[0]), scale3(v, b[1] - a[1]));
    const normal = norm(cross(edge, w));
    const seen = dot(normal, VIEW) > 1e-9;
    visible.push(seen);
    if (!seen) continue;
    push(band(dot(normal, LIGHT)), pathOf([at(a, 0), at(b, 0), at(b, length), at(a, length)].map((q) => project(p, q))));
  }
  for (const [t, sign] of [
    [0, -1],
    [length, 1],
  ] as const) {
    const normal = scale3(norm(w), sign);
    if (dot(normal, VIEW) <= 1e-9) continue;
    const b = Math.min(4, band(dot(normal, LIGHT)) + (normal[2] > 0.9 ? 1 : 0));
    push(b, pathOf(profile.map((q) => project(p, at(q, t)))));
  }
  let lines = '';
  if (style.crease) {
    for (let i = 0; i < n; i++) {
      const prev = profile[(i + n - 1) % n];
      const cur = profile[i];
      const next = profile[(i + 1) % n];
      const a1 = Math.atan2(cur[1] - prev[1], cur[0] - prev[0]);
      const a2 = Math.atan2(next[1] - cur[1], next[0] - cur[0]);
      let turnBy = Math.abs(a2 - a1);
      if (turnBy > Math.PI) turnBy = 2 * Math.PI - turnBy;
      if (turnBy > 0.35 && (visible[i] || visible[(i + n - 1) % n])) {
        lines += pathOf([project(p, at(cur, 0)), project(p, at(cur, length))], false);
      }
    }
  }
  const all = profile.flatMap((q) => [project(p, at(q, 0)), project(p, at(q, length))]);
  let markup = `<g>${bandPaths(byBand, style.fill)}`;
  if (lines) markup += `<path class="${style.crease}" d="${lines}"/>`;
  if (style.outline) markup += `<path class="${style.outline}" d="${pathOf(hull(all))}"/>`;
  markup += '</g>';
  const centre = at([0, 0], length / 2);
  return { depth: depth(centre), markup };
}

/** A rounded rectangle as a profile, counter-clockwise, corners sampled in `steps`. */
export function roundedRect(w: number, h: number, r: number, steps = 4): Pt[] {
  const out: Pt[] = [];
  const corners: [number, number, number][] = [
    [w - r, r, -Math.PI / 2],
    [w - r, h - r, 0],
    [r, h - r, Math.PI / 2],
    [r, r, Math.PI],
  ];
  for (const [cx, cy, start] of corners) {
    for (let i = 0; i <= steps; i++) {
      const a = start + (i / steps) * (Math.PI / 2);
      out.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
    }
  }
  return out;
}

/** An upright box with rounded vertical edges, from (x, y, z) with the given size, and a bevel line. */
export function prism(p: Projection, [x, y, z]: Vec3, [sx, sy, sz]: Vec3, radius: number, style: Style): Drawn {
  const profile = roundedRect(sx, sy, Math.min(radius, sx / 2, sy / 2));
  const drawn = extrude(p, { profile, origin: [x, y, z], u: [1, 0, 0], v: [0, 1, 0], w: [0, 0, 1], length: sz }, style);
  if (style.crease && radius > 0.5) {
    const inset = roundedRect(sx - 1.2, sy - 1.2, Math.max(0.1, radius - 0.6)).map(([a, b]) =>
      project(p, [x + 0.6 + a, y + 0.6 + b, z + sz]),
    );
    drawn.markup = drawn.markup.replace(/<\/g>$/, `<path class="${style.crease}" d="${pathOf(inset)}"/></g>`);
  }
  return drawn;
}

// ---- surfaces of revolution ----

/** Slopes of a monotone piecewise cubic Hermite interpolant (Fritsch–Carlson). */
export function pchipSlopes(xs: readonly number[], ys: readonly number[]): number[] {
  const n = xs.length;
  const h = xs.slice(1).map((x, i) => x - xs[i]);
  const delta = h.map((hi, i) => (ys[i + 1] - ys[i]) / hi);
  const d = new Array<number>(n).fill(0);
  if (n === 2) return [delta[0], delta[0]];
  for (let i = 1; i < n - 1; i++) {
    if (delta[i - 1] * delta[i] <= 0) d[i] = 0;
    else {
      const w1 = 2 * h[i] + h[i - 1];
      const w2 = h[i] + 2 * h[i - 1];
      d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
    }
  }
  const end = (h0: number, h1: number, d0: number, d1: number) => {
    let s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (Math.sign(s) !== Math.sign(d0)) s = 0;
    else if (Math.sign(d0) !== Math.sign(d1) && Math.abs(s) > Math.abs(3 * d0)) s = 3 * d0;
    return s;
  };
  d[0] = end(h[0], h[1], delta[0], delta[1]);
  d[n - 1] = end(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
  return d;
}

/** r(h) and r'(h) of a profile of (height, radius) points, smoothed and kept monotone. */
export function smoothProfile(profile: readonly Pt[]) {
  const xs = profile.map((q) => q[0]);
  const ys = profile.map((q) => q[1]);
  const d = pchipSlopes(xs, ys);
  const at = (hgt: number): [number, number] => {
    const hc = Math.min(Math.max(hgt, xs[0]), xs[xs.length - 1]);
    let i = 0;
    while (i < xs.length - 2 && hc > xs[i + 1]) i++;
    const hi = xs[i + 1] - xs[i];
    const t = (hc - xs[i]) / hi;
    const [h00, h10, h01, h11] = [2 * t ** 3 - 3 * t ** 2 + 1, t ** 3 - 2 * t ** 2 + t, -2 * t ** 3 + 3 * t ** 2, t ** 3 - t ** 2];
    const r = h00 * ys[i] + h10 * hi * d[i] + h01 * ys[i + 1] + h11 * hi * d[i + 1];
    const dt = [6 * t ** 2 - 6 * t, 3 * t ** 2 - 4 * t + 1, -6 * t ** 2 + 6 * t, 3 * t ** 2 - 2 * t];
    const dr = (dt[0] * ys[i] + dt[1] * hi * d[i] + dt[2] * ys[i + 1] + dt[3] * hi * d[i + 1]) / hi;
    return [Math.max(0, r), dr];
  };
  return { at, from: xs[0], to: xs[xs.length - 1] };
}

/** Heights at which to take rings: every knot, and `per` more between two knots. */
function ringHeights(profile: readonly Pt[], from: number, to: number, per = 5): number[] {
  const out: number[] = [];
  for (let i = 0; i < profile.length - 1; i++) {
    for (let j = 0; j < per; j++) out.push(profile[i][0] + ((profile[i + 1][0] - profile[i][0]) * j) / per);
  }
  out.push(profile[profile.length - 1][0]);
  const inside = out.filter((h) => h > from && h < to);
  return [from, ...inside, to];
}

/** Angles in [0, 2π) where a·cos θ + b·sin θ = c. */
function solveAngles(a: number, b: number, c: number): number[] {
  const R = Math.hypot(a, b);
  if (R < 1e-12 || Math.abs(c) > R) return [];
  const phi = Math.atan2(b, a);
  const d = Math.acos(c / R);
  const wrap = (t: number) => ((t % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI);
  return [wrap(phi + d), wrap(phi - d)];
}

export interface Revolution {
  /** The axis's foot. */
  at: Vec3;
  /** (height above the foot, radius) points, heights growing. */
  profile: Pt[];
  /** Draw only between these heights (a liquid's level); default the whole profile. */
  from?: number;
  to?: number;
  /** Close the top with a flat face, and/or draw a rim there. */
  cap?: boolean;
  /**
   * Outline along the sides instead of the convex hull: for a vessel with a narrow neck, whose
   * hull would be a cone.
   */
  silhouette?: boolean;
}

/**
 * A surface of revolution: rings along the smoothed profile, each band of each strip between
 * two rings drawn where it faces the viewer, its borders found exactly on the ring and its arcs
 * refined until they stray less than 0.35 drawn units from the true curve (at most 8 halvings).
 */
export function revolve(p: Projection, r: Revolution, style: Style): Drawn & { top: Pt[]; hullPts: Pt[] } {
  const shape = smoothProfile(r.profile);
  const from = r.from ?? shape.from;
  const to = Math.min(r.to ?? shape.to, shape.to);
  const [cx, cy, cz] = r.at;
  const point = (hgt: number, th: number): Pt => {
    const [rad] = shape.at(hgt);
    return project(p, [cx + rad * Math.cos(th), cy + rad * Math.sin(th), cz + hgt]);
  };
  const arc = (hgt: number, a: number, b: number): Pt[] => {
    const out: Pt[] = [point(hgt, a)];
    const go = (x: number, y: number, px: Pt, py: Pt, level: number) => {
      const mid = (x + y) / 2;
      const pm = point(hgt, mid);
      const chord: Pt = [(px[0] + py[0]) / 2, (px[1] + py[1]) / 2];
      if (level < 8 && Math.hypot(pm[0] - chord[0], pm[1] - chord[1]) > 0.35) {
        go(x, mid, px, pm, level + 1);
        go(mid, y, pm, py, level + 1);
      } else out.push(py);
    };
    go(a, b, out[0], point(hgt, b), 0);
    return out;
  };
  const byBand = new Map<number, string[]>();
  const push = (b: number, d: string) => (byBand.get(b) ?? byBand.set(b, []).get(b)!).push(d);
  const heights = to > from ? ringHeights(r.profile, from, to) : [];
  const hullPts: Pt[] = [];
  for (let i = 0; i < heights.length - 1; i++) {
    const h0 = heights[i];
    const h1 = heights[i + 1];
    const [, slope] = shape.at((h0 + h1) / 2);
    const N = Math.hypot(1, slope);
    const light = (th: number) => (Math.cos(th) * LIGHT[0] + Math.sin(th) * LIGHT[1] - slope * LIGHT[2]) / N;
    const seen = (th: number) => Math.cos(th) * VIEW[0] + Math.sin(th) * VIEW[1] - slope * VIEW[2] > 0;
    const cuts = [0, 2 * Math.PI, ...solveAngles(VIEW[0], VIEW[1], slope * VIEW[2])];
    for (const limit of BAND_LIMITS) cuts.push(...solveAngles(LIGHT[0], LIGHT[1], limit * N + slope * LIGHT[2]));
    cuts.sort((a, b) => a - b);
    for (let j = 0; j < cuts.length - 1; j++) {
      const [a, b] = [cuts[j], cuts[j + 1]];
      if (b - a < 1e-6) continue;
      const mid = (a + b) / 2;
      if (!seen(mid)) continue;
      const lower = arc(h0, a, b);
      const upper = arc(h1, a, b).reverse();
      push(band(light(mid)), pathOf([...lower, ...upper]));
    }
  }
  for (const hgt of heights) for (let j = 0; j < 24; j++) hullPts.push(point(hgt, (j / 24) * 2 * Math.PI));
  const top = heights.length ? arc(to, 0, 2 * Math.PI) : [];
  if (r.cap && top.length) push(4, pathOf(top));
  let markup = `<g>${bandPaths(byBand, style.fill)}`;
  if (style.outline && hullPts.length) {
    markup += `<path class="${style.outline}" d="${r.silhouette ? silhouetteOf(heights, point) : pathOf(hull(hullPts))}"/>`;
  }
  if (style.crease && top.length) markup += `<path class="${style.crease}" d="${pathOf(top)}"/>`;
  markup += '</g>';
  return { depth: depth([cx, cy, cz + (from + to) / 2]), markup, top, hullPts };
}

// The sides of a round part as seen: the leftmost and rightmost point of every ring, joined
// down one side, along the front of the lowest ring and up the other side.
function silhouetteOf(heights: number[], point: (h: number, th: number) => Pt): string {
  const left: Pt[] = [];
  const right: Pt[] = [];
  for (const h of heights) {
    const ring = Array.from({ length: 72 }, (_, j) => point(h, (j / 72) * 2 * Math.PI));
    left.push(ring.reduce((a, b) => (b[0] < a[0] ? b : a)));
    right.push(ring.reduce((a, b) => (b[0] > a[0] ? b : a)));
  }
  const bottom = Array.from({ length: 37 }, (_, j) => point(heights[0], (j / 36) * 2 * Math.PI))
    .filter((q) => q[1] >= (left[0][1] + right[0][1]) / 2)
    .sort((a, b) => a[0] - b[0]);
  return pathOf([...left.reverse(), ...bottom, ...right], false);
}

/** The volume of a profile's revolution from its foot up to height `h` (numerically). */
export function volumeTo(profile: readonly Pt[], h: number, steps = 200): number {
  const shape = smoothProfile(profile);
  const top = Math.min(h, shape.to);
  if (top <= shape.from) return 0;
  const dh = (top - shape.from) / steps;
  let v = 0;
  for (let i = 0; i < steps; i++) {
    const [rad] = shape.at(shape.from + (i + 0.5) * dh);
    v += Math.PI * rad * rad * dh;
  }
  return v;
}

/** The height at which a liquid holds `share` of the volume up to `capHeight`: 40 halvings. */
export function levelFor(profile: readonly Pt[], share: number, capHeight: number, from = profile[0][0]): number {
  const total = volumeTo(profile, capHeight) - volumeTo(profile, from);
  const want = total * Math.min(1, Math.max(0, share));
  let lo = from;
  let hi = capHeight;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (volumeTo(profile, mid) - volumeTo(profile, from) < want) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2;
}

/** A flat disc of `radius` about `centre`, lying in the plane across `normal`. */
export function disc(p: Projection, centre: Vec3, radius: number, normal: Vec3, style: Style): Drawn {
  const n = norm(normal);
  const helper: Vec3 = Math.abs(n[2]) < 0.9 ? [0, 0, 1] : [1, 0, 0];
  const e1 = norm(cross(n, helper));
  const e2 = cross(n, e1);
  const pts: Pt[] = [];
  for (let i = 0; i < 48; i++) {
    const a = (i / 48) * 2 * Math.PI;
    pts.push(project(p, add(centre, add(scale3(e1, radius * Math.cos(a)), scale3(e2, radius * Math.sin(a))))));
  }
  const facing = dot(n, VIEW) >= 0 ? n : scale3(n, -1);
  const b = band(dot(facing, LIGHT));
  let markup = `<path class="${style.fill} b${b}" d="${pathOf(pts)}"/>`;
  if (style.outline) markup = `<g>${markup}<path class="${style.outline}" d="${pathOf(pts)}"/></g>`;
  return { depth: depth(centre), markup };
}
