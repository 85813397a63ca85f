import { afterEach, describe, expect, test, vi } from 'vitest';
import { defaultGrainConfig } from './config';
import { grainPalettes } from '../../palettes';
import { canvasWith, fakeGl } from '../../../test/fake-gl';
import { registerBackdropLens, unregisterBackdropLens, backdropLenses } from '../lens-registry';
import { FieldClock, grainSizes, lensList, lensPixels, nextCadence, PaletteBlend, paletteNumbers } from './model';
import { createGrainRenderer } from './grain-renderer';

describe('sizes', () => {
  test('the field is at most 512 pixels along its longer side; the canvas at most 2 pixels per CSS pixel', () => {
    const cases: [number, number, number, [number, number], [number, number]][] = [
      [3000, 2000, 1, [3000, 2000], [512, 341]],
      [552, 552, 1, [552, 552], [512, 512]],
      [400, 300, 1, [400, 300], [400, 300]],
      [552, 552, 3, [1104, 1104], [512, 512]],
      [0, 0, 1, [1, 1], [1, 1]],
    ];
    for (const [w, h, dpr, canvas, field] of cases) {
      const s = grainSizes(w, h, dpr);
      expect([s.canvas, s.field], `${w}x${h}@${dpr}`).toEqual([canvas, field]);
    }
  });

  test('a cadence under a frame-rate limit keeps its beat, and restarts after a long gap', () => {
    expect(nextCadence(1060, 1000, 50)).toBe(1050);
    expect(nextCadence(1200, 1000, 50)).toBe(1200);
    expect(nextCadence(1016, 1000, 0)).toBe(1016);
  });
});

describe('palette and motion', () => {
  test('the first palette is taken at once; a new one blends over 600 ms with a smoothstep; an equal one changes nothing', () => {
    const light = paletteNumbers(grainPalettes.light);
    const dark = paletteNumbers(grainPalettes.dark);
    expect(light).toHaveLength(27);
    const blend = new PaletteBlend();
    blend.set(light, 0);
    expect(blend.at(0)).toEqual(light);
    blend.set(dark, 1000);
    expect(blend.at(1000)).toEqual(light);
    const quarter = blend.at(1150)[0];
    expect((quarter - light[0]) / (dark[0] - light[0])).toBeCloseTo(0.15625, 6); // 0.25² (3 - 0.5)
    expect(blend.at(1600)).toEqual(dark);
    blend.set([...dark], 2000);
    expect(blend.at(2000)).toEqual(dark);

    // A change half way blends on from what is on screen, not from the old target.
    blend.set(light, 3000);
    const mid = blend.at(3300);
    blend.set(dark, 3300);
    expect(blend.at(3300)).toEqual(mid);
  });

  test('a colour that does not parse becomes the dark fallback', () => {
    const bad = { ...grainPalettes.light, accent_low: 'plum' };
    expect(
      paletteNumbers(bad)
        .slice(24)
        .map((v) => Math.round(v * 100) / 100),
    ).toEqual([0.1, 0.07, 0.17]);
  });

  test('a change of speed eases and the field clock never jumps', () => {
    const clock = new FieldClock();
    const fast = { ...defaultGrainConfig('dark'), speed: 1.2 };
    const slow = { ...fast, speed: 0.23 };
    clock.step(100, fast);
    expect(clock.time).toBeCloseTo(120, 9);
    expect(clock.step(100.05, fast)).toBeCloseTo(0.05, 9);
    const before = clock.time;
    clock.step(100.1, slow);
    // One 50 ms step at a speed only a little eased towards 0.23.
    expect(clock.time - before).toBeGreaterThan(0.05 * 1.1);
    expect(clock.time - before).toBeLessThan(0.05 * 1.2);
    for (let t = 100.15; t < 106; t += 0.05) clock.step(t, slow);
    expect(clock.settings!.speed).toBeCloseTo(0.23, 2);
    // A stalled frame advances at most 0.1 s.
    const at = clock.time;
    clock.step(200, slow);
    expect(clock.time - at).toBeCloseTo(0.1 * clock.settings!.speed, 6);
  });
});

