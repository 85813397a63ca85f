// The bench's animation: one step per display frame, easing each live part towards what the
// latest scheduler snapshot says, with drops, boiling, steam, the swinging burette and the taps.
import type { Vec3 } from './iso';
import { fillShare, type BenchModel, type Station, type Vessel } from './model';
import {
  below,
  burettePiece,
  drop,
  dropPath,
  FUNNEL,
  mainBuretteAxis,
  flame,
  flaskLiquid,
  funnelLiquid,
  MAIN,
  MICRO,
  needle,
  receiverLiquid,
  steam,
  stopcock,
  TAPS,
  tap,
  tubeFlow,
  tubeLiquid,
  type LivePart,
} from './scene';

const BURST_S = 5.4;
const FLOW_S = 2;
const SWELL_S = 0.82;
const GRAVITY = 2400;
const RIPPLE_S = 0.9;
const MAX_BUBBLES = 70;

/** Moves x towards y with time constant c over dt; snaps when within 0.001. */
export function approach(x: number, y: number, dt: number, c: number): number {
  const next = x + (y - x) * (1 - Math.exp(-dt / c));
  return Math.abs(next - y) < 0.001 ? y : next;
}

const smoothStep = (t: number) => t * t * (3 - 2 * t);
// A gently accelerating start: boiling away.
const boilAway = (t: number) => t * t * (1.6 - 0.6 * t);

interface Flask {
  level: number;
  /** How far a drop falls from the tip to the liquid, in drawing units. */
  fall: number;
  drain: { from: number; to: number; start: number; length: number; boiling: boolean } | null;
  swell: number;
  falling: { z: number; v: number } | null;
  rippleAge: number;
  slosh: { start: number; angle: number } | null;
  lastElapsed: number | null;
  lastAdvance: number;
}

const newFlask = (level: number): Flask => ({
  level,
  fall: 60,
  drain: null,
  swell: 0,
  falling: null,
  rippleAge: Infinity,
  slosh: null,
  lastElapsed: null,
  lastAdvance: -Infinity,
});

interface StationState {
  flask: Flask;
  flame: number;
  burstEnd: number;
  wasRunning: boolean;
  boil: number;
  steam: number;
  bubbles: { x: number; y: number; r: number; h: number; v: number; phase: number }[];
  stopcock: number;
}

export type TapOpenings = Record<(typeof TAPS)[number], number>;

export class BenchAnimation {
  clock = 0;
  private readonly stations: Record<Station, StationState>;
  private readonly receiver: Flask;
  private readonly funnel: Flask;
  private snoozePresent = false;
  private flowEnd = -Infinity;
  swing: number;
  tube: number;
  private lastSwing = -1;
  taps: TapOpenings = { pause: 1, autoPause: 1, activeHours: 1, micro: 1 };
  needle: number;
  private lastDecision: number | null;
  private readonly written = new Map<LivePart, string>();
  private first = true;

  /** Starts from the bench as the first snapshot shows it: no burst for what is already there. */
  constructor(model: BenchModel) {
    const station = (v: Vessel | null): StationState => ({
      flask: newFlask(fillShare(v)),
      flame: v?.running ? 0.3 : 0,
      burstEnd: -Infinity,
      wasRunning: !!v?.running,
      boil: 0,
      steam: 0,
      bubbles: [],
      stopcock: 0,
    });
    this.stations = { prompt: station(model.prompt), micro: station(model.micro) };
    this.snoozePresent = !!model.snooze;
    this.swing = model.snooze ? 1 : 0;
    this.tube = model.snooze ? 1 : 0;
    this.receiver = newFlask(fillShare(model.snooze));
    this.funnel = newFlask(model.snooze ? 0.55 : 0);
    this.needle = model.pauseLeft ?? 0;
    this.lastDecision = model.decision?.at ?? null;
  }

