// Dialogs, tooltips, popovers, selects, switches and the segmented control, over Base UI.
import { Dialog as BaseDialog } from '@base-ui/react/dialog';
import { Popover as BasePopover } from '@base-ui/react/popover';
import { Select as BaseSelect } from '@base-ui/react/select';
import { Switch as BaseSwitch } from '@base-ui/react/switch';
import { Toggle } from '@base-ui/react/toggle';
import { ToggleGroup } from '@base-ui/react/toggle-group';
import { Tooltip as BaseTooltip } from '@base-ui/react/tooltip';
import { Check, ChevronDown, ChevronUp, X } from 'lucide-react';
import { motion } from 'motion/react';
import { useId, type ComponentProps, type ReactElement, type ReactNode } from 'react';
import { cn } from '../../lib/cn';
import { portalContainer } from './portal';

// ---- dialog ----

export const Dialog = BaseDialog.Root;
export const DialogTrigger = BaseDialog.Trigger;
export const DialogClose = BaseDialog.Close;

export function DialogContent({ className, children, ...props }: ComponentProps<typeof BaseDialog.Popup>) {
  return (
    <BaseDialog.Portal container={portalContainer()}>
      <BaseDialog.Backdrop className="fixed inset-0 z-50 bg-black/40 backdrop-blur-xs transition-opacity duration-200 data-ending-style:opacity-0 data-starting-style:opacity-0" />
      <BaseDialog.Popup
        data-slot="dialog-content"
        className={cn(
          'fixed top-1/2 left-1/2 z-50 grid w-[calc(100%-2rem)] max-w-lg -translate-1/2 gap-4 rounded-xl border bg-background p-6 shadow-lg outline-none transition-[opacity,scale] duration-200 data-ending-style:scale-95 data-ending-style:opacity-0 data-starting-style:scale-95 data-starting-style:opacity-0',
          className,
        )}
        {...props}
      >
        {children}
      </BaseDialog.Popup>
    </BaseDialog.Portal>
  );
}

export function FullscreenDialogContent({ className, children, ...props }: ComponentProps<typeof BaseDialog.Popup>) {
  return (
    <BaseDialog.Portal container={portalContainer()}>
      <BaseDialog.Popup
        data-slot="dialog-fullscreen-content"
        className={cn(
          'fixed inset-2 z-50 origin-bottom-left overflow-hidden rounded-2xl bg-background outline-none',
          'transition-[opacity,scale,translate] duration-500 ease-[cubic-bezier(0.34,1.56,0.64,1)] data-starting-style:translate-y-4 data-starting-style:scale-75 data-starting-style:opacity-0',
          'data-ending-style:scale-90 data-ending-style:opacity-0 data-ending-style:duration-200 data-ending-style:ease-out',
          className,
        )}
        {...props}
      >
        {children}
        <BaseDialog.Close
          aria-label="Close"
          className="absolute top-3 right-3 inline-flex size-8 cursor-pointer items-center justify-center rounded-full bg-foreground/10 hover:bg-foreground/20"
        >
          <X className="size-4" />
        </BaseDialog.Close>
      </BaseDialog.Popup>
    </BaseDialog.Portal>
  );
}

export const DialogHeader = ({ className, ...p }: ComponentProps<'div'>) => (
  <div data-slot="dialog-header" className={cn('flex flex-col gap-2 text-left', className)} {...p} />
);
export const DialogFooter = ({ className, ...p }: ComponentProps<'div'>) => (
  <div data-slot="dialog-footer" className={cn('flex flex-row justify-end gap-2', className)} {...p} />
);
export const DialogTitle = ({ className, ...p }: ComponentProps<typeof BaseDialog.Title>) => (
  <BaseDialog.Title data-slot="dialog-title" className={cn('text-base font-medium', className)} {...p} />
);
export const DialogDescription = ({ className, ...p }: ComponentProps<typeof BaseDialog.Description>) => (
  <BaseDialog.Description data-slot="dialog-description" className={cn('text-xs text-muted-foreground', className)} {...p} />
);

