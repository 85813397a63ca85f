// The streak-day rule editor: what a day needs to count, by completion rate, breath cycles or
// finished sessions.
import type { StreakMinCompletion } from '../../lib/bindings';
import { minCompletion } from '../../lib/helpers/records';
import { ValueSlider } from '../ui/value-slider';
import { RuleEditor, type RuleEditorProps, type RuleKinds } from './rule-editor';

type Kind = 'CompletionRate' | 'BreathCycles' | 'MinSessionCount';

const KINDS: RuleKinds<StreakMinCompletion, Kind> = {
  labels: {
    CompletionRate: { label: 'Completion rate', description: 'A day counts when its sessions reach an average completion rate.' },
    BreathCycles: { label: 'Breath cycles', description: 'A day counts when enough full breath cycles are taken.' },
    MinSessionCount: { label: 'Sessions', description: 'A day counts when enough sessions are finished.' },
  },
  kind: minCompletion.kind,
  defaultFor: minCompletion.defaultFor,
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

export function MinCompletionEditor({ initialValue = minCompletion.default(), ...props }: RuleEditorProps<StreakMinCompletion>) {
  const { disabled } = props;
  return (
    <RuleEditor kinds={KINDS} initialValue={initialValue} kindAttribute="data-min-completion" {...props}>
      {(current, emit) => <Slider value={current} onChange={emit} disabled={disabled} />}
    </RuleEditor>
  );
}
