// The runner page's trusted layer over a stand-in page, worker and port: the handshake, what it
// relays, the watchdog, and the checks on what the worker posts before anything reaches the app.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRunner, type PortLike, type RunnerPage, type WorkerLike } from './runner';

const PNG = () => new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0]).buffer;
const parent = { parent: true };

function setup(options: { hidden?: boolean; noOffscreen?: boolean; noWorker?: boolean } = {}) {
  let clock = 0;
  const toApp: Record<string, unknown>[] = [];
  const toWorker: { message: Record<string, unknown>; transfer: Transferable[] }[] = [];
  let fromApp: ((event: { data: unknown }) => void) | undefined;
  let fromWorker: ((event: { data: unknown }) => void) | undefined;
  let workerError: ((event: { message?: string; preventDefault(): void }) => void) | undefined;
  const worker = {
    postMessage: (message: unknown, transfer: Transferable[]) => toWorker.push({ message: message as Record<string, unknown>, transfer }),
    addEventListener: (type: string, listener: never) => {
      if (type === 'message') fromWorker = listener;
      else workerError = listener;
    },
    terminate: vi.fn(),
  };
  const page: RunnerPage = {
    now: () => clock,
    hidden: () => options.hidden === true,
    fromParent: (source) => source === parent,
    stopListening: vi.fn(),
    offscreen: () => {
      if (options.noOffscreen) throw new TypeError('no');
      return { offscreen: true } as unknown as OffscreenCanvas;
    },
    probeOffscreen: () => {
      if (options.noOffscreen) throw new TypeError('no');
    },
    startWorker: () => {
      if (options.noWorker) throw new Error('blocked');
      return worker as unknown as WorkerLike;
    },
  };
  const port: PortLike = {
    postMessage: (message) => toApp.push(message as unknown as Record<string, unknown>),
    addEventListener: (_type, listener) => (fromApp = listener),
    start: vi.fn(),
  };
  const runner = createRunner(page);
  const connect = () => runner.onWindowMessage({ source: parent, data: { type: 'zeduv:init' }, ports: [port] });
  return {
    runner,
    page,
    port,
    worker,
    toApp,
    toWorker,
    connect,
    app: (data: unknown) => fromApp!({ data }),
    fromWorker: (data: unknown) => fromWorker!({ data }),
    workerError: (message?: string) => workerError!({ message, preventDefault: () => {} }),
    /** Moves the page's clock and the timers on. */
    advance: (ms: number) => {
      clock += ms;
      vi.advanceTimersByTime(ms);
    },
    types: () => toApp.map((m) => m.type),
  };
}

function started(options: Parameters<typeof setup>[0] & { preview?: boolean } = {}) {
  const s = setup(options);
  s.connect();
  s.app({
    type: 'start',
    source: 'export default () => ({ render() {} })',
    size: { width: 1, height: 1, dpr: 1 },
    preview: options.preview === true,
    libraries: [],
  });
  return s;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the handshake', () => {
  it('takes the port only from the parent, only with a port, and says ready once', () => {
    const s = setup();
    s.runner.onWindowMessage({ source: {}, data: { type: 'zeduv:init' }, ports: [s.port] });
    s.runner.onWindowMessage({ source: parent, data: { type: 'zeduv:init' }, ports: [] });
    s.runner.onWindowMessage({ source: parent, data: 'zeduv:init', ports: [s.port] });
    expect(s.toApp).toEqual([]);
    s.connect();
    s.connect();
    expect(s.toApp).toEqual([{ type: 'ready' }]);
    expect(s.page.stopListening).toHaveBeenCalledTimes(1);
  });
});

