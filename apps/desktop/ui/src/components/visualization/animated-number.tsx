// A number whose new value grows in while the old one shrinks away; the first value shows at once.
import { AnimatePresence, motion } from 'motion/react';
import { memo } from 'react';
import { cn } from '../../lib/cn';

export const NUMBER_SWAP_S = 0.3;

// Drawn again only when its value changes, not on every frame of the breath around it.
export const AnimatedNumber = memo(function AnimatedNumber({ value, className }: { value: number; className?: string }) {
  return (
    <span className={cn('relative inline-grid place-items-center', className)}>
      <AnimatePresence initial={false} mode="popLayout">
        <motion.span
          key={value}
          className="col-start-1 row-start-1 tabular-nums"
          initial={{ opacity: 0, scale: 0 }}
          animate={{ opacity: 1, scale: 1 }}
          exit={{ opacity: 0, scale: 0 }}
          transition={{ duration: NUMBER_SWAP_S, ease: 'easeOut' }}
        >
          {value}
        </motion.span>
      </AnimatePresence>
    </span>
  );
});
