// What the screen shows where a window sits, read by screen_probe every few milliseconds, and
// what a user would notice in it: black or empty frames, the bare desktop once the window had
// shown, a frame without the orb, or a change of look (the other orb, another background).
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { programPath, waitFor } from './harness.mjs';
import { windowInfo } from './desktop.mjs';

// Reads the screen over the window titled `title` (once it exists) every `intervalMs` until
// stopped: [{ t, mapped, black, mode, violet, warm, bg: [r, g, b], spread, desktop }] (see
// screen_probe; `t` is the wall clock, as Date.now() in the pages).
export function screenWatch(env, title, { intervalMs = 30 } = {}) {
  const probeBin = join(dirname(process.env.ZEDUV_BIN ?? programPath), 'screen_probe');
  const samples = [];
  let child = null;
  let stopped = false;
  const start = async () => {
    const id = await waitFor(() => stopped || windowInfo(env, title)?.id, { what: `the window "${title}"`, timeoutMs: 60_000, intervalMs: 10 });
    if (stopped) return;
    child = spawn(probeBin, [id, String(intervalMs)], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    let buffer = '';
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const [t, mapped, black, mode, violet, warm, r, g, b, spread, desktop] = buffer.slice(0, nl).split(' ').map(Number);
        buffer = buffer.slice(nl + 1);
        samples.push({ t, mapped: mapped === 1, black, mode, violet, warm, bg: [r, g, b], spread, desktop });
      }
    });
  };
  const started = start();
  return {
    async stop() {
      stopped = true;
      await started.catch(() => {});
      if (child) {
        child.stdin.end();
        await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      }
      return samples;
    },
  };
}

const orbOf = (s) => (s.warm >= 0.003 ? '3d' : s.violet >= 0.004 ? 'flat' : 'none');
const plainBg = (s) => s.spread < 1.5;

// What the screen showed from the window's first frame on screen (from wall time `from`) to `to`:
// counts of readings that were near-black, of one colour, the desktop again, without the orb, or
// of another look than the first with the orb; `lateEmpty`: the near-black or one-colour readings
// after the session's background had shown; `early`: the first readings once the window showed, as
// text, so that a failure says what the screen showed first.
export function judgeScreen(samples, from, to) {
  const during = samples.filter((s) => s.t >= from && s.t <= to);
  const firstShown = during.findIndex((s) => s.mapped && s.desktop < 0.5);
  const out = { samples: 0, black: 0, plain: 0, desktop: 0, noOrb: 0, otherLook: 0, lateEmpty: 0, firstLook: null, early: '' };
  if (firstShown < 0) return out;
  out.early = during
    .slice(Math.max(0, firstShown - 1), firstShown + 5)
    .map((s) => {
      const f = (v) => v.toFixed(3);
      return `+${s.t - from} ms: mapped ${s.mapped} black ${f(s.black)} mode ${f(s.mode)} violet ${f(s.violet)} warm ${f(s.warm)} bg ${s.bg.map(Math.round).join(',')} spread ${s.spread.toFixed(1)} desktop ${f(s.desktop)}`;
    })
    .join('\n');
  let first = null;
  let content = false;
  for (const s of during.slice(firstShown)) {
    out.samples += 1;
    if (s.desktop >= 0.5 || !s.mapped) {
      out.desktop += 1;
      continue;
    }
    const orb = orbOf(s);
    const empty = s.black >= 0.9 || (orb === 'none' && s.mode >= 0.9);
    if (s.black >= 0.9) out.black += 1;
    else if (orb === 'none' && s.mode >= 0.9) out.plain += 1;
    else if (orb === 'none') out.noOrb += 1;
    if (empty && content) out.lateEmpty += 1;
    content ||= !empty;
    if (orb === 'none') continue;
    first ??= { orb, bg: s.bg, plain: plainBg(s) };
    const bgMoved = s.bg.reduce((sum, v, i) => sum + Math.abs(v - first.bg[i]), 0);
    if (orb !== first.orb || plainBg(s) !== first.plain || bgMoved > 60) out.otherLook += 1;
  }
  out.firstLook = first && `${first.orb} orb, ${first.plain ? 'plain' : 'textured'} background`;
  return out;
}
