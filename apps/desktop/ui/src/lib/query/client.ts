// derar-query: the page's own cache of the core's read commands, one client per window. A query
// is one cached result under a key; observers subscribe to it, the client fetches it when first
// needed, retries a failed fetch with a growing delay, marks it stale, refetches it on focus, on
// reconnect, on a timer or when told to, and lets the page write data into it.

export const STALE_TIME = 0;
export const RETRY_COUNT = 3;
export const RETRY_DELAY = 1000;

export type QueryKey = readonly unknown[];
export type QueryStatus = 'idle' | 'loading' | 'success' | 'error';
export type FetchStatus = 'fetching' | 'idle';
type Retry = boolean | number | ((failureCount: number, error: unknown) => boolean);
type RetryDelay = number | ((failureCount: number, error: unknown) => number);

export interface QueryFunctionContext {
  queryKey: QueryKey;
  signal: AbortSignal;
  meta: Record<string, unknown> | undefined;
}

export interface QueryOptions<T = unknown> {
  queryKey: QueryKey;
  queryFn?: (context: QueryFunctionContext) => T | Promise<T>;
  meta?: Record<string, unknown>;
  staleTime?: number;
  retry?: Retry;
  retryDelay?: RetryDelay;
  refetchInterval?: number;
  initialData?: T | (() => T);
  initialDataUpdatedAt?: number;
  enabled?: boolean;
  refetchOnMount?: boolean;
  refetchOnWindowFocus?: boolean;
  refetchOnReconnect?: boolean;
  onSuccess?: (data: T) => void;
  onError?: (error: unknown) => void;
  onSettled?: (data: T | undefined, error: unknown) => void;
}

export interface QueryState<T = unknown> {
  status: QueryStatus;
  fetchStatus: FetchStatus;
  data: T | undefined;
  dataUpdatedAt: number;
  error: unknown;
  errorUpdatedAt: number;
  failureReason: unknown;
  failureCount: number;
  isInvalidated: boolean;
}

export interface QueryResult<T = unknown> {
  data: T | undefined;
  error: unknown;
  status: QueryStatus;
  fetchStatus: FetchStatus;
  dataUpdatedAt: number;
  errorUpdatedAt: number;
  failureCount: number;
  isLoading: boolean;
  isError: boolean;
  isSuccess: boolean;
  isIdle: boolean;
  isFetching: boolean;
  isStale: boolean;
  refetch: () => Promise<QueryResult<T>>;
}

export interface QueryFilter {
  queryKey?: QueryKey;
  exact?: boolean;
  predicate?: (query: Query) => boolean;
}

type Listener = () => void;

// Plain objects at any depth are written with their members in name order, so that keys that
// differ only in member order are the same key.
function stableJson(value: unknown): string {
  return JSON.stringify(value, (_k, v: unknown) => {
    if (v && typeof v === 'object' && !Array.isArray(v) && Object.getPrototypeOf(v) === Object.prototype) {
      const sorted: Record<string, unknown> = {};
      for (const k of Object.keys(v).sort()) sorted[k] = (v as Record<string, unknown>)[k];
      return sorted;
    }
    return v;
  });
}

export function hashKey(key: QueryKey): string {
  return 'derar-query:' + stableJson(key);
}

