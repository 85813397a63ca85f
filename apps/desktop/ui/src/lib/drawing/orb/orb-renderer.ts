// The three-dimensional orb on WebGL2: one full-screen triangle whose fragment stage ray-marches
// the lumpy ball. Loaded only when a window shows the orb.
import { acquireWebGL2, buildProgram, fullScreenTriangle, pixelRatio, releaseWebGL2, visibleFrameLoop, watchCanvasSize } from '../helpers';
import { DEFAULT_ORB_LOOK, frameColours, MAX_ORB_PIXEL_RATIO, parsePalettes, smoothFrame, type OrbFrame, type OrbLook } from './model';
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
] as const;
type Uniform = (typeof UNIFORMS)[number];

export interface OrbRenderer {
  render(frame: OrbFrame & { time: number }, look: OrbLook): void;
  resize(): void;
  dispose(): void;
}

/** The renderer of one canvas, or null without a WebGL2 context. */
export function createOrbRenderer(canvas: HTMLCanvasElement): OrbRenderer | null {
  const gl = acquireWebGL2(canvas, {
    alpha: true,
    premultipliedAlpha: true,
    antialias: false,
    depth: false,
    stencil: false,
    powerPreference: 'low-power',
  });
  if (!gl) return null;

  let program: WebGLProgram | null = null;
  let at = {} as Record<Uniform, WebGLUniformLocation | null>;
  let ratio = 1;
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
    ratio = pixelRatio(MAX_ORB_PIXEL_RATIO);
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
  };

  build();
  canvas.addEventListener('webglcontextlost', onLost);
  canvas.addEventListener('webglcontextrestored', onRestored);
  resize();

  return {
    render(frame, look) {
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
      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    },
    resize,
    dispose() {
      canvas.removeEventListener('webglcontextlost', onLost);
      canvas.removeEventListener('webglcontextrestored', onRestored);
      if (program && !gl.isContextLost()) gl.deleteProgram(program);
      program = null;
      releaseWebGL2(canvas, gl);
    },
  };
}

/**
 * Runs the orb on the canvas until the returned function is called: each frame smooths towards
 * the newest targets and draws; nothing runs while the page is hidden. Null without WebGL2.
 */
export function startOrb(canvas: HTMLCanvasElement, targets: () => OrbFrame, look: OrbLook = DEFAULT_ORB_LOOK): (() => void) | null {
  const renderer = createOrbRenderer(canvas);
  if (!renderer) return null;
  const stopWatch = watchCanvasSize(canvas, () => renderer.resize());
  const start = performance.now();
  let frame = targets();
  let previous: number | null = null;
  const stopLoop = visibleFrameLoop((now) => {
    const dt = previous === null ? 0 : Math.min((now - previous) / 1000, 0.1);
    previous = now;
    frame = smoothFrame(frame, targets(), dt, look);
    renderer.render({ ...frame, time: (now - start) / 1000 }, look);
  });
  return () => {
    stopLoop();
    stopWatch();
    renderer.dispose();
  };
}
