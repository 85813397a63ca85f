// The breathing window's two screens before a session: the question of an offered breath, and
// the notice that the session could not be built.
import { motion } from 'motion/react';
import logoMark from '../../assets/logo_mark_128.png';
import { Button } from '../../components/ui/button';
import { useCloseHandler } from '../../providers/platform';

export const CONTACT_ADDRESS = 'hello@zeduv.app';

/** Shown when the session could not be built; Close (or Escape, Meta+Q) ends the reminder. */
export function ErrorView({ onClose }: { onClose: () => void }) {
  useCloseHandler(onClose);
  return (
    <div data-error-view className="flex flex-col items-center gap-6 px-8 text-center">
      <p className="text-sm text-muted-foreground">Something went wrong. Please report it to {CONTACT_ADDRESS}.</p>
      <Button variant="outline" size="sm" onClick={onClose}>
        Close
      </Button>
    </div>
  );
}

export function OfferView({ text, onAccept, onDecline }: { text: string | null; onAccept: () => void; onDecline: () => void }) {
  return (
    <motion.div
      data-offer-view
      className="flex flex-col items-center"
      initial={{ opacity: 0, scale: 0.9 }}
      animate={{ opacity: 1, scale: 1 }}
      transition={{ duration: 0.2 }}
    >
      <img src={logoMark} alt="" width={48} height={48} className="mb-12 size-12" draggable={false} />
      <p className="mb-10 max-w-[80%] text-center tracking-[0.2em] text-muted-foreground select-none">
        {text ?? 'Would you like to take a breath?'}
      </p>
      <div className="flex gap-3">
        <Button variant="glass-primary" onClick={onAccept}>
          Lets do it
        </Button>
        <Button variant="outline" onClick={onDecline}>
          Skip it
        </Button>
      </div>
    </motion.div>
  );
}
