// The shell's bridge script (libs/platform/shell/src/bridge.js) as the shell injects it, run in a
// page of its own with a stand-in of WebKit's message handler playing the core.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { JSDOM, VirtualConsole } from 'jsdom';
import { describe, expect, it } from 'vitest';
import type { Bridge } from './bindings';

const source = readFileSync(resolve(__dirname, '../../../../../libs/platform/shell/src/bridge.js'), 'utf8');

interface Message {
  secret: string;
  cmd: string;
  args: string;
}

type Dispatch = (kind: string, id: number, index: number, name: string, data: string) => boolean;

// A page at `url` with the bridge injected; `answer` plays the core (a value answers, a thrown
// text rejects).
function page({ url = 'zeduv://localhost/index.html', answer = (_m: Message): unknown => null } = {}) {
  const errors: unknown[] = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('error', (e: unknown) => errors.push(e));
  const dom = new JSDOM('<!doctype html><p>page</p>', { url, runScripts: 'outside-only', virtualConsole });
  const sent: Message[] = [];
  const win = dom.window as unknown as Record<string, unknown> & { eval(code: string): unknown };
  win.webkit = {
    messageHandlers: {
      ipc: {
        postMessage(message: Message) {
          sent.push(message);
          try {
            return Promise.resolve(JSON.stringify({ ok: answer(message) ?? null }));
          } catch (err) {
            return Promise.resolve(JSON.stringify({ err }));
          }
        },
      },
    },
  };
  const config = { secret: 's3cret', label: 'settings', os: 'linux', handler: 'ipc', origin: 'zeduv://localhost' };
  win.eval(source.replace('__CONFIG__', JSON.stringify(config)));
  return {
    sent,
    commands: () => sent.map((m) => [m.cmd, JSON.parse(m.args)]),
    bridge: win.__ZEDUV_IPC__ as Bridge | undefined,
    dispatch: win.__ZEDUV_IPC_DISPATCH__ as Dispatch,
    errors,
  };
}

// The core's side of a listen: it answers with the handler id the page chose.
const core = (m: Message) => (m.cmd === 'plugin:event|listen' ? JSON.parse(m.args).handler : null);

