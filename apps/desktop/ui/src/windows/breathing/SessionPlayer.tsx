// The session player: plays a session full-window with its visualization, instruction text and
// round counter, its controls (skip, pause, snooze), its preset header or playlist panel; records
// the session once and ends with the end views.
import {
  build,
  BreathSessionStatsRecorder,
  currentPhase,
  describe,
  isCountdownItem,
  isHolding,
  isPlaylistConfig,
  SessionClock,
  type BreathFrame,
  type BreathingSequence,
  type FrameStore,
  type RecorderRecord,
  type SessionConfig,
  type SessionDescription,
} from '@zeduv/core';
import { ChevronRight, ChevronsLeft, Pause, Play, Timer } from 'lucide-react';
import { AnimatePresence, motion, useIsPresent } from 'motion/react';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { PresetThumb } from '../../components/library/cards';
import { Button } from '../../components/ui/button';
import { FLIP_S, RollingNumber } from '../../components/ui/rolling-number';
import { FrameVisualization } from '../../components/visualization/breathing-visualization';
import { counterColor, useCounterStyle } from '../../components/visualization/counter-style';
import { SessionBackground } from '../../components/visualization/grain-gradient';
import { defaultSettings, type BreathingPatternConfig, type StreakSettings, type VisualsSettings } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { useHotkey } from '../../lib/useHotkey';
import { useRenewed } from '../../lib/useRenewed';
import { easeOut, useFade, useSwap } from '../../lib/useSwap';
import { useData } from '../../providers/data';
import { usePlatformContext } from '../../providers/platform';
import { useFramesWhile, useFrameValue, useSessionRunner } from '../../session/useSessionRunner';
import { EndViews } from './end-views';
import { useProgressBefore, useRecording } from './recording';

export const CONTROLS_HIDE_MS = 3500;
export const EXIT_MESSAGE_MS = 2000;
export const SNOOZE_SECONDS = 300;
/** How long the controls, the header and the playlist take to fade in or out. */
const FADE_MS = 500;
/** How long the controls and the header take to come in. */
const ENTER_MS = 500;
const INSTRUCTION_SWAP_MS = 200;
const COLOR_TURN_MS = 500;

export interface SessionPlayerProps {
  configuration: SessionConfig;
  settingsPattern?: BreathingPatternConfig;
  visuals?: VisualsSettings;
  streakSettings?: StreakSettings;
  background?: boolean;
  backgroundTheme?: string;
  initiallyShowingControls?: boolean;
  onSkip?: () => void;
  onSnooze?: (seconds: number) => void;
  onCompleted?: () => void;
  onStatsRecorded?: (record: RecorderRecord) => Promise<void> | void;
  exitMessageTime?: number;
}

type ExitMessage = 'snooze' | 'early_exit' | null;

/** The text of the current phase: its instructions spread evenly over it, else its kind. */
export function instructionText(sequences: readonly BreathingSequence[], frame: BreathFrame): string {
  const sequence = sequences[frame.sequenceIndex];
  const phase = sequence && currentPhase(sequence, frame.state);
  if (!phase) return '';
  if (phase.instructions?.length) {
    const n = phase.instructions.length;
    return phase.instructions[Math.min(n - 1, Math.floor(frame.state.progress * n))];
  }
  return { inhale: 'Inhale', 'hold-in': 'Hold', exhale: 'Exhale', 'hold-out': 'Hold' }[phase.type];
}

