// The worker of the runner page: imports the user's module, loads the libraries it asks for
// through the page, and calls it against an OffscreenCanvas, live, for a snapshot, or for a
// preview in virtual time. User code shares the worker's global scope, so everything the worker
// needs from it (posting, listening, the frame clock, importing) is handed in before any user code
// runs.

import type { CreateContext, FrameState, Renderer, Sequences, Session, Size, VisualizationCanvas, VisualizationModule } from './contract';
import { encodePng } from './png';
import { dataUrl, type GpuCapabilities, type LibraryEntry } from './protocol';

export const MAX_DPR = 2;
export const MAX_SIDE = 4096;
export const HEARTBEAT_MS = 250;
const BACKGROUNDS: Record<string, string> = { dark: '#0a0a0a', light: '#ffffff' };
const MODULE_HINT =
  ' The sandbox has no network, so imports are unavailable. Declare the libraries you need instead, e.g. `export const requires = ["three"]`.';

type Message = Record<string, unknown>;

export interface WorkerScope {
  post: (message: unknown, transfer?: Transferable[]) => void;
  listen: (type: string, listener: (event: Event) => void) => void;
  /** The next animation frame with its timestamp. */
  frame: (callback: (timestamp: number) => void) => void;
  importModule: (url: string) => Promise<Record<string, unknown>>;
  /** The canvas as it is now over `background`, as a PNG file. */
  capture: (canvas: OffscreenCanvas, background: unknown) => Promise<ArrayBuffer>;
  /** A new canvas of its own, for previews. */
  newCanvas: (width: number, height: number) => OffscreenCanvas;
  gpu: () => GpuCapabilities | null;
}

/** At most this many frames of a stack reach the report. */
export const MAX_FRAMES = 12;

/**
 * The scripts the worker imported, by their data: URL (the whole script, encoded), with the name a
 * report gives them: "module" for the user's module, a library's own name for a library.
 */
export type Scripts = ReadonlyMap<string, string>;

const DATA_URL = /data:\S*/g;

/** A text with every imported script's data: URL replaced by its name, and any other (the sandbox's own) by "sandbox". */
function named(text: string, scripts: Scripts): string {
  let out = text;
  for (const [url, name] of scripts) out = out.split(url).join(name);
  return out.replace(DATA_URL, 'sandbox');
}

/**
 * A stack as the report carries it: the frames of the user's module and of the libraries, their
 * scripts named (see `Scripts`), without the sandbox's own frames, at most `MAX_FRAMES` of them.
 * Null when none of its frames is in the module or a library.
 */
export function ownFrames(stack: string, scripts: Scripts): string | null {
  const frames: string[] = [];
  let own = false;
  for (const line of stack.split('\n')) {
    const frame = line.trim();
    if (!frame) continue;
    const script = [...scripts.keys()].find((url) => frame.includes(url));
    if (script !== undefined) own = true;
    else if (frame.includes('data:')) continue;
    frames.push(named(frame, scripts));
  }
  if (!own) return null;
  const left = frames.length - MAX_FRAMES;
  return [...frames.slice(0, MAX_FRAMES), ...(left > 0 ? [`… ${left} more frames`] : [])].join('\n');
}

/** The error as the report carries it: "Name: message" and its stack (see `ownFrames`), else the value as text. */
export function describe(value: unknown, scripts: Scripts = new Map()): { message: string; stack: string | null } {
  try {
    if (value instanceof Error || (value !== null && typeof value === 'object' && 'message' in value)) {
      const e = value as { name?: unknown; message?: unknown; stack?: unknown };
      return {
        message: named(`${e.name}: ${e.message}`, scripts),
        stack: typeof e.stack === 'string' ? ownFrames(e.stack, scripts) : null,
      };
    }
    return { message: named(String(value), scripts), stack: null };
  } catch {
    return { message: 'Unknown error', stack: null };
  }
}

function reasonOf(error: unknown): string {
  try {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  } catch {
    return 'Unknown error';
  }
}

// The reason as a sentence: a full stop added only when the engine's text has no closing mark.
function sentence(text: string): string {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}

