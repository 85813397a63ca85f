// The frame budget of the page's WebGL drawings. A drawing that renders slowly makes the whole
// window stutter (the texts and controls wait for it), so every drawing of a page reads its
// quality from one shared budget that watches the page's frame times: it lowers the drawing-buffer
// scale, the orb's march steps and the background's field size while frames come slower than 30
// a second and raises them again when there is room. Outside a session (the settings window's
// preview) it gives up on WebGL for the page (the flat orb and a plain background stand in) when
// even the lowest quality stays below 15 frames a second; a session keeps the look it started
// with (`keepDrawing`), and what its frames came to decides the next session's look.
import { log, LogLevel } from '../ipc';

export interface Quality {
  /** Most device pixels per CSS pixel of the orb's canvas (the device ratio caps it too). */
  orbScale: number;
  /** Most march steps of the orb's rays. */
  orbSteps: number;
  /** Most device pixels per CSS pixel of the background's canvas. */
  grainScale: number;
  /** Most pixels along the longer side of the background's field. */
  grainField: number;
  /**
   * Most frames a second the orb and the background draw (0: every frame). Where the page is
   * composited in software, every frame a canvas changes costs a repaint of what lies over and
   * under it, whatever the canvas's size: the slow-moving background then draws less often.
   */
  orbFps: number;
  grainFps: number;
}

/** From the full quality (level 0, what a graphics processor keeps) down to the lowest. */
export const LEVELS: readonly Quality[] = Object.freeze([
  { orbScale: 1.5, orbSteps: 64, grainScale: 2, grainField: 512, orbFps: 30, grainFps: 30 },
  { orbScale: 1, orbSteps: 64, grainScale: 1, grainField: 384, orbFps: 30, grainFps: 30 },
  { orbScale: 0.75, orbSteps: 48, grainScale: 0.75, grainField: 256, orbFps: 30, grainFps: 20 },
  { orbScale: 0.5, orbSteps: 40, grainScale: 0.5, grainField: 192, orbFps: 30, grainFps: 15 },
  { orbScale: 0.375, orbSteps: 32, grainScale: 0.375, grainField: 128, orbFps: 30, grainFps: 12 },
  { orbScale: 0.25, orbSteps: 24, grainScale: 0.25, grainField: 96, orbFps: 30, grainFps: 8 },
]);
export const LOWEST = LEVELS.length - 1;
/** Where a software rasterizer starts: low enough for its first frames to come quickly. */
export const SOFTWARE_START = 4;
/**
 * The best a software rasterizer gets, however fast its frames come: every level above draws
 * more pixels, more often, for a picture that hardly differs, at a cost of whole cores.
 */
export const SOFTWARE_CEILING = 3;

/** Frames slower than this (a median over the last half second) lower the quality. */
export const SLOW_FRAME_MS = 1000 / 30 + 3;
/** Frames at least this fast for `RAISE_AFTER_MS` raise it again. */
export const ROOM_FRAME_MS = 20;
export const RAISE_AFTER_MS = 2000;
/** At the lowest quality, frames slower than this for `GIVE_UP_AFTER_MS` end WebGL. */
export const TOO_SLOW_FRAME_MS = 1000 / 15;
export const GIVE_UP_AFTER_MS = 2000;
/** How long frames are gathered before a decision. */
export const WINDOW_MS = 500;
const MIN_SAMPLES = 4;
/** Gaps longer than this are a hidden or stalled page, not a frame. */
const STALL_MS = 1000;
/** A level that proved too slow is not tried again for this long (doubling each time). */
const RETRY_AFTER_MS = 8000;

/** The probe draw's size, and the time above which it shows a software rasterizer. */
export const PROBE_PIXELS = 256 * 256;
export const SOFTWARE_PROBE_MS = 4;

/** Whether a renderer name reported by WebGL is a software rasterizer. */
export function isSoftwareRenderer(name: string | null | undefined): boolean {
  return !!name && /llvmpipe|softpipe|swiftshader|swrast|software|lavapipe/i.test(name);
}

