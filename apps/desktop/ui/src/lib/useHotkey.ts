// One key combination bound to an action on the window's key presses.
import { useEffect, useLayoutEffect, useRef } from 'react';

export interface Combination {
  shift: boolean;
  ctrl: boolean;
  alt: boolean;
  meta: boolean;
  /** The one other key, lower case; none for a combination of modifiers only. */
  key: string | null;
}

const MODIFIERS: Record<string, 'shift' | 'ctrl' | 'alt' | 'meta'> = {
  shift: 'shift',
  ctrl: 'ctrl',
  control: 'ctrl',
  alt: 'alt',
  option: 'alt',
  opt: 'alt',
  meta: 'meta',
  cmd: 'meta',
  command: 'meta',
  super: 'meta',
  win: 'meta',
};

const ALIASES: Record<string, string> = {
  space: ' ',
  spacebar: ' ',
  esc: 'escape',
  return: 'enter',
  del: 'delete',
  up: 'arrowup',
  down: 'arrowdown',
  left: 'arrowleft',
  right: 'arrowright',
  plus: '+',
};

export function isApple(nav: Pick<Navigator, 'platform' | 'userAgent'> = navigator): boolean {
  return /Mac|iPhone|iPad|iPod/.test(nav.platform || nav.userAgent);
}

export function parseCombination(keys: readonly string[], apple = isApple()): Combination {
  const combo: Combination = { shift: false, ctrl: false, alt: false, meta: false, key: null };
  const others: string[] = [];
  for (const raw of keys) {
    const name = raw.toLowerCase();
    if (name === 'mod') combo[apple ? 'meta' : 'ctrl'] = true;
    else if (name in MODIFIERS) combo[MODIFIERS[name]] = true;
    else others.push(raw);
  }
  if (others.length > 1) console.warn(`useHotkey: only one non-modifier key is supported, got [${others.join(', ')}]`);
  const last = others.at(-1)?.toLowerCase();
  combo.key = last === undefined ? null : (ALIASES[last] ?? last);
  return combo;
}

const MODIFIER_KEYS = new Set(['shift', 'control', 'alt', 'meta', 'os']);

/** The key a physical key code names: "KeyQ" the letter, "Digit1" the digit, "Space" the space. */
function codeKey(code: string): string | null {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit\d$/.test(code)) return code.slice(5);
  if (code === 'Space') return ' ';
  return null;
}

export function matches(combo: Combination, e: KeyboardEvent): boolean {
  if (e.shiftKey !== combo.shift || e.ctrlKey !== combo.ctrl || e.altKey !== combo.alt || e.metaKey !== combo.meta) return false;
  const key = e.key.toLowerCase();
  if (combo.key === null) return MODIFIER_KEYS.has(key);
  return key === combo.key || codeKey(e.code) === combo.key;
}

function inTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    target.isContentEditable
  );
}

export interface HotkeyOptions {
  enableOnInputs?: boolean;
  allowRepeat?: boolean;
  preventDefault?: boolean;
  enabled?: boolean;
  event?: 'keydown' | 'keyup';
  target?: EventTarget;
}

export function useHotkey(keys: readonly string[], action: (e: KeyboardEvent) => void, options: HotkeyOptions = {}): void {
  const { enableOnInputs = false, allowRepeat = false, preventDefault = true, enabled = true, event = 'keydown', target } = options;
  const latest = useRef(action);
  useLayoutEffect(() => {
    latest.current = action;
  });
  const id = JSON.stringify(keys);
  useEffect(() => {
    if (!enabled) return;
    const combo = parseCombination(JSON.parse(id) as string[]);
    const on = target ?? window;
    const listener = (raw: Event) => {
      const e = raw as KeyboardEvent;
      if (e.isComposing || (e.repeat && !allowRepeat) || (!enableOnInputs && inTextEntry(e.target))) return;
      if (!matches(combo, e)) return;
      if (preventDefault) e.preventDefault();
      latest.current(e);
    };
    on.addEventListener(event, listener);
    return () => on.removeEventListener(event, listener);
  }, [id, enabled, event, target, allowRepeat, enableOnInputs, preventDefault]);
}
