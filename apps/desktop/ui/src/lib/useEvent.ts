import { useEffect, useLayoutEffect, useRef } from 'react';
import type { Events } from './bindings';
import type { EventName, EventRecord, UnlistenFn } from './ipc';

/** An event of the generated `events` map. */
export interface TypedEvent<E extends EventName> {
  name: E;
  listen: (handler: (record: EventRecord<Events[E]>) => void) => Promise<UnlistenFn>;
}

/** What the caller hears about the subscription itself, while it is mounted. */
export interface Subscribed {
  /** The core has confirmed the subscription. */
  onListening?: () => void;
  /** The subscription failed; without this, the failure goes to the console. */
  onFailure?: (error: unknown) => void;
}

/**
 * Listens to `event` while the calling component is mounted; no event (null) listens to nothing.
 * The handler may change between renders: the subscription calls the latest one and is not renewed
 * for it.
 *
 * Subscribing is asynchronous: when the component unmounts before the core has confirmed the
 * subscription (as React's StrictMode does to every effect once), the subscription is dropped as
 * soon as it is confirmed, and nothing is delivered to the unmounted component meanwhile.
 */
export function useEvent<E extends EventName>(
  event: TypedEvent<E> | null,
  handler: (record: EventRecord<Events[E]>) => void,
  subscribed: Subscribed = {},
): void {
  const latest = useRef({ handler, subscribed });
  useLayoutEffect(() => {
    latest.current = { handler, subscribed };
  });
  useEffect(() => {
    if (!event) return;
    let mounted = true;
    let unlisten: (() => void) | undefined;
    event
      .listen((record) => {
        if (mounted) latest.current.handler(record);
      })
      .then(
        (stop) => {
          if (!mounted) return stop();
          unlisten = stop;
          latest.current.subscribed.onListening?.();
        },
        (error: unknown) => {
          if (!mounted) return;
          const { onFailure } = latest.current.subscribed;
          if (onFailure) onFailure(error);
          else console.error(`listening to ${event.name} failed:`, error);
        },
      );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, [event]);
}
