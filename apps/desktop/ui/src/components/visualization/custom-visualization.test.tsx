// The custom visualization view: the fallback for a record that does not load or a module that
// fails (reported with the revision that ran), no restart on error notices, and the stored error
// cleared only after ten healthy seconds.
import { act, render } from '@testing-library/react';
import { buildSection } from '@zeduv/core';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CustomVisualizationProvider, customVisualizationService, type CustomVisualizationService } from '../../providers/visualizations';
import { CustomVisualizationView, HEALTHY_AFTER_MS } from './custom-visualization';
import type { SandboxOptions } from '../../lib/visualization-sandbox';

const connections: SandboxOptions[] = [];
vi.mock('../../lib/visualization-sandbox', async (original) => ({
  ...(await original<typeof import('../../lib/visualization-sandbox')>()),
  connectSandbox: (options: SandboxOptions) => {
    connections.push(options);
    return { post: vi.fn(), close: vi.fn() };
  },
}));

const sequence = buildSection({ inhale: 4, hold_in: 0, exhale: 4, hold_out: 0, rounds: 1, countdown_seconds: 0 });
const state = { seq: 0, phase: 0, progress: 0.5, round: 1, phaseProgress: 0.25 };
const record = (over = {}) => ({
  id: 7,
  source: 'export default () => ({ render() {} })',
  revision: 3,
  show_counter: false,
  counter_offset: { x: 0, y: 0 },
  counter_color: null,
  last_error: null,
  ...over,
});

function mount(load: CustomVisualizationService['load']) {
  let notify: (change: { id: number; revision: number; change: string }) => void = () => {};
  const service: CustomVisualizationService = {
    ...customVisualizationService,
    load: vi.fn(load),
    reportError: vi.fn(),
    clearError: vi.fn(),
    subscribe: (callback) => {
      notify = callback as typeof notify;
      return () => {};
    },
  };
  const view = render(
    <CustomVisualizationProvider service={service}>
      <div style={{ position: 'relative', width: 400, height: 300 }}>
        <CustomVisualizationView id={7} sequence={sequence} state={state} fallback={<p data-testid="fallback" />} />
      </div>
    </CustomVisualizationProvider>,
  );
  return { service, view, notify: (change: string, revision = 3) => notify({ id: 7, revision, change }) };
}

beforeEach(() => {
  connections.length = 0;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('custom visualization view', () => {
  it('shows the fallback when the record cannot be loaded', async () => {
    const { view } = mount(() => Promise.reject('Entity with id 7 not found'));
    await act(async () => {});
    expect(view.getByTestId('fallback')).toBeTruthy();
    expect(connections).toHaveLength(0);
  });

  it('reports a failure with the revision that ran, falls back and is not restarted by the error notice', async () => {
    const { service, view, notify } = mount(() => Promise.resolve(record()));
    await act(async () => {});
    expect(connections).toHaveLength(1);
    const failure = { kind: 'error' as const, message: 'Error: boom', stack: null };
    act(() => connections[0].onFail?.(failure));
    expect(service.reportError).toHaveBeenCalledWith(7, 3, failure);
    expect(view.getByTestId('fallback')).toBeTruthy();
    await act(async () => notify('ErrorReported'));
    expect(service.load).toHaveBeenCalledTimes(1);
    await act(async () => notify('Updated', 4));
    expect(service.load).toHaveBeenCalledTimes(2);
  });

  it('clears a stored error only after ten healthy seconds from the start', async () => {
    vi.useFakeTimers();
    const { service } = mount(() => Promise.resolve(record({ last_error: { kind: 'error', message: 'old', stack: null } })));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    act(() => connections[0].onMessage?.({ type: 'started' }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(HEALTHY_AFTER_MS - 1);
    });
    expect(service.clearError).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(service.clearError).toHaveBeenCalledWith(7, 3);
  });
});
