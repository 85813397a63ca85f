// The micro breath: a round orb that breathes a few rounds and closes itself half a second after
// the last one, or at once on a double click, Escape or Meta+Q.
import type { BreathingSequence, FrameStore } from '@zeduv/core';
import { AnimatePresence, motion } from 'motion/react';
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { FrameVisualization } from '../../components/visualization/breathing-visualization';
import type { VisualsSettings } from '../../lib/bindings';
import { DRAG_REGION_ATTRIBUTE } from '../../lib/window';
import { useCloseHandler } from '../../providers/platform';
import { useSessionRunner } from '../../session/useSessionRunner';

export const CLOSE_DELAY_MS = 500;
export const DOUBLE_CLICK_MS = 300;

// Opaque to 60 % of the orb's radius, then fading to nothing at its edge. The circle is sized to
// the box's sides ("closest-side"): the default size reaches its corners, which left the glow at
// the window's edges barely faded and cut straight by them. The mask is also the orb's only clip:
// nothing shows outside its circle, nor outside its box. A clip of its own around it (a clip path,
// or hidden overflow with round corners) drew the same picture at nearly twice the cost of every
// frame where the page paints in software.
const MASK = 'radial-gradient(circle closest-side at center, black 60%, transparent 100%)';

export function OrbPlayer({
  sequences,
  visuals,
  onClose,
}: {
  sequences: readonly BreathingSequence[];
  visuals: VisualsSettings;
  onClose: () => void;
}) {
  const [playing, setPlaying] = useState(true);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  const end = useCallback(() => {
    if (closeTimer.current !== null) return;
    setPlaying(false);
    closeTimer.current = setTimeout(() => latestClose.current(), CLOSE_DELAY_MS);
  }, []);
  useEffect(
    () => () => {
      if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    },
    [],
  );

  // Only the orb follows every frame of the breath; the window around it (its fade, its circle and
  // the mask) is drawn again only when it starts or ends.
  const { store } = useSessionRunner(sequences, { onFinish: end });
  useCloseHandler(end);

  // Two clicks less than 300 ms apart close it; the second is forgotten, so one double click
  // closes once.
  const lastClick = useRef<number | null>(null);
  const onClick = useCallback(() => {
    const now = performance.now();
    if (lastClick.current !== null && now - lastClick.current < DOUBLE_CLICK_MS) {
      lastClick.current = null;
      end();
    } else lastClick.current = now;
  }, [end]);

  return (
    <div className="relative size-full">
      <AnimatePresence>
        {playing && (
          <motion.div
            data-micro-orb
            className="absolute inset-0 p-2 text-xs"
            initial={{ opacity: 0, scale: 0.7 }}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0 }}
            // Eased, not sprung: a spring grows the orb past the window's circle before it rests.
            transition={{ type: 'tween', ease: 'easeOut', duration: 0.5 }}
          >
            <div className="@container size-full" style={{ maskImage: MASK, WebkitMaskImage: MASK }}>
              <MicroOrb store={store} sequences={sequences} visuals={visuals} />
            </div>
          </motion.div>
        )}
      </AnimatePresence>
      <div
        {...{ [DRAG_REGION_ATTRIBUTE]: '' }}
        data-micro-surface
        className="absolute inset-0 rounded-full"
        onClick={onClick}
        onDoubleClick={onClick}
      />
    </div>
  );
}

// The breath's drawing of the current frame.
function MicroOrb({ store, sequences, visuals }: { store: FrameStore; sequences: readonly BreathingSequence[]; visuals: VisualsSettings }) {
  const frame = useSyncExternalStore(store.subscribe, store.get);
  return <FrameVisualization frame={frame} sequences={sequences} visuals={visuals} />;
}

export default OrbPlayer;
