// What a custom visualization module implements, and what it is given. A module is one ES module
// text that the sandbox worker imports from a data: URL; it has no network, so the libraries it
// needs are declared in `requires` and arrive on the context of `create`. The runner calls it
// only through these shapes, and the capabilities the MCP tool answers carry `MODULE_API_VERSION`.
//
//   export const requires = ['three'];
//   export default function create({ canvas, size, THREE }) {
//     return { render(sequences, state, canvas, session) {}, resize(size) {}, dispose() {} };
//   }

import type { BreathingSequence, SequenceState, SessionDescription } from '@zeduv/core';

/** Goes up when this contract changes. 2 added `three/addons` and `postprocessing`. */
export const MODULE_API_VERSION = 2;

/** The drawing size: CSS pixels and the device pixel ratio the canvas is scaled by. */
export interface Size {
  width: number;
  height: number;
  dpr: number;
}

/** The session's sections in playing order, each a list of steps (phases played for rounds). */
export type Sequences = BreathingSequence[];

/** A description of the session as the user chose it: the playlist, if any, and its sections. */
export type Session = SessionDescription;

/** Where the session stands at one frame. */
export interface FrameState extends SequenceState {
  /** The section within `sequences`. */
  sequenceIndex: number;
  /** Seconds since the renderer started (live), or the preview frame's virtual time. */
  time: number;
}

/**
 * The module's canvas: an OffscreenCanvas with an empty `style` (for libraries that write one).
 * The first WebGL context the module creates on it is the one previews wait for.
 */
export type VisualizationCanvas = OffscreenCanvas & { style: Record<string, unknown> };

/**
 * What `create` receives: the canvas, the size, and each required library (with its
 * dependencies) under its context key, e.g. `THREE`, `addons`, `postprocessing`.
 */
export interface CreateContext {
  canvas: VisualizationCanvas;
  size: Size;
  [contextKey: string]: unknown;
}

/** What `create` returns. Each call is guarded: a throw stops the visualization. */
export interface Renderer {
  render(sequences: Sequences, state: FrameState, canvas: VisualizationCanvas, session: Session): void;
  resize?(size: Size): void;
  dispose?(): void;
}

/** The module's exports. */
export interface VisualizationModule {
  /** Library names from the capabilities, e.g. `['three']`; anything but a list counts as none. */
  requires?: readonly string[];
  default: (ctx: CreateContext) => Renderer | Promise<Renderer>;
}
