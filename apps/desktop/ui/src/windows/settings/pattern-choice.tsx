// What a session plays: "What plays" with its preset or playlist choice and "Session Length", and
// the pickers other screens reuse (preset list, preset popover, playlist choice, section chooser).
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactElement, type ReactNode } from 'react';
import { useLocation } from 'wouter';
import { EAGER_ENTRIES, LazyEntry, LibraryCard } from '../../components/library/cards';
import { EmptyState, IconButton } from '../../components/ui/basics';
import { Button } from '../../components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Popover,
  PopoverContent,
  PopoverListItem,
  PopoverTrigger,
  SegmentedControl,
  Tooltip,
} from '../../components/ui/layers';
import { ValueSlider } from '../../components/ui/value-slider';
import type {
  BreathCyclePattern,
  BreathCyclePreset,
  BreathCyclePresetCreatePayload,
  BreathingPatternConfig,
  Playlist,
} from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { patternConfig } from '../../lib/helpers/records';
import { numberText } from '../../lib/helpers/text';
import { playlistArtPreset, playlistStats, presetMeta, presetStats, sortPresets } from '../../lib/library/card-art';
import { CardSection, helpClass, useSettingsForm } from '../../components/settings/form';
import { choosePlaylistMode, choosePresetMode, roundsText, selectionAfterDelete, type PlayMode } from './logic';
import { DeletePresetDialog, PresetEditor, useKeptEditor } from './presets';

type StaticChoice = Extract<BreathingPatternConfig, { Static: unknown }>;

export function PatternTile({ pattern }: { pattern: BreathCyclePattern }) {
  const n = numberText;
  const values = [pattern.inhale, pattern.hold_in, pattern.exhale, pattern.hold_out];
  return (
    <Tooltip
      content={`Inhale ${n(pattern.inhale)}s · Hold ${n(pattern.hold_in)}s · Exhale ${n(pattern.exhale)}s · Hold ${n(pattern.hold_out)}s`}
    >
      <span className="inline-flex shrink-0 items-center rounded-md bg-muted/60 px-1.5 py-0.5 font-mono text-2xs tabular-nums">
        {values.map((v, i) => (
          <span key={i}>
            {i > 0 && <span className="px-px opacity-40">-</span>}
            {n(v)}
          </span>
        ))}
        <span className="pl-px opacity-40">s</span>
      </span>
    </Tooltip>
  );
}

const hoverActions = 'opacity-0 transition-opacity group-hover/library-card:opacity-100 focus-within:opacity-100';

