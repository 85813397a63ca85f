// The dialog "Custom visualizations": the stored modules, each renamed or deleted in place. At most
// one row is in a mode (rename or confirm-delete) at a time; Escape ends that mode before it would
// close the dialog. The visualization the settings use cannot be deleted. The dialog fetches
// nothing itself: every change comes back as a new list after the core's change notice.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Pencil, Sparkles, Trash2 } from 'lucide-react';
import { cn } from '../../lib/cn';
import { refusalText } from './logic';
import { useCustomVisualizations } from '../../providers/visualizations';
import { Badge, EmptyState, IconButton, Input } from '../../components/ui/basics';
import { Button } from '../../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Tooltip } from '../../components/ui/layers';

export interface CustomVisualizationListItem {
  id: number;
  name: string;
  description: string;
  last_error: { kind: string; message: string; stack: string | null } | null;
}

type Mode = { id: number; mode: 'rename' | 'confirm-delete' } | null;

export const IN_USE_HINT = 'In use. Pick another style first.';
export const MAX_NAME_CHARS = 100;

export function CustomVisualizationsDialog({
  open,
  onOpenChange,
  visualizations,
  selectedId,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  visualizations: CustomVisualizationListItem[];
  selectedId?: number;
}) {
  const [mode, setMode] = useState<Mode>(null);

  useEffect(() => {
    if (!open) setMode(null);
  }, [open]);

  return (
    <Dialog
      open={open}
      onOpenChange={(next, details) => {
        // Escape inside a mode ends only the mode.
        if (!next && details?.reason === 'escape-key' && mode) {
          setMode(null);
          return;
        }
        if (!next) setMode(null);
        onOpenChange(next);
      }}
    >
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Custom visualizations</DialogTitle>
          <DialogDescription>Rename or delete the visualizations your agent made.</DialogDescription>
        </DialogHeader>
        {visualizations.length === 0 ? (
          <EmptyState icon={<Sparkles />}>No custom visualizations.</EmptyState>
        ) : (
          <ul className="-mx-1 flex max-h-[60vh] flex-col gap-2 overflow-y-auto px-1 py-0.5">
            {visualizations.map((v) => (
              <VisualizationRow
                key={v.id}
                visualization={v}
                inUse={v.id === selectedId}
                mode={mode?.id === v.id ? mode.mode : null}
                onModeChange={(m) => setMode(m ? { id: v.id, mode: m } : null)}
              />
            ))}
          </ul>
        )}
      </DialogContent>
    </Dialog>
  );
}

function VisualizationRow({
  visualization,
  inUse,
  mode,
  onModeChange,
}: {
  visualization: CustomVisualizationListItem;
  inUse: boolean;
  mode: 'rename' | 'confirm-delete' | null;
  onModeChange: (mode: 'rename' | 'confirm-delete' | null) => void;
}) {
  const service = useCustomVisualizations();
  const { id, name } = visualization;
  const [edited, setEdited] = useState(name);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busyRef = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  // A mode left from outside (Escape, another row, closing) drops an unfinished edit.
  useEffect(() => {
    if (mode === null) setEdited(name);
  }, [mode, name]);

  // One change at a time: the row is busy until the core answers; success leaves the mode, a
  // failure stays in it with the core's text.
  const run = (change: () => Promise<unknown>, fallback: string) => {
    busyRef.current = true;
    setBusy(true);
    setError(null);
    change()
      .then(
        () => mounted.current && onModeChange(null),
        (e: unknown) => mounted.current && setError(refusalText(e, fallback)),
      )
      .finally(() => {
        busyRef.current = false;
        if (mounted.current) setBusy(false);
      });
  };

  const enter = (next: 'rename' | 'confirm-delete' | null) => {
    setError(null);
    setEdited(name);
    onModeChange(next);
  };

  const commit = () => {
    if (busyRef.current || mode !== 'rename') return;
    const trimmed = edited.trim();
    if (!trimmed || trimmed === name) {
      onModeChange(null);
      return;
    }
    run(() => service.rename(id, trimmed), 'Could not rename visualization');
  };

  const remove = () => {
    if (busyRef.current) return;
    run(() => service.remove(id), 'Could not delete visualization');
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      commit();
    }
  };

  if (mode === 'confirm-delete') {
    return (
      <li className="flex flex-col gap-2 rounded-lg border border-destructive/60 px-3 py-2 text-sm" data-visualization-id={id}>
        <p className="min-w-0 break-words">
          Delete <strong className="font-semibold">{name}</strong>? This can’t be undone.
        </p>
        <div className="flex justify-end gap-2">
          <Button variant="ghost" size="sm" disabled={busy} onClick={() => enter(null)}>
            Cancel
          </Button>
          <Button variant="destructive" size="sm" disabled={busy} autoFocus onClick={remove}>
            {busy ? 'Deleting' : 'Delete'}
          </Button>
        </div>
        {error && (
          <p role="alert" className="text-xs text-destructive">
            {error}
          </p>
        )}
      </li>
    );
  }

  return (
    <li className="flex flex-col gap-1 rounded-lg border px-3 py-2 text-sm" data-visualization-id={id}>
      <div className="flex items-center gap-2">
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">
          {mode === 'rename' ? (
            <Input
              aria-label="Name"
              className="h-7 text-sm"
              value={edited}
              maxLength={MAX_NAME_CHARS}
              disabled={busy}
              autoFocus
              onFocus={(e) => e.currentTarget.select()}
              onChange={(e) => setEdited(e.currentTarget.value)}
              onKeyDown={onKeyDown}
              onBlur={commit}
            />
          ) : (
            <>
              <span className="truncate font-medium">{name}</span>
              {visualization.last_error ? (
                <span className="truncate text-xs text-destructive">Failed on last run</span>
              ) : visualization.description ? (
                <span className="truncate text-xs text-muted-foreground">{visualization.description}</span>
              ) : (
                <span className="truncate text-xs text-muted-foreground italic">No description</span>
              )}
            </>
          )}
        </div>
        {inUse && <Badge variant="outline">In use</Badge>}
        {mode !== 'rename' && (
          <IconButton aria-label={`Rename ${name}`} onClick={() => enter('rename')}>
            <Pencil />
          </IconButton>
        )}
        {inUse ? (
          <Tooltip content={IN_USE_HINT}>
            <IconButton
              aria-label={`Delete ${name}`}
              aria-disabled="true"
              className={cn('cursor-not-allowed opacity-40 hover:bg-transparent hover:text-muted-foreground')}
              onClick={(e) => e.preventDefault()}
            >
              <Trash2 />
            </IconButton>
          </Tooltip>
        ) : (
          <IconButton variant="destructive" aria-label={`Delete ${name}`} onClick={() => enter('confirm-delete')}>
            <Trash2 />
          </IconButton>
        )}
      </div>
      {error && (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}
    </li>
  );
}
