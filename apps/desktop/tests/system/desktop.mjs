// What a desktop shows of the program: its top-level windows on the X display, the window that
// has the keyboard focus, and its log lines.
import { execFileSync } from 'node:child_process';

const stamp = String.raw`^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]`;

// A whole log line at `level` with `target` whose message matches the pattern `text`.
export const logLine = (level, target, text) =>
  new RegExp(`${stamp}\\[${level}\\]\\[${target}\\] ${text}$`, 'm');

// Regular-expression text matching `text` literally.
export const literal = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Where the first line matching `re` starts in `log`, or -1.
export function lineIndex(log, re) {
  const m = re.exec(log);
  return m ? m.index : -1;
}

const x11 = (env, command, args) =>
  execFileSync(command, args, { env: { ...env, LC_ALL: 'C.UTF-8' }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });

// The top-level window titled `title`: { id, mapped }, or null when there is none.
export function windowInfo(env, title) {
  const tree = x11(env, 'xwininfo', ['-root', '-tree']);
  const line = tree.split('\n').find((l) => /^\s*0x[0-9a-f]+ "(.*)":/.exec(l)?.[1] === title);
  if (!line) return null;
  const id = /^\s*(0x[0-9a-f]+)/.exec(line)[1];
  const text = x11(env, 'xwininfo', ['-id', id]);
  return { id, mapped: /Map State:\s+IsViewable/.test(text) };
}

// The title of the window that has the keyboard focus, or null when none has it.
export function activeWindowTitle(env) {
  try {
    return x11(env, 'xdotool', ['getactivewindow', 'getwindowname']).trim();
  } catch {
    return null;
  }
}
