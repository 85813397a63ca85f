// The laboratory bench: where its apparatus stands, the finished markup of its fixed parts, and
// the markup of the live parts that the animation redraws.
import {
  add,
  depth,
  disc,
  extrude,
  f2,
  fit,
  levelFor,
  pathOf,
  prism,
  project,
  revolve,
  type Drawn,
  type Projection,
  type Pt,
  type Vec3,
} from './iso';

export const WIDTH = 600;
export const HEIGHT = 300;

// ---- the apparatus, in bench units (x along the bench, y into it, z up) ----

export const BENCH = { x: 0, y: 0, w: 230, d: 100, h: 8 };

interface StationGeometry {
  burner: Vec3;
  rod: Vec3;
  /** Inner profile of the flask: (height above its bottom, radius). */
  flask: Pt[];
  flaskFoot: Vec3;
  /** Inner radius of the bulb: the liquid's capacity is taken up to 1.42 of it. */
  bulb: number;
  burette: { top: number; bottom: number; radius: number };
}

const roundFlask = (r: number, neck: number, neckTop: number): Pt[] => [
  [0, 0.05],
  [r * 0.18, r * 0.56],
  [r * 0.5, r * 0.86],
  [r, r],
  [r * 1.5, r * 0.86],
  [r * 1.8, r * 0.5],
  [r * 1.95, neck],
  [neckTop, neck],
];

export const MAIN: StationGeometry = {
  burner: [62, 52, 0],
  rod: [36, 30, 0],
  flask: roundFlask(24, 6, 96),
  flaskFoot: [62, 52, 30],
  bulb: 24,
  burette: { top: 190, bottom: 138, radius: 2.6 },
};

export const MICRO: StationGeometry = {
  burner: [178, 56, 0],
  rod: [160, 36, 0],
  flask: roundFlask(15, 4.5, 64),
  flaskFoot: [178, 56, 26],
  bulb: 15,
  burette: { top: 150, bottom: 108, radius: 2.1 },
};

/** The main burette swings about its stand's rod from over the flask (0) to over the funnel (1). */
const swingRadius = Math.hypot(MAIN.burner[0] - MAIN.rod[0], MAIN.burner[1] - MAIN.rod[1]);
const swingFrom = Math.atan2(MAIN.burner[1] - MAIN.rod[1], MAIN.burner[0] - MAIN.rod[0]);
const swingTo = swingFrom - (78 * Math.PI) / 180;
export const FUNNEL: Vec3 = [MAIN.rod[0] + swingRadius * Math.cos(swingTo), MAIN.rod[1] + swingRadius * Math.sin(swingTo), 104];
export const FUNNEL_PROFILE: Pt[] = [
  [0, 1.2],
  [6, 1.2],
  [8, 2.5],
  [14, 9],
  [15, 9.4],
];
export const RECEIVER: Vec3 = [118, 18, 0];
export const RECEIVER_PROFILE: Pt[] = [
  [0, 15],
  [2, 15.4],
  [4, 14.6],
  [22, 5],
  [26, 4],
  [36, 4],
];
/** The receiver fills by the volume of its cone between its base and 62 % of the way to its shoulder. */
export const RECEIVER_CAP = 4 + (22 - 4) * 0.62;
/** The delivery tube, from under the funnel down to the receiver's mouth. */
export const TUBE: Vec3[] = [
  add(FUNNEL, [0, 0, 0]),
  add(FUNNEL, [0, 0, -14]),
  add(FUNNEL, [10, -2, -30]),
  [RECEIVER[0] - 6, RECEIVER[1] + 1, 54],
  [RECEIVER[0], RECEIVER[1], 40],
];

export const TAPS = ['pause', 'autoPause', 'activeHours', 'micro'] as const;
export type TapName = (typeof TAPS)[number];
const MANIFOLD = { y: 90, z: 5, r: 2.6, from: 12, to: 218 };
export const tapAt = (i: number): Vec3 => [48 + i * 42, MANIFOLD.y, MANIFOLD.z];
export const DIAL: Vec3 = [210, 22, 0];

/** Where the burette of the main station hangs at swing s. */
export function mainBuretteAxis(s: number): Vec3 {
  const a = swingFrom + (swingTo - swingFrom) * s;
  return [MAIN.rod[0] + swingRadius * Math.cos(a), MAIN.rod[1] + swingRadius * Math.sin(a), 0];
}

