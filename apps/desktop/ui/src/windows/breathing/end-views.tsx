// What a finished session ends with: the progress towards today's streak goal, before and after
// this session, or, when there is no goal left to reach, a short poem.
import { unwrapProgress, type StreakProgress } from '@zeduv/core';
import { AnimatePresence, motion } from 'motion/react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import grinMascot from '../../assets/zeduv-grin 1.svg';
import sleepyMascot from '../../assets/zeduv-sleepy 1.svg';
import { ProgressRing } from '../../components/ui/progress-ring';
import type { StreakSettings } from '../../lib/bindings';
import { pickPoem } from './poems';

export const PROGRESS_SWITCH_MS = 150;
export const GOAL_CHECK_MS = 2500;
export const BADGE_MS = 3000;
export const GOAL_TEXT_MS = 3200;
export const STREAK_VIEW_MS = 6650;
export const POEM_VIEW_MS = 3700;
// Green 400 of the palette: the ring of a goal reached.
const GOAL_GREEN = 'oklch(79.2% 0.209 151.711)';

const UNITS = {
  BreathCycles: 'daily breaths',
  CompletionRate: 'total completion rate',
  MinSessionCount: 'daily breath sessions',
} as const;

/** Calls `fn` once, `ms` after mount; cancelled with the component. */
function useAfter(ms: number, fn: () => void) {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  useEffect(() => {
    const timer = setTimeout(() => latest.current(), ms);
    return () => clearTimeout(timer);
  }, [ms]);
}

export type EndView = 'streak' | 'poem';

/** The streak view when streaks are on, both readings are known and the goal was still open. */
export function chooseEndView(
  streak: StreakSettings,
  before: StreakProgress | null | undefined,
  after: StreakProgress | null | undefined,
): EndView {
  if (streak.enabled === false || !before || !after) return 'poem';
  const b = unwrapProgress(before);
  return b.current < b.target ? 'streak' : 'poem';
}

function StreakProgressView({
  before,
  after,
  color,
  onCompleted,
}: {
  before: StreakProgress;
  after: StreakProgress;
  color: string;
  onCompleted: () => void;
}) {
  const b = unwrapProgress(before);
  const a = unwrapProgress(after);
  const [switched, setSwitched] = useState(false);
  const [celebrate, setCelebrate] = useState({ badge: false, text: false });
  useAfter(PROGRESS_SWITCH_MS, () => setSwitched(true));
  const reached = a.current >= a.target;
  useAfter(BADGE_MS, () => reached && setCelebrate((c) => ({ ...c, badge: true })));
  useAfter(GOAL_TEXT_MS, () => reached && setCelebrate((c) => ({ ...c, text: true })));
  useAfter(STREAK_VIEW_MS, onCompleted);
  // The figures count this session from the first frame; the ring's arc moves from where the
  // day stood before it to where it stands now.
  const arc = switched ? a : b;
  return (
    <div data-streak-view className="flex flex-col items-center gap-5">
      {/* Ring and badge share one place: the ring shrinks away, then the badge springs in. */}
      <div className="grid size-[100px] place-items-center [&>*]:col-start-1 [&>*]:row-start-1">
        <AnimatePresence initial={false}>
          {celebrate.badge ? (
            <motion.img
              key="badge"
              data-goal-badge
              src={grinMascot}
              alt=""
              className="size-14 @lg:size-24"
              initial={{ scale: 0.5, opacity: 0 }}
              animate={{ scale: 1, opacity: 1 }}
              transition={{ type: 'spring', duration: 0.4, bounce: 0.3, delay: 0.15 }}
            />
          ) : (
            <motion.div key="ring" exit={{ scale: 0.5, opacity: 0, transition: { duration: 0.15 } }}>
              <ProgressRing
                value={arc.progress}
                size={100}
                strokeWidth={6}
                animationDurationMs={2500}
                colors={{
                  steps: [
                    { from: 0, color: 'var(--color-primary)' },
                    { from: 100, color: GOAL_GREEN },
                  ],
                }}
              >
                <span data-progress-percent className="text-[20px] font-semibold">
                  {Math.round(a.progress)}%
                </span>
              </ProgressRing>
            </motion.div>
          )}
        </AnimatePresence>
      </div>
      <div className="grid place-items-center [&>*]:col-start-1 [&>*]:row-start-1">
        <AnimatePresence initial={false}>
          {celebrate.text ? (
            <motion.p
              key="reached"
              data-goal-reached
              className="session-text-block relative text-base @xl:text-[24px]"
              style={{ color }}
              initial={{ y: 25, opacity: 0 }}
              animate={{ y: 0, opacity: 1 }}
              transition={{ type: 'spring', duration: 0.4, bounce: 0.15, delay: 0.15 }}
            >
              <span className="session-text">Todays goal has been reached!</span>
            </motion.p>
          ) : (
            <motion.div
              key="pill"
              data-progress-pill
              className="flex items-center gap-1 rounded-full bg-foreground/5 px-3 py-1 text-xs text-foreground/80"
              exit={{ scale: 0.5, opacity: 0, transition: { duration: 0.15 } }}
            >
              <span>{Math.round(a.current)}</span>
              <span>/</span>
              <span>{a.target}</span>
              <span>{UNITS[a.kind]}</span>
            </motion.div>
          )}
        </AnimatePresence>
      </div>
    </div>
  );
}

function PoemView({ color, onCompleted }: { color: string; onCompleted: () => void }) {
  const [poem] = useState(() => pickPoem());
  useAfter(POEM_VIEW_MS, onCompleted);
  return (
    <div data-poem-view className="flex flex-col items-center gap-6">
      <img src={sleepyMascot} alt="" className="size-14 @lg:size-24" draggable={false} />
      <div
        className="session-text-block relative flex flex-col items-center text-center text-sm tracking-[0.2em] select-none @lg:text-2xl"
        style={{ color }}
      >
        {poem.map((line) => (
          <p key={line} className="session-text">
            {line}
          </p>
        ))}
      </div>
    </div>
  );
}

export function EndViews({
  streakSettings,
  before,
  after,
  color,
  onCompleted,
}: {
  streakSettings: StreakSettings;
  before: StreakProgress | null | undefined;
  after: StreakProgress | null | undefined;
  color: string;
  onCompleted: () => void;
}) {
  // Called once, whichever view ends.
  const done = useRef(false);
  const complete = () => {
    if (done.current) return;
    done.current = true;
    onCompleted();
  };
  return chooseEndView(streakSettings, before, after) === 'streak' ? (
    <StreakProgressView before={before!} after={after!} color={color} onCompleted={complete} />
  ) : (
    <PoemView color={color} onCompleted={complete} />
  );
}
