import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { LensMapComputer } from '../../lib/drawing/glass/lens-map';
import { highlightShadow, isChromiumFamily, MATERIAL_OPTICS } from '../../lib/drawing/glass/optics';
import { backdropLenses } from '../../lib/drawing/lens-registry';
import { Glass, OPAQUE_WARNING } from './glass';
import { BUTTON_OPTICS, GlassPanel } from './glass-panel';

const WEBKIT_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const CHROME_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36';

describe('lens map', () => {
  const texel = (map: Uint8ClampedArray, n: number, row: number, col: number) => [
    ...map.slice((row * n + col) * 4, (row * n + col) * 4 + 4),
  ];

  test('outside the rounded rectangle every texel is exactly neutral grey; inside the rim points inwards', () => {
    const n = 64;
    const map = new LensMapComputer(n).texels(50, 20, 20, MATERIAL_OPTICS);
    // The corners lie outside a pane with 20 px corners.
    for (const [row, col] of [
      [0, 0],
      [0, n - 1],
      [n - 1, 0],
      [n - 1, n - 1],
    ])
      expect(texel(map, n, row, col)).toEqual([128, 128, 128, 255]);
    let outside = 0;
    for (let k = 0; k < n * n; k++) {
      const [r, g, b, a] = map.slice(k * 4, k * 4 + 4);
      if (a !== 255) throw new Error('every texel is opaque');
      if (r === 128 && g === 128 && b === 128) outside++;
    }
    expect(outside).toBeGreaterThan(0);
    // On the left rim, mid-height: red above 128 (sample from the right), green mirrored about 128.
    const left = texel(map, n, n / 2 - 1, 1);
    const right = texel(map, n, n / 2 - 1, n - 2);
    expect(left[0]).toBeGreaterThan(150);
    expect(Math.abs(left[0] + right[0] - 255.5)).toBeLessThan(1);
    expect(
      texel(map, n, n / 2 - 1, n / 2 - 1)
        .slice(0, 2)
        .every((v) => Math.abs(v - 128) < 4),
    ).toBe(true);
  });

  test('a square pane with the sheen at 45 degrees carries the most highlight in its top-left and bottom-right corners', () => {
    const n = 64;
    const map = new LensMapComputer(n).texels(40, 40, 8, { ...MATERIAL_OPTICS, sheenAngle: 45 });
    const blueAt = (row: number, col: number) => map[(row * n + col) * 4 + 2];
    const tl = blueAt(3, 3);
    expect(blueAt(n - 4, n - 4)).toBe(tl);
    expect(tl).toBeGreaterThan(blueAt(3, n - 4));
    expect(tl).toBeGreaterThan(blueAt(n - 4, 3));
  });

  test('the highlight alphas follow specular, clamped at 1.5', () => {
    expect(highlightShadow(2)).toBe('inset 0 1px 0 rgba(255,255,255,0.825), inset 0 0 0 1px rgba(255,255,255,0.180)');
    expect(highlightShadow(1.5)).toBe(highlightShadow(2));
    expect(highlightShadow(-1)).toBe('inset 0 1px 0 rgba(255,255,255,0.000), inset 0 0 0 1px rgba(255,255,255,0.000)');
  });

  test('which engines refract themselves', () => {
    const cases: [string, boolean][] = [
      [WEBKIT_UA, false],
      [CHROME_UA, true],
      ['Mozilla/5.0 (Windows NT 10.0) Chrome/124.0 Safari/537.36 Edg/124.0', true],
      ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) CriOS/124.0 Mobile Safari/604.1 Chrome/124', false],
      ['Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0', false],
    ];
    for (const [ua, want] of cases) expect(isChromiumFamily({ userAgent: ua }), ua).toBe(want);
    expect(isChromiumFamily({ userAgent: WEBKIT_UA, userAgentData: {} })).toBe(true);
  });
});

