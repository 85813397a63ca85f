import { describe, expect, it } from 'vitest';
import { FakeCore } from '../test/fakeCore';
import { events } from './bindings';
import { frameLocation, log, LogLevel } from './ipc';

describe('log locations', () => {
  it('reads the frame by position in both engines\u2019 stack forms, without the origin', () => {
    const webkit = [
      'log@zeduv://localhost/assets/index-C1a2.js:1:2200',
      'onError@zeduv://localhost/assets/settings-9fQ.js:3:51',
      'zeduv://localhost/assets/index-C1a2.js:7:9',
    ].join('\n');
    const v8 = [
      'Error',
      '    at log (http://localhost:1420/src/lib/ipc.ts:210:20)',
      '    at onError (http://localhost:1420/src/windows/Settings.tsx:12:9)',
      '    at http://localhost:1420/src/main.tsx:4:1',
    ].join('\n');
    expect(frameLocation(webkit, 1)).toBe('onError@assets/settings-9fQ.js:3:51');
    expect(frameLocation(webkit, 2)).toBe('assets/index-C1a2.js:7:9');
    expect(frameLocation(v8, 1)).toBe('onError@src/windows/Settings.tsx:12:9');
    expect(frameLocation(v8, 2)).toBe('src/main.tsx:4:1');
    expect(frameLocation(webkit, 3)).toBeUndefined();
  });

  it('sends the caller\u2019s location, or its caller\u2019s for a helper', async () => {
    const core = new FakeCore().install();
    async function reportsItself() {
      await log(LogLevel.Error, 'direct');
    }
    async function helper(message: string) {
      await log(LogLevel.Info, message, 1);
    }
    async function usesHelper() {
      await helper('through a helper');
    }
    await reportsItself();
    await usesHelper();
    expect(core.logs).toEqual([
      { level: 5, message: 'direct', location: expect.stringMatching(/^reportsItself@.*ipc\.test\.ts:\d+:\d+$/) },
      { level: 3, message: 'through a helper', location: expect.stringMatching(/^usesHelper@.*ipc\.test\.ts:\d+:\d+$/) },
    ]);
  });
});

describe('the generated events', () => {
  it('offer emit only for the events the pages send', () => {
    for (const sent of [events.onboardingCompleted, events.breathingPromptAction, events.updateNotificationAction]) {
      expect(typeof sent.emit).toBe('function');
    }
    // @ts-expect-error the core alone sends "settings-changed"
    expect(events.settingsChanged.emit).toBeUndefined();
  });
});
