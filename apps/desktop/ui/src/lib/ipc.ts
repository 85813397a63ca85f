// The page's side of the desktop shell: commands, events, channels, and what the shell tells the
// page about itself. Everything goes through the bridge that the shell injects into the page as
// `window.__ZEDUV_IPC__`; nothing else in the page talks to the core.

import type { Commands, Events, ShellCommands } from './bindings';
import * as transport from './transport';
import type { EventRecord, UnlistenFn } from './transport';

export { Channel, type EventRecord, type UnlistenFn } from './transport';

type NoArgs = Record<string, never>;

/**
 * Every command a page may call, by name: its arguments and its answer. The core's commands, the
 * MCP bridge's and the shell's own all come from the generated bindings.
 */
export type AllCommands = Commands & ShellCommands;
export type CommandName = keyof AllCommands;
export type CommandArgs<K extends CommandName> = AllCommands[K]['args'];
export type CommandResult<K extends CommandName> = AllCommands[K]['result'];
export type EventName = keyof Events;

type ArgsParam<K extends CommandName> = NoArgs extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/**
 * Calls a core command with an object of camelCase arguments. Resolves with the command's JSON
 * result unchanged; rejects with the core's error text unchanged.
 */
export function invoke<K extends CommandName>(command: K, ...[args]: ArgsParam<K>): Promise<CommandResult<K>> {
  return transport.invoke(command, args ?? {});
}

/** Listens to an event from any window or the core; resolves once the core has the subscription. */
export function listen<E extends EventName>(event: E, handler: (event: EventRecord<Events[E]>) => void): Promise<UnlistenFn> {
  return transport.listen(event, handler);
}

/** Like `listen`, but unsubscribes itself before calling the handler the first time. */
export function once<E extends EventName>(event: E, handler: (event: EventRecord<Events[E]>) => void): Promise<UnlistenFn> {
  return transport.once(event, handler);
}

/** Sends an event to the core and to every window. */
export function emit<E extends EventName>(event: E, payload?: Events[E]): Promise<void> {
  return transport.emit(event, payload);
}

/** The label of the window that hosts this page. */
export function windowLabel(): string {
  return transport.bridge().label;
}

/** The operating system's name as the shell reports it ("linux"). */
export function osName(): string {
  return transport.bridge().os;
}

export function appVersion(): Promise<string> {
  return invoke('plugin:app|version');
}

export function appName(): Promise<string> {
  return invoke('plugin:app|name');
}

export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

/**
 * The location of frame `index` of a stack trace (0 is the innermost), as "function@file:line:column"
 * with the page's origin left out of the file ("assets/index-3fa2.js:1:5120" in the built page,
 * "src/windows/Settings.tsx:12:9" under the dev server). Frames are counted, not recognised by
 * file name, so this holds in the built page too, where modules are merged into chunks.
 */
export function frameLocation(stack: string, index: number): string | undefined {
  const frames = stack
    .split('\n')
    .map((line) => line.trim())
    // JavaScriptCore writes "name@url:line:column" (or just "url:line:column"); V8 writes
    // "at name (url:line:column)" after a first line with the message.
    .filter((line) => /:\d+:\d+\)?$/.test(line));
  const frame = frames[index];
  if (!frame) return undefined;
  const v8 = /^at (?:(.*) \()?(.*?)\)?$/.exec(frame);
  let name: string;
  let place: string;
  if (v8) [name, place] = [v8[1] ?? '', v8[2]];
  else {
    const at = frame.indexOf('@');
    [name, place] = at < 0 ? ['', frame] : [frame.slice(0, at), frame.slice(at + 1)];
  }
  const file = place.replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*\//i, '');
  return name ? `${name}@${file}` : file;
}

/**
 * Writes a record to the core's log (target "webview" or "webview::<location>"). The location is
 * that of the caller, or of the caller's caller and so on when `depth` is above 0 (for helpers
 * that log on behalf of someone).
 */
export function log(level: LogLevel, message: string, depth = 0): Promise<void> {
  // Frame 0 is this function, 1 its caller.
  const location = frameLocation(new Error().stack ?? '', depth + 1);
  return invoke('plugin:log|log', location ? { level, message, location } : { level, message }).then(() => {});
}
