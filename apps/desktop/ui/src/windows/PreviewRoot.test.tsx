import { act, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import { FakeCore } from '../test/fakeCore';
import PreviewRoot from './PreviewRoot';

const settle = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

describe('PreviewRoot', () => {
  it('says it is ready once, after both of its listeners are in place', async () => {
    const core = new FakeCore({ label: 'visualization_preview' }).install();
    core.answer('custom_visualization_preview_host_ready', () => null);
    // The second listener is confirmed late: the page must wait for it.
    core.delay('plugin:event|listen', 0, 0, 0, 60);
    render(
      <StrictMode>
        <PreviewRoot />
      </StrictMode>,
    );
    await settle(20);
    expect(core.callsOf('custom_visualization_preview_host_ready')).toHaveLength(0);
    await settle(80);
    expect(core.callsOf('custom_visualization_preview_host_ready')).toHaveLength(1);
    expect(core.listenerCount('custom-visualization-preview-requested')).toBe(1);
    expect(core.listenerCount('custom-visualization-preview-cancelled')).toBe(1);
  });

  it('logs a listener the core refuses and does not say it is ready', async () => {
    const core = new FakeCore({ label: 'visualization_preview' }).install();
    core.answer('custom_visualization_preview_host_ready', () => null);
    core.fail('plugin:event|listen', 'refused');
    render(<PreviewRoot />);
    await settle(20);
    expect(core.callsOf('custom_visualization_preview_host_ready')).toHaveLength(0);
    expect(core.logs.map((l) => l.message)).toContain('visualization preview host failed to start: refused');
  });
});