describe('the bridge script', () => {
  it('exposes the bridge only in the top frame of an app page', () => {
    expect(page().bridge?.label).toBe('settings');
    expect(page().bridge?.os).toBe('linux');
    for (const url of ['https://localhost/index.html', 'zeduv://elsewhere/index.html', 'about:blank']) {
      expect(page({ url }).bridge, url).toBeUndefined();
    }
  });

  it('sends every call with the secret and the arguments as text, and passes answers and errors through', async () => {
    const p = page({
      answer: (m) => {
        if (m.cmd === 'fails') throw 'Command fails not found';
        return { echoed: JSON.parse(m.args) };
      },
    });
    await expect(p.bridge!.invoke('load_settings')).resolves.toEqual({ echoed: {} });
    await expect(p.bridge!.invoke('save', { newSettings: { a: 1 } })).resolves.toEqual({ echoed: { newSettings: { a: 1 } } });
    await expect(p.bridge!.invoke('fails', {})).rejects.toBe('Command fails not found');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(p.bridge!.invoke('save', cyclic)).rejects.toMatch(/cyclic|circular/i);
    expect(p.sent.map((m) => [m.secret, m.cmd, m.args])).toEqual([
      ['s3cret', 'load_settings', '{}'],
      ['s3cret', 'save', '{"newSettings":{"a":1}}'],
      ['s3cret', 'fails', '{}'],
    ]);
  });

  it('delivers an event to its listeners in the order they subscribed, each with its own id', async () => {
    const p = page({ answer: core });
    const seen: unknown[] = [];
    let late: (() => Promise<void>) | undefined;
    await p.bridge!.listen('settings-changed', (r) => {
      seen.push(['first', r]);
      // Changes made during a delivery take effect from the next one.
      void late?.();
      void p.bridge!.listen('settings-changed', (r2) => seen.push(['added', r2]));
    });
    await p.bridge!.listen('settings-changed', () => {
      throw new Error('a failing listener');
    });
    late = await p.bridge!.listen('settings-changed', (r) => seen.push(['third', r]));
    await p.bridge!.listen('data-changed', (r) => seen.push(['other', r]));

    expect(p.dispatch('event', 0, 0, 'settings-changed', '{"n":1}')).toBe(true);
    expect(seen).toEqual([
      ['first', { event: 'settings-changed', id: 1, payload: { n: 1 } }],
      ['third', { event: 'settings-changed', id: 3, payload: { n: 1 } }],
    ]);
    expect(p.errors).toEqual([expect.objectContaining({ message: 'a failing listener' })]);
    expect(p.dispatch('event', 0, 0, 'nobody-listens', 'null')).toBe(true);
  });

  it('removes a listener at once when unsubscribed and tells the core once', async () => {
    const p = page({ answer: core });
    const seen: unknown[] = [];
    const unlisten = await p.bridge!.listen('data-changed', (r) => seen.push(r));
    await unlisten();
    await unlisten();
    expect(p.dispatch('event', 0, 0, 'data-changed', 'null')).toBe(true);
    expect(seen).toEqual([]);
    expect(p.commands()).toEqual([
      ['plugin:event|listen', { event: 'data-changed', handler: 1 }],
      ['plugin:event|unlisten', { event: 'data-changed', eventId: 1 }],
    ]);
  });

  it('tells the core at once of the listeners a page sets up together, so held events keep their order', async () => {
    const p = page({ answer: () => null });
    const seen: string[] = [];
    // A window root subscribes to both reminder events in one go; the core hands over what it held
    // for either in the order it was sent only when it hears of both in one message.
    const both = Promise.all([
      p.bridge!.listen('reminder-triggered', () => seen.push('triggered')),
      p.bridge!.listen('reminder-closed', () => seen.push('closed')),
    ]);
    await both;
    expect(p.commands()).toEqual([
      [
        'plugin:event|listen',
        {
          listeners: [
            { event: 'reminder-triggered', handler: 1 },
            { event: 'reminder-closed', handler: 2 },
          ],
        },
      ],
    ]);
    p.dispatch('event', 0, 0, 'reminder-closed', 'null');
    p.dispatch('event', 0, 0, 'reminder-triggered', 'null');
    expect(seen).toEqual(['closed', 'triggered']);
  });

  it('keeps no listener when the core refuses the subscription', async () => {
    const p = page({
      answer: (m) => {
        if (m.cmd === 'plugin:event|listen') throw 'Command plugin:event|listen not allowed by ACL';
        return null;
      },
    });
    const seen: unknown[] = [];
    await expect(p.bridge!.listen('data-changed', (r) => seen.push(r))).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    p.dispatch('event', 0, 0, 'data-changed', 'null');
    expect(seen).toEqual([]);
  });

  it('delivers channel messages in their order, holding early ones, until the channel closes', () => {
    const p = page();
    const got: unknown[] = [];
    const channel = p.bridge!.channel((m) => got.push(m));
    expect(channel.toJSON()).toBe(`__CHANNEL__:${channel.id}`);
    expect(p.dispatch('channel', channel.id, 2, '', '"c"')).toBe(true);
    expect(p.dispatch('channel', channel.id, 1, '', '"b"')).toBe(true);
    expect(got).toEqual([]);
    expect(p.dispatch('channel', channel.id, 0, '', '"a"')).toBe(true);
    expect(got).toEqual(['a', 'b', 'c']);
    channel.close();
    expect(p.dispatch('channel', channel.id, 3, '', '"d"')).toBe(false);
    expect(p.dispatch('channel', 99, 0, '', '"x"')).toBe(false);
    expect(p.dispatch('other', 0, 0, '', 'null')).toBe(false);
    expect(got).toEqual(['a', 'b', 'c']);
  });
});