  /** One frame: dt seconds since the previous one (at most 1/30, 1/60 for the first). */
  step(rawDt: number, m: BenchModel): void {
    const dt = this.first ? Math.min(rawDt, 1 / 60) : Math.min(rawDt, 1 / 30);
    this.first = false;
    this.clock += dt;
    const now = this.clock;

    // Decisions newer than the last one seen.
    if (m.decision && m.decision.at !== this.lastDecision) {
      this.lastDecision = m.decision.at;
      if (m.decision.outcome === 'Show') this.stations[m.decision.station].burstEnd = now + BURST_S;
      if (m.decision.outcome === 'Retry' && m.decision.station === 'prompt') this.flowEnd = now + FLOW_S;
    }

    // The snooze: the burette swings over the funnel and the tube fills.
    if (m.snooze && !this.snoozePresent) this.flowEnd = now + FLOW_S;
    this.snoozePresent = !!m.snooze;
    this.swing = approach(this.swing, m.snooze ? 1 : 0, dt, 0.45);
    const overFunnel = this.swing > 0.985;
    this.tube = approach(this.tube, overFunnel ? 1 : 0, dt, 0.9);
    this.funnel.fall = (MAIN.burette.bottom - 6 - FUNNEL[2] - 14 * this.funnel.level) * 4;
    this.advanceFlask(this.funnel, m.snooze ? 0.55 : 0, false, dt, overFunnel && !!m.snooze, m.snooze?.elapsed ?? null);
    this.advanceFlask(this.receiver, fillShare(m.snooze), false, dt, this.tube > 0.9 && !!m.snooze, m.snooze?.elapsed ?? null);

    for (const name of ['prompt', 'micro'] as const) {
      const s = this.stations[name];
      const v = m[name];
      const running = !!v?.running || (name === 'prompt' && !!m.snooze?.running);
      if (running && !s.wasRunning && now >= s.burstEnd) s.burstEnd = now + BURST_S;
      s.wasRunning = running;
      const bursting = now < s.burstEnd;
      // The prompt's burette drips into its flask only while it hangs there.
      const dripping = name === 'micro' || this.swing < 0.015;
      const g = name === 'prompt' ? MAIN : MICRO;
      s.flask.fall = dropPath(g, name === 'prompt' ? mainBuretteAxis(0) : [g.burner[0], g.burner[1], 0], s.flask.level).fall;
      this.advanceFlask(s.flask, fillShare(v), bursting, dt, dripping, v?.elapsed ?? null);
      s.stopcock = approach(s.stopcock, s.flask.falling || s.flask.swell > 0 ? 1 : 0, dt, 0.3);
      const flameTarget = bursting ? 1 : running ? 0.3 : 0;
      s.flame = approach(s.flame, flameTarget, dt, flameTarget > s.flame ? 0.12 : 0.35);
      s.boil = approach(s.boil, bursting && s.flask.level > 0.001 ? 1 : 0, dt, 0.2);
      s.steam = s.boil > 0.3 ? approach(s.steam, 1, dt, 0.3) : approach(s.steam, 0, dt, 1.1);
      this.stepBubbles(s, dt);
    }

    // Taps and the timer.
    for (const tapName of TAPS) this.taps[tapName] = approach(this.taps[tapName], m.stops[tapName] ? 1 : 0, dt, 0.28);
    this.needle = approach(this.needle, m.pauseLeft ?? 0, dt, 0.4);
  }

  private advanceFlask(f: Flask, target: number, bursting: boolean, dt: number, dripping: boolean, elapsed: number | null) {
    const now = this.clock;
    if (elapsed !== null && f.lastElapsed !== null && elapsed > f.lastElapsed) f.lastAdvance = now;
    f.lastElapsed = elapsed;
    if (!f.drain && target < f.level - 0.03) {
      f.drain = { from: f.level, to: target, start: now, length: bursting ? 5 : 2, boiling: bursting };
    }
    if (f.drain) {
      const t = Math.min(1, (now - f.drain.start) / f.drain.length);
      f.level = f.drain.from + (f.drain.to - f.drain.from) * (f.drain.boiling ? boilAway(t) : smoothStep(t));
      if (t >= 1) f.drain = null;
    } else f.level = approach(f.level, target, dt, 0.45);

    const advancing = dripping && now - f.lastAdvance < 1.6 && !f.drain && f.level < 0.999;
    if (f.falling) {
      f.falling.v += GRAVITY * dt;
      f.falling.z += f.falling.v * dt;
      if (f.falling.z >= f.fall) {
        f.falling = null;
        f.rippleAge = 0;
        f.slosh = { start: now, angle: Math.random() * Math.PI * 2 };
      }
    } else if (advancing) {
      f.swell += dt / SWELL_S;
      if (f.swell >= 1) {
        f.swell = 0;
        f.falling = { z: 0, v: 0 };
      }
    } else f.swell = Math.max(0, f.swell - dt / SWELL_S);
    f.rippleAge += dt;
  }

