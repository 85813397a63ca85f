// The breathing window's frame: the whole window, a strip along the top that moves it, and on
// Linux a surface: opaque full screen, so that the engine fills rather than blends the area it
// repaints each frame, and nearly opaque with rounded corners when it is not.
import type { ReactNode } from 'react';
import { cn } from '../../lib/cn';
import { DRAG_REGION_ATTRIBUTE } from '../../lib/window';

export function WindowFrame({ fullscreen, children }: { fullscreen: boolean; children: ReactNode }) {
  return (
    <div
      data-breathing-frame={fullscreen ? 'fullscreen' : 'windowed'}
      className={cn(
        'relative flex h-full w-full flex-col items-center justify-center overflow-hidden',
        fullscreen
          ? 'linux:bg-white linux:dark:bg-mauve-800'
          : 'linux:rounded-4xl linux:border linux:border-foreground/5 linux:bg-white/95 linux:dark:bg-mauve-800/95',
      )}
    >
      <div {...{ [DRAG_REGION_ATTRIBUTE]: '' }} aria-hidden className="absolute inset-x-0 top-0 z-10 h-7" />
      {children}
    </div>
  );
}
