// The first run: a few full-window steps that collect the user's choices in a working copy of the
// settings, a summary, and a greeting on entering which the working copy is saved at once.
import { IconMoodSad } from '@tabler/icons-react';
import { AnimatePresence, motion } from 'motion/react';
import { ArtGate, useArtGate } from '../../../lib/library/art-gate';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { DeckButtons, SessionDeck } from '../../../components/deck/session-deck';
import type { CarouselHandle } from '../../../components/deck/card-carousel';
import { RestDaysEditor } from '../../../components/streaks/rest-days-editor';
import { WeeklyStreakLayout } from '../../../components/streaks/weekly-streak';
import { Button } from '../../../components/ui/button';
import { Glow } from '../../../components/ui/glow';
import type { Settings } from '../../../lib/bindings';
import { cn } from '../../../lib/cn';
import { patternConfig } from '../../../lib/helpers/records';
import { presetMeta } from '../../../lib/library/card-art';
import { usePreset, usePresets } from '../../../lib/queries';
import { DataValueProvider, type DataValue } from '../../../providers/data';
import { SettingsFormProvider, useSettingsForm } from '../../../components/settings/form';
import { demoWeek, intervalSummary, patternSummary } from '../logic';
import { BreathReminderSection, IntervalCard } from '../reminder';
import { Greeting, HELLO, WELCOME } from './greeting';

export const STEPS = ['splash', 'pattern', 'reminder', 'streaks', 'launch-at-login', 'summary', 'welcome'] as const;
export const COMPLETE_AFTER_GREETING_MS = 2200;
export const COMPLETE_AT_LATEST_MS = 8000;
const STEP_EASE = [0.25, 0.1, 0.25, 1] as const;

interface StepProps {
  onNext: () => void;
  onBack: () => void;
}

const refuse = () => Promise.reject(new Error('the onboarding does not change the library'));

export function OnboardingView({
  initialSettings,
  onLastStepEnter,
  onComplete,
}: {
  initialSettings: Settings;
  onLastStepEnter: (settings: Settings) => void;
  onComplete: () => void;
}) {
  const [working, setWorking] = useState(initialSettings);
  const [step, setStep] = useState(0);
  const presets = usePresets();
  const data = useMemo<DataValue>(
    () => ({
      presets: presets.data ?? [],
      playlists: [],
      presetMeta,
      createPreset: refuse,
      updatePreset: refuse,
      deletePreset: refuse,
      createPlaylist: refuse,
      updatePlaylist: refuse,
      deletePlaylist: refuse,
    }),
    [presets.data],
  );
  const nav: StepProps = {
    onNext: () => setStep((s) => Math.min(s + 1, STEPS.length - 1)),
    onBack: () => setStep((s) => Math.max(s - 1, 0)),
  };
  const id = STEPS[step];
  let body: ReactNode;
  if (id === 'splash') body = <Splash {...nav} />;
  else if (id === 'pattern') body = <PatternStep {...nav} />;
  else if (id === 'reminder') body = <ReminderStep {...nav} />;
  else if (id === 'streaks') body = <StreaksStep {...nav} />;
  else if (id === 'launch-at-login') body = <LaunchStep {...nav} />;
  else if (id === 'summary') body = <SummaryStep {...nav} />;
  else body = <WelcomeStep working={working} onLastStepEnter={onLastStepEnter} onComplete={onComplete} />;

  return (
    <DataValueProvider value={data}>
      <SettingsFormProvider value={working} onChange={setWorking} data={data}>
        <div
          className="relative size-full overflow-hidden linux:bg-background windows:bg-background [&_.card]:bg-transparent [&_.card]:ring-0"
          data-onboarding
        >
          <Glow position="top-right" opacity={0.2} />
          <Glow position="bottom-left" opacity={0.15} />
          <div className="absolute top-6 left-1/2 z-20 flex -translate-x-1/2 items-center gap-2" aria-hidden>
            {STEPS.map((s, i) => (
              <motion.span
                key={s}
                className="h-1.5 rounded-full bg-primary"
                animate={{ width: i === step ? 20 : 6, opacity: i === step ? 1 : i < step ? 0.5 : 0.25 }}
                transition={{ duration: 0.3, ease: 'easeInOut' }}
              />
            ))}
          </div>
          <div className="relative z-10 size-full px-8 pt-14">
            <AnimatePresence mode="wait">
              <Step key={id} id={id}>
                {body}
              </Step>
            </AnimatePresence>
          </div>
        </div>
      </SettingsFormProvider>
    </DataValueProvider>
  );
}

