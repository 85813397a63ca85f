// The three-dimensional orb: a lumpy liquid ball drawn per pixel with WebGL2 that grows on the
// in-breath and shrinks on the out-breath, its colours warming during holds, with a violet halo
// and the phase's seconds in its middle. Its renderer is a chunk of its own; without WebGL2 the
// flat orb (uneven, 20) stands in.
import { currentPhase, type BreathingSequence, type SequenceState } from '@zeduv/core';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import type { FlatOrbVisualization } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { loadOrbRenderer } from '../../lib/drawing/orb/load';
import { orbTargets, type OrbFrame } from '../../lib/drawing/orb/model';
import { usePageVisible } from '../../lib/drawing/use-page-visible';
import { FlatOrb } from './flat-orb';
import { PhaseCounter } from './phase-counter';

const FALLBACK: FlatOrbVisualization = { orb_animation_mode: 'Uneven', orb_unevenness: 20 };

export function Orb3D({
  sequence,
  state,
  className,
  style,
}: {
  sequence: BreathingSequence;
  state: SequenceState;
  className?: string;
  style?: CSSProperties;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [failed, setFailed] = useState(false);
  const visible = usePageVisible();

  // The loop reads the newest targets; rendering the component never touches the context.
  const phase = currentPhase(sequence, state);
  const targets = useRef<OrbFrame>(orbTargets('hold-out', 0));
  if (phase) targets.current = orbTargets(phase.type, state.progress);

  useEffect(() => {
    const element = canvas.current;
    if (!visible || failed || !element) return;
    let stop: (() => void) | null = null;
    let cancelled = false;
    void loadOrbRenderer().then(({ startOrb }) => {
      if (cancelled) return;
      stop = startOrb(element, () => targets.current);
      if (!stop) setFailed(true);
    });
    return () => {
      cancelled = true;
      stop?.();
    };
  }, [visible, failed]);

  if (failed) return <FlatOrb sequence={sequence} state={state} visuals={FALLBACK} className={className} style={style} />;
  return (
    <div className={cn('breathing-orb relative flex size-full items-center justify-center select-none', className)} style={style}>
      <canvas ref={canvas} aria-hidden data-orb-canvas className="pointer-events-none absolute top-[-35%] left-[-35%] h-[170%] w-[170%]" />
      <PhaseCounter sequence={sequence} state={state} className="relative" />
    </div>
  );
}
