// The flat orb: a violet disc that grows on the in-breath, stays full while holding, shrinks on
// the out-breath and stays small while empty, with a glow that follows the breath. In the uneven
// mode its outline wobbles into a blob during the breaths and is a circle at every turn.
import { currentPhase, type BreathingSequence, type PhaseType, type SequenceState } from '@zeduv/core';
import { useLayoutEffect, useRef, type CSSProperties, type RefObject } from 'react';
import type { FlatOrbVisualization } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { easeOut, useSwap } from '../../lib/useSwap';
import { glowPicture } from '../../lib/drawing/glow';
import { easeBreath, glowLayers, phaseGlow, watchCanvasSize } from '../../lib/drawing/helpers';
import { PhaseCounter } from './phase-counter';

/** The disc's scale for a phase at eased progress e. */
export function discScale(type: PhaseType, e: number): number {
  switch (type) {
    case 'inhale':
      return 0.5 + 0.5 * e;
    case 'hold-in':
      return 1;
    case 'exhale':
      return 1 - 0.5 * e;
    case 'hold-out':
      return 0.5;
  }
}

// A plain decimal without the noise of binary fractions (0.33, not 0.32999999999999996).
const plain = (v: number) => String(Math.round(v * 1e6) / 1e6);

/** The three soft violet shadows of glow g. */
export function glowShadow(g: number): string {
  return glowLayers(g)
    .map(({ blur, spread, alpha }) => `0 0 ${plain(blur)}px ${plain(spread)}px rgba(140, 120, 250, ${plain(alpha)})`)
    .join(', ');
}

const FILL_TURN_MS = 300;

/** The glow picture's opacity at glow 0: with the disc at half size, the faintest glow. */
const GLOW_FLOOR = 0.4;

/** A small seeded generator of values 0..1 in 32-bit integer arithmetic. */
export function generator(seed: number): () => number {
  let t = seed | 0;
  return () => {
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967295;
  };
}

/** The eight radii (percent) of the uneven outline; a circle at the turns and in the holds. */
export function unevenRadii(round: number, phase: number, type: PhaseType, e: number, unevenness: number): number[] {
  const seed = round * 997 + phase * 101;
  const a = generator(seed);
  const b = generator(seed + 1);
  const start = Array.from({ length: 8 }, () => 42 + a() * unevenness);
  const end = Array.from({ length: 8 }, () => 42 + b() * unevenness);
  const swing = type === 'inhale' || type === 'exhale' ? Math.sin(Math.PI * e) : 0;
  return start.map((s, k) => 50 + (s + (end[k] - s) * e - 50) * swing);
}

export function borderRadius(radii: number[]): string {
  const r = radii.map((v) => `${v}%`);
  return `${r.slice(0, 4).join(' ')} / ${r.slice(4).join(' ')}`;
}

