import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, onTestFinished, test } from 'vitest';
import { vi } from 'vitest';
import { fakeDisplay, restoreDisplay } from '../../test/fake-display';
import { FakeCore } from '../../test/fakeCore';
import { deliver, emitted, renderWindow, skipAnimations, tick } from '../../test/renderWindow';
import NotificationRoot from '../NotificationRoot';
import { glowAt, NotificationCard } from './card';

skipAnimations();
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function notificationCore(status: unknown = { state: 'idle' }) {
  return new FakeCore({ label: 'notification' })
    .answer('get_distribution_platform', () => 'BuiltInUpdater')
    .answer('updater_status', () => status);
}

const card = () => document.querySelector('[data-notification-card]');
const time = () => document.querySelector('[data-countdown-time]')?.textContent;

describe('the reminder card', () => {
  test('counts down from 0:29 and leaves at 0:00 without answering: the core decides', async () => {
    const core = notificationCore();
    await renderWindow(NotificationRoot, core);
    await deliver(core, 'notification', { notification_type: 'BreathingPrompt', duration: 30, id: 7 });
    await tick(0);
    expect(screen.getByRole('dialog', { name: 'Take a breath' })).toHaveProperty(
      'textContent',
      expect.stringContaining('Get ready for your breathing exercise.'),
    );
    expect(time()).toBe('0:29');
    await tick(10_000);
    expect(time()).toBe('0:19');
    await tick(18_900);
    expect(card()).not.toBeNull();
    await tick(2000);
    expect(card()).toBeNull();
    expect(emitted(core, 'breathing-prompt-action')).toEqual([]);
  });

  test.each([
    ['Start now', 'StartNow'],
    ['+ 1 min', { Snooze: 60 }],
    ['+ 2 min', { Snooze: 120 }],
    ['Skip', 'Skip'],
  ])('"%s" answers %j with the card\'s number and the card leaves at once', async (label, action) => {
    const core = notificationCore();
    await renderWindow(NotificationRoot, core);
    await deliver(core, 'notification', { notification_type: 'BreathingPrompt', duration: 30, id: 7 });
    await tick(0);
    fireEvent.click(screen.getByRole('button', { name: label }));
    await tick(1000);
    expect(emitted(core, 'breathing-prompt-action')).toEqual([{ id: 7, action }]);
    expect(card()).toBeNull();
    await tick(40_000);
    expect(emitted(core, 'breathing-prompt-action')).toEqual([{ id: 7, action }]);
  });

  test('a new card takes the place of one still shown, and answers with its own number; a card of 1 s goes at once', async () => {
    const core = notificationCore();
    await renderWindow(NotificationRoot, core);
    await deliver(core, 'notification', { notification_type: 'BreathingPrompt', duration: 30, id: 1 });
    await tick(5_000);
    await deliver(core, 'notification', { notification_type: 'BreathingPrompt', duration: 30, id: 2 });
    await tick(1000);
    expect(time()).toBe('0:28');
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    await tick(1000);
    expect(card()).toBeNull();
    await tick(30_000);
    expect(card()).toBeNull();
    expect(emitted(core, 'breathing-prompt-action')).toEqual([{ id: 2, action: 'Skip' }]);
    await deliver(core, 'notification', { notification_type: 'BreathingPrompt', duration: 1, id: 3 });
    await tick(1000);
    expect(card()).toBeNull();
  });
});

