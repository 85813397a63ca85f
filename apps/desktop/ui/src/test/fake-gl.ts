// A small stand-in of a WebGL2 context for the drawing code under jsdom, which has none: it keeps
// what the code asked for (shaders, programs, uniforms, draws) and fails on request.
import { vi } from 'vitest';

export interface FakeGlOptions {
  /** Compile fails for sources containing this text, with the given log. */
  failCompile?: { when: string; log: string };
  failLink?: string;
}

export function fakeGl(options: FakeGlOptions = {}) {
  let lost = false;
  let nextId = 1;
  const shaders = new Map<number, { type: number; source: string; ok: boolean; deleted: boolean }>();
  const programs = new Map<number, { deleted: boolean }>();
  const draws: { program: unknown; uniforms: Record<string, unknown> }[] = [];
  let current: { id: number } | null = null;
  const uniforms: Record<string, unknown> = {};
  const loseContext = vi.fn(() => {
    lost = true;
  });
  const gl = {
    VERTEX_SHADER: 0x8b31,
    FRAGMENT_SHADER: 0x8b30,
    COMPILE_STATUS: 0x8b81,
    LINK_STATUS: 0x8b82,
    TRIANGLES: 4,
    TEXTURE_2D: 0xde1,
    FRAMEBUFFER: 0x8d40,
    canvas: null as unknown,
    drawingBufferWidth: 1,
    drawingBufferHeight: 1,
    isContextLost: () => lost,
    getExtension: (name: string) => (name === 'WEBGL_lose_context' ? { loseContext, restoreContext: vi.fn() } : null),
    createShader: (type: number) => {
      const id = nextId++;
      shaders.set(id, { type, source: '', ok: false, deleted: false });
      return { id };
    },
    shaderSource: (s: { id: number }, source: string) => void (shaders.get(s.id)!.source = source),
    compileShader: (s: { id: number }) => {
      const sh = shaders.get(s.id)!;
      sh.ok = !lost && !(options.failCompile && sh.source.includes(options.failCompile.when));
    },
    getShaderParameter: (s: { id: number }) => shaders.get(s.id)!.ok,
    getShaderInfoLog: () => options.failCompile?.log ?? '',
    deleteShader: (s: { id: number }) => void (shaders.get(s.id)!.deleted = true),
    createProgram: () => {
      const id = nextId++;
      programs.set(id, { deleted: false });
      return { id };
    },
    attachShader: vi.fn(),
    linkProgram: vi.fn(),
    getProgramParameter: () => !lost && !options.failLink,
    getProgramInfoLog: () => options.failLink ?? '',
    deleteProgram: (p: { id: number } | null) => p && void (programs.get(p.id)!.deleted = true),
    useProgram: (p: { id: number } | null) => void (current = p),
    getUniformLocation: (_p: unknown, name: string) => ({ name }),
    uniform1f: (l: { name: string } | null, v: number) => l && void (uniforms[l.name] = v),
    uniform1i: (l: { name: string } | null, v: number) => l && void (uniforms[l.name] = v),
    uniform2f: (l: { name: string } | null, a: number, b: number) => l && void (uniforms[l.name] = [a, b]),
    uniform3f: (l: { name: string } | null, a: number, b: number, c: number) => l && void (uniforms[l.name] = [a, b, c]),
    uniform4f: (l: { name: string } | null, a: number, b: number, c: number, d: number) => l && void (uniforms[l.name] = [a, b, c, d]),
    uniform3fv: (l: { name: string } | null, v: Float32Array) => l && void (uniforms[l.name] = [...v]),
    viewport: vi.fn(),
    finish: vi.fn(),
    scissor: vi.fn(),
    enable: vi.fn(),
    disable: vi.fn(),
    drawArrays: () => draws.push({ program: current, uniforms: { ...uniforms } }),
    createTexture: () => ({ id: nextId++ }),
    deleteTexture: vi.fn(),
    bindTexture: vi.fn(),
    texImage2D: vi.fn(),
    texParameteri: vi.fn(),
    pixelStorei: vi.fn(),
    activeTexture: vi.fn(),
    createFramebuffer: () => ({ id: nextId++ }),
    deleteFramebuffer: vi.fn(),
    bindFramebuffer: vi.fn(),
    framebufferTexture2D: vi.fn(),
    checkFramebufferStatus: () => 0x8cd5,
    createVertexArray: () => ({ id: nextId++ }),
    bindVertexArray: vi.fn(),
    deleteVertexArray: vi.fn(),
  };
  return {
    gl: gl as unknown as WebGL2RenderingContext,
    loseContext,
    shaders,
    programs,
    draws,
    uniforms,
    lose: () => void (lost = true),
    restore: () => void (lost = false),
  };
}

/** A canvas whose getContext("webgl2") gives `gl` (null: no WebGL2). */
export function canvasWith(gl: WebGL2RenderingContext | null, size = { width: 300, height: 200 }): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  Object.defineProperty(canvas, 'clientWidth', { configurable: true, get: () => size.width });
  Object.defineProperty(canvas, 'clientHeight', { configurable: true, get: () => size.height });
  canvas.getContext = ((kind: string) => (kind === 'webgl2' ? gl : null)) as HTMLCanvasElement['getContext'];
  return canvas;
}
