// The hidden preview window: it draws nothing. For each request of the core it runs the module in
// a sandbox in preview mode over one breath cycle in virtual time, gathers the snapshots and
// timings, marks where the phase counter would stand when asked, and answers the core.
import { useEffect, useState } from 'react';
import { commands, events } from '../lib/commands';
import { log, LogLevel } from '../lib/ipc';
import { useEvent } from '../lib/useEvent';
import type { CustomVisualizationPreviewRequested, CustomVisualizationPreviewResult } from '../lib/bindings';
import { connectSandbox, type ErrorReport, type PreviewStats } from '../lib/visualization-sandbox';
import { customVisualizationService } from '../providers/visualizations';
import { previewCaptures, previewFrames, previewSequence, previewSession, toBase64 } from './preview-model';

export const PREVIEW_TIMEOUT_MS = 30_000;

const failure = (error: ErrorReport): CustomVisualizationPreviewResult => ({ error, frames: [], stats: null });

async function markCounter(png: ArrayBuffer, offset: { x: number; y: number }): Promise<ArrayBuffer> {
  const bitmap = await createImageBitmap(new Blob([png], { type: 'image/png' }));
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const g = canvas.getContext('2d');
  if (!g) throw new Error('no 2D context');
  g.drawImage(bitmap, 0, 0);
  const s = Math.min(canvas.width, canvas.height);
  const cx = canvas.width / 2 + offset.x * s;
  const cy = canvas.height / 2 + offset.y * s;
  const r = s >= 512 ? 18 : 12;
  const k = 0.6 * r;
  g.beginPath();
  g.arc(cx, cy, r, 0, Math.PI * 2);
  for (const [dx, dy] of [
    [1, 0],
    [-1, 0],
    [0, 1],
    [0, -1],
  ]) {
    g.moveTo(cx + dx * (r - k / 2), cy + dy * (r - k / 2));
    g.lineTo(cx + dx * (r + k), cy + dy * (r + k));
  }
  g.moveTo(cx - 2, cy);
  g.lineTo(cx + 2, cy);
  g.moveTo(cx, cy - 2);
  g.lineTo(cx, cy + 2);
  g.lineCap = 'round';
  g.strokeStyle = 'rgba(0, 0, 0, 0.85)';
  g.lineWidth = 4;
  g.stroke();
  g.strokeStyle = '#ffe14d';
  g.lineWidth = 2;
  g.stroke();
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('the image could not be encoded');
  return blob.arrayBuffer();
}

const statsRecord = (s: PreviewStats) => ({
  frames: s.frames,
  avg_render_ms: s.avgRenderMs,
  max_render_ms: s.maxRenderMs,
  avg_frame_ms: s.avgFrameMs,
  max_frame_ms: s.maxFrameMs,
  gpu: s.gpu ? { webgl2: s.gpu.webgl2, float_render_targets: s.gpu.floatRenderTargets, max_texture_size: s.gpu.maxTextureSize } : null,
});

/** Runs one preview; resolves with the result, or with nothing when aborted. */
export function renderPreview(
  request: CustomVisualizationPreviewRequested,
  signal: AbortSignal,
): Promise<CustomVisualizationPreviewResult | null> {
  return new Promise((resolve) => {
    const { width, height, background, counter_offset } = request;
    const sequence = previewSequence(request.pattern);
    const session = previewSession(request.pattern);
    const frames = previewFrames(sequence);
    const captures = previewCaptures(sequence, frames);

    const container = document.createElement('div');
    Object.assign(container.style, {
      position: 'fixed',
      left: '-10000px',
      top: '0',
      width: `${width}px`,
      height: `${height}px`,
      visibility: 'hidden',
    });
    document.body.append(container);

    let done = false;
    const finish = (result: CustomVisualizationPreviewResult | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      signal.removeEventListener('abort', onAbort);
      connection.close();
      container.remove();
      resolve(result);
    };
    const onAbort = () => finish(null);

    const connection = connectSandbox({
      container,
      runnerUrl: customVisualizationService.runnerUrl,
      source: request.source,
      size: () => ({ width, height, dpr: 1 }),
      preview: true,
      loadLibrary: customVisualizationService.loadLibrary,
      watchMemory: customVisualizationService.watchMemory,
      onReady: (h) => h.post({ type: 'sequences', sequences: [sequence], session }),
      onMessage: (message) => {
        if (message.type === 'started') {
          connection.post({ type: 'preview', frames, captures: captures.map((c) => c.index), background });
          return;
        }
        if (message.images.length !== captures.length) {
          finish(failure({ kind: 'error', message: 'The preview returned the wrong number of frames.', stack: null }));
          return;
        }
        const images = counter_offset
          ? Promise.all(message.images.map((png) => markCounter(png, counter_offset)))
          : Promise.resolve(message.images);
        images.then(
          (marked) =>
            finish({
              error: null,
              frames: marked.map((png, i) => ({ label: captures[i].label, png_base64: toBase64(png) })),
              stats: statsRecord(message.stats),
            }),
          (error: unknown) =>
            finish(failure({ kind: 'error', message: `The preview could not mark the counter: ${String(error)}`, stack: null })),
        );
      },
      onFail: (error) => finish(failure(error)),
    });
    const timer = setTimeout(
      () =>
        finish(
          failure({ kind: 'timeout', message: `The preview did not finish within ${PREVIEW_TIMEOUT_MS / 1000} seconds.`, stack: null }),
        ),
      PREVIEW_TIMEOUT_MS,
    );
    if (signal.aborted) finish(failure({ kind: 'timeout', message: 'The preview was cancelled.', stack: null }));
    else signal.addEventListener('abort', onAbort);
  });
}

export default function PreviewRoot() {
  // The requests being drawn, by id; all are abandoned when the page goes.
  const [inFlight] = useState(() => new Map<number, AbortController>());
  useEffect(
    () => () => {
      for (const abort of inFlight.values()) abort.abort();
    },
    [inFlight],
  );

  const onRequest = async (request: CustomVisualizationPreviewRequested) => {
    const id = request.request_id;
    try {
      const abort = new AbortController();
      inFlight.set(id, abort);
      void log(LogLevel.Info, `preview ${id} started`);
      const result = await renderPreview(request, abort.signal);
      inFlight.delete(id);
      if (!result) return;
      await commands
        .customVisualizationPreviewComplete(id, result)
        .catch((error: unknown) => log(LogLevel.Error, `failed to deliver preview ${id}: ${String(error)}`));
    } catch (error) {
      void log(LogLevel.Error, `preview ${id} crashed: ${String(error)}`);
    }
  };

  // The core sends requests once both listeners are in place and the page has said so.
  const [listening, setListening] = useState(0);
  const subscribed = {
    onListening: () => setListening((n) => n + 1),
    onFailure: (error: unknown) => void failedToStart(error),
  };
  useEvent(events.customVisualizationPreviewRequested, (record) => void onRequest(record.payload), subscribed);
  useEvent(events.customVisualizationPreviewCancelled, (record) => inFlight.get(record.payload.request_id)?.abort(), subscribed);
  useEffect(() => {
    if (listening === 2) commands.customVisualizationPreviewHostReady().catch(failedToStart);
  }, [listening]);
  return null;
}

function failedToStart(error: unknown) {
  return log(LogLevel.Error, `visualization preview host failed to start: ${String(error)}`);
}
