// The page's start: every window loads this page once, and it shows the root of its window.
import { StrictMode, useCallback, type ComponentType, type ReactNode } from 'react';
import { createRoot, type ErrorInfo, type Root } from 'react-dom/client';
import { windowLabels, type Settings, type ThemeMode, type WindowLabel } from './lib/bindings';
import { commands, events } from './lib/commands';
import { appVersion, log, LogLevel, osName, windowLabel } from './lib/ipc';
import { queryKeys } from './lib/queries';
import { QueryClient } from './lib/query/client';
import { QueryClientProvider, useQueryClient } from './lib/query/hooks';
import { PaintReports } from './lib/painted';
import { errorText } from './lib/helpers/text';
import { useEvent } from './lib/useEvent';
import { installDragRegions } from './lib/window';
import { DataProvider } from './providers/data';
import { PlatformContext, type PlatformValue } from './providers/platform';
import { SettingsProvider, useSettings } from './providers/settings';
import { StatisticsContextProvider } from './providers/statistics';
import { ThemeProvider } from './providers/theme';
import { CustomVisualizationProvider } from './providers/visualizations';

type RootModule = { default: ComponentType };

/** Each window's root, loaded on its own so that a window fetches only its own code. */
export const roots: Record<WindowLabel, () => Promise<RootModule>> = {
  settings: () => import('./windows/SettingsRoot'),
  breathing_prompt: () => import('./windows/BreathingRoot'),
  micro_breath_reminders: () => import('./windows/MicroBreathRoot'),
  notification: () => import('./windows/NotificationRoot'),
  visualization_preview: () => import('./windows/PreviewRoot'),
};

const isWindowLabel = (label: string): label is WindowLabel => (windowLabels as readonly string[]).includes(label);

export const SAVE_DELAY_MS = 300;

declare global {
  interface Window {
    __DERAR_QUERY_CLIENT__?: QueryClient;
  }
}

/** The log record of a render failure. */
export function renderErrorRecord(label: string, kind: 'uncaught error' | 'caught error', error: unknown, info: ErrorInfo) {
  return `[${label}] React ${kind}: ${errorText(error)}\ncomponent stack:${info.componentStack || ' (none)'}`;
}

// Reloads what other windows and the MCP tools change, for the life of the page. Each key is
// invalidated and refetched by prefix without waiting.
function ChangeListener() {
  const client = useQueryClient();
  const refresh = (...keys: (readonly unknown[])[]) => {
    for (const key of keys) {
      client.invalidateQueries({ queryKey: key });
      void client.refetchQueries({ queryKey: key });
    }
  };
  useEvent(events.dataChanged, () => refresh(queryKeys.presets, queryKeys.playlists));
  useEvent(events.settingsChanged, () => refresh(queryKeys.streaksFamily, queryKeys.todaysProgress));
  return null;
}

function BoundTheme({ children }: { children: ReactNode }) {
  const { settings, update } = useSettings();
  const setMode = useCallback((theme: ThemeMode) => update((s) => ({ ...s, visuals: { ...s.visuals, theme } })), [update]);
  return (
    <ThemeProvider mode={settings.visuals.theme} onModeChange={setMode}>
      {children}
    </ThemeProvider>
  );
}

export interface AppProps {
  platform: PlatformValue;
  client: QueryClient;
  settings: Settings;
  label: string;
  children: ReactNode;
}

/** The fixed stack of providers every window root sits in. */
export function AppProviders({ platform, client, settings, label, children }: AppProps) {
  const onSaveError = useCallback(
    (error: unknown) => {
      console.error(error);
      log(LogLevel.Error, `[${label}] failed to save settings: ${errorText(error)}`).catch(() => {});
    },
    [label],
  );
  return (
    <PlatformContext.Provider value={platform}>
      <QueryClientProvider client={client}>
        <SettingsProvider
          initial={settings}
          load={commands.loadSettings}
          persist={commands.saveSettings}
          saveDelayMs={SAVE_DELAY_MS}
          onError={onSaveError}
        >
          <ChangeListener />
          <DataProvider>
            <StatisticsContextProvider>
              <CustomVisualizationProvider>
                <BoundTheme>{children}</BoundTheme>
              </CustomVisualizationProvider>
            </StatisticsContextProvider>
          </DataProvider>
        </SettingsProvider>
      </QueryClientProvider>
    </PlatformContext.Provider>
  );
}

/** The faces the pages write in: the text face (one variable file for every weight) and the display face. */
export const PAGE_FONTS = ['400 1em "Schibsted Grotesk Variable"', '400 1em Zain', '700 1em Zain'];
const FONT_WAIT_MS = 2000;

/**
 * Loads the Latin faces of the page's fonts, so that the first frame writes every text in its own
 * face: a face that arrives later swaps in and changes the text's width (a title cut short in a
 * stand-in face, then whole). A face that fails, or is slower than `FONT_WAIT_MS`, is not waited for.
 */
export function loadFonts(fonts: FontFaceSet | undefined = document.fonts): Promise<void> {
  if (!fonts?.load) return Promise.resolve();
  const loads = Promise.all(PAGE_FONTS.map((font) => fonts.load(font).catch(() => [])));
  return Promise.race([loads.then(() => {}), new Promise<void>((resolve) => setTimeout(resolve, FONT_WAIT_MS))]);
}

/**
 * Starts the page: marks the document with the operating system, picks the window's root, makes
 * the window's query client, reads the version and the settings and loads the fonts (nothing is
 * drawn before all have answered), then renders. A failed read stops the start with that rejection.
 */
export async function startPage(element: HTMLElement = document.getElementById('root')!): Promise<Root> {
  const platform = osName();
  document.documentElement.dataset.os = platform;
  const label = windowLabel();
  const loadRoot = isWindowLabel(label) ? roots[label] : undefined;

  const client = new QueryClient();
  window.__DERAR_QUERY_CLIENT__ = client;

  const [version, settings, Root] = await Promise.all([
    appVersion(),
    commands.loadSettings(),
    loadRoot ? loadRoot().then((m) => m.default) : Promise.resolve(null),
    loadFonts(),
  ]);

  const report = (kind: 'uncaught error' | 'caught error') => (error: unknown, info: ErrorInfo) => {
    console.error(error, info.componentStack);
    log(LogLevel.Error, renderErrorRecord(label, kind, error, info)).catch(() => {});
  };
  const root = createRoot(element, {
    onUncaughtError: report('uncaught error'),
    onCaughtError: report('caught error'),
  });
  installDragRegions();
  root.render(
    <StrictMode>
      <AppProviders platform={{ platform, appVersion: version }} client={client} settings={settings} label={label}>
        <PaintReports>
          <MissingRoot label={label} Root={Root} />
        </PaintReports>
      </AppProviders>
    </StrictMode>,
  );
  return root;
}

// A label without a root fails while rendering, and is reported like any render failure.
function MissingRoot({ label, Root }: { label: string; Root: ComponentType | null }) {
  if (!Root) throw new Error(`no root for window ${label}`);
  return <Root />;
}
