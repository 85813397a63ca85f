// The page's side of the sandbox runner: the libraries a module may declare, their loader, and
// the connection to one runner frame (handshake, checked messages both ways, its own watchdog,
// teardown). The page never runs a module itself; it only talks to the frame over a port.
import type { Size } from '../sandbox/contract';
import {
  checkedStats,
  cutText,
  isErrorKind,
  isPng,
  MAX_MESSAGE_CHARS,
  MAX_PREVIEW_IMAGES,
  MAX_STACK_CHARS,
  type ErrorReport,
  type LibraryEntry,
  type PreviewStats,
} from '../sandbox/protocol';

export { cutText, type ErrorReport, type PreviewStats } from '../sandbox/protocol';

/** A library as the runner is offered it, with the page's file of it and its version. */
export interface SandboxLibrary extends LibraryEntry {
  file: string;
  version: string;
}

export const SANDBOX_LIBRARIES: readonly SandboxLibrary[] = [
  { name: 'three', contextKey: 'THREE', file: 'three.js', version: '0.186.1', dependsOn: [], guarded: false, unavailable: {} },
  {
    name: 'three/addons',
    contextKey: 'addons',
    file: 'three-addons.js',
    version: '0.186.1',
    dependsOn: ['three'],
    guarded: true,
    unavailable: {
      AfterimagePass:
        "It reads window.innerWidth, which a worker doesn't have. Fade the previous frame from a feedback render target instead (shader cookbook, Trails).",
      SMAAPass:
        "It decodes its lookup textures with Image, which a worker doesn't have. Use FXAAPass, or MSAA with `samples: 4` on the composer's render target.",
      OrbitControls: 'A visualization receives no input.',
      GLTFLoader: 'The sandbox has no network and no files. Build geometry in code.',
      TextureLoader: 'The sandbox has no network and no files. Make textures with DataTexture or CanvasTexture.',
      FontLoader: 'The sandbox has no network and no files. Draw text on a 2D OffscreenCanvas and use it as a CanvasTexture.',
      TextGeometry: 'It needs a font file. Draw text on a 2D OffscreenCanvas and use it as a CanvasTexture.',
      CSS2DRenderer: 'A worker has no DOM.',
      CSS3DRenderer: 'A worker has no DOM.',
      Lensflare: 'It needs texture files.',
    },
  },
  {
    name: 'postprocessing',
    contextKey: 'postprocessing',
    file: 'postprocessing.js',
    version: '6.39.5',
    dependsOn: ['three'],
    guarded: true,
    unavailable: {
      SMAAEffect:
        "It decodes its lookup textures with Image, which a worker doesn't have, so it would silently do nothing. Use FXAAEffect, or `new EffectComposer(renderer, { multisampling: 4 })`.",
      SMAAImageLoader: "It needs Image, which a worker doesn't have. Use FXAAEffect or multisampling.",
      SMAAImageGenerator: 'It starts a nested worker, which the sandbox blocks. Use FXAAEffect or multisampling.',
      ASCIIEffect: 'It draws its glyphs with document.createElement("canvas"), which a worker doesn\'t have.',
      ASCIITexture: 'It needs document.createElement("canvas"), which a worker doesn\'t have.',
      LUT3dlLoader: 'The sandbox has no network and no files. Build a LookupTexture from data.',
      LUTCubeLoader: 'The sandbox has no network and no files. Build a LookupTexture from data.',
      GammaCorrectionEffect:
        "It's deprecated, and its shader doesn't compile with this three.js. The composer already outputs sRGB; for contrast use BrightnessContrastEffect or ToneMappingEffect.",
      RealisticBokehEffect: "It's deprecated, and its shader doesn't compile with this three.js. Use DepthOfFieldEffect.",
    },
  },
];

export const SILENCE_MS = 8000;
export const WATCHDOG_MS = 1000;

export type RunnerMessage = { type: 'started' } | { type: 'previewResult'; images: ArrayBuffer[]; stats: PreviewStats };

/** The report as the core may store it: a known kind, a cut text message, a cut stack or null. */
export function checkedError(m: Record<string, unknown>): ErrorReport {
  const kind = isErrorKind(m.kind) ? m.kind : 'error';
  const message = typeof m.message === 'string' ? cutText(m.message, MAX_MESSAGE_CHARS) : 'Unknown error';
  const stack = typeof m.stack === 'string' ? cutText(m.stack, MAX_STACK_CHARS) : null;
  return { kind, message, stack };
}

// ---- the library loader ----

const libraryCache = new Map<string, Promise<ArrayBuffer>>();

/** The bytes of a library's file from the page's own assets, fetched once per page. */
export function loadLibrary(name: string): Promise<ArrayBuffer> {
  const cached = libraryCache.get(name);
  if (cached) return cached;
  const entry = SANDBOX_LIBRARIES.find((l) => l.name === name);
  const load = entry
    ? fetch(`/sandbox/${entry.file}`).then((response) => {
        if (!response.ok) throw new Error(`Failed to load ${name}: HTTP ${response.status}`);
        return response.arrayBuffer();
      })
    : Promise.reject(new Error(`Unknown library ${name}`));
  libraryCache.set(name, load);
  load.catch(() => libraryCache.delete(name));
  return load;
}

