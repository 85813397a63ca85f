// The settings window's way into the alchemical timekeeper: a small flask button that opens it
// full-screen. The timekeeper's module and style sheet are fetched the first time it opens.
import { FlaskRound } from 'lucide-react';
import { lazy, Suspense } from 'react';
import { Dialog, DialogTitle, DialogTrigger, FullscreenDialogContent } from '../components/ui/layers';
import { cn } from '../lib/cn';

const AlchemicalTimekeeper = lazy(() => import('./AlchemicalTimekeeper'));

export function TimekeeperButton({ className }: { className?: string }) {
  return (
    <Dialog>
      <DialogTrigger
        aria-label="Alchemical timekeeper"
        title="Alchemical timekeeper"
        className={cn(
          'inline-flex size-7 cursor-pointer items-center justify-center rounded-md text-muted-foreground/30 transition-colors hover:text-primary',
          className,
        )}
      >
        <FlaskRound className="size-3.5" />
      </DialogTrigger>
      <FullscreenDialogContent>
        <DialogTitle className="sr-only">Alchemical timekeeper</DialogTitle>
        <div className="h-full w-full" data-timekeeper-body>
          <Suspense fallback={null}>
            <AlchemicalTimekeeper />
          </Suspense>
        </div>
      </FullscreenDialogContent>
    </Dialog>
  );
}
