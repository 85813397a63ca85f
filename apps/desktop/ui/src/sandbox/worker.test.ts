// The worker over a stand-in scope: what a module's start needs and how each failure reads, the
// library loads and their guard, the sizes it draws at, previews and snapshots.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dataUrl, type LibraryEntry } from './protocol';
import { describe as workerDescribe, runWorker, withoutStorage, type WorkerScope } from './worker';

const LIBRARIES: LibraryEntry[] = [
  { name: 'three', contextKey: 'THREE', dependsOn: [], guarded: false, unavailable: {} },
  {
    name: 'three/addons',
    contextKey: 'addons',
    dependsOn: ['three'],
    guarded: true,
    unavailable: { OrbitControls: 'A visualization receives no input.' },
  },
  { name: 'postprocessing', contextKey: 'postprocessing', dependsOn: ['three'], guarded: true, unavailable: {} },
];

// Through this realm's Uint8Array, so that the worker's `instanceof ArrayBuffer` holds under jsdom.
const bytes = (text: string) => Uint8Array.from(new TextEncoder().encode(text)).buffer;
const fromUrl = (url: string) => decodeURIComponent(url.slice('data:text/javascript;charset=utf-8,'.length));

interface Canvas {
  width: number;
  height: number;
  style?: unknown;
  getContext: (kind: string) => unknown;
}

function setup(modules: Record<string, Record<string, unknown> | (() => never)>) {
  const posted: Record<string, unknown>[] = [];
  const listeners = new Map<string, (event: Event) => void>();
  const frames: ((t: number) => void)[] = [];
  const imported: string[] = [];
  const captures: { width: number; height: number; background: unknown }[] = [];
  const scope: WorkerScope = {
    post: (message) => posted.push(message as Record<string, unknown>),
    listen: (type, listener) => listeners.set(type, listener),
    frame: (callback) => frames.push(callback),
    importModule: async (url) => {
      const text = fromUrl(url);
      imported.push(text);
      const found = modules[text];
      if (typeof found === 'function') found();
      if (!found) throw new SyntaxError(`no module for ${text}`);
      return found as Record<string, unknown>;
    },
    capture: async (canvas, background) => {
      captures.push({ width: canvas.width, height: canvas.height, background });
      return new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]).buffer;
    },
    newCanvas: (width, height) => canvas(width, height) as unknown as OffscreenCanvas,
    gpu: () => null,
  };
  runWorker(scope);
  const send = (data: unknown) => listeners.get('message')!({ data } as MessageEvent);
  const errors = () => posted.filter((m) => m.type === 'error');
  return { posted, frames, imported, captures, send, errors, listeners, others: () => posted.filter((m) => m.type !== 'heartbeat') };
}

function canvas(width = 1, height = 1): Canvas {
  return { width, height, getContext: () => null };
}

const settle = () => vi.advanceTimersByTimeAsync(5);

