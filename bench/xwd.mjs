// Reads what a window shows from the X server (xwd), for benchmarks that must see a page painted
// without a WebDriver session (which would keep every page alive).
import { execFile } from 'node:child_process';

// The window's pixels as { width, height, nonBlack } where nonBlack is the share of pixels that
// are neither black nor fully transparent, read on a grid of every fourth pixel across and down
// (a sixteenth of the work, so that a poll sees a change sooner); null when the window cannot be
// read (unmapped, gone).
export function readWindow(env, id) {
  return new Promise((resolve) => {
    execFile('xwd', ['-silent', '-id', id], { env, encoding: 'buffer', maxBuffer: 64 << 20 }, (error, out) => {
      if (error || out.length < 100) return resolve(null);
      const u32 = (i) => out.readUInt32BE(i * 4);
      const headerSize = u32(0);
      const [width, height, bitsPerPixel, bytesPerLine, ncolors] = [u32(4), u32(5), u32(11), u32(12), u32(19)];
      if (bitsPerPixel !== 32) return resolve(null);
      const start = headerSize + ncolors * 12;
      const STEP = 4;
      let painted = 0;
      let seen = 0;
      for (let y = 0; y < height; y += STEP) {
        for (let x = 0; x < width; x += STEP) {
          const at = start + y * bytesPerLine + x * 4;
          if (at + 4 > out.length) break;
          seen++;
          // Byte order aside, a black or cleared pixel has no colour bits set.
          if ((out.readUInt32LE(at) & 0x00ffffff) !== 0) painted++;
        }
      }
      resolve({ width, height, nonBlack: painted / Math.max(1, seen) });
    });
  });
}

// Polls the window until at least `share` of it is painted; the time (performance.now()) it was
// first seen so, or null after `timeoutMs`.
export async function whenPainted(env, findId, { share = 0.2, timeoutMs = 30000 } = {}) {
  const deadline = performance.now() + timeoutMs;
  while (performance.now() < deadline) {
    const id = findId();
    if (id) {
      const shot = await readWindow(env, id);
      const now = performance.now();
      if (shot && shot.nonBlack >= share) return now;
    }
    await new Promise((r) => setTimeout(r, 10));
  }
  return null;
}
