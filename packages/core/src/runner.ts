// Plays a list of breathing sequences one step per animation frame and keeps the current breath
// frame in a store that components read from, outside their own rendering state.
import { SessionClock } from './clock';
import type { BreathFrame, BreathingSequence } from './sequence/Phase';
import { createFrame, listIterator } from './sequence/timeline';

export type Listener = () => void;

export class FrameStore {
  private frame: BreathFrame = createFrame();
  private readonly listeners = new Set<Listener>();

  get = (): BreathFrame => this.frame;

  set = (frame: BreathFrame): void => {
    this.frame = frame;
    for (const listener of [...this.listeners]) listener();
  };

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}

/** How the runner asks for its next step; animation frames in the page. */
export interface FrameScheduler {
  request(step: () => void): number;
  cancel(handle: number): void;
}

export const animationFrames: FrameScheduler = {
  request: (step) => requestAnimationFrame(() => step()),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export interface RunnerOptions {
  clock?: SessionClock;
  /** The store the frames go to; a new one when none is given. */
  store?: FrameStore;
  onFinish?: () => void;
  scheduler?: FrameScheduler;
}

export class SessionRunner {
  readonly store: FrameStore;
  readonly clock: SessionClock;
  private readonly sequences: readonly BreathingSequence[];
  private readonly scheduler: FrameScheduler;
  private onFinish?: () => void;
  private steps: Generator<BreathFrame> | null = null;
  private pending: number | null = null;
  private disposed = false;

  constructor(
    sequences: readonly BreathingSequence[],
    { clock, store, onFinish, scheduler = animationFrames }: RunnerOptions = {},
  ) {
    this.sequences = sequences;
    this.store = store ?? new FrameStore();
    this.clock = clock ?? new SessionClock();
    this.onFinish = onFinish;
    this.scheduler = scheduler;
  }

  /** The action called when the list has been played to its end; may change while playing. */
  setOnFinish(onFinish: (() => void) | undefined): void {
    this.onFinish = onFinish;
  }

  /** Plays from sequence `from`, dropping any pending step; the first step is taken at once. */
  start(from = 0): void {
    if (this.disposed) return;
    this.cancelPending();
    this.steps = listIterator(this.sequences, { clock: this.clock, from });
    this.step();
  }

  /** Jumps to the sequence at `index` (the clock goes on); other indices are ignored. */
  setIndex(index: number): void {
    if (!Number.isInteger(index) || index < 0 || index >= this.sequences.length) return;
    this.start(index);
  }

  /** Stops for good: no pending step, and `start` and `setIndex` do nothing any more. */
  dispose(): void {
    this.disposed = true;
    this.cancelPending();
    this.steps = null;
  }

  private cancelPending() {
    if (this.pending !== null) this.scheduler.cancel(this.pending);
    this.pending = null;
  }

  private readonly step = () => {
    this.pending = null;
    const steps = this.steps;
    if (!steps || this.disposed) return;
    const next = steps.next();
    if (next.done) {
      this.steps = null;
      this.onFinish?.();
      return;
    }
    this.store.set(next.value);
    if (this.steps === steps && !this.disposed && this.pending === null) this.pending = this.scheduler.request(this.step);
  };
}
