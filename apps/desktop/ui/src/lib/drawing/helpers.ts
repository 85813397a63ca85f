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
export function acquireWebGL2(
  canvas: HTMLCanvasElement,
  attributes: WebGLContextAttributes,
): WebGL2RenderingContext | null {
  const cancel = pendingReleases.get(canvas);
  if (cancel) {
    pendingReleases.delete(canvas);
    cancel();
  }
  let gl: WebGL2RenderingContext | null = null;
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
export function buildProgram(
  gl: WebGL2RenderingContext,
  vertexSource: string,
  fragmentSource: string,
): WebGLProgram | null {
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
