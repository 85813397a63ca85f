// The one entry through which a player shows a visualization: the countdown view during a
// get-ready countdown, else the drawing the visual settings choose. Its inputs are the whole
// contract between a player and a drawing.
import type { BreathingSequence, SequenceState, SessionDescription } from '@zeduv/core';
import type { CSSProperties } from 'react';
import type { FlatOrbVisualization, VisualsSettings } from '../../lib/bindings';
import { CountdownView } from './countdown-view';
import { CustomVisualizationView } from './custom-visualization';
import { FlatOrb } from './flat-orb';
import { Orb3D } from './orb-3d';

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
  const chosen = visuals.visualization as Partial<Record<string, unknown>>;
  if (chosen.FlatOrbVisualization) {
    return (
      <FlatOrb
        sequence={sequence}
        state={state}
        visuals={chosen.FlatOrbVisualization as FlatOrbVisualization}
        className={className}
        style={style}
      />
    );
  }
  if (chosen.Orb3DVisualization) {
    return <Orb3D sequence={sequence} state={state} className={className} style={style} />;
  }
  if (chosen.CustomVisualization) {
    // A custom visualization that cannot play falls back to the default look, the orb.
    const fallback = <Orb3D sequence={sequence} state={state} className={className} style={style} />;
    return (
      <CustomVisualizationView
        id={(chosen.CustomVisualization as { id: number }).id}
        sequence={sequence}
        sequences={sequences}
        sequenceIndex={sequenceIndex}
        session={session}
        state={state}
        className={className}
        style={style}
        fallback={fallback}
      />
    );
  }
  return <p className="text-red-500">No visualization found for current settings, please report to developer.</p>;
}
