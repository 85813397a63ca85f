// How every section reads and writes the settings: the form context, and the two containers the
// sections are built from.
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Settings } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { useData, type DataValue } from '../../providers/data';

export interface SettingsFormValue extends DataValue {
  settings: Settings;
  update: (change: (current: Settings) => Settings) => void;
  previewBackground?: 'light' | 'dark';
  /** Why the main pattern changed without the user, while it stays so. */
  patternNote?: string | null;
}

/**
 * The core falls back to a preset when the playlist the settings play is deleted (here, in another
 * window or by an AI assistant). That change reaches the form as new settings; this names it, from
 * the playlist last played and the library once it no longer lists that playlist. A change of the
 * pattern made in the form forgets both.
 */
function usePlaylistFallbackNote(settings: Settings, library: DataValue) {
  const played = useRef<{ id: number; name: string } | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const { pattern } = settings;
  const { playlists, presets, libraryLoaded } = library;
  useEffect(() => {
    if ('Playlist' in pattern) {
      const id = pattern.Playlist.playlist_id;
      const name = playlists.find((p) => p.id === id)?.name ?? (played.current?.id === id ? played.current.name : '');
      played.current = { id, name };
      setNote(null);
      return;
    }
    const gone = played.current;
    if (!gone || libraryLoaded === false || playlists.some((p) => p.id === gone.id)) return;
    played.current = null;
    const preset = presets.find((p) => p.id === pattern.Static.preset_id);
    setNote(
      `${gone.name ? `The playlist “${gone.name}”` : 'The playlist you chose'} was deleted, so sessions play ${preset?.label ?? 'a built-in preset'} instead.`,
    );
  }, [pattern, playlists, presets, libraryLoaded]);
  const changedHere = (next: Settings) => {
    played.current = 'Playlist' in next.pattern ? { id: next.pattern.Playlist.playlist_id, name: '' } : null;
    setNote(null);
  };
  return { note, changedHere };
}

const FormContext = createContext<SettingsFormValue | null>(null);

export function SettingsFormProvider({
  value,
  onChange,
  previewBackground,
  data,
  children,
}: {
  value: Settings;
  onChange: (next: Settings) => void;
  previewBackground?: 'light' | 'dark';
  /** The library the steps see; the window's own when not given. */
  data?: DataValue;
  children?: ReactNode;
}) {
  const windowData = useData();
  const library = data ?? windowData;
  // Changes made before the next render build on each other, not on the value last drawn.
  const latest = useRef(value);
  latest.current = value;
  const fallback = usePlaylistFallbackNote(value, library);
  const changedHere = useRef(fallback.changedHere);
  changedHere.current = fallback.changedHere;
  const form = useMemo<SettingsFormValue>(
    () => ({
      ...library,
      settings: value,
      update: (change) => {
        const next = change(latest.current);
        if (next.pattern !== latest.current.pattern) changedHere.current(next);
        latest.current = next;
        onChange(next);
      },
      previewBackground,
      patternNote: fallback.note,
    }),
    [library, value, onChange, previewBackground, fallback.note],
  );
  return <FormContext.Provider value={form}>{children}</FormContext.Provider>;
}

export function useSettingsForm(): SettingsFormValue {
  const value = useContext(FormContext);
  if (!value) throw new Error('useSettingsForm must be used within a SettingsFormProvider');
  return value;
}

/** The short form: only the writer. */
export const useSettingsUpdate = () => useSettingsForm().update;

/** Whether cards are drawn flat into the settings content area. */
export const EmbeddedCardContext = createContext(false);

const headingClass = 'text-xs font-medium tracking-widest text-muted-foreground uppercase';

export function SettingsCard({
  title,
  description,
  className,
  contentClassName,
  children,
}: {
  title?: string;
  description?: string;
  className?: string;
  contentClassName?: string;
  children?: ReactNode;
}) {
  const embedded = useContext(EmbeddedCardContext);
  return (
    <div
      data-slot="settings-card"
      className={cn(
        'card flex flex-col gap-4 rounded-[0.875rem] bg-card py-4 text-card-foreground ring-1 ring-foreground/10',
        embedded && 'gap-3 rounded-none bg-transparent py-0 ring-0',
        className,
      )}
    >
      {(title || description) && (
        <div className={cn('flex flex-col gap-1 px-4', embedded && 'px-0')}>
          {title && <h2 className={headingClass}>{title}</h2>}
          {description && <p className="text-sm text-muted-foreground">{description}</p>}
        </div>
      )}
      <div className={cn('flex grow flex-col space-y-4 px-4', embedded && 'px-0', contentClassName)}>{children}</div>
    </div>
  );
}

export function CardSection({
  title,
  action,
  className,
  children,
}: {
  title: string;
  action?: ReactNode;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <section className={cn('flex flex-col gap-4', className)}>
      <div className="flex min-h-8 flex-wrap items-center justify-between gap-2">
        <h3 className={headingClass}>{title}</h3>
        {action}
      </div>
      {children}
    </section>
  );
}

/** A row of a label at the left and its control at the right. */
export function Row({ children, className }: { children?: ReactNode; className?: string }) {
  return <div className={cn('flex min-h-8 items-center justify-between gap-4', className)}>{children}</div>;
}

export const rowLabelClass = 'text-sm font-normal text-muted-foreground';
export const helpClass = 'text-xs leading-snug text-muted-foreground';
