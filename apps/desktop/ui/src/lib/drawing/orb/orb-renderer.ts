// The three-dimensional orb on WebGL2: one full-screen triangle whose fragment stage ray-marches
// the lumpy ball. Loaded only by windows that show the orb. Its resolution and march steps follow
// the page's frame budget; its renderer is kept ready between sessions (warm pool).
import { dueToDraw, LEVELS, pageBudget, PROBE_PIXELS, rendererName, type Quality } from '../budget';

const PROBE_SIDE = Math.sqrt(PROBE_PIXELS);
import {
  acquireWebGL2,
  buildProgram,
  fullScreenTriangle,
  pixelRatio,
  releaseWebGL2,
  visibleFrameLoop,
  visiblePart,
  watchCanvasSize,
} from '../helpers';
import { WarmPool } from '../warm-pool';
import {
  DEFAULT_ORB_LOOK,
  frameColours,
  MAX_ORB_PIXEL_RATIO,
  orbTargets,
  parsePalettes,
  smoothFrame,
  type OrbFrame,
  type OrbLook,
} from './model';
import { orbShader } from './shader';

const UNIFORMS = [
  'uResolution',
  'uTime',
  'uRadius',
  'uGlow',
  'uWobble',
  'uBase',
  'uTop',
  'uBottom',
  'uShadow',
  'uEdge',
  'uInk',
  'uGlowColor',
  'uLumpFreq',
  'uLumpDetail',
  'uMorphSpeed',
  'uRotationSpeed',
  'uOpacity',
  'uEdgeTranslucency',
  'uGloss',
  'uOutlinePx',
  'uEdgeBand',
  'uEdgeBandOpacity',
  'uGlowIntensity',
  'uGlowSpread',
  'uSteps',
] as const;
type Uniform = (typeof UNIFORMS)[number];

export interface OrbRenderer {
  readonly canvas: HTMLCanvasElement;
  render(frame: OrbFrame & { time: number }, look: OrbLook): void;
  resize(): void;
  /** Takes the drawing-buffer scale and march steps of a quality level; resizes when needed. */
  setQuality(quality: Quality): void;
  warm(): void;
  park(): void;
  alive(): boolean;
  dispose(): void;
}

/** The renderer of one canvas, or null without a WebGL2 context. */
export function createOrbRenderer(canvas: HTMLCanvasElement, initial: Quality = LEVELS[0]): OrbRenderer | null {
  const gl = acquireWebGL2(canvas, {
    alpha: true,
    premultipliedAlpha: true,
    antialias: false,
    depth: false,
    stencil: false,
    powerPreference: 'low-power',
  });
  if (!gl) return null;
  pageBudget().noteRenderer(rendererName(gl));

  let program: WebGLProgram | null = null;
  let at = {} as Record<Uniform, WebGLUniformLocation | null>;
  let ratio = 1;
  let quality = initial;
  let lastLook: OrbLook | null = null;
  let palettes: ReturnType<typeof parsePalettes> | null = null;

  const build = () => {
    program = buildProgram(gl, fullScreenTriangle, orbShader);
    at = {} as typeof at;
    if (program) for (const name of UNIFORMS) at[name] = gl.getUniformLocation(program, name);
  };
  const onLost = (e: Event) => {
    e.preventDefault();
    program = null;
    canvas.style.visibility = 'hidden';
  };
  const onRestored = () => {
    build();
    canvas.style.visibility = '';
  };
  const resize = () => {
    ratio = pixelRatio(Math.min(MAX_ORB_PIXEL_RATIO, quality.orbScale));
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
  };

  build();
  canvas.addEventListener('webglcontextlost', onLost);
  canvas.addEventListener('webglcontextrestored', onRestored);
  resize();

  const render = (frame: OrbFrame & { time: number }, look: OrbLook) => {
    if (!program || gl.isContextLost()) return;
    if (look !== lastLook || !palettes) {
      lastLook = look;
      palettes = parsePalettes(look);
    }
    gl.useProgram(program);
    const colours = frameColours(palettes, frame.hold);
    for (const [name, c] of Object.entries(colours)) gl.uniform3f(at[name as Uniform], c[0], c[1], c[2]);
    gl.uniform2f(at.uResolution, canvas.width, canvas.height);
    gl.uniform1f(at.uTime, frame.time);
    gl.uniform1f(at.uRadius, frame.radius * Math.max(look.scale, 0.01));
    gl.uniform1f(at.uGlow, frame.glow);
    gl.uniform1f(at.uWobble, frame.wobble);
    gl.uniform1f(at.uLumpFreq, 1.55 / Math.max(look.lump_size, 0.05));
    gl.uniform1f(at.uLumpDetail, look.lump_detail);
    gl.uniform1f(at.uMorphSpeed, look.morph_speed);
    gl.uniform1f(at.uRotationSpeed, look.rotation_speed);
    gl.uniform1f(at.uOpacity, look.opacity);
    gl.uniform1f(at.uEdgeTranslucency, look.edge_translucency);
    gl.uniform1f(at.uGloss, look.gloss);
    gl.uniform1f(at.uOutlinePx, look.edge_width * ratio);
    gl.uniform1f(at.uEdgeBand, look.edge_band);
    gl.uniform1f(at.uEdgeBandOpacity, look.edge_band_opacity);
    gl.uniform1f(at.uGlowIntensity, look.glow_intensity);
    gl.uniform1f(at.uGlowSpread, Math.max(look.glow_spread, 0.05));
    gl.uniform1i(at.uSteps, quality.orbSteps);
    gl.viewport(0, 0, canvas.width, canvas.height);
    // The canvas reaches past the window so that the halo can spread; what lies outside the
    // window is never seen and not drawn.
    const part = visiblePart(canvas);
    if (part) {
      gl.enable(gl.SCISSOR_TEST);
      gl.scissor(...part);
    }
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    if (part) gl.disable(gl.SCISSOR_TEST);
  };

  return {
    canvas,
    render,
    resize,
    setQuality(next) {
      if (next === quality) return;
      quality = next;
      resize();
    },
    warm() {
      // The first draw makes the driver compile; the second, timed, tells the budget how fast
      // this renderer draws.
      canvas.width = canvas.height = 16;
      render({ ...orbTargets('inhale', 0.5), time: 0 }, DEFAULT_ORB_LOOK);
      if (gl.isContextLost()) return;
      gl.finish();
      canvas.width = canvas.height = PROBE_SIDE;
      const started = performance.now();
      render({ ...orbTargets('inhale', 0.5), time: 0 }, DEFAULT_ORB_LOOK);
      gl.finish();
      pageBudget().noteDrawTime(performance.now() - started, PROBE_SIDE * PROBE_SIDE);
    },
    park() {
      canvas.width = canvas.height = 1;
    },
    alive: () => !gl.isContextLost(),
    dispose() {
      canvas.removeEventListener('webglcontextlost', onLost);
      canvas.removeEventListener('webglcontextrestored', onRestored);
      if (program && !gl.isContextLost()) gl.deleteProgram(program);
      program = null;
      releaseWebGL2(canvas, gl);
    },
  };
}