export function normalize(entry: unknown): LibraryEntry {
  const e = (entry && typeof entry === 'object' ? entry : {}) as Message;
  const unavailable: Record<string, string> = {};
  const given = e.unavailable;
  if (given && typeof given === 'object') {
    for (const k of Object.keys(given)) unavailable[k] = String((given as Message)[k]);
  }
  return {
    name: String(e.name),
    contextKey: String(e.contextKey),
    dependsOn: Array.isArray(e.dependsOn) ? e.dependsOn.map(String) : [],
    unavailable,
    guarded: e.guarded === true,
  };
}

/** The live size: the ratio within 0.5 to `MAX_DPR` (missing or 0 counts as 1), sides at least 1. */
export function clampSize(s: unknown): Size {
  const raw = (s && typeof s === 'object' ? s : {}) as Message;
  let dpr = Number(raw.dpr);
  if (!Number.isFinite(dpr) || dpr === 0) dpr = 1;
  dpr = Math.min(MAX_DPR, Math.max(0.5, dpr));
  const width = Math.max(1, Number(raw.width) || 0);
  const height = Math.max(1, Number(raw.height) || 0);
  return { width, height, dpr };
}

const pixels = (css: number, ratio: number) => Math.min(MAX_SIDE, Math.max(1, Math.round(css * ratio)));

const byUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The namespace of a guarded library: reading an export it lacks throws with the reason it is
 * left out, or the names it has. Symbols, `then` and `toJSON` pass, since awaiting and JSON
 * conversion probe them.
 */
export function guard(entry: LibraryEntry, namespace: Record<string, unknown>): Record<string, unknown> {
  return new Proxy(namespace, {
    get(target, key) {
      if (typeof key === 'symbol' || key in target || key === 'then' || key === 'toJSON') return target[key as string];
      const reason = Object.prototype.hasOwnProperty.call(entry.unavailable, key)
        ? entry.unavailable[key]
        : `Available: ${Object.keys(target).sort(byUnits).join(', ')}.`;
      throw new Error(`${entry.contextKey}.${String(key)} isn't available in Zeduv's sandbox. ${reason}`);
    },
  });
}

/** The libraries `names` needs, each after its dependencies, each once. */
export function order(libraries: readonly LibraryEntry[], names: readonly string[]): LibraryEntry[] {
  const out: LibraryEntry[] = [];
  const done = new Set<string>();
  const visiting = new Set<string>();
  const visit = (name: string) => {
    if (done.has(name)) return;
    if (visiting.has(name)) throw new Error(`Library "${name}" depends on itself`);
    const entry = libraries.find((l) => l.name === name);
    if (!entry) throw new Error(`Unknown library "${name}"`);
    visiting.add(name);
    for (const dep of entry.dependsOn) visit(dep);
    visiting.delete(name);
    done.add(name);
    out.push(entry);
  };
  for (const name of names) visit(name);
  return out;
}

/** Runs the worker in `scope`: heartbeats from now on, and the page's messages answered. */
/** The storage interfaces a module could keep data in. */
export const STORAGE_NAMES = ['caches', 'indexedDB'] as const;

/**
 * Takes the storage interfaces out of a scope and everything it inherits from. The web views keep
 * what a page stores in memory, in the network process every window shares, beyond the reach of
 * the module's memory watch on its own process: a module storing without end would grow that
 * process unstopped. A module has no use for storage (it draws), so it gets none.
 */
export function withoutStorage(scope: object): void {
  for (let o: object | null = scope; o; o = Object.getPrototypeOf(o)) {
    for (const name of STORAGE_NAMES) {
      if (Object.prototype.hasOwnProperty.call(o, name)) delete (o as Record<string, unknown>)[name];
    }
  }
}

