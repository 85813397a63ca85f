// The settings window's "Updates" section in the real page against the fake core: each status's
// text and action, the progress bar, the navigation label, and the auto-download switch.
import { act, configure, fireEvent, screen, waitFor } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateStatus } from '../../lib/bindings';
import { startPage } from '../../start';
import { FakeCore, defaultSettings } from '../../test/fakeCore';

configure({ asyncUtilTimeout: 8000 });
vi.setConfig({ testTimeout: 30000 });

let element: HTMLDivElement;
let root: Root | null = null;
beforeEach(() => {
  element = document.createElement('div');
  document.body.append(element);
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  element.remove();
  window.location.hash = '';
});

async function open(initial: UpdateStatus | Promise<UpdateStatus>) {
  const core = new FakeCore()
    .answer('get_distribution_platform', () => 'BuiltInUpdater')
    .answer('updater_status', () => initial)
    .answer('updater_check', () => null)
    .answer('updater_download', () => null)
    .answer('updater_restart_to_update', () => null);
  core.settings = { ...defaultSettings(), completed_onboarding: true, auto_download_updates: false };
  window.location.hash = '#/updates';
  core.install();
  await act(async () => {
    root = await startPage(element);
  });
  return core;
}

const status = (core: FakeCore, s: UpdateStatus) => act(() => core.emit('update-status', s));

describe('Updates section', () => {
  it('shows each status with its action, and the action calls its command', async () => {
    const core = await open({ state: 'idle' });
    const cases: { status: UpdateStatus; text: string; button?: string; command?: string }[] = [
      { status: { state: 'idle' }, text: "You're up to date.", button: 'Check for update', command: 'updater_check' },
      { status: { state: 'checking' }, text: 'Checking for updates…' },
      {
        status: { state: 'available', version: '1.7.0' },
        text: 'Version 1.7.0 is available.',
        button: 'Download update',
        command: 'updater_download',
      },
      {
        status: { state: 'ready', version: '1.7.0' },
        text: 'Version 1.7.0 is ready. Restarting takes a few seconds.',
        button: 'Restart to update',
        command: 'updater_restart_to_update',
      },
      { status: { state: 'installing', version: '1.7.0' }, text: 'Installing 1.7.0…' },
      {
        status: { state: 'error', message: 'server answered HTTP 500' },
        text: 'server answered HTTP 500',
        button: 'Try again',
        command: 'updater_check',
      },
      { status: { state: 'error', message: '' }, text: 'An error occurred while checking for updates.', button: 'Try again' },
    ];
    for (const c of cases) {
      await status(core, c.status);
      const line = await screen.findByText((_, node) => node?.tagName === 'P' && node.textContent === c.text);
      expect(line).toBeTruthy();
      const buttons = screen.queryAllByRole('button', { name: /Check for update|Download update|Restart to update|Try again/ });
      expect(buttons.map((b) => b.textContent)).toEqual(c.button ? [c.button] : []);
      if (c.command) {
        const before = core.callsOf(c.command).length;
        fireEvent.click(buttons[0]);
        await waitFor(() => expect(core.callsOf(c.command!)).toHaveLength(before + 1));
      }
    }
    await status(core, { state: 'ready', version: '1.7.0' });
    expect(screen.getByText('Or it installs the next time you quit Zeduv.')).toBeTruthy();
  });

  it('draws the download progress as a rounded percent, or a full bar without a length', async () => {
    const core = await open({ state: 'idle' });
    await status(core, { state: 'downloading', version: '1.7.0', progress: 0.426 });
    const progress = await screen.findByTestId('update-progress');
    expect(progress.textContent).toBe('Downloading 1.7.0…43%');
    const bar = progress.querySelector<HTMLElement>('.bg-primary');
    expect(bar?.style.width).toBe('43%');
    await status(core, { state: 'downloading', version: '1.7.0', progress: null });
    expect(screen.getByTestId('update-progress').textContent).toBe('Downloading 1.7.0…');
    expect(bar?.style.width).toBe('100%');
  });

  it('shows up to date before the first answer, and names the navigation item after an update', async () => {
    let answer: (s: UpdateStatus) => void = () => {};
    const core = await open(new Promise<UpdateStatus>((resolve) => (answer = resolve)));
    expect(await screen.findByText("You're up to date.")).toBeTruthy();
    const navigation = screen.getByRole('navigation', { name: 'Settings' });
    const nav = () => [...navigation.querySelectorAll('button')].map((b) => b.textContent?.trim());
    expect(nav()).toContain('Updates');
    await act(async () => answer({ state: 'available', version: '1.7.0' }));
    await waitFor(() => expect(nav()).toContain('Update ready'));
    await status(core, { state: 'downloading', version: '1.7.0', progress: 0 });
    await waitFor(() => expect(nav()).toContain('Updates'));
    await status(core, { state: 'ready', version: '1.7.0' });
    await waitFor(() => expect(nav()).toContain('Update ready'));
  });

  it('writes the auto-download switch to the settings', async () => {
    const core = await open({ state: 'idle' });
    fireEvent.click(await screen.findByRole('switch', { name: 'Download updates automatically' }));
    await waitFor(() => expect(core.settings.auto_download_updates).toBe(true), { timeout: 3000 });
  });
});

describe('Updates section of a build without an update server', () => {
  it('says once, calmly, that updates come with the system and offers nothing that cannot act', async () => {
    const core = new FakeCore().answer('updater_status', () => ({ state: 'idle' }));
    core.distribution = 'SystemPackages';
    core.settings = { ...defaultSettings(), completed_onboarding: true };
    window.location.hash = '#/updates';
    core.install();
    await act(async () => {
      root = await startPage(element);
    });
    const section = await screen.findByText(/updated with your system’s packages/);
    expect(section.closest('[data-section=updates]')).not.toBeNull();
    expect(screen.queryByText("You're up to date.")).toBeNull();
    expect(screen.queryByRole('button', { name: 'Check for update' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(screen.queryByText('Download updates automatically')).toBeNull();
    expect(screen.getByRole('button', { name: 'Updates' })).toBeTruthy();
  });
});
