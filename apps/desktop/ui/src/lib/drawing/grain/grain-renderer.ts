// The moving background on WebGL2: a small folded-noise field rendered into a texture, stretched
// over the canvas with scatter and film grain, and bent again under every glass lens. Loaded
// only by pages that show a background. Its resolution and field size follow the page's frame
// budget; its renderer is kept ready between the backgrounds of a page (warm pool).
import { defaultGrainConfig, type GrainGradientConfig } from './config';
import { LEVELS, pageBudget, PROBE_PIXELS, rendererName, type Quality } from '../budget';
import { acquireWebGL2, buildProgram, fullScreenTriangle, releaseWebGL2, visibleFrameLoop, watchCanvasSize } from '../helpers';
import { WarmPool } from '../warm-pool';
import { backdropLenses } from '../lens-registry';
import {
  FieldClock,
  fieldSize,
  grainSizes,
  LENS_TEXTURE_TTL_MS,
  lensList,
  paletteNumbers,
  lensPixels,
  nextCadence,
  PaletteBlend,
  sameLenses,
  type DrawnLens,
} from './model';
import { compositeShader, fieldShader, lensShader } from './shaders';

const FIELD_UNIFORMS = ['uResolution', 'uTime', 'uFrequency', 'uWarp', 'uBands', 'uRamp', 'uAccentHigh', 'uAccentLow'] as const;
const COMPOSITE_UNIFORMS = ['uField', 'uResolution', 'uGrain', 'uGrainPx', 'uDiffusion'] as const;
const LENS_UNIFORMS = [...COMPOSITE_UNIFORMS, 'uLensMap', 'uLensRect', 'uLensRadius', 'uLensScale', 'uLensDispersion'] as const;

type Locations<K extends readonly string[]> = Record<K[number], WebGLUniformLocation | null>;

interface Program<K extends readonly string[]> {
  program: WebGLProgram;
  at: Locations<K>;
}

interface LensTexture {
  texture: WebGLTexture | null;
  lastUsed: number;
}

export interface GrainRenderer {
  readonly canvas: HTMLCanvasElement;
  render(t: number, config: GrainGradientConfig, lenses: readonly DrawnLens[]): void;
  resize(): void;
  /** Takes the drawing-buffer scale and field size of a quality level; resizes when needed. */
  setQuality(quality: Quality): void;
  /** Draws one frame at field time `t` into a drawing buffer of `width` × `height` pixels. */
  renderAt(width: number, height: number, t: number, config: GrainGradientConfig): void;
  warm(): void;
  park(): void;
  alive(): boolean;
  dispose(): void;
}

function program<K extends readonly string[]>(gl: WebGL2RenderingContext, fragment: string, names: K): Program<K> | null {
  const p = buildProgram(gl, fullScreenTriangle, fragment);
  if (!p) return null;
  const at = {} as Locations<K>;
  for (const name of names) at[name as K[number]] = gl.getUniformLocation(p, name);
  return { program: p, at };
}

