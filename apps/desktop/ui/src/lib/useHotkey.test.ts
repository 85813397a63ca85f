import { describe, expect, test, vi } from 'vitest';
import { matches, parseCombination } from './useHotkey';

const press = (init: KeyboardEventInit) => new KeyboardEvent('keydown', init);

describe('hotkeys', () => {
  test.each([
    { keys: ['space'], init: { key: ' ', code: 'Space' }, hit: true },
    { keys: ['Space'], init: { key: 'Unidentified', code: 'Space' }, hit: true },
    { keys: ['esc'], init: { key: 'Escape' }, hit: true },
    { keys: ['escape'], init: { key: 'Escape', shiftKey: true }, hit: false },
    { keys: ['meta', 'q'], init: { key: 'q', metaKey: true }, hit: true },
    { keys: ['cmd', 'Q'], init: { key: 'Q', metaKey: true }, hit: true },
    // A layout whose Q key writes another letter still matches by its physical code.
    { keys: ['super', 'q'], init: { key: 'a', code: 'KeyQ', metaKey: true }, hit: true },
    { keys: ['meta', 'q'], init: { key: 'q' }, hit: false },
    { keys: ['ctrl', 'shift', '1'], init: { key: '!', code: 'Digit1', ctrlKey: true, shiftKey: true }, hit: true },
    { keys: ['plus'], init: { key: '+' }, hit: true },
    { keys: ['shift'], init: { key: 'Shift', shiftKey: true }, hit: true },
    { keys: ['shift'], init: { key: 'a', shiftKey: true }, hit: false },
  ])('$keys against $init: $hit', ({ keys, init, hit }) => {
    expect(matches(parseCombination(keys, false), press(init))).toBe(hit);
  });

  test('"mod" is meta on Apple systems and ctrl elsewhere; two plain keys warn and the last counts', () => {
    expect(parseCombination(['mod', 's'], true)).toMatchObject({ meta: true, ctrl: false, key: 's' });
    expect(parseCombination(['mod', 's'], false)).toMatchObject({ meta: false, ctrl: true, key: 's' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(parseCombination(['a', 'b'], false).key).toBe('b');
    expect(warn).toHaveBeenCalledWith('useHotkey: only one non-modifier key is supported, got [a, b]');
  });
});
