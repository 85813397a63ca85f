import { describe, expect, it } from 'vitest';
import { activeAfterChange, cardPose, dragProgress, dragTarget, reachPercent, renderedIndices } from './deck-model';

const pose = (i: number, p: number, n: number, spread = 1, reach = 125) => cardPose(i, p, n, spread, reach);

describe('stack poses', () => {
  it('three cards after three Nexts: first in front, second at depth 1, third at depth 2', () => {
    expect(pose(0, 3, 3)).toMatchObject({ x: 0, y: 0, rotate: 0, scale: 1, shade: 0, opacity: 1, zIndex: 50 });
    expect(pose(1, 3, 3)).toMatchObject({ x: 2.5, y: -1.2, rotate: 4, scale: 0.985, shade: 0.28, zIndex: 49 });
    expect(pose(2, 3, 3)).toMatchObject({ x: -3, y: 1.2, rotate: -5, scale: 0.97, shade: 0.46, zIndex: 48 });
  });
  it('the fourth card of a larger stack is fully transparent', () => {
    expect(pose(3, 0, 5).opacity).toBe(0);
    expect(pose(2, 0, 5).opacity).toBe(1);
  });
  it('a card waits out the first 15 % of a step; the spread scales the offsets but not the shade', () => {
    expect(pose(1, 0.9, 4)).toMatchObject({ x: 0, rotate: 0, zIndex: 49 });
    expect(pose(0, 0.9, 4).zIndex).toBe(0);
    expect(pose(1, 0, 3, 0)).toMatchObject({ x: 0, rotate: 0, scale: 1, shade: 0.28 });
  });
  it('the leaving card is thrown left above all, then drops to the back below all', () => {
    const half = pose(0, 0.425, 4);
    expect(half.x).toBeCloseTo(-62.5);
    expect(half.rotate).toBeCloseTo(-6);
    expect(half.zIndex).toBe(100);
    const dropping = pose(0, 0.95, 4);
    expect(dropping.zIndex).toBe(0);
    expect(dropping.x).toBeGreaterThan(-125);
  });
});

describe('throws and drags', () => {
  it.each([
    ['slow left by 0.1: back to the same card', 0, 0.1, -100, 0],
    ['slow left by 0.2: the next card', 0, 0.2, -100, 1],
    ['slow right by 0.3: stays', 0, -0.3, 100, 0],
    ['slow right by 0.35: the previous card', 0, -0.35, 100, -1],
    ['fast left from mid-stack: one card on', 2, 2.05, -500, 3],
    ['fast right: one card back', 2, 2.05, 500, 2],
    ['unmoved', 1, 1, 0, 1],
  ])('%s', (_, start, p, vx, target) => {
    expect(dragTarget(start, p, vx)).toBe(target);
  });
  it('a drag right from rest brings the previous card at once', () => {
    expect(dragProgress(2, 48, 480, true)).toBeCloseTo(2 - 0.085 - 0.15);
    expect(dragProgress(2, 12, 480, true)).toBeCloseTo(2 - 0.02125 - 0.075);
    expect(dragProgress(2, -48, 480, true)).toBeCloseTo(2.085);
    expect(dragProgress(2, 48, 480, false)).toBeCloseTo(1.915);
  });
  it('reach clears the carousel edge by 56 px', () => {
    expect(reachPercent(600, 200)).toBeCloseTo(((400 + 56) / 200) * 100);
  });
});

describe('rendered cards and changing items', () => {
  it('offsets −2 to 3 without repeats, the front first', () => {
    expect(renderedIndices(0, 10)).toEqual([0, 1, 2, 3, 9, 8]);
    expect(renderedIndices(1, 3)).toEqual([1, 2, 0]);
  });
  it('the active key keeps its place; a removed one leaves the same index', () => {
    expect(activeAfterChange(['a', 'c', 'b'], 'b', 1)).toBe(2);
    expect(activeAfterChange(['a', 'c'], 'b', 1)).toBe(1);
    expect(activeAfterChange(['a', 'c'], 'x', 3)).toBe(1);
  });
});
