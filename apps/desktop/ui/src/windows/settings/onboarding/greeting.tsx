// The two hand-lettered greetings, drawn stroke by stroke: each stroke appears at its delay, is
// traced along its length, and then its ink rises.
import { motion } from 'motion/react';
import { useRef } from 'react';

export interface Stroke {
  d: string;
  /** Seconds. */
  delay: number;
  duration: number;
}

export interface Lettering {
  word: string;
  width: number;
  height: number;
  /** Shifts the strokes inside the drawing box. */
  offsetX?: number;
  strokes: Stroke[];
}

const s = (d: string, delay: number, duration: number): Stroke => ({ d, delay, duration });

export const HELLO: Lettering = {
  word: 'Hello',
  width: 384,
  height: 153,
  offsetX: 4,
  strokes: [
    s('M52 26 C50 58 48 92 44 126', 0, 0.5),
    s('M32 80 C58 76 84 73 106 71 M108 24 C105 58 102 94 99 128', 0.55, 0.38),
    s('M128 102 C148 102 162 96 162 86 C162 75 149 71 139 77 C126 85 124 106 134 117 C145 128 162 125 174 114', 0.98, 0.35),
    s('M174 114 C192 94 206 62 206 40 C206 22 192 22 190 40 C186 66 188 102 198 116 C204 124 214 122 220 114', 1.2, 0.35),
    s(
      'M220 114 C238 94 252 62 252 40 C252 22 238 22 236 40 C232 66 234 102 244 116 C252 126 264 122 270 110 C276 94 290 82 304 84 C322 87 324 113 309 123 C295 131 277 121 281 103 C283 93 295 86 304 84',
      1.6,
      0.42,
    ),
    s('M306 86 C326 80 344 78 360 84', 2.05, 0.12),
  ],
};

export const WELCOME: Lettering = {
  word: 'Welcome!',
  width: 667,
  height: 156,
  offsetX: 72,
  strokes: [
    s('M30 34 C40 70 48 100 58 126 C66 102 74 80 84 60 C92 82 100 106 110 126 C122 96 132 66 142 34', 0, 0.4),
    s('M150 104 C168 104 182 98 182 88 C182 77 170 73 160 79 C148 87 146 108 156 118 C166 128 182 126 194 116', 0.25, 0.25),
    s('M194 116 C212 96 226 64 226 42 C226 24 212 24 210 42 C206 68 208 104 218 118 C224 126 234 124 240 116', 0.5, 0.2),
    s('M284 88 C274 78 256 82 252 98 C248 114 260 127 274 125 C282 124 288 119 292 112', 0.75, 0.18),
    s('M326 84 C308 84 300 104 306 116 C312 128 332 126 338 112 C344 96 338 84 326 84 C334 86 342 88 350 86', 0.95, 0.28),
    s(
      'M360 90 C364 102 364 114 362 126 C366 102 376 85 388 87 C400 89 398 108 396 126 C400 102 412 85 424 87 C436 89 434 108 434 126',
      1.15,
      0.38,
    ),
    s('M450 104 C468 104 482 98 482 88 C482 77 470 73 460 79 C448 87 446 108 456 118 C466 128 482 126 494 116', 1.45, 0.25),
    s('M524 30 C522 58 520 84 518 104', 1.65, 0.18),
    s('M515 121 C516 125 519 125 520 121', 1.78, 0.16),
  ],
};

/** When the greeting has finished drawing: the end of its last stroke's ink. */
export const finishSeconds = (l: Lettering) => {
  const last = l.strokes[l.strokes.length - 1];
  return last.delay + last.duration + 0.2;
};

export function Greeting({ lettering, onFinished }: { lettering: Lettering; onFinished?: () => void }) {
  const done = useRef(false);
  const last = lettering.strokes.length - 1;
  return (
    <motion.svg
      role="img"
      aria-label={lettering.word}
      viewBox={`0 0 ${lettering.width} ${lettering.height}`}
      className="w-full max-w-[400px] opacity-90"
      style={{ aspectRatio: `${lettering.width} / ${lettering.height}` }}
      fill="none"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <g transform={`translate(${lettering.offsetX ?? 0} 0)`}>
        {lettering.strokes.map((stroke, i) => (
          <g key={i}>
            <motion.path
              d={stroke.d}
              className="stroke-primary-300/30"
              strokeWidth={3.5}
              initial={{ pathLength: 0, opacity: 0 }}
              animate={{ pathLength: 1, opacity: 1 }}
              transition={{
                pathLength: { delay: stroke.delay, duration: stroke.duration, ease: 'easeInOut' },
                opacity: { delay: stroke.delay, duration: 0.01 },
              }}
            />
            <motion.path
              d={stroke.d}
              className="stroke-primary"
              strokeWidth={7}
              initial={{ opacity: 0 }}
              animate={{ opacity: [0.05, 1] }}
              transition={{ delay: stroke.delay + stroke.duration, duration: 0.2, ease: 'easeIn' }}
              onAnimationComplete={() => {
                if (i !== last || done.current) return;
                done.current = true;
                onFinished?.();
              }}
            />
          </g>
        ))}
      </g>
    </motion.svg>
  );
}