export function PresetList({
  presets,
  value,
  onChange,
  rounds,
  onCreatePreset,
  onUpdatePreset,
  onDeletePreset,
  draftSection,
}: {
  /** The section whose page state keeps this list's open editor, if any. */
  draftSection?: string;
  presets: BreathCyclePreset[];
  value: BreathCyclePreset | null;
  onChange: (preset: BreathCyclePreset) => void;
  rounds: number;
  onCreatePreset?: (payload: BreathCyclePresetCreatePayload) => Promise<BreathCyclePreset>;
  onUpdatePreset?: (preset: BreathCyclePreset) => Promise<void>;
  onDeletePreset?: (id: number) => Promise<void>;
}) {
  const { editing, setEditing, keepDraft } = useKeptEditor(draftSection, presets, presets.length > 0);
  const [deleting, setDeleting] = useState<BreathCyclePreset | null>(null);
  const shown = useMemo(() => sortPresets(presets), [presets]);
  return (
    <div className="@container">
      <div className="grid grid-cols-1 gap-2 @[56rem]:grid-cols-2">
        {shown.map((preset, i) => (
          <LazyEntry key={preset.id} eager={i < EAGER_ENTRIES || preset.id === value?.id}>
            <LibraryCard
              title={preset.label}
              description={preset.description}
              preset={preset}
              imageSrc={presetMeta(preset).image}
              stats={presetStats(preset.pattern, rounds)}
              selected={preset.id === value?.id}
              onPress={() => onChange(preset)}
              trailing={
                preset.builtin_key === null && (onUpdatePreset || onDeletePreset) ? (
                  <span className={cn('flex gap-1', hoverActions)}>
                    {onUpdatePreset && (
                      <IconButton aria-label={`Edit ${preset.label}`} onClick={() => setEditing({ open: true, preset })}>
                        <Pencil />
                      </IconButton>
                    )}
                    {onDeletePreset && (
                      <IconButton variant="destructive" aria-label={`Delete ${preset.label}`} onClick={() => setDeleting(preset)}>
                        <Trash2 />
                      </IconButton>
                    )}
                  </span>
                ) : undefined
              }
            />
          </LazyEntry>
        ))}
        {onCreatePreset && (
          <button
            type="button"
            onClick={() => setEditing({ open: true })}
            className="flex min-h-22 cursor-pointer items-center justify-center gap-2 rounded-2xl border-2 border-dashed border-border text-sm text-muted-foreground transition-colors focus-visible:-outline-offset-2 hover:border-primary/40 hover:bg-primary/5 hover:text-foreground"
          >
            <Plus className="size-4" /> Create new preset
          </button>
        )}
      </div>
      <PresetEditor
        open={editing.open}
        onOpenChange={(open) => setEditing((e) => ({ ...e, open, draft: undefined }))}
        preset={editing.preset}
        initialPattern={value?.pattern}
        draft={editing.draft}
        onDraftChange={keepDraft}
        onSubmit={async (payload, edited) => {
          if (edited) {
            const next = { ...edited, ...payload };
            await onUpdatePreset?.(next);
            if (edited.id === value?.id) onChange(next);
          } else if (onCreatePreset) {
            onChange(await onCreatePreset(payload));
          }
        }}
      />
      <DeletePresetDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        preset={deleting}
        onConfirm={async (preset) => {
          await onDeletePreset?.(preset.id);
          if (preset.id === value?.id) {
            const next = selectionAfterDelete(presets, preset.id);
            if (next) onChange(next);
          }
        }}
      />
    </div>
  );
}

export function PlaylistChoice({ selectedId }: { selectedId: number | null }) {
  const { playlists, presets, update } = useSettingsForm();
  const [, navigate] = useLocation();
  if (playlists.length === 0) {
    return (
      <EmptyState>
        No playlists yet. Chain presets into a playlist to vary your sessions.
        <Button variant="dashed" size="sm" onClick={() => navigate('/playlists')}>
          <Plus /> Create playlist
        </Button>
      </EmptyState>
    );
  }
  return (
    <div className="@container">
      <div className="grid grid-cols-1 gap-2 @[56rem]:grid-cols-2">
        {playlists.map((playlist) => {
          const art = playlistArtPreset(playlist, presets);
          const selected = playlist.id === selectedId;
          return (
            <LibraryCard
              key={playlist.id}
              title={playlist.name}
              description={playlist.sections.length ? playlist.description : 'Empty — add sections to use this playlist.'}
              preset={art}
              imageSrc={art ? presetMeta(art).image : undefined}
              stats={playlistStats(playlist, presets)}
              selected={selected}
              disabled={playlist.sections.length === 0}
              onPress={() => update((s) => ({ ...s, pattern: patternConfig.forPlaylist(s.pattern, playlist.id) }))}
              trailing={
                <span className={hoverActions}>
                  <IconButton aria-label={`Edit ${playlist.name}`} onClick={() => navigate(`/playlists/${playlist.id}`)}>
                    <Pencil />
                  </IconButton>
                </span>
              }
            >
              {selected && playlist.sections.length > 0 && <PlaylistSections playlist={playlist} presets={presets} />}
            </LibraryCard>
          );
        })}
        <button
          type="button"
          onClick={() => navigate('/playlists')}
          className="flex min-h-22 cursor-pointer items-center justify-center gap-2 rounded-2xl border-2 border-dashed border-border text-sm text-muted-foreground transition-colors focus-visible:-outline-offset-2 hover:border-primary/40 hover:bg-primary/5 hover:text-foreground"
        >
          <Plus className="size-4" /> Create new playlist
        </button>
      </div>
    </div>
  );
}

