import { useEffect, useLayoutEffect, useRef } from 'react';
import type { Events } from './bindings';
import type { EventName, EventRecord, UnlistenFn } from './ipc';

/** An event of the generated `events` map. */
export interface TypedEvent<E extends EventName> {
  name: E;
  listen: (handler: (record: EventRecord<Events[E]>) => void) => Promise<UnlistenFn>;
}

/**
 * Listens to `event` while the calling component is mounted. The handler may change between
 * renders: the subscription calls the latest one and is not renewed for it.
 *
 * Subscribing is asynchronous: when the component unmounts before the core has confirmed the
 * subscription (as React's StrictMode does to every effect once), the subscription is dropped as
 * soon as it is confirmed, and nothing is delivered to the unmounted component meanwhile.
 */
export function useEvent<E extends EventName>(event: TypedEvent<E>, handler: (record: EventRecord<Events[E]>) => void): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | undefined;
    event
      .listen((record) => {
        if (mounted) latest.current(record);
      })
      .then(
        (stop) => {
          if (mounted) unlisten = stop;
          else stop();
        },
        (error: unknown) => console.error(`listening to ${event.name} failed:`, error),
      );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, [event]);
}
