import { fireEvent, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { describe, expect, onTestFinished, test, vi } from 'vitest';
import { defaultSettings, type Settings } from '../../lib/bindings';
import { images, thumbnailOf } from '../../lib/library/card-art';
import { FakeCore } from '../../test/fakeCore';
import { deliver, fakeTimersWithCoarseFrames, renderWindow, skipAnimations, tick } from '../../test/renderWindow';
import BreathingRoot from '../BreathingRoot';

skipAnimations();
vi.setConfig({ testTimeout: 60_000 });
fakeTimersWithCoarseFrames(200);

type Progress = { target: number; current: number; progress: number };

/** A core with a queue slot, statistics that count finished sessions, and the two prompt commands. */
function breathingCore(change: (s: Settings) => void = () => {}) {
  const core = new FakeCore({ label: 'breathing_prompt' });
  change(core.settings);
  const records: {
    completion_type: string;
    sequences: { phases: { phase_type: string; duration_ms: number; completion_rate: number }[] }[];
    started_date: string;
    completed_date: string;
  }[] = [];
  let queued: unknown = null;
  const progress = (): { MinSessionCount: Progress } => {
    const current = records.filter((r) => r.completion_type === 'finished').length;
    return { MinSessionCount: { target: 3, current, progress: Math.min(100, (current / 3) * 100) } };
  };
  core
    .answer('pop_queued_breathing_pattern', () => {
      const q = queued;
      queued = null;
      return q;
    })
    .answer('breath_cycle_preset_find_by_id', ({ id }) => {
      const p = core.presets.find((x) => x.id === id);
      if (!p) throw `Entity with id ${id} not found`;
      return p;
    })
    .answer('playlist_find_by_id', ({ id }) => {
      const p = core.playlists.find((x) => x.id === id);
      if (!p) throw `Entity with id ${id} not found`;
      return p;
    })
    .answer('breath_session_stats_create', ({ entity }) => {
      records.push(entity as (typeof records)[number]);
      return { id: records.length, ...(entity as object) };
    })
    .answer('get_todays_streak_completion_progress', progress)
    .answer('close_prompt', () => null)
    .answer('snooze_prompt', () => null);
  return {
    core,
    records,
    queue: (pattern: unknown) => (queued = pattern),
    trigger: (mode: unknown = 'Immediate') => deliver(core, 'reminder-triggered', { reminder: 'BreathingPrompt', mode }),
    closed: () => deliver(core, 'reminder-closed', { reminder: 'BreathingPrompt' }),
    closes: () => core.callsOf('close_prompt').length,
  };
}

const custom = (pattern: [number, number, number, number], rounds: number, countdown = 0) => ({
  Custom: {
    countdown_seconds: countdown,
    rounds,
    pattern: { inhale: pattern[0], hold_in: pattern[1], exhale: pattern[2], hold_out: pattern[3] },
  },
});
const flatOrbWindowed = (s: Settings) => {
  s.visuals = {
    ...defaultSettings.visuals,
    fullscreen: false,
    visualization: { FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } },
  };
};

const instruction = () => document.querySelector('[data-instruction]')?.textContent;
const counter = () => document.querySelector('.breathing-orb-count')?.getAttribute('data-value');
const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: k, ...init });