// ---- projection ----

export const PROJECTION: Projection = fit(
  [
    [BENCH.x, BENCH.y, -BENCH.h],
    [BENCH.x + BENCH.w, BENCH.y, -BENCH.h],
    [BENCH.x, BENCH.y + BENCH.d, -BENCH.h],
    [BENCH.x + BENCH.w, BENCH.y + BENCH.d, -BENCH.h],
    [BENCH.x, BENCH.y, 0],
    [BENCH.x + BENCH.w, BENCH.y + BENCH.d, 0],
    add(MAIN.flaskFoot, [0, 0, MAIN.flask[MAIN.flask.length - 1][0]]),
    add(MICRO.flaskFoot, [0, 0, MICRO.flask[MICRO.flask.length - 1][0]]),
    [MAIN.rod[0], MAIN.rod[1], MAIN.burette.top],
  ],
  WIDTH,
  HEIGHT,
  22,
);
const P = PROJECTION;
const pt = (q: Vec3) => project(P, q);

/** The names of the live parts, each a group the animation rewrites. */
export const LIVE_PARTS = [
  'prompt-liquid',
  'micro-liquid',
  'prompt-flame',
  'micro-flame',
  'prompt-steam',
  'micro-steam',
  'micro-drop',
  'micro-stopcock',
  ...Array.from({ length: 14 }, (_, i) => `burette-${i}`),
  'funnel-liquid',
  'tube-liquid',
  'tube-flow',
  'receiver-liquid',
  'tap-pause',
  'tap-autoPause',
  'tap-activeHours',
  'tap-micro',
  'timer-needle',
] as const;
export type LivePart = (typeof LIVE_PARTS)[number];

const live = (name: LivePart, at: Vec3): Drawn => ({ depth: depth(at), markup: `<g data-live="${name}"></g>` });

const metal = { fill: 'tk-metal', outline: 'l-lo', crease: 'l-faint' };
const dark = { fill: 'tk-dark', outline: 'l-lo', crease: 'l-faint' };
const glass = { fill: 'tk-glass', outline: 'l-hi', crease: 'l-lit' };

function rod(at: Vec3, top: number, r = 1.5): Drawn {
  return revolve(
    P,
    {
      at,
      profile: [
        [0, r],
        [top, r],
      ],
      cap: true,
    },
    metal,
  );
}

function burner(at: Vec3): Drawn[] {
  return [
    revolve(
      P,
      {
        at,
        profile: [
          [0, 8],
          [1.5, 8],
          [2.5, 5],
          [4, 3.2],
          [20, 2.8],
          [22, 3.2],
        ],
        cap: true,
      },
      metal,
    ),
    disc(P, add(at, [7, 0, 3.2]), 1.6, [1, 0, 0], dark),
  ];
}

function stand(base: Vec3, rodTop: number): Drawn[] {
  return [prism(P, add(base, [-9, -7, 0]), [26, 16, 3], 2, metal), rod(base, rodTop)];
}

function clampArm(from: Vec3, to: Vec3, z: number): Drawn {
  const dx = to[0] - from[0];
  const dy = to[1] - from[1];
  const len = Math.hypot(dx, dy);
  const u: Vec3 = [dx / len, dy / len, 0];
  const v: Vec3 = [0, 0, 1];
  const w: Vec3 = [-u[1], u[0], 0];
  return extrude(
    P,
    {
      profile: [
        [0, -1],
        [len, -1],
        [len, 1],
        [0, 1],
      ],
      origin: [from[0] - w[0], from[1] - w[1], z],
      u,
      v,
      w,
      length: 2,
    },
    metal,
  );
}

function flaskGlass(g: StationGeometry): Drawn {
  const outer = g.flask.map(([h, r]) => [h, r + 0.8] as Pt);
  return revolve(P, { at: g.flaskFoot, profile: outer, silhouette: true }, glass);
}

