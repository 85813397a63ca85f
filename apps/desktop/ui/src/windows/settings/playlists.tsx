// Playlists: the list with create and delete, and the editor whose changes save by themselves.
import { ArrowLeft, GripVertical, ListMusic, Minus, Pencil, Plus, Trash2, X } from 'lucide-react';
import { Reorder, useDragControls } from 'motion/react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation, useParams } from 'wouter';
import { LibraryCard } from '../../components/library/cards';
import { EmptyState, IconButton, Input, Label, Textarea } from '../../components/ui/basics';
import { Button } from '../../components/ui/button';
import { Tooltip } from '../../components/ui/layers';
import type { BreathCyclePreset, Playlist, PlaylistSection } from '../../lib/bindings';
import { durationText, patternLabel, playlistSeconds } from '../../lib/helpers/text';
import { playlistArtPreset, playlistStats, presetMeta, thumbnailOf } from '../../lib/library/card-art';
import { DeleteDialog } from './delete-dialog';
import { SettingsCard, useSettingsForm } from '../../components/settings/form';
import { failureText, nextSeq, playlistIdOf, playlistRecord, playlistTitle, roundsText, type WorkingPlaylist } from './logic';
import { PresetPicker, SectionPresetChooser } from './pattern-choice';

export const PLAYLIST_SAVE_DELAY_MS = 300;
const MAX_ROUNDS = 30;

export function PlaylistsSection() {
  const { playlists } = useSettingsForm();
  const params = useParams<{ playlistId?: string }>();
  const [, navigate] = useLocation();
  const id = playlistIdOf(params.playlistId);
  const playlist = id === null ? undefined : playlists.find((p) => p.id === id);
  if (playlist) {
    return (
      <SettingsCard description="Reorder sections, swap presets, and tweak details. Changes save automatically.">
        <PlaylistEditor key={playlist.id} playlist={playlist} onBack={() => navigate('/playlists')} />
      </SettingsCard>
    );
  }
  return (
    <SettingsCard description="Curated sequences of breathing presets. Build your own playlist of rhythms.">
      <PlaylistList onSelect={(p) => navigate(`/playlists/${p.id}`)} />
    </SettingsCard>
  );
}

export function PlaylistList({ onSelect }: { onSelect: (playlist: Playlist) => void }) {
  const { playlists, presets, createPlaylist, deletePlaylist } = useSettingsForm();
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Playlist | null>(null);
  const create = async () => {
    setCreating(true);
    setError(null);
    try {
      const created = await createPlaylist({ name: 'Untitled playlist', description: '', sections: [] });
      setCreating(false);
      onSelect(created);
    } catch (failure) {
      setCreating(false);
      setError(failureText(failure, 'Could not create playlist'));
    }
  };
  return (
    <div className="@container flex flex-col gap-3">
      {error && (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}
      {playlists.length === 0 ? (
        <EmptyState icon={<ListMusic />}>You don’t have any playlists yet.</EmptyState>
      ) : (
        <div className="grid grid-cols-1 gap-2 @[56rem]:grid-cols-2" data-playlist-list>
          {playlists.map((playlist) => {
            const art = playlistArtPreset(playlist, presets);
            const title = playlistTitle(playlist);
            return (
              <LibraryCard
                key={playlist.id}
                title={title}
                description={playlist.description}
                preset={art}
                imageSrc={art ? presetMeta(art).image : undefined}
                stats={playlistStats(playlist, presets)}
                onPress={() => onSelect(playlist)}
                trailing={
                  <span className="opacity-0 transition-opacity group-hover/library-card:opacity-100 focus-within:opacity-100">
                    <IconButton variant="destructive" aria-label={`Delete ${title}`} onClick={() => setDeleting(playlist)}>
                      <Trash2 />
                    </IconButton>
                  </span>
                }
              />
            );
          })}
        </div>
      )}
      <Button variant="dashed" size="sm" className="w-full" disabled={creating} onClick={create}>
        <Plus /> {creating ? 'Creating' : 'Create playlist'}
      </Button>
      <DeleteDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        item={deleting}
        onConfirm={(p) => deletePlaylist(p.id)}
        noun="playlist"
        question={(p) => (
          <>
            Delete {p.name ? <strong className="font-medium text-foreground">{p.name}</strong> : 'this playlist'}? Its sections will be
            removed too. This can’t be undone.
          </>
        )}
      />
    </div>
  );
}

/**
 * Saves the working copy 300 ms after its last change. A record counts as saved only once the core
 * accepted it: after a failure the next change, and leaving the editor, send it again, and the
 * editor says so until a save succeeds.
 */
export function usePlaylistAutosave(id: number, initial: Playlist, working: WorkingPlaylist, save: (p: Playlist) => Promise<void>) {
  const accepted = useRef(JSON.stringify(playlistRecord(id, initial)));
  const latest = useRef(working);
  latest.current = working;
  const saveRef = useRef(save);
  saveRef.current = save;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const chain = useRef<Promise<void>>(Promise.resolve());
  const [failed, setFailed] = useState(false);
  const alive = useRef(true);

  const flush = useCallback(() => {
    timer.current = null;
    const record = playlistRecord(id, latest.current);
    const text = JSON.stringify(record);
    // Saves go one after another, so an older record never lands after a newer one.
    chain.current = chain.current.then(async () => {
      if (text === accepted.current) {
        if (alive.current) setFailed(false);
        return;
      }
      try {
        await saveRef.current(record);
        accepted.current = text;
        if (alive.current) setFailed(false);
      } catch (error) {
        console.error('Failed to save playlist', error);
        if (alive.current) setFailed(true);
      }
    });
  }, [id]);

  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(flush, PLAYLIST_SAVE_DELAY_MS);
  }, [working, flush]);

  // Leaving the editor saves at once what is not saved yet.
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (timer.current) clearTimeout(timer.current);
      if (JSON.stringify(playlistRecord(id, latest.current)) !== accepted.current) flush();
    };
  }, [id, flush]);
  return { failed };
}

