// The streak-day rule editor: what a day needs to count, by completion rate, breath cycles or
// finished sessions.
import { useRef, useState } from 'react';
import type { StreakMinCompletion } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { minCompletion } from '../../lib/helpers/records';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/layers';
import { ValueSlider } from '../ui/value-slider';

type Kind = 'CompletionRate' | 'BreathCycles' | 'MinSessionCount';

const KINDS: Record<Kind, { label: string; description: string }> = {
  CompletionRate: { label: 'Completion rate', description: 'A day counts when its sessions reach an average completion rate.' },
  BreathCycles: { label: 'Breath cycles', description: 'A day counts when enough full breath cycles are taken.' },
  MinSessionCount: { label: 'Sessions', description: 'A day counts when enough sessions are finished.' },
};

function Slider({
  value,
  onChange,
  disabled,
}: {
  value: StreakMinCompletion;
  onChange: (v: StreakMinCompletion) => void;
  disabled?: boolean;
}) {
  if ('CompletionRate' in value) {
    return (
      <ValueSlider
        label="At least"
        min={5}
        max={100}
        step={5}
        disabled={disabled}
        value={Math.round(value.CompletionRate * 100)}
        format={(n) => `${n}%`}
        onValueChange={(n) => onChange({ CompletionRate: n / 100 })}
      />
    );
  }
  if ('BreathCycles' in value) {
    return (
      <ValueSlider
        label="At least"
        min={1}
        max={200}
        step={1}
        disabled={disabled}
        value={value.BreathCycles}
        onValueChange={(n) => onChange({ BreathCycles: n })}
      />
    );
  }
  return (
    <ValueSlider
      label="At least"
      min={1}
      max={20}
      step={1}
      disabled={disabled}
      value={value.MinSessionCount}
      onValueChange={(n) => onChange({ MinSessionCount: n })}
    />
  );
}

export function MinCompletionEditor({
  value,
  initialValue = minCompletion.default(),
  onChange,
  disabled,
  className,
}: {
  value?: StreakMinCompletion;
  initialValue?: StreakMinCompletion;
  onChange?: (value: StreakMinCompletion) => void;
  disabled?: boolean;
  className?: string;
}) {
  const [own, setOwn] = useState(initialValue);
  const current = value ?? own;
  const kind = minCompletion.kind(current);
  // The value each kind had when the user switched away from it, while the editor is shown.
  const remembered = useRef<Partial<Record<Kind, StreakMinCompletion>>>({});
  const emit = (next: StreakMinCompletion) => {
    if (value === undefined) setOwn(next);
    onChange?.(next);
  };
  const switchTo = (next: Kind) => {
    if (next === kind) return;
    remembered.current[kind] = current;
    emit(remembered.current[next] ?? minCompletion.defaultFor(next));
  };
  return (
    <div className={cn('flex flex-col gap-3', className)} data-min-completion={kind}>
      <div className="flex items-center justify-between gap-3">
        <p className="text-xs text-muted-foreground">{KINDS[kind].description}</p>
        <Select
          value={kind}
          onValueChange={(k) => k && switchTo(k as Kind)}
          disabled={disabled}
          items={Object.entries(KINDS).map(([v, k]) => ({ value: v, label: k.label }))}
        >
          <SelectTrigger size="sm" className="shrink-0">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {(Object.keys(KINDS) as Kind[]).map((k) => (
              <SelectItem key={k} value={k}>
                {KINDS[k].label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>
      <Slider value={current} onChange={emit} disabled={disabled} />
    </div>
  );
}
