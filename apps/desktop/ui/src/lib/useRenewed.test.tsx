import { renderHook } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import { useRenewed } from './useRenewed';

describe('useRenewed', () => {
  it('keeps one value while the key holds and makes a new one in the render where it changes', () => {
    const [a, b] = [{}, {}];
    const view = renderHook(({ key }) => useRenewed(key, () => ({ madeFor: key })), {
      initialProps: { key: a },
      wrapper: StrictMode,
    });
    const first = view.result.current;
    view.rerender({ key: a });
    expect(view.result.current).toBe(first);

    view.rerender({ key: b });
    const second = view.result.current;
    expect(second).toEqual({ madeFor: b });
    view.rerender({ key: b });
    expect(view.result.current).toBe(second);
  });
});
