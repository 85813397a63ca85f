// The bridge that the shell injects into the page as `window.__ZEDUV_IPC__` (its type is declared
// with the generated bindings): commands and events by name, and channels. It knows no command's
// types; the generated bindings call it with theirs, and `ipc.ts` offers it typed by name.

/** What a listener receives: the event's name, the listener's id and the payload. */
export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

type Bridge = NonNullable<Window['__ZEDUV_IPC__']>;
type BridgeChannel = ReturnType<Bridge['channel']>;

export function bridge(): Bridge {
  const ipc = window.__ZEDUV_IPC__;
  if (!ipc) throw new Error('the desktop shell bridge is not available in this page');
  return ipc;
}

/** Calls a command; resolves with its JSON result unchanged, rejects with the core's error text. */
export function invoke<R>(command: string, args: object): Promise<R> {
  return bridge().invoke(command, args) as Promise<R>;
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
  // An event may arrive before the subscription resolves: it finds no `unlisten` yet.
  let unlisten: UnlistenFn | undefined = undefined;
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