// One step, coming in once the card art it shows is drawn (the pattern step's deck), so that it
// never shows a card without its picture.
function Step({ id, children }: { id: string; children: ReactNode }) {
  const [ready, onReady] = useArtGate();
  const hidden = { opacity: 0, filter: 'blur(12px)' };
  return (
    <motion.div
      data-step={id}
      data-step-shown={ready ? '' : undefined}
      className="flex size-full flex-col gap-8 py-6"
      initial={hidden}
      animate={ready ? { opacity: 1, filter: 'blur(0px)' } : hidden}
      exit={hidden}
      transition={{ duration: 0.38, ease: STEP_EASE }}
    >
      <ArtGate onReady={onReady}>{children}</ArtGate>
    </motion.div>
  );
}

function TitleBlock({ title, description }: { title: string; description?: string }) {
  return (
    <div className="flex flex-col items-center gap-2 text-center">
      <h1 className="font-display text-2xl tracking-tight">{title}</h1>
      {description && <p className="max-w-sm text-sm text-muted-foreground">{description}</p>}
    </div>
  );
}

function NavRow({ onNext, onBack }: StepProps) {
  return (
    <div className="flex w-full items-center justify-between">
      <Button variant="ghost" className="text-muted-foreground" onClick={onBack}>
        Back
      </Button>
      <Button variant="glass-primary" onClick={onNext}>
        Next
      </Button>
    </div>
  );
}

function ChoiceCard({
  title,
  description,
  selected,
  onSelect,
}: {
  title: string;
  description: string;
  selected: boolean;
  onSelect: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onSelect}
      className={cn(
        'relative flex w-full cursor-pointer flex-col gap-0.5 rounded-[0.875rem] border p-4 text-left transition-colors',
        selected ? 'border-primary bg-primary/10' : 'bg-muted/10 hover:bg-muted/20',
      )}
    >
      <span className="text-sm font-medium">{title}</span>
      <span className="text-xs leading-snug text-muted-foreground">{description}</span>
      <motion.span
        aria-hidden
        className="absolute top-3 right-3 size-3.5 rounded-full bg-primary"
        initial={false}
        animate={{ scale: selected ? 1 : 0.85, opacity: selected ? 1 : 0 }}
        transition={{ duration: 0.18, ease: 'easeOut' }}
      />
    </button>
  );
}

function Rise({ delay, duration, children }: { delay: number; duration: number; children: ReactNode }) {
  return (
    <motion.div initial={{ opacity: 0, y: 8 }} animate={{ opacity: 1, y: 0 }} transition={{ delay, duration }}>
      {children}
    </motion.div>
  );
}

function Splash({ onNext }: StepProps) {
  return (
    <div className="flex grow flex-col items-center justify-center gap-8 text-center">
      <Greeting lettering={HELLO} />
      <Rise delay={2.3} duration={0.6}>
        <p className="max-w-xs text-base leading-relaxed text-muted-foreground">
          Take a breath — We'll set things up so Zeduv works just right for you.
        </p>
      </Rise>
      <Rise delay={2.8} duration={0.5}>
        <Button variant="glass-primary" size="xl2" className="px-10" onClick={onNext}>
          Get started
        </Button>
      </Rise>
    </div>
  );
}

