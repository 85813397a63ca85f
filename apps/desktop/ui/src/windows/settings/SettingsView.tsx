// The settings view: the navigation column of grouped sections and the content area that shows
// one section at a time, chosen by the page address's hash.
import { ChevronDown } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Redirect, Route, Switch as Routes, useLocation } from 'wouter';
import logo from '../../assets/logo.svg';
import { GrainGradient } from '../../components/visualization/grain-gradient';
import { defaultGrainConfig } from '../../lib/drawing/grain/config';
import { prefetchStatistics, StatisticsSection } from '../../components/statistics/statistics-section';
import { StreakSettingsSection } from '../../components/streaks/streak-settings';
import type { Settings, Shortcut } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { updateStatus } from '../../lib/helpers/records';
import { loadStatistics, useAvailableShortcuts, useUpdateChannel } from '../../lib/queries';
import { settingsDesktop, type PaletteTheme } from '../../lib/palettes';
import { useCloseHandler, usePlatformContext } from '../../providers/platform';
import { useQueryClient } from '../../lib/query/hooks';
import { useSettings } from '../../providers/settings';
import { useTheme } from '../../providers/theme';
import { currentWindow } from '../../lib/window';
import { EmbeddedCardContext, SettingsFormProvider, useSettingsForm } from '../../components/settings/form';
import { usePageState } from './page-state';
import { currentEntry, shownGroups } from './logic';
import { TimekeeperButton } from '../../timekeeper/TimekeeperButton';
import { McpSection, PluginSection } from './mcp';
import { PlaylistsSection } from './playlists';
import { PresetLibrary } from './presets';
import { BreathReminderSection, MicroRemindersSection, SmartPauseSection } from './reminder';
import { sectionTable, type NavGroup } from './sections';
import { SystemPackagesUpdatesSection, UpdatesSection } from './updates';
import { GeneralSection, ShortcutsSection, VisualsSection } from './visuals';

const SWITCH_HOLD_MS = 2000;

const settingsGrain = (theme: PaletteTheme) => ({
  ...defaultGrainConfig(theme),
  speed: 0.4,
  diffusion: 0.03,
  palette: settingsDesktop[theme],
});

function Navigation({ groups, current }: { groups: NavGroup[]; current: string | null }) {
  const { appVersion } = usePlatformContext();
  const [, navigate] = useLocation();
  const { restored, keep } = usePageState();
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set(restored?.collapsed));
  useEffect(() => keep({ collapsed: [...collapsed] }), [collapsed, keep]);
  const toggle = (id: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  return (
    <nav
      aria-label="Settings"
      // On a short screen the spacing tightens so that the column fits; where it still does not,
      // its scroll bar shows that more lies below.
      className="scrollbar hidden w-[12.5rem] shrink-0 flex-col overflow-y-auto rounded-[1.125rem] border bg-muted/30 p-3 shadow-sm @min-[28rem]/settings:flex @min-[56rem]/settings:w-[19rem]"
    >
      <div className="h-7 shrink-0 short:h-3" />
      <div className="mb-4 flex items-center gap-2 px-1.5 short:mb-2">
        <img src={logo} alt="logo" width={24} height={24} className="size-6" />
        <span className="text-sm font-semibold" data-app-title>
          Zeduv <span className="font-mono text-xs font-normal text-muted-foreground">{appVersion}</span>
        </span>
      </div>
      <div className="flex flex-col gap-1">
        {groups.map((group) => {
          const open = !collapsed.has(group.id);
          return (
            <div key={group.id} data-nav-group={group.id}>
              <button
                type="button"
                aria-expanded={open}
                onClick={() => toggle(group.id)}
                className="flex w-full cursor-pointer items-center gap-2 rounded-lg px-1.5 py-1.5 text-muted-foreground transition-colors hover:text-foreground short:py-1"
              >
                <group.Icon size={16} className="size-4" aria-hidden />
                <span className="grow text-left text-2xs font-medium tracking-widest uppercase">{group.label}</span>
                <motion.span animate={{ rotate: open ? 0 : -90 }} transition={{ duration: 0.15 }} className="inline-flex">
                  <ChevronDown className="size-3" aria-hidden />
                </motion.span>
              </button>
              <AnimatePresence initial={false}>
                {open && (
                  <motion.div
                    initial={{ height: 0, opacity: 0 }}
                    animate={{ height: 'auto', opacity: 1 }}
                    exit={{ height: 0, opacity: 0 }}
                    transition={{ duration: 0.15, ease: 'easeInOut' }}
                    className="overflow-hidden"
                  >
                    <div className="mt-0.5 mb-1.5 ml-3.5 flex flex-col gap-0.5 border-l pl-2">
                      {group.items.map((item) => {
                        const active = item.key === current;
                        return (
                          <button
                            key={item.key}
                            type="button"
                            aria-current={active ? 'page' : undefined}
                            onClick={() => navigate(`/${item.key}`)}
                            className={cn(
                              'cursor-pointer rounded-lg px-2.5 py-1.5 text-left text-sm transition-colors short:py-1 short:leading-5',
                              active
                                ? 'bg-primary/10 font-medium text-primary-text'
                                : 'text-foreground/80 hover:bg-foreground/5 hover:text-foreground',
                            )}
                          >
                            {item.labelNode ?? item.label}
                          </button>
                        );
                      })}
                    </div>
                  </motion.div>
                )}
              </AnimatePresence>
            </div>
          );
        })}
      </div>
      <div className="mt-auto flex pt-4 short:pt-2">
        <TimekeeperButton />
      </div>
    </nav>
  );
}

