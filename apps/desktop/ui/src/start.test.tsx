// The page start, the settings and theme providers and the change listener, against the fake core.
import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Settings } from './lib/bindings';
import { useSettings } from './providers/settings';
import { useTheme } from './providers/theme';
import { roots, startPage } from './start';
import { FakeCore } from './test/fakeCore';

let settingsApi: ReturnType<typeof useSettings> | undefined;
let themeApi: ReturnType<typeof useTheme> | undefined;
function Probe() {
  settingsApi = useSettings();
  themeApi = useTheme();
  const s = settingsApi.settings;
  return (
    <p data-probe>
      {s.scheduler.interval.mode === 'fixed' ? s.scheduler.interval.minutes : '-'}/{s.micro_reminders.interval_minutes}/
      {s.micro_reminders.rounds}
    </p>
  );
}

const original = roots.settings;
let element: HTMLDivElement;

beforeEach(() => {
  vi.useFakeTimers();
  roots.settings = async () => ({ default: Probe });
  element = document.createElement('div');
  document.body.append(element);
  document.documentElement.className = '';
});
afterEach(() => {
  roots.settings = original;
  element.remove();
  vi.useRealTimers();
});

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const shown = () => element.querySelector('[data-probe]')?.textContent ?? null;
const client = () => window.__DERAR_QUERY_CLIENT__!;

async function start(core: FakeCore) {
  core.install();
  await act(async () => {
    await startPage(element);
    await vi.advanceTimersByTimeAsync(10);
  });
}

const withInterval =
  (minutes: number) =>
  (s: Settings): Settings => ({
    ...s,
    scheduler: { ...s.scheduler, interval: { mode: 'fixed', minutes } },
  });

