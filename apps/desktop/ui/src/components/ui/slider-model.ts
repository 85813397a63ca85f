// What the value slider does with keys and pointer samples, apart from any drawing: pure
// functions and a small gesture machine, so that every gesture can be replayed in a test.
import { decimalsOf, stepValue } from '../../lib/helpers/text';

export interface SliderProps {
  min: number;
  max: number;
  step?: number;
  fineStep?: number;
  ceiling?: number;
  allowedMin?: number;
  allowedMax?: number;
  detents?: number[];
}

export interface SliderRange {
  min: number;
  max: number;
  step: number;
  range: number;
  /** The lowest and highest values a gesture or key may give. */
  lo: number;
  hi: number;
  /** The highest value keys and the fine mode may reach. */
  top: number;
}

const clamp = (v: number, a: number, b: number) => Math.min(b, Math.max(a, v));

export function sliderRange(p: SliderProps): SliderRange {
  const step = p.step ?? 1;
  const lo = clamp(p.allowedMin ?? p.min, p.min, p.max);
  const hi = clamp(p.allowedMax ?? p.max, lo, p.max);
  const top = p.allowedMax !== undefined ? hi : Math.max(p.ceiling ?? p.max, p.max);
  return { min: p.min, max: p.max, step, range: p.max - p.min, lo, hi, top };
}

/** The value's place on the track, 0 to 1. */
export function fractionOf(value: number, r: SliderRange): number {
  return r.range === 0 ? 0 : clamp((value - r.min) / r.range, 0, 1);
}

/** Tick positions as fractions: at most 9, evenly spaced, none too close to the two texts. */
export function tickFractions(r: SliderRange, keep: (fraction: number) => boolean = () => true): number[] {
  const n = Math.min(10, Math.round(r.range / r.step));
  const out: number[] = [];
  for (let k = 1; k < n; k++) if (keep(k / n)) out.push(k / n);
  return out;
}

/** The nearest multiple of `step` from `min`, clamped into [min, top] and then into [a, b]. */
export function snap(x: number, step: number, r: SliderRange, [a, b]: [number, number]): number {
  const multiple = Math.round((x - r.min) / step);
  let v = Number((r.min + multiple * step).toFixed(decimalsOf(step)));
  v = clamp(v, r.min, r.top);
  return clamp(v, a, b);
}

/** The value a key gives, or null for keys the slider does not handle. */
export function keyValue(value: number, key: string, shift: boolean, p: SliderProps): number | null {
  const r = sliderRange(p);
  const step = p.fineStep ?? r.step;
  let direction: 'up' | 'down';
  let count = shift ? 10 : 1;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowUp':
      direction = 'up';
      break;
    case 'ArrowLeft':
    case 'ArrowDown':
      direction = 'down';
      break;
    case 'PageUp':
      direction = 'up';
      count = 10;
      break;
    case 'PageDown':
      direction = 'down';
      count = 10;
      break;
    case 'Home':
      return r.lo;
    case 'End':
      return r.top;
    default:
      return null;
  }
  // Steps are counted from `min`: the first goes to the next grid point, the rest add whole steps.
  const offset = stepValue(value - r.min, direction, step);
  const moved = offset + (direction === 'up' ? 1 : -1) * (count - 1) * step;
  return clamp(Number((r.min + moved).toFixed(decimalsOf(step))), r.lo, r.top);
}

export type GestureMode = 'absolute' | 'pending' | 'fine' | 'relative' | 'scroll';

export interface PointerSample {
  x: number;
  y: number;
  /** Milliseconds, from any fixed start. */
  t: number;
}

export interface Track {
  left: number;
  width: number;
}

export const FINE_HOLD_MS = 300;
export const SLOP_PX = 4;
export const FINE_PX_PER_STEP = 10;
export const DETENT_PX = 8;

/**
 * One pointer gesture on the track. `emit` gets each new value (already different from the last
 * one emitted in the gesture); the caller passes it on when it differs from the current value.
 */
export class SliderGesture {
  mode: GestureMode;
  private readonly r: SliderRange;
  private readonly start: PointerSample;
  private origin: PointerSample;
  private base: number;
  private last: number | null = null;