// The instruction text and the round counter under the visualization. Drawn again when the text or
// the round changes, and on every breath frame while a change is shown: a new instruction fading in
// over the old, a round's digit flipping and the colour turning at a hold are drawn in the breath's
// own frames, not by animations that the page would paint again at the display's rate between them.
function TextBlock({
  store,
  sequences,
  color,
  rounds,
}: {
  store: FrameStore;
  sequences: readonly BreathingSequence[];
  color: string;
  rounds: number;
}) {
  // While the session's view leaves (after a skip or a snooze), it keeps the texts it showed last.
  const text = useHeldValue(store, (f) => instructionText(sequences, f));
  const round = useHeldValue(store, (f) => f.state.round);
  const now = performance.now();
  const instruction = useSwap(text, INSTRUCTION_SWAP_MS, now);
  const turn = useSwap(color, COLOR_TURN_MS, now);
  const flip = useSwap(round, FLIP_S * 1000, now);
  useFramesWhile(store, instruction.previous !== null || turn.previous !== null || flip.previous !== null);
  const shown = turn.previous === null ? color : `color-mix(in srgb, ${color} ${(easeOut(turn.t) * 100).toFixed(1)}%, ${turn.previous})`;
  const e = easeOut(instruction.t);
  const line = 'session-text font-display text-base tracking-[0.2em] uppercase @xl:text-2xl';
  return (
    <div
      data-text-block={instruction.value}
      className="session-text-block pointer-events-none absolute inset-x-0 bottom-[20%] z-10 flex flex-col items-center gap-1"
      style={{ color: shown }}
    >
      {instruction.previous !== null && (
        <p key={`out-${instruction.previous}`} aria-hidden className={cn(line, 'absolute')} style={{ opacity: 1 - e }}>
          {instruction.previous}
        </p>
      )}
      <p
        key={instruction.value}
        data-instruction
        className={line}
        style={instruction.previous !== null ? { opacity: 0.1 + 0.9 * e } : undefined}
      >
        {instruction.value}
      </p>
      <p data-round-counter className="session-text flex items-center gap-1 text-base tracking-[0.15em] @xl:text-xl">
        <RollingNumber value={round} />
        <span>/</span>
        <span>{rounds}</span>
      </p>
    </div>
  );
}

// Its children faded to `low` while hidden; the fade is drawn in the breath's own frames, which it
// is drawn again on only while the fade lasts.
function Faded({
  store,
  shown,
  low,
  className,
  children,
  ...attributes
}: {
  store: FrameStore;
  shown: boolean;
  low: number;
  className?: string;
  children: ReactNode;
} & Record<`data-${string}`, string | boolean | undefined>) {
  const v = useFade(shown, FADE_MS, performance.now());
  useFramesWhile(store, v !== (shown ? 1 : 0));
  return (
    <div {...attributes} className={className} style={{ opacity: low + (1 - low) * v }}>
      {children}
    </div>
  );
}

// Its children coming in when it mounts, from 90 % scale or from nothing, drawn like a fade in the
// breath's own frames: an animation of its own would add frames between the breath's, and where
// the page paints in software every frame costs about the same, however little it shows.
function Entering({
  store,
  from,
  className,
  children,
}: {
  store: FrameStore;
  from: 'scale' | 'opacity';
  className?: string;
  children: ReactNode;
}) {
  const e = useEntrance(ENTER_MS, performance.now());
  useFramesWhile(store, e < 1);
  const style = e >= 1 ? undefined : from === 'scale' ? { transform: `scale(${0.9 + 0.1 * e})` } : { opacity: e };
  return (
    <div className={className} style={style}>
      {children}
    </div>
  );
}

// How far an entrance lasting `ms` has come (eased out) at time `now`, from the component's mount.
function useEntrance(ms: number, now: number): number {
  const [start] = useState(now);
  return easeOut(Math.min(1, Math.max(0, (now - start) / ms)));
}

// The visualization of one section kind. While it leaves, it keeps the last frame it drew.
function VisualizationLayer({
  store,
  sequences,
  session,
  visuals,
}: {
  store: FrameStore;
  sequences: readonly BreathingSequence[];
  session: SessionDescription;
  visuals: VisualsSettings;
}) {
  return <FrameVisualization frame={useHeldFrame(store)} sequences={sequences} session={session} visuals={visuals} />;
}

// The frame to draw: the live one, or, while the session's view leaves, the last one drawn.
function useHeldFrame(store: FrameStore) {
  return useHeldValue(store, (f) => f);
}

// A value selected from the frame, redrawing only when it changes; while the session's view
// leaves, the last one selected.
function useHeldValue<T>(store: FrameStore, select: (frame: BreathFrame) => T): T {
  const present = useIsPresent();
  const live = useFrameValue(store, select);
  const last = useRef(live);
  if (present) last.current = live;
  return last.current;
}

