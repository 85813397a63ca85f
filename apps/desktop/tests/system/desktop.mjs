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

const pause = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

// Runs `read` again when it fails: a window that goes away while xwininfo walks the tree or reads
// it makes it fail with BadWindow (WebKit and the window manager create and destroy helper windows
// all the time).
function retried(read) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return read();
    } catch (err) {
      if (attempt >= 10) throw err;
      pause(50);
    }
  }
}

// The top-level windows of the display as { id, title, width, height }.
export function listWindows(env) {
  const tree = retried(() => x11(env, 'xwininfo', ['-root', '-tree']));
  const found = [];
  for (const line of tree.split('\n')) {
    const m = /^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+/.exec(line);
    if (m) found.push({ id: m[1], title: m[2], width: Number(m[3]), height: Number(m[4]) });
  }
  return found;
}

function readWindow(env, title) {
  const tree = x11(env, 'xwininfo', ['-root', '-tree']);
  const line = tree.split('\n').find((l) => /^\s*0x[0-9a-f]+ "(.*)":/.exec(l)?.[1] === title);
  if (!line) return null;
  const id = /^\s*(0x[0-9a-f]+)/.exec(line)[1];
  const text = x11(env, 'xwininfo', ['-id', id]);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)[1]);
  return {
    id,
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    mapped: /Map State:\s+IsViewable/.test(text),
  };
}

// The top-level window titled `title`: { id, x, y, width, height, mapped }, or null when there is
// none.
// The X ids of the program's main windows ("Zeduv") on screen; none while there is none (xdotool's
// search fails when nothing matches).
export function visibleWindows(env) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Zeduv$'], { env, encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export const windowInfo = (env, title) => retried(() => readWindow(env, title));

// The X map state of window `id`: "IsViewable", "IsUnMapped" or "IsUnviewable". Read again when
// the window manager's frame around it goes away while xwininfo reads the frame's geometry.
export const mapState = (env, id) =>
  retried(() => /Map State:\s+(\w+)/.exec(x11(env, 'xwininfo', ['-id', id]))[1]);

// The title of the window that has the keyboard focus, or null when none has it.
export function activeWindowTitle(env) {
  try {
    return x11(env, 'xdotool', ['getactivewindow', 'getwindowname']).trim();
  } catch {
    return null;
  }
}
