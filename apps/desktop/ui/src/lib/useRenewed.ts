import { useState } from 'react';

/**
 * A value made by `make` on the first render and made again, in the same render, each time `key`
 * changes identity; the same value in between (a memo may be dropped and made again at any time).
 */
export function useRenewed<T>(key: unknown, make: () => T): T {
  const [held, setHeld] = useState(() => ({ key, value: make() }));
  if (Object.is(held.key, key)) return held.value;
  const next = { key, value: make() };
  setHeld(next);
  return next.value;
}