function PlaylistSections({ playlist, presets }: { playlist: Playlist; presets: BreathCyclePreset[] }) {
  return (
    <ol className="flex flex-col gap-1.5 border-t border-primary/15 pt-3">
      {playlist.sections.map((section, i) => {
        const preset = presets.find((p) => p.id === section.breath_cycle_preset_id);
        return (
          <li key={i} className="flex items-center gap-2 text-xs">
            <span className="flex size-5 shrink-0 items-center justify-center rounded-md bg-primary/15 text-2xs font-medium tabular-nums">
              {i + 1}
            </span>
            {preset ? (
              <span className="truncate">{preset.label}</span>
            ) : (
              <span className="truncate text-muted-foreground italic">Unknown preset</span>
            )}
            {preset && <PatternTile pattern={preset.pattern} />}
            <Tooltip content={roundsText(section.rounds)}>
              <span className="ml-auto text-muted-foreground tabular-nums">×{section.rounds}</span>
            </Tooltip>
          </li>
        );
      })}
    </ol>
  );
}

export function PresetPicker({
  value,
  trigger,
  onChange,
}: {
  value: BreathCyclePreset | null;
  trigger: (value: BreathCyclePreset | null) => ReactElement;
  onChange: (preset: BreathCyclePreset) => void;
}) {
  const { presets } = useSettingsForm();
  const [open, setOpen] = useState(false);
  const [, navigate] = useLocation();
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger render={trigger(value)} />
      <PopoverContent
        side="top"
        className="flex max-h-[min(28rem,var(--available-height))] w-auto min-w-[21rem] flex-col gap-1 overflow-y-auto"
      >
        {presets.map((preset) => (
          <PopoverListItem
            key={preset.id}
            selected={preset.id === value?.id}
            onClick={() => {
              onChange(preset);
              setOpen(false);
            }}
          >
            <span className="flex min-w-0 grow flex-col">
              <span className="truncate">{preset.label}</span>
              {preset.description && <span className="truncate text-xs text-muted-foreground">{preset.description}</span>}
            </span>
            <PatternTile pattern={preset.pattern} />
          </PopoverListItem>
        ))}
        <Button
          variant="dashed"
          size="sm"
          className="mt-1"
          onClick={() => {
            setOpen(false);
            navigate('/patterns');
          }}
        >
          <Plus /> Edit Presets
        </Button>
      </PopoverContent>
    </Popover>
  );
}