describe('page start', () => {
  it('draws nothing before the version and the settings answer, then fills the window\u2019s cache', async () => {
    const core = new FakeCore().delay('plugin:app|version', 500);
    core.install();
    let done = false;
    let started!: Promise<void>;
    await act(async () => {
      started = startPage(element).then(() => {
        done = true;
      });
      await vi.advanceTimersByTimeAsync(400);
    });
    expect(document.documentElement.dataset.os).toBe('linux');
    expect(done).toBe(false);
    expect(shown()).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
      await started;
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(shown()).toBe('45/15/4');
    const cache = client();
    expect(cache.getQueryData(['settings'])).toEqual(core.settings);
    expect(cache.getQueryData<unknown[]>(['breath_cycle_presets'])).toHaveLength(5);
    expect(cache.getQueryData(['playlists'])).toEqual([]);
  });

  it('stops without drawing or logging when the settings cannot be read', async () => {
    const core = new FakeCore().fail('load_settings', 'boom').install();
    await expect(startPage(element)).rejects.toBe('boom');
    expect(element.childElementCount).toBe(0);
    expect(core.logs).toEqual([]);
  });

  it('logs render failures with the window label and the component stack', async () => {
    const core = new FakeCore();
    roots.settings = async () => ({
      default: () => {
        throw 'plain text';
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // Rendered as in the page, not under the test renderer (which takes such failures itself).
    const flags = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    flags.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      core.install();
      await startPage(element);
      for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(20);
    } finally {
      flags.IS_REACT_ACT_ENVIRONMENT = true;
    }
    expect(core.logs).toHaveLength(1);
    expect(core.logs[0].level).toBe(5);
    expect(core.logs[0].message).toMatch(/^\[settings\] React uncaught error: plain text\ncomponent stack:\n/);
  });
});

describe('settings edits', () => {
  it('three edits 100 ms apart make one save of all three, 300 ms after the last', async () => {
    const core = new FakeCore();
    await start(core);
    act(() => settingsApi!.update(withInterval(30)));
    await tick(100);
    act(() => settingsApi!.update((s) => ({ ...s, micro_reminders: { ...s.micro_reminders, interval_minutes: 20 } })));
    await tick(100);
    act(() => settingsApi!.update((s) => ({ ...s, micro_reminders: { ...s.micro_reminders, rounds: 6 } })));
    expect(shown()).toBe('30/20/6');
    await tick(299);
    expect(core.callsOf('save_settings')).toHaveLength(0);
    await tick(1);
    await tick(10);
    const saves = core.callsOf('save_settings');
    expect(saves).toHaveLength(1);
    expect(core.settings.micro_reminders).toMatchObject({ interval_minutes: 20, rounds: 6 });
    expect(core.settings.scheduler.interval).toEqual({ mode: 'fixed', minutes: 30 });
    expect(shown()).toBe('30/20/6');
  });

  it('a rejected save is logged and the stored settings come back with one read', async () => {
    const core = new FakeCore();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await start(core);
    const reads = core.callsOf('load_settings').length;
    act(() => settingsApi!.update(withInterval(0)));
    expect(shown()).toBe('0/15/4');
    await tick(300);
    await tick(10);
    expect(core.logs).toEqual([
      expect.objectContaining({
        level: 5,
        message: '[settings] failed to save settings: scheduler.interval.minutes must be between 1 and 90, was 0',
      }),
    ]);
    expect(core.callsOf('load_settings').length - reads).toBe(1);
    expect(shown()).toBe('45/15/4');
  });

  it('a change from elsewhere waits while an edit is pending, then the cache shows what the core holds', async () => {
    const core = new FakeCore();
    await start(core);
    act(() => settingsApi!.update(withInterval(30)));
    // An MCP tool changes the micro reminders meanwhile.
    core.settings = { ...core.settings, micro_reminders: { ...core.settings.micro_reminders, rounds: 9 } };
    act(() => core.emit('settings-changed', null));
    await tick(0);
    expect(shown()).toBe('30/15/4');
    await tick(300);
    await tick(10);
    // The whole-record save wrote over the tool's change; the page shows what the core holds.
    expect(shown()).toBe(`${(core.settings.scheduler.interval as { minutes: number }).minutes}/15/${core.settings.micro_reminders.rounds}`);
    expect(shown()).toBe('30/15/4');
  });

  it('a read from the core that started before an edit does not put back the value edited', async () => {
    const core = new FakeCore();
    await start(core);
    core.delay('load_settings', 200);
    // Nothing pending: the notice reads the settings again, answered in 200 ms.
    act(() => core.emit('settings-changed', null));
    await tick(50);
    act(() => settingsApi!.update(withInterval(30)));
    await tick(200); // the read answers what the core held before the edit
    expect(shown()).toBe('30/15/4');
    await tick(300);
    await tick(10);
    expect(core.settings.scheduler.interval).toEqual({ mode: 'fixed', minutes: 30 });
    expect(shown()).toBe('30/15/4');
  });

  it('a rejected edit does not stay on screen when an earlier save in flight succeeds', async () => {
    const core = new FakeCore();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await start(core);
    core.delay('save_settings', 500, 0);
    act(() => settingsApi!.update(withInterval(30)));
    await tick(300); // the first save is now in flight for 500 ms
    act(() => settingsApi!.update(withInterval(0)));
    await tick(300); // the second is refused while the first is still in flight
    expect(shown()).toBe('0/15/4');
    await tick(250);
    await tick(10);
    expect(core.settings.scheduler.interval).toEqual({ mode: 'fixed', minutes: 30 });
    expect(shown()).toBe('30/15/4');
  });

  it('an MCP change announced while a save awaits its answer is shown once the save has settled', async () => {
    const core = new FakeCore();
    await start(core);
    core.answer('save_settings', (args) => {
      core.settings = args.newSettings as Settings;
      return new Promise((answered) =>
        setTimeout(() => {
          // A tool changes the interval after the core applied the page's save, before the
          // page has the answer.
          core.settings = withInterval(60)(core.settings);
          core.emit('settings-changed', null);
          setTimeout(() => answered(null), 50);
        }, 100),
      );
    });
    act(() => settingsApi!.update((s) => ({ ...s, micro_reminders: { ...s.micro_reminders, rounds: 6 } })));
    await tick(300);
    await tick(120);
    expect(shown()).toBe('45/15/6');
    await tick(50);
    await tick(10);
    expect(shown()).toBe('60/15/6');
  });

  it('save settles with the core\u2019s answer and does not go to the error handler', async () => {
    const core = new FakeCore();
    await start(core);
    const bad = withInterval(0)(core.settings);
    await expect(act(() => settingsApi!.save(bad))).rejects.toBe('scheduler.interval.minutes must be between 1 and 90, was 0');
    await tick(10);
    expect(core.logs).toEqual([]);
    expect(shown()).toBe('45/15/4');
  });
});

describe('changes from the core', () => {
  it('"data-changed" refetches presets and playlists; "settings-changed" the streak queries', async () => {
    const core = new FakeCore();
    await start(core);
    const cache = client();
    cache.getQuery({ queryKey: ['session_streaks', { created_date_filter: null }], queryFn: () => core.emit('x', 0) ?? 1 });
    cache.getQuery({ queryKey: ['session_streaks_x'], queryFn: () => 2 });
    cache.getQuery({ queryKey: ['todays_streak_completion_progress'], queryFn: () => 3 });
    await tick(10);
    const before = core.calls.length;
    act(() => core.emit('data-changed', null));
    await tick(10);
    expect(
      core.calls
        .slice(before)
        .map((c) => c.command)
        .sort(),
    ).toEqual(['breath_cycle_preset_find_all', 'playlist_find_all']);
    const fetched: string[] = [];
    for (const q of cache.getAll()) q.subscribe(() => q.state.fetchStatus === 'fetching' && fetched.push(q.queryKey[0] as string));
    act(() => core.emit('settings-changed', null));
    await tick(10);
    expect(fetched.filter((k) => k !== 'settings').sort()).toEqual(['session_streaks', 'todays_streak_completion_progress']);
  });
});

describe('theme', () => {
  function fakeMedia(dark: boolean) {
    const listeners = new Set<(e: { matches: boolean }) => void>();
    const media = {
      get matches() {
        return dark;
      },
      addEventListener: (_: string, fn: (e: { matches: boolean }) => void) => listeners.add(fn),
      removeEventListener: (_: string, fn: (e: { matches: boolean }) => void) => listeners.delete(fn),
    };
    vi.stubGlobal('matchMedia', () => media);
    return (next: boolean) => {
      dark = next;
      for (const fn of listeners) fn({ matches: next });
    };
  }

  it('"Dark" sets the class and colour scheme; choosing "Light" clears them at once and saves it', async () => {
    fakeMedia(true);
    const core = new FakeCore();
    await start(core);
    const root = document.documentElement;
    expect(root.classList.contains('dark')).toBe(true);
    expect(root.style.colorScheme).toBe('dark');
    act(() => themeApi!.setMode('Light'));
    expect(root.classList.contains('dark')).toBe(false);
    expect(root.style.colorScheme).toBe('light');
    await tick(310);
    expect(core.settings.visuals.theme).toBe('Light');
  });

  it('"System" follows the window\u2019s theme as it changes', async () => {
    const change = fakeMedia(false);
    const core = new FakeCore();
    core.settings.visuals.theme = 'System';
    await start(core);
    expect(themeApi!.resolved).toBe('light');
    act(() => change(true));
    expect(themeApi!.resolved).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
  });
});