  private stepBubbles(s: StationState, dt: number) {
    const want = s.boil * 70 * dt;
    let add = Math.floor(want) + (Math.random() < want % 1 ? 1 : 0);
    while (add-- > 0 && s.bubbles.length < MAX_BUBBLES) {
      const a = Math.random() * Math.PI * 2;
      const r = Math.random() * 10;
      s.bubbles.push({ x: r * Math.cos(a), y: r * Math.sin(a), r: 0.2, h: 1.5, v: 8 + Math.random() * 10, phase: Math.random() * 6 });
    }
    const g = s === this.stations.prompt ? MAIN : MICRO;
    const surface = g.bulb * 1.42 * s.flask.level;
    s.bubbles = s.bubbles.filter((b) => {
      b.h += b.v * dt;
      b.r = Math.min(0.9, b.r + dt * 0.8);
      b.x += Math.sin(this.clock * 7 + b.phase) * 0.15;
      return b.h < surface;
    });
  }

  private mainCock = 0;
  private lastRender = 0;
  private mainCockApproach(target: number): number {
    const dt = Math.max(0, this.clock - this.lastRender);
    this.lastRender = this.clock;
    return approach(this.mainCock, target, dt, 0.3);
  }

  private dropMarkup(f: Flask, tip: Vec3): string {
    if (f.falling) return drop(below(tip, f.falling.z), 0.9, Math.min(2.6, (f.falling.v / 900) * 2.6));
    return drop(tip, 0.9 * f.swell, 0);
  }

  /** The markup of every live part, each given only when it changed since it was last written. */
  render(): [LivePart, string][] {
    const out: [LivePart, string][] = [];
    const put = (name: LivePart, markup: string) => {
      if (this.written.get(name) === markup) return;
      this.written.set(name, markup);
      out.push([name, markup]);
    };
    const t = this.clock;
    for (const [name, g] of [
      ['prompt', MAIN],
      ['micro', MICRO],
    ] as const) {
      const s = this.stations[name];
      const slosh =
        s.flask.slosh && t - s.flask.slosh.start < 2
          ? 0.7 * Math.exp(-(t - s.flask.slosh.start) / 0.45) * Math.sin(15 * (t - s.flask.slosh.start))
          : 0;
      const ripple = s.flask.rippleAge < RIPPLE_S ? s.flask.rippleAge / RIPPLE_S : null;
      put(
        `${name}-liquid`,
        flaskLiquid(g, { level: s.flask.level, boil: Math.max(s.boil, Math.abs(slosh) * 0.4), time: t, bubbles: s.bubbles, ripple }),
      );
      put(`${name}-flame`, flame(g, s.flame, t));
      put(`${name}-steam`, steam(g, s.steam, t));
    }
    const micro = this.stations.micro;
    put('micro-drop', this.dropMarkup(micro.flask, dropPath(MICRO, [MICRO.burner[0], MICRO.burner[1], 0], micro.flask.level).tip));
    put('micro-stopcock', stopcock([MICRO.burner[0], MICRO.burner[1], MICRO.burette.bottom + 1], micro.stopcock));
    // The main burette's pieces are redrawn when it swung; its stopcock and drop every frame.
    const prompt = this.stations.prompt;
    const feeding = this.swing > 0.985 ? this.funnel : prompt.flask;
    const opening = feeding.falling || feeding.swell > 0 ? 1 : 0;
    this.mainCock = this.mainCockApproach(opening);
    if (Math.abs(this.swing - this.lastSwing) > 1e-4) {
      this.lastSwing = this.swing;
      for (let i = 0; i < 14; i++) if (i !== 10 && i !== 13) put(`burette-${i}` as LivePart, burettePiece(i, this.swing, 1));
    }
    put('burette-10', burettePiece(10, this.swing, 1, this.mainCock));
    const axis = mainBuretteAxis(this.swing);
    const tip: Vec3 = [axis[0], axis[1], MAIN.burette.bottom - 6];
    put('burette-13', this.swing < 0.015 || this.swing > 0.985 ? this.dropMarkup(feeding, tip) : '');
    put('funnel-liquid', funnelLiquid(this.funnel.level));
    put('tube-liquid', tubeLiquid(this.tube));
    put('tube-flow', tubeFlow(t < this.flowEnd ? Math.min(1, (this.flowEnd - t) / 0.4, (t - (this.flowEnd - FLOW_S)) / 0.4) : 0, t));
    put('receiver-liquid', receiverLiquid(this.receiver.level));
    TAPS.forEach((name, i) => {
      const open = this.taps[name];
      // Pause, auto-pause and active hours lie along the pipe open; the micro tap across it.
      const angle = name === 'micro' ? -90 * open : 90 * (1 - open);
      put(`tap-${name}`, tap(i, angle));
    });
    put('timer-needle', needle(this.needle));
    return out;
  }
}