export function SectionPresetChooser({
  open,
  onOpenChange,
  currentPreset,
  currentRounds,
  onSelect,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  currentPreset: BreathCyclePreset | null;
  currentRounds: number;
  onSelect: (preset: BreathCyclePreset, rounds: number) => void;
}) {
  const { presets, createPreset, updatePreset, deletePreset } = useSettingsForm();
  const [selected, setSelected] = useState(currentPreset);
  const [rounds, setRounds] = useState(currentRounds);
  useEffect(() => {
    if (open) {
      setSelected(currentPreset);
      setRounds(currentRounds);
    }
    // Each opening starts from the section's values.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[42rem]">
        <DialogHeader>
          <DialogTitle>Choose a breathing preset</DialogTitle>
          <DialogDescription>Pick the rhythm this section will play, or create a new preset.</DialogDescription>
        </DialogHeader>
        <div className="scrollbar max-h-[60vh] overflow-y-auto pr-1">
          <PresetList
            presets={presets}
            value={selected}
            onChange={setSelected}
            rounds={rounds}
            onCreatePreset={createPreset}
            onUpdatePreset={updatePreset}
            onDeletePreset={deletePreset}
          />
        </div>
        <ValueSlider
          label="Rounds"
          min={0}
          max={30}
          step={1}
          value={rounds}
          format={(n) => (n === 0 ? 'Off' : roundsText(n))}
          onValueChange={setRounds}
        />
        <DialogFooter>
          <Button variant="ghost" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button
            disabled={!selected}
            onClick={() => {
              if (selected) onSelect(selected, rounds);
              onOpenChange(false);
            }}
          >
            Use this preset
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** "What plays" and "Session Length". */
export function PatternChoice({ isOnboarding = false, presetPicker }: { isOnboarding?: boolean; presetPicker?: ReactNode }) {
  const form = useSettingsForm();
  const { settings, update, presets, playlists } = form;
  const pattern = settings.pattern;
  const [playlistRequested, setPlaylistRequested] = useState(false);
  const remembered = useRef<StaticChoice | null>(null);
  if ('Static' in pattern) remembered.current = pattern;

  // A playlist deleted while it played: the core chose a preset, and the form shows that.
  const { patternNote } = form;
  useEffect(() => {
    if (patternNote) setPlaylistRequested(false);
  }, [patternNote]);

  const mode: PlayMode = 'Playlist' in pattern || playlistRequested ? 'playlist' : 'preset';
  const setPattern = (next: BreathingPatternConfig) => update((s) => ({ ...s, pattern: next }));

  const chooseMode = (next: PlayMode) => {
    if (next === mode) return;
    if (next === 'preset') {
      setPlaylistRequested(false);
      const choice = choosePresetMode(pattern, remembered.current, presets);
      if (choice) setPattern(choice);
    } else {
      setPlaylistRequested(true);
      const choice = choosePlaylistMode(pattern, playlists);
      if (choice) setPattern(choice);
    }
  };

  const staticPreset = 'Static' in pattern ? (presets.find((p) => p.id === pattern.Static.preset_id) ?? null) : null;
  const lengthShown = (mode === 'preset' && 'Static' in pattern) || (mode === 'playlist' && 'Playlist' in pattern);

  let body: ReactNode;
  if (mode === 'preset' && presetPicker) body = presetPicker;
  else
    body = (
      <div className="scrollbar max-h-[400px] overflow-y-scroll pr-1" data-what-plays-list>
        {mode === 'playlist' ? (
          <PlaylistChoice selectedId={'Playlist' in pattern ? pattern.Playlist.playlist_id : null} />
        ) : 'Static' in pattern && staticPreset ? (
          <PresetList
            presets={presets}
            value={staticPreset}
            rounds={pattern.Static.rounds}
            onChange={(preset) =>
              update((s) => ('Static' in s.pattern ? { ...s, pattern: { Static: { ...s.pattern.Static, preset_id: preset.id } } } : s))
            }
            onCreatePreset={form.createPreset}
            onUpdatePreset={form.updatePreset}
            onDeletePreset={form.deletePreset}
            draftSection={isOnboarding ? undefined : 'prompt'}
          />
        ) : null}
      </div>
    );

  return (
    <>
      <CardSection
        title="What plays"
        className={mode === 'preset' && presetPicker ? 'min-h-0 grow' : undefined}
        action={
          isOnboarding ? undefined : (
            <SegmentedControl
              value={mode}
              onValueChange={chooseMode}
              options={[
                { value: 'preset', label: 'Preset' },
                { value: 'playlist', label: 'Playlist' },
              ]}
            />
          )
        }
      >
        {patternNote && (
          <p role="status" className={helpClass} data-pattern-note>
            {patternNote}
          </p>
        )}
        {body}
      </CardSection>
      {lengthShown && (
        <CardSection title="Session Length">
          <div className="flex flex-col gap-3">
            <ValueSlider
              label="Countdown"
              min={0}
              max={30}
              step={1}
              value={patternConfig.countdownSeconds(pattern)}
              format={(n) => (n === 0 ? 'None' : `${n}s`)}
              onValueChange={(seconds) => update((s) => ({ ...s, pattern: patternConfig.withCountdown(s.pattern, seconds) }))}
            />
            {'Static' in pattern && (
              <ValueSlider
                label="Rounds"
                min={0}
                max={30}
                step={1}
                value={pattern.Static.rounds}
                format={(n) => (n === 0 ? 'None' : String(n))}
                onValueChange={(rounds) =>
                  update((s) => ('Static' in s.pattern ? { ...s, pattern: { Static: { ...s.pattern.Static, rounds } } } : s))
                }
              />
            )}
          </div>
        </CardSection>
      )}
    </>
  );
}