export function FlatOrb({
  sequence,
  state,
  visuals,
  className,
  style,
}: {
  sequence: BreathingSequence;
  state: SequenceState;
  visuals: FlatOrbVisualization;
  className?: string;
  style?: CSSProperties;
}) {
  const phase = currentPhase(sequence, state);
  const type = phase?.type ?? 'hold-out';
  const e = easeBreath(state.progress);
  const holding = type === 'hold-in' || type === 'hold-out';
  const glow = phaseGlow(type, e);
  const outline =
    visuals.orb_animation_mode === 'Uneven'
      ? borderRadius(unevenRadii(state.round, state.phase, type, e, visuals.orb_unevenness))
      : undefined;
  // The disc's fill is paler in the holds; it turns in the breath's own frames (eased in, 0.3 s).
  const fillTurn = useSwap(holding ? 75 : 90, FILL_TURN_MS, performance.now());
  const fill =
    fillTurn.previous === null ? fillTurn.value : fillTurn.previous + (fillTurn.value - fillTurn.previous) * (1 - easeOut(1 - fillTurn.t));
  const disc = useRef<HTMLDivElement>(null);
  const halo = useRef<HTMLDivElement>(null);
  const opacity = GLOW_FLOOR + (1 - GLOW_FLOOR) * glow;
  useGlowPicture(disc, halo, opacity);
  return (
    <div className={cn('breathing-orb flex size-full flex-col items-center justify-center gap-8 select-none', className)} style={style}>
      <div
        className="relative flex aspect-square h-full max-h-[65%] items-center justify-center rounded-full border-2 border-border @4xl:max-h-[45%]"
        style={outline ? { borderRadius: outline } : undefined}
      >
        <div
          ref={disc}
          data-orb-disc
          data-glow={glow.toFixed(3)}
          className="absolute inset-0 rounded-full border-2 border-primary-400/30"
          style={{
            transform: `scale(${discScale(type, e)})`,
            borderRadius: outline,
            willChange: 'transform',
            backgroundColor: `color-mix(in oklab, var(--color-primary-500) ${plain(fill)}%, transparent)`,
          }}
        >
          {/* The glow: the fullest glow painted once as a picture around the round disc, scaled
              with it and faded with the breath (at the exhaled disc's half size and 40 % it is the
              faintest glow), so that a breath never paints a blurred shadow again. The fade is
              copied into the glow's own canvas rather than set as an opacity: an opacity makes the
              page paint the glow into a layer of its own and blend that in on every frame. */}
          <div ref={halo} aria-hidden data-orb-glow data-opacity={plain(opacity)} className="pointer-events-none absolute" />
        </div>
        <span className="relative">
          <PhaseCounter sequence={sequence} state={state} />
        </span>
      </div>
    </div>
  );
}

// Puts the glow picture for the disc's size into its layer, before the first paint and again when
// the disc's size or the pixel ratio changes, and draws it at `opacity` whenever that changes.
function useGlowPicture(disc: RefObject<HTMLDivElement | null>, halo: RefObject<HTMLDivElement | null>, opacity: number) {
  const fade = useRef<(opacity: number) => void>(() => {});
  const latest = useRef(opacity);
  latest.current = opacity;
  useLayoutEffect(() => {
    const element = disc.current;
    const layer = halo.current;
    if (!element || !layer) return;
    let shown = '';
    let drawn = -1;
    let paint: ((alpha: number) => void) | null = null;
    fade.current = (value) => {
      // In steps of 1/255, the finest the picture's pixels hold: a hold draws nothing.
      const alpha = Math.round(Math.min(1, Math.max(0, value)) * 255) / 255;
      if (!paint || alpha === drawn) return;
      drawn = alpha;
      paint(alpha);
    };
    const place = () => {
      // The disc's own size, whatever scale the breath gives it now.
      const size = element.offsetWidth;
      const ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
      if (!(size > 0) || `${size}:${ratio}` === shown) return;
      shown = `${size}:${ratio}`;
      layer.replaceChildren();
      paint = null;
      drawn = -1;
      const picture = glowPicture(size, ratio);
      if (!picture) return;
      const canvas = document.createElement('canvas');
      canvas.width = picture.canvas.width;
      canvas.height = picture.canvas.height;
      const context = canvas.getContext('2d');
      if (!context) return;
      // The picture at the given strength, replacing what the canvas held, in one pass.
      context.globalCompositeOperation = 'copy';
      paint = (alpha) => {
        context.globalAlpha = alpha;
        context.drawImage(picture.canvas, 0, 0);
      };
      // Scaled with the disc on every frame: the plainest sampling, which a soft glow does not
      // show, is several times cheaper than a smoothed one where the page paints in software.
      canvas.style.cssText = 'display:block;width:100%;height:100%;image-rendering:pixelated';
      layer.style.inset = `${-picture.pad}px`;
      layer.append(canvas);
      fade.current(latest.current);
    };
    place();
    const stop = watchCanvasSize(element, place);
    return () => {
      stop();
      fade.current = () => {};
      layer.replaceChildren();
    };
  }, [disc, halo]);
  useLayoutEffect(() => fade.current(opacity), [opacity]);
}
