// Light or dark: the settings' choice, or the window's theme for "System".
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import type { ThemeMode } from '../lib/bindings';
import { events } from '../lib/commands';
import { useEvent } from '../lib/useEvent';
import { currentWindow, type WindowTheme } from '../lib/window';

export interface ThemeValue {
  mode: ThemeMode;
  resolved: WindowTheme;
  setMode: (mode: ThemeMode) => void;
}

const ThemeContext = createContext<ThemeValue | null>(null);

function mediaTheme(): WindowTheme {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function ThemeProvider({
  mode,
  onModeChange,
  source = 'window',
  children,
}: {
  mode: ThemeMode;
  onModeChange: (mode: ThemeMode) => void;
  source?: 'window' | 'media-query';
  children?: ReactNode;
}) {
  const [system, setSystem] = useState<WindowTheme>(mediaTheme);

  // Ask the window on mount, when the mode changes and when the settings change (the core
  // applies the theme to the windows then); take every change the window reports.
  useEffect(() => {
    if (source !== 'window') return;
    let live = true;
    const ask = () =>
      currentWindow.theme().then(
        (theme) => live && theme && setSystem(theme),
        () => {},
      );
    void ask();
    const stopTheme = currentWindow.onThemeChanged((theme) => live && setSystem(theme));
    // A hidden page hears no theme change (its rendering is suspended): ask when it shows again.
    const onVisible = () => document.visibilityState === 'visible' && void ask();
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      live = false;
      stopTheme();
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [mode, source]);
  useEvent(
    source === 'window' ? events.settingsChanged : null,
    () =>
      void currentWindow.theme().then(
        (theme) => theme && setSystem(theme),
        () => {},
      ),
    { onFailure: () => {} },
  );

  useEffect(() => {
    if (source !== 'media-query' || typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia('(prefers-color-scheme: dark)');
    const listener = (e: MediaQueryListEvent) => setSystem(e.matches ? 'dark' : 'light');
    setSystem(query.matches ? 'dark' : 'light');
    query.addEventListener('change', listener);
    return () => query.removeEventListener('change', listener);
  }, [source]);

  const resolved: WindowTheme = mode === 'System' ? system : mode === 'Light' ? 'light' : 'dark';

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.classList.toggle('dark', resolved === 'dark');
    root.style.colorScheme = resolved;
  }, [resolved]);

  const value = useMemo(() => ({ mode, resolved, setMode: onModeChange }), [mode, resolved, onModeChange]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used within a theme provider');
  return value;
}
