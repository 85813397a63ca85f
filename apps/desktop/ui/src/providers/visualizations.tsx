// The custom visualization service as the window roots reach it: the commands of the stored
// visualizations, their change notices, and the loader of the libraries a module may declare.
import { createContext, useContext, useEffect, type ReactNode } from 'react';
import { commands, events } from '../lib/commands';
import type { CustomVisualizationSummary, Events } from '../lib/bindings';
import { useQuery, useQueryClient } from '../lib/query/hooks';
import { loadLibrary } from '../components/visualization/sandbox';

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
  subscribe: (callback: (change: Events['custom-visualization-changed']) => void) => () => void;
}

export const customVisualizationService: CustomVisualizationService = {
  runnerUrl: RUNNER_URL,
  load: (id) => commands.customVisualizationFindById(id),
  list: () => commands.customVisualizationList(),
  rename: (id, name) => commands.customVisualizationRename(id, name),
  setShowCounter: (id, show) => commands.customVisualizationSetShowCounter(id, show),
  remove: (id) => commands.customVisualizationDelete(id).then(() => {}),
  loadLibrary,
  reportError: (id, revision, error) => {
    commands.customVisualizationReportError(id, revision, error).catch((e: unknown) =>
      console.error(`failed to report custom visualization ${id} error`, e),
    );
  },
  clearError: (id, revision) => {
    commands.customVisualizationClearError(id, revision).catch((e: unknown) =>
      console.error(`failed to clear custom visualization ${id} error`, e),
    );
  },
  subscribe: (callback) => {
    let stopped = false;
    let stop: (() => void) | undefined;
    events.customVisualizationChanged.listen((record) => callback(record.payload)).then(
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