describe('a session played to its end', () => {
  test('box 4-4-4-4 × 2: instructions and counter follow the plan, one finished record, then the goal progress', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([4, 4, 4, 4], 2));
    await b.trigger();
    const seen: string[] = [];
    const counts: string[] = [];
    for (let t = 0; t < 16_000; t += 500) {
      seen.push(instruction()!);
      counts.push(counter()!);
      if (t === 8000) expect(document.querySelector('[data-round-counter]')!.textContent).toContain('1/2');
      await tick(500);
    }
    expect(seen.filter((s, i) => s !== seen[i - 1])).toEqual(['Inhale', 'Hold', 'Exhale', 'Hold']);
    expect(counts.filter((c, i) => c !== counts[i - 1])).toEqual([
      '4',
      '3',
      '2',
      '1',
      '4',
      '3',
      '2',
      '1',
      '4',
      '3',
      '2',
      '1',
      '4',
      '3',
      '2',
      '1',
    ]);
    await tick(16_800, 200);
    expect(b.records).toHaveLength(1);
    const [record] = b.records;
    expect(record.completion_type).toBe('finished');
    expect(record.sequences[0].phases).toHaveLength(8);
    expect(record.sequences[0].phases.every((p) => p.completion_rate === 1)).toBe(true);
    expect(record.sequences[0].phases.reduce((s, p) => s + p.duration_ms, 0)).toBe(32000);
    expect(record.started_date).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(record.completed_date).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(document.querySelector('[data-progress-pill]')!.textContent).toMatch(/1\s*\/\s*3\s*daily breath sessions/);
    await tick(5_600);
    expect(b.closes()).toBe(0);
    await tick(500);
    expect(b.closes()).toBe(1);
    expect(b.core.callsOf('close_prompt')[0].args).toEqual({ window: 'BreathingPrompt' });
  });

  test('the queued pattern plays once; the next reminder plays the settings’ pattern', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([2, 0, 2, 0], 1));
    await b.trigger();
    expect(instruction()).toBe('Inhale');
    await b.closed();
    expect(document.querySelector('[data-session-player]')).toBeNull();
    await b.trigger();
    // The settings: "Just Breathe" after an 8 s countdown.
    expect(instruction()).toBe('Lower your shoulders...');
    expect(document.querySelector('[data-preset-header]')!.textContent).toContain('Just Breathe (Coherence)');
  });

  test('the preset header and the controls come in with the breath’s frames, from nothing and from 90 % scale', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    await b.trigger();
    const header = () => document.querySelector<HTMLElement>('[data-preset-header] > div')!.style.opacity;
    const controls = () => document.querySelector<HTMLElement>('[data-controls]')!.parentElement!.style.transform;
    expect(header()).toBe('0');
    expect(controls()).toBe('scale(0.9)');
    await tick(200);
    expect(Number(header())).toBeGreaterThan(0);
    expect(controls()).toMatch(/^scale\(0\.9\d*\)$/);
    await tick(400);
    expect(header()).toBe('');
    expect(controls()).toBe('');
  });

  test('sessions played one after another in one window leave nothing behind in its query cache', async () => {
    const b = breathingCore(flatOrbWindowed);
    const { client } = await renderWindow(BreathingRoot, b.core);
    const cached: number[] = [];
    for (let i = 0; i < 3; i++) {
      b.queue(custom([1, 0, 1, 0], 1));
      await b.trigger();
      await tick(2400);
      expect(b.records).toHaveLength(i + 1);
      await b.closed();
      expect(document.querySelector('[data-session-player]')).toBeNull();
      cached.push(client.getAll().length);
    }
    expect(cached).toEqual([cached[0], cached[0], cached[0]]);
  });

  test("a session plays the settings the core holds when it starts, not the window's older copy", async () => {
    const b = breathingCore(flatOrbWindowed);
    const { client } = await renderWindow(BreathingRoot, b.core);
    // Saved a moment ago, its notice still on its way: the window's copy is the old one.
    b.core.settings.visuals = { ...b.core.settings.visuals, fullscreen: true };
    expect((client.getQueryData(['settings']) as Settings).visuals.fullscreen).toBe(false);
    await b.trigger();
    expect((document.querySelector('[data-breathing-frame]') as HTMLElement).dataset.breathingFrame).toBe('fullscreen');
  });

  test('a settings change during the session does not reach it', async () => {
    const b = breathingCore(flatOrbWindowed);
    const { client } = await renderWindow(BreathingRoot, b.core);
    await b.trigger();
    const fullscreenFrame = () => (document.querySelector('[data-breathing-frame]') as HTMLElement).dataset.breathingFrame === 'fullscreen';
    expect(fullscreenFrame()).toBe(false);
    client.setQueryData(['settings'], { ...b.core.settings, visuals: { ...b.core.settings.visuals, fullscreen: true } });
    await tick(100);
    expect(fullscreenFrame()).toBe(false);
  });
});

describe('the window on screen', () => {
  test('the frame is there before any reminder; the session fills it once the core answered both questions, asked at once', async () => {
    const b = breathingCore(flatOrbWindowed);
    b.core.delay('load_settings', 400).delay('pop_queued_breathing_pattern', 400);
    await renderWindow(BreathingRoot, b.core);
    expect(document.querySelector('[data-breathing-frame]')).not.toBeNull();
    await b.trigger();
    expect(instruction()).toBeUndefined();
    await tick(450);
    expect(instruction()).toBe('Lower your shoulders...');
  });

  test('the session shows whole from its first frame: its view does not fade in from nothing', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    // Animated as in the program, and read as the view is put into the page, before any frame.
    MotionGlobalConfig.skipAnimations = false;
    onTestFinished(() => {
      MotionGlobalConfig.skipAnimations = true;
    });
    const opacities: string[] = [];
    const seen = new MutationObserver(() => {
      const view = document.querySelector<HTMLElement>('[data-session-view]');
      if (view && opacities.length === 0) opacities.push(view.style.opacity);
    });
    seen.observe(document.body, { childList: true, subtree: true });
    await b.trigger();
    await tick(450);
    seen.disconnect();
    expect(instruction()).toBe('Lower your shoulders...');
    expect(opacities).toHaveLength(1);
    expect(['', '1']).toContain(opacities[0]);
  });
});

