// How a session looks, decided once before it shows and kept to its end: drawn with WebGL (the
// three-dimensional orb over the moving background) where the machine keeps those frames coming,
// else with page elements (the flat orb over a still of the background, painted once). A look
// that changed mid-breath (the orb shrinking into a flat disc, the background turning plain) is
// worse than either, so the choice is made from what is known before the first frame: what
// renders WebGL here (a software rasterizer, by its name or by how long a small test draw takes)
// and how many frames a second the last drawn sessions kept. What a page learned is kept in
// the program as the window's notes, so it outlives the page.
import { invoke, log, LogLevel } from '../ipc';
import { isSoftwareRenderer } from './budget';
import { buildProgram, fullScreenTriangle } from './helpers';

/** Frames a second a drawn session must keep; fewer, and the next sessions are flat. */
export const MIN_SESSION_FPS = 24;
/** How long a drawn session's frame rate speaks for the machine (it may be busy only for a while). */
export const SESSION_NOTE_FRESH_MS = 60 * 60 * 1000;
const KEPT_SESSIONS = 5;

export interface DrawnSession {
  /** Median frames a second the drawings kept. */
  fps: number;
  /** When it ended (Date.now()). */
  at: number;
}

export interface DrawingNotes {
  /** The WebGL renderer's name, as the engine tells it (it may hide the real one); absent until probed. */
  renderer?: string;
  /** Whether WebGL renders in software here: by the renderer's real name or the test draw's time. */
  software?: boolean;
  /** How long the test draw took (ms). */
  testDrawMs?: number;
  /** The last drawn sessions, the newest last. */
  sessions: DrawnSession[];
}

export interface Look {
  /** True: WebGL drawings; false: the flat orb and a still background. */
  drawn: boolean;
  reason: string;
}

export interface LookInputs {
  /** The test builds' switch that keeps the WebGL drawings whatever the machine. */
  kept?: boolean;
  /** Whether the page can have a WebGL2 context at all. */
  webgl: boolean;
  now: number;
}

/** The look of the next session, from what is known before it. */
export function decideLook(notes: DrawingNotes, { kept, webgl, now }: LookInputs): Look {
  if (kept) return { drawn: true, reason: 'this test build keeps the drawings' };
  if (!webgl) return { drawn: false, reason: 'WebGL2 is not available' };
  const last = notes.sessions.at(-1);
  if (last && now - last.at < SESSION_NOTE_FRESH_MS) {
    const fps = Math.round(last.fps);
    return last.fps >= MIN_SESSION_FPS
      ? { drawn: true, reason: `the last drawn session kept ${fps} frames a second` }
      : { drawn: false, reason: `the last drawn session drew ${fps} frames a second` };
  }
  const seen = `${notes.renderer || 'a renderer without a name'}, a test draw of ${round(notes.testDrawMs)} ms`;
  if (notes.software === true) return { drawn: false, reason: `WebGL renders in software here (${seen})` };
  if (notes.software === false) return { drawn: true, reason: `a graphics processor renders WebGL here (${seen})` };
  return { drawn: false, reason: 'what renders WebGL here is not known' };
}

const round = (ms: number | undefined) => (ms === undefined ? '?' : ms.toFixed(2));

/** What a probe of the renderer found. */
export interface RendererProbe {
  name: string;
  /** Whether `name` is the renderer's real name (the engine may hide it behind its own). */
  unmasked: boolean;
  /** How long the timed test draw took (ms), or null when it could not be timed. */
  drawMs: number | null;
}

/**
 * A graphics processor draws the test in a small fraction of a millisecond; a software
 * rasterizer takes milliseconds, however many cores it spreads over.
 */
export const SOFTWARE_TEST_DRAW_MS = 1;

/** Adds what a probe of the renderer found. */
export function withProbe(notes: DrawingNotes, probe: RendererProbe): DrawingNotes {
  const byName = probe.unmasked && isSoftwareRenderer(probe.name);
  const byTime = probe.drawMs !== null ? probe.drawMs > SOFTWARE_TEST_DRAW_MS : null;
  return {
    ...notes,
    renderer: probe.name,
    ...(probe.drawMs !== null ? { testDrawMs: probe.drawMs } : {}),
    ...(byName || byTime !== null ? { software: byName || !!byTime } : {}),
  };
}

/** Adds a drawn session's frame rate, keeping the last few. */
export function withSession(notes: DrawingNotes, session: DrawnSession): DrawingNotes {
  return { ...notes, sessions: [...notes.sessions, session].slice(-KEPT_SESSIONS) };
}

