import { describe, expect, test, vi } from 'vitest';
import { FrameBudget, GIVE_UP_AFTER_MS, isSoftwareRenderer, LOWEST, SOFTWARE_CEILING, SOFTWARE_START } from './budget';

/** Feeds `ms` of frames `every` ms apart; gives the page time after them. */
function play(budget: FrameBudget, from: number, ms: number, every: number | ((i: number) => number)) {
  let t = from;
  for (let i = 0; t - from < ms; i++) {
    t += typeof every === 'number' ? every : every(i);
    budget.frame(t);
  }
  return t;
}

describe('the frame budget', () => {
  test.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['Mesa/X.org softpipe', true],
    ['Google SwiftShader', true],
    ['ANGLE (Intel, Mesa Intel(R) UHD Graphics 620 (KBL GT2), OpenGL 4.6)', false],
    ['AMD Radeon RX 6600', false],
    ['', false],
  ])('%s is a software renderer: %s', (name, software) => {
    expect(isSoftwareRenderer(name)).toBe(software);
  });

  test.each([
    { ms: 0.4, pixels: 256 * 256, level: 0 },
    { ms: 3, pixels: 256 * 256, level: 0 },
    { ms: 9, pixels: 256 * 256, level: SOFTWARE_START },
    { ms: 40, pixels: 512 * 512, level: SOFTWARE_START },
  ])('an engine that hides its renderer: a probe of $pixels pixels in $ms ms starts at level $level', ({ ms, pixels, level }) => {
    const budget = new FrameBudget();
    budget.noteRenderer('Apple GPU');
    budget.noteDrawTime(ms, pixels);
    expect(budget.level).toBe(level);
  });

  test('a graphics processor that keeps 60 frames a second keeps the full quality', () => {
    const budget = new FrameBudget();
    budget.noteRenderer('AMD Radeon RX 6600');
    play(budget, 0, 20_000, (i) => (i % 50 === 0 ? 40 : 16.7));
    expect(budget.level).toBe(0);
    expect(budget.gaveUp).toBe(false);
  });

  test('a software renderer starts low; slow frames lower the quality step by step, room raises it again', () => {
    const budget = new FrameBudget();
    budget.noteRenderer('llvmpipe (LLVM 15.0.6, 256 bits)');
    expect(budget.level).toBe(SOFTWARE_START);
    let t = play(budget, 0, 1100, 60);
    expect(budget.level).toBe(SOFTWARE_START + 1);
    // 30 frames a second at this level: it holds.
    t = play(budget, t, 5000, 33.3);
    expect(budget.level).toBe(SOFTWARE_START + 1);
    // Room for two seconds, once the level it left has waited out its hold-off: one level up.
    play(budget, t, 4000, 16.7);
    expect(budget.level).toBe(SOFTWARE_START);
  });

  test('a software renderer never climbs above its ceiling, however fast its frames come', () => {
    const budget = new FrameBudget();
    budget.noteRenderer('llvmpipe (LLVM 15.0.6, 256 bits)');
    play(budget, 0, 60_000, 16.7);
    expect(budget.level).toBe(SOFTWARE_CEILING);
    // A renderer found out to be software after it climbed comes down to the ceiling.
    const late = new FrameBudget();
    play(late, 0, 5000, 16.7);
    late.noteDrawTime(20, 256 * 256);
    expect(late.level).toBe(SOFTWARE_CEILING);
  });

  test('a level that proved too slow is not tried again at once, so the quality does not swing', () => {
    const budget = new FrameBudget();
    let t = play(budget, 0, 600, 50);
    expect(budget.level).toBe(1);
    const levels: number[] = [];
    budget.subscribe(() => levels.push(budget.level));
    // Fast frames at level 1 for six seconds: level 0 waits out its hold-off.
    t = play(budget, t, 6000, 16.7);
    expect(levels).toEqual([]);
    play(budget, t, 4000, 16.7);
    expect(levels).toEqual([0]);
  });

  test('stalls between frames (a hidden page) are no measure of the drawing', () => {
    const budget = new FrameBudget();
    let t = 0;
    for (let i = 0; i < 20; i++) t = play(budget, t + 5000, 100, 16.7);
    expect(budget.level).toBe(0);
  });

  test('below 15 frames a second at the lowest quality for 2 s the drawings give up, once, with one reason', () => {
    const onGiveUp = vi.fn();
    const budget = new FrameBudget({ onGiveUp });
    const changes = vi.fn();
    budget.subscribe(changes);
    // Down to the lowest quality.
    let t = play(budget, 0, 600 * LOWEST, 40);
    expect(budget.level).toBe(LOWEST);
    // 20 frames a second at the lowest quality: slow, but not given up.
    t = play(budget, t, 5000, 50);
    expect(budget.gaveUp).toBe(false);
    t = play(budget, t, GIVE_UP_AFTER_MS - 600, 100);
    expect(budget.gaveUp).toBe(false);
    t = play(budget, t, 1200, 100);
    expect(budget.gaveUp).toBe(true);
    play(budget, t, 5000, 100);
    expect(onGiveUp).toHaveBeenCalledOnce();
    expect(onGiveUp.mock.calls[0][0]).toMatch(/^frames stay at 10 a second at the lowest drawing quality: the flat orb stands in/);
    expect(changes).toHaveBeenCalledTimes(LOWEST + 1);
    // The next showing tries again, from the lowest quality.
    budget.tryAgain();
    expect([budget.gaveUp, budget.level]).toEqual([false, LOWEST]);
  });

  test('a session keeps its drawings however slow its frames, and tells how many frames a second it kept', () => {
    const onGiveUp = vi.fn();
    const budget = new FrameBudget({ onGiveUp });
    const end = budget.keepDrawing();
    let t = play(budget, 0, 600 * LOWEST, 40);
    t = play(budget, t, 10_000, 125);
    expect([budget.level, budget.gaveUp]).toEqual([LOWEST, false]);
    expect(end()).toBeCloseTo(8, 5);
    expect(end()).toBeNull();
    expect(onGiveUp).not.toHaveBeenCalled();
    // Too few frames to tell; and once the session ended, the page may give way again.
    const short = budget.keepDrawing();
    budget.frame(t + 2000);
    budget.frame(t + 2100);
    expect(short()).toBeNull();
    play(budget, t + 2100, 5000, 125);
    expect(budget.gaveUp).toBe(true);
  });
});
