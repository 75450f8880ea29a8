// The page's side of the shell's command bridge. Inside the desktop window it talks to the
// window's script-message handler; in a browser opened on `zorvane serve` it talks HTTP to
// the page's own origin with the token the page address carried. The shell hands events to
// `window.__zorvaneBridge.deliver`, in the order they were emitted.

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;

// What the helpers of bridge.ts need from a transport; the Vitest fake bridge is another one.
export interface BridgeTransport {
  // Resolves with the command's JSON result; rejects with the shell's plain error text.
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
}

interface ShellAnswer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface WindowMessageHandler {
  postMessage(message: string): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { zorvane?: WindowMessageHandler } };
    __zorvaneBridge?: { deliver(event: ShellEvent): void };
  }
}

const tokenKey = 'zorvane.token';

function unwrap(text: string): unknown {
  const answer = JSON.parse(text) as ShellAnswer;
  if (answer.ok) return answer.value ?? null;
  throw typeof answer.error === 'string' ? answer.error : String(answer.error);
}

export class ShellTransport implements BridgeTransport {
  readonly kind: 'window' | 'http';
  private readonly listeners = new Map<string, Map<number, EventHandler>>();
  private nextListenerId = 1;
  private readonly ready: Promise<void>;
  private readonly send: (text: string) => Promise<string>;

  constructor() {
    const handler = window.webkit?.messageHandlers?.zorvane;
    window.__zorvaneBridge = { deliver: (event) => this.deliver(event) };
    if (handler) {
      this.kind = 'window';
      this.send = (text) => handler.postMessage(text);
      this.ready = Promise.resolve();
      return;
    }
    this.kind = 'http';
    const fromAddress = new URLSearchParams(window.location.search).get('token');
    if (fromAddress) {
      sessionStorage.setItem(tokenKey, fromAddress);
      // Out of the address bar, and so out of the history, once the page holds it; a
      // reload finds it in the session's storage (this tab's, this port's) and loads the
      // page's files through the cookies serve set for its own port.
      const address = new URL(window.location.href);
      address.searchParams.delete('token');
      window.history.replaceState(window.history.state, '', address.pathname + address.search + address.hash);
    }
    const token = fromAddress ?? sessionStorage.getItem(tokenKey) ?? '';
    this.send = async (text) => {
      const response = await fetch('/__zorvane/invoke', {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'X-Zorvane-Token': token },
        body: text,
      });
      return response.text();
    };
    // Commands wait until the event stream is open, so no event that a command causes is
    // missed by a listener registered before it.
    this.ready = new Promise((resolve) => {
      const source = new EventSource('/__zorvane/events?token=' + encodeURIComponent(token));
      source.onopen = () => resolve();
      source.onmessage = (message) => this.deliver(JSON.parse(message.data as string) as ShellEvent);
    });
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    await this.ready;
    return unwrap(await this.send(JSON.stringify({ cmd: command, args })));
  }

  listen(event: string, handler: EventHandler): () => void {
    const id = this.nextListenerId++;
    let handlers = this.listeners.get(event);
    if (!handlers) {
      handlers = new Map();
      this.listeners.set(event, handlers);
    }
    handlers.set(id, handler);
    return () => {
      this.listeners.get(event)?.delete(id);
    };
  }

  private deliver(event: ShellEvent): void {
    const handlers = this.listeners.get(event.event);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try {
        handler(event);
      } catch (error) {
        console.error('[bridge] event listener failed', error);
      }
    }
  }
}
