// The command bindings wrapped in the window's query cache, under the page's fixed keys.
import { useEffect, useRef } from 'react';
import type {
  BreathCyclePreset,
  BreathCyclePresetCreatePayload,
  DistributionPlatform,
  Playlist,
  PlaylistCreatePayload,
  Reminder,
  Commands,
  UpdateStatus,
} from './bindings';
import { commands, events, toolgate } from './commands';
import type { EventRecord } from './ipc';
import { usePageVisible } from './drawing/use-page-visible';
import type { QueryClient } from './query/client';
import { useMutation, useQuery, useQueryClient } from './query/hooks';
import { useEvent } from './useEvent';
import type { Events } from './bindings';

export const queryKeys = {
  settings: ['settings'] as const,
  presets: ['breath_cycle_presets'] as const,
  preset: (id: number) => ['breath_cycle_presets', id] as const,
  playlists: ['playlists'] as const,
  statistics: (query: unknown) => ['breath_session_statistics', query] as const,
  streaks: (query: unknown) => ['session_streaks', query] as const,
  streaksFamily: ['session_streaks'] as const,
  todaysProgress: ['todays_streak_completion_progress'] as const,
  insights: (query: unknown) => ['stats_insights', query] as const,
  shortcuts: ['available_shortcuts'] as const,
  toolgate: ['toolgate'] as const,
  distributionPlatform: ['distribution_platform'] as const,
  updaterStatus: ['updater_status'] as const,
};

type Args<K extends keyof Commands> = Commands[K]['args'];
type StatsQuery = Args<'get_stats_aggregation'>['query'];
type StreakQuery = Args<'get_streaks_aggregation'>['query'];
type InsightsQuery = Args<'get_stats_insights'>['query'];

// ---- event hooks ----

/** `useEvent` on "reminder-triggered", for one reminder only. */
export function useReminderTriggered(reminder: Reminder, handler: (record: EventRecord<Events['reminder-triggered']>) => void) {
  useEvent(events.reminderTriggered, (record) => {
    if ((record.payload as { reminder?: unknown } | null)?.reminder === reminder) handler(record);
  });
}

/** `useEvent` on "reminder-closed", for one reminder only. */
export function useReminderClosed(reminder: Reminder, handler: (record: EventRecord<Events['reminder-closed']>) => void) {
  useEvent(events.reminderClosed, (record) => {
    if (record.payload?.reminder === reminder) handler(record);
  });
}

// ---- library ----

export const usePresets = () =>
  useQuery<BreathCyclePreset[]>({ queryKey: queryKeys.presets, queryFn: () => commands.breathCyclePresetFindAll() });
export const usePreset = (id: number) =>
  useQuery<BreathCyclePreset>({ queryKey: queryKeys.preset(id), queryFn: () => commands.breathCyclePresetFindById(id) });
export const usePlaylists = () => useQuery<Playlist[]>({ queryKey: queryKeys.playlists, queryFn: () => commands.playlistFindAll() });

// Invalidates `key` and waits for its refetch.
function refresh(client: ReturnType<typeof useQueryClient>, key: readonly unknown[]) {
  client.invalidateQueries({ queryKey: key });
  return client.refetchQueries({ queryKey: key });
}

export function useCreatePreset() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (entity: BreathCyclePresetCreatePayload) => commands.breathCyclePresetCreate(entity),
    onSuccess: () => refresh(client, queryKeys.presets),
  });
}
export function useUpdatePreset() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (entity: BreathCyclePreset) => commands.breathCyclePresetUpdate(entity),
    onSuccess: () => refresh(client, queryKeys.presets),
  });
}
export function useDeletePreset() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: number) => commands.breathCyclePresetDelete(id),
    // A preset's deletion can change playlists too; neither refetch is waited for.
    onSuccess: () => {
      void refresh(client, queryKeys.presets);
      void refresh(client, queryKeys.playlists);
    },
  });
}
export function useCreatePlaylist() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (entity: PlaylistCreatePayload) => commands.playlistCreate(entity),
    onSuccess: () => refresh(client, queryKeys.playlists),
  });
}
export function useUpdatePlaylist() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (entity: Playlist) => commands.playlistUpdate(entity),
    onSuccess: () => refresh(client, queryKeys.playlists),
  });
}
export function useDeletePlaylist() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: number) => commands.playlistDelete(id),
    onSuccess: () => refresh(client, queryKeys.playlists),
  });
}

