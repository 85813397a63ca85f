// An in-memory core behind a stand-in of the shell's bridge, set as `window.__ZEDUV_IPC__`: it
// answers the commands the pages use the way the core does (settings, library, statistics), keeps
// every call, and lets a test make a command fail or answer late. Events go to the page's
// listeners as the shell delivers them.
import { defaultSettings as coreDefaults, type BreathCyclePreset, type Playlist, type Settings } from '../lib/bindings';
import type { EventRecord } from '../lib/ipc';

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>, core: FakeCore) => unknown;

/** A fresh profile's settings, as the core reads them; a copy the caller may change. */
export function defaultSettings(): Settings {
  return clone(coreDefaults);
}

export function builtinPresets(): BreathCyclePreset[] {
  const p = (id: number, label: string, key: BreathCyclePreset['builtin_key'], [a, b, c, d]: number[]) => ({
    id,
    label,
    description: '',
    pattern: { inhale: a, hold_in: b, exhale: c, hold_out: d },
    builtin_key: key,
  });
  return [
    p(1, 'Just Breathe (Coherence)', 'just_breathe', [5, 0, 5, 0]),
    p(2, 'Box Breath', 'box', [4, 4, 4, 4]),
    p(3, '4-7-8', '4_7_8', [4, 7, 8, 0]),
    p(4, 'Trikona A', 'trikona_a', [4, 4, 4, 0]),
    p(5, 'Trikona B', 'trikona_b', [4, 0, 4, 4]),
  ];
}

const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

// The one rule the tests need of the core's validation; its text is the core's.
function validate(settings: Settings): string | null {
  const interval = settings.scheduler.interval;
  if (interval.mode === 'fixed' && (interval.minutes < 1 || interval.minutes > 90)) {
    return `scheduler.interval.minutes must be between 1 and 90, was ${interval.minutes}`;
  }
  return null;
}

export class FakeCore {
  settings: Settings = defaultSettings();
  presets: BreathCyclePreset[] = builtinPresets();
  playlists: Playlist[] = [];
  /** What the page kept of itself (as the core keeps it across a release of the page). */
  pageState: string | null = null;
  distribution: 'BuiltInUpdater' | 'MacAppStore' | 'SystemPackages' = 'BuiltInUpdater';
  readonly calls: Call[] = [];
  readonly logs: { level: number; message: string; location?: string }[] = [];
  readonly label: string;
  readonly os: string;

  private readonly answers = new Map<string, Answer>();
  private readonly failures = new Map<string, { error: string; times: number }>();
  private readonly delays = new Map<string, number[]>();
  private readonly listeners = new Map<string, Map<number, (record: EventRecord<unknown>) => void>>();
  private nextListener = 1;
  /** The page's open streaming channels, by id. */
  readonly channels = new Map<number, { onmessage: (message: unknown) => void }>();
  private nextChannel = 1;

  constructor({ label = 'settings', os = 'linux' } = {}) {
    this.label = label;
    this.os = os;
    this.answer('plugin:app|version', () => '1.6.2');
    this.answer('plugin:app|name', () => 'Zeduv');
    this.answer('plugin:log|log', (args) => {
      this.logs.push(args as FakeCore['logs'][number]);
      return null;
    });
    this.answer('load_settings', () => clone(this.settings));
    this.answer('save_settings', (args) => {
      const next = args.newSettings as Settings;
      const error = validate(next);
      if (error) throw error;
      this.settings = clone(next);
      // The core announces every accepted change, to every window, after applying it.
      queueMicrotask(() => this.emit('settings-changed', null));
      return null;
    });
    this.answer('breath_cycle_preset_find_all', () => clone(this.presets));
    this.answer('playlist_find_all', () => clone(this.playlists));
    this.answer('page_state_save', (args) => {
      this.pageState = String(args.state);
      return null;
    });
    this.answer('page_state_load', () => this.pageState);
    this.answer('get_distribution_platform', () => this.distribution);
    this.answer('get_todays_streak_completion_progress', () => ({
      MinSessionCount: { target: 3, current: 0, progress: 0 },
    }));
    this.answer('get_streaks_aggregation', () => ({
      streaks: { streaks: [] },
      computed: { current_streak: null, longest_streak: null },
    }));
  }

  /** Puts this core behind `window.__ZEDUV_IPC__`. */
  install(): this {
    const core = this;
    window.__ZEDUV_IPC__ = {
      invoke: (command: string, args?: unknown) => core.invoke(command, (args ?? {}) as Record<string, unknown>),
      listen: async (event: string, handler: (record: EventRecord<unknown>) => void) => {
        const id = core.nextListener++;
        if (!core.listeners.has(event)) core.listeners.set(event, new Map());
        core.listeners.get(event)!.set(id, handler);
        await core.invoke('plugin:event|listen', { event, handler: id });
        return async () => {
          if (!core.listeners.get(event)?.delete(id)) return;
          await core.invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
        };
      },
      emit: async (event: string, payload?: unknown) => {
        await core.invoke('plugin:event|emit', { event, payload: payload ?? null });
        core.emit(event, payload ?? null);
      },
      channel: (onmessage: (message: unknown) => void) => {
        const id = core.nextChannel++;
        const channel = {
          id,
          onmessage,
          close: () => void core.channels.delete(id),
          toJSON: () => `__CHANNEL__:${id}`,
        };
        core.channels.set(id, channel);
        return channel;
      },
      label: core.label,
      os: core.os,
    };
    return this;
  }

  /** Replaces the answer of `command`. */
  answer(command: string, fn: Answer): this {
    this.answers.set(command, fn);
    return this;
  }

  /** The next `times` calls of `command` reject with `error`. */
  fail(command: string, error: string, times = Infinity): this {
    this.failures.set(command, { error, times });
    return this;
  }

  /** The next calls of `command` answer after these delays (ms, one per call, in order). */
  delay(command: string, ...ms: number[]): this {
    this.delays.set(command, [...(this.delays.get(command) ?? []), ...ms]);
    return this;
  }

  /** Calls of `command` (or of every command) so far. */
  callsOf(command?: string): Call[] {
    return command ? this.calls.filter((c) => c.command === command) : this.calls;
  }

  /** How many listeners the page holds for `event`. */
  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Sends a message on the channel a command was given (its argument as the page sent it). */
  send(channelArg: unknown, message: unknown): boolean {
    const text = JSON.parse(JSON.stringify(channelArg)) as unknown;
    const id = Number(String(text).replace('__CHANNEL__:', ''));
    const channel = this.channels.get(id);
    channel?.onmessage(clone(message));
    return !!channel;
  }

  /** Delivers an event from the core to the page's listeners. */
  emit(event: string, payload: unknown): void {
    for (const [id, handler] of [...(this.listeners.get(event) ?? [])]) {
      try {
        handler({ event, id, payload: clone(payload) });
      } catch (e) {
        console.error(e);
      }
    }
  }

  private async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args: clone(args) });
    const wait = this.delays.get(command)?.shift();
    if (wait !== undefined) await new Promise((r) => setTimeout(r, wait));
    else await Promise.resolve();
    const failure = this.failures.get(command);
    if (failure && failure.times > 0) {
      failure.times -= 1;
      throw failure.error;
    }
    if (command.startsWith('plugin:event|')) return command.endsWith('|listen') ? args.handler : null;
    const answer = this.answers.get(command);
    if (!answer) throw `Command ${command} not found`;
    return clone(await answer(args, this));
  }
}
