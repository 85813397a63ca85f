// The three-dimensional orb: a lumpy liquid ball drawn per pixel with WebGL2 that grows on the
// in-breath and shrinks on the out-breath, its colours warming during holds, with a violet halo
// and the phase's seconds in its middle. Its renderer is a chunk of its own, compiled ahead when
// the window is made before its reminder. In a session the look is decided before the first
// frame: a drawn session has its renderer ready and draws from its first frame to its last, a
// flat one shows the flat orb (uneven, 20) throughout. Elsewhere (the settings preview) the flat
// orb shows until the orb's first frame is drawn, and stands in without WebGL2 or when even its
// lowest quality cannot keep the frames coming.
import { currentPhase, type BreathingSequence, type SequenceState } from '@zeduv/core';
import { useRef, useState, type CSSProperties } from 'react';
import type { FlatOrbVisualization } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { loadedOrbRenderer, loadOrbRenderer } from '../../lib/drawing/orb/load';
import { orbTargets, type OrbFrame } from '../../lib/drawing/orb/model';
import { useDrawingsGaveUp, useSessionLook } from '../../lib/drawing/use-budget';
import { useDrawLoop, type RendererChunk } from '../../lib/drawing/use-draw-loop';
import { usePageVisible } from '../../lib/drawing/use-page-visible';
import { FlatOrb } from './flat-orb';
import { PhaseCounter } from './phase-counter';

type OrbModule = Awaited<ReturnType<typeof loadOrbRenderer>>;
const ORB_CHUNK: RendererChunk<OrbModule> = { loaded: loadedOrbRenderer, load: loadOrbRenderer, ready: (module) => module.orbReady() };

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
  const host = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  const [drawn, setDrawn] = useState(false);
  const visible = usePageVisible();
  const gaveUp = useDrawingsGaveUp();
  const inSession = useSessionLook() !== null;
  const active = visible && !failed && !gaveUp;

  // The loop reads the newest targets; rendering the component never touches the context.
  const phase = currentPhase(sequence, state);
  const targets = useRef<OrbFrame>(orbTargets('hold-out', 0));
  if (phase) targets.current = orbTargets(phase.type, state.progress);

  // A ready orb draws its first frame before the window's next paint; one that still compiles
  // shows the flat orb first, which gives way once the orb draws.
  useDrawLoop(
    host,
    ORB_CHUNK,
    { active, inSession },
    {
      start: (module, element) => module.startOrb(element, () => targets.current, { onDrawn: () => setDrawn(true) }),
      onFailed: () => setFailed(true),
      onStopped: () => setDrawn(false),
    },
  );

  if (failed || gaveUp) return <FlatOrb sequence={sequence} state={state} visuals={FALLBACK} className={className} style={style} />;
  return (
    <div
      ref={host}
      className={cn('breathing-orb relative flex size-full items-center justify-center select-none', className)}
      style={style}
    >
      {drawn || inSession ? (
        <PhaseCounter sequence={sequence} state={state} className="relative" />
      ) : (
        <FlatOrb sequence={sequence} state={state} visuals={FALLBACK} className="absolute inset-0" />
      )}
    </div>
  );
}
