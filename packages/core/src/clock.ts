// The session clock: session time in milliseconds on the page's monotonic clock, which can be
// stopped, started and sped up. Wall-clock changes never move it.

export type ClockState = 'running' | 'stopped';

export type Monotonic = () => number;

const pageNow: Monotonic = () => performance.now();

export class SessionClock {
  private state: ClockState = 'running';
  private hidden = false;
  private currentTime = 0;
  private last: number;
  private speed = 1;
  private readonly source: Monotonic;

  constructor(source: Monotonic = pageNow) {
    this.source = source;
    this.last = source();
  }

  /** The session time in milliseconds; while stopped it stands still. */
  now(): number {
    const t = this.source();
    if (this.state === 'running' && !this.hidden) this.currentTime += (t - this.last) * this.speed;
    this.last = t;
    return this.currentTime;
  }

  /**
   * Stops the session time. The time up to the stop is taken first, so that a stop between two
   * readings neither loses nor counts the time around it.
   */
  stop(): void {
    if (this.state === 'stopped') return;
    this.now();
    this.state = 'stopped';
  }

  /** Starts again from where it stopped, however long the stop lasted. */
  start(): void {
    if (this.state === 'running') return;
    this.last = this.source();
    this.state = 'running';
  }

  /**
   * The session's window is hidden: no session time passes until `reveal`, whether the session
   * runs or stands paused. Apart from `stop` and `start`, so that showing the window again never
   * resumes a session its user paused.
   */
  hide(): void {
    if (this.hidden) return;
    this.now();
    this.hidden = true;
  }

  /** The window shows again: time passes from now on (while running). */
  reveal(): void {
    if (!this.hidden) return;
    this.last = this.source();
    this.hidden = false;
  }

  setSpeed(factor: number): void {
    this.now();
    this.speed = factor;
  }

  getState(): ClockState {
    return this.state;
  }
}
