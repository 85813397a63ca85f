// The flat orb: a violet disc that grows on the in-breath, stays full while holding, shrinks on
// the out-breath and stays small while empty, with a glow that follows the breath. In the uneven
// mode its outline wobbles into a blob during the breaths and is a circle at every turn.
import { currentPhase, type BreathingSequence, type PhaseType, type SequenceState } from '@zeduv/core';
import type { CSSProperties } from 'react';
import type { FlatOrbVisualization } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { easeBreath, phaseGlow } from '../../lib/drawing/helpers';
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
  const layers: [number, number, number, number, number, number][] = [
    [12, 24, 2, 10, 0.15, 0.18],
    [36, 48, 6, 18, 0.06, 0.09],
    [60, 60, 12, 24, 0.02, 0.04],
  ];
  return layers
    .map(([b0, b1, s0, s1, a0, a1]) => `0 0 ${plain(b0 + b1 * g)}px ${plain(s0 + s1 * g)}px rgba(140, 120, 250, ${plain(a0 + a1 * g)})`)
    .join(', ');
}

const GLOW_EMPTY = glowShadow(0);
const GLOW_FULL = glowShadow(1);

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
  return (
    <div
      className={cn('breathing-orb flex size-full flex-col items-center justify-center gap-8 select-none', className)}
      style={{ ...style, willChange: 'transform' }}
    >
      <div
        className="relative flex aspect-square h-full max-h-[65%] items-center justify-center rounded-full border-2 border-border @4xl:max-h-[45%]"
        style={outline ? { borderRadius: outline } : undefined}
      >
        <div
          data-orb-disc
          data-glow={glow.toFixed(3)}
          className={cn(
            'absolute inset-0 rounded-full border-2 border-primary-400/30 [transition:background_0.3s_ease-in]',
            holding ? 'bg-primary-500/75' : 'bg-primary-500/90',
          )}
          style={{ transform: `scale(${discScale(type, e)})`, borderRadius: outline }}
        >
          {/* The glow: the faintest and the fullest glow, each painted once around the round disc
              and cross-faded, so that a breath changes only opacities and the disc's scale, never
              a blurred shadow that would be painted again every frame. */}
          <span
            aria-hidden
            className="absolute -inset-0.5 rounded-full"
            style={{ boxShadow: GLOW_EMPTY, opacity: 1 - glow, willChange: 'opacity' }}
          />
          <span
            aria-hidden
            className="absolute -inset-0.5 rounded-full"
            style={{ boxShadow: GLOW_FULL, opacity: glow, willChange: 'opacity' }}
          />
        </div>
        <span className="relative">
          <PhaseCounter sequence={sequence} state={state} />
        </span>
      </div>
    </div>
  );
}
