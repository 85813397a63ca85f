// The window's copy of the settings: in the query cache under ["settings"], shown at once when
// edited, saved after a quiet period, and replaced by the core's copy when others change it.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, type ReactNode } from 'react';
import type { Settings } from '../lib/bindings';
import { events } from '../lib/commands';
import { useQuery, useQueryClient } from '../lib/query/hooks';
import { useEvent } from '../lib/useEvent';
import { queryKeys } from '../lib/queries';

export interface SettingsValue {
  settings: Settings;
  /** Applies `change` at once and saves the result after the quiet period. */
  update: (change: (current: Settings) => Settings) => void;
  /** Saves a whole record now; settles with the core's answer. */
  save: (settings: Settings) => Promise<void>;
}

const SettingsContext = createContext<SettingsValue | null>(null);

export interface SettingsProviderProps {
  initial: Settings;
  load: () => Promise<Settings>;
  persist: (settings: Settings) => Promise<unknown>;
  saveDelayMs: number;
  onError?: (error: unknown) => void;
  children?: ReactNode;
}

export function SettingsProvider({ initial, load, persist, saveDelayMs, onError, children }: SettingsProviderProps) {
  const client = useQueryClient();
  // The pending save, the saves in flight, and whether the cache may now differ from what the
  // core holds: a save failed, or a change notice was passed over while saving. Once nothing is
  // pending or in flight, such a cache is read back from the core once. And the changes made here,
  // counted: a read from the core that started before one of them answers what the core held then,
  // and must not put back the value the user has just changed (a quick run of changes would lose
  // one). The change stays; the read is made again once it has been saved.
  const sync = useRef({ pending: null as ReturnType<typeof setTimeout> | null, inFlight: 0, doubtful: false, changes: 0 });
  const query = useQuery<Settings>({
    queryKey: queryKeys.settings,
    queryFn: async () => {
      const before = sync.current.changes;
      const read = await load();
      if (sync.current.changes === before) return read;
      sync.current.doubtful = true;
      return client.getQueryData<Settings>(queryKeys.settings) ?? read;
    },
    initialData: initial,
    staleTime: Infinity,
  });
  const latest = useRef({ persist, onError, saveDelayMs, seen: query.data ?? initial });
  latest.current = { persist, onError, saveDelayMs, seen: query.data ?? latest.current.seen };

  const refetch = useCallback(() => {
    void client.refetchQueries({ queryKey: queryKeys.settings, exact: true });
  }, [client]);

  const settle = useCallback(() => {
    const s = sync.current;
    if (s.doubtful && s.pending === null && s.inFlight === 0) {
      s.doubtful = false;
      refetch();
    }
  }, [refetch]);

  const persistNow = useCallback(
    async (settings: Settings) => {
      const s = sync.current;
      s.inFlight += 1;
      try {
        await latest.current.persist(settings);
        s.inFlight -= 1;
        settle();
      } catch (error) {
        s.inFlight -= 1;
        s.doubtful = true;
        settle();
        throw error;
      }
    },
    [settle],
  );

  const cancelPending = () => {
    const s = sync.current;
    if (s.pending !== null) clearTimeout(s.pending);
    s.pending = null;
  };

  const update = useCallback(
    (change: (current: Settings) => Settings) => {
      const current = client.getQueryData<Settings>(queryKeys.settings) ?? latest.current.seen;
      const next = change(current);
      sync.current.changes += 1;
      client.setQueryData(queryKeys.settings, next);
      cancelPending();
      const run = () => {
        sync.current.pending = null;
        persistNow(next).catch((error: unknown) => (latest.current.onError ?? console.error)(error));
      };
      if (latest.current.saveDelayMs <= 0) run();
      else sync.current.pending = setTimeout(run, latest.current.saveDelayMs);
    },
    [client, persistNow],
  );

  const save = useCallback(
    (settings: Settings) => {
      cancelPending();
      sync.current.changes += 1;
      client.setQueryData(queryKeys.settings, settings);
      return persistNow(settings);
    },
    [client, persistNow],
  );

  // Changes made elsewhere (another window, an MCP tool, or this window's own save).
  useEvent(events.settingsChanged, () => {
    const s = sync.current;
    if (s.pending !== null || s.inFlight > 0) s.doubtful = true;
    else refetch();
  });

  useEffect(() => () => cancelPending(), []);

  const settings = query.data ?? latest.current.seen;
  const value = useMemo(() => ({ settings, update, save }), [settings, update, save]);
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsValue {
  const value = useContext(SettingsContext);
  if (!value) throw new Error('useSettings must be used within a SettingsProvider');
  return value;
}
