// Driving the settings window the way a user does: real WebDriver clicks and keys on elements
// found by their accessible names, and what the program leaves behind (settings.json, the log,
// zeduv.db read with sqlite3).
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'webdriverio';
import { waitFor as harnessWaitFor } from './harness.mjs';
import { inWindow } from './webdriver.mjs';

// The pages of a Debug build on a machine shared with other builds can take many seconds for one
// step; a condition that never comes still fails, only later.
export const waitFor = (probe, options = {}) => harnessWaitFor(probe, { timeoutMs: 60000, ...options });

export function settingsUi(session, driven) {
  const run = async (fn, ...args) => {
    const answer = await inWindow(driven, 'settings', fn, ...args);
    if ('err' in answer) throw new Error(answer.err);
    return answer.ok;
  };

  // Marks the element a finder picks (inside the page) and hands back its WebDriver element. The
  // finder's source goes into the script WebDriver runs: the page's content security policy
  // refuses building a function from a string inside the page.
  let marks = 0;
  const mark = async (finder, ...args) => {
    const id = `m${++marks}`;
    const source = `(mid, a) => {
      const find = (${finder.toString()});
      const el = find(...a);
      if (!el) return false;
      el.setAttribute('data-wd', mid);
      return true;
    }`;
    await waitFor(() => run({ toString: () => source }, id, args), {
      what: `${finder.toString().slice(0, 80)} ${JSON.stringify(args)}`,
    });
    return driven.browser.$(`[data-wd="${id}"]`);
  };

  // The visible control whose accessible name (label or text) is `name`.
  const named = (name, role = 'button') => {
    const visible = (el) => el.getClientRects().length > 0;
    const byId = (ids) => ids && ids.split(' ').map((id) => document.getElementById(id)?.textContent ?? '').join(' ');
    const label = (el) =>
      (
        el.getAttribute('aria-label') ||
        byId(el.getAttribute('aria-labelledby')) ||
        (el.id && document.querySelector(`label[for="${el.id}"]`)?.textContent) ||
        el.textContent ||
        ''
      ).trim();
    const selector = role === 'button' ? 'button, [role=button]' : `[role=${role}]`;
    return [...document.querySelectorAll(selector)].find((el) => visible(el) && label(el) === name) ?? null;
  };

  const ui = {
    run,
    mark,
    async click(name, role = 'button') {
      const el = await mark(named, name, role);
      await el.waitForClickable({ timeout: 60000 });
      await el.click();
    },
    async clickText(text) {
      const el = await mark(
        (t) => [...document.querySelectorAll('button, a, [role=option]')].find((b) => b.getClientRects().length && b.textContent.trim().startsWith(t)) ?? null,
        text,
      );
      await el.click();
    },
    /** Focuses the slider labelled `label` and presses `keys` in one quick burst. */
    async slide(label, keys) {
      await mark((l) => document.querySelector(`[role=slider][aria-label="${l}"]`), label);
      await run((l) => document.querySelector(`[role=slider][aria-label="${l}"]`).focus({ preventScroll: true }), label);
      await ui.press(keys);
    },
    /** Presses and releases each key in turn, in one action sequence. */
    async press(keys) {
      const action = driven.browser.action('key');
      for (const k of keys) action.down(Key[k] ?? k).up(Key[k] ?? k);
      await action.perform();
    },
    sliderValue: (label) => run((l) => Number(document.querySelector(`[role=slider][aria-label="${l}"]`)?.getAttribute('aria-valuenow')), label),
    async type(selector, text) {
      // A dialog still opening can swap its field for a new one between the click and the
      // selection: find and press it again until the selection took.
      let el;
      await waitFor(
        async () => {
          el = await mark((s) => document.querySelector(s), selector);
          await el.click();
          return run((s) => {
            const input = document.querySelector(s);
            if (!input) return false;
            input.focus();
            input.select?.();
            return document.activeElement === input;
          }, selector);
        },
        { what: `the field ${selector}` },
      );
      await driven.browser.keys(['Control', 'a']);
      await ui.press(['Backspace']);
      if (text) await el.addValue(text);
    },
    /** Goes to `route` and waits until its section alone is drawn (the one left fades out first). */
    async go(route) {
      await run((r) => (location.hash = r), route);
      await waitFor(
        () =>
          run(() => {
            if (!document.querySelector('[data-settings-view]')) return true;
            const shown = [...document.querySelectorAll('[data-section]')];
            const key = location.hash.replace(/^#\/?/, '').split('/')[0];
            return shown.length === 1 && shown[0].dataset.section === key;
          }),
        { what: `the section of ${route} alone` },
      );
    },
    hash: () => run(() => location.hash),
    text: () => run(() => document.body.innerText),
    async waitText(text, what = text) {
      await waitFor(async () => (await ui.text()).includes(text), { what });
    },
    settings() {
      const file = join(session.dataDir, 'settings.json');
      return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
    },
    async waitSettings(probe, what) {
      return waitFor(() => {
        const s = ui.settings();
        return s && probe(s) ? s : null;
      }, { what });
    },
    savedCount: () => session.readLog().split('\n').filter((l) => l.includes('settings saved to')).length,
    sql(query) {
      return execFileSync('sqlite3', ['-json', join(session.dataDir, 'zeduv.db'), query], { encoding: 'utf8' }).trim();
    },
    rows(query) {
      const out = ui.sql(query);
      return out ? JSON.parse(out) : [];
    },
  };
  return ui;
}