async function start(s: ReturnType<typeof setup>, source: string, extra: Record<string, unknown> = {}) {
  s.send({
    type: 'start',
    canvas: canvas(),
    source,
    size: { width: 300, height: 200, dpr: 1 },
    preview: false,
    libraries: LIBRARIES,
    ...extra,
  });
  await settle();
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('starting', () => {
  it('gives a module without requires a context of only the canvas and the size, then says started', async () => {
    const create = vi.fn(() => ({ render() {} }));
    const s = setup({ two: { default: create } });
    await start(s, 'two');
    expect(create).toHaveBeenCalledTimes(1);
    const ctx = create.mock.calls[0] as unknown as [Record<string, unknown>];
    expect(Object.keys(ctx[0])).toEqual(['canvas', 'size']);
    expect(ctx[0].size).toEqual({ width: 300, height: 200, dpr: 1 });
    expect((ctx[0].canvas as Canvas).style).toEqual({});
    expect(s.others()).toEqual([{ type: 'started' }]);
  });

  it.each([
    [
      'an import that fails',
      'missing',
      'Error: Failed to load the visualization module: no module for missing. The sandbox has no network, so imports are unavailable. Declare the libraries you need instead, e.g. `export const requires = ["three"]`.',
    ],
    ['an unknown library', 'unknown', 'Error: Unknown library "four" in `requires`. Available: three, three/addons, postprocessing'],
    [
      'no default export',
      'nodefault',
      'Error: The module must `export default` a function create(ctx) that returns { render, resize, dispose }',
    ],
    [
      'a renderer without render',
      'norender',
      'Error: create(ctx) must return an object with a render(sequences, state, canvas, session) function',
    ],
    ['a create that throws', 'throws', 'TypeError: bad'],
  ])('reports %s once', async (_name, source, message) => {
    const s = setup({
      unknown: { requires: ['four'], default: () => ({ render() {} }) },
      nodefault: {},
      norender: { default: async () => ({ resize() {} }) },
      throws: {
        default: () => {
          throw new TypeError('bad');
        },
      },
    });
    await start(s, source);
    expect(s.errors()).toEqual([{ type: 'error', kind: 'error', message, stack: null }]);
  });

  it('loads postprocessing after three, asks for three once, and shares its instance through its URL', async () => {
    const create = vi.fn((_ctx: Record<string, unknown>) => ({ render() {} }));
    const three = { Scene: 1 };
    const modules: Record<string, Record<string, unknown>> = {
      main: { requires: ['postprocessing', 'three/addons'], default: create },
      'export const three = 1;': three,
    };
    const s = setup(modules);
    modules[`import * as THREE from ${JSON.stringify(dataUrl('export const three = 1;'))}; export const pp = 1;`] = { EffectPass: 2 };
    modules[`import ${JSON.stringify(dataUrl('export const three = 1;'))}; export const addons = 1;`] = { Pass: 3 };
    await start(s, 'main');
    expect(s.others().map((m) => m.name ?? m.type)).toEqual(['three', 'postprocessing', 'three/addons']);
    s.send({ type: 'library', name: 'postprocessing', buffer: bytes('import * as THREE from "zeduv:three"; export const pp = 1;') });
    s.send({ type: 'library', name: 'three/addons', buffer: bytes('import "zeduv:three"; export const addons = 1;') });
    s.send({ type: 'library', name: 'nobody asked', buffer: bytes('') });
    s.send({ type: 'library', name: 'three', buffer: bytes('export const three = 1;') });
    await settle();
    expect(s.errors()).toEqual([]);
    const ctx = create.mock.calls[0][0];
    expect(Object.keys(ctx)).toEqual(['canvas', 'size', 'THREE', 'postprocessing', 'addons']);
    expect(ctx.THREE).toBe(three);
    expect((ctx.postprocessing as Record<string, unknown>).EffectPass).toBe(2);
  });

  it('fails the start with the app’s text when a library is refused', async () => {
    const s = setup({ main: { requires: ['three'], default: () => ({ render() {} }) } });
    await start(s, 'main');
    s.send({ type: 'library', name: 'three', error: 'Failed to load three: HTTP 404' });
    await settle();
    expect(s.errors()).toEqual([{ type: 'error', kind: 'error', message: 'Error: Failed to load three: HTTP 404', stack: null }]);
  });

  it('guards a library: listed exports give their reason, others the sorted names, probes pass', async () => {
    let addons: Record<string, unknown> = {};
    const s = setup({
      main: {
        requires: ['three/addons'],
        default: (ctx: Record<string, unknown>) => {
          addons = ctx.addons as Record<string, unknown>;
          return { render() {} };
        },
      },
      three: {},
      addons: { b: 1, Pass: 2, a: 3 },
    });
    await start(s, 'main');
    s.send({ type: 'library', name: 'three', buffer: bytes('three') });
    s.send({ type: 'library', name: 'three/addons', buffer: bytes('addons') });
    await settle();
    expect(addons.Pass).toBe(2);
    expect(() => addons.OrbitControls).toThrow(
      "addons.OrbitControls isn't available in Zeduv's sandbox. A visualization receives no input.",
    );
    expect(() => addons.Nope).toThrow("addons.Nope isn't available in Zeduv's sandbox. Available: Pass, a, b.");
    expect(addons.then).toBeUndefined();
    expect(JSON.stringify(addons)).toBe('{"b":1,"Pass":2,"a":3}');
  });
});

describe('drawing', () => {
  const state = { seq: 0, phase: 0, progress: 0.5, round: 1, phaseProgress: 0.125, sequenceIndex: 0 };

  it('draws live at a clamped ratio and snapshots larger, then returns to the live size', async () => {
    const calls: string[] = [];
    let seen: Canvas | undefined;
    const s = setup({
      main: {
        default: (ctx: { canvas: Canvas; size: unknown }) => {
          seen = ctx.canvas;
          calls.push(`create ${JSON.stringify(ctx.size)}`);
          return {
            render: () => calls.push(`render ${seen!.width}x${seen!.height}`),
            resize: (size: { dpr: number }) => calls.push(`resize ${size.dpr}`),
          };
        },
      },
    });
    const live = canvas();
    await start(s, 'main', { canvas: live, size: { width: 300, height: 200, dpr: 3 } });
    expect([live.width, live.height]).toEqual([600, 400]);
    // Before a state and the sequences arrive, frames draw nothing and snapshots make nothing.
    s.frames.shift()!(16);
    s.send({ type: 'snapshot', longestSide: 1200 });
    await settle();
    expect(calls).toEqual(['create {"width":300,"height":200,"dpr":2}']);
    s.send({ type: 'frame', state });
    s.send({ type: 'sequences', sequences: [], session: { playlist: null, sections: [] } });
    s.frames.shift()!(32);
    s.send({ type: 'snapshot', longestSide: 1200 });
    await settle();
    expect(calls.slice(1)).toEqual(['render 600x400', 'resize 4', 'render 1200x800', 'resize 2', 'render 600x400']);
    expect(s.captures).toEqual([{ width: 1200, height: 800, background: 'transparent' }]);
    expect(s.others().at(-1)).toMatchObject({ type: 'snapshotResult' });
  });

  it('stops at the first throw in render, reporting it once and drawing no more', async () => {
    const render = vi.fn(() => {
      throw new RangeError('boom');
    });
    const s = setup({ main: { default: () => ({ render }) } });
    await start(s, 'main');
    s.send({ type: 'frame', state });
    s.send({ type: 'sequences', sequences: [], session: null });
    s.frames.shift()!(16);
    expect(s.frames).toEqual([]);
    s.send({ type: 'snapshot', longestSide: 100 });
    await settle();
    expect(render).toHaveBeenCalledTimes(1);
    expect(s.errors()).toEqual([{ type: 'error', kind: 'error', message: 'RangeError: boom', stack: null }]);
  });

  it('previews frames in virtual time and captures the asked ones; no frames give an empty result', async () => {
    const times: number[] = [];
    const s = setup({ main: { default: () => ({ render: (_s: unknown, frame: { time: number }) => times.push(frame.time) }) } });
    await start(s, 'main', { canvas: null, preview: true });
    s.send({ type: 'preview', frames: [], captures: [], background: 'dark' });
    await settle();
    s.send({
      type: 'preview',
      frames: Array.from({ length: 25 }, (_, i) => ({ ...state, time: i / 30 })),
      captures: [0, 24],
      background: 'light',
    });
    await settle();
    const results = s.others().filter((m) => m.type === 'previewResult');
    expect(results[0]).toEqual({
      type: 'previewResult',
      images: [],
      stats: { frames: 0, avgRenderMs: 0, maxRenderMs: 0, avgFrameMs: 0, maxFrameMs: 0, gpu: null },
    });
    expect(times).toHaveLength(25);
    expect(times[24]).toBeCloseTo(0.8);
    expect(results[1]).toMatchObject({ images: [expect.any(ArrayBuffer), expect.any(ArrayBuffer)], stats: { frames: 25 } });
    expect(s.captures.map((c) => c.background)).toEqual(['light', 'light']);
  });

  it('turns an uncaught error and an unhandled rejection into the one report', () => {
    const s = setup({});
    const preventDefault = vi.fn();
    s.listeners.get('unhandledrejection')!({ reason: 'lost', preventDefault } as unknown as Event);
    s.listeners.get('error')!({ error: new Error('later'), preventDefault } as unknown as Event);
    expect(preventDefault).toHaveBeenCalledTimes(2);
    expect(s.errors()).toEqual([{ type: 'error', kind: 'error', message: 'lost', stack: null }]);
  });
});

describe('withoutStorage', () => {
  it('leaves a module no storage, own or inherited, and everything else as it was', () => {
    // As in a worker: the interfaces are accessors on the scope's prototypes.
    class Base {
      get indexedDB() {
        return {};
      }
    }
    class Scope extends Base {
      get caches() {
        return {};
      }
      postMessage() {}
    }
    const scope = new Scope() as Scope & { fetch?: unknown };
    scope.fetch = () => null;
    withoutStorage(scope);
    expect('caches' in scope).toBe(false);
    expect('indexedDB' in scope).toBe(false);
    expect(typeof scope.postMessage).toBe('function');
    expect(typeof scope.fetch).toBe('function');
  });
});

describe('describe', () => {
  const module = dataUrl('export default () => ({ render() { throw new Error("boom"); } })');
  const three = dataUrl('export const Mesh = class {}; // (three)');
  const own = dataUrl('function call(fn) { fn(); } /* the sandbox worker (its whole code) */');
  const scripts = new Map([
    [module, 'module'],
    [three, 'three'],
  ]);
  const error = (message: string, stack: string) => Object.assign(new Error(message), { stack });

  it.each([
    [
      "the module's and the libraries' frames, named; the sandbox's own left out",
      error('boom', `render@${module}:1:52\ncall@${own}:1:22\nforEach@[native code]\nadd@${three}:1:30\n@${own}:1:9`),
      { message: 'Error: boom', stack: 'render@module:1:52\nforEach@[native code]\nadd@three:1:30' },
    ],
    ['no frame of the module: no stack', error('lost', `call@${own}:1:22\nforEach@[native code]`), { message: 'Error: lost', stack: null }],
    [
      'a message naming a script by its URL names it',
      error(`Module specifier, 'three' does not start with "/". Referenced from ${module}`, `@${own}:1:1`),
      { message: `Error: Module specifier, 'three' does not start with "/". Referenced from module`, stack: null },
    ],
    [
      'a deep stack: the first frames and how many were left out',
      error('deep', Array.from({ length: 20 }, (_, i) => `f${i}@${module}:${i + 1}:1`).join('\n')),
      {
        message: 'Error: deep',
        stack: [...Array.from({ length: 12 }, (_, i) => `f${i}@module:${i + 1}:1`), '… 8 more frames'].join('\n'),
      },
    ],
    ['a thrown value that is no error', `text with ${own}`, { message: 'text with sandbox', stack: null }],
  ])('%s', (_, value, expected) => {
    expect(workerDescribe(value, scripts)).toEqual(expected);
  });
});
