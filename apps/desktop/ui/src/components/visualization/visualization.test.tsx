import { buildSection, type SequenceState } from '@zeduv/core';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { defaultSettings, type VisualsSettings } from '../../lib/bindings';
import { CustomVisualizationProvider, type CustomVisualizationService } from '../../providers/visualizations';
import { BreathingVisualization } from './breathing-visualization';
import { counterColor, useCounterStyle } from './counter-style';
import { borderRadius, generator, glowShadow, unevenRadii } from './flat-orb';

const box = buildSection({ inhale: 4, hold_in: 4, exhale: 4, hold_out: 4, rounds: 2, countdown_seconds: 10 });
const state = (seq: number, phase: number, progress: number, round = 1): SequenceState => ({
  seq,
  phase,
  progress,
  round,
  phaseProgress: (phase + progress) / 4,
});
const flat = (mode: 'Default' | 'Uneven', unevenness = 20): VisualsSettings => ({
  ...defaultSettings.visuals,
  fullscreen: false,
  visualization: { FlatOrbVisualization: { orb_animation_mode: mode, orb_unevenness: unevenness } },
});

function service(records: Record<number, unknown> = {}) {
  const listeners = new Set<(c: unknown) => void>();
  const s = {
    load: vi.fn(async (id: number) => {
      if (!(id in records)) throw `Entity with id ${id} not found`;
      return records[id];
    }),
    subscribe: (cb: (c: unknown) => void) => {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
    notify: (c: unknown) => listeners.forEach((l) => l(c)),
  };
  return s as unknown as CustomVisualizationService & { load: typeof s.load; notify: typeof s.notify };
}

function show(visuals: VisualsSettings, s: SequenceState, svc = service()) {
  return render(
    <CustomVisualizationProvider service={svc}>
      <BreathingVisualization kind={box.sequence[s.seq].kind} sequence={box} state={s} visuals={visuals} />
    </CustomVisualizationProvider>,
  );
}

const disc = () => document.querySelector<HTMLElement>('[data-orb-disc]')!;
const scaleOf = (el: HTMLElement) => Number(/scale\(([\d.]+)\)/.exec(el.style.transform)![1]);

describe('flat orb', () => {
  test('the generator seeded with 997 and the uneven outline at mid-inhale of round 1', () => {
    const g = generator(997);
    expect([g(), g(), g(), g()].map((v) => v.toFixed(6))).toEqual(['0.632396', '0.278156', '0.804197', '0.756717']);
    expect(unevenRadii(1, 0, 'inhale', 0.5, 20).map((r) => r.toFixed(3))).toEqual([
      '54.712',
      '48.951',
      '53.884',
      '56.681',
      '56.322',
      '51.412',
      '46.380',
      '52.342',
    ]);
    expect(borderRadius(unevenRadii(3, 1, 'exhale', 0, 20))).toBe('50% 50% 50% 50% / 50% 50% 50% 50%');
    expect(glowShadow(0.5)).toBe(
      '0 0 24px 7px rgba(140, 120, 250, 0.24), 0 0 60px 15px rgba(140, 120, 250, 0.105), 0 0 90px 24px rgba(140, 120, 250, 0.04)',
    );
    expect(unevenRadii(3, 1, 'exhale', 1, 100).every((r) => Math.abs(r - 50) < 1e-9)).toBe(true);
    expect(unevenRadii(2, 1, 'hold-in', 0.4, 100).every((r) => r === 50)).toBe(true);
  });

  test('the disc grows over the inhale, stays full in hold-in and half in hold-out with a lighter fill', () => {
    // Each state drawn twice, a second apart: past the fill's turn at a hold.
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const { rerender } = show(flat('Default'), state(1, 0, 0));
    const at = (s: SequenceState) => {
      for (let i = 0; i < 2; i++) {
        now += 1000;
        rerender(
          <CustomVisualizationProvider service={service()}>
            <BreathingVisualization kind="breathing" sequence={box} state={s} visuals={flat('Default')} />
          </CustomVisualizationProvider>,
        );
      }
      return { scale: scaleOf(disc()), fill: disc().style.backgroundColor.match(/\d+%/)![0], radius: disc().style.borderRadius };
    };
    expect(at(state(1, 0, 0))).toEqual({ scale: 0.5, fill: '90%', radius: '' });
    expect(at(state(1, 0, 0.5)).scale).toBeCloseTo(0.75);
    expect(at(state(1, 0, 1)).scale).toBe(1);
    expect(at(state(1, 1, 0.3))).toEqual({ scale: 1, fill: '75%', radius: '' });
    expect(at(state(1, 3, 0.6))).toEqual({ scale: 0.5, fill: '75%', radius: '' });
    // The glow of hold-out stays between 0.05 and 0.15, shown as the share of the full glow.
    const glow = Number(disc().dataset.glow);
    expect(glow).toBeGreaterThanOrEqual(0.05);
    expect(glow).toBeLessThanOrEqual(0.15);
    // The glow is a picture painted once and faded with the breath; no shadow is painted per frame.
    // Its strength is drawn into the picture, not set as an opacity, which the page would paint
    // as a layer of its own and blend in again on every frame.
    const halo = disc().querySelector<HTMLElement>('[data-orb-glow]')!;
    expect(Number(halo.dataset.opacity)).toBeCloseTo(0.4 + 0.6 * glow, 3);
    expect(halo.style.opacity).toBe('');
    expect([...document.querySelectorAll<HTMLElement>('.breathing-orb *')].filter((e) => e.style.boxShadow)).toEqual([]);
  });

  test('Uneven sets the outline on box and disc; Default leaves both circles', () => {
    show(flat('Uneven', 20), state(1, 0, 0.5));
    expect(disc().style.borderRadius).toMatch(/^[\d.]+% [\d.]+% [\d.]+% [\d.]+% \/ /);
    expect(disc().parentElement!.style.borderRadius).toBe(disc().style.borderRadius);
  });

  test('the counter shows the phase’s seconds, light with a halo, in the theme’s hold colour in holds', () => {
    const { unmount } = show(flat('Default'), state(1, 0, 0.3));
    const counter = () => document.querySelector<HTMLElement>('.breathing-orb-count')!;
    expect(counter().textContent).toBe('3');
    expect(counter().style.color).toBe('var(--color-primary-foreground)');
    expect(counter().classList.contains('orb-count-halo')).toBe(true);
    unmount();
    show(flat('Default'), state(1, 3, 0));
    expect(counter().textContent).toBe('4');
    expect(counter().style.color).toBe('var(--orb-count-hold)');
  });
});

describe('the visualization switch', () => {
  test('a countdown shows the countdown view whatever is chosen, with no orb', () => {
    show(flat('Uneven'), state(0, 0, 0.05));
    expect(document.querySelector('[data-countdown-view]')!.textContent).toBe('10');
    expect(disc()).toBeNull();
  });

  test('the three-dimensional choice shows the flat orb with its counter until the orb draws, and keeps it without WebGL; an unknown one the red notice', async () => {
    show({ ...flat('Default'), visualization: { Orb3DVisualization: {} } }, state(1, 0, 0));
    expect(document.querySelector('.breathing-orb-count')).not.toBeNull();
    expect(disc()).not.toBeNull();
    // Without WebGL no canvas ever comes, and the flat orb stays.
    await waitFor(() => expect(document.querySelectorAll('.breathing-orb').length).toBe(1));
    expect(document.querySelector('.breathing-orb canvas')).toBeNull();
    expect(disc()).not.toBeNull();
    cleanup();
    show({ ...flat('Default'), visualization: { Bogus: {} } as never }, state(1, 0, 0));
    expect(screen.getByText('No visualization found for current settings, please report to developer.').className).toBe('text-red-500');
  });

  test('the counter style follows the selected custom visualization’s colour once loaded, and its changes', async () => {
    const svc = service({ 7: { id: 7, counter_color: '#ff0000', revision: 1 } });
    const seen: string[] = [];
    function Probe({ visuals }: { visuals: VisualsSettings }) {
      seen.push(counterColor(useCounterStyle(visuals), true));
      return null;
    }
    const visuals: VisualsSettings = { ...flat('Default'), visualization: { CustomVisualization: { id: 7 } } };
    render(
      <CustomVisualizationProvider service={svc}>
        <Probe visuals={visuals} />
      </CustomVisualizationProvider>,
    );
    await act(async () => {});
    expect(seen.at(0)).toBe('var(--color-secondary-400)');
    expect(seen.at(-1)).toBe('color-mix(in srgb, #ff0000 60%, transparent)');
    const loads = svc.load.mock.calls.length;
    await act(async () => svc.notify({ id: 7, revision: 1, change: 'ErrorReported' }));
    expect(svc.load.mock.calls.length).toBe(loads);
    await act(async () => svc.notify({ id: 7, revision: 2, change: 'Updated' }));
    expect(svc.load.mock.calls.length).toBe(loads + 1);
    expect(counterColor({ kind: 'custom', color: '#ff0000' }, false)).toBe('#ff0000');
  });
});
