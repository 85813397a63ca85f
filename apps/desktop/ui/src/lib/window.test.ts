import { afterEach, describe, expect, it } from 'vitest';
import { FakeCore } from '../test/fakeCore';
import { installDragRegions } from './window';

let uninstall = () => {};
afterEach(() => uninstall());

describe('drag regions', () => {
  it('a primary press on a region, not on a control in it, asks the core to move the window', async () => {
    const core = new FakeCore().install();
    core.answer('plugin:window|start_dragging', () => null);
    document.body.innerHTML = `
      <main data-drag-region><h1 id="title">Settings</h1><button id="close">Close</button></main>
      <p id="outside">text</p>`;
    uninstall = installDragRegions();
    const press = (id: string, init: MouseEventInit = {}) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1, ...init }));
    press('title');
    press('close');
    press('outside');
    press('title', { button: 2 });
    press('title', { detail: 2 });
    await Promise.resolve();
    expect(core.callsOf('plugin:window|start_dragging')).toHaveLength(1);
  });
});
