// The runner page's own script: the trusted layer over this document, its canvas and the worker's
// script that the page carries in its "worker-source" element.
import { dataUrl } from './protocol';
import { createRunner, type WindowMessage, type WorkerLike } from './runner';

const canvas = document.querySelector('canvas')!;

const runner = createRunner({
  now: () => performance.now(),
  hidden: () => document.hidden,
  fromParent: (source) => source === window.parent,
  stopListening: () => window.removeEventListener('message', onWindowMessage),
  offscreen: () => canvas.transferControlToOffscreen(),
  probeOffscreen: () => void new OffscreenCanvas(1, 1),
  // A data: URL, because blob: worker scripts are refused from the page's opaque origin.
  startWorker: () =>
    new Worker(dataUrl(document.getElementById('worker-source')!.textContent ?? ''), { type: 'module' }) as unknown as WorkerLike,
});

function onWindowMessage(event: MessageEvent) {
  runner.onWindowMessage(event as unknown as WindowMessage);
}

window.addEventListener('message', onWindowMessage);
