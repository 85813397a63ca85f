// The micro breath window: a few rounds of a short pattern in the small round window, without a
// card, texts, controls or a record.
import { build, construct, type FlatConfig, type PlaylistRecord, type PresetRecord } from '@zeduv/core';
import { Suspense, useRef, useState } from 'react';
import type { Settings } from '../lib/bindings';
import { commands } from '../lib/commands';
import { useReminderClosed, useReminderTriggered } from '../lib/queries';
import { useSettings } from '../providers/settings';
import { expectedLook, logLook, type Look } from '../lib/drawing/look';
import { SessionLookProvider } from '../lib/drawing/use-budget';
import { drawsOrb } from '../components/visualization/kinds';
import { loadLook, useWarmDrawings } from '../components/visualization/warm';
import { useTheme } from '../providers/theme';
import { usePaintReport } from '../lib/painted';
import { preloaded } from '../lib/preloaded';

// The player renders at once when the window is shown for it: its code is fetched beforehand.
const { load: loadPlayer, Component: OrbPlayer } = preloaded(() => import('./micro/OrbPlayer'));

const constructSession = construct(
  (id) => commands.breathCyclePresetFindById(id) as Promise<PresetRecord>,
  (id) => commands.playlistFindById(id) as Promise<PlaylistRecord>,
);

/** The default micro breath: inhale 4 s, exhale 4 s, for the configured rounds. */
export const microConfig = (rounds: number): FlatConfig => ({
  countdown_seconds: 0,
  inhale: 4,
  hold_in: 0,
  exhale: 4,
  hold_out: 0,
  rounds,
});

interface Prepared {
  id: number;
  snapshot: Settings;
  sequences: ReturnType<typeof build>;
  look: Look;
}

export default function MicroBreathRoot() {
  const { settings } = useSettings();
  const latestSettings = useRef(settings);
  latestSettings.current = settings;
  const [prepared, setPrepared] = useState<Prepared | null>(null);
  // A reminder whose breath is still being read: the window waits for it.
  const [preparing, setPreparing] = useState(false);
  const generation = useRef(0);
  usePaintReport(!preparing);

  useReminderTriggered('MicroBreath', () => {
    void loadPlayer();
    const id = ++generation.current;
    setPreparing(true);
    const snapshot = latestSettings.current;
    const { rounds, preset_id } = snapshot.micro_reminders;
    void (async () => {
      // How the orb looks is decided now, before its first frame, and kept to its end.
      const orb = drawsOrb(snapshot.visuals.visualization);
      const look = await expectedLook();
      await Promise.all([loadLook(look, snapshot.visuals, { background: false }), loadPlayer()]);
      logLook('micro_breath_reminders', look, { orb, background: false });
      let config: FlatConfig = microConfig(rounds);
      if (preset_id !== null) {
        try {
          config = (await constructSession({ Static: { preset_id, rounds, countdown_seconds: 0 } })) as FlatConfig;
        } catch (error) {
          console.error('the micro breath preset could not be read:', error);
        }
      }
      if (generation.current === id) {
        setPrepared({ id, snapshot, sequences: build(config), look });
        setPreparing(false);
      }
    })();
  });

  // The page is made shortly before a micro breath is due: the orb compiles now, not when it shows.
  useWarmDrawings(settings.visuals, { background: false, theme: useTheme().resolved });

  useReminderClosed('MicroBreath', () => {
    generation.current += 1;
    setPrepared(null);
    setPreparing(false);
  });

  return (
    <main data-window-root className="flex h-full w-full items-center justify-center">
      {prepared && (
        <Suspense fallback={null}>
          <SessionLookProvider key={prepared.id} look={prepared.look}>
            <OrbPlayer
              sequences={prepared.sequences}
              visuals={prepared.snapshot.visuals}
              onClose={() => void commands.closePrompt('MicroBreath').catch((e: unknown) => console.error('close_prompt failed:', e))}
            />
          </SessionLookProvider>
        </Suspense>
      )}
    </main>
  );
}
