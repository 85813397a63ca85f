// Small pieces shared by the built-in drawings: the breath's easing and glow curves, and the
// WebGL2 plumbing of the orb and the moving background (size watching, contexts, programs,
// colours).

export type PhaseType = 'inhale' | 'hold-in' | 'exhale' | 'hold-out';

export type Rgb = readonly [number, number, number];

/** Sine ease-in-out of a phase's progress (0..1). */
export function easeBreath(p: number): number {
  return (1 - Math.cos(Math.PI * p)) / 2;
}

/**
 * The glow for a phase at eased progress e: rises with the in-breath, pulses twice in each hold
 * (0.7..1.0 when full, 0.05..0.15 when empty) and falls with the out-breath.
 */
export function phaseGlow(type: PhaseType, e: number): number {
  switch (type) {
    case 'inhale':
      return e;
    case 'hold-in':
      return 0.85 + 0.15 * Math.sin(4 * Math.PI * e);
    case 'exhale':
      return 1 - e;
    case 'hold-out':
      return 0.1 + 0.05 * Math.sin(4 * Math.PI * e);
  }
}

export interface GlowLayer {
  /** Blur radius and spread in CSS pixels, and the colour's alpha. */
  blur: number;
  spread: number;
  alpha: number;
}

/** The flat orb's three soft violet shadows for glow g, the first on top. */
export function glowLayers(g: number): GlowLayer[] {
  const layers: [number, number, number, number, number, number][] = [
    [12, 24, 2, 10, 0.15, 0.18],
    [36, 48, 6, 18, 0.06, 0.09],
    [60, 60, 12, 24, 0.02, 0.04],
  ];
  return layers.map(([b0, b1, s0, s1, a0, a1]) => ({ blur: b0 + b1 * g, spread: s0 + s1 * g, alpha: a0 + a1 * g }));
}

/**
 * Calls `onChange` whenever the element's size or the device pixel ratio changes. The ratio is
 * watched by a media query for the current ratio, armed again with the new ratio after each
 * change. Gives back the function that stops both.
 */
export function watchCanvasSize(element: Element, onChange: () => void): () => void {
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => onChange()) : null;
  observer?.observe(element);

  let media: MediaQueryList | null = null;
  const onRatio = () => {
    onChange();
    arm();
  };
  const arm = () => {
    media?.removeEventListener('change', onRatio);
    if (typeof window.matchMedia !== 'function') return;
    media = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    media.addEventListener('change', onRatio, { once: true });
  };
  arm();

  return () => {
    observer?.disconnect();
    media?.removeEventListener('change', onRatio);
    media = null;
  };
}

// Releases still waiting for their timer, by canvas: acquiring the canvas again cancels them.
const pendingReleases = new WeakMap<HTMLCanvasElement, () => void>();

/**
 * A WebGL2 context of the canvas, or null when there is none or it is lost. A release of the same
 * canvas that has not happened yet is cancelled first, so the context stays alive.
 */
export function acquireWebGL2(canvas: HTMLCanvasElement, attributes: WebGLContextAttributes): WebGL2RenderingContext | null {
  const cancel = pendingReleases.get(canvas);
  if (cancel) {
    pendingReleases.delete(canvas);
    cancel();
  }
  let gl: WebGL2RenderingContext | null;
  try {
    gl = canvas.getContext('webgl2', attributes) as WebGL2RenderingContext | null;
  } catch {
    return null;
  }
  if (!gl || gl.isContextLost()) return null;
  return gl;
}

/**
 * Loses the context on a zero-delay timer, so that a drawing unmounted and mounted again on the
 * same canvas within one turn keeps a live context.
 */
export function releaseWebGL2(canvas: HTMLCanvasElement, gl: WebGL2RenderingContext): void {
  pendingReleases.get(canvas)?.();
  const timer = setTimeout(() => {
    pendingReleases.delete(canvas);
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }, 0);
  pendingReleases.set(canvas, () => clearTimeout(timer));
}

/**
 * The vertex stage of every program here: three vertices without buffers whose triangle covers
 * the viewport. Drawn with drawArrays(TRIANGLES, 0, 3).
 */
export const fullScreenTriangle = `#version 300 es
void main() {
  int i = gl_VertexID;
  vec2 p = vec2(float((i << 1) & 2), float(i & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
`;

/** Draws the full-screen triangle with the program in use. */
export function drawFullScreen(gl: WebGL2RenderingContext): void {
  gl.drawArrays(gl.TRIANGLES, 0, 3);
}

function compileStage(gl: WebGL2RenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return shader;
  // A lost context fails every compile; that is not the shader's fault.
  if (!gl.isContextLost()) console.error('[webgl] shader compile failed:', gl.getShaderInfoLog(shader));
  gl.deleteShader(shader);
  return null;
}

/**
 * Compiles and links a program, deleting the stages afterwards. A failure is logged (unless the
 * context is lost) and gives null; nothing throws.
 */
export function buildProgram(gl: WebGL2RenderingContext, vertexSource: string, fragmentSource: string): WebGLProgram | null {
  const vertex = compileStage(gl, gl.VERTEX_SHADER, vertexSource);
  if (!vertex) return null;
  const fragment = compileStage(gl, gl.FRAGMENT_SHADER, fragmentSource);
  if (!fragment) {
    gl.deleteShader(vertex);
    return null;
  }
  const program = gl.createProgram();
  if (!program) {
    gl.deleteShader(vertex);
    gl.deleteShader(fragment);
    return null;
  }
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.linkProgram(program);
  gl.deleteShader(vertex);
  gl.deleteShader(fragment);
  if (gl.getProgramParameter(program, gl.LINK_STATUS)) return program;
  if (!gl.isContextLost()) console.error('[webgl] program link failed:', gl.getProgramInfoLog(program));
  gl.deleteProgram(program);
  return null;
}