// The orb's canvas: 170 % of its box and centred on it, so the halo can spread past the box.
function orbCanvas(): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.setAttribute('aria-hidden', 'true');
  canvas.dataset.orbCanvas = '';
  canvas.className = 'pointer-events-none absolute top-[-35%] left-[-35%] h-[170%] w-[170%]';
  return canvas;
}

const pool = new WarmPool(() => createOrbRenderer(orbCanvas(), pageBudget().quality));

/** Compiles the orb now, while the window waits hidden, so that its session starts drawing. */
export function warmOrb(): boolean {
  return pool.warm();
}

/** Whether starting the orb now draws at once, without compiling. */
export function orbReady(): boolean {
  return pool.ready;
}

/**
 * Runs the orb in `host` until the returned function is called: puts a canvas in it, and each
 * frame smooths towards the newest targets and draws at the quality the page's frame budget
 * gives; nothing runs while the page is hidden. `onDrawn` is called after the first frame.
 * Null without WebGL2.
 */
export function startOrb(
  host: HTMLElement,
  targets: () => OrbFrame,
  { onDrawn, look = DEFAULT_ORB_LOOK }: { onDrawn?: () => void; look?: OrbLook } = {},
): (() => void) | null {
  const budget = pageBudget();
  const renderer = pool.take();
  if (!renderer) return null;
  const { canvas } = renderer;
  host.prepend(canvas);
  // The level shows on the canvas, for whoever wants to know what the budget settled at.
  const follow = () => {
    renderer.setQuality(budget.quality);
    canvas.dataset.quality = String(budget.level);
  };
  follow();
  renderer.resize();
  const stopWatch = watchCanvasSize(canvas, () => renderer.resize());
  const stopBudget = budget.subscribe(follow);
  const start = performance.now();
  let frame = targets();
  let previous: number | null = null;
  const draw = (now: number) => {
    const dt = previous === null ? 0 : Math.min((now - previous) / 1000, 0.1);
    previous = now;
    frame = smoothFrame(frame, targets(), dt, look);
    renderer.render({ ...frame, time: (now - start) / 1000 }, look);
  };
  // The first frame is drawn at once, so that the window's next paint shows the orb.
  draw(start);
  onDrawn?.();
  let lastDrawn: number | null = start;
  const stopLoop = visibleFrameLoop((now) => {
    budget.frame(now);
    if (!dueToDraw(now, lastDrawn, budget.quality.orbFps)) return;
    lastDrawn = now;
    draw(now);
  });
  return () => {
    stopLoop();
    stopWatch();
    stopBudget();
    budget.pause();
    canvas.remove();
    pool.give(renderer);
  };
}
