// The seconds left of the current phase, over a visualization. In the theme's colours it is
// written light, with a dark halo, so that it reads over the orb's violet whatever its fill and
// the theme (pale pink in holds in the dark theme); a colour of its own (a custom visualization's) is drawn as it is.
import { currentPhase, isHolding, secondsLeft, type BreathingSequence, type SequenceState } from '@zeduv/core';
import { cn } from '../../lib/cn';
import { easeOut, useSwap } from '../../lib/useSwap';
import { AnimatedNumber } from './animated-number';

/** How long the counter's colour takes to turn at a hold's start or end. */
const COLOR_TURN_MS = 500;

export function PhaseCounter({
  sequence,
  state,
  color,
  className,
}: {
  sequence: BreathingSequence;
  state: SequenceState;
  /** A colour of its own; the theme's counter colours when none. */
  color?: string;
  className?: string;
}) {
  const phase = currentPhase(sequence, state);
  const holding = !!phase && isHolding(phase.type);
  const target = color
    ? holding
      ? `color-mix(in srgb, ${color} 60%, transparent)`
      : color
    : holding
      ? 'var(--orb-count-hold)'
      : 'var(--color-primary-foreground)';
  // The colour turns in the breath's own frames rather than by a transition of its own.
  const turn = useSwap(target, COLOR_TURN_MS, performance.now());
  const shown = turn.previous === null ? target : `color-mix(in srgb, ${target} ${(easeOut(turn.t) * 100).toFixed(1)}%, ${turn.previous})`;
  if (!phase) return null;
  return (
    <span
      className={cn(
        'breathing-orb-count font-display text-[1.375rem] leading-none font-bold @xl:text-[2.125rem]',
        !color && 'orb-count-halo',
        className,
      )}
      data-holding={holding || undefined}
      data-value={secondsLeft(phase, state.progress)}
      style={{ color: shown }}
    >
      <AnimatedNumber value={secondsLeft(phase, state.progress)} halo={!color} />
    </span>
  );
}
