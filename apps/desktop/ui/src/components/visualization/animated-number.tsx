// A number whose new value grows in while the old one shrinks away; the first value shows at once.
// The swap is drawn by the renders of the breath around it (see useSwap), so it has to be drawn
// again on every frame of the breath, as the drawings that show it are.
import { memo, useLayoutEffect, useRef } from 'react';
import { cn } from '../../lib/cn';
import { easeOut, useSwap } from '../../lib/useSwap';
import { HALO_PAD, haloPicture } from '../../lib/drawing/text-halo';
import { watchCanvasSize } from '../../lib/drawing/helpers';

export const NUMBER_SWAP_S = 0.3;

/**
 * `halo`: the numbers carry the counter's dark halo as a picture painted once per value and size
 * rather than a text shadow blurred again every frame (the text shadow stays where no canvas
 * draws, or until the font has loaded).
 */
export function AnimatedNumber({ value, className, halo = false }: { value: number; className?: string; halo?: boolean }) {
  const swap = useSwap(value, NUMBER_SWAP_S * 1000, performance.now());
  const e = easeOut(swap.t);
  return (
    <span className={cn('relative inline-grid place-items-center', className)}>
      {swap.previous !== null && (
        <span
          key={`out-${swap.previous}`}
          aria-hidden
          className="relative col-start-1 row-start-1 tabular-nums"
          style={{ opacity: 1 - e, transform: `scale(${1 - e})` }}
        >
          <Figure value={swap.previous} halo={halo} />
        </span>
      )}
      <span
        key={value}
        className="relative col-start-1 row-start-1 tabular-nums"
        style={swap.t < 1 ? { opacity: e, transform: `scale(${e})` } : undefined}
      >
        <Figure value={value} halo={halo} />
      </span>
    </span>
  );
}

// The same for every frame that shows the value, so drawn again only when it changes.
const Figure = memo(function Figure({ value, halo }: { value: number; halo: boolean }) {
  if (!halo) return <>{value}</>;
  return (
    <>
      <HaloPicture text={String(value)} />
      {/* Positioned after the halo, so that it lies on top of it. */}
      <span className="relative">{value}</span>
    </>
  );
});

// Puts the halo's picture for the text's font and box behind it, and takes the text shadow away
// from the text once it is there; again when the box or the pixel ratio changes.
function HaloPicture({ text }: { text: string }) {
  const holder = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const layer = holder.current;
    const item = layer?.parentElement;
    if (!layer || !item) return;
    let shown = '';
    let gone = false;
    let waited = false;
    const place = () => {
      if (gone) return;
      const style = getComputedStyle(item);
      const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const width = item.offsetWidth;
      const height = item.offsetHeight;
      const ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
      const key = `${font}|${width}|${height}|${ratio}`;
      if (!(width > 0 && height > 0) || key === shown) return;
      // Until its font has loaded, a picture would show another font's outline.
      if (!waited && typeof document.fonts?.check === 'function' && !document.fonts.check(font, text)) {
        waited = true;
        void document.fonts.load(font, text).then(place, place);
        return;
      }
      const picture = haloPicture({ text, font, width, height, ratio });
      if (!picture) return;
      shown = key;
      picture.style.cssText = 'display:block;width:100%;height:100%';
      layer.replaceChildren(picture);
      item.style.textShadow = 'none';
    };
    place();
    const stop = watchCanvasSize(item, place);
    return () => {
      gone = true;
      stop();
      layer.replaceChildren();
      item.style.textShadow = '';
    };
  }, [text]);
  return <span ref={holder} aria-hidden data-count-halo className="pointer-events-none absolute" style={{ inset: -HALO_PAD }} />;
}
