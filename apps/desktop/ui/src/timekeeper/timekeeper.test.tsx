import { fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { FakeCore } from '../test/fakeCore';
import { renderWindow, skipAnimations, tick } from '../test/renderWindow';
import { act } from '@testing-library/react';
import { TimekeeperButton } from './TimekeeperButton';

skipAnimations();
vi.setConfig({ testTimeout: 30_000 });
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A core whose scheduler keeps its subscriptions, answering each subscribe after `delay` ms. */
function schedulerCore(delay = 0) {
  const core = new FakeCore({ label: 'settings' });
  const live = new Map<number, unknown>();
  let next = 0;
  core.answer('scheduler_snapshot_subscribe', async ({ intervalMs, onSnapshot }) => {
    expect(intervalMs).toBe(100);
    if (delay) await new Promise((r) => setTimeout(r, delay));
    live.set(++next, onSnapshot);
    return next;
  });
  core.answer('scheduler_snapshot_unsubscribe', ({ id }) => {
    live.delete(id as number);
    return null;
  });
  return { core, live };
}

const snapshot = {
  activities: [
    {
      id: { Interval: 'MicroBreath' },
      schedule: { FixedInterval: { secs: 900 } },
      state: 'Idle',
      elapsed_secs: 810,
      activation_target: { Secs: 900 },
      last_run_at: null,
      created_at: '2026-03-02T09:00:00Z',
    },
  ],
  gates: {
    paused: false,
    paused_until: null,
    auto_paused: false,
    completed_onboarding: true,
    micro_enabled: true,
    within_active_hours: true,
    on_screen: null,
  },
  decisions: [],
};

async function open() {
  fireEvent.click(screen.getByRole('button', { name: 'Alchemical timekeeper' }));
  await act(async () => {
    await vi.dynamicImportSettled();
  });
  await tick(50);
}
async function close() {
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  await tick(600);
}

test('waiting for the first snapshot, then the hint and the readout of the live scheduler', async () => {
  const { core, live } = schedulerCore();
  await renderWindow(TimekeeperButton, core);
  await open();
  expect(screen.getByText('Waiting for the scheduler…')).toBeTruthy();
  expect(live.size).toBe(1);
  await act(async () => void core.send([...live.values()][0], snapshot));
  await tick(0);
  expect(screen.getByText('live · 1 drop = 1 s')).toBeTruthy();
  expect(document.querySelector('[data-readout]')!.textContent).toBe('micro due in 1:30');
  expect(screen.getByRole('status').textContent).toBe('filling');
  expect(screen.getByRole('img').getAttribute('aria-label')).toMatch(/^A laboratory bench that is the reminder scheduler\./);
  await close();
  expect(live.size).toBe(0);
});

test.each([0, 300])('twenty opens and closes leave no subscription (subscribe answered after %i ms)', async (delay) => {
  const { core, live } = schedulerCore(delay);
  await renderWindow(TimekeeperButton, core);
  for (let i = 0; i < 20; i++) {
    await open();
    await close();
  }
  await tick(1000);
  expect(core.callsOf('scheduler_snapshot_subscribe')).toHaveLength(20);
  expect(live.size).toBe(0);
  expect(core.channels.size).toBe(0);
});

test('a hidden page holds no subscription; shown again it subscribes afresh', async () => {
  let visibility: DocumentVisibilityState = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  const show = (next: DocumentVisibilityState) =>
    act(() => {
      visibility = next;
      document.dispatchEvent(new Event('visibilitychange'));
    });
  try {
    const { core, live } = schedulerCore();
    await renderWindow(TimekeeperButton, core);
    await open();
    expect(live.size).toBe(1);
    show('hidden');
    await tick(50);
    expect(live.size).toBe(0);
    show('visible');
    await tick(50);
    expect(live.size).toBe(1);
    expect(core.callsOf('scheduler_snapshot_subscribe')).toHaveLength(2);
    await close();
    expect(live.size).toBe(0);
  } finally {
    vi.restoreAllMocks();
  }
});