describe('lenses', () => {
  const element = document.createElement('div');
  const lens = { element, mapUrl: 'data:map', width: 100, height: 40, radius: 20, scale: 25, dispersion: 1 };

  test('a registered lens keeps its first time when registered again', () => {
    registerBackdropLens(lens, 1000);
    registerBackdropLens({ ...lens, width: 120 }, 5000);
    expect(backdropLenses().get(element)).toEqual({ lens: { ...lens, width: 120 }, since: 1000 });
    unregisterBackdropLens(element);
    expect(backdropLenses().size).toBe(0);
  });

  test("the lens list: eased in over 300 ms, in the canvas's own space, only over the canvas", () => {
    const canvas = { left: 0, top: 0, width: 800, height: 600 };
    const over = { lens, since: 0, rect: { left: 100, top: 500, width: 100, height: 40 } };
    const outside = { lens, since: 0, rect: { left: 900, top: 10, width: 100, height: 40 } };
    const empty = { lens, since: 0, rect: { left: 10, top: 10, width: 0, height: 40 } };
    expect(lensList(canvas, 800, [over, outside, empty], 0)).toEqual([
      { mapUrl: 'data:map', x: 100, y: 500, width: 100, height: 40, radius: 20, scale: 0, dispersion: 1 },
    ]);
    expect(lensList(canvas, 800, [over], 150)[0].scale).toBeCloseTo(25 * (1 - 0.5 ** 3), 9);
    expect(lensList(canvas, 800, [over], 300)[0].scale).toBe(25);

    // A canvas scaled 2.2 times on screen: the lens is measured in its untransformed space; a
    // panel shown larger than its lens bends in proportion.
    const scaled = lensList(
      { left: -440, top: -330, width: 1760, height: 1320 },
      800,
      [{ ...over, rect: { ...over.rect, width: 200, height: 80 } }],
      1000,
    )[0];
    expect(scaled.x).toBeCloseTo(540 / 2.2, 9);
    expect(scaled.width).toBeCloseTo(200 / 2.2, 9);
    expect(scaled.scale).toBeCloseTo(25 * (200 / 100 / 2.2), 9);
    expect(lensList(canvas, 0, [over], 1000)).toEqual([]);
  });

  test('a lens rectangle in device pixels from the bottom-left, scissored to the canvas', () => {
    const drawn = { mapUrl: '', x: 100, y: 500, width: 100, height: 40, radius: 30, scale: 25, dispersion: 1 };
    const px = lensPixels(drawn, [1600, 1200], [800, 600])!;
    expect(px.rect).toEqual([200, 120, 200, 80]);
    expect(px.scissor).toEqual([200, 120, 200, 80]);
    expect(px.radius).toBe(40);
    expect(px.scale).toBe(50);
    expect(lensPixels({ ...drawn, x: 900 }, [1600, 1200], [800, 600])).toBeNull();
  });
});

describe('renderer', () => {
  afterEach(() => vi.unstubAllGlobals());

  test('draws the field small, composites at full size, bends under lenses and drops textures unused for 10 s', () => {
    const images: { src: string }[] = [];
    vi.stubGlobal(
      'Image',
      class {
        onload: (() => void) | null = null;
        set src(v: string) {
          images.push({ src: v });
          this.onload?.();
        }
      },
    );
    const now = vi.spyOn(performance, 'now');
    now.mockReturnValue(0);
    const fake = fakeGl();
    const deleted = vi.spyOn(fake.gl, 'deleteTexture');
    const canvas = canvasWith(fake.gl, { width: 3000, height: 2000 });
    const renderer = createGrainRenderer(canvas)!;
    expect(renderer).not.toBeNull();
    expect([canvas.width, canvas.height]).toEqual([3000, 2000]);

    const config = defaultGrainConfig('dark');
    const drawn = { mapUrl: 'data:lens', x: 10, y: 10, width: 100, height: 40, radius: 20, scale: 25, dispersion: 1 };
    renderer.render(1, config, [drawn]);
    // Field, composite and one lens (its map loaded at once here).
    expect(fake.draws).toHaveLength(3);
    expect(fake.draws[0].uniforms.uResolution).toEqual([512, 341]);
    expect(fake.draws[1].uniforms.uResolution).toEqual([3000, 2000]);
    expect(fake.draws[1].uniforms.uGrainPx).toBe(1);
    expect(fake.draws[2].uniforms.uLensScale).toBe(25);
    expect(images).toHaveLength(1);

    now.mockReturnValue(9_000);
    renderer.render(2, config, []);
    expect(deleted).not.toHaveBeenCalled();
    now.mockReturnValue(10_000);
    renderer.render(3, config, []);
    expect(deleted).toHaveBeenCalledTimes(1);
    renderer.render(4, config, [drawn]);
    expect(images).toHaveLength(2);
  });

  test('a lost context hides the canvas and draws nothing; a restored one draws again', () => {
    const fake = fakeGl();
    const canvas = canvasWith(fake.gl);
    const renderer = createGrainRenderer(canvas)!;
    const lost = new Event('webglcontextlost', { cancelable: true });
    fake.lose();
    canvas.dispatchEvent(lost);
    expect(lost.defaultPrevented).toBe(true);
    expect(canvas.style.visibility).toBe('hidden');
    renderer.render(1, defaultGrainConfig('light'), []);
    expect(fake.draws).toHaveLength(0);
    fake.restore();
    canvas.dispatchEvent(new Event('webglcontextrestored'));
    expect(canvas.style.visibility).toBe('');
    renderer.render(1.1, defaultGrainConfig('light'), []);
    expect(fake.draws).toHaveLength(2);
  });

  test('without WebGL2 or with a program that does not build there is no renderer', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(createGrainRenderer(canvasWith(null))).toBeNull();
    expect(createGrainRenderer(canvasWith(fakeGl({ failCompile: { when: 'uLensMap', log: 'no' } }).gl))).toBeNull();
  });
});