// ---- tooltip ----

export function Tooltip({
  content,
  side = 'top',
  children,
}: {
  content: ReactNode;
  side?: 'top' | 'bottom' | 'left' | 'right';
  children: ReactElement;
}) {
  return (
    <BaseTooltip.Root>
      <BaseTooltip.Trigger delay={300} render={children} />
      <BaseTooltip.Portal container={portalContainer()}>
        <BaseTooltip.Positioner side={side} sideOffset={6} className="z-50">
          <BaseTooltip.Popup className="popover-surface rounded-md border px-2 py-1 text-xs text-popover-foreground shadow-md transition-[opacity,scale] duration-150 data-ending-style:scale-95 data-ending-style:opacity-0 data-starting-style:scale-95 data-starting-style:opacity-0">
            {content}
          </BaseTooltip.Popup>
        </BaseTooltip.Positioner>
      </BaseTooltip.Portal>
    </BaseTooltip.Root>
  );
}

// ---- popover ----

export const Popover = BasePopover.Root;
export const PopoverTrigger = BasePopover.Trigger;

export function PopoverContent({
  side = 'bottom',
  sideOffset = 4,
  align = 'center',
  className,
  children,
}: {
  side?: 'top' | 'bottom' | 'left' | 'right';
  sideOffset?: number;
  align?: 'start' | 'center' | 'end';
  className?: string;
  children?: ReactNode;
}) {
  return (
    <BasePopover.Portal container={portalContainer()}>
      <BasePopover.Positioner side={side} sideOffset={sideOffset} align={align} className="z-50">
        <BasePopover.Popup
          className={cn(
            'popover-surface w-72 rounded-lg border p-2 text-popover-foreground shadow-md outline-none transition-[opacity,scale] duration-150 data-ending-style:scale-95 data-ending-style:opacity-0 data-starting-style:scale-95 data-starting-style:opacity-0',
            className,
          )}
        >
          {children}
        </BasePopover.Popup>
      </BasePopover.Positioner>
    </BasePopover.Portal>
  );
}

export function PopoverListItem({ selected, disabled, className, ...props }: ComponentProps<'button'> & { selected?: boolean }) {
  return (
    <button
      type="button"
      data-slot="popover-list-item"
      disabled={disabled}
      className={cn(
        'flex w-full cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-muted',
        selected && 'ring-1 ring-primary',
        disabled && 'cursor-default opacity-50 hover:bg-transparent',
        className,
      )}
      {...props}
    />
  );
}

// ---- segmented control ----

export interface SegmentedOption<T extends string> {
  value: T;
  label: ReactNode;
  disabled?: boolean;
  title?: string;
}

export function SegmentedControl<T extends string>({
  value,
  onValueChange,
  options,
  className,
}: {
  value: T;
  onValueChange: (value: T) => void;
  options: SegmentedOption<T>[];
  className?: string;
}) {
  const id = useId();
  return (
    <ToggleGroup
      value={[value]}
      onValueChange={(next: unknown[]) => {
        // Pressing the chosen option again would empty the group; that changes nothing.
        const chosen = next[0] as T | undefined;
        if (chosen !== undefined && chosen !== value) onValueChange(chosen);
      }}
      className={cn('inline-flex rounded-full bg-muted p-0.5', className)}
    >
      {options.map((option) => (
        <Toggle
          key={option.value}
          value={option.value}
          disabled={option.disabled}
          title={option.title}
          className="relative cursor-pointer rounded-full px-3 py-1 text-xs font-medium text-muted-foreground data-pressed:text-foreground disabled:cursor-default disabled:opacity-50"
        >
          {option.value === value && (
            <motion.span
              layoutId={`segment-${id}`}
              className="absolute inset-0 rounded-full bg-background shadow-sm"
              transition={{ type: 'spring', bounce: 0.15, duration: 0.3 }}
            />
          )}
          <span className="relative">{option.label}</span>
        </Toggle>
      ))}
    </ToggleGroup>
  );
}

// ---- select ----

export const Select = BaseSelect.Root;

