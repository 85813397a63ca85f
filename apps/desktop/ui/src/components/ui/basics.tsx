// Small presentational controls: icon buttons, badges, form fields, empty states, the dot grid.
import { cva, type VariantProps } from 'class-variance-authority';
import type { ComponentProps, ReactNode } from 'react';
import { cn } from '../../lib/cn';

export function IconButton({
  className,
  variant = 'default',
  type = 'button',
  ...props
}: ComponentProps<'button'> & { variant?: 'default' | 'destructive' }) {
  return (
    <button
      data-slot="icon-button"
      type={type}
      className={cn(
        'inline-flex size-7 shrink-0 cursor-pointer items-center justify-center rounded-md text-muted-foreground transition-colors outline-none focus-visible:ring-3 focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4',
        variant === 'default' ? 'hover:bg-foreground/10 hover:text-foreground' : 'hover:bg-destructive/10 hover:text-destructive',
        className,
      )}
      {...props}
    />
  );
}

export const badgeVariants = cva(
  'inline-flex w-fit shrink-0 items-center justify-center gap-1 rounded-full border border-transparent px-2 py-0.5 text-xs font-medium whitespace-nowrap [&_svg]:size-3',
  {
    variants: {
      variant: {
        default: 'bg-primary text-primary-foreground',
        secondary: 'bg-secondary text-secondary-foreground',
        destructive: 'bg-destructive/10 text-destructive dark:bg-destructive/20',
        outline: 'border-border text-foreground',
        ghost: 'hover:bg-muted hover:text-muted-foreground',
        link: 'text-primary underline-offset-4 hover:underline',
      },
    },
    defaultVariants: { variant: 'default' },
  },
);

export function Badge({ className, variant, ...props }: ComponentProps<'span'> & VariantProps<typeof badgeVariants>) {
  return <span data-slot="badge" className={cn(badgeVariants({ variant }), className)} {...props} />;
}

const field =
  'w-full min-w-0 rounded-md border border-input bg-transparent px-3 py-1 text-sm shadow-xs transition-[color,box-shadow] outline-none placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-3 focus-visible:ring-ring/50 disabled:pointer-events-none disabled:cursor-not-allowed disabled:opacity-50 aria-invalid:border-destructive dark:bg-input/30';

export function Input({ className, ...props }: ComponentProps<'input'>) {
  return <input data-slot="input" className={cn(field, 'h-9', className)} {...props} />;
}

export function Textarea({ className, ...props }: ComponentProps<'textarea'>) {
  return <textarea data-slot="textarea" className={cn(field, 'min-h-16 resize-none py-2', className)} {...props} />;
}

export function Label({ className, ...props }: ComponentProps<'label'>) {
  return (
    <label
      data-slot="label"
      className={cn(
        'flex items-center gap-2 text-sm leading-none font-medium select-none peer-disabled:cursor-not-allowed peer-disabled:opacity-50',
        className,
      )}
      {...props}
    />
  );
}

export function EmptyState({ icon, className, children }: { icon?: ReactNode; className?: string; children?: ReactNode }) {
  return (
    <div
      className={cn(
        'flex flex-col items-center justify-center gap-2 rounded-xl border border-dashed p-6 text-center text-xs text-muted-foreground',
        className,
      )}
    >
      {icon && <div className="flex size-8 items-center justify-center rounded-full bg-muted [&_svg]:size-4">{icon}</div>}
      {children}
    </div>
  );
}

const FADES = {
  center: 'radial-gradient(circle at center, rgb(0 0 0 / 0.2), transparent 75%)',
  top: 'radial-gradient(ellipse at top, rgb(0 0 0 / 0.1), transparent 70%)',
  bottom: 'radial-gradient(ellipse at bottom, rgb(0 0 0 / 0.1), transparent 70%)',
};

export function DotGrid({
  spacing = 22,
  dotColor = 'var(--dot-grid)',
  fade = 'center',
  className,
}: {
  spacing?: number;
  dotColor?: string;
  fade?: 'center' | 'top' | 'bottom' | 'none';
  className?: string;
}) {
  const mask = fade === 'none' ? undefined : FADES[fade];
  return (
    <div
      aria-hidden
      className={cn('pointer-events-none absolute inset-0 opacity-60', className)}
      style={{
        backgroundImage: `radial-gradient(${dotColor} 1px, transparent 1px)`,
        backgroundSize: `${spacing}px ${spacing}px`,
        maskImage: mask,
        WebkitMaskImage: mask,
      }}
    />
  );
}
