// The breathing window: waits for the core to present the main reminder, builds the session from
// a queued pattern or the settings, asks first when the core offers the breath, then plays it.
import {
  build,
  BreathSessionStatsRecorder,
  construct,
  isOffer,
  type PatternChoice,
  type PlaylistRecord,
  type PresetRecord,
  type ReminderMode,
  type SessionConfig,
} from '@zeduv/core';
import { Suspense, useCallback, useEffect, useRef, useState } from 'react';
import type { BreathingPatternConfig, Settings } from '../lib/bindings';
import { commands } from '../lib/commands';
import { log, LogLevel } from '../lib/ipc';
import { useReminderClosed, useReminderTriggered } from '../lib/queries';
import { useSettings } from '../providers/settings';
import { expectedLook, logLook, type Look } from '../lib/drawing/look';
import { SessionLookProvider } from '../lib/drawing/use-budget';
import { drawsOrb } from '../components/visualization/kinds';
import { loadLook, useWarmDrawings } from '../components/visualization/warm';
import { useTheme } from '../providers/theme';
import { usePaintReport } from '../lib/painted';
import { preloaded } from '../lib/preloaded';
import { errorText } from '../lib/helpers/text';
import { WindowFrame } from './breathing/frame';
import { ErrorView, OfferView } from './breathing/views';

// The player renders at once when the window is shown for it: its code is fetched beforehand.
const { load: loadPlayer, Component: SessionPlayer } = preloaded(() => import('./breathing/SessionPlayer'));

const constructSession = construct(
  (id) => commands.breathCyclePresetFindById(id) as Promise<PresetRecord>,
  (id) => commands.playlistFindById(id) as Promise<PlaylistRecord>,
);

type Built = { config: SessionConfig; settingsPattern?: BreathingPatternConfig; look: Look } | { error: string };

interface Reminder {
  id: number;
  mode: ReminderMode;
  snapshot: Settings;
  /** null while the session is being built */
  built: Built | null;
}

const closePrompt = () => commands.closePrompt('BreathingPrompt').catch((e: unknown) => console.error('close_prompt failed:', e));

export default function BreathingRoot() {
  const { settings } = useSettings();
  const latestSettings = useRef(settings);
  latestSettings.current = settings;
  const [reminder, setReminder] = useState<Reminder | null>(null);
  const generation = useRef(0);

  useReminderTriggered('BreathingPrompt', ({ payload }) => {
    // The player's code is fetched while the session is being built.
    void loadPlayer();
    const id = ++generation.current;
    const mode = ((payload as { mode?: ReminderMode } | null)?.mode ?? 'Immediate') as ReminderMode;
    // The session plays the settings as the core holds them now. The window's own copy is
    // refreshed only after a change notice has made its round trip, so a choice made just before
    // the session starts (the style chosen a moment ago in the settings window) may not be in it
    // yet; it stands in only when the core cannot be asked.
    const copy = latestSettings.current;
    // The window is on screen already, its frame painted; the session fills it once built.
    setReminder({ id, mode, snapshot: copy, built: null });
    let snapshot = copy;
    void (async (): Promise<Built> => {
      try {
        // Both questions go to the core at once; a queued pattern does not depend on the settings.
        // How the session looks is decided now, before its first frame, and kept to its end.
        const [current, queued, look] = await Promise.all([
          commands.loadSettings().catch((error: unknown) => {
            log(LogLevel.Warn, `[breathing_prompt] reading the settings failed, using the window's copy: ${errorText(error)}`).catch(
              () => {},
            );
            return copy;
          }),
          commands.popQueuedBreathingPattern() as Promise<PatternChoice | null>,
          expectedLook(),
        ]);
        snapshot = current;
        const choice: PatternChoice = queued ?? snapshot.pattern;
        // The player's code and what its drawings need are there before the window shows it.
        const [config] = await Promise.all([
          constructSession(choice),
          loadLook(look, snapshot.visuals, { background: true }),
          loadPlayer(),
        ]);
        if (build(config).length === 0) throw new Error('the session has no breathing sequence');
        logLook('breathing_prompt', look, { orb: drawsOrb(snapshot.visuals.visualization), background: true });
        return { config, settingsPattern: queued ? undefined : snapshot.pattern, look };
      } catch (error) {
        console.error(error);
        const text = error instanceof Error ? error.message : String(error);
        log(LogLevel.Error, `[breathing_prompt] failed to build the session: ${text}`).catch(() => {});
        return { error: text };
      }
    })().then((built) => {
      if (generation.current === id) setReminder({ id, mode, snapshot, built });
    });
  });

  // The page is made shortly before a reminder is due (or when one is shown): the player's code
  // is fetched and compiled now rather than once the window is on screen.
  useEffect(() => {
    void loadPlayer();
  }, []);
  // Its drawings (the orb when the visuals show it, the background behind the player) compile
  // then too, while nobody waits for them.
  useWarmDrawings(settings.visuals, { background: true, theme: useTheme().resolved });

  useReminderClosed('BreathingPrompt', () => {
    generation.current += 1;
    setReminder(null);
  });

  // The window shows once the session it is shown for has been built (or without a reminder, its
  // frame), never the frame alone while the session is still being read.
  usePaintReport(reminder === null || reminder.built !== null);

  const accept = useCallback(() => setReminder((r) => r && { ...r, mode: 'Immediate' }), []);

  const onStatsRecorded = useCallback(async (record: Parameters<typeof BreathSessionStatsRecorder.fromRecorded>[0]) => {
    try {
      await commands.breathSessionStatsCreate(BreathSessionStatsRecorder.fromRecorded(record));
    } catch (error) {
      log(
        LogLevel.Error,
        `[breathing_prompt] breath_session_stats_create failed: ${typeof error === 'string' ? error : errorText(error)}`,
      ).catch(() => {});
    }
  }, []);

  let content = null;
  if (reminder) {
    const { built, mode, snapshot } = reminder;
    if (!built) content = null;
    else if ('error' in built) content = <ErrorView onClose={closePrompt} />;
    else if (isOffer(mode)) content = <OfferView text={mode.Offer.text} onAccept={accept} onDecline={closePrompt} />;
    else
      content = (
        <Suspense fallback={null}>
          <SessionLookProvider look={built.look}>
            <SessionPlayer
              key={reminder.id}
              configuration={built.config}
              settingsPattern={built.settingsPattern}
              visuals={snapshot.visuals}
              streakSettings={snapshot.streak_settings}
              background
              onCompleted={closePrompt}
              onSkip={closePrompt}
              onSnooze={(seconds) => void commands.snoozePrompt(seconds).catch((e: unknown) => console.error('snooze_prompt failed:', e))}
              onStatsRecorded={onStatsRecorded}
            />
          </SessionLookProvider>
        </Suspense>
      );
  }

  // The frame stands ready while the window waits hidden, so that the window's first paint on
  // screen already shows its surface; a reminder's content fills it.
  return (
    <main data-window-root className="h-full w-full">
      <WindowFrame fullscreen={(reminder?.snapshot ?? settings).visuals.fullscreen}>{content}</WindowFrame>
    </main>
  );
}
