import { buildSection, type SequenceState } from '@zeduv/core';
import { render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { Orb3D } from '../../../components/visualization/orb-3d';
import { canvasWith, fakeGl } from '../../../test/fake-gl';
import { DEFAULT_ORB_LOOK, frameColours, orbTargets, parsePalettes, smoothFrame } from './model';
import { createOrbRenderer } from './orb-renderer';

describe('orb motion', () => {
  test('the targets of each phase', () => {
    const cases: [Parameters<typeof orbTargets>[0], number, { radius: number; hold: number }][] = [
      ['inhale', 0, { radius: 0.42, hold: 0 }],
      ['inhale', 1, { radius: 1, hold: 0 }],
      ['hold-in', 0.5, { radius: 1, hold: 1 }],
      ['exhale', 0.5, { radius: 0.71, hold: 0 }],
      ['hold-out', 0.3, { radius: 0.42, hold: 1 }],
    ];
    for (const [type, p, want] of cases) {
      const t = orbTargets(type, p);
      expect([t.radius, t.hold], `${type} ${p}`).toEqual([expect.closeTo(want.radius, 9), want.hold]);
    }
    // The lumps: at the hold height at both ends, tallest early in the breath.
    expect(orbTargets('inhale', 0).wobble).toBeCloseTo(0.02, 9);
    expect(orbTargets('inhale', 1).wobble).toBeCloseTo(0.02, 9);
    expect(Math.max(...[0.2, 0.3, 0.37, 0.5, 0.7].map((p) => orbTargets('inhale', p).wobble))).toBeCloseTo(
      orbTargets('inhale', 0.37).wobble,
      2,
    );
  });

  test('entering a hold, the colours reach 63 % of the holding palette after 0.6 s, and blend back alike', () => {
    let v = orbTargets('inhale', 1);
    const hold = orbTargets('hold-in', 0);
    for (let i = 0; i < 36; i++) v = smoothFrame(v, hold, 1 / 60);
    expect(v.hold).toBeCloseTo(1 - Math.exp(-1), 3);
    expect(v.radius).toBeCloseTo(1, 6);
    const out = orbTargets('exhale', 0);
    let back = v;
    for (let i = 0; i < 36; i++) back = smoothFrame(back, out, 1 / 60);
    expect(back.hold).toBeCloseTo(v.hold * Math.exp(-1), 3);
    // A stalled frame moves no further than 0.1 s would.
    expect(smoothFrame(v, out, 5).hold).toBeCloseTo(smoothFrame(v, out, 0.1).hold, 12);

    const colours = frameColours(parsePalettes(DEFAULT_ORB_LOOK), 0.5);
    const edge = parsePalettes(DEFAULT_ORB_LOOK);
    expect(colours.uInk[0]).toBeCloseTo((colours.uEdge[0] + edge.holding.edge[0]) / 2, 9);
    const broken = parsePalettes({
      ...DEFAULT_ORB_LOOK,
      palette: { ...DEFAULT_ORB_LOOK.palette, top: 'pink' },
      hold_palette: { ...DEFAULT_ORB_LOOK.hold_palette, top: 'x' },
    });
    expect(broken.breathing.top).toEqual([1, 0.76, 0.92]);
    expect(broken.holding.top).toEqual([1, 0.76, 0.92]);
  });
});

describe('orb renderer', () => {
  afterEach(() => vi.unstubAllGlobals());

  test('at a device pixel ratio of 2 the canvas holds 1.5 pixels per CSS pixel and the outline is 2.1 pixels', () => {
    vi.stubGlobal('devicePixelRatio', 2);
    const fake = fakeGl();
    const canvas = canvasWith(fake.gl, { width: 400, height: 300 });
    const renderer = createOrbRenderer(canvas)!;
    expect([canvas.width, canvas.height]).toEqual([600, 450]);
    renderer.render({ ...orbTargets('inhale', 1), time: 2 }, DEFAULT_ORB_LOOK);
    const u = fake.draws[0].uniforms;
    expect(u.uOutlinePx).toBeCloseTo(2.1, 9);
    expect(u.uRadius).toBeCloseTo(0.73, 9);
    expect(u.uResolution).toEqual([600, 450]);
  });

  test('a lost context hides the canvas and draws nothing until it is restored', () => {
    const fake = fakeGl();
    const canvas = canvasWith(fake.gl);
    const renderer = createOrbRenderer(canvas)!;
    const lost = new Event('webglcontextlost', { cancelable: true });
    fake.lose();
    canvas.dispatchEvent(lost);
    expect(lost.defaultPrevented).toBe(true);
    expect(canvas.style.visibility).toBe('hidden');
    renderer.render({ ...orbTargets('inhale', 0), time: 1 }, DEFAULT_ORB_LOOK);
    expect(fake.draws).toHaveLength(0);
    fake.restore();
    canvas.dispatchEvent(new Event('webglcontextrestored'));
    expect(canvas.style.visibility).toBe('');
    renderer.render({ ...orbTargets('inhale', 0), time: 1.1 }, DEFAULT_ORB_LOOK);
    expect(fake.draws).toHaveLength(1);
  });

  test('without WebGL2 the orb gives way to the flat orb in its uneven mode, logging nothing', async () => {
    const error = vi.spyOn(console, 'error');
    const warn = vi.spyOn(console, 'warn');
    const box = buildSection({ inhale: 4, hold_in: 4, exhale: 4, hold_out: 4, rounds: 2, countdown_seconds: 0 });
    const state: SequenceState = { seq: 0, phase: 0, progress: 0.5, round: 1, phaseProgress: 0.125 };
    render(<Orb3D sequence={box} state={state} />);
    // The flat orb stands in at once and stays once the orb turned out to have no context.
    expect(document.querySelector('[data-orb-disc]')).not.toBeNull();
    await waitFor(() => expect(document.querySelectorAll('.breathing-orb')).toHaveLength(1));
    expect(document.querySelector('[data-orb-canvas]')).toBeNull();
    const disc = document.querySelector<HTMLElement>('[data-orb-disc]')!;
    expect(disc.style.borderRadius).toMatch(/%.*\/.*%/);
    expect(error).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });
});
