// The preset library: built-in and own presets, the editor that creates and changes the user's
// own, and the delete dialog.
import { Pencil, Plus, Sparkles, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { EAGER_ENTRIES, LazyEntry, LibraryCard } from '../../components/library/cards';
import { EmptyState, IconButton, Input, Label, Textarea } from '../../components/ui/basics';
import { Button } from '../../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui/layers';
import { PhaseDurationField } from '../../components/ui/phase-duration-field';
import type { BreathCyclePattern, BreathCyclePreset, BreathCyclePresetCreatePayload } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { presetMeta, presetStats, sortPresets } from '../../lib/library/card-art';
import { DeleteDialog, type DeleteDialogProps } from './delete-dialog';
import { CardSection, SettingsCard, useSettingsForm } from '../../components/settings/form';
import { DEFAULT_PATTERN, cycleSummary, failureText } from './logic';
import { usePresetDraft, type PresetDraft } from './page-state';

const LONG_BREATH = 'Long breath. Make sure this is comfortable.';
const LONG_HOLD = 'Long hold. Make sure this is comfortable.';

/**
 * The editor state a list keeps across a release of the page: the restored draft opens the editor
 * again, with the fields as the user left them, once the library has answered; every change of
 * the fields is kept, and closing the editor forgets it.
 */
export function useKeptEditor(section: string | undefined, presets: BreathCyclePreset[], loaded: boolean) {
  const { initial, keepDraft } = usePresetDraft(section ?? '');
  const [editing, setEditing] = useState<{ open: boolean; preset?: BreathCyclePreset; draft?: PresetDraft }>({ open: false });
  const restoring = useRef(section ? initial : null);
  useEffect(() => {
    const draft = restoring.current;
    if (!draft || !loaded) return;
    restoring.current = null;
    const preset = draft.presetId === null ? undefined : presets.find((p) => p.id === draft.presetId);
    // An edit of a preset that is gone is dropped.
    if (draft.presetId !== null && !preset) return;
    setEditing({ open: true, preset, draft });
  }, [loaded, presets]);
  return { editing, setEditing, keepDraft: section ? keepDraft : undefined };
}

export function PresetEditor({
  open,
  onOpenChange,
  preset,
  initialPattern,
  draft,
  onDraftChange,
  onSubmit,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  preset?: BreathCyclePreset;
  initialPattern?: BreathCyclePattern;
  /** Fields to open with instead of the preset's (an edit restored after the page was released). */
  draft?: PresetDraft;
  /** Told the fields while the editor is open, and null when it closes. */
  onDraftChange?: (draft: Omit<PresetDraft, 'section'> | null) => void;
  onSubmit: (payload: BreathCyclePresetCreatePayload, preset?: BreathCyclePreset) => Promise<void>;
}) {
  const editing = preset !== undefined;
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [pattern, setPattern] = useState<BreathCyclePattern>(DEFAULT_PATTERN);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setName(draft?.name ?? preset?.label ?? '');
    setDescription(draft?.description ?? preset?.description ?? '');
    setPattern(draft?.pattern ?? preset?.pattern ?? initialPattern ?? DEFAULT_PATTERN);
    setSaving(false);
    setError(null);
    // Reset on every opening and when another preset is given while open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, preset?.id]);

  const presetId = preset?.id ?? null;
  useEffect(() => {
    if (!onDraftChange) return;
    onDraftChange(open ? { presetId, name, description, pattern } : null);
  }, [onDraftChange, open, presetId, name, description, pattern]);

  const canSave = name.trim() !== '' && !saving;
  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!canSave) return;
    setError(null);
    setSaving(true);
    try {
      await onSubmit({ label: name.trim(), description: description.trim(), pattern }, preset);
      setSaving(false);
      onOpenChange(false);
    } catch (failure) {
      setSaving(false);
      setError(failureText(failure, editing ? 'Could not update preset' : 'Could not save preset'));
    }
  };
  const phase = (key: keyof BreathCyclePattern) => (value: number) => setPattern((p) => ({ ...p, [key]: value }));
  const summary = cycleSummary(pattern);

  return (
    <Dialog open={open} onOpenChange={(o) => (!saving || o) && onOpenChange(o)}>
      <DialogContent initialFocus={editing ? true : undefined} className="max-w-xl">
        <form onSubmit={submit} className="grid gap-5">
          <DialogHeader>
            <DialogTitle>{editing ? 'Edit breathing preset' : 'Create breathing preset'}</DialogTitle>
            <DialogDescription>
              {editing
                ? 'Tweak the name, description or phases. Changes apply immediately.'
                : 'Give your rhythm a name and tune the four phases.'}
            </DialogDescription>
          </DialogHeader>
          <div className="grid gap-2">
            <Label htmlFor="preset-name">Name</Label>
            <Input
              id="preset-name"
              maxLength={48}
              placeholder="e.g. Morning calm"
              value={name}
              autoFocus={!editing}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          <div className="grid gap-2">
            <Label htmlFor="preset-description">
              Description <span className="font-normal text-muted-foreground">(optional)</span>
            </Label>
            <Textarea
              id="preset-description"
              rows={2}
              maxLength={160}
              placeholder="What is this rhythm for?"
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </div>
          <div className="grid grid-cols-2 gap-x-6 gap-y-4">
            <PhaseDurationField
              label="Inhale"
              min={1}
              value={pattern.inhale}
              onValueChange={phase('inhale')}
              suggestedMax={30}
              aboveSuggestedMessage={LONG_BREATH}
            />
            <PhaseDurationField
              label="Hold in"
              min={0}
              allowOff
              value={pattern.hold_in}
              onValueChange={phase('hold_in')}
              suggestedMax={30}
              aboveSuggestedMessage={LONG_HOLD}
            />
            <PhaseDurationField
              label="Exhale"
              min={1}
              value={pattern.exhale}
              onValueChange={phase('exhale')}
              suggestedMax={30}
              aboveSuggestedMessage={LONG_BREATH}
            />
            <PhaseDurationField
              label="Hold out"
              min={0}
              allowOff
              value={pattern.hold_out}
              onValueChange={phase('hold_out')}
              suggestedMax={30}
              aboveSuggestedMessage={LONG_HOLD}
            />
          </div>
          <p aria-live="polite" className="text-right text-xs text-muted-foreground tabular-nums" data-cycle-summary>
            {summary.cycle}
            <span aria-hidden> · </span>
            {summary.breaths}
          </p>
          {error && (
            <p role="alert" className="text-xs text-destructive">
              {error}
            </p>
          )}
          <DialogFooter>
            <Button type="button" variant="ghost" disabled={saving} onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={!canSave}>
              {saving ? 'Saving' : editing ? 'Save changes' : 'Save preset'}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

/** The delete dialog of a preset; the preset the settings play cannot be deleted. */
export function DeletePresetDialog({
  preset,
  ...props
}: Omit<DeleteDialogProps<BreathCyclePreset>, 'item' | 'noun' | 'question' | 'refusal'> & { preset: BreathCyclePreset | null }) {
  const { settings } = useSettingsForm();
  return (
    <DeleteDialog
      {...props}
      item={preset}
      noun="preset"
      refusal={(p) =>
        'Static' in settings.pattern && settings.pattern.Static.preset_id === p.id ? 'This preset is currently being used.' : null
      }
      question={(p) => (
        <>
          Delete <strong className="font-medium text-foreground">{p.label}</strong>? This can’t be undone.
        </>
      )}
    />
  );
}

/** The "Breath Patterns" section. */
export function PresetLibrary() {
  const { presets, settings, createPreset, updatePreset, deletePreset, libraryLoaded = true } = useSettingsForm();
  const { editing, setEditing, keepDraft } = useKeptEditor('patterns', presets, libraryLoaded);
  const [deleting, setDeleting] = useState<BreathCyclePreset | null>(null);
  const rounds = 'Static' in settings.pattern ? settings.pattern.Static.rounds : 8;
  const sorted = useMemo(() => sortPresets(presets), [presets]);
  const builtins = sorted.filter((p) => p.builtin_key !== null);
  const own = sorted.filter((p) => p.builtin_key === null);
  const card = (preset: BreathCyclePreset, i: number) => (
    <LazyEntry key={preset.id} eager={i < EAGER_ENTRIES}>
      <LibraryCard
        title={preset.label || 'Untitled'}
        description={preset.description}
        preset={preset}
        imageSrc={presetMeta(preset).image}
        stats={presetStats(preset.pattern, rounds)}
        trailing={
          preset.builtin_key === null ? (
            <span className="flex gap-1 opacity-0 transition-opacity group-hover/library-card:opacity-100 focus-within:opacity-100">
              <IconButton aria-label={`Edit ${preset.label}`} onClick={() => setEditing({ open: true, preset })}>
                <Pencil />
              </IconButton>
              <IconButton variant="destructive" aria-label={`Delete ${preset.label}`} onClick={() => setDeleting(preset)}>
                <Trash2 />
              </IconButton>
            </span>
          ) : undefined
        }
      />
    </LazyEntry>
  );
  const grid = 'grid grid-cols-1 gap-2 @[56rem]:grid-cols-2';
  return (
    <SettingsCard description="Manage your library of breath pattern presets." contentClassName="@container gap-8 space-y-0">
      {builtins.length > 0 && (
        <CardSection title="Built-in">
          <div className={grid}>{builtins.map(card)}</div>
        </CardSection>
      )}
      <CardSection title="Custom">
        {own.length === 0 ? (
          <EmptyState icon={<Sparkles />}>No custom presets yet.</EmptyState>
        ) : (
          <div className={cn(grid)} data-custom-presets>
            {own.map(card)}
          </div>
        )}
        <Button variant="dashed" size="sm" className="self-start" onClick={() => setEditing({ open: true })}>
          <Plus /> Create preset
        </Button>
      </CardSection>
      <PresetEditor
        open={editing.open}
        onOpenChange={(open) => setEditing((e) => ({ ...e, open, draft: undefined }))}
        preset={editing.preset}
        initialPattern={DEFAULT_PATTERN}
        draft={editing.draft}
        onDraftChange={keepDraft}
        onSubmit={async (payload, edited) => {
          if (edited) await updatePreset({ ...edited, ...payload });
          else await createPreset(payload);
        }}
      />
      <DeletePresetDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        preset={deleting}
        onConfirm={(preset) => deletePreset(preset.id)}
      />
    </SettingsCard>
  );
}