function badge(at: Vec3, text: string, w: number): Drawn {
  const plate = prism(P, at, [w, 7, 0.8], 1.5, dark);
  // The letters lie on the plate: a transform that maps text units onto the bench plane.
  const o = pt(add(at, [1.6, 5.2, 0.8]));
  const ex = pt(add(at, [2.6, 5.2, 0.8]));
  const ey = pt(add(at, [1.6, 6.2, 0.8]));
  const m = [ex[0] - o[0], ex[1] - o[1], ey[0] - o[0], ey[1] - o[1], o[0], o[1]].map(f2).join(' ');
  plate.markup = plate.markup.replace(
    /<\/g>$/,
    `<text class="tk-badge" transform="matrix(${m})" font-size="4.6" letter-spacing="0.6">${text}</text></g>`,
  );
  return plate;
}

function hose(from: Vec3, to: Vec3): Drawn {
  const mid1 = add(from, [-6, -20, -4]);
  const mid2 = add(to, [10, 4, -2]);
  const [a, b, c, d] = [from, mid1, mid2, to].map(pt);
  return {
    depth: depth(from),
    markup: `<path class="tk-hose" d="M${f2(a[0])} ${f2(a[1])}C${f2(b[0])} ${f2(b[1])} ${f2(c[0])} ${f2(c[1])} ${f2(d[0])} ${f2(d[1])}"/>`,
  };
}

function manifold(): Drawn[] {
  const ring: Pt[] = Array.from({ length: 16 }, (_, i) => {
    const a = (i / 16) * 2 * Math.PI;
    return [MANIFOLD.r * Math.cos(a), MANIFOLD.r * Math.sin(a)];
  });
  const pipe = extrude(
    P,
    {
      profile: ring,
      origin: [MANIFOLD.from, MANIFOLD.y, MANIFOLD.z],
      u: [0, 1, 0],
      v: [0, 0, 1],
      w: [1, 0, 0],
      length: MANIFOLD.to - MANIFOLD.from,
    },
    metal,
  );
  const parts: Drawn[] = [pipe];
  TAPS.forEach((name, i) => {
    const at = tapAt(i);
    parts.push(
      revolve(
        P,
        {
          at: add(at, [0, 0, MANIFOLD.r - 0.5]),
          profile: [
            [0, 1.4],
            [4, 1.4],
          ],
          cap: true,
        },
        metal,
      ),
    );
    parts.push(live(`tap-${name}`, add(at, [0, 2, 6])));
  });
  return parts;
}

function dial(): Drawn[] {
  const body = revolve(
    P,
    {
      at: DIAL,
      profile: [
        [0, 13],
        [5, 13],
        [6, 12],
      ],
      cap: true,
    },
    metal,
  );
  const ticks: string[] = [];
  for (let i = 0; i <= 10; i++) {
    const a = ((-150 + i * 30) * Math.PI) / 180;
    const q = (r: number) => pt(add(DIAL, [r * Math.sin(a), -r * Math.cos(a), 6]));
    ticks.push(pathOf([q(9.5), q(11)], false));
  }
  body.markup = body.markup.replace(/<\/g>$/, `<path class="l-mid" d="${ticks.join('')}"/></g>`);
  return [body, live('timer-needle', add(DIAL, [0, 0, 7]))];
}

function station(g: StationGeometry, name: 'prompt' | 'micro'): Drawn[] {
  const neckTop = g.flask[g.flask.length - 1][0];
  const parts: Drawn[] = [
    ...stand(g.rod, g.burette.top + 6),
    ...burner(g.burner),
    live(`${name}-flame`, add(g.burner, [0, 0, 23])),
    live(`${name}-liquid`, add(g.flaskFoot, [0, 0, g.bulb * 0.6])),
    flaskGlass(g),
    clampArm(g.rod, g.flaskFoot, g.flaskFoot[2] + neckTop - 8),
    live(`${name}-steam`, add(g.flaskFoot, [0, 0, neckTop + 6])),
  ];
  if (name === 'micro') {
    const axis: Vec3 = [g.burner[0], g.burner[1], 0];
    parts.push(
      clampArm(g.rod, axis, g.burette.top - 10),
      revolve(
        P,
        {
          at: add(axis, [0, 0, g.burette.bottom]),
          profile: [
            [0, g.burette.radius],
            [g.burette.top - g.burette.bottom, g.burette.radius],
          ],
        },
        glass,
      ),
      revolve(
        P,
        {
          at: add(axis, [0, 0, g.burette.bottom - 5]),
          profile: [
            [0, 0.5],
            [5, g.burette.radius * 0.7],
          ],
        },
        glass,
      ),
      live('micro-stopcock', add(axis, [0, 0, g.burette.bottom + 1])),
      live('micro-drop', add(axis, [0, 0, g.burette.bottom - 12])),
    );
  } else {
    for (let i = 0; i < 14; i++) parts.push(live(`burette-${i}` as LivePart, add(mainBuretteAxis(0), [0, 0, g.burette.bottom + i * 4])));
  }
  return parts;
}