describe('the update card', () => {
  test.each([
    [{ state: 'ready', version: '1.7.0' }, 'Zeduv 1.7.0 is ready', 'Restart now', 'RestartNow'],
    [{ state: 'available', version: '1.7.0' }, 'Zeduv 1.7.0 is available', 'Download', 'Download'],
    [{ state: 'idle' }, 'A new version of Zeduv is ready', 'Restart now', 'RestartNow'],
  ])('with %j it reads "%s" and offers %s', async (status, title, button, action) => {
    const core = notificationCore(status);
    await renderWindow(NotificationRoot, core);
    await deliver(core, 'notification', { notification_type: 'UpdateReady', duration: 30, id: 4 });
    await tick(100);
    expect(screen.getByRole('dialog').querySelector('h2')!.textContent).toBe(title);
    expect(document.querySelector('[data-countdown-time]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: button }));
    await tick(0);
    expect(emitted(core, 'update-notification-action')).toEqual([{ id: 4, action }]);
  });

  test('a new status from the core changes the card; unanswered it goes after 29 s', async () => {
    const core = notificationCore({ state: 'available', version: '1.7.0' });
    await renderWindow(NotificationRoot, core);
    await deliver(core, 'notification', { notification_type: 'UpdateReady', duration: 30 });
    await tick(100);
    await deliver(core, 'update-status', { state: 'ready', version: '1.7.0' });
    await tick(100);
    expect(screen.getByRole('button', { name: 'Restart now' })).toBeTruthy();
    await tick(29_000);
    expect(card()).toBeNull();
    expect(emitted(core, 'update-notification-action')).toEqual([]);
  });
});

test('card parts outside their card fail with their texts', () => {
  const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => render(<NotificationCard.Title>x</NotificationCard.Title>)).toThrow(
    'NotificationCard parts must be used within NotificationCard.Root',
  );
  expect(() => render(<NotificationCard.CountdownTime />)).toThrow(
    'NotificationCard countdown parts must be used within NotificationCard.Countdown',
  );
  quiet.mockRestore();
});

describe("the card's slow motions", () => {
  test('the light breathes 0.55 → 1 → 0.55 in opacity and 0.92 → 1.05 in scale over 8 s, eased in and out', () => {
    expect(glowAt(0)).toEqual({ opacity: 0.55, scale: 0.92 });
    expect(glowAt(4000).opacity).toBeCloseTo(1, 9);
    expect(glowAt(4000).scale).toBeCloseTo(1.05, 9);
    expect(glowAt(8000)).toEqual(glowAt(0));
    // Eased: a quarter of the way in, the light has come less than half of its way up.
    expect(glowAt(1000).opacity - 0.55).toBeLessThan(0.45 / 4);
    expect(glowAt(2000).opacity).toBeCloseTo(glowAt(6000).opacity, 9);
  });

  test('the light and the ring step together, ten times a second, and stop with the card', () => {
    vi.useRealTimers();
    const screenFrames = fakeDisplay((run) => act(run));
    onTestFinished(restoreDisplay);
    const { unmount } = render(
      <NotificationCard.Root>
        <NotificationCard.Countdown seconds={30}>
          <NotificationCard.CountdownRing />
        </NotificationCard.Countdown>
      </NotificationCard.Root>,
    );
    const glow = document.querySelector<HTMLElement>('[data-card-glow]')!;
    const ring = document.querySelector('[data-countdown-ring]')!;
    expect(ring.getAttribute('stroke-dasharray')).toBe('1.0000 1');
    let glowSteps = 0;
    let ringSteps = 0;
    let together = 0;
    for (let i = 0; i < 120; i++) {
      const light = glow.style.transform;
      const left = ring.getAttribute('stroke-dasharray');
      screenFrames.frames(1);
      const lightMoved = glow.style.transform !== light;
      const ringMoved = ring.getAttribute('stroke-dasharray') !== left;
      glowSteps += Number(lightMoved);
      ringSteps += Number(ringMoved);
      together += Number(lightMoved && ringMoved);
    }
    // Two seconds of display frames: twenty steps of the ring, and the light moves in the same
    // frames only (at the very start of its breath it moves too little to change at all).
    expect(ringSteps).toBe(20);
    expect(glowSteps).toBeGreaterThanOrEqual(18);
    expect(together).toBe(glowSteps);
    expect(Number(ring.getAttribute('stroke-dasharray')!.split(' ')[0])).toBeCloseTo(1 - 2 / 30, 2);
    unmount();
    expect(screenFrames.pending()).toBe(0);
  });
});
