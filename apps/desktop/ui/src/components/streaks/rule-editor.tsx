// An editor of a streak rule that comes in kinds: the chosen kind's description, the choice of
// kind, and the controls of the chosen kind. Works on the given value, or on its own from
// `initialValue` when none is given. The value a kind had when the user switched away from it
// comes back when they switch to it again, while the editor is shown.
import { useRef, useState, type ReactNode } from 'react';
import { cn } from '../../lib/cn';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/layers';

export interface RuleKinds<V, K extends string> {
  /** Each kind's label and description, in the order the choice lists them. */
  labels: Record<K, { label: string; description: string }>;
  kind: (value: V) => K;
  defaultFor: (kind: K) => V;
}

/** What the editors of the streak rules take. */
export interface RuleEditorProps<V> {
  value?: V;
  initialValue?: V;
  onChange?: (value: V) => void;
  disabled?: boolean;
  className?: string;
}

export function RuleEditor<V, K extends string>({
  kinds,
  value,
  initialValue,
  onChange,
  disabled,
  className,
  kindAttribute,
  children,
}: RuleEditorProps<V> & {
  kinds: RuleKinds<V, K>;
  initialValue: V;
  /** A `data-` attribute on the editor that carries the chosen kind. */
  kindAttribute?: `data-${string}`;
  /** The controls of the current value's kind; they change it through `emit`. */
  children: (current: V, emit: (next: V) => void) => ReactNode;
}) {
  const [own, setOwn] = useState(initialValue);
  const current = value ?? own;
  const kind = kinds.kind(current);
  const remembered = useRef<Partial<Record<K, V>>>({});
  const emit = (next: V) => {
    if (value === undefined) setOwn(next);
    onChange?.(next);
  };
  const switchTo = (next: K) => {
    if (next === kind) return;
    remembered.current[kind] = current;
    emit(remembered.current[next] ?? kinds.defaultFor(next));
  };
  const order = Object.keys(kinds.labels) as K[];
  return (
    <div className={cn('flex flex-col gap-3', className)} {...(kindAttribute && { [kindAttribute]: kind })}>
      <div className="flex items-center justify-between gap-3">
        <p className="text-xs text-muted-foreground">{kinds.labels[kind].description}</p>
        <Select
          value={kind}
          onValueChange={(k) => k && switchTo(k as K)}
          disabled={disabled}
          items={order.map((k) => ({ value: k, label: kinds.labels[k].label }))}
        >
          <SelectTrigger size="sm" className="shrink-0">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {order.map((k) => (
              <SelectItem key={k} value={k}>
                {kinds.labels[k].label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>
      {children(current, emit)}
    </div>
  );
}
