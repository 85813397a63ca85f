// The settings page as the user finds it after its view was released and made again: the same
// section, the same collapsed groups, an open preset editor with what was typed; a layout that holds
// still while the library answers; one Tab stop per preset card.
import { act, configure, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startPage } from '../../start';
import { FakeCore, defaultSettings } from '../../test/fakeCore';
import { PAGE_STATE_SAVE_DELAY_MS, readPageState } from './page-state';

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

// A page start as after a release: a fresh address, the core's kept state.
async function start(core: FakeCore, hash = '') {
  window.location.hash = hash;
  core.install();
  act(() => root?.unmount());
  await act(async () => {
    root = await startPage(element);
  });
}

function settingsCore() {
  const core = new FakeCore();
  core.settings = { ...defaultSettings(), completed_onboarding: true };
  return core;
}

const sleep = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));
const group = (label: string) => [...document.querySelectorAll('[data-nav-group] > button')].find((b) => b.textContent?.trim() === label)!;

describe('the page kept across a release', () => {
  it('comes back on the section the user left, with the groups collapsed and the open edit as typed', async () => {
    const core = settingsCore();
    await start(core, '#/patterns');
    await screen.findByRole('button', { name: 'Create preset' });
    fireEvent.click(group('Statistics'));
    fireEvent.click(screen.getByRole('button', { name: 'Create preset' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Name'), { target: { value: 'Evening' } });
    await sleep(PAGE_STATE_SAVE_DELAY_MS + 100);
    expect(readPageState(core.pageState)).toMatchObject({
      route: '/patterns',
      collapsed: ['statistics'],
      presetDraft: { section: 'patterns', presetId: null, name: 'Evening' },
    });

    // The view goes; the next one starts on an empty address.
    await start(core);
    await waitFor(() => expect(window.location.hash).toBe('#/patterns'));
    const again = await screen.findByRole('dialog');
    expect(within(again).getByText('Create breathing preset')).toBeTruthy();
    expect((within(again).getByLabelText('Name') as HTMLInputElement).value).toBe('Evening');
    expect(group('Statistics').getAttribute('aria-expanded')).toBe('false');
    expect(group('Breathing').getAttribute('aria-expanded')).toBe('true');

    // Closing the editor forgets it.
    fireEvent.click(within(again).getByRole('button', { name: 'Cancel' }));
    await sleep(PAGE_STATE_SAVE_DELAY_MS + 100);
    expect(readPageState(core.pageState)?.presetDraft).toBeNull();
  });

  it('does not wait long for a slow answer, and never for a failed one', async () => {
    const core = settingsCore();
    core.pageState = JSON.stringify({ route: '/visuals', collapsed: [], presetDraft: null });
    core.delay('page_state_load', 5000, 5000);
    await start(core);
    await waitFor(() => expect(document.querySelector('[data-section=prompt]')).not.toBeNull(), { timeout: 2000 });

    const failing = settingsCore().fail('page_state_load', 'no such command');
    await start(failing);
    await waitFor(() => expect(document.querySelector('[data-section=prompt]')).not.toBeNull(), { timeout: 2000 });
  });
});

describe('while the library answers', () => {
  it('nothing is drawn, then the section comes whole, "Session Length" below the cards from the first picture', async () => {
    const core = settingsCore();
    let answer = () => {};
    const held = new Promise<void>((resolve) => (answer = resolve));
    const presets = core.presets;
    core.answer('breath_cycle_preset_find_all', () => held.then(() => presets));
    await start(core, '#/prompt');
    await sleep(300);
    expect(document.querySelector('[data-window-root]')).toBeNull();
    answer();
    const title = await screen.findByText('Session Length');
    const cards = document.querySelectorAll('[data-what-plays-list] [data-slot=library-card]');
    expect(cards.length).toBe(5);
    expect(cards[cards.length - 1].compareDocumentPosition(title) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    await waitFor(() => expect(document.querySelector('[data-section-settled]')).not.toBeNull());
  });

  it('a library that cannot be read does not keep the window empty', async () => {
    const core = settingsCore().fail('breath_cycle_preset_find_all', 'Storage error: disk I/O error');
    await start(core, '#/patterns');
    await screen.findByText('No custom presets yet.', undefined, { timeout: 20000 });
    await waitFor(() => expect(document.querySelector('[data-section-settled]')).not.toBeNull());
  });
});

describe('keyboard focus', () => {
  it('each preset card is one Tab stop, its button', async () => {
    await start(settingsCore(), '#/prompt');
    await waitFor(() => expect(document.querySelectorAll('[data-what-plays-list] [data-slot=library-card]').length).toBe(5));
    for (const card of document.querySelectorAll<HTMLElement>('[data-what-plays-list] [data-slot=library-card]')) {
      const stops = [card, ...card.querySelectorAll<HTMLElement>('*')].filter(
        (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && (el.tagName === 'BUTTON' || el.hasAttribute('tabindex')),
      );
      expect(stops.map((el) => el.tagName)).toEqual(['BUTTON']);
    }
  });
});
