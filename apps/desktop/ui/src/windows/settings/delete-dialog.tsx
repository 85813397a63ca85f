// The dialog that confirms deleting one item of the library ("Delete preset", "Delete playlist"):
// the question, or why the item cannot go now; the error of a failed attempt. It closes once the
// deletion has succeeded and keeps drawing the last item while it closes.
import { useRef, useState, type ReactNode } from 'react';
import { Button } from '../../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui/layers';
import { failureText } from './logic';

export interface DeleteDialogProps<T extends { id: number }> {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  item: T | null;
  onConfirm: (item: T) => Promise<void>;
  /** What the item is ("preset"): the title, the button and the fallback error name it. */
  noun: string;
  question: (item: T) => ReactNode;
  /** Why the item cannot be deleted now, or null: said instead of the question, with no delete button. */
  refusal?: (item: T) => string | null;
}

export function DeleteDialog<T extends { id: number }>({ open, onOpenChange, item, ...body }: DeleteDialogProps<T>) {
  const shown = useRef(item);
  if (item) shown.current = item;
  const p = shown.current;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>{p && <DeleteBody key={p.id} item={p} onOpenChange={onOpenChange} {...body} />}</DialogContent>
    </Dialog>
  );
}

function DeleteBody<T extends { id: number }>({
  item,
  onOpenChange,
  onConfirm,
  noun,
  question,
  refusal,
}: Omit<DeleteDialogProps<T>, 'open' | 'item'> & { item: T }) {
  const refused = refusal?.(item) ?? null;
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    setError(null);
    setDeleting(true);
    try {
      await onConfirm(item);
      setDeleting(false);
      onOpenChange(false);
    } catch (failure) {
      setDeleting(false);
      setError(failureText(failure, `Could not delete ${noun}`));
    }
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>Delete {noun}</DialogTitle>
        <DialogDescription>{refused ?? question(item)}</DialogDescription>
      </DialogHeader>
      {error && (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}
      <DialogFooter>
        <Button variant="ghost" disabled={deleting} onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        {refused === null && (
          <Button variant="destructive" disabled={deleting} onClick={confirm}>
            {deleting ? 'Deleting' : `Delete ${noun}`}
          </Button>
        )}
      </DialogFooter>
    </>
  );
}
