// When reminders come: the interval of the main reminder, the micro reminders and smart pause.
import { X } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Button } from '../../components/ui/button';
import { Label } from '../../components/ui/basics';
import { SegmentedControl, Switch, Tooltip } from '../../components/ui/layers';
import { ValueSlider } from '../../components/ui/value-slider';
import { cn } from '../../lib/cn';
import { CardSection, Row, SettingsCard, helpClass, rowLabelClass, useSettingsForm } from '../../components/settings/form';
import { INTERVAL_MAX_MINUTES, activeHoursWarning, hourText, intervalForMode, withRandomMax, withRandomMin } from './logic';
import { PatternChoice, PresetPicker } from './pattern-choice';

const minutes = (n: number) => `${n}m`;

const intervalSlider = {
  min: 1,
  max: INTERVAL_MAX_MINUTES,
  step: 1,
  format: minutes,
  suggestedMin: 15,
  suggestedMax: 120,
  belowSuggestedMessage: 'Reminders this frequent can start to feel like noise. Try 15m or more.',
  aboveSuggestedMessage: 'Over 2 hours is a long stretch to stay in your head. Consider a shorter interval.',
};

export function IntervalModeControl() {
  const { settings, update } = useSettingsForm();
  return (
    <SegmentedControl
      className="w-[8.5rem] [&>*]:flex-1"
      value={settings.scheduler.interval.mode}
      onValueChange={(mode) => update((s) => ({ ...s, scheduler: { ...s.scheduler, interval: intervalForMode(mode) } }))}
      options={[
        { value: 'fixed', label: 'Fixed' },
        { value: 'random', label: 'Random' },
      ]}
    />
  );
}

export function IntervalSliders() {
  const { settings, update } = useSettingsForm();
  const interval = settings.scheduler.interval;
  const setInterval = (next: typeof interval) => update((s) => ({ ...s, scheduler: { ...s.scheduler, interval: next } }));
  if (interval.mode === 'fixed') {
    return (
      <ValueSlider
        label="Every"
        value={interval.minutes}
        onValueChange={(m) => setInterval({ mode: 'fixed', minutes: m })}
        {...intervalSlider}
      />
    );
  }
  return (
    <div className="flex flex-col gap-3">
      <ValueSlider
        label="Min"
        value={interval.min_minutes}
        onValueChange={(m) => update((s) => ({ ...s, scheduler: { ...s.scheduler, interval: withRandomMin(s.scheduler.interval, m) } }))}
        {...intervalSlider}
      />
      <ValueSlider
        label="Max"
        value={interval.max_minutes}
        onValueChange={(m) => update((s) => ({ ...s, scheduler: { ...s.scheduler, interval: withRandomMax(s.scheduler.interval, m) } }))}
        {...intervalSlider}
      />
    </div>
  );
}

/** The "Breath Reminder" section; the onboarding leaves out "How often". */
export function BreathReminderSection({
  className,
  isOnboarding = false,
  presetPicker,
}: {
  className?: string;
  isOnboarding?: boolean;
  presetPicker?: ReactNode;
}) {
  return (
    <SettingsCard
      description="Choose the breathing exercise that plays at each reminder, and how often it comes."
      className={cn('h-full', className)}
      contentClassName={cn('gap-8 space-y-0', isOnboarding && 'min-h-0')}
    >
      {!isOnboarding && (
        <CardSection title="How often" action={<IntervalModeControl />}>
          <IntervalSliders />
        </CardSection>
      )}
      <PatternChoice isOnboarding={isOnboarding} presetPicker={presetPicker} />
    </SettingsCard>
  );
}

/** The onboarding's "How often to breathe?" card. */
export function IntervalCard() {
  return (
    <SettingsCard description="Set the interval at which the reminder will be shown." contentClassName="gap-3 space-y-0">
      <IntervalModeControl />
      <IntervalSliders />
    </SettingsCard>
  );
}

