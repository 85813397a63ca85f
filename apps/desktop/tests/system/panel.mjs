// A stand-in desktop panel for the tray: the fake_watcher program owns the status notifier
// watcher name on the session bus, so the program's tray icon registers with it; through it a test
// reads the icon's properties and its menu, and clicks menu items as a user of a panel does.
// Start it before the program, so that the icon finds a panel when it is made.
import { spawn } from 'node:child_process';
import { join, dirname } from 'node:path';
import { programPath, waitFor, within, exited } from './harness.mjs';

export async function startPanel(session) {
  const child = spawn(join(dirname(programPath), 'fake_watcher'), [], {
    env: session.env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const panel = new Panel(child);
  session.onStop(async () => {
    child.stdin.end();
    if (!(await within(exited(child), 3000))) child.kill('SIGKILL');
  });
  await waitFor(() => panel.ready, { what: 'the stand-in panel' });
  return panel;
}

// One menu entry: {id, label, enabled, visible, separator}.
function entry([id, props]) {
  return {
    id,
    label: props.label ?? '',
    enabled: props.enabled ?? true,
    visible: props.visible ?? true,
    separator: props.type === 'separator',
  };
}

export class Panel {
  constructor(child) {
    this.child = child;
    this.ready = false;
    this.waiting = [];
    let buf = '';
    child.stdout.on('data', (d) => {
      buf += d.toString();
      for (let nl = buf.indexOf('\n'); nl >= 0; nl = buf.indexOf('\n')) {
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        if (line === 'ready') {
          this.ready = true;
          continue;
        }
        const next = this.waiting.shift();
        if (next) next(JSON.parse(line));
      }
    });
  }

  ask(command) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.child.stdin.write(`${command}\n`);
    });
  }

  // The registered item's properties, or null before the icon registered.
  async item() {
    const answer = await this.ask('item');
    return answer.error ? null : answer.properties;
  }

  // The visible top-level menu entries, top to bottom.
  async menu() {
    const answer = await this.ask('layout');
    if (answer.error) return null;
    const [, [, , children]] = answer;
    return children.map(entry).filter((e) => e.visible);
  }

  // The texts of the menu, separators as "---", disabled entries marked.
  async texts() {
    const menu = await this.menu();
    return menu && menu.map((e) => (e.separator ? '---' : e.enabled ? e.label : `[disabled] ${e.label}`));
  }

  async waitForItem() {
    return waitFor(() => this.item(), { what: 'the tray icon registered with the panel' });
  }

  async click(label) {
    const menu = await this.menu();
    const target = menu?.find((e) => e.label === label);
    if (!target) throw new Error(`no menu entry ${label} in ${JSON.stringify(menu)}`);
    const answer = await this.ask(`click ${target.id}`);
    if (answer.error) throw new Error(answer.error);
  }
}