// Every item of a playlist with its progress; the current one opaque, a click jumps to an item.
function PlaylistPanel({
  store,
  configuration,
  setIndex,
  hidden,
}: {
  store: FrameStore;
  configuration: Extract<SessionConfig, { sections: unknown }>;
  setIndex: (i: number) => void;
  hidden: boolean;
}) {
  const frame = useSyncExternalStore(store.subscribe, store.get);
  const shown = useFade(!hidden, FADE_MS, performance.now());
  const { presetMeta } = useData();
  const rounds = (i: number) => configuration.sections[i]?.rounds || 1;
  return (
    <div
      data-playlist-panel
      className={cn(
        'absolute top-1/2 left-0 z-20 hidden w-[336px] origin-left -translate-y-1/2 scale-75 flex-col gap-2 pl-6 text-foreground/60 @4xl:flex @7xl:scale-100',
      )}
      style={{ opacity: 0.14 + 0.86 * shown }}
    >
      <p className="font-mono text-2xs uppercase tracking-widest">Playlist</p>
      <p className="mb-2 truncate text-base text-foreground/80">{configuration.name}</p>
      {configuration.sections.map((item, i) => {
        const fill =
          i < frame.sequenceIndex
            ? 1
            : i > frame.sequenceIndex
              ? 0
              : Math.min(1, (frame.state.round - 1 + frame.state.phaseProgress) / rounds(i));
        const countdown = isCountdownItem(item.preset) ? item.preset : null;
        const preset = isCountdownItem(item.preset) ? null : item.preset;
        return (
          <button
            key={i}
            type="button"
            onClick={() => setIndex(i)}
            className={cn(
              'relative flex cursor-pointer items-center gap-3 overflow-hidden rounded-2xl p-2 text-left transition-opacity',
              i === frame.sequenceIndex ? 'opacity-100' : 'opacity-40',
            )}
          >
            <span aria-hidden className="absolute inset-y-0 left-0 bg-foreground/5" style={{ width: `${fill * 100}%` }} />
            {preset && <PresetThumb meta={presetMeta(preset)} className="relative" />}
            <span className="relative flex min-w-0 flex-col">
              <span className="truncate text-sm">{countdown ? `Countdown for ${countdown.countdown_seconds} sec` : preset?.label}</span>
              <span className="truncate text-xs">{countdown ? 'Get ready to start your session' : preset?.description}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
}

function ExitMessageView({ message, color }: { message: Exclude<ExitMessage, null>; color: string }) {
  return (
    <div
      data-exit-message={message}
      className="session-text-block relative flex items-center gap-3 font-display text-2xl @xl:text-4xl"
      style={{ color }}
    >
      {message === 'snooze' ? (
        <>
          <Timer className="session-text size-12 @xl:size-[72px]" strokeWidth={1.5} />
          <span className="session-text"> 5 min</span>
        </>
      ) : (
        <span className="session-text">See you later!</span>
      )}
    </div>
  );
}

const crossFade = {
  initial: { opacity: 0, scale: 0.9 },
  animate: { opacity: 1, scale: 1 },
  exit: { opacity: 0, scale: 0.5 },
  transition: { duration: 0.5 },
};

export function SessionPlayer({
  configuration,
  settingsPattern,
  visuals = defaultSettings.visuals,
  background = true,
  backgroundTheme,
  streakSettings = defaultSettings.streak_settings,
  initiallyShowingControls = true,
  onSkip,
  onSnooze,
  onCompleted,
  onStatsRecorded,
  exitMessageTime = EXIT_MESSAGE_MS,
}: SessionPlayerProps) {
  const { isDesktop } = usePlatformContext();
  const { presetMeta } = useData();
  // Made once per configuration.
  const sequences = useMemo(() => build(configuration), [configuration]);
  const session = useMemo(() => describe(configuration), [configuration]);
  const recorder = useMemo(() => BreathSessionStatsRecorder.fromBreathingSequences(sequences), [sequences]);
  const clock = useRenewed(configuration, () => new SessionClock());
  const playlist = isPlaylistConfig(configuration) ? configuration : null;

  const before = useProgressBefore();
  const { record, after } = useRecording(recorder, onStatsRecorded);
  const [finished, setFinished] = useState(false);
  const [exit, setExit] = useState<ExitMessage>(null);
  const [running, setRunning] = useState(true);
  const [controlsShown, setControlsShown] = useState(initiallyShowingControls);

  const finish = useCallback(() => {
    void record('finished').then(() => setFinished(true));
  }, [record]);
  const { store, setIndex } = useSessionRunner(sequences, { clock, onFinish: finish });

  useEffect(() => {
    recorder.tick(store.get());
    return store.subscribe(() => recorder.tick(store.get()));
  }, [store, recorder]);

  // What the layout depends on, each redrawing the player only when it changes.
  const sequenceIndex = useFrameValue(store, (f) => f.sequenceIndex);
  const seq = useFrameValue(store, (f) => f.state.seq);
  const phaseIndex = useFrameValue(store, (f) => f.state.phase);

  const sequence = sequences[sequenceIndex];
  const section = sequence?.sequence[seq];
  const phase = section?.phases[phaseIndex];
  const style = useCounterStyle(visuals);
  const color = counterColor(style, isHolding(phase?.type));
  const plainColor = counterColor(style, false);

  // Timers of the exit messages and of hiding the controls; none outlives the player.
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const later = useCallback((ms: number, fn: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      fn();
    }, ms);
    timers.current.add(timer);
    return timer;
  }, []);
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const showControls = useCallback(() => {
    setControlsShown(true);
    if (hideTimer.current !== null) {
      clearTimeout(hideTimer.current);
      timers.current.delete(hideTimer.current);
    }
    hideTimer.current = later(CONTROLS_HIDE_MS, () => setControlsShown(false));
  }, [later]);
  const hideControls = useCallback(() => {
    if (hideTimer.current !== null) {
      clearTimeout(hideTimer.current);
      timers.current.delete(hideTimer.current);
    }
    hideTimer.current = null;
    setControlsShown(false);
  }, []);
  useEffect(() => {
    if (initiallyShowingControls) showControls();
  }, [initiallyShowingControls, showControls]);

  const togglePause = useCallback(() => {
    if (clock.getState() === 'running') clock.stop();
    else clock.start();
    setRunning(clock.getState() === 'running');
  }, [clock]);

  const skip = useCallback(() => {
    setExit('early_exit');
    later(exitMessageTime, () => {
      void record('skipped');
      onSkip?.();
    });
  }, [later, exitMessageTime, record, onSkip]);

  const snooze = useCallback(() => {
    setExit('snooze');
    later(exitMessageTime, () => {
      void record('snoozed');
      onSnooze?.(SNOOZE_SECONDS);
    });
  }, [later, exitMessageTime, record, onSnooze]);

  useHotkey(['space'], togglePause);
  useHotkey(['escape'], skip);
  useHotkey(['meta', 'q'], skip);

  const view: 'exit' | 'end' | 'session' = exit ? 'exit' : finished ? 'end' : 'session';
  const showHeader = isDesktop && view === 'session' && !!sequence?.preset && (!visuals.fullscreen || !playlist);
  const hasNext = !!playlist && sequenceIndex < sequences.length - 1;

  let main: ReactNode;
  if (view === 'exit') main = <ExitMessageView message={exit!} color={plainColor} />;
  else if (view === 'end')
    main = (
      <EndViews streakSettings={streakSettings} before={before} after={after} color={plainColor} onCompleted={() => onCompleted?.()} />
    );
  else
    main = (
      <div className="absolute inset-0">
        <AnimatePresence initial={false}>
          <motion.div
            key={section?.kind ?? 'none'}
            data-visualization-layer={section?.kind}
            className="absolute inset-0"
            initial={{ opacity: 0, scale: 0.8 }}
            animate={{
              opacity: 1,
              scale: 1,
              transition: { scale: { type: 'spring', duration: 0.8, bounce: 0.12 }, opacity: { duration: 0.6 } },
            }}
            exit={{ opacity: 0, scale: 0.9, transition: { duration: 0.3 } }}
          >
            <VisualizationLayer store={store} sequences={sequences} session={session} visuals={visuals} />
          </motion.div>
        </AnimatePresence>
        <TextBlock store={store} sequences={sequences} color={color} rounds={section?.rounds ?? 0} />
        {playlist && isDesktop && <PlaylistPanel store={store} configuration={playlist} setIndex={setIndex} hidden={!controlsShown} />}
      </div>
    );

  return (
    <div
      data-session-player
      data-running={running}
      className="@container absolute inset-0 overflow-hidden"
      onMouseMove={showControls}
      onTouchStart={showControls}
      onPointerLeave={hideControls}
    >
      {background && (
        <SessionBackground
          breathPattern={settingsPattern}
          theme={backgroundTheme === 'light' || backgroundTheme === 'dark' ? backgroundTheme : undefined}
          dynamic={!isDesktop}
          isRunning={running}
        />
      )}
      {/* The first view shows whole from the window's first frame: the window comes on screen a
          moment after the session is built, in the middle of a fade-in from nothing, so the first
          frames showed the background alone. Later views cross-fade. */}
      <AnimatePresence mode="popLayout" initial={false}>
        <motion.div key={view} data-session-view={view} className="absolute inset-0 flex items-center justify-center" {...crossFade}>
          {main}
        </motion.div>
      </AnimatePresence>

      <AnimatePresence>
        {showHeader && (
          <motion.div
            data-preset-header
            className={cn(
              'absolute z-20',
              visuals.fullscreen ? 'bottom-6 left-6 @xl:bottom-10 @xl:left-10 @7xl:bottom-24 @7xl:left-24' : 'inset-x-5 top-6',
            )}
            initial={false}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
          >
            <Entering store={store} from="opacity">
              <Faded store={store} shown={controlsShown} low={0.03} className="flex items-center gap-3">
                <AnimatePresence mode="wait" initial={false}>
                  <motion.div
                    key={sequence?.preset?.id}
                    className="flex min-w-0 flex-1 items-center gap-3"
                    initial={{ opacity: 0 }}
                    animate={{ opacity: 1 }}
                    exit={{ opacity: 0 }}
                  >
                    <PresetThumb meta={presetMeta(sequence?.preset)} className="size-11" />
                    <span className="truncate font-display text-lg">{sequence?.preset?.label}</span>
                  </motion.div>
                </AnimatePresence>
                {hasNext && (
                  <Button variant="ghost" size="icon-sm" aria-label="Next" onClick={() => setIndex(sequenceIndex + 1)}>
                    <ChevronRight />
                  </Button>
                )}
              </Faded>
            </Entering>
          </motion.div>
        )}
      </AnimatePresence>

      <AnimatePresence>
        {view === 'session' && (
          <motion.div
            className={cn(
              'absolute inset-x-6 bottom-6 z-30 @xl:bottom-10 @7xl:bottom-24',
              // Faded to 8 %, the buttons' frosted backdrop and soft shadows would hardly show but
              // would still be painted again for every frame of the breath near them.
              !controlsShown &&
                '[&_*]:[box-shadow:none]! [&_[data-slot=glass-panel]]:[-webkit-backdrop-filter:none]! [&_[data-slot=glass-panel]]:[backdrop-filter:none]!',
            )}
            initial={false}
            animate={{ y: 0 }}
            exit={{ y: 64, opacity: 0 }}
            transition={{ duration: 0.5 }}
          >
            {/* In full screen the row is only as wide as its buttons: what a frame repaints for
                the row's entrance or fade is the row's own box. */}
            <Entering store={store} from="scale" className={visuals.fullscreen ? 'mx-auto w-fit' : undefined}>
              <Faded
                data-controls
                store={store}
                shown={controlsShown}
                low={0.08}
                className={cn('flex items-center gap-4', visuals.fullscreen ? 'justify-center' : 'justify-between')}
              >
                <Button variant="glass" size={visuals.fullscreen ? 'lg' : 'sm'} onClick={skip}>
                  <ChevronsLeft />
                  Skip
                </Button>
                <Button
                  variant="glass"
                  size={visuals.fullscreen ? 'lg' : 'sm'}
                  className={visuals.fullscreen ? undefined : 'w-28'}
                  aria-label={running ? 'Pause' : 'Resume'}
                  onClick={togglePause}
                >
                  {running ? <Pause /> : <Play />}
                </Button>
                {onSnooze && (
                  <Button variant="glass" size={visuals.fullscreen ? 'lg' : 'sm'} onClick={snooze}>
                    <Timer />5 min
                  </Button>
                )}
              </Faded>
            </Entering>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}

export default SessionPlayer;