// ---- statistics ----

export const loadStatistics = (query: StatsQuery) => commands.getStatsAggregation(query);
export const loadStreaks = (query: StreakQuery) => commands.getStreaksAggregation(query);
export const loadTodaysStreakCompletionProgress = () => commands.getTodaysStreakCompletionProgress();
export const loadStatsInsights = (query: InsightsQuery) => commands.getStatsInsights(query);

export const useStatistics = (query: StatsQuery) =>
  useQuery({ queryKey: queryKeys.statistics(query), queryFn: () => loadStatistics(query) });
export const useStreaks = (query: StreakQuery) => useQuery({ queryKey: queryKeys.streaks(query), queryFn: () => loadStreaks(query) });
export const useTodaysStreakCompletionProgress = () =>
  useQuery({ queryKey: queryKeys.todaysProgress, queryFn: () => loadTodaysStreakCompletionProgress() });
export const useStatsInsights = (query: InsightsQuery) =>
  useQuery({ queryKey: queryKeys.insights(query), queryFn: () => loadStatsInsights(query) });

// ---- shortcuts, MCP, updates ----

const noShortcuts: never[] = [];
export const SHORTCUTS_POLL_MS = 10_000;
export const MCP_POLL_MS = 2_000;

/**
 * Refetches the query under `key` every `ms` while the caller is mounted and the page can be seen
 * (at once when it shows again): a poll of a hidden page or an unseen section changes nothing.
 */
function usePollWhileShown(client: QueryClient, queryKey: readonly unknown[], ms: number) {
  const visible = usePageVisible();
  const wasVisible = useRef(visible);
  useEffect(() => {
    const shownAgain = visible && !wasVisible.current;
    wasVisible.current = visible;
    if (!visible) return;
    const refetch = () => void client.refetchQueries({ queryKey: [...queryKey], exact: true });
    if (shownAgain) refetch();
    const timer = setInterval(refetch, ms);
    return () => clearInterval(timer);
  }, [client, queryKey, ms, visible]);
}

export function useAvailableShortcuts() {
  const client = useQueryClient();
  const query = useQuery({ queryKey: queryKeys.shortcuts, retry: false, queryFn: () => commands.listAvailableShortcuts() });
  usePollWhileShown(client, queryKeys.shortcuts, SHORTCUTS_POLL_MS);
  return { shortcuts: query.data ?? noShortcuts, isFetched: query.dataUpdatedAt > 0 };
}

export function useMcpServer() {
  const client = useQueryClient();
  usePollWhileShown(client, queryKeys.toolgate, MCP_POLL_MS);
  const query = useQuery({
    queryKey: queryKeys.toolgate,
    queryFn: async () => {
      const [status, configs] = await Promise.all([toolgate.status(), toolgate.connectionConfigs()]);
      return { status, configs };
    },
  });
  const rotateToken = useMutation({
    mutationFn: () => toolgate.rotateToken(),
    onSuccess: () => refresh(client, queryKeys.toolgate),
  });
  return { status: query.data?.status ?? null, configs: query.data?.configs ?? null, rotateToken };
}

const idleStatus: UpdateStatus = { state: 'idle' };

export function useUpdateChannel() {
  const client = useQueryClient();
  const platform = useQuery<DistributionPlatform>({
    queryKey: queryKeys.distributionPlatform,
    staleTime: Infinity,
    queryFn: () => commands.getDistributionPlatform(),
  });
  const status = useQuery<UpdateStatus>({
    queryKey: queryKeys.updaterStatus,
    staleTime: Infinity,
    queryFn: () => commands.updaterStatus(),
  });
  useEvent(events.updateStatus, (record) => client.setQueryData(queryKeys.updaterStatus, record.payload));
  if (platform.data === 'MacAppStore') return { updateChannel: 'MacAppStore' as const };
  // A build without an update server: its updates come with the system's packages.
  if (platform.data === 'SystemPackages') return { updateChannel: 'SystemPackages' as const };
  return {
    updateChannel: 'BuiltInUpdater' as const,
    // Until the platform answers, the updater's controls are not shown: a build without an
    // update server would otherwise offer them for a moment.
    platformKnown: platform.data !== undefined,
    status: status.data ?? idleStatus,
    checkForUpdate: () => commands.updaterCheck(),
    downloadUpdate: () => commands.updaterDownload(),
    restartToUpdate: () => commands.updaterRestartToUpdate(),
  };
}