export function SelectTrigger({
  size = 'default',
  className,
  children,
}: {
  size?: 'default' | 'sm';
  className?: string;
  children?: ReactNode;
}) {
  return (
    <BaseSelect.Trigger
      data-slot="select-trigger"
      data-size={size}
      className={cn(
        'flex w-fit cursor-pointer items-center justify-between gap-2 rounded-md border border-input bg-transparent px-3 text-sm whitespace-nowrap outline-none focus-visible:ring-3 focus-visible:ring-ring/50 disabled:opacity-50 data-[size=default]:h-8 data-[size=sm]:h-7 dark:bg-input/30',
        className,
      )}
    >
      {children}
      <BaseSelect.Icon>
        <ChevronDown className="size-4 opacity-50" />
      </BaseSelect.Icon>
    </BaseSelect.Trigger>
  );
}

export function SelectValue({ className, ...props }: ComponentProps<typeof BaseSelect.Value>) {
  return <BaseSelect.Value data-slot="select-value" className={cn('truncate', className)} {...props} />;
}

export function SelectContent({ className, children }: { className?: string; children?: ReactNode }) {
  return (
    <BaseSelect.Portal container={portalContainer()}>
      <BaseSelect.Positioner sideOffset={4} alignItemWithTrigger className="z-50">
        <BaseSelect.ScrollUpArrow data-slot="select-scroll-up-button" className="flex h-5 w-full items-center justify-center">
          <ChevronUp className="size-4" />
        </BaseSelect.ScrollUpArrow>
        <BaseSelect.Popup
          data-slot="select-content"
          className={cn(
            'max-h-[var(--available-height)] min-w-[max(var(--anchor-width),9rem)] popover-surface overflow-y-auto rounded-md border p-1 text-popover-foreground shadow-md',
            className,
          )}
        >
          {children}
        </BaseSelect.Popup>
        <BaseSelect.ScrollDownArrow data-slot="select-scroll-down-button" className="flex h-5 w-full items-center justify-center">
          <ChevronDown className="size-4" />
        </BaseSelect.ScrollDownArrow>
      </BaseSelect.Positioner>
    </BaseSelect.Portal>
  );
}

export function SelectItem({ className, children, ...props }: ComponentProps<typeof BaseSelect.Item>) {
  return (
    <BaseSelect.Item
      data-slot="select-item"
      className={cn(
        'relative flex cursor-pointer items-center gap-2 rounded-sm py-1.5 pr-8 pl-2 text-sm outline-none select-none data-highlighted:bg-muted data-disabled:opacity-50',
        className,
      )}
      {...props}
    >
      <BaseSelect.ItemText>{children}</BaseSelect.ItemText>
      <BaseSelect.ItemIndicator className="absolute right-2">
        <Check className="size-4" />
      </BaseSelect.ItemIndicator>
    </BaseSelect.Item>
  );
}

// ---- switch ----

export function Switch({ size = 'default', className, ...props }: ComponentProps<typeof BaseSwitch.Root> & { size?: 'default' | 'sm' }) {
  return (
    <BaseSwitch.Root
      data-slot="switch"
      data-size={size}
      className={cn(
        "relative inline-flex shrink-0 cursor-pointer items-center rounded-full bg-input p-0.5 transition-colors outline-none after:absolute after:-inset-2 after:content-[''] focus-visible:ring-3 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 data-checked:bg-primary data-[size=default]:h-6 data-[size=default]:w-12 data-[size=sm]:h-5 data-[size=sm]:w-10",
        className,
      )}
      {...props}
    >
      <BaseSwitch.Thumb
        data-slot="switch-thumb"
        className="block rounded-full bg-white shadow transition-transform duration-300 ease-[cubic-bezier(0.34,1.3,0.64,1)] in-data-[size=default]:h-5 in-data-[size=default]:w-6 in-data-[size=sm]:h-4 in-data-[size=sm]:w-5 data-checked:translate-x-[calc(100%-0.25rem)]"
      />
    </BaseSwitch.Root>
  );
}
