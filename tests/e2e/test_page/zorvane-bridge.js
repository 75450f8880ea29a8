// The page's client of the Zorvane command bridge. It picks its transport by itself: inside
// the desktop window it talks to the window's script-message handler; in a browser opened
// on `zorvane serve` it talks HTTP to the page's own origin, with the token the page
// address carried. Commands answer a JSON value or reject with the plain error text;
// events reach every listener in emit order; a Channel receives one command's progress
// messages in order.
(function () {
  'use strict';

  const windowHandler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zorvane;
  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextListenerId = 1;

  function deliver(event) {
    const handlers = listeners.get(event.event);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try {
        handler(event);
      } catch (error) {
        console.error('[bridge] listener failed', error);
      }
    }
  }

  function unwrap(text) {
    const answer = JSON.parse(text);
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  let invokeRaw;
  let ready;
  let transport;
  if (windowHandler) {
    transport = 'window';
    invokeRaw = (cmd, args) => windowHandler.postMessage(JSON.stringify({ cmd, args })).then(unwrap);
    ready = Promise.resolve();
  } else {
    transport = 'http';
    const fromAddress = new URLSearchParams(window.location.search).get('token');
    if (fromAddress) sessionStorage.setItem('zorvane.token', fromAddress);
    const token = fromAddress || sessionStorage.getItem('zorvane.token') || '';
    invokeRaw = async (cmd, args) => {
      const response = await fetch('/__zorvane/invoke', {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'X-Zorvane-Token': token },
        body: JSON.stringify({ cmd, args }),
      });
      return unwrap(await response.text());
    };
    ready = new Promise((resolve) => {
      const source = new EventSource('/__zorvane/events?token=' + encodeURIComponent(token));
      source.onopen = () => resolve();
      source.onmessage = (message) => deliver(JSON.parse(message.data));
    });
  }

  // Progress messages of one command, handed to `onmessage` in the order they were sent.
  class Channel {
    constructor(onmessage) {
      const random = new Uint32Array(2);
      crypto.getRandomValues(random);
      // A whole number below 2^53, so it survives JSON on both sides.
      this.id = (random[0] & 0x1fffff) * 0x100000000 + random[1];
      this.onmessage = onmessage || (() => {});
      this.nextIndex = 0;
      this.early = new Map();
      this.removeListener = listen('__channel:' + this.id, (event) => this.accept(event.payload));
    }
    accept(payload) {
      this.early.set(payload.index, payload.message);
      while (this.early.has(this.nextIndex)) {
        const message = this.early.get(this.nextIndex);
        this.early.delete(this.nextIndex);
        this.nextIndex += 1;
        this.onmessage(message);
      }
    }
    close() {
      this.removeListener();
    }
    toJSON() {
      return { __channel: this.id };
    }
  }

  function listen(event, handler) {
    const id = nextListenerId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
    };
  }

  window.__zorvaneBridge = {
    transport,
    ready,
    deliver,
    Channel,
    invoke: (cmd, args = {}) => ready.then(() => invokeRaw(cmd, args)),
    listen: (event, handler) => Promise.resolve(listen(event, handler)),
    emit: (event, payload) => ready.then(() => invokeRaw('plugin:event|emit', { event, payload })),
  };
})();