function deliveryTube(): Drawn[] {
  const line = TUBE.map(pt);
  const d = `M${line.map(([x, y]) => `${f2(x)} ${f2(y)}`).join('L')}`;
  return [
    { depth: depth(TUBE[2]), markup: `<path class="tk-tube-glass" d="${d}"/>` },
    live('tube-liquid', TUBE[2]),
    live('tube-flow', add(TUBE[2], [0, 0, 0.1])),
    live('funnel-liquid', FUNNEL),
    revolve(P, { at: FUNNEL, profile: FUNNEL_PROFILE, silhouette: true }, glass),
    live('receiver-liquid', add(RECEIVER, [0, 0, 5])),
    revolve(P, { at: RECEIVER, profile: RECEIVER_PROFILE, silhouette: true }, glass),
  ];
}

/** The fixed bench as one block of markup, with an empty group where each live part goes. */
export function buildBench(): string {
  const top = prism(P, [BENCH.x, BENCH.y, -BENCH.h], [BENCH.w, BENCH.d, BENCH.h], 4, metal);
  const parts: Drawn[] = [
    ...station(MAIN, 'prompt'),
    ...station(MICRO, 'micro'),
    ...deliveryTube(),
    ...manifold(),
    ...dial(),
    hose(add(tapAt(0), [0, -2, 0]), add(MAIN.burner, [7, 0, 3])),
    hose(add(tapAt(3), [0, -2, 0]), add(MICRO.burner, [7, 0, 3])),
    badge([8, 74, 0], 'ZEDUV', 28),
    badge(add(MAIN.burner, [-30, 12, 0]), 'MAIN', 22),
    badge(add(MICRO.burner, [-34, 16, 0]), 'MICRO', 25),
  ];
  parts.sort((a, b) => a.depth - b.depth);
  const defs =
    '<defs>' +
    '<linearGradient id="tk-glass" x1="0" y1="0" x2="1" y2="1"><stop offset="0" class="tk-glass-a"/><stop offset="1" class="tk-glass-b"/></linearGradient>' +
    '<linearGradient id="tk-liquid" x1="0" y1="0" x2="0" y2="1"><stop offset="0" class="tk-liquid-a"/><stop offset="1" class="tk-liquid-b"/></linearGradient>' +
    '<radialGradient id="tk-flame-outer" cx="0.5" cy="0.75" r="0.7"><stop offset="0" class="tk-flame-a"/><stop offset="1" class="tk-flame-b"/></radialGradient>' +
    '<radialGradient id="tk-flame-inner" cx="0.5" cy="0.8" r="0.6"><stop offset="0" class="tk-core-a"/><stop offset="1" class="tk-core-b"/></radialGradient>' +
    '<radialGradient id="tk-flame-glow"><stop offset="0" class="tk-glow-a"/><stop offset="1" class="tk-glow-b"/></radialGradient>' +
    '</defs>';
  return defs + top.markup + parts.map((d) => d.markup).join('');
}

// ---- live parts ----

const levels = new Map<string, number>();
/** Height above a flask's bottom of its liquid at a share of its capacity (cached). */
export function liquidHeight(g: StationGeometry, share: number): number {
  const key = `${g.bulb}:${Math.round(share * 2000)}`;
  let h = levels.get(key);
  if (h === undefined) {
    h = levelFor(g.flask, Math.round(share * 2000) / 2000, 1.42 * g.bulb);
    levels.set(key, h);
  }
  return h;
}

