// What a get-ready countdown shows, whatever visualization is chosen: its seconds in a circle.
import { currentPhase, secondsLeft, type BreathingSequence, type SequenceState } from '@zeduv/core';
import type { VisualsSettings } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { AnimatedNumber } from './animated-number';
import { counterColor, useCounterStyle } from './counter-style';

export function CountdownView({
  visuals,
  sequence,
  state,
  className,
}: {
  visuals: VisualsSettings;
  sequence: BreathingSequence;
  state: SequenceState;
  className?: string;
}) {
  const style = useCounterStyle(visuals);
  const phase = currentPhase(sequence, state);
  return (
    <div className={cn('flex size-full items-center justify-center select-none', className)}>
      <div
        data-countdown-view
        className="flex size-[176px] items-center justify-center rounded-full border-2 border-border bg-foreground/[0.03]"
        style={{ color: counterColor(style, false) }}
      >
        {/* Deepened (light theme) or lightened (dark theme) from the counter colour, to read over
            the background drawn behind the circle. */}
        <span className="session-text flex size-1/2 items-center justify-center font-display text-[1.375rem] leading-none @xl:text-[2.125rem]">
          {phase && <AnimatedNumber value={secondsLeft(phase, state.progress)} />}
        </span>
      </div>
    </div>
  );
}
