// The seconds left of the current phase, over a visualization.
import { currentPhase, isHolding, secondsLeft, type BreathingSequence, type SequenceState } from '@zeduv/core';
import { cn } from '../../lib/cn';
import { AnimatedNumber } from './animated-number';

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
  if (!phase) return null;
  const holding = isHolding(phase.type);
  const shown = color
    ? holding
      ? `color-mix(in srgb, ${color} 60%, transparent)`
      : color
    : holding
      ? 'var(--color-secondary-400)'
      : 'var(--color-primary-400)';
  return (
    <span
      className={cn(
        'breathing-orb-count font-display text-[1.375rem] leading-none transition-colors duration-500 @xl:text-[2.125rem]',
        className,
      )}
      data-holding={holding || undefined}
      data-value={secondsLeft(phase, state.progress)}
      style={{ color: shown }}
    >
      <AnimatedNumber value={secondsLeft(phase, state.progress)} />
    </span>
  );
}
