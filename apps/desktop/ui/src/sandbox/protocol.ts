// What the app page, the runner page and its worker say to each other, and the checks both ends
// put on it: the runner checks everything its worker posts (user code shares the worker's scope),
// and the app page checks everything the runner posts again.

import type { Size } from './contract';

export const MAX_MESSAGE_CHARS = 4000;
export const MAX_STACK_CHARS = 16000;
export const MAX_PREVIEW_IMAGES = 12;
export const MAX_IMAGE_BYTES = 4 * 1024 * 1024;
export const PNG_SIGNATURE: readonly number[] = [137, 80, 78, 71, 13, 10, 26, 10];
export const ERROR_KINDS = ['error', 'timeout', 'unsupported'] as const;

export type ErrorKind = (typeof ERROR_KINDS)[number];
export interface ErrorReport {
  kind: ErrorKind;
  message: string;
  stack: string | null;
}

export const isErrorKind = (value: unknown): value is ErrorKind => ERROR_KINDS.includes(value as ErrorKind);

export interface GpuCapabilities {
  webgl2: boolean;
  floatRenderTargets: boolean;
  maxTextureSize: number;
}

export interface PreviewStats {
  frames: number;
  avgRenderMs: number;
  maxRenderMs: number;
  avgFrameMs: number;
  maxFrameMs: number;
  gpu: GpuCapabilities | null;
}

/** A library as "start" offers it to the worker. */
export interface LibraryEntry {
  name: string;
  contextKey: string;
  dependsOn: string[];
  guarded: boolean;
  /** Export name to why it is left out and what to use instead. */
  unavailable: Record<string, string>;
}

export type PreviewBackground = 'dark' | 'light' | 'transparent';

/** The app page to the runner, on the port; the runner relays all but "start" unchanged. */
export type AppMessage =
  | { type: 'start'; source: string; size: Size; preview: boolean; libraries: LibraryEntry[] }
  | { type: 'frame'; state: unknown }
  | { type: 'sequences'; sequences: unknown; session: unknown }
  | { type: 'resize'; size: Size }
  | { type: 'library'; name: string; buffer?: ArrayBuffer; error?: string }
  | { type: 'preview'; frames: unknown[]; captures: number[]; background: PreviewBackground }
  | { type: 'snapshot'; longestSide: number }
  | { type: 'dispose' };

/** The runner to its worker: "start" with the canvas to draw on, then the app's messages. */
export type ToWorker =
  | { type: 'start'; canvas: OffscreenCanvas | null; source: unknown; size: unknown; preview: boolean; libraries: unknown }
  | Exclude<AppMessage, { type: 'start' }>;

/** The worker to the runner; untrusted by the runner. */
export type FromWorker =
  | { type: 'heartbeat' }
  | { type: 'started' }
  | { type: 'needLibrary'; name: string }
  | { type: 'previewResult'; images: ArrayBuffer[]; stats: PreviewStats }
  | { type: 'snapshotResult'; image: ArrayBuffer }
  | { type: 'error'; kind: 'error'; message: string; stack: string | null };

/** The runner to the app page, on the port. */
export type RunnerToApp =
  | { type: 'ready' }
  | { type: 'started' }
  | { type: 'heartbeat' }
  | { type: 'needLibrary'; name: string }
  | { type: 'previewResult'; images: ArrayBuffer[]; stats: PreviewStats }
  | { type: 'snapshotResult'; image: ArrayBuffer }
  | ({ type: 'error' } & ErrorReport);

/** A script as a data: URL, the one kind the runner's policy lets its worker load and import. */
export function dataUrl(text: string): string {
  return 'data:text/javascript;charset=utf-8,' + encodeURIComponent(text);
}

/**
 * The text cut to `max` UTF-16 units, never inside a surrogate pair, with no lone surrogate
 * left: the core's strict JSON reader would refuse the whole report.
 */
export function cutText(text: string, max: number): string {
  let out = text;
  if (out.length > max) {
    let end = max;
    const last = out.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end -= 1;
    out = out.slice(0, end);
  }
  const wellFormed = (out as string & { toWellFormed?: () => string }).toWellFormed;
  return typeof wellFormed === 'function' ? wellFormed.call(out) : out;
}

/** A byte buffer of at most `MAX_IMAGE_BYTES` that starts with the PNG signature. */
export function isPng(value: unknown): value is ArrayBuffer {
  // Tagged rather than `instanceof`: a buffer that crossed a port may come from another realm.
  if (Object.prototype.toString.call(value) !== '[object ArrayBuffer]') return false;
  const buffer = value as ArrayBuffer;
  if (buffer.byteLength < 8 || buffer.byteLength > MAX_IMAGE_BYTES) return false;
  const head = new Uint8Array(buffer, 0, 8);
  return PNG_SIGNATURE.every((b, i) => head[i] === b);
}

const finite = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The stats rebuilt from what was sent: finite numbers, booleans only when exactly true. */
export function checkedStats(value: unknown): PreviewStats {
  const s = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const g = s.gpu && typeof s.gpu === 'object' ? (s.gpu as Record<string, unknown>) : null;
  return {
    frames: finite(s.frames),
    avgRenderMs: finite(s.avgRenderMs),
    maxRenderMs: finite(s.maxRenderMs),
    avgFrameMs: finite(s.avgFrameMs),
    maxFrameMs: finite(s.maxFrameMs),
    gpu: g
      ? { webgl2: g.webgl2 === true, floatRenderTargets: g.floatRenderTargets === true, maxTextureSize: finite(g.maxTextureSize) }
      : null,
  };
}
