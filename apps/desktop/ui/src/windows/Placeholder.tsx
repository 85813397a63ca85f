import { DRAG_REGION_ATTRIBUTE } from '../lib/window';

// What a window shows until its screens exist: its name on a surface that moves the window.
export function Placeholder({ title }: { title: string }) {
  return (
    <main
      {...{ [DRAG_REGION_ATTRIBUTE]: '' }}
      className="flex h-full items-center justify-center rounded-2xl bg-background/90 text-foreground"
    >
      <h1 className="px-4 text-center font-display text-3xl" data-window-root>
        {title}
      </h1>
    </main>
  );
}
