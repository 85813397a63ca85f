// The page end of the bridge, injected at document start into the top frame of app pages only.
// It alone holds the per-run secret that the core requires on every message, so script in other
// frames (sandboxed or of another origin) cannot reach the core even though WebKit exposes the
// message handler to them. It exposes the frozen `window.__ZEDUV_IPC__` to the page, whose type the
// pages' bindings take from include/platform/shell/page_interface.hpp: change the two together.
//
// The shell compiles this file in and puts in place of the configuration marker below the window's configuration
// ({ secret, label, os, handler, origin }) as a JSON object before injecting it.
(() => {
  'use strict';
  const config = __CONFIG__;
  // The origin spelled out: for a custom scheme some engines report location.origin as "null".
  if (window.top !== window || location.protocol + '//' + location.host !== config.origin) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[config.handler];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const secret = config.secret;
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  function invoke(cmd, args) {
    let text;
    try {
      text = stringify(args === undefined ? {} : args);
      if (text === undefined) text = 'null';
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post({ secret, cmd: String(cmd), args: text }).then((reply) => {
      const envelope = parse(reply);
      if (Object.prototype.hasOwnProperty.call(envelope, 'err')) throw envelope.err;
      return envelope.ok;
    });
  }

  // event name -> Map(listener id -> handler)
  const listeners = new Map();
  let nextListener = 1;
  // The listeners set up in the running task, told to the core together once it ends: what the
  // core held for them then arrives in the order it was sent, whatever its name.
  let pending = null;
  function flushListens() {
    const batch = pending;
    pending = null;
    const args = batch.length === 1
      ? { event: batch[0].name, handler: batch[0].id }
      : { listeners: batch.map((b) => ({ event: b.name, handler: b.id })) };
    invoke('plugin:event|listen', args).then(
      () => { for (const b of batch) b.resolve(); },
      (e) => {
        for (const b of batch) {
          listeners.get(b.name).delete(b.id);
          b.reject(e);
        }
      },
    );
  }
  function listen(event, fn) {
    const name = String(event);
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, fn);
    if (!pending) {
      pending = [];
      queueMicrotask(flushListens);
    }
    return new Promise((resolve, reject) => pending.push({ name, id, resolve, reject })).then(() => () => {
      const set = listeners.get(name);
      if (!set || !set.delete(id)) return Promise.resolve();
      return invoke('plugin:event|unlisten', { event: name, eventId: id }).then(() => {}, () => {});
    });
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload })
      .then(() => {});
  }

  // channel id -> { onmessage, next, held: Map(index -> message) }
  const channels = new Map();
  let nextChannel = 1;
  function channel(onmessage) {
    const id = nextChannel++;
    const state = { onmessage: typeof onmessage === 'function' ? onmessage : () => {}, next: 0, held: new Map() };
    channels.set(id, state);
    return Object.freeze({
      id,
      set onmessage(fn) { state.onmessage = fn; },
      close() { channels.delete(id); },
      toJSON() { return '__CHANNEL__:' + id; },
    });
  }

  function deliver(fn, value) {
    try { fn(value); } catch (e) { console.error(e); }
  }

  const dispatch = (kind, id, index, name, data) => {
    const value = parse(data);
    if (kind === 'event') {
      const set = listeners.get(name);
      if (!set) return true;
      for (const [lid, fn] of [...set]) deliver(fn, { event: name, id: lid, payload: value });
      return true;
    }
    if (kind === 'channel') {
      const state = channels.get(id);
      if (!state) return false;
      state.held.set(index, value);
      while (state.held.has(state.next)) {
        const message = state.held.get(state.next);
        state.held.delete(state.next);
        state.next += 1;
        deliver(state.onmessage, message);
      }
      return true;
    }
    return false;
  };

  Object.defineProperty(window, '__ZEDUV_IPC_DISPATCH__', { value: dispatch });
  Object.defineProperty(window, '__ZEDUV_IPC__', {
    value: Object.freeze({ invoke, listen, emit, channel, label: config.label, os: config.os }),
    enumerable: true,
  });

  // Links that open a new window (or are clicked with Ctrl or Shift) to a web, mail or phone
  // address go to the desktop's default handler; every other click keeps its own behaviour.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find((n) => n instanceof Element && n.localName === 'a');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let protocol;
    try {
      protocol = new URL(link.href).protocol;
    } catch (_) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(protocol)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: link.href }).catch(() => {});
  });
})();
