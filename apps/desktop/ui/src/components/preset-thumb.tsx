// A preset's thumbnail: a plain tile of its size until the library's card art is part of the page.
import { cn } from '../lib/cn';

export function PresetThumb({ size, className }: { preset?: { id: number; builtin_key?: string | null }; size: number; className?: string }) {
  return (
    <div
      aria-hidden
      data-preset-thumb
      className={cn('shrink-0 rounded-xl bg-gradient-to-br from-primary-400/40 to-secondary-400/30 ring-1 ring-white/10', className)}
      style={{ width: size, height: size }}
    />
  );
}