/** The renderer of one canvas, or null when WebGL2 or a program is not to be had. */
export function createGrainRenderer(canvas: HTMLCanvasElement, initial: Quality = LEVELS[0]): GrainRenderer | null {
  const gl = acquireWebGL2(canvas, { alpha: false, antialias: false, depth: false, stencil: false, powerPreference: 'low-power' });
  if (!gl) return null;
  pageBudget().noteRenderer(rendererName(gl));
  let quality = initial;
  const sized = () =>
    grainSizes(canvas.clientWidth, canvas.clientHeight, window.devicePixelRatio, {
      maxRatio: quality.grainScale,
      fieldMax: quality.grainField,
    });

  let field: Program<typeof FIELD_UNIFORMS> | null = null;
  let composite: Program<typeof COMPOSITE_UNIFORMS> | null = null;
  let lensProgram: Program<typeof LENS_UNIFORMS> | null = null;
  let fieldTexture: WebGLTexture | null = null;
  let framebuffer: WebGLFramebuffer | null = null;
  let fieldAllocated: [number, number] = [0, 0];
  let sizes = sized();
  const lensTextures = new Map<string, LensTexture>();
  let palette = new PaletteBlend();
  let clock = new FieldClock();
  let lastConfig: GrainGradientConfig | null = null;
  let lost = false;

  const allocateField = () => {
    if (!fieldTexture) return;
    const [w, h] = sizes.field;
    if (fieldAllocated[0] === w && fieldAllocated[1] === h) return;
    gl.bindTexture(gl.TEXTURE_2D, fieldTexture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    fieldAllocated = [w, h];
  };

  const resize = () => {
    sizes = sized();
    if (canvas.width !== sizes.canvas[0]) canvas.width = sizes.canvas[0];
    if (canvas.height !== sizes.canvas[1]) canvas.height = sizes.canvas[1];
    allocateField();
  };

  const dropResources = () => {
    for (const p of [field, composite, lensProgram]) if (p) gl.deleteProgram(p.program);
    for (const entry of lensTextures.values()) if (entry.texture) gl.deleteTexture(entry.texture);
    lensTextures.clear();
    if (fieldTexture) gl.deleteTexture(fieldTexture);
    if (framebuffer) gl.deleteFramebuffer(framebuffer);
    field = composite = lensProgram = null;
    fieldTexture = framebuffer = null;
    fieldAllocated = [0, 0];
  };

  const build = (): boolean => {
    field = program(gl, fieldShader, FIELD_UNIFORMS);
    composite = program(gl, compositeShader, COMPOSITE_UNIFORMS);
    lensProgram = program(gl, lensShader, LENS_UNIFORMS);
    fieldTexture = gl.createTexture();
    framebuffer = gl.createFramebuffer();
    if (!field || !composite || !lensProgram || !fieldTexture || !framebuffer) return false;
    gl.bindTexture(gl.TEXTURE_2D, fieldTexture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    allocateField();
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, fieldTexture, 0);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    return true;
  };

  const onLost = (e: Event) => {
    e.preventDefault();
    lost = true;
    // The objects died with the context; forget them without calls into it.
    field = composite = lensProgram = null;
    fieldTexture = framebuffer = null;
    fieldAllocated = [0, 0];
    lensTextures.clear();
    canvas.style.visibility = 'hidden';
  };
  const onRestored = () => {
    lost = false;
    if (build()) canvas.style.visibility = '';
  };

  resize();
  if (!build()) {
    dropResources();
    releaseWebGL2(canvas, gl);
    return null;
  }
  canvas.addEventListener('webglcontextlost', onLost);
  canvas.addEventListener('webglcontextrestored', onRestored);

  const lensTexture = (url: string, now: number): WebGLTexture | null => {
    let entry = lensTextures.get(url);
    if (!entry) {
      const created: LensTexture = { texture: null, lastUsed: now };
      entry = created;
      lensTextures.set(url, created);
      const image = new Image();
      image.onload = () => {
        if (lensTextures.get(url) !== created || gl.isContextLost()) return;
        const texture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
        gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
        gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, image);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        created.texture = texture;
      };
      image.src = url;
    }
    entry.lastUsed = now;
    return entry.texture;
  };

  const setComposite = (at: Locations<typeof COMPOSITE_UNIFORMS>, s: NonNullable<FieldClock['settings']>) => {
    gl.uniform1i(at.uField, 0);
    gl.uniform2f(at.uResolution, canvas.width, canvas.height);
    gl.uniform1f(at.uGrain, s.grain);
    gl.uniform1f(at.uGrainPx, Math.max(s.grain_size * sizes.ratio, 1));
    gl.uniform1f(at.uDiffusion, s.diffusion);
  };

  const render = (t: number, config: GrainGradientConfig, lenses: readonly DrawnLens[]) => {
    if (lost || gl.isContextLost() || !field || !composite || !lensProgram) return;
    const nowMs = t * 1000;
    if (config !== lastConfig) {
      lastConfig = config;
      palette.set(paletteNumbers(config.palette), nowMs);
    }
    const colours = palette.at(nowMs);
    clock.step(t, config);
    const s = clock.settings!;

    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.viewport(0, 0, sizes.field[0], sizes.field[1]);
    gl.useProgram(field.program);
    gl.uniform2f(field.at.uResolution, sizes.field[0], sizes.field[1]);
    gl.uniform1f(field.at.uTime, clock.time);
    gl.uniform1f(field.at.uFrequency, s.frequency);
    gl.uniform1f(field.at.uWarp, s.warp);
    gl.uniform1f(field.at.uBands, s.bands);
    gl.uniform3fv(field.at.uRamp, new Float32Array(colours.slice(0, 21)));
    gl.uniform3f(field.at.uAccentHigh, colours[21], colours[22], colours[23]);
    gl.uniform3f(field.at.uAccentLow, colours[24], colours[25], colours[26]);
    gl.drawArrays(gl.TRIANGLES, 0, 3);

    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, fieldTexture);
    gl.useProgram(composite.program);
    setComposite(composite.at, s);
    gl.drawArrays(gl.TRIANGLES, 0, 3);

    if (lensTextures.size === 0 && lenses.length === 0) return;
    const now = performance.now();
    if (lenses.length > 0) {
      gl.useProgram(lensProgram.program);
      setComposite(lensProgram.at, s);
      gl.uniform1i(lensProgram.at.uLensMap, 1);
      gl.enable(gl.SCISSOR_TEST);
      const displayed: [number, number] = [Math.max(canvas.clientWidth, 1), Math.max(canvas.clientHeight, 1)];
      for (const lens of lenses) {
        const texture = lensTexture(lens.mapUrl, now);
        if (!texture) continue;
        const px = lensPixels(lens, [canvas.width, canvas.height], displayed);
        if (!px) continue;
        gl.scissor(...px.scissor);
        gl.activeTexture(gl.TEXTURE1);
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.uniform4f(lensProgram.at.uLensRect, ...px.rect);
        gl.uniform1f(lensProgram.at.uLensRadius, px.radius);
        gl.uniform1f(lensProgram.at.uLensScale, px.scale);
        gl.uniform1f(lensProgram.at.uLensDispersion, lens.dispersion);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
      }
      gl.disable(gl.SCISSOR_TEST);
      gl.activeTexture(gl.TEXTURE0);
    }
    for (const [url, entry] of lensTextures) {
      if (now - entry.lastUsed >= LENS_TEXTURE_TTL_MS) {
        if (entry.texture) gl.deleteTexture(entry.texture);
        lensTextures.delete(url);
      }
    }
  };

  // Frees the per-background resources of a parked renderer: the lens textures and the field.
  const shrink = () => {
    if (lost || gl.isContextLost()) return;
    for (const entry of lensTextures.values()) if (entry.texture) gl.deleteTexture(entry.texture);
    lensTextures.clear();
    canvas.width = canvas.height = 1;
    sizes = { ratio: 1, canvas: [1, 1], field: [1, 1] };
    allocateField();
    // The next background starts afresh, as a new renderer would: no blend from this palette.
    lastConfig = null;
    palette = new PaletteBlend();
    clock = new FieldClock();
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
    renderAt(width, height, t, config) {
      canvas.width = width;
      canvas.height = height;
      sizes = { ratio: 1, canvas: [width, height], field: fieldSize(width, height) };
      allocateField();
      render(t, config, []);
    },
    warm() {
      // The first draw makes the driver compile; the second, timed, tells the budget how fast
      // this renderer draws.
      canvas.width = canvas.height = 16;
      sizes = { ratio: 1, canvas: [16, 16], field: [16, 16] };
      allocateField();
      render(0, defaultGrainConfig('dark'), []);
      if (gl.isContextLost()) return;
      gl.finish();
      canvas.width = canvas.height = PROBE_SIDE;
      sizes = { ratio: 1, canvas: [PROBE_SIDE, PROBE_SIDE], field: [PROBE_SIDE, PROBE_SIDE] };
      allocateField();
      const started = performance.now();
      render(0.1, defaultGrainConfig('dark'), []);
      gl.finish();
      pageBudget().noteDrawTime(performance.now() - started, PROBE_PIXELS);
    },
    park: shrink,
    alive: () => !gl.isContextLost(),
    dispose() {
      canvas.removeEventListener('webglcontextlost', onLost);
      canvas.removeEventListener('webglcontextrestored', onRestored);
      if (!gl.isContextLost()) dropResources();
      releaseWebGL2(canvas, gl);
    },
  };
}