export function runWorker(scope: WorkerScope): void {
  const { post } = scope;
  let canvas: VisualizationCanvas | null = null;
  let renderer: Renderer | null = null;
  let size: Size = { width: 1, height: 1, dpr: 1 };
  let sequences: Sequences;
  let session: Session;
  let state: FrameState;
  let haveSequences = false;
  let haveState = false;
  let startTime = 0;
  let failed = false;
  let preview = false;
  let libraries: LibraryEntry[] = [];
  let gl: WebGLRenderingContext | WebGL2RenderingContext | null = null;
  const pending = new Map<string, { resolve: (bytes: ArrayBuffer) => void; reject: (error: Error) => void }>();
  const loads = new Map<string, Promise<{ namespace: Record<string, unknown>; url: string }>>();
  const scripts = new Map<string, string>();

  setInterval(() => post({ type: 'heartbeat' }), HEARTBEAT_MS);

  function fail(value: unknown) {
    if (failed) return;
    failed = true;
    const { message, stack } = describe(value, scripts);
    post({ type: 'error', kind: 'error', message, stack });
  }

  scope.listen('error', (event) => {
    event.preventDefault();
    const e = event as ErrorEvent;
    fail(e.error ?? e.message);
  });
  scope.listen('unhandledrejection', (event) => {
    event.preventDefault();
    fail((event as PromiseRejectionEvent).reason);
  });

  function applySize(s: unknown) {
    size = clampSize(s);
    canvas!.width = pixels(size.width, size.dpr);
    canvas!.height = pixels(size.height, size.dpr);
  }

  // Calls the renderer's `name`, if it has one; false when there is no renderer or it threw.
  function call<K extends keyof Renderer>(name: K, ...args: Parameters<NonNullable<Renderer[K]>>): boolean {
    if (failed || !renderer) return false;
    const fn = renderer[name] as unknown;
    if (typeof fn !== 'function') return true;
    try {
      fn.apply(renderer, args);
      return true;
    } catch (error) {
      fail(error);
      return false;
    }
  }

  // ---- libraries ----

  function requestLibrary(name: string): Promise<ArrayBuffer> {
    return new Promise((resolve, reject) => {
      pending.set(name, { resolve, reject });
      post({ type: 'needLibrary', name });
    });
  }

  function loadLibrary(name: string): Promise<{ namespace: Record<string, unknown>; url: string }> {
    const known = loads.get(name);
    if (known) return known;
    const entry = libraries.find((l) => l.name === name);
    const load = (async () => {
      if (!entry) throw new Error(`Unknown library "${name}"`);
      const [bytes, deps] = await Promise.all([requestLibrary(name), Promise.all(entry.dependsOn.map(loadLibrary))]);
      let text = new TextDecoder().decode(bytes);
      entry.dependsOn.forEach((dep, i) => {
        text = text.split(JSON.stringify('zeduv:' + dep)).join(JSON.stringify(deps[i].url));
      });
      const url = dataUrl(text);
      scripts.set(url, name);
      let namespace: Record<string, unknown>;
      try {
        namespace = await scope.importModule(url);
      } catch (error) {
        throw new Error(`Failed to load the library ${name}: ${reasonOf(error)}`, { cause: error });
      }
      return { namespace, url };
    })();
    loads.set(name, load);
    return load;
  }

  function onLibrary(m: Message) {
    const name = m.name as string;
    const waiter = pending.get(name);
    if (!waiter) return;
    pending.delete(name);
    if (m.error || !(m.buffer instanceof ArrayBuffer)) {
      waiter.reject(new Error(typeof m.error === 'string' && m.error ? m.error : `Library "${name}" is not available`));
    } else {
      waiter.resolve(m.buffer);
    }
  }

  // ---- starting ----

  function prepareCanvas(c: OffscreenCanvas): VisualizationCanvas {
    const v = c as VisualizationCanvas;
    try {
      v.style = {};
    } catch {
      // A canvas whose style cannot be set keeps what it has.
    }
    const getContext = c.getContext.bind(c) as (kind: string, options?: unknown) => unknown;
    (v as { getContext: unknown }).getContext = (kind: string, options?: unknown) => {
      const context = getContext(kind, options);
      if (!gl && context && (kind === 'webgl2' || kind === 'webgl')) gl = context as WebGLRenderingContext;
      return context;
    };
    return v;
  }

  async function start(m: Message) {
    preview = m.preview === true;
    libraries = Array.isArray(m.libraries) ? m.libraries.map(normalize) : [];
    canvas = prepareCanvas(preview ? scope.newCanvas(1, 1) : (m.canvas as OffscreenCanvas));
    applySize(m.size);

    let module: Partial<VisualizationModule>;
    const url = dataUrl(String(m.source));
    scripts.set(url, 'module');
    try {
      module = (await scope.importModule(url)) as Partial<VisualizationModule>;
    } catch (error) {
      throw new Error(`Failed to load the visualization module: ${sentence(reasonOf(error))}${MODULE_HINT}`, { cause: error });
    }
    const requires: unknown[] = Array.isArray(module.requires) ? module.requires : [];
    const context: CreateContext = { canvas, size: { ...size } };
    for (const name of requires) {
      if (!libraries.some((l) => l.name === name)) {
        throw new Error(`Unknown library "${name}" in \`requires\`. Available: ${libraries.map((l) => l.name).join(', ')}`);
      }
    }
    const ordered = order(libraries, requires.map(String));
    const loaded = await Promise.all(ordered.map((entry) => loadLibrary(entry.name)));
    ordered.forEach((entry, i) => {
      context[entry.contextKey] = entry.guarded ? guard(entry, loaded[i].namespace) : loaded[i].namespace;
    });
    if (typeof module.default !== 'function') {
      throw new Error('The module must `export default` a function create(ctx) that returns { render, resize, dispose }');
    }
    const made: unknown = await module.default(context);
    if (!made || typeof made !== 'object' || typeof (made as Renderer).render !== 'function') {
      throw new Error('create(ctx) must return an object with a render(sequences, state, canvas, session) function');
    }
    if (failed) return;
    renderer = made as Renderer;
    startTime = performance.now();
    post({ type: 'started' });
    if (!preview) nextFrame();
  }

  // ---- live ----

  function nextFrame() {
    scope.frame((timestamp) => {
      if (failed || !renderer) return;
      if (haveState && haveSequences) {
        if (!call('render', sequences, { ...state, time: (timestamp - startTime) / 1000 }, canvas!, session)) return;
      }
      nextFrame();
    });
  }

  // ---- preview ----

  // Waits for the module's GPU work: one pixel read back from the default framebuffer, with the
  // module's binding restored after.
  function waitForGpu() {
    if (!gl || gl.isContextLost()) return;
    const pixel = new Uint8Array(4);
    if (typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext) {
      const bound = gl.getParameter(gl.READ_FRAMEBUFFER_BINDING);
      gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      gl.bindFramebuffer(gl.READ_FRAMEBUFFER, bound);
    } else {
      const bound = gl.getParameter(gl.FRAMEBUFFER_BINDING);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      gl.bindFramebuffer(gl.FRAMEBUFFER, bound);
    }
  }

  async function runPreview(m: Message) {
    const frames: unknown[] = Array.isArray(m.frames) ? m.frames : [];
    const captures = new Set(Array.isArray(m.captures) ? m.captures : []);
    const images: Promise<ArrayBuffer>[] = [];
    let renderTotal = 0;
    let renderMax = 0;
    let frameTotal = 0;
    let frameMax = 0;
    for (let i = 0; i < frames.length; i++) {
      if (failed || !renderer) return;
      const t0 = performance.now();
      if (!call('render', sequences, frames[i] as FrameState, canvas!, session)) return;
      const t1 = performance.now();
      try {
        waitForGpu();
      } catch (error) {
        fail(error);
        return;
      }
      const t2 = performance.now();
      renderTotal += t1 - t0;
      renderMax = Math.max(renderMax, t1 - t0);
      frameTotal += t2 - t0;
      frameMax = Math.max(frameMax, t2 - t0);
      // Taken in this task, while a WebGL drawing buffer still holds the frame.
      if (captures.has(i)) images.push(scope.capture(canvas!, m.background));
      // Now and then the heartbeat gets its turn, so that a hang is still caught.
      if (i % 10 === 9) await new Promise((resolve) => setTimeout(resolve, 0));
    }
    const buffers = await Promise.all(images);
    if (failed) return;
    const n = frames.length;
    post(
      {
        type: 'previewResult',
        images: buffers,
        stats: {
          frames: n,
          avgRenderMs: n ? renderTotal / n : 0,
          maxRenderMs: renderMax,
          avgFrameMs: n ? frameTotal / n : 0,
          maxFrameMs: frameMax,
          gpu: scope.gpu(),
        },
      },
      buffers,
    );
  }

  // ---- snapshot ----

  // Resizes, renders, captures, restores and renders again in one task, so that the screen never
  // shows the large canvas.
  async function snapshot(m: Message) {
    if (preview || failed || !renderer || !haveState || !haveSequences) return;
    const live = size;
    const frame = { ...state, time: (performance.now() - startTime) / 1000 };
    let longest = Number(m.longestSide);
    if (!Number.isFinite(longest)) longest = 0;
    longest = Math.min(MAX_SIDE, Math.max(1, longest));
    const ratio = longest / Math.max(live.width, live.height);
    canvas!.width = pixels(live.width, ratio);
    canvas!.height = pixels(live.height, ratio);
    const big = { width: live.width, height: live.height, dpr: ratio };
    if (!call('resize', big) || !call('render', sequences, frame, canvas!, session)) return;
    const taking = scope.capture(canvas!, 'transparent');
    applySize(live);
    if (!call('resize', size) || !call('render', sequences, frame, canvas!, session)) return;
    const buffer = await taking;
    if (failed) return;
    post({ type: 'snapshotResult', image: buffer }, [buffer]);
  }

  // ---- messages from the page ----

  scope.listen('message', (event) => {
    const m = (event as MessageEvent).data as unknown;
    if (!m || typeof m !== 'object') return;
    const message = m as Message;
    switch (message.type) {
      case 'start':
        start(message).catch(fail);
        break;
      case 'frame':
        state = message.state as FrameState;
        haveState = true;
        break;
      case 'sequences':
        sequences = message.sequences as Sequences;
        session = message.session as Session;
        haveSequences = true;
        break;
      case 'resize':
        if (!canvas) break;
        applySize(message.size);
        call('resize', size);
        break;
      case 'library':
        onLibrary(message);
        break;
      case 'preview':
        if (preview) runPreview(message).catch(fail);
        break;
      case 'snapshot':
        snapshot(message).catch(fail);
        break;
      case 'dispose':
        call('dispose');
        renderer = null;
        break;
    }
  });
}

