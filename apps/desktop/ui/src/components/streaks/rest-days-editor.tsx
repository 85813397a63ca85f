// The rest-day rule editor: flexible skip days per week, or fixed weekdays that always rest.
import { useRef, useState } from 'react';
import type { BreakDayCriteria, WeekdayRepr } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { WEEKDAYS, breakDays } from '../../lib/helpers/records';
import { Button } from '../ui/button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/layers';
import { ValueSlider } from '../ui/value-slider';

type Kind = 'DynamicSkipDays' | 'FixedRestDays';

const KINDS: Record<Kind, { label: string; description: string }> = {
  DynamicSkipDays: { label: 'Flexible skip days', description: 'Miss a few days each week without losing the streak.' },
  FixedRestDays: { label: 'Fixed rest days', description: 'Chosen weekdays are always rest days.' },
};

/** Toggles a weekday in a rest-day list, keeping Monday-to-Sunday order. */
export function toggleRestDay(days: WeekdayRepr[], day: WeekdayRepr): WeekdayRepr[] {
  const chosen = new Set(days);
  if (chosen.has(day)) chosen.delete(day);
  else chosen.add(day);
  return WEEKDAYS.filter((d) => chosen.has(d));
}

export function RestDaysEditor({
  value,
  initialValue = breakDays.default(),
  onChange,
  disabled,
  className,
}: {
  value?: BreakDayCriteria;
  initialValue?: BreakDayCriteria;
  onChange?: (value: BreakDayCriteria) => void;
  disabled?: boolean;
  className?: string;
}) {
  const [own, setOwn] = useState(initialValue);
  const current = value ?? own;
  const kind = breakDays.kind(current);
  // The value each kind had when the user switched away from it.
  const remembered = useRef<Partial<Record<Kind, BreakDayCriteria>>>({});
  const emit = (next: BreakDayCriteria) => {
    if (value === undefined) setOwn(next);
    onChange?.(next);
  };
  const switchTo = (next: Kind) => {
    if (next === kind) return;
    remembered.current[kind] = current;
    emit(remembered.current[next] ?? breakDays.defaultFor(next));
  };
  return (
    <div className={cn('flex flex-col gap-3', className)}>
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
      {'DynamicSkipDays' in current ? (
        <ValueSlider
          label="Per week"
          min={0}
          max={6}
          step={1}
          disabled={disabled}
          value={current.DynamicSkipDays.allowed}
          format={(n) => `${n}d`}
          onValueChange={(allowed) => emit({ DynamicSkipDays: { allowed } })}
        />
      ) : (
        <div className="flex flex-wrap gap-1.5">
          {WEEKDAYS.map((day) => {
            const on = current.FixedRestDays.rest_days.includes(day);
            return (
              <Button
                key={day}
                variant="glass-primary"
                size="sm"
                aria-pressed={on}
                disabled={disabled}
                className={cn(!on && 'opacity-30')}
                onClick={() => emit({ FixedRestDays: { rest_days: toggleRestDay(current.FixedRestDays.rest_days, day) } })}
              >
                {day}
              </Button>
            );
          })}
        </div>
      )}
    </div>
  );
}
