// The "Streak Settings" section: streaks on or off, and the rule a day must meet and its rest days.
import type { SessionStreakCriteria } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { Row, SettingsCard, helpClass, rowLabelClass, useSettingsForm } from '../settings/form';
import { Label } from '../ui/basics';
import { Switch } from '../ui/layers';
import { MinCompletionEditor } from './min-completion-editor';
import { RestDaysEditor } from './rest-days-editor';

function Group({ label, dimmed, children }: { label: string; dimmed: boolean; children: React.ReactNode }) {
  return (
    <div role="group" aria-label={label} className={cn('flex flex-col gap-3 transition-opacity', dimmed && 'opacity-30')}>
      <span className="text-sm font-medium">{label}</span>
      {children}
    </div>
  );
}

export function StreakSettingsSection() {
  const { settings, update } = useSettingsForm();
  const streak = settings.streak_settings;
  const enabled = streak.enabled === true;
  const setCriteria = (change: Partial<SessionStreakCriteria>) =>
    update((s) => ({
      ...s,
      streak_settings: { ...s.streak_settings, criteria: { ...s.streak_settings.criteria, ...change } },
    }));
  return (
    <SettingsCard description="Determine how streaks are calculated and how rest days are treated.">
      <div className="flex flex-col gap-1">
        <Row>
          <Label className={rowLabelClass} htmlFor="streaks-enabled">
            Enable streaks?
          </Label>
          <Switch
            id="streaks-enabled"
            checked={enabled}
            onCheckedChange={(on: boolean) => update((s) => ({ ...s, streak_settings: { ...s.streak_settings, enabled: on } }))}
          />
        </Row>
        <p className={helpClass}>
          We know maintaining streaks can be more stressful than helpful for some. So turning it of is always a good option!
        </p>
      </div>
      <Group label="Streak day" dimmed={!enabled}>
        <MinCompletionEditor value={streak.criteria.min_completion} onChange={(min_completion) => setCriteria({ min_completion })} />
      </Group>
      <Group label="Rest days" dimmed={!enabled}>
        <RestDaysEditor value={streak.criteria.break_days} onChange={(break_days) => setCriteria({ break_days })} />
      </Group>
    </SettingsCard>
  );
}
