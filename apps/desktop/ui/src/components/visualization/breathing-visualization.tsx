// The one entry through which a player shows a visualization: the countdown view during a
// get-ready countdown, else the drawing the visual settings choose. Its inputs are the whole
// contract between a player and a drawing.
import type { BreathFrame, BreathingSequence, SequenceState, SessionDescription } from '@zeduv/core';
import type { CSSProperties } from 'react';
import type { VisualsSettings } from '../../lib/bindings';
import { CountdownView } from './countdown-view';
import { drawVisualization } from './kinds';

export interface BreathingVisualizationProps {
  kind: 'countdown' | 'breathing';
  sequence: BreathingSequence;
  sequences?: readonly BreathingSequence[];
  sequenceIndex?: number;
  session?: SessionDescription;
  state: SequenceState;
  visuals: VisualsSettings;
  className?: string;
  style?: CSSProperties;
}

export function BreathingVisualization({
  kind,
  sequence,
  sequences,
  sequenceIndex,
  session,
  state,
  visuals,
  className,
  style,
}: BreathingVisualizationProps) {
  if (kind === 'countdown') return <CountdownView visuals={visuals} sequence={sequence} state={state} className={className} />;
  const props = { sequence, sequences, sequenceIndex, session, state, className, style };
  return (
    drawVisualization(visuals.visualization, props) ?? (
      <p className="text-red-500">No visualization found for current settings, please report to developer.</p>
    )
  );
}

// The drawing of one breath frame of a session: the section the frame stands in decides between
// the countdown and the breath.
export function FrameVisualization({
  frame,
  sequences,
  session,
  visuals,
}: {
  frame: BreathFrame;
  sequences: readonly BreathingSequence[];
  session?: SessionDescription;
  visuals: VisualsSettings;
}) {
  const sequence = sequences[frame.sequenceIndex];
  const section = sequence?.sequence[frame.state.seq];
  if (!sequence || !section) return null;
  return (
    <BreathingVisualization
      kind={section.kind}
      sequence={sequence}
      sequences={sequences}
      sequenceIndex={frame.sequenceIndex}
      session={session}
      state={frame.state}
      visuals={visuals}
    />
  );
}
