// The notification window: the card the core sends, taken away when answered or one second
// before the core stops waiting for it. The core decides when a card has waited long enough: the
// card's countdown only shows the time, and an unanswered card goes without an answer. Each
// answer carries the number of the card it was given to, and the core hears it only for that
// card; the core announces a card only once it has stopped waiting for the one before, so a new
// card takes the place of any card still shown.
import type { BreathingPromptAction } from '@zeduv/core';
import { AnimatePresence } from 'motion/react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { events } from '../lib/commands';
import { useUpdateChannel } from '../lib/queries';
import { useEvent } from '../lib/useEvent';
import { DRAG_REGION_ATTRIBUTE } from '../lib/window';
import { ReminderCard, UpdateCard, type UpdateNotificationAction, type UpdateStatus } from './notification/cards';

interface Entry {
  id: string;
  /** The core's number of the card, sent back with the answer. */
  card: number;
  notification_type: 'BreathingPrompt' | 'UpdateReady';
  duration: number;
}

export default function NotificationRoot() {
  const [queue, setQueue] = useState<Entry[]>([]);
  // The updater's state, followed for as long as the page lives: the update card shows it.
  const channel = useUpdateChannel();
  const status = 'status' in channel ? (channel.status as UpdateStatus) : undefined;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const nextId = useRef(0);

  const remove = useCallback((id: string) => setQueue((q) => q.filter((e) => e.id !== id)), []);

  useEvent(events.notification, ({ payload }) => {
    const p = payload as { notification_type?: string; duration?: number; id?: number } | null;
    const duration = Number(p?.duration ?? 0);
    const entry: Entry = {
      id: String(++nextId.current),
      card: Number(p?.id ?? 0),
      notification_type: p?.notification_type === 'UpdateReady' ? 'UpdateReady' : 'BreathingPrompt',
      duration,
    };
    setQueue([entry]);
    const timer = setTimeout(
      () => {
        timers.current.delete(timer);
        remove(entry.id);
      },
      Math.max(0, (duration - 1) * 1000),
    );
    timers.current.add(timer);
  });

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  // Hidden by the core (its wait is over, or the card's window never got on screen): the card goes
  // at once, without its way out, which a hidden page would not play; the next card shows alone.
  // A moment's grace: a window put on screen takes its view away for an instant.
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    const pending = timers.current;
    let grace: ReturnType<typeof setTimeout> | undefined;
    const onVisibility = () => {
      clearTimeout(grace);
      if (document.visibilityState !== 'hidden') return;
      grace = setTimeout(() => {
        if (document.visibilityState !== 'hidden') return;
        for (const timer of pending) clearTimeout(timer);
        pending.clear();
        // A card already taken away may still be on its way out: a new presence drops it too.
        setQueue([]);
        setGeneration((g) => g + 1);
      }, 250);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearTimeout(grace);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);

  // A card answers once; a card on its way out (its countdown still running) answers no more.
  const answered = useRef(new Set<string>());
  const answer = useCallback(
    (id: string, send: () => Promise<void>) => {
      if (answered.current.has(id)) return;
      answered.current.add(id);
      send().catch((error: unknown) => console.error('sending the answer failed:', error));
      remove(id);
    },
    [remove],
  );

  const first = queue[0];

  return (
    <main {...{ [DRAG_REGION_ATTRIBUTE]: '' }} data-window-root className="h-full w-full">
      <AnimatePresence key={generation} mode="wait">
        {first &&
          (first.notification_type === 'UpdateReady' ? (
            <UpdateCard
              key={first.id}
              status={status}
              onAnswer={(a: UpdateNotificationAction) =>
                answer(first.id, () => events.updateNotificationAction.emit({ id: first.card, action: a }))
              }
            />
          ) : (
            <ReminderCard
              key={first.id}
              duration={first.duration}
              onAnswer={(a: BreathingPromptAction) =>
                answer(first.id, () => events.breathingPromptAction.emit({ id: first.card, action: a }))
              }
            />
          ))}
      </AnimatePresence>
    </main>
  );
}