/** Where a drop leaves the tip of a station's burette, and how far it falls to the liquid (drawing units). */
export function dropPath(g: StationGeometry, axis: Vec3, level: number): { tip: Vec3; fall: number } {
  const tip: Vec3 = [axis[0], axis[1], g.burette.bottom - 6];
  const surface = g.flaskFoot[2] + liquidHeight(g, level);
  return { tip, fall: Math.max(1, (tip[2] - surface) * P.k * Math.cos(Math.PI / 6)) };
}

/** A point `down` drawing units below `at`. */
export const below = (at: Vec3, down: number): Vec3 => [at[0], at[1], at[2] - down / (P.k * Math.cos(Math.PI / 6))];

export interface FlaskLook {
  level: number;
  boil: number;
  time: number;
  bubbles: readonly { x: number; y: number; r: number; h: number }[];
  /** How far a ripple has spread (0..1), or none. */
  ripple?: number | null;
}

const profileTop = (profile: Pt[]) => profile[profile.length - 1][0];

/** The liquid in a flask at a share of its capacity, its surface waving as it boils. */
export function flaskLiquid(g: StationGeometry, look: FlaskLook): string {
  if (look.level <= 0.001) return '';
  const h = liquidHeight(g, look.level);
  const body = revolve(P, { at: g.flaskFoot, profile: g.flask, to: h }, { fill: 'tk-liquid' });
  // The surface: the ring at the level, lifted and lowered a little as the liquid boils.
  const [cx, cy, cz] = g.flaskFoot;
  const rad = body.hullPts.length ? radiusAt(g.flask, h) : 0;
  const surface: Pt[] = [];
  for (let i = 0; i < 40; i++) {
    const a = (i / 40) * 2 * Math.PI;
    const wave = look.boil * 0.8 * Math.sin(a * 5 + look.time * 9) + look.boil * 0.4 * Math.sin(a * 3 - look.time * 6);
    surface.push(pt([cx + rad * Math.cos(a), cy + rad * Math.sin(a), cz + h + wave]));
  }
  let bubbles = '';
  for (const b of look.bubbles) {
    const q = pt([cx + b.x, cy + b.y, cz + b.h]);
    bubbles += `<circle class="tk-bubble" cx="${f2(q[0])}" cy="${f2(q[1])}" r="${f2(b.r * P.k)}"/>`;
  }
  let ring = '';
  if (look.ripple !== null && look.ripple !== undefined) {
    const c = pt([cx, cy, cz + h]);
    const rr = rad * P.k * (0.15 + 0.7 * look.ripple);
    ring = `<ellipse class="tk-ripple" cx="${f2(c[0])}" cy="${f2(c[1])}" rx="${f2(rr)}" ry="${f2(rr * 0.5)}" opacity="${f2(1 - look.ripple)}"/>`;
  }
  return `${body.markup}<path class="tk-liquid-top" d="${pathOf(surface)}"/>${ring}${bubbles}`;
}

export function radiusAt(profile: Pt[], h: number): number {
  for (let i = 0; i < profile.length - 1; i++) {
    const [h0, r0] = profile[i];
    const [h1, r1] = profile[i + 1];
    if (h >= h0 && h <= h1) return r0 + ((r1 - r0) * (h - h0)) / (h1 - h0 || 1);
  }
  return profile[profile.length - 1][1];
}

/** A burner's flame at strength f (0..1), with its glow. */
export function flame(g: StationGeometry, f: number, time: number): string {
  if (f < 0.01) return '';
  const base = pt(add(g.burner, [0, 0, 22.5]));
  const s = P.k * (0.4 + 0.6 * f);
  const flicker = 1 + 0.06 * Math.sin(time * 23) + 0.04 * Math.sin(time * 37);
  const hgt = 14 * s * flicker;
  const w = 3.4 * s;
  const shape = (hh: number, ww: number) =>
    `M${f2(base[0] - ww)} ${f2(base[1])}C${f2(base[0] - ww)} ${f2(base[1] - hh * 0.5)} ${f2(base[0] - ww * 0.2)} ${f2(base[1] - hh * 0.8)} ${f2(base[0])} ${f2(base[1] - hh)}C${f2(base[0] + ww * 0.2)} ${f2(base[1] - hh * 0.8)} ${f2(base[0] + ww)} ${f2(base[1] - hh * 0.5)} ${f2(base[0] + ww)} ${f2(base[1])}Z`;
  return (
    `<circle class="tk-flame-glow" cx="${f2(base[0])}" cy="${f2(base[1] - hgt * 0.4)}" r="${f2(hgt * 0.9)}" opacity="${f2(f)}"/>` +
    `<path class="tk-flame-outer" d="${shape(hgt, w)}" opacity="${f2(Math.min(1, f * 1.4))}"/>` +
    `<path class="tk-flame-inner" d="${shape(hgt * 0.5, w * 0.5)}"/>`
  );
}