/** Whether `key` is `filter` (exact) or begins with its elements. */
export function matchesKey(key: QueryKey, filter: QueryKey, exact = false): boolean {
  if (exact) return hashKey(key) === hashKey(filter);
  if (filter.length > key.length) return false;
  return filter.every((element, i) => stableJson(element) === stableJson(key[i]));
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export class Query<T = unknown> {
  readonly queryKey: QueryKey;
  readonly queryHash: string;
  options: QueryOptions<T>;
  state: QueryState<T>;
  private readonly listeners = new Set<Listener>();
  private running: Promise<QueryResult<T>> | null = null;
  private abort: AbortController | null = null;
  private interval: ReturnType<typeof setInterval> | null = null;

  constructor(
    options: QueryOptions<T>,
    private readonly onChange: (query: Query<T>) => void,
  ) {
    this.queryKey = options.queryKey;
    this.queryHash = hashKey(options.queryKey);
    this.options = options;
    const hasInitial = options.initialData !== undefined;
    const initial = typeof options.initialData === 'function' ? (options.initialData as () => T)() : options.initialData;
    this.state = {
      status: hasInitial ? 'success' : 'idle',
      fetchStatus: 'idle',
      data: initial,
      dataUpdatedAt: hasInitial ? (options.initialDataUpdatedAt ?? Date.now()) : 0,
      error: null,
      errorUpdatedAt: 0,
      failureReason: null,
      failureCount: 0,
      isInvalidated: false,
    };
  }

  get observerCount(): number {
    return this.listeners.size;
  }

  /** A query counts as active while anything observes it. */
  isActive(): boolean {
    return this.listeners.size > 0;
  }

  isStale(): boolean {
    if (this.state.isInvalidated || this.state.status !== 'success') return true;
    const staleTime = this.options.staleTime ?? STALE_TIME;
    return Number.isFinite(staleTime) && Date.now() - this.state.dataUpdatedAt > staleTime;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    this.startInterval();
    return () => {
      this.listeners.delete(listener);
    };
  }

  setOptions(options: Partial<QueryOptions<T>>): void {
    const defined = Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined));
    this.options = { ...this.options, ...defined };
    this.startInterval();
  }

  /** The result for `s`, the query's state now unless a state read earlier is given. */
  result(s: QueryState<T> = this.state): QueryResult<T> {
    return {
      data: s.data,
      error: s.error,
      status: s.status,
      fetchStatus: s.fetchStatus,
      dataUpdatedAt: s.dataUpdatedAt,
      errorUpdatedAt: s.errorUpdatedAt,
      failureCount: s.failureCount,
      isLoading: s.status === 'loading' && s.fetchStatus === 'fetching',
      isError: s.status === 'error',
      isSuccess: s.status === 'success',
      isIdle: s.status === 'idle',
      isFetching: s.fetchStatus === 'fetching',
      isStale: this.isStale(),
      refetch: () => this.fetch(),
    };
  }

  setData(updater: T | ((old: T | undefined) => T)): void {
    const data = typeof updater === 'function' ? (updater as (old: T | undefined) => T)(this.state.data) : (updater as T);
    this.update({ data, dataUpdatedAt: Date.now(), status: 'success' });
  }

  invalidate(): void {
    this.update({ isInvalidated: true });
  }

  /** Runs the fetch, or joins the one already running. Never rejects. */
  fetch(): Promise<QueryResult<T>> {
    if (this.running) return this.running;
    const fn = this.options.queryFn;
    if (!fn) {
      this.update({ status: 'error', fetchStatus: 'idle', error: new Error('No query function provided') });
      return Promise.resolve(this.result());
    }
    this.running = this.run(fn).finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private async run(fn: NonNullable<QueryOptions<T>['queryFn']>): Promise<QueryResult<T>> {
    this.abort = new AbortController();
    const signal = this.abort.signal;
    this.update({ fetchStatus: 'fetching', ...(this.state.status === 'idle' ? { status: 'loading' as const } : {}) });
    let failures = 0;
    for (;;) {
      try {
        const data = await fn({ queryKey: this.queryKey, signal, meta: this.options.meta });
        this.update({
          data,
          dataUpdatedAt: Date.now(),
          error: null,
          errorUpdatedAt: 0,
          failureReason: null,
          failureCount: 0,
          isInvalidated: false,
          status: 'success',
          fetchStatus: 'idle',
        });
        this.call(() => this.options.onSuccess?.(data));
        this.call(() => this.options.onSettled?.(data, null));
        return this.result();
      } catch (error) {
        failures += 1;
        if (this.mayRetry(failures, error)) {
          await sleep(this.retryDelay(failures, error));
          continue;
        }
        this.update({
          error,
          errorUpdatedAt: Date.now(),
          failureReason: error,
          failureCount: this.state.failureCount + 1,
          status: 'error',
          fetchStatus: 'idle',
        });
        this.call(() => this.options.onError?.(error));
        this.call(() => this.options.onSettled?.(undefined, error));
        return this.result();
      }
    }
  }

  private mayRetry(failures: number, error: unknown): boolean {
    const retry = this.options.retry ?? RETRY_COUNT;
    if (typeof retry === 'function') return retry(failures, error);
    if (retry === false) return false;
    const attempts = retry === true ? RETRY_COUNT : retry;
    return failures < attempts;
  }

  private retryDelay(failures: number, error: unknown): number {
    const delay = this.options.retryDelay ?? RETRY_DELAY;
    if (typeof delay === 'function') return delay(failures, error);
    return Math.min(delay * 2 ** failures + Math.random() * RETRY_DELAY, RETRY_DELAY * 10);
  }

  private startInterval(): void {
    const every = this.options.refetchInterval;
    if (this.interval !== null || !every || every <= 0) return;
    this.interval = setInterval(() => {
      if (this.isActive()) void this.fetch();
    }, every);
  }

  private update(patch: Partial<QueryState<T>>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) this.call(listener);
    this.call(() => this.onChange(this));
  }

  private call(fn: () => void): void {
    try {
      fn();
    } catch {
      // One failing observer does not stop the others.
    }
  }
}

