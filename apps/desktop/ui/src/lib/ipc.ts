// The page's side of the desktop shell: commands, events, channels, and what the shell tells the
// page about itself. Everything goes through the bridge that the shell injects into the page as
// `window.__ZEDUV_IPC__`; nothing else in the page talks to the core.

interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: EventRecord<unknown>) => void): Promise<() => Promise<void>>;
  emit(event: string, payload?: unknown): Promise<void>;
  channel(onmessage: (message: unknown) => void): BridgeChannel;
  readonly label: string;
  readonly os: string;
}

interface BridgeChannel {
  readonly id: number;
  onmessage: (message: unknown) => void;
  close(): void;
  toJSON(): string;
}

declare global {
  interface Window {
    __ZEDUV_IPC__?: Bridge;
  }
}

/** What a listener receives: the event's name, the listener's id and the payload. */
export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

function bridge(): Bridge {
  const ipc = window.__ZEDUV_IPC__;
  if (!ipc) throw new Error('the desktop shell bridge is not available in this page');
  return ipc;
}

/**
 * Calls a core command with an object of camelCase arguments. Resolves with the command's JSON
 * result unchanged; rejects with the core's error text unchanged.
 */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(command, args) as Promise<T>;
}

/** Listens to an event from any window or the core; resolves once the core has the subscription. */
export async function listen<T>(event: string, handler: (event: EventRecord<T>) => void): Promise<UnlistenFn> {
  const unlisten = await bridge().listen(event, handler as (event: EventRecord<unknown>) => void);
  return () => {
    void unlisten().catch(() => {});
  };
}

/** Like `listen`, but unsubscribes itself before calling the handler the first time. */
export async function once<T>(event: string, handler: (event: EventRecord<T>) => void): Promise<UnlistenFn> {
  let done = false;
  let unlisten: UnlistenFn | undefined;
  unlisten = await listen<T>(event, (record) => {
    if (done) return;
    done = true;
    unlisten?.();
    handler(record);
  });
  return () => {
    done = true;
    unlisten?.();
  };
}

/** Sends an event to the core and to every window. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return bridge().emit(event, payload ?? null);
}

/**
 * A streaming channel passed as a command argument: the core sends numbered messages and they
 * reach `onmessage` in order.
 */
export class Channel<T> {
  readonly #inner: BridgeChannel;

  constructor(onmessage?: (message: T) => void) {
    this.#inner = bridge().channel((message) => this.onmessage(message as T));
    if (onmessage) this.onmessage = onmessage;
  }

  onmessage: (message: T) => void = () => {};

  get id(): number {
    return this.#inner.id;
  }

  /** Stops delivery; the core's next send finds the channel gone. */
  close(): void {
    this.#inner.close();
  }

  toJSON(): string {
    return this.#inner.toJSON();
  }
}

/** The label of the window that hosts this page. */
export function windowLabel(): string {
  return bridge().label;
}

/** The operating system's name as the shell reports it ("linux"). */
export function osName(): string {
  return bridge().os;
}

export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export function appName(): Promise<string> {
  return invoke<string>('plugin:app|name');
}

export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

// The caller's location from the stack: "function@file:line:column" of the first frame outside
// this module.
function callerLocation(): string | undefined {
  const stack = new Error().stack?.split('\n') ?? [];
  const frame = stack.slice(1).find((line) => !line.includes('/lib/ipc.'));
  return frame?.trim() || undefined;
}

/** Writes a record to the core's log (target "webview" or "webview::<location>"). */
export function log(level: LogLevel, message: string): Promise<void> {
  const location = callerLocation();
  return invoke<null>('plugin:log|log', location ? { level, message, location } : { level, message }).then(() => {});
}