export function PlaylistEditor({ playlist, onBack }: { playlist: Playlist; onBack: () => void }) {
  const { presets, updatePlaylist } = useSettingsForm();
  const [working, setWorking] = useState<WorkingPlaylist>(() => ({
    name: playlist.name,
    description: playlist.description,
    sections: playlist.sections,
  }));
  const { failed } = usePlaylistAutosave(playlist.id, playlist, working, updatePlaylist);
  const change = (fn: (w: WorkingPlaylist) => WorkingPlaylist) => setWorking(fn);
  const setSections = (fn: (s: PlaylistSection[]) => PlaylistSection[]) => change((w) => ({ ...w, sections: fn(w.sections) }));
  const n = working.sections.length;
  const total = playlistSeconds({ id: playlist.id, ...working }, presets);

  return (
    <div className="flex flex-col gap-5" data-playlist-editor={playlist.id}>
      <button
        type="button"
        onClick={onBack}
        className="inline-flex w-fit cursor-pointer items-center gap-1.5 text-xs text-muted-foreground transition-colors hover:text-foreground"
      >
        <ArrowLeft className="size-3.5" /> All playlists
      </button>
      <div className="grid gap-2">
        <Label htmlFor="playlist-name">Name</Label>
        <Input
          id="playlist-name"
          maxLength={64}
          placeholder="e.g. Morning ritual"
          value={working.name}
          onChange={(e) => change((w) => ({ ...w, name: e.target.value }))}
        />
      </div>
      <div className="grid gap-2">
        <Label htmlFor="playlist-description">
          Description <span className="font-normal text-muted-foreground">(optional)</span>
        </Label>
        <Textarea
          id="playlist-description"
          rows={2}
          maxLength={240}
          placeholder="What is this playlist for?"
          value={working.description}
          onChange={(e) => change((w) => ({ ...w, description: e.target.value }))}
        />
      </div>
      {failed && (
        <p role="alert" className="rounded-lg bg-destructive/10 px-3 py-2 text-xs text-destructive">
          Could not save playlist
        </p>
      )}
      <div className="flex flex-col gap-3">
        <div className="flex items-center justify-between gap-2">
          <span className="text-sm font-medium">
            Sections <span className="text-muted-foreground">({n})</span>
            {n > 0 && <span className="ml-2 text-xs font-normal text-muted-foreground tabular-nums">≈ {durationText(total)}</span>}
          </span>
          <PresetPicker
            value={null}
            onChange={(preset) => setSections((s) => [...s, { breath_cycle_preset_id: preset.id, rounds: 4, seq: nextSeq(s) }])}
            trigger={() => (
              <Button variant="ghost" size="sm">
                <Plus /> Add Section
              </Button>
            )}
          />
        </div>
        {n === 0 ? (
          <EmptyState>No sections yet. Add one to start building this playlist.</EmptyState>
        ) : (
          <Reorder.Group
            axis="y"
            values={working.sections}
            onReorder={(next) => setSections(() => next)}
            className="flex flex-col gap-2"
            data-sections
          >
            {working.sections.map((section) => (
              <SectionRow
                key={section.seq}
                section={section}
                preset={presets.find((p) => p.id === section.breath_cycle_preset_id) ?? null}
                onChange={(next) => setSections((s) => s.map((x) => (x.seq === section.seq ? next : x)))}
                onRemove={() => setSections((s) => s.filter((x) => x.seq !== section.seq))}
              />
            ))}
          </Reorder.Group>
        )}
      </div>
    </div>
  );
}

