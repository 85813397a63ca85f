import { describe, expect, it } from 'vitest';
import { keyValue, replay, sliderRange, tickFractions, type PointerSample } from './slider-model';

// A 300 px track from x = 0.
const track = { left: 0, width: 300 };
const at = (x: number, t = 0, y = 0): PointerSample => ({ x, y, t });
// The phase-duration field's slider: 0..30 in 0.5 steps, fine 0.1, up to 127 by keys and fine mode.
const phase = { min: 0, max: 30, step: 0.5, fineStep: 0.1, ceiling: 127 };

describe('slider keys', () => {
  it('step, page, and go to the ends of the allowed range', () => {
    const hours = { min: 0, max: 24, allowedMin: 8, allowedMax: 17 };
    const cases: [object, number, string, boolean, number | null][] = [
      [hours, 12, 'Home', false, 8],
      [hours, 12, 'End', false, 17],
      [hours, 16, 'PageUp', false, 17],
      [hours, 9, 'ArrowLeft', true, 8],
      [phase, 60, 'ArrowRight', false, 60.1],
      [phase, 4.33, 'ArrowRight', false, 4.4],
      [phase, 4.33, 'ArrowDown', false, 4.3],
      [phase, 4, 'PageDown', false, 3],
      [phase, 4, 'End', false, 127],
      [phase, 4, 'Enter', false, null],
    ];
    for (const [props, value, key, shift, expected] of cases) {
      expect(keyValue(value, key, shift, props as never), `${JSON.stringify(props)} ${value} ${key}`).toBe(expected);
    }
  });
});

describe('slider geometry', () => {
  it('has at most nine ticks, evenly spaced', () => {
    expect(tickFractions(sliderRange({ min: 0, max: 30, step: 0.5 }))).toHaveLength(9);
    expect(tickFractions(sliderRange({ min: 0, max: 3 }))).toEqual([1 / 3, 2 / 3]);
    expect(tickFractions(sliderRange({ min: 0, max: 3 }), (f) => f > 0.5)).toEqual([2 / 3]);
  });
});

describe('slider gestures', () => {
  it('a mouse press jumps to the value under the pointer and follows it within the allowed range', () => {
    const hours = { min: 0, max: 24, allowedMin: 8, allowedMax: 17 };
    expect(replay(hours, track, 12, 'mouse', [at(150), at(0), at(-40)]).emitted).toEqual([8]);
    expect(replay(phase, track, 60, 'mouse', [at(100)]).emitted).toEqual([10]);
    expect(replay(hours, track, 12, 'mouse', [at(150), at(163), at(299)]).emitted).toEqual([13, 17]);
  });

  it('a touch drag moves relatively and does not pull down a larger typed value', () => {
    // From 60 (above the track's 30): nothing until the dragged value is below 30.
    const drag = replay(phase, track, 60, 'touch', [at(250, 0), at(240, 20), at(100, 40), at(-50, 60), at(-55, 80)]);
    expect(drag.mode).toBe('relative');
    expect(drag.emitted).toEqual([29.5]);
    // From 10: 100 px is 10 units; half a step of movement before anything is emitted.
    expect(replay(phase, track, 10, 'touch', [at(100, 0), at(105, 10), at(106, 20), at(200, 30)]).emitted).toEqual([10.5, 20]);
  });

  it('a touch that moves mostly vertically scrolls the page and changes nothing', () => {
    const r = replay(phase, track, 10, 'touch', [at(100, 0, 0), at(102, 10, 20), at(250, 20, 30)]);
    expect(r).toEqual({ emitted: [], mode: 'scroll' });
  });

  it('a held touch turns fine: one fine step per 10 px, up to the ceiling', () => {
    const r = replay(phase, track, 29.8, 'pen', [at(100, 0), at(101, 310), at(104, 320), at(130, 330), at(5000, 340)]);
    expect(r.mode).toBe('fine');
    expect(r.emitted).toEqual([30.1, 78.8]);
    expect(replay(phase, track, 120, 'touch', [at(0, 0), at(0, 300), at(5000, 310)]).emitted).toEqual([127]);
  });

  it('holds at a detent until the pointer moves past half a step and 8 px', () => {
    const off = { ...phase, detents: [0] };
    // 8 px is 0.8 of a unit here: leaving 0 takes more than 0.25 + 0.8.
    const r = replay(off, track, 5, 'mouse', [at(0), at(9), at(10), at(11)]);
    expect(r.emitted).toEqual([0, 1]);
  });
});
