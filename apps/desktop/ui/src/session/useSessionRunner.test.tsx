import { act, render, waitFor } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { buildSection, createFrame, FrameStore, SessionClock } from '@zeduv/core';
import { afterEach, describe, expect, test } from 'vitest';
import { SessionLookProvider } from '../lib/drawing/use-budget';
import { PaintReports, usePaintReport, useWindowShown } from '../lib/painted';
import { fakeDisplay, restoreDisplay } from '../test/fake-display';
import { FakeCore } from '../test/fakeCore';
import { useFramesWhile, useSessionRunner } from './useSessionRunner';

const sequences = [buildSection({ inhale: 4, hold_in: 0, exhale: 4, hold_out: 0, rounds: 2, countdown_seconds: 0 })];

// A session in a window whose content is ready when `ready` says so (as a reminder's window is
// once its session is built), with a clock on a time the test moves.
function Window({ clock, ready }: { clock: SessionClock; ready: boolean }) {
  usePaintReport(ready);
  useSessionRunner(sequences, { clock });
  return <p>{useWindowShown() ? 'on screen' : 'waiting'}</p>;
}

function setup() {
  const core = new FakeCore({ label: 'breathing' }).install();
  let t = 0;
  const clock = new SessionClock(() => t);
  const pass = (ms: number) => void (t += ms);
  const answered = () => core.callsOf('plugin:window|painted').map((c) => c.args.id);
  return { core, clock, pass, answered };
}

describe('the session clock and the window showing', () => {
  test('a window shown for a session counts no time until its page has answered the show, for every show', async () => {
    const { core, clock, pass, answered } = setup();
    const view = render(
      <PaintReports>
        <Window clock={clock} ready={false} />
      </PaintReports>,
    );
    await act(async () => {});
    await act(async () => core.emit('window-paint-request', { id: 1 }));
    expect(view.getByText('waiting')).toBeTruthy();
    // The page paints off screen meanwhile, however long that takes.
    pass(5000);
    expect(clock.now()).toBe(0);

    view.rerender(
      <PaintReports>
        <Window clock={clock} ready={true} />
      </PaintReports>,
    );
    await waitFor(() => expect(view.getByText('on screen')).toBeTruthy());
    expect(answered()).toEqual([1]);
    pass(700);
    expect(clock.now()).toBe(700);

    // Hidden and shown again: the new show holds the time until it is answered too.
    await act(async () => core.emit('window-paint-request', { id: 2 }));
    expect(view.getByText('waiting')).toBeTruthy();
    pass(1000);
    expect(clock.now()).toBe(700);
    await waitFor(() => expect(view.getByText('on screen')).toBeTruthy());
    expect(answered()).toEqual([1, 2]);
    pass(300);
    expect(clock.now()).toBe(1000);
  });

  test('in a window already on screen, or one without the shell, time counts from the start', async () => {
    const { clock, pass } = setup();
    render(
      <PaintReports>
        <Window clock={clock} ready={true} />
      </PaintReports>,
    );
    pass(400);
    expect(clock.now()).toBe(400);

    let t = 0;
    const bare = new SessionClock(() => t);
    const Bare = () => (useSessionRunner(sequences, { clock: bare }), null);
    render(<Bare />);
    t += 250;
    expect(bare.now()).toBe(250);
  });
});

describe('drawing again on frames only while a change is shown', () => {
  test('a component is drawn on every frame while active and on none otherwise', () => {
    const store = new FrameStore();
    let renders = 0;
    function Swap({ active }: { active: boolean }) {
      renders++;
      useFramesWhile(store, active);
      return null;
    }
    const frames = (n: number) => {
      for (let i = 0; i < n; i++) act(() => store.set(createFrame()));
    };
    const view = render(<Swap active={false} />);
    frames(5);
    expect(renders).toBe(1);

    view.rerender(<Swap active={true} />);
    renders = 0;
    frames(3);
    expect(renders).toBe(3);

    view.rerender(<Swap active={false} />);
    renders = 0;
    frames(4);
    expect(renders).toBe(0);
  });
});

describe('the rate a session steps at', () => {
  afterEach(restoreDisplay);

  // Steps of a session runner over a second of 60 Hz frames, inside `wrap`.
  function stepsInASecond(wrap: (children: React.ReactNode) => React.ReactNode) {
    const screen = fakeDisplay((run) => act(run));
    let steps = 0;
    function Runner() {
      const { store } = useSessionRunner(sequences, { clock: new SessionClock(screen.now) });
      useLayoutEffect(() => store.subscribe(() => steps++), [store]);
      return null;
    }
    render(<>{wrap(<Runner />)}</>);
    const atStart = steps;
    screen.frames(60);
    return steps - atStart;
  }

  test('with the flat look a session steps 25 times a second; outside a session, 30', () => {
    expect(stepsInASecond((runner) => <SessionLookProvider look={{ drawn: false, reason: '' }}>{runner}</SessionLookProvider>)).toBe(25);
    expect(stepsInASecond((runner) => runner)).toBe(30);
  });
});
