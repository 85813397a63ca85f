import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { QueryClient, type QueryOptions, type QueryResult } from './client';

const ClientContext = createContext<QueryClient | null>(null);
let pageClient: QueryClient | null = null;

export function QueryClientProvider({ client, children }: { client: QueryClient; children: ReactNode }) {
  useEffect(() => {
    const focus = () => client.onFocus();
    const online = () => client.onOnline();
    window.addEventListener('focus', focus);
    window.addEventListener('online', online);
    return () => {
      window.removeEventListener('focus', focus);
      window.removeEventListener('online', online);
    };
  }, [client]);
  return <ClientContext.Provider value={client}>{children}</ClientContext.Provider>;
}

/** The provided client; without a provider, one client per page made on first use. */
export function useQueryClient(): QueryClient {
  const provided = useContext(ClientContext);
  if (provided) return provided;
  pageClient ??= new QueryClient();
  return pageClient;
}

export interface UseQueryOptions<T> extends QueryOptions<T> {
  client?: QueryClient;
}

export function useQuery<T>(options: UseQueryOptions<T>): QueryResult<T> {
  const fallback = useQueryClient();
  const client = options.client ?? fallback;
  const query = client.getQuery<T>(options);
  const latest = useRef(options);
  latest.current = options;

  // The observer's options go over the query's on mount and when the timing options change.
  useEffect(() => {
    query.setOptions(latest.current);
  }, [query, options.staleTime, options.retry, options.retryDelay]);

  const subscribe = useCallback((onChange: () => void) => query.subscribe(onChange), [query]);
  // The state object is replaced on every change, so it is the snapshot's identity.
  const state = useSyncExternalStore(subscribe, () => query.state);

  useEffect(() => {
    const { enabled, refetchOnMount } = latest.current;
    if (enabled === false) return;
    if (query.state.status === 'idle' || (refetchOnMount && query.isStale())) void query.fetch();
  }, [query, options.enabled, options.refetchOnMount]);

  return useMemo(() => query.result(state), [query, state]);
}

export type MutationStatus = 'idle' | 'loading' | 'success' | 'error';

export interface MutationState<TData, TVariables> {
  data: TData | undefined;
  error: unknown;
  variables: TVariables | undefined;
  status: MutationStatus;
  submittedAt: number;
  failureCount: number;
}

interface MutationCallbacks<TData, TVariables> {
  onSuccess?: (data: TData, variables: TVariables) => unknown;
  onError?: (error: unknown, variables: TVariables) => unknown;
  onSettled?: (data: TData | undefined, error: unknown, variables: TVariables) => unknown;
}

export interface UseMutationOptions<TData, TVariables, TContext = unknown> {
  mutationFn: (variables: TVariables) => Promise<TData>;
  onMutate?: (variables: TVariables) => TContext | Promise<TContext>;
  onSuccess?: (data: TData, variables: TVariables, context: TContext | undefined) => unknown;
  onError?: (error: unknown, variables: TVariables, context: TContext | undefined) => unknown;
  onSettled?: (data: TData | undefined, error: unknown, variables: TVariables, context: TContext | undefined) => unknown;
}

const idle = {
  data: undefined,
  error: null,
  variables: undefined,
  status: 'idle' as const,
  submittedAt: 0,
  failureCount: 0,
};

export function useMutation<TData, TVariables = void, TContext = unknown>(options: UseMutationOptions<TData, TVariables, TContext>) {
  const [state, setState] = useState<MutationState<TData, TVariables>>(idle);
  const latest = useRef(options);
  latest.current = options;

  const mutateAsync = useCallback(async (variables: TVariables, callbacks: MutationCallbacks<TData, TVariables> = {}): Promise<TData> => {
    const o = latest.current;
    setState((s) => ({ ...s, status: 'loading', variables, submittedAt: Date.now(), error: null }));
    let context: TContext | undefined;
    try {
      context = await o.onMutate?.(variables);
      const data = await o.mutationFn(variables);
      setState((s) => ({ ...s, status: 'success', data }));
      await o.onSuccess?.(data, variables, context);
      await callbacks.onSuccess?.(data, variables);
      await o.onSettled?.(data, null, variables, context);
      await callbacks.onSettled?.(data, null, variables);
      return data;
    } catch (error) {
      setState((s) => ({ ...s, status: 'error', error, failureCount: s.failureCount + 1 }));
      await o.onError?.(error, variables, context);
      await callbacks.onError?.(error, variables);
      await o.onSettled?.(undefined, error, variables, context);
      await callbacks.onSettled?.(undefined, error, variables);
      throw error;
    }
  }, []);
  const mutate = useCallback(
    (variables: TVariables, callbacks?: MutationCallbacks<TData, TVariables>) => {
      mutateAsync(variables, callbacks).catch(() => {});
    },
    [mutateAsync],
  );
  const reset = useCallback(() => setState(idle), []);

  return {
    ...state,
    isIdle: state.status === 'idle',
    isLoading: state.status === 'loading',
    isSuccess: state.status === 'success',
    isError: state.status === 'error',
    mutateAsync,
    mutate,
    reset,
  };
}
