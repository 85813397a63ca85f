// The worker's script as the runner page starts it. What it needs from its global scope is taken
// here, before the user's module runs in (and may replace) that scope.
import { captureCanvas, gpuCapabilities, runWorker, withoutStorage } from './worker';

interface DedicatedScope {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  addEventListener(type: string, listener: (event: Event) => void): void;
  requestAnimationFrame?: (callback: (timestamp: number) => void) => number;
}

withoutStorage(self);
const scope = self as unknown as DedicatedScope;
const requestFrame = scope.requestAnimationFrame;

runWorker({
  post: scope.postMessage.bind(scope),
  listen: scope.addEventListener.bind(scope),
  frame: typeof requestFrame === 'function' ? requestFrame.bind(scope) : (callback) => setTimeout(() => callback(performance.now()), 16),
  importModule: (url) => import(/* @vite-ignore */ url),
  capture: captureCanvas,
  newCanvas: (width, height) => new OffscreenCanvas(width, height),
  gpu: gpuCapabilities,
});
