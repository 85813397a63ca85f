import { afterEach, describe, expect, test, vi } from 'vitest';
import { canvasWith, fakeGl } from '../../test/fake-gl';
import {
  acquireWebGL2,
  buildProgram,
  easeBreath,
  fullScreenTriangle,
  parseHexColor,
  phaseGlow,
  releaseWebGL2,
  visibleFrameLoop,
} from './helpers';

const round3 = (c: readonly number[]) => c.map((v) => Math.round(v * 1000) / 1000);
const FALLBACK = [0.1, 0.2, 0.3] as const;

describe('curves and colours', () => {
  test('parseHexColor accepts 3 or 6 digits with an optional "#", else gives the fallback', () => {
    const cases: [string, readonly number[]][] = [
      [' #ABC ', [0.667, 0.733, 0.8]],
      ['abc', [0.667, 0.733, 0.8]],
      ['#6055F7', [0.376, 0.333, 0.969]],
      ['#000000', [0, 0, 0]],
      ['#abcd', FALLBACK],
      ['red', FALLBACK],
      ['#12345g', FALLBACK],
      ['', FALLBACK],
    ];
    for (const [text, want] of cases) expect(round3(parseHexColor(text, FALLBACK)), text).toEqual(want);
  });

  test('the breath ease and the glow of each phase', () => {
    expect(easeBreath(0.5)).toBeCloseTo(0.5, 9);
    expect(easeBreath(0.25)).toBeCloseTo(0.146, 3);
    expect(phaseGlow('hold-in', 0.125)).toBeCloseTo(1, 9);
    expect(phaseGlow('hold-in', 0.375)).toBeCloseTo(0.7, 9);
    expect(phaseGlow('hold-out', 0.125)).toBeCloseTo(0.15, 9);
    expect(phaseGlow('inhale', 0.3)).toBe(0.3);
    expect(phaseGlow('exhale', 0.3)).toBe(0.7);
  });
});

describe('contexts and programs', () => {
  afterEach(() => vi.useRealTimers());

  test('a context released and acquired again before the timer fires stays the same live context', () => {
    vi.useFakeTimers();
    const fake = fakeGl();
    const canvas = canvasWith(fake.gl);
    const gl = acquireWebGL2(canvas, {})!;
    releaseWebGL2(canvas, gl);
    expect(acquireWebGL2(canvas, {})).toBe(gl);
    vi.runAllTimers();
    expect(fake.loseContext).not.toHaveBeenCalled();
    expect(gl.isContextLost()).toBe(false);
  });

  test('a release that is not cancelled loses the context, after which none is given', () => {
    vi.useFakeTimers();
    const fake = fakeGl();
    const canvas = canvasWith(fake.gl);
    releaseWebGL2(canvas, acquireWebGL2(canvas, {})!);
    expect(fake.loseContext).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(fake.loseContext).toHaveBeenCalledTimes(1);
    expect(acquireWebGL2(canvas, {})).toBeNull();
    expect(acquireWebGL2(canvasWith(null), {})).toBeNull();
  });

  test('a failed compile or link is logged with the log and gives no program; a lost context logs nothing', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bad = fakeGl({ failCompile: { when: 'BROKEN', log: "ERROR: 0:3: 'x' : undeclared identifier" } });
    expect(buildProgram(bad.gl, fullScreenTriangle, 'BROKEN')).toBeNull();
    expect(error).toHaveBeenCalledWith('[webgl] shader compile failed:', "ERROR: 0:3: 'x' : undeclared identifier");
    expect([...bad.shaders.values()].every((s) => s.deleted)).toBe(true);

    const unlinked = fakeGl({ failLink: 'varying mismatch' });
    expect(buildProgram(unlinked.gl, fullScreenTriangle, 'ok')).toBeNull();
    expect(error).toHaveBeenLastCalledWith('[webgl] program link failed:', 'varying mismatch');
    expect([...unlinked.programs.values()].every((p) => p.deleted)).toBe(true);

    error.mockClear();
    const lost = fakeGl();
    lost.lose();
    expect(buildProgram(lost.gl, fullScreenTriangle, 'ok')).toBeNull();
    expect(error).not.toHaveBeenCalled();

    const good = fakeGl();
    expect(buildProgram(good.gl, fullScreenTriangle, 'ok')).not.toBeNull();
    expect([...good.shaders.values()].every((s) => s.deleted)).toBe(true);
  });
});

describe('frame loop', () => {
  test('draws nothing while the page is hidden and resumes when it shows', () => {
    let visibility: DocumentVisibilityState = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    const queued = new Map<number, FrameRequestCallback>();
    let id = 0;
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (queued.set(++id, cb), id));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((h) => void queued.delete(h));
    const runFrame = () => {
      const pending = [...queued.entries()];
      queued.clear();
      for (const [, cb] of pending) cb(performance.now());
    };

    const frame = vi.fn();
    const stop = visibleFrameLoop(frame);
    runFrame();
    runFrame();
    expect(frame).toHaveBeenCalledTimes(2);

    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(queued.size).toBe(0);
    runFrame();
    expect(frame).toHaveBeenCalledTimes(2);

    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    runFrame();
    expect(frame).toHaveBeenCalledTimes(3);
    stop();
    expect(queued.size).toBe(0);
  });
});