describe('relaying', () => {
  it('drops messages before start, starts one worker, and relays with library bytes transferred', () => {
    const s = setup();
    s.connect();
    s.app({ type: 'frame', state: {} });
    s.app({ type: 'library', name: 'three', buffer: new ArrayBuffer(4) });
    expect(s.toWorker).toEqual([]);
    s.app({ type: 'start', source: 'src', size: { width: 2, height: 3, dpr: 1 }, preview: false, libraries: [{ name: 'three' }] });
    s.app({ type: 'start', source: 'again', preview: true });
    expect(s.toWorker).toHaveLength(1);
    expect(s.toWorker[0].message).toEqual({
      type: 'start',
      canvas: { offscreen: true },
      source: 'src',
      size: { width: 2, height: 3, dpr: 1 },
      preview: false,
      libraries: [{ name: 'three' }],
    });
    expect(s.toWorker[0].transfer).toEqual([{ offscreen: true }]);
    const buffer = new ArrayBuffer(4);
    s.app({ type: 'library', name: 'three', buffer });
    s.app({ type: 'snapshot', longestSide: 100 });
    s.app({ type: 'unknown' });
    s.app(null);
    expect(s.toWorker.slice(1).map((w) => [w.message.type, w.transfer])).toEqual([
      ['library', [buffer]],
      ['snapshot', []],
    ]);
  });

  it('passes each library name on once, cut to 64 characters', () => {
    const s = started();
    s.fromWorker({ type: 'needLibrary', name: 'three' });
    s.fromWorker({ type: 'needLibrary', name: 'three' });
    s.fromWorker({ type: 'needLibrary', name: 7 });
    s.fromWorker({ type: 'needLibrary', name: 'x'.repeat(100) });
    expect(s.toApp.filter((m) => m.type === 'needLibrary')).toEqual([
      { type: 'needLibrary', name: 'three' },
      { type: 'needLibrary', name: 'x'.repeat(64) },
    ]);
  });
});

describe('failing', () => {
  it.each([
    [
      'no OffscreenCanvas',
      { noOffscreen: true },
      'unsupported',
      "This system's webview can't render visualizations off the main thread (OffscreenCanvas is unavailable).",
    ],
    [
      'no OffscreenCanvas in a preview',
      { noOffscreen: true, preview: true },
      'unsupported',
      "This system's webview can't render visualizations off the main thread (OffscreenCanvas is unavailable).",
    ],
    ['no worker', { noWorker: true }, 'unsupported', "This system's webview can't start the visualization worker: Error: blocked"],
  ])('reports %s', (_name, options, kind, message) => {
    const s = started(options);
    expect(s.toApp).toEqual([{ type: 'ready' }, { type: 'error', kind, message, stack: null }]);
  });

  it('reports once, cut to its limits, terminates the worker and then stays silent', () => {
    const s = started();
    s.fromWorker({ type: 'error', kind: 'bogus', message: '😀'.repeat(2500), stack: 's'.repeat(20000) });
    s.fromWorker({ type: 'error', kind: 'error', message: 'second' });
    s.workerError('third');
    s.advance(20000);
    const errors = s.toApp.filter((m) => m.type === 'error');
    expect(errors).toHaveLength(1);
    expect(errors[0].kind).toBe('error');
    expect(errors[0].message).toBe('😀'.repeat(2000));
    expect((errors[0].stack as string).length).toBe(16000);
    expect(s.worker.terminate).toHaveBeenCalledTimes(1);
    expect(s.types().filter((t) => t === 'heartbeat')).toEqual([]);
  });

  it.each([
    [
      { type: 'error', kind: 'timeout' },
      { kind: 'timeout', message: 'Unknown error', stack: null },
    ],
    [
      { type: 'error', kind: 'error', message: 12, stack: 3 },
      { kind: 'error', message: '12', stack: '3' },
    ],
  ])('reports the worker error %j as %j', (sent, report) => {
    const s = started();
    s.fromWorker(sent);
    expect(s.toApp.at(-1)).toEqual({ type: 'error', ...report });
  });

  it('takes a worker error event, with its text or a default', () => {
    const s = started();
    s.workerError(undefined);
    expect(s.toApp.at(-1)).toEqual({ type: 'error', kind: 'error', message: 'The visualization worker failed to start.', stack: null });
  });

  it('stops a worker that posts more than 1,000 messages in a second', () => {
    const s = started();
    for (let i = 0; i < 1000; i++) s.fromWorker({ type: 'heartbeat' });
    expect(s.types()).not.toContain('error');
    s.fromWorker({ type: 'heartbeat' });
    expect(s.toApp.at(-1)).toMatchObject({
      type: 'error',
      kind: 'error',
      message: 'The visualization posted too many messages and was stopped.',
    });
  });
});

