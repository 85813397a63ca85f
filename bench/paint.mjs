// Tells when a window shows its content, for benchmarks that must see a page painted without a
// WebDriver session (which would keep every page alive). The reading is done by paint_probe,
// built with the test hooks beside the program: it reads a few rows of the window at a time, so
// that a poll of a full-screen window costs milliseconds, not the ~200 ms of a whole-window dump.
// "Content" is more than a fill: with `content: 'text'` letters must stand out from the window's
// surface (a card's texts), with 'orb' the breathing orb must show (drawn, or the flat orb).
import { spawn } from 'node:child_process';

// Runs the probe on one window; resolves with its exit code and the time it said "painted".
function probe(program, env, id, share, timeoutMs, content) {
  return new Promise((resolve) => {
    const child = spawn(program, [String(id), String(share), String(Math.max(1, Math.round(timeoutMs))), content], {
      env,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let at = null;
    child.stdout.on('data', (chunk) => {
      if (at === null && chunk.toString().includes('painted')) at = performance.now();
    });
    child.on('error', () => resolve({ code: 2, at: null }));
    child.on('close', (code) => resolve({ code, at }));
  });
}

// Waits until at least `share` of the window that `findId` names is painted (neither black nor
// cleared) and it shows the `content` asked for ('any', 'text' or 'orb'); the time
// (performance.now()) it was first seen so, or null after `timeoutMs`. The window may appear, go
// and be made again while this waits.
export async function whenPainted(env, findId, { probe: program, share = 0.5, timeoutMs = 30000, content = 'any' }) {
  const deadline = performance.now() + timeoutMs;
  while (performance.now() < deadline) {
    const id = findId();
    if (id) {
      const { code, at } = await probe(program, env, id, share, deadline - performance.now(), content);
      if (code === 0) return at;
      if (code === 1) return null;
    }
    await new Promise((r) => setTimeout(r, 5));
  }
  return null;
}