  constructor(
    private readonly props: SliderProps,
    private readonly track: Track,
    private readonly value: number,
    pointerType: string,
    down: PointerSample,
    private readonly emit: (value: number) => void,
  ) {
    this.r = sliderRange(props);
    this.start = down;
    this.origin = down;
    this.base = value;
    this.mode = pointerType === 'mouse' || props.fineStep === undefined ? 'absolute' : 'pending';
    if (this.mode === 'absolute') this.absolute(down.x);
  }

  /** The live fraction of the pointer (for drawing the fill while dragging), or null. */
  liveFraction(x: number): number | null {
    if (this.mode !== 'absolute') return null;
    return clamp((x - this.track.left) / this.track.width, 0, 1);
  }

  /** How far the pointer pulls beyond the gesture's end of the track, in px (negative: left). */
  overshoot(x: number): number {
    const from = this.track.left + fractionOf(this.r.lo, this.r) * this.track.width;
    const to = this.track.left + fractionOf(this.r.hi, this.r) * this.track.width;
    if (this.mode === 'absolute' || this.mode === 'relative') {
      if (x < from) return x - from;
      if (x > to) return x - to;
    }
    return 0;
  }

  move(s: PointerSample): void {
    switch (this.mode) {
      case 'absolute':
        this.absolute(s.x);
        return;
      case 'pending': {
        const dx = s.x - this.start.x;
        const dy = s.y - this.start.y;
        if (Math.hypot(dx, dy) < SLOP_PX) {
          this.time(s.t);
          if ((this.mode as GestureMode) !== 'fine') return;
          break;
        }
        if (s.t - this.start.t >= FINE_HOLD_MS) {
          this.enterFine(this.start);
          break;
        }
        this.mode = Math.abs(dy) > Math.abs(dx) ? 'scroll' : 'relative';
        this.origin = this.start;
        this.base = this.value;
        break;
      }
      case 'scroll':
        return;
      default:
        break;
    }
    if (this.mode === 'relative') this.relative(s.x);
    else if (this.mode === 'fine') this.fine(s.x);
  }

  /** Time passing without movement: a pending press held still for 300 ms turns fine. */
  time(t: number): void {
    if (this.mode === 'pending' && t - this.start.t >= FINE_HOLD_MS) this.enterFine(this.start);
  }

  private enterFine(at: PointerSample) {
    this.mode = 'fine';
    this.origin = at;
    this.base = this.value;
  }

  private sendSnapped(raw: number, step: number, bounds: [number, number]) {
    // The detent test looks at the unsnapped value.
    if (this.last !== null && this.props.detents?.includes(this.last)) {
      const pxValue = (DETENT_PX * this.r.range) / this.track.width;
      if (Math.abs(raw - this.last) < step / 2 + pxValue) return;
    }
    const v = snap(raw, step, this.r, bounds);
    if (v === this.last) return;
    this.last = v;
    this.emit(v);
  }

  private absolute(x: number) {
    const f = clamp((x - this.track.left) / this.track.width, 0, 1);
    this.sendSnapped(this.r.min + f * this.r.range, this.r.step, [this.r.lo, this.r.hi]);
  }

  private relative(x: number) {
    const raw = clamp(this.base + ((x - this.origin.x) * this.r.range) / this.track.width, this.r.lo, this.r.hi);
    if (this.last === null && Math.abs(raw - this.base) < this.r.step / 2) return;
    // Touching the track must not pull down a larger value typed in elsewhere.
    if (this.value > this.r.hi && raw >= this.r.hi) return;
    this.sendSnapped(raw, this.r.step, [this.r.lo, this.r.hi]);
  }

  private fine(x: number) {
    const step = this.props.fineStep!;
    const raw = clamp(this.base + ((x - this.origin.x) / FINE_PX_PER_STEP) * step, this.r.lo, this.r.top);
    if (this.last === null && Math.abs(raw - this.base) < step / 2) return;
    this.sendSnapped(raw, step, [this.r.lo, this.r.top]);
  }
}

/** Replays a gesture: the values it emits that differ from the slider's current value. */
export function replay(
  props: SliderProps,
  track: Track,
  value: number,
  pointerType: string,
  samples: PointerSample[],
): { emitted: number[]; mode: GestureMode } {
  const emitted: number[] = [];
  const [down, ...rest] = samples;
  const g = new SliderGesture(props, track, value, pointerType, down, (v) => v !== value && emitted.push(v));
  for (const s of rest) g.move(s);
  return { emitted, mode: g.mode };
}
