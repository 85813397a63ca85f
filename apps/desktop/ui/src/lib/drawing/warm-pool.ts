// Renderers kept ready between the drawings that use them. Compiling a drawing's programs takes
// seconds in a software rasterizer on a busy machine, so a page that is made before its window
// shows compiles them then (`warm`), and a drawing that ends parks its renderer here (its canvas
// shrunk to one pixel and its per-drawing resources freed, the compiled programs kept) for the
// next one, instead of making a new context every session. At most `keep` renderers wait (none
// until the page asks for one with `warm` or `keepReady`: a page that does not expect its drawing
// again soon gives the context back when the drawing ends); more are disposed of, so the page
// holds a fixed amount however many sessions it plays.

export interface Parkable {
  /** Draws once at a small size, so that the driver compiles everything a frame needs. */
  warm(): void;
  /** Frees what only a showing drawing needs and keeps the context and its programs. */
  park(): void;
  /** Whether the context still lives (a parked context may be lost). */
  alive(): boolean;
  dispose(): void;
}

export class WarmPool<R extends Parkable> {
  private readonly idle: R[] = [];
  private readonly make: () => R | null;
  private keep = 0;

  constructor(make: () => R | null) {
    this.make = make;
  }

  /** From now on one renderer waits between drawings. */
  keepReady(): void {
    this.keep = 1;
  }

  /** Whether a renderer stands ready, so that taking one compiles nothing. */
  get ready(): boolean {
    this.dropDead();
    return this.idle.length > 0;
  }

  /** A ready renderer, or a new one (compiled and drawn once now), or null without WebGL2. */
  take(): R | null {
    this.dropDead();
    const ready = this.idle.pop();
    if (ready) return ready;
    const made = this.make();
    made?.warm();
    return made;
  }

  /** Takes a renderer back after its drawing ended. */
  give(renderer: R): void {
    if (this.idle.length < this.keep && renderer.alive()) {
      renderer.park();
      this.idle.push(renderer);
    } else renderer.dispose();
  }

  /** Makes sure one renderer stands ready, compiled and drawn once. False without WebGL2. */
  warm(): boolean {
    this.keepReady();
    if (this.ready) return true;
    const renderer = this.make();
    if (!renderer) return false;
    renderer.warm();
    this.give(renderer);
    return true;
  }

  private dropDead() {
    for (let i = this.idle.length - 1; i >= 0; i--) {
      if (!this.idle[i].alive()) this.idle.splice(i, 1)[0].dispose();
    }
  }
}
