// What the settings page keeps of itself in the core: the window's page is released after it has
// been hidden a while and made again on the next show, and the user should find it as they left
// it: the same section, the same collapsed groups, an open preset editor with what they typed.
// The page writes its state as it changes and reads it back once when it starts.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { BreathCyclePattern } from '../../lib/bindings';
import { commands } from '../../lib/commands';

/** An open preset editor: which preset (none when creating) and the fields as typed. */
export interface PresetDraft {
  /** The section whose list opened it ("patterns" or "prompt"). */
  section: string;
  presetId: number | null;
  name: string;
  description: string;
  pattern: BreathCyclePattern;
}

export interface SettingsPageState {
  /** The hash route, for example "/playlists/3". */
  route: string;
  /** Ids of the collapsed navigation groups. */
  collapsed: string[];
  presetDraft: PresetDraft | null;
}

/** How long the page waits for its kept state before it draws without it. */
export const PAGE_STATE_WAIT_MS = 250;
/** Changes are written this long after the last one (and at once when the page is hidden). */
export const PAGE_STATE_SAVE_DELAY_MS = 300;

const isPattern = (p: unknown): p is BreathCyclePattern =>
  typeof p === 'object' &&
  p !== null &&
  ['inhale', 'hold_in', 'exhale', 'hold_out'].every((k) => typeof (p as Record<string, unknown>)[k] === 'number');

function readDraft(value: unknown): PresetDraft | null {
  if (typeof value !== 'object' || value === null) return null;
  const d = value as Record<string, unknown>;
  if (typeof d.section !== 'string' || typeof d.name !== 'string' || typeof d.description !== 'string' || !isPattern(d.pattern))
    return null;
  if (d.presetId !== null && typeof d.presetId !== 'number') return null;
  return { section: d.section, presetId: d.presetId, name: d.name, description: d.description, pattern: d.pattern };
}

/** The kept state from its text; anything malformed reads as nothing kept. */
export function readPageState(text: string | null | undefined): SettingsPageState | null {
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Record<string, unknown>;
    if (typeof value.route !== 'string' || !value.route.startsWith('/')) return null;
    const collapsed = Array.isArray(value.collapsed) ? value.collapsed.filter((id): id is string => typeof id === 'string') : [];
    return { route: value.route, collapsed, presetDraft: readDraft(value.presetDraft) };
  } catch {
    return null;
  }
}

/** Reads the kept state; a slow or failed answer gives nothing, so the page never waits long. */
export function loadPageState(waitMs = PAGE_STATE_WAIT_MS): Promise<SettingsPageState | null> {
  const answer = commands.pageStateLoad().then(readPageState, () => null);
  const late = new Promise<null>((resolve) => setTimeout(() => resolve(null), waitMs));
  return Promise.race([answer, late]);
}

/** The hash route of a page that has not been sent anywhere yet. */
export const freshRoute = () => {
  const hash = window.location.hash.replace(/^#/, '');
  return hash === '' || hash === '/';
};

interface Keeper {
  restored: SettingsPageState | null;
  /** Merges a change into the kept state and writes it shortly after. */
  keep: (change: Partial<SettingsPageState>) => void;
  /** The restored preset draft of a section, handed out once. */
  takeDraft: (section: string) => PresetDraft | null;
}

const KeeperContext = createContext<Keeper | null>(null);

/** Holds the page's state and writes it to the core as it changes. */
export function PageStateKeeper({ restored, children }: { restored: SettingsPageState | null; children?: ReactNode }) {
  const state = useRef<SettingsPageState>(restored ?? { route: '/prompt', collapsed: [], presetDraft: null });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const written = useRef(JSON.stringify(state.current));

  const flush = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const text = JSON.stringify(state.current);
    if (text === written.current) return;
    written.current = text;
    commands.pageStateSave(text).catch((error: unknown) => console.error('page state not kept', error));
  }, []);

  // The restored draft is handed out until the page keeps a draft of its own (or none).
  const draftTaken = useRef(false);
  const keep = useCallback(
    (change: Partial<SettingsPageState>) => {
      if ('presetDraft' in change) draftTaken.current = true;
      state.current = { ...state.current, ...change };
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(flush, PAGE_STATE_SAVE_DELAY_MS);
    },
    [flush],
  );

  useEffect(() => {
    const onHidden = () => document.visibilityState === 'hidden' && flush();
    document.addEventListener('visibilitychange', onHidden);
    window.addEventListener('pagehide', flush);
    return () => {
      document.removeEventListener('visibilitychange', onHidden);
      window.removeEventListener('pagehide', flush);
      flush();
    };
  }, [flush]);

  const takeDraft = useCallback(
    (section: string) => {
      const draft = restored?.presetDraft;
      return draftTaken.current || draft?.section !== section ? null : draft;
    },
    [restored],
  );

  const value = useMemo(() => ({ restored, keep, takeDraft }), [restored, keep, takeDraft]);
  return <KeeperContext.Provider value={value}>{children}</KeeperContext.Provider>;
}

const noKeeper: Keeper = { restored: null, keep: () => {}, takeDraft: () => null };

/** The kept state as the page started with it, and the function that keeps changes. */
export function usePageState(): Keeper {
  return useContext(KeeperContext) ?? noKeeper;
}

/**
 * The preset editor's draft for one list: the restored draft, once, when it was opened from this
 * section, and the function that keeps the editor's fields (null when it closes).
 */
export function usePresetDraft(section: string) {
  const { keep, takeDraft } = usePageState();
  const [initial] = useState(() => takeDraft(section));
  const keepDraft = useCallback(
    (draft: Omit<PresetDraft, 'section'> | null) => keep({ presetDraft: draft && { ...draft, section } }),
    [keep, section],
  );
  return { initial, keepDraft };
}
