import { cn } from '../../lib/cn';

/** A soft blurred light laid behind a screen's content. */
export function Glow({
  position = 'top-right',
  opacity = 0.2,
  className,
}: {
  position?: 'top-right' | 'bottom-left';
  opacity?: number;
  className?: string;
}) {
  return (
    <div
      aria-hidden
      className={cn(
        'pointer-events-none absolute z-10 blur-[130px]',
        position === 'top-right' ? 'top-0 right-0 scale-200' : 'bottom-0 left-20 scale-140',
        className,
      )}
      style={{ opacity }}
    >
      <div className="absolute top-0 right-0 size-[400px] rounded-full bg-primary-400" />
      <div className="absolute top-0 right-0 size-[200px] translate-x-1/2 -translate-y-1/2 rounded-full bg-primary-600" />
      <div className="absolute top-0 right-0 size-[200px] translate-x-full translate-y-full rounded-full bg-primary-600" />
    </div>
  );
}
