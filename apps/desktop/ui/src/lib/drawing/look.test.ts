import { describe, expect, test } from 'vitest';
import { FrameBudget } from './budget';
import { decideLook, MIN_SESSION_FPS, parseNotes, SESSION_NOTE_FRESH_MS, withProbe, withSession, type DrawingNotes } from './look';

const NOW = 1_000_000_000;
const none: DrawingNotes = { sessions: [] };
const gpu = withProbe(none, { name: 'AMD Radeon RX 6600', unmasked: true, drawMs: 0.08 });
const llvmpipe = withProbe(none, { name: 'llvmpipe (LLVM 15.0.6, 256 bits)', unmasked: true, drawMs: 6 });

/** A drawn session whose drawings saw a frame every `every` ms for ten seconds. */
function drawnSession(every: number): number | null {
  const budget = new FrameBudget();
  const end = budget.keepDrawing();
  for (let t = 0; t <= 10_000; t += every) budget.frame(t);
  return end();
}

describe('how a session looks, decided before it shows', () => {
  test.each([
    { name: 'a software rasterizer by its name', notes: llvmpipe, drawn: false, reason: /^WebGL renders in software here \(llvmpipe/ },
    {
      name: 'a hidden name, found out by a slow test draw',
      notes: withProbe(none, { name: 'WebKit WebGL', unmasked: false, drawMs: 7.5 }),
      drawn: false,
      reason: /software here \(WebKit WebGL, a test draw of 7\.50 ms\)/,
    },
    {
      name: 'a hidden name and a fast test draw',
      notes: withProbe(none, { name: 'WebKit WebGL', unmasked: false, drawMs: 0.1 }),
      drawn: true,
      reason: /graphics processor/,
    },
    // A hidden name alone says nothing: the drawings are not risked on it.
    {
      name: 'a hidden name that could not be timed',
      notes: withProbe(none, { name: 'WebKit WebGL', unmasked: false, drawMs: null }),
      drawn: false,
      reason: /not known/,
    },
    { name: 'a graphics processor', notes: gpu, drawn: true, reason: /^a graphics processor renders WebGL here \(AMD/ },
    {
      name: 'a graphics processor whose last drawn session kept too few frames',
      notes: withSession(gpu, { fps: 14, at: NOW - 60_000 }),
      drawn: false,
      reason: /^the last drawn session drew 14 frames a second$/,
    },
    {
      name: 'the same an hour later: the machine is judged again',
      notes: withSession(gpu, { fps: 14, at: NOW - SESSION_NOTE_FRESH_MS - 1 }),
      drawn: true,
      reason: /graphics processor/,
    },
    {
      name: 'a software rasterizer that kept its frames',
      notes: withSession(llvmpipe, { fps: 40, at: NOW - 5000 }),
      drawn: true,
      reason: /kept 40 frames/,
    },
  ])('$name: drawn $drawn', ({ notes, drawn, reason }) => {
    const look = decideLook(notes, { webgl: true, now: NOW });
    expect(look.drawn).toBe(drawn);
    expect(look.reason).toMatch(reason);
  });

  test('without WebGL2 the session is flat; the test builds’ switch keeps the drawings whatever the machine', () => {
    expect(decideLook(gpu, { webgl: false, now: NOW })).toEqual({ drawn: false, reason: 'WebGL2 is not available' });
    expect(decideLook(withSession(llvmpipe, { fps: 3, at: NOW }), { kept: true, webgl: true, now: NOW }).drawn).toBe(true);
  });

  test('the frames a drawn session kept decide the next session: slow frames make it flat, steady ones keep it drawn', () => {
    const slow = drawnSession(125);
    const steady = drawnSession(1000 / 30);
    expect(slow).toBeCloseTo(8, 5);
    expect(steady).toBeGreaterThanOrEqual(MIN_SESSION_FPS);
    expect(decideLook(withSession(gpu, { fps: slow!, at: NOW }), { webgl: true, now: NOW }).drawn).toBe(false);
    expect(decideLook(withSession(gpu, { fps: steady!, at: NOW }), { webgl: true, now: NOW }).drawn).toBe(true);
  });

  test('the notes the program keeps for the window read back as written; anything else reads as none', () => {
    const notes = withSession(withSession(llvmpipe, { fps: 20, at: 1 }), { fps: 31, at: 2 });
    expect(parseNotes(JSON.stringify(notes))).toEqual(notes);
    for (const text of ['', 'null', '[1]', '{"sessions":[{"fps":"x","at":1}],"software":"yes"}', '{'])
      expect(parseNotes(text)).toEqual({ sessions: [] });
    let many = none;
    for (let i = 0; i < 9; i++) many = withSession(many, { fps: i, at: i });
    expect(many.sessions.map((s) => s.fps)).toEqual([4, 5, 6, 7, 8]);
  });
});