export interface QueryClientOptions {
  /** Records the cache's log of fetch and cache events (developer aid; off in the application). */
  devtools?: boolean;
}

export class QueryClient {
  private readonly queries = new Map<string, Query<unknown>>();
  private readonly listeners = new Set<Listener>();
  private readonly devtools: boolean;
  readonly log: { at: number; message: string; key?: string }[] = [];
  readonly counters = { hits: 0, misses: 0 };

  constructor(options: QueryClientOptions = {}) {
    this.devtools = options.devtools ?? false;
    this.record('QueryClient initialized');
  }

  /** Every query, in the order they were created. */
  getAll(): Query<unknown>[] {
    return [...this.queries.values()];
  }

  find<T>(key: QueryKey): Query<T> | undefined {
    return this.queries.get(hashKey(key)) as Query<T> | undefined;
  }

  /** The query of the options' key, created (and observed by the client) when there is none. */
  getQuery<T>(options: QueryOptions<T>): Query<T> {
    const existing = this.find<T>(options.queryKey);
    if (existing) {
      this.counters.hits += 1;
      this.record('Cache hit', existing.queryHash);
      return existing;
    }
    this.counters.misses += 1;
    const query = this.create(options);
    this.record('Cache miss - Query created', query.queryHash);
    query.subscribe(() => this.notify());
    return query;
  }

  getQueryData<T>(key: QueryKey): T | undefined {
    return this.find<T>(key)?.state.data;
  }

  /** Writes data into the key's query, creating it (unobserved, without a fetch function) if need be. */
  setQueryData<T>(key: QueryKey, updater: T | ((old: T | undefined) => T)): void {
    const query = this.find<T>(key) ?? this.create<T>({ queryKey: key });
    query.setData(updater);
    this.record('Data updated manually', query.queryHash);
  }

  invalidateQueries(filter: QueryFilter = {}): void {
    for (const query of this.match(filter)) {
      query.invalidate();
      this.record('Query invalidated', query.queryHash);
    }
  }

  /** Fetches every matching active query; resolves when all have settled. */
  async refetchQueries(filter: QueryFilter = {}): Promise<void> {
    await Promise.all(
      this.match(filter)
        .filter((q) => q.isActive())
        .map((q) => q.fetch()),
    );
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** The window gained focus: refetch the active stale queries that allow it. */
  onFocus(): void {
    for (const q of this.getAll()) {
      if (q.isActive() && q.isStale() && q.options.refetchOnWindowFocus !== false) void q.fetch();
    }
  }

  /** The network came back: refetch the active queries that allow it, stale or not. */
  onOnline(): void {
    for (const q of this.getAll()) {
      if (q.isActive() && q.options.refetchOnReconnect !== false) void q.fetch();
    }
  }

  /** A snapshot of every query for developer tools. */
  snapshot() {
    return {
      queries: this.getAll().map((q) => ({
        queryKey: q.queryKey,
        queryHash: q.queryHash,
        state: q.state,
        observers: q.observerCount,
        isStale: q.isStale(),
        isActive: q.isActive(),
      })),
      log: this.log,
      counters: this.counters,
    };
  }

  private create<T>(options: QueryOptions<T>): Query<T> {
    const query = new Query<T>(options, (q) => this.changed(q as Query<unknown>));
    this.queries.set(query.queryHash, query as Query<unknown>);
    return query;
  }

  private match(filter: QueryFilter): Query<unknown>[] {
    return this.getAll().filter(
      (q) => (!filter.queryKey || matchesKey(q.queryKey, filter.queryKey, filter.exact)) && (!filter.predicate || filter.predicate(q)),
    );
  }

  private changed(query: Query<unknown>): void {
    if (query.state.fetchStatus === 'fetching' && query.state.status !== 'success') {
      this.record('Fetching started', query.queryHash);
    }
    // The developer hook: every change, as a window message that nothing in the page reads.
    if (typeof window !== 'undefined') {
      window.postMessage({ type: 'derar-query:devtools-update', payload: this.snapshot(), source: 'derar-query' }, '*');
    }
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // ignored, as for query observers
      }
    }
  }

  private record(message: string, key?: string): void {
    if (!this.devtools) return;
    this.log.push({ at: Date.now(), message, key });
    if (this.log.length > 100) this.log.shift();
  }
}