describe('leaving early', () => {
  test('Escape 3 s into a 10 s countdown: "See you later!" for 2 s, one skipped record, then close', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([4, 0, 4, 0], 2, 10));
    await b.trigger();
    expect(instruction()).toBe('Sit back in your chair...');
    await tick(3000);
    key('Escape');
    await tick(0);
    expect(screen.getByText('See you later!')).toBeTruthy();
    await tick(1900);
    expect(b.records).toHaveLength(0);
    expect(b.closes()).toBe(0);
    await tick(200);
    expect(b.closes()).toBe(1);
    expect(b.records.map((r) => r.completion_type)).toEqual(['skipped']);
    const phases = b.records[0].sequences[0].phases;
    expect(phases[0].phase_type).toBe('countdown');
    expect(phases[0].completion_rate).toBeGreaterThan(0.45);
    expect(phases[0].completion_rate).toBeLessThan(0.6);
    expect(phases.slice(1).map((p) => p.completion_rate)).toEqual([0, 0, 0, 0]);
    expect(phases.reduce((s, p) => s + p.duration_ms, 0)).toBe(26000);
  });

  test('"5 min" shows the stopwatch, records snoozed and snoozes 300 s', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    await b.trigger();
    fireEvent.click(screen.getByRole('button', { name: '5 min' }));
    await tick(0);
    expect(document.querySelector('[data-exit-message="snooze"]')!.textContent).toContain('5 min');
    await tick(2000);
    expect(b.records.map((r) => r.completion_type)).toEqual(['snoozed']);
    expect(b.core.callsOf('snooze_prompt').map((c) => c.args)).toEqual([{ delaySeconds: 300 }]);
    expect(b.closes()).toBe(0);
  });

  test('a skip in the last 2 s: the session finishes behind the message, one finished record, the window closes', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([2, 0, 2, 0], 1));
    await b.trigger();
    await tick(3000);
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    await tick(2500);
    expect(b.records.map((r) => r.completion_type)).toEqual(['finished']);
    expect(b.closes()).toBe(1);
    expect(warn).toHaveBeenCalledWith('Trying to record stats multiple times');
    await tick(8000);
    expect(b.records).toHaveLength(1);
  });

  test('Space pauses and resumes; the controls fade after 3.5 s and come back with the mouse', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([4, 0, 4, 0], 2));
    await b.trigger();
    const controls = () => Number(document.querySelector<HTMLElement>('[data-controls]')!.style.opacity);
    expect(controls()).toBe(1);
    await tick(1300);
    key(' ', { code: 'Space' });
    await tick(0);
    expect(screen.getByRole('button', { name: 'Resume' })).toBeTruthy();
    const before = counter();
    await tick(5000);
    expect(instruction()).toBe('Inhale');
    expect(counter()).toBe(before);
    expect(controls()).toBe(0.08);
    fireEvent.mouseMove(document.querySelector('[data-session-player]')!);
    await tick(600);
    expect(controls()).toBe(1);
    key(' ', { code: 'Space', repeat: true });
    key(' ', { code: 'Space' });
    await tick(3200);
    expect(instruction()).toBe('Exhale');
  });
});

describe('the end views', () => {
  test('streaks off: the poem, closing 3.7 s after the end', async () => {
    const b = breathingCore((s) => {
      flatOrbWindowed(s);
      s.streak_settings.enabled = false;
    });
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([1, 0, 1, 0], 1));
    await b.trigger();
    await tick(2400);
    expect(document.querySelector('[data-poem-view]')!.textContent!.length).toBeGreaterThan(10);
    await tick(3000);
    expect(b.closes()).toBe(0);
    await tick(1000);
    expect(b.closes()).toBe(1);
  });

  test('today’s progress unreadable after the recording: the poem, not the last frame', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([1, 0, 1, 0], 1));
    await b.trigger();
    b.core.fail('get_todays_streak_completion_progress', 'failed to connect to repository');
    await tick(2400);
    expect(document.querySelector('[data-poem-view]')).not.toBeNull();
    await tick(3800);
    expect(b.closes()).toBe(1);
  });

  test('a goal met by this session: the badge and "Todays goal has been reached!", closing at 6.65 s', async () => {
    const b = breathingCore(flatOrbWindowed);
    b.core.answer('get_todays_streak_completion_progress', () =>
      b.records.length
        ? { BreathCycles: { target: 2, current: 2, progress: 100 } }
        : { BreathCycles: { target: 2, current: 0, progress: 0 } },
    );
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([1, 0, 1, 0], 2));
    await b.trigger();
    await tick(4400);
    expect(document.querySelector('[data-progress-pill]')!.textContent).toContain('daily breaths');
    await tick(3300);
    expect(document.querySelector('[data-goal-badge]')).not.toBeNull();
    expect(screen.getByText('Todays goal has been reached!')).toBeTruthy();
    await tick(3500);
    expect(b.closes()).toBe(1);
  });

  test('a failed recording goes to the log and the flow goes on', async () => {
    const b = breathingCore(flatOrbWindowed);
    b.core.fail('breath_session_stats_create', 'Storage error: disk full');
    await renderWindow(BreathingRoot, b.core);
    b.queue(custom([1, 0, 1, 0], 1));
    await b.trigger();
    await tick(2400);
    expect(b.core.logs.map((l) => [l.level, l.message])).toContainEqual([
      5,
      '[breathing_prompt] breath_session_stats_create failed: Storage error: disk full',
    ]);
    expect(document.querySelector('[data-streak-view]')).not.toBeNull();
  });
});