export function MicroRemindersSection() {
  const { settings, update, presets } = useSettingsForm();
  const micro = settings.micro_reminders;
  const set = (change: Partial<typeof micro>) => update((s) => ({ ...s, micro_reminders: { ...s.micro_reminders, ...change } }));
  const chosen = presets.find((p) => p.id === micro.preset_id) ?? null;
  return (
    <SettingsCard description="Small breathing nudges that appear throughout the day.">
      <Row>
        <Label className={rowLabelClass} htmlFor="micro-enabled">
          Enable micro reminders
        </Label>
        <Switch id="micro-enabled" checked={micro.enabled} onCheckedChange={(enabled) => set({ enabled })} />
      </Row>
      <div className={cn('flex flex-col gap-3 transition-opacity duration-300', !micro.enabled && 'opacity-30')} data-micro-block>
        <Row>
          <span className={rowLabelClass}>Breath Pattern</span>
          <div className="flex items-center gap-2">
            <PresetPicker
              value={chosen}
              onChange={(preset) => set({ preset_id: preset.id })}
              trigger={(value) => (
                <Button variant="outline" size="sm">
                  {value ? value.label : 'Default 4-4 even breath.'}
                </Button>
              )}
            />
            {micro.preset_id !== null && (
              <Tooltip content="Revert to default 4-4">
                <Button variant="outline" size="icon-sm" aria-label="Revert to default 4-4" onClick={() => set({ preset_id: null })}>
                  <X />
                </Button>
              </Tooltip>
            )}
          </div>
        </Row>
        <ValueSlider
          label="Every"
          min={1}
          max={INTERVAL_MAX_MINUTES}
          step={1}
          format={minutes}
          value={micro.interval_minutes}
          onValueChange={(interval_minutes) => set({ interval_minutes })}
        />
        <ValueSlider label="Rounds" min={1} max={10} step={1} value={micro.rounds} onValueChange={(rounds) => set({ rounds })} />
      </div>
    </SettingsCard>
  );
}

export function SmartPauseSection() {
  const { settings, update } = useSettingsForm();
  const hours = settings.scheduler.active_hours;
  const [lastMoved, setLastMoved] = useState<'from' | 'to'>('to');
  const setHours = (next: typeof hours) => update((s) => ({ ...s, scheduler: { ...s.scheduler, active_hours: next } }));
  const warning = hours ? activeHoursWarning(hours, lastMoved) : null;
  const pause = settings.auto_pause;
  const setPause = (change: Partial<typeof pause>) => update((s) => ({ ...s, auto_pause: { ...s.auto_pause, ...change } }));
  return (
    <SettingsCard description="Set the time window during which the reminder will be shown.">
      <div className="flex flex-col gap-1.5">
        <Row>
          <Label className={rowLabelClass} htmlFor="active-hours">
            Limit to time window
          </Label>
          <Switch id="active-hours" checked={hours !== null} onCheckedChange={(on) => setHours(on ? { start: 9, end: 18 } : null)} />
        </Row>
        <p className={helpClass}>Limit the apps reminders to a time window during the day, like your office hours.</p>
      </div>
      {hours && (
        <div className="flex flex-col gap-3">
          <ValueSlider
            label="From"
            min={0}
            max={24}
            step={1}
            allowedMin={0}
            allowedMax={hours.end - 1}
            format={hourText}
            value={hours.start}
            warning={warning?.slider === 'from' ? warning : null}
            onValueChange={(start) => {
              setLastMoved('from');
              update((s) => ({ ...s, scheduler: { ...s.scheduler, active_hours: { start, end: s.scheduler.active_hours?.end ?? 18 } } }));
            }}
          />
          <ValueSlider
            label="To"
            min={0}
            max={24}
            step={1}
            allowedMin={hours.start + 1}
            allowedMax={24}
            format={hourText}
            value={hours.end}
            warning={warning?.slider === 'to' ? warning : null}
            onValueChange={(end) => {
              setLastMoved('to');
              update((s) => ({ ...s, scheduler: { ...s.scheduler, active_hours: { start: s.scheduler.active_hours?.start ?? 9, end } } }));
            }}
          />
        </div>
      )}
      <div className="flex flex-col gap-4">
        <div className="flex flex-col gap-1.5">
          <Row>
            <Label className={rowLabelClass} htmlFor="pause-meetings">
              Pause during meetings & calls
            </Label>
            <Switch id="pause-meetings" checked={pause.meetings} onCheckedChange={(meetings) => setPause({ meetings })} />
          </Row>
          <p className={helpClass}>Detects when any app is using your microphone or camera and holds reminders until the session ends.</p>
          <p className={cn(helpClass, 'font-semibold')}>Records nothing, just checks if they are active to pause reminders.</p>
        </div>
        <div className="flex flex-col gap-1.5">
          <Row>
            <Label className={rowLabelClass} htmlFor="pause-games">
              Pause while gaming
            </Label>
            <Switch id="pause-games" checked={pause.games} onCheckedChange={(games) => setPause({ games })} />
          </Row>
          <p className={helpClass}>
            Holds reminders while a game is running or in focus, and for a few seconds after. Only checks which app is in front.
          </p>
        </div>
      </div>
    </SettingsCard>
  );
}