/** The lenses registered over the canvas now, in its own space. */
function currentLenses(canvas: HTMLCanvasElement, now: number): DrawnLens[] {
  const registry = backdropLenses();
  if (registry.size === 0) return [];
  const entries = [...registry.values()].map((e) => ({ ...e, rect: e.lens.element.getBoundingClientRect() }));
  return lensList(canvas.getBoundingClientRect(), canvas.offsetWidth, entries, now);
}

const PROBE_SIDE = Math.sqrt(PROBE_PIXELS);

const pool = new WarmPool(() => createGrainRenderer(document.createElement('canvas'), pageBudget().quality));

/** Compiles the background now, while the window waits hidden, so that its first frame draws at once. */
export function warmGrainGradient(): boolean {
  return pool.warm();
}

/** Whether starting a background now draws at once, without compiling. */
export function grainReady(): boolean {
  return pool.ready;
}

// The stills painted so far, by size and palette: a page paints its still once and shows it in
// every session it plays.
const stills = new Map<string, HTMLCanvasElement>();
const STILLS_KEPT = 2;
/** Most device pixels per CSS pixel of a still: the grain stays fine, the one draw stays short. */
const STILL_MAX_RATIO = 1.5;

/**
 * A still of the background for a box of `width` × `height` CSS pixels: one frame drawn with
 * WebGL into a canvas of its own, which is then plain pixels (a 2D canvas) that the page paints
 * once and never again. The WebGL context is given back at once. Null without WebGL2.
 */