describe('offer and errors', () => {
  test('an offer asks first: "Skip it" closes without a record, "Lets do it" starts the session then', async () => {
    const b = breathingCore(flatOrbWindowed);
    await renderWindow(BreathingRoot, b.core);
    await b.trigger({ Offer: { text: null } });
    expect(screen.getByText('Would you like to take a breath?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Skip it' }));
    await tick(0);
    expect(b.closes()).toBe(1);
    await b.closed();
    await b.trigger({ Offer: { text: 'A minute for yourself?' } });
    expect(screen.getByText('A minute for yourself?')).toBeTruthy();
    await tick(5000);
    fireEvent.click(screen.getByRole('button', { name: 'Lets do it' }));
    await tick(0);
    expect(instruction()).toBe('Lower your shoulders...');
    expect(b.records).toHaveLength(0);
  });

  test.each([
    [
      'a deleted preset',
      (s: Settings) => (s.pattern = { Static: { preset_id: 99, countdown_seconds: 0, rounds: 1 } }),
      'Entity with id 99 not found',
    ],
    [
      'an emptied playlist without countdown',
      (s: Settings) => (s.pattern = { Playlist: { playlist_id: 4, countdown_seconds: 0 } }),
      'the session has no breathing sequence',
    ],
  ])('%s: the error view, its log line, and Close or Escape ends the reminder', async (_, change, error) => {
    const b = breathingCore(change);
    b.core.playlists = [{ id: 4, name: 'Empty', description: '', sections: [] }];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await renderWindow(BreathingRoot, b.core);
    await b.trigger();
    expect(document.querySelector('[data-error-view]')!.textContent).toContain('Something went wrong. Please report it to');
    expect(b.core.logs.map((l) => [l.level, l.message])).toContainEqual([5, `[breathing_prompt] failed to build the session: ${error}`]);
    key('Escape');
    await tick(0);
    expect(b.closes()).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await tick(0);
    expect(b.closes()).toBe(2);
    await b.closed();
    expect(document.querySelector('[data-error-view]')).toBeNull();
  });
});

describe('the preset\u2019s card art', () => {
  const thumbs = (selector: string) =>
    [...document.querySelectorAll<HTMLImageElement>(`${selector} img`)].map((img) => [
      img.getAttribute('src'),
      img.style.transform,
      img.style.transformOrigin,
    ]);

  test('the header shows the preset\u2019s picture in its framing; the playlist panel one per preset item', async () => {
    const b = breathingCore((s) => {
      flatOrbWindowed(s);
      s.pattern = { Static: { preset_id: 2, countdown_seconds: 0, rounds: 2 } };
    });
    b.core.presets.push({
      id: 9,
      label: 'Mine',
      description: 'My own',
      pattern: { inhale: 3, hold_in: 0, exhale: 3, hold_out: 0 },
      builtin_key: null,
    });
    b.core.playlists = [
      {
        id: 1,
        name: 'Morning',
        description: '',
        sections: [
          { breath_cycle_preset_id: 3, rounds: 1, seq: 0 },
          { breath_cycle_preset_id: 9, rounds: 1, seq: 1 },
        ],
      },
    ];
    await renderWindow(BreathingRoot, b.core);
    await b.trigger();
    await tick(200);
    expect(document.querySelector('[data-preset-header]')!.textContent).toBe('Box Breath');
    expect(thumbs('[data-preset-header]')).toEqual([[thumbnailOf(images.box), 'scale(3.8)', '49% 10%']]);

    await b.closed();
    b.core.settings.pattern = { Playlist: { playlist_id: 1, countdown_seconds: 3 } };
    await deliver(b.core, 'settings-changed', null);
    await b.trigger();
    await tick(200);
    // The countdown item has no preset and so no picture; user preset 9 takes the second custom one.
    expect(thumbs('[data-playlist-panel]')).toEqual([
      [thumbnailOf(images['4_7_8']), 'scale(4)', '70% 52%'],
      [thumbnailOf(images.custom_2), 'scale(2)', '50% 50%'],
    ]);
    await tick(3000);
    expect(thumbs('[data-preset-header]')).toEqual([[thumbnailOf(images['4_7_8']), 'scale(4)', '70% 52%']]);
  });
});
