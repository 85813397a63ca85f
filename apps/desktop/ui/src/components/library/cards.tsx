// The two cards that show presets and playlists: the large portrait card of the deck and the list
// card of the library screens, with their statistics labels and thumbnails.
import { Clock, ListOrdered, Wind } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { BreathCyclePreset } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { useArtWaiter } from '../../lib/library/art-gate';
import { bakeCardImage, pixelRatio, type Focus } from '../../lib/library/bake';
import { thumbnailOf, type PresetMeta, type StatLabel } from '../../lib/library/card-art';
import { presetPalette } from '../../lib/palettes';
import { useTheme } from '../../providers/theme';
import { CARD_OPTICS, GlassPanel, THUMBNAIL_OPTICS } from '../ui/glass-panel';
import { defaultGrainConfig } from '../../lib/drawing/grain/config';
import { GrainGradient } from '../visualization/grain-gradient';

const ICONS = { pattern: Wind, clock: Clock, list: ListOrdered };

export function StatLabels({ stats, className, iconClassName }: { stats: StatLabel[]; className?: string; iconClassName?: string }) {
  return (
    <div className={cn('flex flex-wrap items-center gap-x-3 gap-y-1 font-medium tabular-nums', className)}>
      {stats.map((s) => {
        const Icon = ICONS[s.icon];
        return (
          <span key={s.icon} className="inline-flex items-center gap-1 whitespace-nowrap" data-stat={s.icon}>
            <Icon className={cn('size-[1.15em] shrink-0', iconClassName)} aria-hidden />
            {s.text}
          </span>
        );
      })}
    </div>
  );
}

export function PresetThumb({ meta, className }: { meta: PresetMeta; className?: string }) {
  const { scale = 100, origin = [50, 50] } = meta.imageThumbScaling ?? {};
  return (
    <GlassPanel optics={THUMBNAIL_OPTICS} className={cn('size-14 shrink-0 overflow-hidden rounded-xl p-0.5', className)}>
      <div className="size-full overflow-hidden rounded-[10px]">
        <img
          src={thumbnailOf(meta.image)}
          alt=""
          className="size-full object-cover"
          style={{ transform: `scale(${scale / 100})`, transformOrigin: `${origin[0]}% ${origin[1]}%` }}
        />
      </div>
    </GlassPanel>
  );
}

/**
 * A canvas that fills its parent with the baked picture, fading in after the first bake; inside an
 * art gate that is not open yet, the gate waits for the bake and the picture shows at once.
 */
export function CardImage({ src, focus }: { src: string; focus: Focus }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [shown, setShown] = useState<'no' | 'fading' | 'at once'>('no');
  const gate = useArtWaiter();
  // The focus by value: a parent's new object for the same point bakes nothing again.
  const { x: focusX, y: focusY } = focus;
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas || typeof ResizeObserver === 'undefined') return;
    let latest = 0;
    let live = true;
    let last = '';
    const request = () => {
      const { width, height } = canvas.getBoundingClientRect();
      const w = Math.round(width);
      const h = Math.round(height);
      const key = `${w}x${h}@${pixelRatio()}`;
      if (w === 0 || h === 0 || key === last) return;
      last = key;
      const id = ++latest;
      const drawn = bakeCardImage(src, w, h, { x: focusX, y: focusY }).then(
        (bitmap) => {
          if (!live || id !== latest) return;
          canvas.width = bitmap.width;
          canvas.height = bitmap.height;
          const ctx = canvas.getContext('2d');
          ctx?.clearRect(0, 0, canvas.width, canvas.height);
          ctx?.drawImage(bitmap, 0, 0);
          setShown((s) => (s !== 'no' ? s : gate && !gate.shown() ? 'at once' : 'fading'));
        },
        (error: unknown) => {
          last = '';
          console.error('failed to bake card image: ' + String(error));
        },
      );
      gate?.wait(drawn);
    };
    const observer = new ResizeObserver(request);
    observer.observe(canvas);
    const ratioQuery = window.matchMedia?.(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    ratioQuery?.addEventListener('change', request);
    request();
    return () => {
      live = false;
      observer.disconnect();
      ratioQuery?.removeEventListener('change', request);
    };
  }, [src, focusX, focusY, gate]);
  return (
    <canvas
      ref={ref}
      aria-hidden
      data-card-art={shown === 'no' ? undefined : ''}
      className={cn(
        'absolute inset-0 size-full',
        shown === 'fading' && 'transition-opacity duration-300',
        shown === 'no' ? 'opacity-0' : 'opacity-100',
      )}
    />
  );
}

export function SessionCard({
  title,
  description,
  imageSrc,
  imageFocus = { x: 0.5, y: 0.28 },
  stats,
}: {
  title: string;
  description?: string;
  imageSrc: string;
  imageFocus?: Focus;
  stats?: StatLabel[];
}) {
  return (
    <div className="@container relative aspect-[0.62] w-full rounded-[30px]" data-slot="session-card">
      <GlassPanel optics={CARD_OPTICS} className="absolute inset-0 rounded-[30px] shadow-[0_30px_60px_-12px_rgb(0_0_0/0.55)]">
        <div className="absolute inset-[6px] overflow-hidden rounded-[24px] bg-black">
          <CardImage src={imageSrc} focus={imageFocus} />
          <div className="absolute inset-x-0 bottom-0 flex flex-col gap-2 p-5 text-white">
            <h3 className="line-clamp-2 font-display text-xl leading-tight @[200px]:text-3xl">{title}</h3>
            {description && <p className="line-clamp-3 hidden text-sm text-white/80 @[200px]:block">{description}</p>}
            {stats && stats.length > 0 && (
              <div className="flex min-h-11 items-center">
                <StatLabels stats={stats} className="text-sm text-white/90" iconClassName="text-white/60" />
              </div>
            )}
          </div>
        </div>
      </GlassPanel>
    </div>
  );
}