// ---- the platform's side ----

/**
 * The canvas as it is now, as a PNG file: over the "dark" or "light" background, else
 * transparent with its additive light kept (a pixel brighter than its alpha, as additive blending
 * in WebGL leaves it, takes its alpha from its render over black).
 */
export async function captureCanvas(canvas: OffscreenCanvas, background: unknown): Promise<ArrayBuffer> {
  const copy = new OffscreenCanvas(canvas.width, canvas.height);
  const c2d = copy.getContext('2d')!;
  const fill = typeof background === 'string' && Object.hasOwn(BACKGROUNDS, background) ? BACKGROUNDS[background] : undefined;
  let image: ImageData;
  if (fill) {
    c2d.fillStyle = fill;
    c2d.fillRect(0, 0, copy.width, copy.height);
    c2d.drawImage(canvas, 0, 0);
    image = c2d.getImageData(0, 0, copy.width, copy.height);
  } else {
    c2d.drawImage(canvas, 0, 0);
    const black = new OffscreenCanvas(canvas.width, canvas.height);
    const b2d = black.getContext('2d')!;
    b2d.fillStyle = '#000';
    b2d.fillRect(0, 0, black.width, black.height);
    b2d.drawImage(canvas, 0, 0);
    image = c2d.getImageData(0, 0, copy.width, copy.height);
    const over = b2d.getImageData(0, 0, black.width, black.height).data;
    const px = image.data;
    for (let i = 0; i < px.length; i += 4) {
      const alpha = Math.max(px[i + 3], over[i], over[i + 1], over[i + 2]);
      if (alpha === 0) continue;
      const k = 255 / alpha;
      px[i] = Math.min(255, Math.round(over[i] * k));
      px[i + 1] = Math.min(255, Math.round(over[i + 1] * k));
      px[i + 2] = Math.min(255, Math.round(over[i + 2] * k));
      px[i + 3] = alpha;
    }
  }
  return encodePng(image.width, image.height, image.data, !!fill);
}

/** WebGL2 on this machine, probed on a canvas of its own; null when probing throws. */
export function gpuCapabilities(): GpuCapabilities | null {
  try {
    const probe = new OffscreenCanvas(1, 1).getContext('webgl2');
    if (!probe) return { webgl2: false, floatRenderTargets: false, maxTextureSize: 0 };
    const caps = {
      webgl2: true,
      floatRenderTargets: !!probe.getExtension('EXT_color_buffer_float'),
      maxTextureSize: Number(probe.getParameter(probe.MAX_TEXTURE_SIZE)) || 0,
    };
    probe.getExtension('WEBGL_lose_context')?.loseContext();
    return caps;
  } catch {
    return null;
  }
}