// Tells `onSettled` once the section on screen is complete: the library has answered, the fonts
// are loaded and every picture in it is decoded. It then carries `data-section-settled`.
function useSectionSettled(section: string | null, ready: boolean, onSettled?: (section: string) => void) {
  const [settled, setSettled] = useState<string | null>(null);
  const told = useRef(onSettled);
  useEffect(() => {
    told.current = onSettled;
  }, [onSettled]);
  useEffect(() => {
    if (!section || !ready) return;
    let live = true;
    const pictures = () =>
      [...document.querySelectorAll<HTMLImageElement>(`[data-section="${section}"] img`)].map((img) =>
        img.complete || typeof img.decode !== 'function' ? Promise.resolve() : img.decode().catch(() => {}),
      );
    // After the frame that drew the section, so that its pictures are in the document (the one it
    // replaces leaves first: until then it is not there).
    let frame = 0;
    const drawn = () => {
      if (!document.querySelector(`[data-section="${section}"]`)) {
        frame = requestAnimationFrame(drawn);
        return;
      }
      void Promise.all([document.fonts?.ready, ...pictures()]).then(() => {
        if (!live) return;
        setSettled(section);
        told.current?.(section);
      });
    };
    frame = requestAnimationFrame(drawn);
    return () => {
      live = false;
      cancelAnimationFrame(frame);
    };
  }, [section, ready]);
  return settled === section;
}

// How long a section waits for its first answers before it shows without them.
const ANSWERS_WAIT_MS = 300;

