// The settings window's page in jsdom against the fake core: the macOS-only shortcuts, the
// playlist editor's saving, and which layer Escape closes.
import { act, configure, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Playlist } from '../../lib/bindings';
import { startPage } from '../../start';
import { FakeCore, defaultSettings } from '../../test/fakeCore';

// Whole pages render here; under a loaded machine they take their time.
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

async function open(core: FakeCore, hash: string) {
  core.settings = { ...defaultSettings(), completed_onboarding: true };
  window.location.hash = hash;
  core.install();
  act(() => root?.unmount());
  await act(async () => {
    root = await startPage(element);
  });
}

const sleep = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

// First, while this file's page is the only one listening for keys.
describe('Escape', () => {
  it('closes an open dialog without closing the window; with none open it closes the window', async () => {
    const core = new FakeCore();
    core.answer('plugin:window|close', () => null);
    await open(core, '#/patterns');
    fireEvent.click(await screen.findByRole('button', { name: 'Create preset' }));
    await screen.findByRole('dialog');
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.callsOf('plugin:window|close')).toHaveLength(0);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await waitFor(() => expect(core.callsOf('plugin:window|close')).toHaveLength(1));
  });
});

describe('shortcuts on macOS', () => {
  it('offers each available name once per event, adds and removes chips, and flags names gone from the app', async () => {
    const core = new FakeCore({ os: 'macos' }).answer('list_available_shortcuts', () => [{ name: 'Focus' }, { name: 'Lights' }]);
    await open(core, '#/shortcuts');
    core.settings.shortcuts = {};
    const started = await screen.findByLabelText('Add shortcut to Breathing Started');
    expect(screen.getByRole('button', { name: 'Shortcuts' })).toHaveProperty('ariaCurrent', 'page');

    fireEvent.change(started, { target: { value: 'Focus' } });
    await waitFor(() => expect(core.settings.shortcuts).toEqual({ BreathingStarted: [{ name: 'Focus' }] }));
    const block = element.querySelector('[data-shortcut-event=BreathingStarted]') as HTMLElement;
    expect([...within(block).getByRole('combobox').querySelectorAll('option')].map((o) => o.textContent)).toEqual([
      '+ Add shortcut',
      'Lights',
    ]);
    const ended = element.querySelector('[data-shortcut-event=BreathingEnded] select')!;
    expect([...ended.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['+ Add shortcut', 'Focus', 'Lights']);

    // A configured name the app no longer has is a warning chip that can still be removed.
    await act(async () => {
      core.settings = { ...core.settings, shortcuts: { BreathingEnded: [{ name: 'Gone' }] } };
      core.emit('settings-changed', null);
    });
    const gone = await screen.findByTitle('This shortcut no longer exists in the macOS Shortcuts app');
    expect(gone.textContent).toContain('Gone');
    fireEvent.click(screen.getByRole('button', { name: 'Remove Gone' }));
    await waitFor(() => expect(core.settings.shortcuts).toEqual({ BreathingEnded: [] }));
  });

  it('with no shortcuts in the app shows only the hint, and on Linux the route lands on the reminder', async () => {
    const mac = new FakeCore({ os: 'macos' }).answer('list_available_shortcuts', () => []);
    await open(mac, '#/shortcuts');
    expect(await screen.findByText('No shortcuts found. Create shortcuts in the macOS Shortcuts app.')).toBeTruthy();
    element.remove();
    element = document.createElement('div');
    document.body.append(element);
    const linux = new FakeCore({ os: 'linux' }).answer('list_available_shortcuts', () => {
      throw 'No such file or directory';
    });
    await open(linux, '#/shortcuts');
    await waitFor(() => expect(window.location.hash).toBe('#/prompt'));
    expect(screen.queryByText('Automation')).toBeNull();
  });
});

describe('polls', () => {
  let visibility: DocumentVisibilityState = 'visible';
  const setVisibility = (next: DocumentVisibilityState) =>
    act(() => {
      visibility = next;
      document.dispatchEvent(new Event('visibilitychange'));
    });
  beforeEach(() => {
    visibility = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  });
  afterEach(() => vi.restoreAllMocks());

  it("asks for the MCP server's status only while its section shows and the page can be seen", async () => {
    const core = new FakeCore()
      .answer('plugin:toolgate|status', () => ({ running: false }))
      .answer('plugin:toolgate|connection_configs', () => null);
    const asked = () => core.callsOf('plugin:toolgate|status').length;
    await open(core, '#/prompt');
    await screen.findByRole('heading', { name: 'Breath Reminder' });
    await sleep(2300);
    expect(asked()).toBe(0);
    act(() => {
      window.location.hash = '#/mcp';
    });
    await waitFor(() => expect(asked()).toBeGreaterThan(0));
    const shown = asked();
    await sleep(2300);
    expect(asked()).toBeGreaterThan(shown);

    // The window hides: no poll; it shows again: asked at once.
    setVisibility('hidden');
    const hidden = asked();
    await sleep(2300);
    expect(asked()).toBe(hidden);
    setVisibility('visible');
    await waitFor(() => expect(asked()).toBe(hidden + 1), { timeout: 1000 });

    // Another section (once the MCP one has left the screen): no poll.
    act(() => {
      window.location.hash = '#/prompt';
    });
    await waitFor(() => expect(screen.queryByText(/Let AI agents like Claude Code/)).toBeNull());
    const left = asked();
    await sleep(2300);
    expect(asked()).toBe(left);
  });

  it('asks for the shortcuts only while their section shows', async () => {
    const core = new FakeCore({ os: 'macos' }).answer('list_available_shortcuts', () => []);
    await open(core, '#/prompt');
    await screen.findByRole('heading', { name: 'Breath Reminder' });
    expect(core.callsOf('list_available_shortcuts')).toHaveLength(0);
    act(() => {
      window.location.hash = '#/shortcuts';
    });
    await screen.findByText('No shortcuts found. Create shortcuts in the macOS Shortcuts app.');
    expect(core.callsOf('list_available_shortcuts')).toHaveLength(1);
  });
});

describe('the playlist editor', () => {
  const playlist: Playlist = {
    id: 4,
    name: 'Morning',
    description: '',
    sections: [{ breath_cycle_preset_id: 2, rounds: 3, seq: 0 }],
  };
  const updates = (core: FakeCore) => core.callsOf('playlist_update').map((c) => c.args.entity as Playlist);

  async function editor() {
    const core = new FakeCore();
    core.playlists = [structuredClone(playlist)];
    core.answer('playlist_update', (args) => {
      const entity = args.entity as Playlist;
      core.playlists = [entity];
      return null;
    });
    await open(core, '#/playlists/4');
    const name = (await screen.findByLabelText('Name')) as HTMLInputElement;
    return { core, name };
  }

  it('sends one record for a burst of keystrokes, and nothing for a change undone in time', async () => {
    const { core, name } = await editor();
    for (const text of ['M', 'Mo', 'Mor']) fireEvent.change(name, { target: { value: text } });
    await sleep(450);
    expect(updates(core).map((p) => p.name)).toEqual(['Mor']);
    fireEvent.change(name, { target: { value: 'Morx' } });
    fireEvent.change(name, { target: { value: 'Mor' } });
    await sleep(450);
    expect(updates(core)).toHaveLength(1);
  });

  it('a refused save shows "Could not save playlist", is sent again with the next change and clears on success', async () => {
    const { core, name } = await editor();
    core.fail('playlist_update', 'Entity with id 4 not found', 1);
    fireEvent.change(name, { target: { value: 'Evening' } });
    expect((await screen.findByRole('alert', {})).textContent).toBe('Could not save playlist');
    fireEvent.click(screen.getByRole('button', { name: 'More rounds' }));
    await waitFor(() => expect(screen.queryByText('Could not save playlist')).toBeNull());
    expect(updates(core).map((p) => [p.name, p.sections[0].rounds])).toEqual([
      ['Evening', 3],
      ['Evening', 4],
    ]);
  });

  it('leaving right after a change saves at once; a failed record is tried again on leaving', async () => {
    const { core, name } = await editor();
    fireEvent.change(name, { target: { value: 'Quick' } });
    await sleep(100);
    fireEvent.click(screen.getByText('All playlists'));
    await waitFor(() => expect(updates(core).map((p) => p.name)).toEqual(['Quick']));
    expect(await screen.findByText('Create playlist')).toBeTruthy();

    fireEvent.click(screen.getByText('Quick'));
    const again = (await screen.findByLabelText('Name')) as HTMLInputElement;
    core.fail('playlist_update', 'Storage error: database is locked', 1);
    fireEvent.change(again, { target: { value: 'Busy' } });
    await screen.findByText('Could not save playlist', {});
    fireEvent.click(screen.getByText('All playlists'));
    await waitFor(() => expect(updates(core).map((p) => p.name)).toEqual(['Quick', 'Busy', 'Busy']));
    expect(core.playlists[0].name).toBe('Busy');
  });
});

describe('the playlist the settings play, deleted elsewhere', () => {
  it('the reminder section says why the choice changed, leaves the playlist tab and forgets it at the next choice', async () => {
    const core = new FakeCore();
    core.playlists = [{ id: 4, name: 'Morning', description: '', sections: [{ breath_cycle_preset_id: 2, rounds: 3, seq: 0 }] }];
    await open(core, '#/prompt');
    const changed = async (change: () => void, ...events: string[]) =>
      act(async () => {
        change();
        for (const event of events) core.emit(event, null);
      });
    await changed(
      () => (core.settings = { ...core.settings, pattern: { Playlist: { playlist_id: 4, countdown_seconds: 5 } } }),
      'settings-changed',
    );
    await screen.findByText('Morning');
    // The core deleted the playlist and fell back to the built-in default preset, countdown kept.
    await changed(
      () => {
        core.playlists = [];
        core.settings = { ...core.settings, pattern: { Static: { preset_id: 1, countdown_seconds: 5, rounds: 8 } } };
      },
      'settings-changed',
      'data-changed',
    );
    const note = await screen.findByRole('status');
    expect(note.textContent).toBe('The playlist “Morning” was deleted, so sessions play Just Breathe (Coherence) instead.');
    expect(screen.getByRole('button', { name: 'Preset' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByText('Box Breath'));
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
  });
});