/** Steam rising from a flask's neck, in dashes that move up over a 1.4 s cycle. */
export function steam(g: StationGeometry, s: number, time: number): string {
  if (s < 0.01) return '';
  const top = add(g.flaskFoot, [0, 0, profileTop(g.flask) + 1]);
  let out = '';
  for (let i = 0; i < 3; i++) {
    const pts: Pt[] = [];
    for (let j = 0; j <= 8; j++) {
      const z = j * 3.2;
      const sway = Math.sin(j * 0.8 + time * 2 + i * 2) * (1 + j * 0.25);
      pts.push(pt(add(top, [(i - 1) * 2 + sway, 0, z])));
    }
    const offset = -((time / 1.4) % 1) * 12;
    out += `<path class="tk-steam" d="${pathOf(pts, false)}" stroke-dashoffset="${f2(offset)}" opacity="${f2(s * (0.8 - i * 0.15))}"/>`;
  }
  return out;
}

/** A falling or swelling drop at a point, its tail growing with its speed. */
export function drop(at: Vec3, size: number, tail: number): string {
  if (size <= 0.01) return '';
  const q = pt(at);
  const r = size * P.k;
  const t = r * tail;
  return `<path class="tk-drop" d="M${f2(q[0])} ${f2(q[1] - r - t)}C${f2(q[0] + r * 0.6)} ${f2(q[1] - r * 0.4)} ${f2(q[0] + r)} ${f2(q[1])} ${f2(q[0])} ${f2(q[1] + r)}C${f2(q[0] - r)} ${f2(q[1])} ${f2(q[0] - r * 0.6)} ${f2(q[1] - r * 0.4)} ${f2(q[0])} ${f2(q[1] - r - t)}Z"/>`;
}

/** A stopcock's handle, turned from across the tube (closed) to along it (open). */
export function stopcock(at: Vec3, opening: number): string {
  const a = (opening * Math.PI) / 2;
  const arm: Vec3 = [4 * Math.cos(a), 4 * Math.sin(a), 0];
  const ends = [pt(add(at, arm)), pt(add(at, [-arm[0], -arm[1], 0]))];
  const c = pt(at);
  return `<path class="tk-handle" d="${pathOf(ends, false)}"/><circle class="tk-knob" cx="${f2(c[0])}" cy="${f2(c[1])}" r="${f2(1.4 * P.k)}"/>`;
}

/** One of the 14 pieces of the main burette assembly, hanging at swing s. */
export function burettePiece(i: number, s: number, fill: number, opening = 1): string {
  const axis = mainBuretteAxis(s);
  const { top, bottom, radius } = MAIN.burette;
  const span = (top - bottom) / 10;
  if (i < 10) {
    // Ten glass segments of the tube; the liquid column fills from the top down as it drains.
    const z0 = bottom + i * span;
    const z1 = z0 + span;
    const body = revolve(
      P,
      {
        at: add(axis, [0, 0, z0]),
        profile: [
          [0, radius],
          [span, radius],
        ],
      },
      glass,
    );
    const liquidTop = bottom + (top - bottom) * (0.92 - 0.5 * (1 - fill));
    const liquidTo = Math.min(z1, liquidTop) - z0;
    const inner =
      liquidTo > 0
        ? revolve(
            P,
            {
              at: add(axis, [0, 0, z0]),
              profile: [
                [0, radius - 0.6],
                [span, radius - 0.6],
              ],
              to: liquidTo,
            },
            { fill: 'tk-liquid' },
          ).markup
        : '';
    const mark = pt(add(axis, [-radius * Math.sin(0.9), radius * Math.cos(0.9), z0 + span / 2]));
    return `${inner}${body.markup}<path class="l-faint" d="M${f2(mark[0])} ${f2(mark[1])}h${f2(1.6 * P.k)}"/>`;
  }
  if (i === 10) return stopcock(add(axis, [0, 0, bottom - 1]), opening);
  if (i === 11)
    return revolve(
      P,
      {
        at: add(axis, [0, 0, bottom - 6]),
        profile: [
          [0, 0.5],
          [5, radius * 0.7],
        ],
      },
      glass,
    ).markup;
  // The clamp that holds the burette on its rod, and the tube's open top.
  const q = [pt([MAIN.rod[0], MAIN.rod[1], top - 12]), pt([axis[0], axis[1], top - 12])];
  const rim = pt(add(axis, [0, 0, top]));
  return `<path class="tk-clamp" d="${pathOf(q, false)}"/><ellipse class="tk-rim" cx="${f2(rim[0])}" cy="${f2(rim[1])}" rx="${f2(radius * P.k)}" ry="${f2(radius * P.k * 0.5)}"/>`;
}

