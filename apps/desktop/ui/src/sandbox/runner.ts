// The trusted layer of the runner page: owns the canvas and the port to the app, starts and
// watches the worker, checks every message the worker sends (user code shares the worker's
// scope), and turns every failure into one error report. It never runs user code.

import {
  checkedStats,
  cutText,
  isErrorKind,
  isPng,
  MAX_MESSAGE_CHARS,
  MAX_PREVIEW_IMAGES,
  MAX_STACK_CHARS,
  type ErrorKind,
  type RunnerToApp,
  type ToWorker,
} from './protocol';

export const HEARTBEAT_MS = 500;
export const START_TIMEOUT_MS = 10000;
export const STALL_TIMEOUT_MS = 4000;
export const MAX_MESSAGES_PER_SECOND = 1000;

/** The part of a worker the runner uses. */
export interface WorkerLike {
  postMessage(message: ToWorker, transfer: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
  addEventListener(type: 'error', listener: (event: { message?: string; preventDefault(): void }) => void): void;
  terminate(): void;
}

/** The part of a port the runner uses. */
export interface PortLike {
  postMessage(message: RunnerToApp, transfer: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
  start(): void;
}

/** What the runner needs from its page. */
export interface RunnerPage {
  now(): number;
  /** Whether the page is hidden (its timers throttled). */
  hidden(): boolean;
  /** Whether a window message comes from the page that framed the runner. */
  fromParent(source: unknown): boolean;
  /** Stops listening for window messages once the port has come. */
  stopListening(): void;
  /** The on-screen canvas for the worker; throws when the engine has no OffscreenCanvas. */
  offscreen(): OffscreenCanvas;
  /** Throws when the engine has no OffscreenCanvas. */
  probeOffscreen(): void;
  /** A new worker running the worker's script; throws when the engine cannot start one. */
  startWorker(): WorkerLike;
}

export interface WindowMessage {
  source: unknown;
  data: unknown;
  ports?: readonly PortLike[];
}

function text(value: unknown): string {
  try {
    return String(value);
  } catch {
    return '';
  }
}

/** The runner's state over `page`; its answer to window messages is `onWindowMessage`. */
export function createRunner(page: RunnerPage) {
  let port: PortLike | null = null;
  let worker: WorkerLike | null = null;
  let started = false;
  let failed = false;
  let preview = false;
  let previewDone = false;
  let lastBeat = 0;
  let lastTick = 0;
  let startElapsed = 0;
  let count = 0;
  let windowStart = 0;
  let watchdog: ReturnType<typeof setInterval> | undefined;
  const requested = new Set<string>();

  function send(message: RunnerToApp, transfer: Transferable[] = []) {
    if (port) port.postMessage(message, transfer);
  }

  function fail(kind: ErrorKind, message: unknown, stack?: unknown) {
    if (failed) return;
    failed = true;
    clearInterval(watchdog);
    if (worker) {
      try {
        worker.terminate();
      } catch {
        // Gone already.
      }
    }
    const m = message === undefined || message === null || message === '' ? 'Unknown error' : text(message);
    send({
      type: 'error',
      kind: isErrorKind(kind) ? kind : 'error',
      message: cutText(m || 'Unknown error', MAX_MESSAGE_CHARS),
      stack: stack === undefined || stack === null ? null : cutText(text(stack), MAX_STACK_CHARS),
    });
  }

  function tick() {
    if (failed) return;
    const t = page.now();
    // Hidden windows throttle timers, which must not count as a hang; previews run hidden and
    // are always watched.
    if (page.hidden() && !preview) {
      lastBeat = t;
      lastTick = t;
      return;
    }
    if (!started) startElapsed += t - lastTick;
    lastTick = t;
    if (started && t - lastBeat > STALL_TIMEOUT_MS) {
      fail(
        'timeout',
        `The visualization stopped responding for more than ${STALL_TIMEOUT_MS / 1000} seconds and was stopped. Look for an endless loop or very slow work in render().`,
      );
      return;
    }
    if (!started && (t - lastBeat > START_TIMEOUT_MS || startElapsed > START_TIMEOUT_MS)) {
      fail(
        'timeout',
        `The visualization did not respond within ${START_TIMEOUT_MS / 1000} seconds of loading and was stopped. Look for an endless loop or very slow work at module load or in create().`,
      );
      return;
    }
    send({ type: 'heartbeat' });
  }

  function onWorkerMessage(event: { data: unknown }) {
    if (failed) return;
    const t = page.now();
    if (t - windowStart > 1000) {
      windowStart = t;
      count = 0;
    }
    count += 1;
    if (count > MAX_MESSAGES_PER_SECOND) {
      fail('error', 'The visualization posted too many messages and was stopped.');
      return;
    }
    const m = event.data as Record<string, unknown> | null;
    if (!m || typeof m !== 'object') return;
    switch (m.type) {
      case 'heartbeat':
        lastBeat = t;
        break;
      case 'started':
        if (started) break;
        started = true;
        lastBeat = t;
        send({ type: 'started' });
        break;
      case 'needLibrary': {
        if (typeof m.name !== 'string' || requested.has(m.name)) break;
        requested.add(m.name);
        send({ type: 'needLibrary', name: cutText(m.name, 64) });
        break;
      }
      case 'previewResult': {
        if (!preview || previewDone) break;
        previewDone = true;
        const images = m.images;
        if (!Array.isArray(images) || images.length > MAX_PREVIEW_IMAGES || !images.every(isPng)) {
          fail('error', 'The visualization sent an invalid preview result.');
          break;
        }
        const copies = images.slice() as ArrayBuffer[];
        send({ type: 'previewResult', images: copies, stats: checkedStats(m.stats) }, copies);
        break;
      }
      case 'snapshotResult':
        if (preview || !isPng(m.image)) break;
        send({ type: 'snapshotResult', image: m.image }, [m.image]);
        break;
      case 'error':
        fail(isErrorKind(m.kind) ? m.kind : 'error', m.message, m.stack);
        break;
      default:
        break;
    }
  }

  function start(m: Record<string, unknown>) {
    if (worker || failed) return;
    preview = m.preview === true;
    let offscreen: OffscreenCanvas | null = null;
    try {
      if (preview) page.probeOffscreen();
      else offscreen = page.offscreen();
    } catch {
      fail('unsupported', "This system's webview can't render visualizations off the main thread (OffscreenCanvas is unavailable).");
      return;
    }
    let made: WorkerLike;
    try {
      made = page.startWorker();
    } catch (error) {
      fail('unsupported', `This system's webview can't start the visualization worker: ${text(error)}`);
      return;
    }
    worker = made;
    made.addEventListener('message', onWorkerMessage);
    made.addEventListener('error', (event) => {
      event.preventDefault();
      fail('error', event.message || 'The visualization worker failed to start.');
    });
    made.postMessage(
      { type: 'start', canvas: offscreen, source: m.source, size: m.size, preview, libraries: m.libraries },
      offscreen ? [offscreen] : [],
    );
    lastBeat = page.now();
    lastTick = lastBeat;
    startElapsed = 0;
    watchdog = setInterval(tick, HEARTBEAT_MS);
  }

  function onAppMessage(event: { data: unknown }) {
    const m = event.data as Record<string, unknown> | null;
    if (!m || typeof m !== 'object' || failed) return;
    switch (m.type) {
      case 'start':
        start(m);
        break;
      case 'frame':
      case 'sequences':
      case 'resize':
      case 'preview':
      case 'snapshot':
      case 'dispose':
        if (worker) worker.postMessage(m as ToWorker, []);
        break;
      case 'library':
        if (worker) worker.postMessage(m as ToWorker, m.buffer instanceof ArrayBuffer ? [m.buffer] : []);
        break;
      default:
        break;
    }
  }

  function onWindowMessage(event: WindowMessage) {
    if (port || !page.fromParent(event.source)) return;
    const data = event.data as Record<string, unknown> | null;
    if (!data || typeof data !== 'object' || data.type !== 'zeduv:init' || !event.ports || !event.ports[0]) return;
    page.stopListening();
    port = event.ports[0];
    port.addEventListener('message', onAppMessage);
    port.start();
    send({ type: 'ready' });
  }

  return { onWindowMessage };
}