/** The renderer name of a context: the unmasked one where the page may read it. */
export function rendererName(gl: WebGL2RenderingContext): string {
  try {
    const info = gl.getExtension('WEBGL_debug_renderer_info') as { UNMASKED_RENDERER_WEBGL: number } | null;
    const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    return typeof name === 'string' ? name : '';
  } catch {
    return '';
  }
}

/**
 * Whether a drawing limited to `fps` frames a second (0: none) draws at `now`, having drawn last
 * at `last`. A frame a little early still counts, so that 30 on a 60 Hz display is every other.
 */
export function dueToDraw(now: number, last: number | null, fps: number): boolean {
  return !fps || last === null || now - last >= 1000 / fps - 4;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

export class FrameBudget {
  private levelIndex = 0;
  private measured = false;
  private software = false;
  private gone = false;
  private last: number | null = null;
  private windowStart: number | null = null;
  private intervals: number[] = [];
  private roomSince: number | null = null;
  private tooSlowSince: number | null = null;
  /** Per level: until when it is not tried again, and how long the next wait is. */
  private readonly retry = new Map<number, { until: number; wait: number }>();
  private readonly listeners = new Set<() => void>();
  /** Sessions that keep their drawings to the end; the frame gaps seen meanwhile. */
  private keeping = 0;
  private keptGaps: number[] = [];
  private readonly onGiveUp: (reason: string) => void;

  constructor({ onGiveUp = () => {} }: { onGiveUp?: (reason: string) => void } = {}) {
    this.onGiveUp = onGiveUp;
  }

  get level(): number {
    return this.levelIndex;
  }

  get quality(): Quality {
    return LEVELS[this.levelIndex];
  }

  /** True once even the lowest quality proved too slow: the drawings give way. */
  get gaveUp(): boolean {
    return this.gone;
  }

  /**
   * Tells the budget what renders the drawings. A software rasterizer starts low, unless frames
   * have already been measured.
   */
  noteRenderer(name: string): void {
    if (!isSoftwareRenderer(name) || this.software) return;
    this.software = true;
    if (!this.measured && this.levelIndex < SOFTWARE_START) this.setLevel(SOFTWARE_START);
    else if (this.levelIndex < SOFTWARE_CEILING) this.setLevel(SOFTWARE_CEILING);
  }

  /**
   * Tells the budget how long a drawing took to draw `pixels` pixels once compiled (ms, measured
   * with the pipeline drained). Engines that hide the renderer's name ("Apple GPU") still show
   * a software rasterizer by its speed: a graphics processor draws such a frame in well under a
   * millisecond.
   */
  noteDrawTime(ms: number, pixels: number): void {
    if (pixels > 0 && (ms / pixels) * PROBE_PIXELS > SOFTWARE_PROBE_MS) this.noteRenderer('software (measured)');
  }

  get isSoftware(): boolean {
    return this.software;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /**
   * One animation frame at page time `now` (ms). Every drawing of the page calls it from its
   * loop; the frames of several drawings in one turn share their time stamp and count once.
   */
  frame(now: number): void {
    if (this.gone || now === this.last) return;
    const previous = this.last;
    this.last = now;
    if (previous === null || now - previous > STALL_MS || now < previous) {
      this.restartWindow(now);
      return;
    }
    this.intervals.push(now - previous);
    if (this.keeping > 0) this.keptGaps.push(now - previous);
    if (this.windowStart === null) this.windowStart = previous;
    if (now - this.windowStart < WINDOW_MS || this.intervals.length < MIN_SAMPLES) return;
    this.measured = true;
    this.decide(median(this.intervals), now);
    this.windowStart = now;
    this.intervals = [];
  }

  /**
   * A session that draws with WebGL keeps drawing to its end, whatever its frames come to (the
   * quality still follows them). Gives back what ends the hold and answers the median frames a
   * second seen meanwhile (null when too few frames came to tell).
   */
  keepDrawing(): () => number | null {
    this.keeping += 1;
    if (this.keeping === 1) this.keptGaps = [];
    if (this.gone) this.tryAgain();
    let ended = false;
    return () => {
      if (ended) return null;
      ended = true;
      this.keeping -= 1;
      const gaps = this.keptGaps;
      if (this.keeping === 0) this.keptGaps = [];
      return gaps.length >= MIN_SAMPLES ? 1000 / median(gaps) : null;
    };
  }

  /**
   * Tries WebGL again after the drawings gave way, from the lowest quality: called when the
   * window hides, so that each showing judges the machine as it is then.
   */
  tryAgain(): void {
    if (!this.gone) return;
    this.gone = false;
    this.pause();
    this.notify();
  }

  /** Forgets the frames so far, e.g. when the drawings stop (the session ended). */
  pause(): void {
    this.last = null;
    this.restartWindow(null);
  }

  private restartWindow(now: number | null) {
    this.windowStart = now;
    this.intervals = [];
    this.roomSince = null;
    this.tooSlowSince = null;
  }

  private decide(typical: number, now: number) {
    if (typical > SLOW_FRAME_MS) {
      this.roomSince = null;
      if (this.levelIndex < LOWEST) {
        this.tooSlowSince = null;
        this.holdOff(this.levelIndex, now);
        this.setLevel(this.levelIndex + 1);
        return;
      }
      if (typical <= TOO_SLOW_FRAME_MS) {
        this.tooSlowSince = null;
        return;
      }
      this.tooSlowSince ??= now - WINDOW_MS;
      if (now - this.tooSlowSince >= GIVE_UP_AFTER_MS && this.keeping === 0) this.giveUp(typical);
      return;
    }
    this.tooSlowSince = null;
    const best = this.software ? SOFTWARE_CEILING : 0;
    if (typical > ROOM_FRAME_MS || this.levelIndex <= best) {
      this.roomSince = null;
      return;
    }
    this.roomSince ??= now - WINDOW_MS;
    const above = this.levelIndex - 1;
    if (now - this.roomSince >= RAISE_AFTER_MS && now >= (this.retry.get(above)?.until ?? 0)) {
      this.roomSince = null;
      this.setLevel(above);
    }
  }

  // A level that had to be left is tried again only after a while, longer each time, so that
  // the quality does not swing between two levels.
  private holdOff(level: number, now: number) {
    const wait = this.retry.get(level)?.wait ?? RETRY_AFTER_MS;
    this.retry.set(level, { until: now + wait, wait: wait * 2 });
  }

  private setLevel(level: number) {
    if (level === this.levelIndex) return;
    this.levelIndex = level;
    this.notify();
  }

  private giveUp(typical: number) {
    this.gone = true;
    this.onGiveUp(
      `frames stay at ${Math.round(1000 / typical)} a second at the lowest drawing quality: ` +
        'the flat orb stands in for the three-dimensional orb and the background stays plain',
    );
    this.notify();
  }

  private notify() {
    for (const listener of [...this.listeners]) listener();
  }
}

let shared: FrameBudget | null = null;

/**
 * The budget of this page, shared by all its drawings. Drawings that gave way stay flat while
 * the window shows and try again the next time it shows.
 */
export function pageBudget(): FrameBudget {
  if (shared) return shared;
  if (typeof document !== 'undefined') {
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') shared?.tryAgain();
    });
  }
  shared = new FrameBudget({
    onGiveUp: (reason) => {
      // An expected adaptation to a slow machine, not a fault: information, not a warning.
      console.info(`[drawing] ${reason}`);
      try {
        log(LogLevel.Info, `[drawing] ${reason}`).catch(() => {});
      } catch {
        // A page without the core's bridge: the console has it.
      }
    },
  });
  return shared;
}

/** A fresh budget for the page (tests). */
export function resetPageBudget(): void {
  shared = null;
}