const HEX = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

/**
 * "#rgb" or "#rrggbb" (the "#" optional, any case, surrounding space ignored) as fractions of
 * 255; anything else gives `fallback`.
 */
export function parseHexColor(text: string, fallback: Rgb): Rgb {
  const match = HEX.exec(text.trim());
  if (!match) return fallback;
  let digits = match[1];
  if (digits.length === 3) digits = [...digits].map((d) => d + d).join('');
  const value = Number.parseInt(digits, 16);
  return [((value >> 16) & 255) / 255, ((value >> 8) & 255) / 255, (value & 255) / 255];
}

/**
 * Three-dimensional gradient noise, roughly within -1..1, as shader text shared by the orb and
 * the moving background: quintic fade per axis, one pseudo-random gradient per lattice corner,
 * trilinear blend of the eight corner contributions.
 */
export const gnoise = `
vec3 hash3(vec3 q) {
  vec3 d = vec3(dot(q, vec3(127.1, 311.7, 74.7)),
                dot(q, vec3(269.5, 183.3, 246.1)),
                dot(q, vec3(113.5, 271.9, 124.6)));
  return -1.0 + 2.0 * fract(sin(d) * 43758.5453123);
}

float gnoise(vec3 p) {
  vec3 i = floor(p);
  vec3 f = fract(p);
  vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
  float n000 = dot(hash3(i + vec3(0.0, 0.0, 0.0)), f - vec3(0.0, 0.0, 0.0));
  float n100 = dot(hash3(i + vec3(1.0, 0.0, 0.0)), f - vec3(1.0, 0.0, 0.0));
  float n010 = dot(hash3(i + vec3(0.0, 1.0, 0.0)), f - vec3(0.0, 1.0, 0.0));
  float n110 = dot(hash3(i + vec3(1.0, 1.0, 0.0)), f - vec3(1.0, 1.0, 0.0));
  float n001 = dot(hash3(i + vec3(0.0, 0.0, 1.0)), f - vec3(0.0, 0.0, 1.0));
  float n101 = dot(hash3(i + vec3(1.0, 0.0, 1.0)), f - vec3(1.0, 0.0, 1.0));
  float n011 = dot(hash3(i + vec3(0.0, 1.0, 1.0)), f - vec3(0.0, 1.0, 1.0));
  float n111 = dot(hash3(i + vec3(1.0, 1.0, 1.0)), f - vec3(1.0, 1.0, 1.0));
  return mix(mix(mix(n000, n100, u.x), mix(n010, n110, u.x), u.y),
             mix(mix(n001, n101, u.x), mix(n011, n111, u.x), u.y), u.z);
}
`;

/** The device pixel ratio (1 when the page reports none), at most `cap`. */
export function pixelRatio(cap: number): number {
  const r = typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  return Math.min(r, cap);
}

/**
 * Matches the canvas's pixel size to its displayed size at the given ratio (each side rounded,
 * at least 1), assigning only what differs. Gives the new pixel size.
 */
export function fitCanvas(canvas: HTMLCanvasElement, ratio: number): [number, number] {
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  return [width, height];
}

/**
 * Runs `frame` on every animation frame while the page is visible: a hidden window draws
 * nothing and wakes nothing, and the loop resumes when the window shows again. Gives back the
 * function that stops it.
 */
export function visibleFrameLoop(frame: (now: number) => void): () => void {
  let handle: number | null = null;
  let stopped = false;
  const tick = (now: number) => {
    handle = null;
    if (stopped) return;
    frame(now);
    schedule();
  };
  const schedule = () => {
    if (stopped || handle !== null || document.visibilityState === 'hidden') return;
    handle = requestAnimationFrame(tick);
  };
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') {
      if (handle !== null) cancelAnimationFrame(handle);
      handle = null;
    } else schedule();
  };
  document.addEventListener('visibilitychange', onVisibility);
  schedule();
  return () => {
    stopped = true;
    document.removeEventListener('visibilitychange', onVisibility);
    if (handle !== null) cancelAnimationFrame(handle);
    handle = null;
  };
}

/**
 * The part of the canvas that lies inside the window, as a scissor rectangle in drawing-buffer
 * pixels (x, y from the bottom left, width, height), or null when the whole canvas shows or its
 * place is unknown. Pixels outside the window are never seen, so drawings skip them.
 */
export function visiblePart(canvas: HTMLCanvasElement): [number, number, number, number] | null {
  const r = canvas.getBoundingClientRect();
  if (!(r.width > 0 && r.height > 0) || typeof window === 'undefined') return null;
  const sx = canvas.width / r.width;
  const sy = canvas.height / r.height;
  const left = Math.max(0, Math.floor(-r.left * sx));
  const top = Math.max(0, Math.floor(-r.top * sy));
  const right = Math.min(canvas.width, Math.ceil((window.innerWidth - r.left) * sx));
  const bottom = Math.min(canvas.height, Math.ceil((window.innerHeight - r.top) * sy));
  if (left === 0 && top === 0 && right === canvas.width && bottom === canvas.height) return null;
  return [left, canvas.height - Math.max(bottom, top), Math.max(0, right - left), Math.max(0, bottom - top)];
}