// The statistics section opens with its figures: its answers are asked for first and the section
// it replaces stays until they come (at most ANSWERS_WAIT_MS). The section is then rendered and
// laid out once, with them, rather than once with placeholders and again as each answer comes,
// which on a busy machine doubles the time to its figures. Answers the address to show.
function useAnsweredLocation(location: string): string {
  const client = useQueryClient();
  const [answered, setAnswered] = useState<string | null>(null);
  const shown = useRef(location);
  const waits = location.startsWith('/statistics') && !shown.current.startsWith('/statistics') && answered !== location;
  useLayoutEffect(() => {
    if (!waits) return;
    let live = true;
    const show = () => {
      if (live) setAnswered(location);
      live = false;
    };
    const timer = setTimeout(show, ANSWERS_WAIT_MS);
    void prefetchStatistics(client).then(show);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [waits, location, client]);
  if (!waits) shown.current = location;
  return shown.current;
}

function Content({ groups, onSettled }: { groups: NavGroup[]; onSettled?: (section: string) => void }) {
  const [address] = useLocation();
  const location = useAnsweredLocation(address);
  const entry = currentEntry(groups, location);
  const { platform } = usePlatformContext();
  const { keep } = usePageState();
  const { libraryLoaded = true } = useSettingsForm();
  const shown = entry !== null;
  useEffect(() => {
    if (shown) keep({ route: location });
  }, [shown, location, keep]);
  const settled = useSectionSettled(entry?.item.key ?? null, libraryLoaded, onSettled);
  const client = useQueryClient();
  const key = entry?.item.key;
  useEffect(() => {
    if (key === 'statistics') void prefetchStatistics(client);
  }, [key, client]);
  if (!entry) return <Redirect to="/prompt" replace />;
  const { group, item } = entry;
  // The top padding keeps the content clear of the caption buttons; it lies outside the scrolling
  // box, so that the scroll bar starts below them too instead of running under "Close".
  return (
    <div className={cn('flex min-w-0 grow flex-col', platform === 'macos' ? 'pt-2' : 'pt-8')}>
      <div
        className="scrollbar flex min-h-0 grow flex-col overflow-y-auto"
        data-settings-content
        data-section-settled={settled ? '' : undefined}
      >
        {/* The section it replaces leaves at once rather than fading out first: on a busy machine
            each frame of a fade-out costs as long as painting the new section. */}
        <AnimatePresence initial={false}>
          <motion.div
            key={item.key}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            transition={{ duration: 0.15 }}
            className="flex grow flex-col"
            data-section={item.key}
          >
            <header className="mx-5 flex items-center gap-2.5 border-b pb-3">
              <span className="flex size-6 items-center justify-center rounded-md bg-linear-to-br from-primary/30 to-primary/10 text-primary ring-1 ring-primary/20">
                <group.Icon size={14} className="size-3.5" aria-hidden />
              </span>
              <h1 className="text-base font-semibold">{item.label}</h1>
            </header>
            <EmbeddedCardContext.Provider value={true}>
              <div className="flex grow flex-col px-5 pt-4 pb-5">
                {item.key === 'playlists' ? (
                  <Routes>
                    <Route path="/playlists/:playlistId?">{item.section}</Route>
                    <Route>{item.section}</Route>
                  </Routes>
                ) : (
                  item.section
                )}
              </div>
            </EmbeddedCardContext.Provider>
          </motion.div>
        </AnimatePresence>
      </div>
    </div>
  );
}

// Keeps the user's shortcuts polled while their section shows and hands the list up only when it
// changes: each poll's answer re-renders this empty component, not the whole window. (The section
// exists on macOS only, so elsewhere nothing is polled.)
function ShortcutsFeed({ onList }: { onList: (list: Shortcut[]) => void }) {
  const { shortcuts } = useAvailableShortcuts();
  useEffect(() => onList(shortcuts as Shortcut[]), [shortcuts, onList]);
  return null;
}

export function SettingsView({ onSectionSettled }: { onSectionSettled?: (section: string) => void } = {}) {
  const { settings, update } = useSettings();
  const { platform } = usePlatformContext();
  const { resolved } = useTheme();
  const [, navigate] = useLocation();
  useCloseHandler(() => void currentWindow.close().catch(() => {}));
  useEffect(() => {
    // The core's first statistics read brings every recorded session's summary into memory, which
    // over years of sessions takes a good part of a second on a busy machine. One read of an empty
    // range while the window opens does it before the section's first answers are asked for; its
    // answer is not kept (the section asks afresh when it opens).
    const now = new Date().toISOString();
    void loadStatistics({ period: 'Day', created_date_filter: { from: now, to: now } }).catch(() => {});
  }, []);
  const [shortcuts, setShortcuts] = useState<Shortcut[]>([]);
  const channel = useUpdateChannel();

  const onChange = useCallback((next: Settings) => update(() => next), [update]);
  const setField = <K extends keyof Settings>(key: K, value: Settings[K]) => update((s) => ({ ...s, [key]: value }));

  let updates: ReactNode | null = null;
  if (channel.updateChannel === 'SystemPackages') {
    updates = <SystemPackagesUpdatesSection />;
  } else if (channel.updateChannel === 'BuiltInUpdater') {
    updates = (
      <UpdatesSection
        ready={channel.platformKnown}
        status={channel.status}
        autoDownload={settings.auto_download_updates}
        onAutoDownloadChange={(v) => setField('auto_download_updates', v)}
        checkForUpdate={() => void channel.checkForUpdate().catch(() => {})}
        downloadUpdate={() => void channel.downloadUpdate().catch(() => {})}
        restartToUpdate={() => void channel.restartToUpdate().catch(() => {})}
      />
    );
  }
  const groups = shownGroups(
    sectionTable(
      {
        prompt: <BreathReminderSection />,
        microReminders: <MicroRemindersSection />,
        visuals: <VisualsSection />,
        patterns: <PresetLibrary />,
        playlists: <PlaylistsSection />,
        smartPause: <SmartPauseSection />,
        statistics: <StatisticsSection />,
        streakSettings: <StreakSettingsSection />,
        shortcuts: <ShortcutsSection available={shortcuts} />,
        plugin: <PluginSection />,
        mcp: (
          <McpSection
            enabled={settings.mcp_settings.enabled}
            onEnabledChange={(enabled) => setField('mcp_settings', { ...settings.mcp_settings, enabled })}
            onOpenPlugin={() => navigate('/plugin')}
          />
        ),
        system: <GeneralSection />,
        updates,
      },
      { platform, updateReady: channel.updateChannel === 'BuiltInUpdater' && updateStatus.hasUpdate(channel.status) },
    ),
  );
  const [location] = useLocation();
  const current = currentEntry(groups, location)?.item.key ?? null;
  // From a change of section until the new one is settled the background holds still: where the
  // page is painted in software, each of its frames repaints the whole window, and the section
  // would wait for them. Held at most a couple of seconds, whatever the section does.
  const [settledKey, setSettledKey] = useState<string | null>(null);
  const [overdue, setOverdue] = useState<string | null>(null);
  const sectionSettled = useCallback(
    (section: string) => {
      setSettledKey(section);
      setOverdue(null);
      onSectionSettled?.(section);
    },
    [onSectionSettled],
  );
  const switching = current !== null && settledKey !== current && overdue !== current;
  useEffect(() => {
    if (!switching) return;
    const timer = setTimeout(() => setOverdue(current), SWITCH_HOLD_MS);
    return () => clearTimeout(timer);
  }, [switching, current]);

  return (
    <div
      className="relative flex size-full flex-col rounded-[1.625rem] border border-foreground/10 bg-background p-3 @container/settings dark:bg-transparent"
      data-settings-view
    >
      <GrainGradient className="rounded-[1.625rem] opacity-20" createConfig={settingsGrain} theme={resolved} still={switching} />
      <div
        aria-hidden
        className="pointer-events-none absolute inset-x-[5%] top-0 h-px bg-linear-to-r from-transparent via-foreground/20 to-transparent"
      />
      {current === 'shortcuts' && <ShortcutsFeed onList={setShortcuts} />}
      <SettingsFormProvider value={settings} onChange={onChange} previewBackground={resolved}>
        <div className="relative flex min-h-0 grow gap-3">
          <Navigation groups={groups} current={current} />
          <Content groups={groups} onSettled={sectionSettled} />
        </div>
      </SettingsFormProvider>
    </div>
  );
}
