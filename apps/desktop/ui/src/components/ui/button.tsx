import { Button as BaseButton } from '@base-ui/react/button';
import { cva, type VariantProps } from 'class-variance-authority';
import type { ComponentProps } from 'react';
import { cn } from '../../lib/cn';
import { BUTTON_OPTICS, GlassPanel } from './glass-panel';

export const buttonVariants = cva(
  [
    'group/button relative inline-flex shrink-0 cursor-pointer items-center justify-center rounded-full border border-white/10',
    'text-sm font-medium whitespace-nowrap select-none outline-none',
    'transition-[color,background-color,border-color,box-shadow,backdrop-filter] duration-200 ease-out',
    'scale-100 [transition:scale_650ms_var(--ease-spring),color_200ms_ease-out,background-color_200ms_ease-out,border-color_200ms_ease-out,box-shadow_200ms_ease-out]',
    'active:scale-96 active:[transition:scale_120ms_var(--ease-snappy)]',
    'focus-visible:border-ring focus-visible:ring-3 focus-visible:ring-ring/50',
    'disabled:pointer-events-none disabled:opacity-50 data-disabled:pointer-events-none data-disabled:opacity-50',
    'aria-invalid:border-destructive aria-invalid:ring-3 aria-invalid:ring-destructive/20',
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
  ],
  {
    variants: {
      variant: {
        default: 'bg-primary text-primary-foreground [a]:hover:bg-primary/80',
        outline:
          'border-border bg-background text-muted-foreground hover:bg-muted hover:text-foreground aria-expanded:bg-muted aria-expanded:text-foreground dark:border-input/50 dark:bg-input/30 dark:hover:bg-input/50',
        secondary: 'bg-secondary-500 text-secondary-foreground hover:bg-secondary-500/80 aria-expanded:bg-secondary-500',
        ghost:
          'border-transparent hover:bg-muted hover:text-foreground aria-expanded:bg-muted aria-expanded:text-foreground dark:hover:bg-muted/50 dark:aria-expanded:bg-muted/50',
        destructive:
          'bg-destructive/10 text-destructive hover:bg-destructive/20 focus-visible:border-destructive focus-visible:ring-destructive/20 dark:bg-destructive/20 dark:hover:bg-destructive/30',
        link: 'border-transparent text-primary underline-offset-4 hover:underline',
        dashed: 'border-dashed border-border/40 text-muted-foreground hover:border-primary/40 hover:bg-primary/5 hover:text-foreground',
        glass: 'border-transparent shadow-[0_8px_32px_rgb(0_0_0/0.07)] disabled:opacity-100 data-disabled:opacity-100',
        'glass-primary':
          'border-transparent text-foreground shadow-[0_8px_32px_rgb(0_0_0/0.03)] disabled:opacity-100 data-disabled:opacity-100',
      },
      size: {
        default: 'h-10 gap-1.5 px-3.5 has-data-[icon=inline-start]:pl-2 has-data-[icon=inline-end]:pr-2',
        xs: "h-6 gap-1 rounded-[min(var(--radius-md),10px)] px-2 text-xs has-data-[icon=inline-start]:pl-1.5 has-data-[icon=inline-end]:pr-1.5 [&_svg:not([class*='size-'])]:size-3 in-data-[slot=button-group]:rounded-lg",
        sm: "h-7 gap-1 px-2.5 text-xs has-data-[icon=inline-start]:pl-1.5 has-data-[icon=inline-end]:pr-1.5 [&_svg:not([class*='size-'])]:size-3.5 in-data-[slot=button-group]:rounded-lg",
        lg: 'h-11 gap-2 px-4 has-data-[icon=inline-start]:pl-3 has-data-[icon=inline-end]:pr-3',
        xl: 'h-12 gap-2 px-3 text-base',
        xl2: "h-13 gap-3 px-6 text-[1.375rem] has-data-[icon=inline-start]:pl-3.5 has-data-[icon=inline-end]:pr-4 [&_svg:not([class*='size-'])]:size-4.5",
        xl3: "h-15 gap-3 px-7 text-[1.375rem] has-data-[icon=inline-start]:pl-4 has-data-[icon=inline-end]:pr-4 [&_svg:not([class*='size-'])]:size-5",
        icon: 'size-8',
        'icon-xs':
          "size-6 rounded-[min(var(--radius-md),10px)] [&_svg:not([class*='size-'])]:size-3 in-data-[slot=button-group]:rounded-lg",
        'icon-sm': 'size-7 rounded-[min(var(--radius-md),12px)] in-data-[slot=button-group]:rounded-lg',
        'icon-lg': 'size-9',
      },
    },
    defaultVariants: { variant: 'default', size: 'default' },
  },
);

const glassFill = {
  glass: 'bg-foreground/5 group-hover/button:bg-foreground/10',
  'glass-primary': 'bg-primary/20 group-hover/button:bg-primary/30',
};

export type ButtonProps = ComponentProps<typeof BaseButton> & VariantProps<typeof buttonVariants>;

export function Button({ className, variant = 'default', size = 'default', children, ...props }: ButtonProps) {
  const glass = variant === 'glass' || variant === 'glass-primary';
  const disabled = Boolean(props.disabled);
  return (
    <BaseButton data-slot="button" className={cn(buttonVariants({ variant, size }), className)} {...props}>
      {glass && (
        <GlassPanel
          optics={BUTTON_OPTICS}
          bendBackdrop
          className={cn(
            'pointer-events-none absolute -inset-px rounded-[inherit] shadow-none transition-colors duration-200 ease-out',
            glassFill[variant],
            disabled && 'opacity-50',
          )}
        />
      )}
      <span
        className={cn(
          'relative inline-flex items-center gap-1.5 [transition:scale_650ms_var(--ease-spring)_40ms] group-active/button:scale-98 group-active/button:[transition:scale_120ms_var(--ease-snappy)]',
          glass && disabled && 'opacity-50',
        )}
      >
        {children}
      </span>
    </BaseButton>
  );
}
