// The settings window: the onboarding until the user has finished it, the settings afterwards.
import { AnimatePresence, motion } from 'motion/react';
import { useCallback, useEffect, useState } from 'react';
import { Router } from 'wouter';
import { useHashLocation } from 'wouter/use-hash-location';
import type { Settings } from '../lib/bindings';
import { events } from '../lib/commands';
import { usePaintReport } from '../lib/painted';
import { useEvent } from '../lib/useEvent';
import { currentWindow, DRAG_REGION_ATTRIBUTE } from '../lib/window';
import { useData } from '../providers/data';
import { usePlatformContext } from '../providers/platform';
import { useSettings } from '../providers/settings';
import { WindowControls } from '../components/window-controls';
import { OnboardingView } from './settings/onboarding/Onboarding';
import { PageStateKeeper, freshRoute, loadPageState, type SettingsPageState } from './settings/page-state';
import { SettingsView } from './settings/SettingsView';

/**
 * Called once the settings view shows its current section complete (its data, fonts and pictures
 * there): from here on the section no longer changes by itself, and the window shows.
 */
export type OnSectionSettled = (section: string) => void;

export default function SettingsRoot({ onSectionSettled }: { onSectionSettled?: OnSectionSettled } = {}) {
  const { settings, save } = useSettings();
  // The state the page kept before its view was last released: undefined while it is asked for
  // (briefly: a slow answer counts as none).
  const [restored, setRestored] = useState<SettingsPageState | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    void loadPageState().then((state) => {
      if (!live) return;
      // A page that starts on an address of its own (a link, a test) keeps it.
      if (state && freshRoute()) window.history.replaceState(window.history.state, '', `#${state.route}`);
      setRestored(state);
    });
    return () => {
      live = false;
    };
  }, []);
  const { platform } = usePlatformContext();
  const [view, setView] = useState<'onboarding' | 'settings'>(() => (settings.completed_onboarding ? 'settings' : 'onboarding'));
  useEvent(events.onboardingCompleted, () => setView('settings'));

  const onLastStepEnter = useCallback(
    (working: Settings) => {
      save({ ...working, completed_onboarding: true }).catch((error: unknown) => console.error('onboarding: settings not saved', error));
    },
    [save],
  );
  const onComplete = useCallback(() => {
    events.onboardingCompleted.emit(null).catch((error: unknown) => console.error(error));
  }, []);
  const close = () => void currentWindow.close().catch(() => {});

  // Nothing is drawn until the kept state and the library have answered (both are asked for at
  // once, as the page starts): the window's first picture is then the section whole, in its place,
  // and nothing moves or drops in afterwards.
  const { libraryLoaded = true } = useData();
  const drawn = restored !== undefined && libraryLoaded;
  // The window shows once its content is complete: the onboarding as soon as it is drawn, the
  // settings once their section has settled.
  const [sectionSettled, setSectionSettled] = useState(false);
  const settledSection = useCallback(
    (section: string) => {
      setSectionSettled(true);
      onSectionSettled?.(section);
    },
    [onSectionSettled],
  );
  usePaintReport(drawn && (view === 'onboarding' || sectionSettled));
  if (!drawn) return null;

  return (
    <div
      id="page-root"
      data-window-root
      className="relative size-full overflow-hidden rounded-4xl linux:bg-white/95 windows:bg-white/95 dark:linux:bg-mauve-800/95 dark:windows:bg-mauve-800/95"
    >
      <div {...{ [DRAG_REGION_ATTRIBUTE]: '' }} className="absolute inset-x-0 top-0 z-40 h-8" />
      {platform !== 'macos' && (
        <WindowControls
          className="absolute top-0 right-0 z-50 overflow-hidden rounded-tr-4xl"
          onMinimize={close}
          onClose={close}
          onMaximize={() => void currentWindow.maximize().catch(() => {})}
        />
      )}
      <div className="absolute inset-0 bg-background/90 dark:bg-background/80">
        <PageStateKeeper restored={restored}>
          <Router hook={useHashLocation}>
            <AnimatePresence mode="wait">
              {view === 'onboarding' ? (
                <motion.div
                  key="onboarding"
                  className="absolute inset-0"
                  initial={{ opacity: 0 }}
                  animate={{ opacity: 1 }}
                  exit={{ opacity: 0 }}
                  transition={{ delay: 0.4, duration: 0.3 }}
                >
                  <OnboardingView initialSettings={settings} onLastStepEnter={onLastStepEnter} onComplete={onComplete} />
                </motion.div>
              ) : (
                <motion.div key="settings" className="absolute inset-0" initial={false} exit={{ opacity: 0, transition: { duration: 0 } }}>
                  <SettingsView onSectionSettled={settledSection} />
                </motion.div>
              )}
            </AnimatePresence>
          </Router>
        </PageStateKeeper>
      </div>
    </div>
  );
}