function PatternStep(nav: StepProps) {
  const { settings, update } = useSettingsForm();
  const [deck, setDeck] = useState<CarouselHandle | null>(null);
  const picker = (
    <div className="flex h-full min-h-0 flex-col gap-3" data-preset-picker>
      <div className="min-h-0 grow [mask-image:linear-gradient(to_right,transparent,black_32px,black_calc(100%-32px),transparent)]">
        <SessionDeck
          ref={setDeck}
          current={settings.pattern}
          onActiveChange={(card) => update((s) => ({ ...s, pattern: patternConfig.forPreset(s.pattern, card.preset.id) }))}
        />
      </div>
      <DeckButtons deck={deck} />
    </div>
  );
  return (
    <>
      <div className="flex min-h-0 grow gap-6">
        <motion.div
          className="flex w-2/5 shrink-0 items-center justify-center"
          initial={{ x: '75%', opacity: 0 }}
          whileInView={{ x: 0, opacity: 1 }}
          viewport={{ once: true }}
          transition={{ duration: 0.6, ease: 'easeOut' }}
        >
          <TitleBlock title="Choose your breath" description="Pick a rhythm that feels natural. You can change this anytime in Settings." />
        </motion.div>
        {/* The card takes the height left beside the title; the deck shrinks to fit it, so
            the step shows whole at the window's size without scrolling. */}
        <motion.div
          className="flex min-h-0 min-w-0 grow flex-col"
          initial={{ opacity: 0 }}
          whileInView={{ opacity: 1 }}
          viewport={{ once: true }}
          transition={{ delay: 0.5, duration: 0.6 }}
        >
          <BreathReminderSection isOnboarding presetPicker={picker} className="min-h-0" />
        </motion.div>
      </div>
      <NavRow {...nav} />
    </>
  );
}

function ReminderStep(nav: StepProps) {
  return (
    <div className="mx-auto flex w-full max-w-xl grow flex-col justify-center gap-8">
      <TitleBlock title="How often to breathe?" description="Zeduv will nudge you gently at this interval throughout your day." />
      <IntervalCard />
      <NavRow {...nav} />
    </div>
  );
}

export const DEMO_STEP_MS = 450;
export const DEMO_PAUSE_MS = 2200;

function DemoWeek() {
  const [counter, setCounter] = useState(0);
  useEffect(() => {
    const t = setTimeout(() => setCounter((c) => (c < 7 ? c + 1 : 0)), counter < 7 ? DEMO_STEP_MS : DEMO_PAUSE_MS);
    return () => clearTimeout(t);
  }, [counter]);
  const week = demoWeek(counter);
  const letters = ['M', 'T', 'W', 'T', 'F', 'S', 'S'];
  return (
    <div className="rounded-[1.125rem] border border-border/50 bg-muted/10 p-5">
      <WeeklyStreakLayout
        days={week.days.map((state, i) => ({ label: letters[i], state }))}
        currentStreak={week.streak}
        progress={{ current: counter, target: 7, progress: week.progress }}
      />
    </div>
  );
}

function StreaksStep(nav: StepProps) {
  const { settings, update } = useSettingsForm();
  const on = settings.streak_settings.enabled !== false;
  const setEnabled = (enabled: boolean) => update((s) => ({ ...s, streak_settings: { ...s.streak_settings, enabled } }));
  return (
    <>
      <div className="flex min-h-0 grow items-center gap-8">
        <div className="flex w-2/5 shrink-0 flex-col gap-6">
          <TitleBlock
            title="Keep a streak?"
            description="Streaks might help you stay on track. We'll never pester you or give you unnecessary FOMO — it's just a gentle way to help you stay consistent."
          />
          <div className="flex flex-col gap-3">
            <ChoiceCard
              title="Yes, track my streak"
              description="See your consistency build up day by day."
              selected={on}
              onSelect={() => setEnabled(true)}
            />
            <ChoiceCard
              title="No streaks for me"
              description="Breathe at your own pace, no counting."
              selected={!on}
              onSelect={() => setEnabled(false)}
            />
          </div>
        </div>
        <div className="flex grow justify-center">
          <AnimatePresence mode="wait">
            <motion.div
              key={on ? 'on' : 'off'}
              className="flex w-full max-w-sm flex-col gap-4"
              initial={{ opacity: 0, filter: 'blur(12px)' }}
              animate={{ opacity: 1, filter: 'blur(0px)' }}
              exit={{ opacity: 0, filter: 'blur(12px)' }}
              transition={{ duration: 0.38, ease: STEP_EASE }}
            >
              {on ? (
                <>
                  <DemoWeek />
                  <p className="text-sm text-muted-foreground">Rest days</p>
                  <RestDaysEditor
                    value={settings.streak_settings.criteria.break_days}
                    onChange={(break_days) =>
                      update((s) => ({
                        ...s,
                        streak_settings: { ...s.streak_settings, criteria: { ...s.streak_settings.criteria, break_days } },
                      }))
                    }
                  />
                </>
              ) : (
                <div className="flex flex-col items-center gap-3 text-center" data-no-streaks>
                  <motion.span
                    animate={{ y: [0, -4, 0], rotate: [0, -4, 4, 0] }}
                    transition={{ duration: 3, ease: 'easeInOut', repeat: Infinity }}
                    className="text-muted-foreground"
                  >
                    <IconMoodSad size={80} stroke={1.25} aria-hidden />
                  </motion.span>
                  <p className="text-base font-medium">No streaks, no pressure.</p>
                  <p className="max-w-xs text-sm text-muted-foreground">
                    That's totally fine — breathe at your own leisure and pace. You can turn streaks on anytime in Settings.
                  </p>
                </div>
              )}
            </motion.div>
          </AnimatePresence>
        </div>
      </div>
      <NavRow {...nav} />
    </>
  );
}

