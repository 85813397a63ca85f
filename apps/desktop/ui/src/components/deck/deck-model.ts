// The card stack's geometry as pure functions of the progress: where each card stands, how far a
// card is thrown, which cards are drawn, and where a drag or a throw comes to rest.

export interface Pose {
  /** Percent of the card's own width. */
  x: number;
  /** Percent of the card's own height. */
  y: number;
  /** Degrees. */
  rotate: number;
  scale: number;
  shade: number;
  opacity: number;
  zIndex: number;
}

const STACK = [
  { x: 0, y: 0, rotate: 0, scale: 1, shade: 0 },
  { x: 2.5, y: -1.2, rotate: 4, scale: 0.985, shade: 0.28 },
  { x: -3, y: 1.2, rotate: -5, scale: 0.97, shade: 0.46 },
];

/** A card waits out this part of each step before it moves towards the front or back. */
const WAIT = 0.15;
/** The part of the leaving range over which the front card is thrown. */
const THROW = 0.85;
export const INITIAL_REACH = 125;
export const REACH_CLEARANCE_PX = 56;
export const REST_EPSILON = 0.02;
export const THROW_VELOCITY = 400;

const mod = (a: number, n: number) => ((a % n) + n) % n;
const lerp = (a: number, b: number, t: number) => a + (b - a) * t;

/** Card i's place relative to the front: in (−1, n − 1]. */
export function relativePosition(i: number, p: number, n: number): number {
  const d = mod(i - p + 1, n) - 1;
  // Exactly one whole turn behind the front is the back of the stack, not the leaving edge.
  return d <= -1 ? d + n : d;
}

function stackPose(e: number, spread: number): Omit<Pose, 'opacity' | 'zIndex'> {
  const at = (k: number) => STACK[Math.min(k, STACK.length - 1)];
  const k = Math.floor(e);
  const a = at(k);
  const b = at(k + 1);
  const t = e - k;
  const scale = lerp(a.scale, b.scale, t);
  return {
    x: lerp(a.x, b.x, t) * spread,
    y: lerp(a.y, b.y, t) * spread,
    rotate: lerp(a.rotate, b.rotate, t) * spread,
    scale: 1 - (1 - scale) * spread,
    shade: lerp(a.shade, b.shade, t),
  };
}

/** The pose of card `i` of `n` at progress `p`, spread `spread` and reach `reach` (percent). */
export function cardPose(i: number, p: number, n: number, spread: number, reach: number): Pose {
  const d = relativePosition(i, p, n);
  const m = Math.min(n - 1, 3);
  const depthPose = (dd: number) => {
    const e = Math.min(Math.floor(dd) + Math.max(0, (dd - Math.floor(dd) - WAIT) / (1 - WAIT)), m);
    const pose = stackPose(e, spread);
    const opacity = e <= 2 ? 1 : Math.max(0, 1 - (e - 2));
    return { ...pose, opacity };
  };
  if (d >= 0) {
    return { ...depthPose(d), zIndex: 50 - Math.ceil(Math.min(d, m)) };
  }
  const thrown = (a: number) => ({ x: -reach * a, y: 3 * a, rotate: -12 * a, scale: 1, shade: 0, opacity: 1 });
  if (d > -THROW) {
    return { ...thrown(-d / THROW), zIndex: 100 };
  }
  const c = (-d - THROW) / (1 - THROW);
  const from = thrown(1);
  const to = depthPose(m);
  return {
    x: lerp(from.x, to.x, c),
    y: lerp(from.y, to.y, c),
    rotate: lerp(from.rotate, to.rotate, c),
    scale: lerp(from.scale, to.scale, c),
    shade: lerp(from.shade, to.shade, c),
    opacity: lerp(from.opacity, to.opacity, c),
    zIndex: 0,
  };
}

/** How far a thrown card travels, in percent of a card's width, to clear the carousel's edge. */
export function reachPercent(carouselWidth: number, cardWidth: number): number {
  if (cardWidth <= 0) return INITIAL_REACH;
  return (((carouselWidth + cardWidth) / 2 + REACH_CLEARANCE_PX) / cardWidth) * 100;
}

/**
 * The indices drawn around the active one: offsets −2 to 3, modulo n, without repeats; the front
 * card first and then the ones behind it, so their pictures are prepared in that order.
 */
export function renderedIndices(active: number, n: number): number[] {
  const out: number[] = [];
  for (const k of [0, 1, 2, 3, -1, -2]) {
    const i = mod(active + k, n);
    if (!out.includes(i)) out.push(i);
  }
  return out;
}

/** The progress during a drag of `dx` px from `start`, with throw distance `D` px. */
export function dragProgress(start: number, dx: number, D: number, startedAtRest: boolean): number {
  let p = start - (dx * THROW) / D;
  if (dx > 0 && startedAtRest) p -= WAIT * Math.min(1, dx / 24);
  return p;
}

/** Where a drag released at progress `p` with velocity `vx` (px/s) comes to rest. */
export function dragTarget(start: number, p: number, vx: number): number {
  let target: number;
  if (Math.abs(vx) > THROW_VELOCITY) target = vx < 0 ? Math.floor(p) + 1 : Math.ceil(p) - 1;
  else if (p > start) target = p - Math.floor(p) > 0.16 ? Math.floor(p) + 1 : Math.floor(p);
  else if (p < start) target = Math.ceil(p) - p > 0.31 ? Math.ceil(p) - 1 : Math.ceil(p);
  else target = Math.round(p);
  return target + 0; // no negative zero
}

/** The velocity in progress units of a pointer moving `vx` px/s. */
export const progressVelocity = (vx: number, D: number) => (-vx * THROW) / D;

export const isAtRest = (p: number) => Math.abs(p - Math.round(p)) <= REST_EPSILON;

/** The index a progress stands for. */
export const indexOf = (p: number, n: number) => mod(Math.round(p), n);

/** After the items change: the index of the key that was active, or the same index modulo n. */
export function activeAfterChange(keys: string[], activeKey: string | null, activeIndex: number): number {
  if (keys.length === 0) return 0;
  const found = activeKey === null ? -1 : keys.indexOf(activeKey);
  return found >= 0 ? found : mod(activeIndex, keys.length);
}