// ---- the connection ----

export type SandboxSize = Size;

export interface SandboxHandle {
  post: (message: Record<string, unknown>, transfer?: Transferable[]) => void;
  close: () => void;
}

/**
 * Has the core watch the memory the module takes while it runs; `onStop` is called with the
 * failure's text when it took too much. Returns the end of the watch.
 */
export type MemoryWatch = (onStop: (message: string) => void) => () => void;

export interface SandboxOptions {
  container: HTMLElement;
  runnerUrl: string;
  source: string;
  size: () => SandboxSize;
  preview?: boolean;
  loadLibrary: (name: string) => Promise<ArrayBuffer>;
  watchMemory?: MemoryWatch;
  onReady?: (handle: SandboxHandle) => void;
  onMessage?: (message: RunnerMessage) => void;
  onFail?: (error: ErrorReport) => void;
}

const libraryEntries = (): LibraryEntry[] =>
  SANDBOX_LIBRARIES.map(({ name, contextKey, dependsOn, guarded, unavailable }) => ({ name, contextKey, dependsOn, guarded, unavailable }));

/** Loads the runner into a script-only frame inside `container` and speaks to it over a port. */
export function connectSandbox(options: SandboxOptions): SandboxHandle {
  const preview = options.preview === true;
  const channel = new MessageChannel();
  const port = channel.port1;
  let ready = false;
  let closed = false;
  let lastHeard = performance.now();

  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.setAttribute('referrerpolicy', 'no-referrer');
  frame.setAttribute('allow', "camera 'none'; microphone 'none'; geolocation 'none'; display-capture 'none'");
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  Object.assign(frame.style, {
    position: 'absolute',
    inset: '0',
    width: '100%',
    height: '100%',
    border: '0',
    background: 'transparent',
    pointerEvents: 'none',
    colorScheme: 'normal',
  });

  // The core watches the module's memory from before the frame loads until the run ends; when
  // it took too much, the run fails like any other and its frame (worker and all) goes.
  let endWatch: (() => void) | undefined;
  const stopWatching = () => {
    const end = endWatch;
    endWatch = undefined;
    end?.();
  };

  const handle: SandboxHandle = {
    post(message, transfer = []) {
      if (ready && !closed) port.postMessage(message, transfer);
    },
    close() {
      if (ready && !closed) port.postMessage({ type: 'dispose' });
      closed = true;
      clearInterval(watchdog);
      stopWatching();
      port.close();
      frame.remove();
    },
  };

  const fail = (error: ErrorReport) => {
    if (closed) return;
    closed = true;
    clearInterval(watchdog);
    stopWatching();
    options.onFail?.(error);
  };
  endWatch = options.watchMemory?.((message) => fail({ kind: 'error', message: cutText(message, MAX_MESSAGE_CHARS), stack: null }));

  const deliver = (name: string) => {
    options.loadLibrary(name).then(
      (bytes) => {
        const copy = bytes.slice(0);
        handle.post({ type: 'library', name, buffer: copy }, [copy]);
      },
      (error: unknown) => handle.post({ type: 'library', name, error: String(error) }),
    );
  };

  port.onmessage = (event: MessageEvent) => {
    if (closed) return;
    const m = event.data as Record<string, unknown> | null;
    if (!m || typeof m !== 'object') return;
    switch (m.type) {
      case 'ready':
        lastHeard = performance.now();
        if (ready) return;
        ready = true;
        handle.post({ type: 'start', source: options.source, size: options.size(), preview, libraries: libraryEntries() });
        options.onReady?.(handle);
        return;
      case 'heartbeat':
        lastHeard = performance.now();
        return;
      case 'started':
        lastHeard = performance.now();
        options.onMessage?.({ type: 'started' });
        return;
      case 'needLibrary':
        if (typeof m.name !== 'string' || !SANDBOX_LIBRARIES.some((l) => l.name === m.name)) return;
        lastHeard = performance.now();
        deliver(m.name);
        return;
      case 'error':
        lastHeard = performance.now();
        fail(checkedError(m));
        return;
      case 'previewResult': {
        const images = m.images;
        if (!Array.isArray(images) || images.length > MAX_PREVIEW_IMAGES || !images.every(isPng)) return;
        lastHeard = performance.now();
        options.onMessage?.({ type: 'previewResult', images: images as ArrayBuffer[], stats: checkedStats(m.stats) });
        return;
      }
      default:
        return;
    }
  };

  const watchdog = setInterval(() => {
    if (closed) return;
    const now = performance.now();
    if (document.hidden && !preview) {
      lastHeard = now;
      return;
    }
    if (now - lastHeard <= SILENCE_MS) return;
    if (!ready) fail({ kind: 'unsupported', message: 'The visualization sandbox did not load.', stack: null });
    else fail({ kind: 'timeout', message: 'The visualization sandbox stopped responding.', stack: null });
  }, WATCHDOG_MS);

  frame.addEventListener(
    'load',
    () => {
      frame.contentWindow?.postMessage({ type: 'zeduv:init' }, '*', [channel.port2]);
    },
    { once: true },
  );
  frame.src = options.runnerUrl;
  options.container.append(frame);
  return handle;
}