function LaunchStep(nav: StepProps) {
  const { settings, update } = useSettingsForm();
  const set = (launch_at_login: boolean) => update((s) => ({ ...s, launch_at_login }));
  return (
    <div className="mx-auto flex w-full max-w-xl grow flex-col justify-center gap-8">
      <TitleBlock
        title="Start at login?"
        description="Zeduv can launch automatically when you log in so it's always there when you need it."
      />
      <div className="mx-auto flex w-full max-w-md flex-col gap-3">
        <ChoiceCard
          title="Yes, launch at login"
          description="Zeduv starts quietly in the background whenever you log in."
          selected={settings.launch_at_login}
          onSelect={() => set(true)}
        />
        <ChoiceCard
          title="No, I'll open it myself"
          description="You stay in control. Launch Zeduv whenever you want."
          selected={!settings.launch_at_login}
          onSelect={() => set(false)}
        />
      </div>
      <NavRow {...nav} />
    </div>
  );
}

function SummaryStep({ onNext }: StepProps) {
  const { settings } = useSettingsForm();
  const presetId = 'Static' in settings.pattern ? settings.pattern.Static.preset_id : 0;
  const preset = usePreset(presetId);
  const patternText = 'Static' in settings.pattern ? patternSummary(preset.data?.pattern) : '';
  const rows: [string, string][] = [
    ['Breathing pattern', patternText],
    ['Reminder interval', intervalSummary(settings.scheduler.interval)],
    ['Streaks', settings.streak_settings.enabled === false ? 'Off' : 'On'],
    ['Launch at login', settings.launch_at_login ? 'Yes' : 'No'],
  ];
  return (
    <div className="mx-auto flex w-full max-w-xl grow flex-col justify-center gap-8">
      <TitleBlock title="You're all set" description="Here's what we've set up for you. You can adjust everything in Settings." />
      <dl className="divide-y rounded-[1.125rem] border bg-muted/10" data-summary>
        {rows.map(([label, value]) => (
          <div key={label} className="flex items-center justify-between gap-4 px-4 py-3">
            <dt className="text-xs text-muted-foreground">{label}</dt>
            <dd className="text-right text-xs font-medium text-foreground">{value}</dd>
          </div>
        ))}
      </dl>
      <Button variant="glass-primary" size="xl2" className="w-full" onClick={onNext}>
        Start Zeduv
      </Button>
    </div>
  );
}

function WelcomeStep({
  working,
  onLastStepEnter,
  onComplete,
}: {
  working: Settings;
  onLastStepEnter: (settings: Settings) => void;
  onComplete: () => void;
}) {
  const completed = useRef(false);
  const complete = useRef(() => {
    if (completed.current) return;
    completed.current = true;
    onComplete();
  });
  const entered = useRef(false);
  useEffect(() => {
    if (entered.current) return;
    entered.current = true;
    onLastStepEnter(working);
    // Once, with the working copy as it is on entering.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    const since = Date.now();
    const check = setInterval(() => {
      if (Date.now() - since > COMPLETE_AT_LATEST_MS) {
        clearInterval(check);
        complete.current();
      }
    }, 300);
    return () => clearInterval(check);
  }, []);
  const [finished, setFinished] = useState(false);
  useEffect(() => {
    if (!finished) return;
    const t = setTimeout(() => complete.current(), COMPLETE_AFTER_GREETING_MS);
    return () => clearTimeout(t);
  }, [finished]);
  return (
    <div className="flex grow items-center justify-center">
      <Greeting lettering={WELCOME} onFinished={() => setFinished(true)} />
    </div>
  );
}