describe('the material in a page', () => {
  let clock = 0;
  let frames: FrameRequestCallback[] = [];
  const frame = (ms = 16) => {
    clock += ms;
    const run = frames;
    frames = [];
    act(() => run.forEach((cb) => cb(clock)));
  };
  const framesFor = (ms: number) => {
    for (let t = 0; t < ms; t += 16) frame();
  };

  beforeEach(() => {
    clock = 1000;
    frames = [];
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (frames.push(cb), frames.length));
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(120);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(40);
  });
  afterEach(() => vi.unstubAllGlobals());

  const userAgent = (ua: string) => vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
  const panel = () => document.querySelector<HTMLElement>('[data-liquid-glass]')!;

  // A 2D canvas good enough for the map and the opaque-background check.
  function give2dCanvas() {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement, kind: string) {
      if (kind !== '2d') return null;
      let fill = '';
      return {
        createImageData: (w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) }),
        putImageData: () => {},
        set fillStyle(v: string) {
          fill = v;
        },
        fillRect: () => {},
        getImageData: () => {
          const m = /rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)/.exec(fill);
          const alpha = m ? (m[4] === undefined ? 255 : Math.round(Number(m[4]) * 255)) : 0;
          return { data: [0, 0, 0, alpha] };
        },
      } as never;
    } as never);
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,AAAA');
  }

  test('in this web view a glass button layer fades in over 300 ms to blur and saturation, and never references a filter', () => {
    userAgent(WEBKIT_UA);
    render(<GlassPanel optics={BUTTON_OPTICS} bendBackdrop />);
    expect(panel().style.backdropFilter).toBe('blur(0px) saturate(1)');
    framesFor(150);
    const mid = panel().style.backdropFilter;
    expect(mid).toMatch(/^blur\((\d|\.)+px\) saturate\(1\.\d+\)$/);
    expect(mid).not.toBe('blur(3.3px) saturate(1.8)');
    framesFor(400);
    expect(panel().style.backdropFilter).toBe('blur(3.3px) saturate(1.8)');
  });

  test('a panel inside a fading ancestor waits for full opacity, or 3 s', () => {
    userAgent(WEBKIT_UA);
    const { rerender } = render(
      <div style={{ opacity: 0.5 }}>
        <GlassPanel />
      </div>,
    );
    framesFor(1000);
    expect(panel().style.backdropFilter).toBe('blur(0px) saturate(1)');
    rerender(
      <div style={{ opacity: 1 }}>
        <GlassPanel />
      </div>,
    );
    framesFor(400);
    expect(panel().style.backdropFilter).toBe('blur(14px) saturate(1.8)');

    document.body.innerHTML = '';
    render(
      <div style={{ opacity: 0.2 }}>
        <GlassPanel />
      </div>,
    );
    framesFor(2900);
    expect(document.querySelectorAll<HTMLElement>('[data-liquid-glass]')[0].style.backdropFilter).toBe('blur(0px) saturate(1)');
    framesFor(200);
    expect(document.querySelectorAll<HTMLElement>('[data-liquid-glass]')[0].style.backdropFilter).toBe('blur(14px) saturate(1.8)');
  });

  test('with bending on, the panel registers its lens while mounted', () => {
    userAgent(WEBKIT_UA);
    give2dCanvas();
    const { unmount } = render(<GlassPanel optics={BUTTON_OPTICS} bendBackdrop />);
    const entry = backdropLenses().get(panel());
    expect(entry?.lens).toMatchObject({ width: 120, height: 40, dispersion: 1, mapUrl: 'data:image/png;base64,AAAA' });
    expect(entry!.lens.scale).toBeCloseTo(0.25 * Math.sqrt((120 ** 2 + 40 ** 2) / 2), 9);
    unmount();
    expect(backdropLenses().size).toBe(0);
  });

  test('in a Chromium-family engine the refraction is an SVG filter chain whose id counts up with each application', () => {
    userAgent(CHROME_UA);
    give2dCanvas();
    render(<Glass optics={{ dispersion: 0.32, strength: 0.05 }} />);
    const filter = () => document.querySelector('filter')!;
    const id = filter().id;
    expect(id).toMatch(/^lg-mat-[A-Za-z0-9_-]+-v0$/);
    expect([...filter().children].map((c) => c.getAttribute('result'))).toEqual([
      'mapBg',
      'rawMap',
      'map',
      'displacedR',
      'refractR',
      'displacedG',
      'refractG',
      'displacedB',
      'refractB',
      'refractRG',
      'lensOut',
      'sheenMask',
      null,
    ]);
    expect(filter().querySelector('feImage')!.getAttribute('href')).toBe('data:image/png;base64,AAAA');
    const V = 0.05 * Math.sqrt((120 ** 2 + 40 ** 2) / 2);
    const M = Math.ceil(V * 1.2 * 0.5 + 28);
    expect([filter().getAttribute('x'), filter().getAttribute('width')]).toEqual([String(-M), String(120 + 2 * M)]);

    framesFor(400);
    const final = filter().id;
    const n = Number(/-v(\d+)$/.exec(final)![1]);
    expect(n).toBeGreaterThan(1);
    expect(final.replace(/\d+$/, '')).toBe(id.replace(/\d+$/, ''));
    expect(panel().style.backdropFilter).toBe(`blur(6px) saturate(1.15) url(#${final})`);
    const scales = [...filter().querySelectorAll('feDisplacementMap')].map((d) => Number(d.getAttribute('scale')));
    expect(scales[0]).toBeCloseTo(V * (1 + 0.22 * 0.32), 6);
    expect(scales[2]).toBeCloseTo(V, 6);
    expect(Number(filter().lastElementChild!.getAttribute('k2'))).toBeCloseTo(1, 9);
  });

  test('an opaque wrapper warns once; a translucent one does not', () => {
    userAgent(WEBKIT_UA);
    give2dCanvas();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { rerender } = render(<Glass style={{ background: 'rgb(200, 10, 10)' }} />);
    rerender(<Glass style={{ background: 'rgb(200, 10, 10)', width: 10 }} />);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(OPAQUE_WARNING);
    warn.mockClear();
    render(<Glass style={{ background: 'rgba(200, 10, 10, 0.4)' }} />);
    expect(warn).not.toHaveBeenCalled();
  });
});
