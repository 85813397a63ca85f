// Minimize, maximize and close, drawn by the page for its undecorated window.
import type { ReactNode } from 'react';
import { cn } from '../lib/cn';

function ControlButton({
  label,
  onClick,
  danger,
  children,
}: {
  label: string;
  onClick: () => void;
  danger?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={cn(
        // The focus ring inside the button: the window's edge and rounded corner cut what lies outside.
        'group inline-flex h-8 w-[46px] cursor-default items-center justify-center text-black/90 transition-colors duration-100 focus-visible:-outline-offset-4 dark:text-white/90',
        // Focused from the keyboard it also takes its hover tint: the window's rounded corner cuts
        // the ring of the last button.
        danger
          ? 'hover:bg-[#C42B1C] hover:text-white focus-visible:bg-[#C42B1C] focus-visible:text-white active:bg-[#C42B1C]/90'
          : 'hover:bg-black/6 focus-visible:bg-black/6 active:bg-black/3 dark:hover:bg-white/8 dark:focus-visible:bg-white/8 dark:active:bg-white/4',
      )}
    >
      <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1" aria-hidden>
        {children}
      </svg>
    </button>
  );
}

export function WindowControls({
  onClose,
  onMinimize,
  onMaximize,
  className,
}: {
  onClose: () => void;
  onMinimize: () => void;
  onMaximize: () => void;
  className?: string;
}) {
  return (
    <div className={cn('flex', className)}>
      <ControlButton label="Minimize" onClick={onMinimize}>
        <path d="M0 5.5h10" />
      </ControlButton>
      <ControlButton label="Maximize" onClick={onMaximize}>
        <rect x="0.5" y="0.5" width="9" height="9" rx="1.5" />
      </ControlButton>
      <ControlButton label="Close" onClick={onClose} danger>
        <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" />
      </ControlButton>
    </div>
  );
}