export function RoundsStepper({ rounds, onChange }: { rounds: number; onChange: (rounds: number) => void }) {
  return (
    <div className="flex items-center gap-0.5">
      <IconButton aria-label="Fewer rounds" disabled={rounds <= 1} onClick={() => onChange(rounds - 1)}>
        <Minus />
      </IconButton>
      <Tooltip content={roundsText(rounds)}>
        <span className="min-w-8 text-center text-xs font-medium tabular-nums" data-rounds>
          {rounds}×
        </span>
      </Tooltip>
      <IconButton aria-label="More rounds" disabled={rounds >= MAX_ROUNDS} onClick={() => onChange(rounds + 1)}>
        <Plus />
      </IconButton>
    </div>
  );
}

export function SectionRow({
  section,
  preset,
  onChange,
  onRemove,
}: {
  section: PlaylistSection;
  preset: BreathCyclePreset | null;
  onChange: (section: PlaylistSection) => void;
  onRemove: () => void;
}) {
  const controls = useDragControls();
  const [choosing, setChoosing] = useState(false);
  return (
    <Reorder.Item
      value={section}
      dragListener={false}
      dragControls={controls}
      className="relative flex items-center gap-3 rounded-xl border bg-background/70 p-2 pr-3 backdrop-blur-sm"
      data-section-preset={section.breath_cycle_preset_id}
    >
      <button
        type="button"
        aria-label="Drag to reorder"
        className="flex h-9 w-6 shrink-0 cursor-grab touch-none items-center justify-center rounded-md text-muted-foreground hover:bg-muted active:cursor-grabbing"
        onPointerDown={(e) => controls.start(e)}
      >
        <GripVertical className="size-4" />
      </button>
      {preset && <img src={thumbnailOf(presetMeta(preset).image)} alt="" className="size-9 shrink-0 rounded-md object-cover" />}
      <div className="flex min-w-0 grow flex-col">
        {preset ? (
          <span className="truncate text-sm">{preset.label}</span>
        ) : (
          <span className="truncate text-sm text-muted-foreground italic">Unknown preset</span>
        )}
        {preset && <span className="text-xs text-muted-foreground tabular-nums">{patternLabel(preset.pattern)}</span>}
      </div>
      <RoundsStepper rounds={section.rounds} onChange={(rounds) => onChange({ ...section, rounds })} />
      {preset && (
        <IconButton aria-label="Change preset" onClick={() => setChoosing(true)}>
          <Pencil />
        </IconButton>
      )}
      <Button variant="ghost" size="icon-sm" aria-label="Remove section" onClick={onRemove}>
        <X />
      </Button>
      {preset && (
        <SectionPresetChooser
          open={choosing}
          onOpenChange={setChoosing}
          currentPreset={preset}
          currentRounds={section.rounds}
          onSelect={(p, rounds) => onChange({ ...section, breath_cycle_preset_id: p.id, rounds })}
        />
      )}
    </Reorder.Item>
  );
}