describe('the watchdog', () => {
  it('stops a start that takes more than 10 s, with heartbeats to the app until then', () => {
    const s = started();
    s.advance(10000);
    expect(s.types().filter((t) => t === 'heartbeat')).toHaveLength(20);
    s.advance(500);
    expect(s.toApp.at(-1)).toMatchObject({
      type: 'error',
      kind: 'timeout',
      message: expect.stringContaining('did not respond within 10 seconds'),
    });
  });

  it('stops a started worker silent for more than 4 s, and keeps one that beats', () => {
    const s = started();
    s.fromWorker({ type: 'started' });
    s.fromWorker({ type: 'started' });
    expect(s.types().filter((t) => t === 'started')).toHaveLength(1);
    for (let i = 0; i < 40; i++) {
      s.advance(250);
      s.fromWorker({ type: 'heartbeat' });
    }
    expect(s.types()).not.toContain('error');
    s.advance(4500);
    expect(s.toApp.at(-1)).toMatchObject({ type: 'error', kind: 'timeout', message: expect.stringContaining('more than 4 seconds') });
  });

  it('neither fires nor beats while a live page is hidden, and watches a hidden preview', () => {
    const live = started({ hidden: true });
    live.advance(60000);
    expect(live.types()).toEqual(['ready']);
    const preview = started({ hidden: true, preview: true });
    preview.advance(10500);
    expect(preview.toApp.at(-1)).toMatchObject({ type: 'error', kind: 'timeout' });
  });
});

describe('results', () => {
  const stats = {
    frames: 3,
    avgRenderMs: 1,
    maxRenderMs: Infinity,
    avgFrameMs: '2',
    maxFrameMs: 4,
    gpu: { webgl2: 1, floatRenderTargets: true, maxTextureSize: 8192 },
  };

  it('passes one checked preview result on, its stats rebuilt and images transferred', () => {
    const s = started({ preview: true });
    const images = [PNG(), PNG()];
    s.fromWorker({ type: 'previewResult', images, stats });
    s.fromWorker({ type: 'previewResult', images: [PNG()], stats });
    const results = s.toApp.filter((m) => m.type === 'previewResult');
    expect(results).toEqual([
      {
        type: 'previewResult',
        images,
        stats: {
          frames: 3,
          avgRenderMs: 1,
          maxRenderMs: 0,
          avgFrameMs: 0,
          maxFrameMs: 4,
          gpu: { webgl2: false, floatRenderTargets: true, maxTextureSize: 8192 },
        },
      },
    ]);
  });

  it.each([
    ['13 images', () => Array.from({ length: 13 }, PNG)],
    ['an image over 4 MiB', () => [new Uint8Array(4 * 1024 * 1024 + 1).fill(137).buffer]],
    ['an image that is no PNG', () => [new Uint8Array(16).buffer]],
    ['no list', () => PNG()],
  ])('fails a preview result with %s', (_name, images) => {
    const s = started({ preview: true });
    s.fromWorker({ type: 'previewResult', images: images(), stats });
    expect(s.toApp.at(-1)).toEqual({
      type: 'error',
      kind: 'error',
      message: 'The visualization sent an invalid preview result.',
      stack: null,
    });
  });

  it('ignores a preview result outside a preview, and passes only PNG snapshots in live mode', () => {
    const live = started();
    live.fromWorker({ type: 'previewResult', images: [], stats });
    live.fromWorker({ type: 'snapshotResult', image: new ArrayBuffer(16) });
    const image = PNG();
    live.fromWorker({ type: 'snapshotResult', image });
    expect(live.toApp.slice(1)).toEqual([{ type: 'snapshotResult', image }]);
    const preview = started({ preview: true });
    preview.fromWorker({ type: 'snapshotResult', image: PNG() });
    expect(preview.types()).toEqual(['ready']);
  });
});
