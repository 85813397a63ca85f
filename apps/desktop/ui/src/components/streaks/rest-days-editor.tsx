// The rest-day rule editor: flexible skip days per week, or fixed weekdays that always rest.
import type { BreakDayCriteria, WeekdayRepr } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { WEEKDAYS, breakDays } from '../../lib/helpers/records';
import { Button } from '../ui/button';
import { ValueSlider } from '../ui/value-slider';
import { RuleEditor, type RuleEditorProps, type RuleKinds } from './rule-editor';

const KINDS: RuleKinds<BreakDayCriteria, 'DynamicSkipDays' | 'FixedRestDays'> = {
  labels: {
    DynamicSkipDays: { label: 'Flexible skip days', description: 'Miss a few days each week without losing the streak.' },
    FixedRestDays: { label: 'Fixed rest days', description: 'Chosen weekdays are always rest days.' },
  },
  kind: breakDays.kind,
  defaultFor: breakDays.defaultFor,
};

/** Toggles a weekday in a rest-day list, keeping Monday-to-Sunday order. */
export function toggleRestDay(days: WeekdayRepr[], day: WeekdayRepr): WeekdayRepr[] {
  const chosen = new Set(days);
  if (chosen.has(day)) chosen.delete(day);
  else chosen.add(day);
  return WEEKDAYS.filter((d) => chosen.has(d));
}

export function RestDaysEditor({ initialValue = breakDays.default(), ...props }: RuleEditorProps<BreakDayCriteria>) {
  return (
    <RuleEditor kinds={KINDS} initialValue={initialValue} {...props}>
      {(current, emit) => <RestDays current={current} emit={emit} disabled={props.disabled} />}
    </RuleEditor>
  );
}

function RestDays({ current, emit, disabled }: { current: BreakDayCriteria; emit: (next: BreakDayCriteria) => void; disabled?: boolean }) {
  return (
    <>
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
    </>
  );
}