/** Reads notes kept as text; anything unreadable is no notes. */
export function parseNotes(text: string | null | undefined): DrawingNotes {
  try {
    const value = JSON.parse(text ?? '') as Partial<DrawingNotes> | null;
    if (!value || typeof value !== 'object') return { sessions: [] };
    const sessions = Array.isArray(value.sessions)
      ? value.sessions.filter((s): s is DrawnSession => !!s && Number.isFinite(s.fps) && Number.isFinite(s.at))
      : [];
    return {
      ...(typeof value.renderer === 'string' ? { renderer: value.renderer } : {}),
      ...(typeof value.software === 'boolean' ? { software: value.software } : {}),
      ...(Number.isFinite(value.testDrawMs) ? { testDrawMs: value.testDrawMs } : {}),
      sessions: sessions.slice(-KEPT_SESSIONS),
    };
  } catch {
    return { sessions: [] };
  }
}

// ---- this page's notes, kept in the program -----------------------------------------------

let pageNotes: DrawingNotes | null = null;
let reading: Promise<DrawingNotes> | null = null;

/** The window's notes: the page's own once read, else what the program kept for the window. */
export function drawingNotes(): Promise<DrawingNotes> {
  if (pageNotes) return Promise.resolve(pageNotes);
  // A page without the core's bridge (or a refused call) starts with no notes.
  reading ??= Promise.resolve()
    .then(() => invoke('plugin:window|notes'))
    .then(
      (text) => (pageNotes ??= parseNotes(text)),
      () => (pageNotes ??= { sessions: [] }),
    );
  return reading;
}

/** Changes the window's notes and hands them to the program. */
export async function updateDrawingNotes(change: (notes: DrawingNotes) => DrawingNotes): Promise<void> {
  pageNotes = change(await drawingNotes());
  const notes = JSON.stringify(pageNotes);
  await Promise.resolve()
    .then(() => invoke('plugin:window|keep_notes', { notes }))
    .catch(() => {});
}

/** Forgets the page's notes (tests). */
export function resetDrawingNotes(): void {
  pageNotes = null;
  reading = null;
}

/** Whether this page runs in a test build that keeps the drawings whatever the machine. */
export function drawingsKept(): boolean {
  return (globalThis as { __ZEDUV_KEEP_DRAWINGS__?: boolean }).__ZEDUV_KEEP_DRAWINGS__ === true;
}

// The test draw: a fragment stage of a couple of dozen sines per pixel over a square of 512 pixels.
const TEST_SIDE = 512;
const testShader = `#version 300 es
precision highp float;
out vec4 colour;
void main() {
  vec2 p = gl_FragCoord.xy / 512.0;
  float v = 0.0;
  for (int i = 0; i < 24; i++) v += sin(p.x * float(i) + p.y * 1.7 + v);
  colour = vec4(fract(v), p, 1.0);
}
`;

/**
 * Probes what renders WebGL here on a small context of its own, given back at once: the name the
 * engine tells, and the time of a small test draw (compiling it takes a moment, not the seconds
 * of a drawing's programs). Null without WebGL2.
 */
export function probeRenderer(): RendererProbe | null {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = TEST_SIDE;
  let gl: WebGL2RenderingContext | null;
  try {
    gl = canvas.getContext('webgl2', { antialias: false, depth: false, stencil: false, powerPreference: 'low-power' });
  } catch {
    gl = null;
  }
  if (!gl || gl.isContextLost()) return null;
  try {
    const info = gl.getExtension('WEBGL_debug_renderer_info') as { UNMASKED_RENDERER_WEBGL: number } | null;
    const real: unknown = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : null;
    const unmasked = typeof real === 'string' && real !== '';
    const told: unknown = gl.getParameter(gl.RENDERER);
    const name = unmasked ? real : typeof told === 'string' ? told : '';
    let drawMs: number | null = null;
    const program = buildProgram(gl, fullScreenTriangle, testShader);
    if (program) {
      gl.useProgram(program);
      gl.viewport(0, 0, TEST_SIDE, TEST_SIDE);
      // The first draw makes the driver finish compiling; the second is the one timed.
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      gl.finish();
      const started = performance.now();
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      gl.finish();
      drawMs = performance.now() - started;
      gl.deleteProgram(program);
    }
    return { name, unmasked, drawMs };
  } finally {
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
}

/**
 * The look the next session would have, from the window's notes (probing the renderer first
 * when nothing is known of it yet).
 */
export async function expectedLook(): Promise<Look> {
  let notes = await drawingNotes();
  let webgl = true;
  if (notes.software === undefined && !drawingsKept()) {
    const probe = probeRenderer();
    if (probe === null) webgl = false;
    else {
      const probed = withProbe(notes, probe);
      await updateDrawingNotes(() => probed);
      notes = probed;
    }
  }
  return decideLook(notes, { kept: drawingsKept(), webgl, now: Date.now() });
}

/** The one log line before a session that says how it looks and why. */
export function logLook(label: string, look: Look, { orb, background }: { orb: boolean; background: boolean }): void {
  const parts = [
    orb && (look.drawn ? 'the three-dimensional orb' : 'the flat orb'),
    background && (look.drawn ? 'the moving background' : 'a still of the background'),
  ].filter(Boolean);
  if (parts.length === 0) return;
  log(LogLevel.Info, `[${label}] [drawing] this session draws ${parts.join(' over ')}: ${look.reason}`).catch(() => {});
}