export function grainStill(width: number, height: number, config: GrainGradientConfig): HTMLCanvasElement | null {
  const ratio = Math.min(window.devicePixelRatio > 0 ? window.devicePixelRatio : 1, STILL_MAX_RATIO);
  const w = Math.max(1, Math.round(width * ratio));
  const h = Math.max(1, Math.round(height * ratio));
  const key = `${w}x${h}:${paletteNumbers(config.palette).join(',')}:${config.grain}`;
  const kept = stills.get(key);
  if (kept) return kept;
  const renderer = createGrainRenderer(document.createElement('canvas'));
  if (!renderer) return null;
  const still = document.createElement('canvas');
  try {
    // A moment of the field's slow drift, like a moving background that has run for a while.
    renderer.renderAt(w, h, 600 + Math.random() * 3000, { ...config, grain_size: config.grain_size * ratio });
    still.width = w;
    still.height = h;
    still.getContext('2d', { alpha: false })?.drawImage(renderer.canvas, 0, 0);
  } finally {
    renderer.dispose();
  }
  stills.set(key, still);
  while (stills.size > STILLS_KEPT) stills.delete(stills.keys().next().value!);
  return still;
}

/**
 * Draws the background into `host` until the returned function is called: puts a canvas there
 * with the given class and draws a frame whenever the frame interval has passed or the lenses
 * moved, at the quality the page's frame budget gives, and nothing while the page is hidden or
 * `held` says so (the canvas then keeps its last frame). Null when the renderer cannot be made.
 */
export function startGrainGradient(
  host: HTMLElement,
  className: string,
  getConfig: () => GrainGradientConfig,
  maxFps?: number,
  held?: () => boolean,
): (() => void) | null {
  const budget = pageBudget();
  const renderer = pool.take();
  if (!renderer) return null;
  const { canvas } = renderer;
  canvas.setAttribute('aria-hidden', 'true');
  canvas.dataset.slot = 'grain-gradient';
  canvas.className = className;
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
  const start = performance.now() - Math.random() * 3_600_000;
  const ownInterval = maxFps ? 1000 / maxFps : 0;
  let last = -Infinity;
  let drawn: DrawnLens[] = [];
  const draw = (now: number) => {
    const lenses = currentLenses(canvas, now);
    // The budget may ask for fewer frames than the caller does; a moved lens still redraws.
    const budgetFps = budget.quality.grainFps;
    const interval = Math.max(ownInterval, budgetFps ? 1000 / budgetFps - 4 : 0);
    if (now - last < interval && sameLenses(lenses, drawn)) return;
    last = last === -Infinity ? now : nextCadence(now, last, interval);
    drawn = lenses;
    renderer.render((now - start) / 1000, getConfig(), lenses);
  };
  // The first frame is drawn at once, so that the window's next paint shows it.
  draw(performance.now());
  const stopLoop = visibleFrameLoop((now) => {
    budget.frame(now);
    if (!held?.()) draw(now);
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
