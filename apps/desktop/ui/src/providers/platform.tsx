import { createContext, useContext, useEffect, useRef } from 'react';

export interface PlatformValue {
  platform: string;
  appVersion: string;
}

export const PlatformContext = createContext<PlatformValue | null>(null);

const DESKTOP = ['linux', 'windows', 'macos', 'openbsd', 'solaris', 'netbsd', 'freebsd'];

export function usePlatformContext(): PlatformValue & { isDesktop: boolean } {
  const value = useContext(PlatformContext);
  if (!value) throw new Error('usePlatformContext must be used within a context that provides PlatformContext');
  return { ...value, isDesktop: DESKTOP.includes(value.platform) };
}

/**
 * While the calling component is mounted, Escape or meta+Q is taken from the page and runs
 * `handler` (the settings window closes, the micro breath ends).
 */
export function useCloseHandler(handler: () => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' || (e.metaKey && e.key.toLowerCase() === 'q')) {
        e.preventDefault();
        console.log('closeHandler:fired');
        latest.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
