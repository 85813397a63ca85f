import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient, hashKey, matchesKey } from './client';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('query keys', () => {
  it('hash plain objects with their members in name order, at any depth', () => {
    expect(hashKey(['s', { b: 1, a: { d: 2, c: 3 } }])).toBe('derar-query:["s",{"a":{"c":3,"d":2},"b":1}]');
    expect(hashKey(['s', { b: 1, a: 2 }])).toBe(hashKey(['s', { a: 2, b: 1 }]));
  });

  it('match by whole elements, or exactly', () => {
    const cases: [unknown[], unknown[], boolean, boolean][] = [
      // key, filter, exact, matches
      [['session_streaks'], ['session_streaks'], false, true],
      [['session_streaks', { created_date_filter: null }], ['session_streaks'], false, true],
      [['session_streaks_x'], ['session_streaks'], false, false],
      [['session_streaks', { created_date_filter: null }], ['session_streaks'], true, false],
      [['breath_cycle_presets', 7], ['breath_cycle_presets'], false, true],
      [['s', { a: 1, b: 2 }], ['s', { b: 2, a: 1 }], true, true],
      [['s'], ['s', 1], false, false],
    ];
    for (const [key, filter, exact, expected] of cases) {
      expect(matchesKey(key, filter, exact), JSON.stringify([key, filter, exact])).toBe(expected);
    }
  });
});

describe('fetching', () => {
  it('tries a failing read three times over 6 to 8 s, then shows the error and keeps the last data', async () => {
    const client = new QueryClient();
    let calls = 0;
    let fail = false;
    const query = client.getQuery({
      queryKey: ['playlists'],
      queryFn: async () => {
        calls += 1;
        if (fail) throw 'Storage error: disk';
        return ['first'];
      },
    });
    await query.fetch();
    fail = true;
    calls = 0;
    const started = Date.now();
    let settled = false;
    const done = query.fetch().then((r) => {
      settled = true;
      return r;
    });
    await vi.advanceTimersByTimeAsync(5999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(2001);
    const result = await done;
    expect(calls).toBe(3);
    expect(Date.now() - started).toBeGreaterThanOrEqual(6000);
    expect(result).toMatchObject({ status: 'error', error: 'Storage error: disk', data: ['first'], failureCount: 1 });
  });

  it('joins concurrent fetches into one call, and a joined failure resolves with the error', async () => {
    const client = new QueryClient();
    let calls = 0;
    const query = client.getQuery({
      queryKey: ['x'],
      retry: false,
      queryFn: async () => {
        calls += 1;
        await new Promise((r) => setTimeout(r, 10));
        throw 'no';
      },
    });
    const [a, b] = [query.fetch(), client.refetchQueries({ queryKey: ['x'] })];
    await vi.advanceTimersByTimeAsync(10);
    await expect(a).resolves.toMatchObject({ status: 'error', error: 'no' });
    await expect(b).resolves.toBeUndefined();
    expect(calls).toBe(1);
  });

  it('retry rules: a count of attempts, a flag or a function', async () => {
    const cases: [unknown, number][] = [
      [false, 1],
      [true, 3],
      [0, 1],
      [1, 1],
      [2, 2],
      [(n: number) => n < 4, 4],
    ];
    for (const [retry, attempts] of cases) {
      const client = new QueryClient();
      let calls = 0;
      const q = client.getQuery({
        queryKey: ['k'],
        retry: retry as never,
        retryDelay: 1,
        queryFn: () => {
          calls += 1;
          throw new Error('x');
        },
      });
      const done = q.fetch();
      await vi.advanceTimersByTimeAsync(60_000);
      await done;
      expect(calls, String(retry)).toBe(attempts);
    }
  });

  it('a query without a fetch function fails at once with its own error', async () => {
    const client = new QueryClient();
    client.setQueryData(['s'], 1);
    const q = client.find(['t']) ?? client.getQuery({ queryKey: ['t'] });
    const result = await q.fetch();
    expect(result.status).toBe('error');
    expect((result.error as Error).message).toBe('No query function provided');
    expect(result.fetchStatus).toBe('idle');
  });
});

describe('the client', () => {
  it('writes data into a key nobody read, which is then a success without a fetch function', () => {
    const client = new QueryClient();
    client.setQueryData(['settings'], { a: 1 });
    expect(client.find(['settings'])!.state).toMatchObject({ status: 'success', data: { a: 1 } });
    client.setQueryData<{ a: number }>(['settings'], (old) => ({ a: (old?.a ?? 0) + 1 }));
    expect(client.getQueryData(['settings'])).toEqual({ a: 2 });
    expect(client.find(['settings'])!.isActive()).toBe(false);
  });

  it('invalidates by prefix, refetches only active queries, and a failing listener stops no other', async () => {
    const client = new QueryClient();
    const fetched: string[] = [];
    const make = (key: unknown[]) =>
      client.getQuery({ queryKey: key, staleTime: Infinity, queryFn: () => (fetched.push(JSON.stringify(key)), 1) });
    const list = make(['breath_cycle_presets']);
    const one = make(['breath_cycle_presets', 7]);
    const other = make(['playlists']);
    await Promise.all([list.fetch(), one.fetch(), other.fetch()]);
    fetched.length = 0;
    client.subscribe(() => {
      throw new Error('bad listener');
    });
    let heard = 0;
    client.subscribe(() => (heard += 1));
    client.invalidateQueries({ queryKey: ['breath_cycle_presets'], exact: true });
    expect([list.isStale(), one.isStale(), other.isStale()]).toEqual([true, false, false]);
    client.invalidateQueries({ queryKey: ['breath_cycle_presets'] });
    expect(one.isStale()).toBe(true);
    expect(heard).toBeGreaterThan(0);
    await client.refetchQueries({ queryKey: ['breath_cycle_presets'] });
    expect(fetched.sort()).toEqual(['["breath_cycle_presets",7]', '["breath_cycle_presets"]']);
    expect([list.isStale(), one.isStale()]).toEqual([false, false]);
  });

  it('refetches on a timer once per query, however often it is observed', async () => {
    const client = new QueryClient();
    let calls = 0;
    const options = { queryKey: ['toolgate'], refetchInterval: 2000, queryFn: () => ++calls };
    const q = client.getQuery(options);
    q.subscribe(() => {});
    q.setOptions(options);
    q.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(6000);
    expect(calls).toBe(3);
  });

  it('on focus refetches stale active queries; on reconnect every active one', async () => {
    const client = new QueryClient();
    const calls: string[] = [];
    const fresh = client.getQuery({ queryKey: ['fresh'], staleTime: Infinity, queryFn: () => calls.push('fresh') });
    const stale = client.getQuery({ queryKey: ['stale'], queryFn: () => calls.push('stale') });
    const off = client.getQuery({
      queryKey: ['off'],
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
      queryFn: () => calls.push('off'),
    });
    await Promise.all([fresh.fetch(), stale.fetch(), off.fetch()]);
    calls.length = 0;
    await vi.advanceTimersByTimeAsync(1);
    client.onFocus();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['stale']);
    calls.length = 0;
    client.onOnline();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.sort()).toEqual(['fresh', 'stale']);
  });
});
