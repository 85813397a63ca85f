import { StrictMode, useState } from 'react';
import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeCore } from '../test/fakeCore';
import { events } from './commands';
import { useEvent } from './useEvent';

function Listener({ onEvent }: { onEvent: (payload: unknown) => void }) {
  useEvent(events.reminderClosed, (record) => onEvent(record.payload));
  return null;
}

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

describe('useEvent', () => {
  it('in StrictMode delivers each event once and leaves no listener behind after unmount', async () => {
    const core = new FakeCore().install();
    const seen: unknown[] = [];
    const view = render(
      <StrictMode>
        <Listener onEvent={(p) => seen.push(p)} />
      </StrictMode>,
    );
    await settle();
    expect(core.listenerCount('reminder-closed')).toBe(1);
    core.emit('reminder-closed', { reminder: 'MicroBreath' });
    expect(seen).toEqual([{ reminder: 'MicroBreath' }]);

    view.unmount();
    await settle();
    expect(core.listenerCount('reminder-closed')).toBe(0);
    core.emit('reminder-closed', { reminder: 'MicroBreath' });
    expect(seen).toHaveLength(1);
  });

  it('drops a subscription confirmed after unmount and delivers nothing before', async () => {
    const core = new FakeCore().install();
    core.delay('plugin:event|listen', 20);
    const seen: unknown[] = [];
    const view = render(<Listener onEvent={(p) => seen.push(p)} />);
    view.unmount();
    core.emit('reminder-closed', { reminder: 'MicroBreath' });
    await act(() => new Promise((r) => setTimeout(r, 40)));
    expect(core.listenerCount('reminder-closed')).toBe(0);
    expect(core.callsOf('plugin:event|unlisten')).toHaveLength(1);
    expect(seen).toEqual([]);
  });

  it('calls the latest handler without subscribing again', async () => {
    const core = new FakeCore().install();
    const seen: string[] = [];
    let bump: () => void = () => {};
    function Counter() {
      const [n, setN] = useState(0);
      bump = () => setN((x) => x + 1);
      useEvent(events.dataChanged, () => seen.push(`render ${n}`));
      return null;
    }
    render(<Counter />);
    await settle();
    act(() => bump());
    core.emit('data-changed', null);
    expect(seen).toEqual(['render 1']);
    expect(core.callsOf('plugin:event|listen')).toHaveLength(1);
  });

  it('tells the caller when the core confirms or refuses; a null event listens to nothing', async () => {
    const core = new FakeCore().install();
    const heard: string[] = [];
    function Probe({ event }: { event: typeof events.dataChanged | typeof events.settingsChanged | null }) {
      useEvent(event, () => {}, { onListening: () => heard.push('listening'), onFailure: (e) => heard.push(`failed: ${String(e)}`) });
      return null;
    }
    const view = render(
      <StrictMode>
        <Probe event={events.dataChanged} />
      </StrictMode>,
    );
    await settle();
    // StrictMode's first subscription, dropped on confirmation, is not reported.
    expect(heard).toEqual(['listening']);

    view.rerender(
      <StrictMode>
        <Probe event={null} />
      </StrictMode>,
    );
    await settle();
    expect(core.listenerCount('data-changed')).toBe(0);
    expect(core.callsOf('plugin:event|listen')).toHaveLength(2);

    core.fail('plugin:event|listen', 'refused', 1);
    view.rerender(
      <StrictMode>
        <Probe event={events.settingsChanged} />
      </StrictMode>,
    );
    await settle();
    expect(heard).toEqual(['listening', 'failed: refused']);
  });
});