let sharedObserver: IntersectionObserver | null = null;
const onVisible = new Map<Element, () => void>();
function observe(element: Element, callback: () => void): () => void {
  if (typeof IntersectionObserver === 'undefined') {
    callback();
    return () => {};
  }
  sharedObserver ??= new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        onVisible.get(e.target)?.();
        onVisible.delete(e.target);
        sharedObserver?.unobserve(e.target);
      }
    },
    { rootMargin: '800px 0px' },
  );
  onVisible.set(element, callback);
  sharedObserver.observe(element);
  return () => {
    onVisible.delete(element);
    sharedObserver?.unobserve(element);
  };
}

/**
 * Holds a list entry's place with an empty box of its usual height until it comes near the
 * visible part of the page, then draws it (and keeps it). Lists of a few entries draw at once.
 */
export function LazyEntry({ eager, children }: { eager: boolean; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(eager);
  useEffect(() => {
    if (shown || !ref.current) return;
    return observe(ref.current, () => setShown(true));
  }, [shown]);
  if (shown) return <>{children}</>;
  return <div ref={ref} aria-hidden className="h-[5.75rem] rounded-2xl border-2 border-primary/5" />;
}

/** Entries past this many in a list wait until they come near the screen. */
export const EAGER_ENTRIES = 24;

export function LibraryCard({
  title,
  preset,
  description,
  imageSrc,
  stats,
  onPress,
  selected = false,
  disabled = false,
  trailing,
  children,
  className,
}: {
  title: string;
  preset?: BreathCyclePreset | null;
  description?: string;
  imageSrc?: string;
  stats?: StatLabel[];
  onPress?: () => void;
  selected?: boolean;
  disabled?: boolean;
  trailing?: ReactNode;
  children?: ReactNode;
  className?: string;
}) {
  const theme = useTheme().resolved;
  const body = (
    <>
      {imageSrc ? (
        <img
          src={thumbnailOf(imageSrc)}
          alt=""
          data-card-image
          className="size-16 shrink-0 rounded-lg object-cover"
          style={{ objectPosition: '50% 28%' }}
        />
      ) : null}
      <div className={cn('flex min-w-0 grow flex-col gap-0.5', selected && 'pr-5')}>
        <span className="truncate text-sm font-medium text-foreground">{title}</span>
        {description ? <span className="truncate text-xs text-muted-foreground">{description}</span> : null}
        {stats && stats.length > 0 && <StatLabels stats={stats} className="mt-1 text-xs text-muted-foreground" />}
      </div>
    </>
  );
  const rowClass = 'relative flex w-full items-center gap-3 p-3 text-left';
  return (
    <motion.div
      data-slot="library-card"
      data-selected={selected || undefined}
      whileTap={onPress && !disabled ? { scale: 0.98 } : undefined}
      // The press gesture would make the card itself a second, ringless Tab stop; the row's
      // button is the card's one stop.
      tabIndex={onPress ? -1 : undefined}
      transition={{ type: 'spring', stiffness: 520, damping: 34, mass: 0.7 }}
      className={cn(
        // The row button fills the card, whose rounded corners clip: the card shows its focus, on its
        // own border (a list that scrolls would cut a ring outside it).
        'group/library-card relative overflow-hidden rounded-2xl border-2 transition-colors has-[>button:focus-visible]:outline-2 has-[>button:focus-visible]:-outline-offset-2 has-[>button:focus-visible]:outline-ring has-[>button:focus-visible]:outline-solid',
        selected ? 'border-primary/50 bg-primary/10' : 'border-primary/10 bg-muted/40',
        !selected && onPress && !disabled && 'hover:bg-muted/70',
        disabled && 'opacity-60',
        className,
      )}
    >
      {selected && (
        <GrainGradient
          maxFps={20}
          className="scale-[2.2] opacity-50"
          createConfig={(t) => ({ ...defaultGrainConfig(t), palette: presetPalette(theme, preset) })}
        />
      )}
      {onPress ? (
        <button
          type="button"
          aria-pressed={selected}
          disabled={disabled}
          onClick={onPress}
          className={cn(rowClass, 'cursor-pointer outline-none disabled:cursor-default')}
        >
          {body}
        </button>
      ) : (
        <div className={rowClass}>{body}</div>
      )}
      <AnimatePresence>
        {selected && (
          <motion.span
            aria-hidden
            className="pointer-events-none absolute top-3 right-3 size-3.5 rounded-full bg-primary"
            initial={{ scale: 0.7, opacity: 0 }}
            animate={{ scale: 1, opacity: 1 }}
            exit={{ scale: 0.7, opacity: 0 }}
            transition={{ type: 'spring', stiffness: 520, damping: 30 }}
          />
        )}
      </AnimatePresence>
      {trailing && <div className="absolute right-2 bottom-2 flex gap-1">{trailing}</div>}
      {children && <div className="relative px-3 pb-3">{children}</div>}
    </motion.div>
  );
}
