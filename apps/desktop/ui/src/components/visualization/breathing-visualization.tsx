// The one entry through which a player shows a visualization: the countdown view during a
// get-ready countdown, else the drawing the visual settings choose. Its inputs are the whole
// contract between a player and a drawing.
import type { BreathingSequence, SequenceState, SessionDescription } from '@zeduv/core';
import type { CSSProperties } from 'react';
import type { FlatOrbVisualization, VisualsSettings } from '../../lib/bindings';
import { visualization } from '../../lib/helpers/records';
import { CountdownView } from './countdown-view';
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

// The flat orb as the custom choice shows it until its drawing is part of the page.
const FALLBACK_ORB: FlatOrbVisualization = visualization.flatOrbDefault();

export function BreathingVisualization({ kind, sequence, state, visuals, className, style }: BreathingVisualizationProps) {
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
    return <FlatOrb sequence={sequence} state={state} visuals={FALLBACK_ORB} className={className} style={style} />;
  }
  return <p className="text-red-500">No visualization found for current settings, please report to developer.</p>;
}
