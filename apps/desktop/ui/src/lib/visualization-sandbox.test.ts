// The page's side of the runner: what it checks in the runner's messages before anything reaches
// the core, the one start per frame, library deliveries, and cutting texts without leaving a lone
// surrogate behind.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkedError, connectSandbox, cutText, type ErrorReport, type MemoryWatch, type RunnerMessage } from './visualization-sandbox';

const PNG = [137, 80, 78, 71, 13, 10, 26, 10];
const png = () => new Uint8Array([...PNG, 0, 0]).buffer;

let ports: { port1: MessagePort; port2: MessagePort } | null = null;
const RealChannel = globalThis.MessageChannel;

beforeEach(() => {
  vi.stubGlobal(
    'MessageChannel',
    class {
      port1: MessagePort;
      port2: MessagePort;
      constructor() {
        const c = new RealChannel();
        this.port1 = c.port1;
        this.port2 = c.port2;
        ports = this;
      }
    },
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
  ports?.port2.close();
  ports = null;
});

const settle = () => new Promise((r) => setTimeout(r, 20));

function connect(
  loadLibrary = vi.fn((name: string) => Promise.resolve(new TextEncoder().encode(name).buffer as ArrayBuffer)),
  watchMemory?: MemoryWatch,
) {
  const sent: Record<string, unknown>[] = [];
  const failures: ErrorReport[] = [];
  const messages: RunnerMessage[] = [];
  const container = document.createElement('div');
  const handle = connectSandbox({
    container,
    runnerUrl: 'viviz-ozezazi://localhost/runner.html',
    source: 'export default () => ({ render() {} })',
    size: () => ({ width: 10, height: 20, dpr: 1 }),
    loadLibrary,
    watchMemory,
    onMessage: (m) => messages.push(m),
    onFail: (e) => failures.push(e),
  });
  const runner = ports!.port2;
  runner.onmessage = (e) => sent.push(e.data);
  return {
    handle,
    sent,
    failures,
    messages,
    loadLibrary,
    send: (m: unknown) => runner.postMessage(m),
    frame: container.querySelector('iframe')!,
  };
}

// A memory watch that records its ends and can stop the run as the core would.
function fakeWatch() {
  const watch = { stop: (_message: string) => {}, started: 0, ended: 0 };
  const fn: MemoryWatch = (onStop) => {
    watch.started += 1;
    watch.stop = onStop;
    return () => {
      watch.ended += 1;
    };
  };
  return { watch, fn };
}

describe('sandbox connection', () => {
  it('frames the runner with scripts only and sends one start however often the runner says ready', async () => {
    const c = connect();
    expect(c.frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(c.frame.getAttribute('referrerpolicy')).toBe('no-referrer');
    c.send({ type: 'ready' });
    c.send({ type: 'ready' });
    await settle();
    expect(c.sent.map((m) => m.type)).toEqual(['start']);
    expect(c.sent[0]).toMatchObject({ size: { width: 10, height: 20, dpr: 1 }, preview: false });
    expect((c.sent[0].libraries as { name: string }[]).map((l) => l.name)).toEqual(['three', 'three/addons', 'postprocessing']);
  });

  it('delivers table libraries as transferred copies and ignores other names', async () => {
    const c = connect();
    c.send({ type: 'ready' });
    c.send({ type: 'needLibrary', name: 'lodash' });
    c.send({ type: 'needLibrary', name: 'three' });
    await settle();
    expect(c.loadLibrary).toHaveBeenCalledTimes(1);
    const library = c.sent.find((m) => m.type === 'library')!;
    expect(library.name).toBe('three');
    expect(new TextDecoder().decode(library.buffer as ArrayBuffer)).toBe('three');
  });

  it('checks preview results and fails once with the checked report', async () => {
    const c = connect();
    c.send({ type: 'ready' });
    c.send({ type: 'previewResult', images: Array.from({ length: 13 }, png), stats: {} });
    c.send({ type: 'previewResult', images: [new Uint8Array(10).buffer], stats: {} });
    c.send({ type: 'previewResult', images: [png()], stats: { frames: 3, avgRenderMs: NaN, gpu: { webgl2: 'yes' } } });
    c.send({ type: 'error', kind: 'crash', message: 'x'.repeat(5000) });
    c.send({ type: 'error', kind: 'timeout', message: 'second' });
    await settle();
    expect(c.messages).toHaveLength(1);
    expect(c.messages[0]).toMatchObject({
      stats: { frames: 3, avgRenderMs: 0, gpu: { webgl2: false, floatRenderTargets: false, maxTextureSize: 0 } },
    });
    expect(c.failures).toHaveLength(1);
    expect(c.failures[0].kind).toBe('error');
    expect(c.failures[0].message).toHaveLength(4000);
  });
});

describe('the memory watch', () => {
  it('is held from before the frame loads; a stop fails the run once with kind error and ends the watch', async () => {
    const { watch, fn } = fakeWatch();
    const c = connect(undefined, fn);
    expect(watch.started).toBe(1);
    c.send({ type: 'ready' });
    await settle();
    watch.stop('The visualization used too much memory and was stopped.');
    watch.stop('again');
    c.send({ type: 'error', kind: 'error', message: 'after the stop' });
    await settle();
    expect(c.failures).toEqual([{ kind: 'error', message: 'The visualization used too much memory and was stopped.', stack: null }]);
    expect(watch.ended).toBe(1);
    c.handle.close();
    expect(watch.ended).toBe(1);
  });

  it('ends when the frame is closed', () => {
    const { watch, fn } = fakeWatch();
    const c = connect(undefined, fn);
    c.handle.close();
    expect(watch.ended).toBe(1);
    expect(c.failures).toEqual([]);
  });
});

describe('checked texts', () => {
  it('never leaves half a surrogate pair', () => {
    const text = 'a'.repeat(3999) + '😀';
    expect(cutText(text, 4000)).toBe('a'.repeat(3999));
    expect(cutText('😀'.repeat(3), 4)).toBe('😀😀');
    expect(checkedError({ kind: 'unsupported' })).toEqual({ kind: 'unsupported', message: 'Unknown error', stack: null });
  });
});

describe('the library table', () => {
  it('agrees member for member with the description the core gives to clients, and its version with the contract', async () => {
    const { readFileSync } = await import('node:fs');
    const described = JSON.parse(readFileSync(`${process.cwd()}/../src/sandbox/libraries.json`, 'utf8')) as {
      api_version: number;
      libraries: {
        name: string;
        context_key: string;
        version: string;
        depends_on: string[];
        unavailable: { name: string; reason: string }[];
      }[];
    };
    const { SANDBOX_LIBRARIES } = await import('./visualization-sandbox');
    const { MODULE_API_VERSION } = await import('../sandbox/contract');
    expect(described.api_version).toBe(MODULE_API_VERSION);
    expect(
      SANDBOX_LIBRARIES.map((l) => ({
        name: l.name,
        context_key: l.contextKey,
        version: l.version,
        depends_on: l.dependsOn,
        unavailable: Object.entries(l.unavailable).map(([name, reason]) => ({ name, reason })),
      })),
    ).toEqual(
      described.libraries.map(({ name, context_key, version, depends_on, unavailable }) => ({
        name,
        context_key,
        version,
        depends_on,
        unavailable,
      })),
    );
  });
});
