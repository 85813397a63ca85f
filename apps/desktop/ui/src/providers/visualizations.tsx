// The custom visualization service as the window roots reach it: the commands of the stored
// visualizations, their change notices, and the loader of the libraries a module may declare.
import { createContext, useContext, useEffect, type ReactNode } from 'react';
import { commands, events } from '../lib/commands';
import type { CustomVisualizationSummary, Events } from '../lib/bindings';
import { useQuery, useQueryClient } from '../lib/query/hooks';
import { loadLibrary, type MemoryWatch } from '../lib/visualization-sandbox';

export const RUNNER_URL = 'viviz-ozezazi://localhost/runner.html';

type ErrorReport = Parameters<typeof commands.customVisualizationReportError>[2];

export interface CustomVisualizationService {
  runnerUrl: string;
  load: (id: number) => Promise<unknown>;
  list: () => Promise<unknown>;
  rename: (id: number, name: string) => Promise<unknown>;
  setShowCounter: (id: number, showCounter: boolean) => Promise<unknown>;
  remove: (id: number) => Promise<void>;
  loadLibrary: (name: string) => Promise<ArrayBuffer>;
  reportError: (id: number, revision: number, error: ErrorReport) => void;
  clearError: (id: number, revision: number) => void;
  watchMemory: MemoryWatch;
  subscribe: (callback: (change: Events['custom-visualization-changed']) => void) => () => void;
}

// The runs of this page that the core watches, by the number it gave them, and the one listener
// through which it stops them.
const watchedRuns = new Map<number, (message: string) => void>();
let hearingStops: Promise<unknown> | null = null;

const watchMemory: MemoryWatch = (onStop) => {
  hearingStops ??= events.sandboxMemoryExceeded
    .listen((record) => watchedRuns.get(record.payload.run)?.(record.payload.message))
    .catch((e: unknown) => console.error('listening for sandbox-memory-exceeded failed', e));
  let ended = false;
  let run: number | null = null;
  const unwatch = (id: number) =>
    commands.unwatchSandboxMemory(id).catch((e: unknown) => console.error(`failed to end the memory watch ${id}`, e));
  commands.watchSandboxMemory().then(
    (id) => {
      if (ended) void unwatch(id);
      else {
        run = id;
        watchedRuns.set(id, onStop);
      }
    },
    (e: unknown) => console.error('failed to watch the memory of a custom visualization', e),
  );
  return () => {
    if (ended) return;
    ended = true;
    if (run === null) return;
    watchedRuns.delete(run);
    void unwatch(run);
  };
};

export const customVisualizationService: CustomVisualizationService = {
  runnerUrl: RUNNER_URL,
  load: (id) => commands.customVisualizationFindById(id),
  list: () => commands.customVisualizationList(),
  rename: (id, name) => commands.customVisualizationRename(id, name),
  setShowCounter: (id, show) => commands.customVisualizationSetShowCounter(id, show),
  remove: (id) => commands.customVisualizationDelete(id).then(() => {}),
  loadLibrary,
  reportError: (id, revision, error) => {
    commands
      .customVisualizationReportError(id, revision, error)
      .catch((e: unknown) => console.error(`failed to report custom visualization ${id} error`, e));
  },
  clearError: (id, revision) => {
    commands
      .customVisualizationClearError(id, revision)
      .catch((e: unknown) => console.error(`failed to clear custom visualization ${id} error`, e));
  },
  watchMemory,
  subscribe: (callback) => {
    let stopped = false;
    let stop: (() => void) | undefined;
    events.customVisualizationChanged
      .listen((record) => callback(record.payload))
      .then(
        (unlisten) => (stopped ? unlisten() : (stop = unlisten)),
        () => {},
      );
    return () => {
      stopped = true;
      stop?.();
    };
  },
};

const ServiceContext = createContext<CustomVisualizationService | null>(null);

export function CustomVisualizationProvider({
  service = customVisualizationService,
  children,
}: {
  service?: CustomVisualizationService;
  children?: ReactNode;
}) {
  return <ServiceContext.Provider value={service}>{children}</ServiceContext.Provider>;
}

export function useCustomVisualizations(): CustomVisualizationService {
  const value = useContext(ServiceContext);
  if (!value) throw new Error('useCustomVisualizations must be used within a CustomVisualizationProvider');
  return value;
}

const LIST_KEY = ['custom_visualizations'];
const noVisualizations: CustomVisualizationSummary[] = [];

/**
 * The stored custom visualizations in the core's order, empty until the first answer, read again
 * after every change notice. A failed read keeps the last list and is written to the console.
 */
export function useCustomVisualizationList(): CustomVisualizationSummary[] {
  const service = useCustomVisualizations();
  const client = useQueryClient();
  const query = useQuery<CustomVisualizationSummary[]>({
    queryKey: LIST_KEY,
    queryFn: () => service.list() as Promise<CustomVisualizationSummary[]>,
    onError: (error) => console.error('failed to list custom visualizations', error),
  });
  useEffect(
    () =>
      service.subscribe(() => {
        client.invalidateQueries({ queryKey: LIST_KEY });
        void client.refetchQueries({ queryKey: LIST_KEY });
      }),
    [service, client],
  );
  return query.data ?? noVisualizations;
}
