// The breathing library as every window sees it.
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import type { BreathCyclePreset, BreathCyclePresetCreatePayload, Playlist, PlaylistCreatePayload } from '../lib/bindings';
import {
  useCreatePlaylist,
  useCreatePreset,
  useDeletePlaylist,
  useDeletePreset,
  usePlaylists,
  usePresets,
  useUpdatePlaylist,
  useUpdatePreset,
} from '../lib/queries';
import { presetMeta, type PresetIdentity, type PresetMeta } from '../lib/library/card-art';

export interface DataValue {
  presets: BreathCyclePreset[];
  playlists: Playlist[];
  /** False until both lists have answered once, with the lists or a failure (absent: answered). */
  libraryLoaded?: boolean;
  /** A preset's card art: its picture and the thumbnail's framing. */
  presetMeta: (preset?: PresetIdentity | null) => PresetMeta;
  createPreset: (preset: BreathCyclePresetCreatePayload) => Promise<BreathCyclePreset>;
  updatePreset: (preset: BreathCyclePreset) => Promise<void>;
  deletePreset: (id: number) => Promise<void>;
  createPlaylist: (playlist: PlaylistCreatePayload) => Promise<Playlist>;
  updatePlaylist: (playlist: Playlist) => Promise<void>;
  deletePlaylist: (id: number) => Promise<void>;
}

const DataContext = createContext<DataValue | null>(null);
const none: never[] = [];
// A list that failed for good counts as answered: the page then shows it empty rather than wait.
const answered = (query: { data: unknown; isError: boolean }) => query.data !== undefined || query.isError;

export function DataProvider({ children }: { children?: ReactNode }) {
  const presets = usePresets();
  const playlists = usePlaylists();
  const createPreset = useCreatePreset();
  const updatePreset = useUpdatePreset();
  const deletePreset = useDeletePreset();
  const createPlaylist = useCreatePlaylist();
  const updatePlaylist = useUpdatePlaylist();
  const deletePlaylist = useDeletePlaylist();
  const value = useMemo<DataValue>(
    () => ({
      presets: presets.data ?? none,
      playlists: playlists.data ?? none,
      libraryLoaded: answered(presets) && answered(playlists),
      presetMeta,
      createPreset: (p) => createPreset.mutateAsync(p),
      updatePreset: (p) => updatePreset.mutateAsync(p).then(() => {}),
      deletePreset: (id) => deletePreset.mutateAsync(id).then(() => {}),
      createPlaylist: (p) => createPlaylist.mutateAsync(p),
      updatePlaylist: (p) => updatePlaylist.mutateAsync(p).then(() => {}),
      deletePlaylist: (id) => deletePlaylist.mutateAsync(id).then(() => {}),
    }),
    // The mutation functions are stable; only the lists change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [presets.data, playlists.data, presets.status, playlists.status],
  );
  return <DataContext.Provider value={value}>{children}</DataContext.Provider>;
}

/** Gives a library of the caller's own to the tree below (the onboarding's steps). */
export function DataValueProvider({ value, children }: { value: DataValue; children?: ReactNode }) {
  return <DataContext.Provider value={value}>{children}</DataContext.Provider>;
}

export function useData(): DataValue {
  const value = useContext(DataContext);
  if (!value) throw new Error('useData must be used within a DataProvider');
  return value;
}