/** The funnel's liquid at a share of its height. */
export function funnelLiquid(level: number): string {
  if (level <= 0.001) return '';
  const h = 6 + (profileTop(FUNNEL_PROFILE) - 6) * level;
  const body = revolve(
    P,
    { at: FUNNEL, profile: FUNNEL_PROFILE.map(([a, r]) => [a, r - 0.5] as Pt), to: h, cap: true },
    { fill: 'tk-liquid' },
  );
  return body.markup;
}

/** The tube's liquid line, revealed to a share of its length. */
export function tubeLiquid(share: number): string {
  if (share <= 0.001) return '';
  const line = TUBE.map(pt);
  return `<path class="tk-tube-liquid" pathLength="1" stroke-dasharray="${f2(share)} 1" d="M${line.map(([x, y]) => `${f2(x)} ${f2(y)}`).join('L')}"/>`;
}

/** Marks moving along the tube while the snooze flows (a 0.9 s cycle). */
export function tubeFlow(visible: number, time: number): string {
  if (visible <= 0.01) return '';
  const line = TUBE.map(pt);
  const offset = -((time / 0.9) % 1) * 0.2;
  return `<path class="tk-flow" pathLength="1" stroke-dasharray="0.04 0.16" stroke-dashoffset="${f2(offset)}" opacity="${f2(visible)}" d="M${line.map(([x, y]) => `${f2(x)} ${f2(y)}`).join('L')}"/>`;
}

/** The receiver's liquid, filling by the volume of its cone. */
export function receiverLiquid(level: number): string {
  if (level <= 0.001) return '';
  const h = levelFor(RECEIVER_PROFILE, level, RECEIVER_CAP, 1);
  return revolve(
    P,
    { at: RECEIVER, profile: RECEIVER_PROFILE.map(([a, r]) => [a, r - 0.7] as Pt), from: 1, to: h, cap: true },
    { fill: 'tk-liquid' },
  ).markup;
}

/** A tap's lever, turned about its stem; a lever along the pipe is open. */
export function tap(i: number, angle: number): string {
  const stem = add(tapAt(i), [0, 0, MANIFOLD.r + 3.5]);
  const a = (angle * Math.PI) / 180;
  const tip = add(stem, [9 * Math.cos(a), 9 * Math.sin(a), 0]);
  const [p0, p1] = [pt(stem), pt(tip)];
  return `<path class="tk-lever" d="${pathOf([p0, p1], false)}"/><circle class="tk-knob" cx="${f2(p1[0])}" cy="${f2(p1[1])}" r="${f2(1.2 * P.k)}"/>`;
}

/** The timer's needle pointing at a share of the pause left: -150° at none, +150° at all. */
export function needle(share: number): string {
  const a = ((-150 + 300 * Math.min(1, Math.max(0, share))) * Math.PI) / 180;
  const c = add(DIAL, [0, 0, 7]);
  const q = pt(add(c, [9 * Math.sin(a), -9 * Math.cos(a), 0]));
  const o = pt(c);
  return `<path class="tk-needle" d="M${f2(o[0])} ${f2(o[1])}L${f2(q[0])} ${f2(q[1])}"/>`;
}

export const STATIONS = { prompt: MAIN, micro: MICRO } as const;
