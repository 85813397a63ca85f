// The live preview of the Visuals section: the chosen visualization itself (flat orb, orb or a
// custom module in its sandbox frame), breathing the preview pattern for three rounds and starting
// again at once, over the settings' moving background. It is drawn by the same entry as a session,
// so its renderers hold their contexts only while it is mounted and the window can be seen.
import { buildSection, type BreathingSequence } from '@zeduv/core';
import { useMemo, useRef } from 'react';
import { BreathingVisualization } from '../../components/visualization/breathing-visualization';
import { SessionBackground } from '../../components/visualization/grain-gradient';
import type { BreathCyclePattern, VisualsSettings } from '../../lib/bindings';
import type { PaletteTheme } from '../../lib/palettes';
import { useSessionFrame } from '../../session/useSessionRunner';

export const PREVIEW_ROUNDS = 3;

/** The one section the preview plays: the pattern's four phases, three rounds, no countdown. */
export function previewSequences({ inhale, hold_in, exhale, hold_out }: BreathCyclePattern): BreathingSequence[] {
  return [buildSection({ inhale, hold_in, exhale, hold_out, rounds: PREVIEW_ROUNDS, countdown_seconds: 0 })];
}

/**
 * The visualization of the preview. A new pattern (its four durations) starts a new section from
 * its beginning; new visuals redraw the running one in the new style.
 */
export function PreviewVisualization({ visuals, pattern }: { visuals: VisualsSettings; pattern: BreathCyclePattern }) {
  const { inhale, hold_in, exhale, hold_out } = pattern;
  const sequences = useMemo(() => previewSequences({ inhale, hold_in, exhale, hold_out }), [inhale, hold_in, exhale, hold_out]);
  const restart = useRef<() => void>(() => {});
  const { state, setIndex } = useSessionFrame(sequences, { onFinish: () => restart.current() });
  restart.current = () => setIndex(0);
  return (
    <div className="absolute inset-0" data-preview-pattern={`${inhale}-${hold_in}-${exhale}-${hold_out}`}>
      <BreathingVisualization
        kind="breathing"
        sequence={sequences[0]}
        sequences={sequences}
        sequenceIndex={0}
        state={state}
        visuals={visuals}
      />
    </div>
  );
}

/** The preview's box: background, the "Preview" label and the visualization in a size container. */
export function VisualsPreview({
  visuals,
  pattern,
  background,
}: {
  visuals: VisualsSettings;
  pattern: BreathCyclePattern;
  background?: PaletteTheme;
}) {
  return (
    <div className="relative h-96 overflow-hidden rounded-[0.875rem] border-2 border-primary/5 bg-muted/10" data-visuals-preview>
      <SessionBackground kind="grain-gradient" theme={background} />
      {/* Over the moving background the dark theme's muted grey dips below 4.5:1 where the
          palette's brighter accent drifts under it; a lighter grey keeps it above. */}
      <span className="absolute top-3 left-3 z-10 text-2xs tracking-widest text-muted-foreground uppercase dark:text-foreground/80">
        Preview
      </span>
      <div className="absolute inset-0 [container-type:size]">
        <PreviewVisualization visuals={visuals} pattern={pattern} />
      </div>
    </div>
  );
}
