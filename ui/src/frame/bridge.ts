// The one road from the interface to the back end's commands, the shell's plug-ins and
// events. A command name is a back-end command in lower snake case ("tally_status") or a
// plug-in command "plugin:" + plug-in + "|" + command ("plugin:store|get").
import { type BridgeTransport, type EventHandler, type ShellEvent, ShellTransport } from './shell-transport';
import { errorText } from './text';

export type { ShellEvent, EventHandler, BridgeTransport };

let transport: BridgeTransport | null = null;

function currentTransport(): BridgeTransport {
  transport ??= new ShellTransport();
  return transport;
}

let generation = 0;

// Replaces the transport (the Vitest fake bridge); answers the previous one.
export function installBridgeTransport(next: BridgeTransport | null): BridgeTransport | null {
  const previous = transport;
  transport = next;
  generation += 1;
  return previous;
}

// Raised by every change of transport: what was read through the old one is not kept.
export function transportGeneration(): number {
  return generation;
}

// False in a browser opened on `zorvane serve`, where nothing of the desktop (its file
// chooser, its file manager) can be shown.
export function desktopAvailable(): boolean {
  const current = currentTransport();
  return !(current instanceof ShellTransport && current.kind === 'http');
}

// The command's JSON result. A failed command rejects with the back end's message as a
// plain text value, never an error object.
export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await currentTransport().invoke(name, args)) as T;
  } catch (failure) {
    throw errorText(failure);
  }
}

// Registers `handler` for `event` and answers the function that removes it.
export async function listenEvent<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void> {
  return currentTransport().listen(event, handler as EventHandler);
}

// Emits an event through the shell; every listener, this page's own included, receives it.
export async function emitEvent(event: string, payload?: unknown): Promise<void> {
  await invokeCommand('plugin:event|emit', { event, payload: payload ?? null });
}

// Progress messages of one plug-in command, handed to `onMessage` in the order they were
// sent. Pass the channel as an argument; close it when the command has answered.
export class Channel<T = unknown> {
  readonly id: number;
  private nextIndex = 0;
  private readonly early = new Map<number, T>();
  private readonly removal: Promise<() => void>;

  constructor(private readonly onMessage: (message: T) => void) {
    const random = new Uint32Array(2);
    crypto.getRandomValues(random);
    // A whole number below 2^53, so it survives JSON on both sides.
    this.id = (random[0]! & 0x1fffff) * 0x100000000 + random[1]!;
    this.removal = listenEvent<{ index: number; message: T }>(`__channel:${this.id}`, (event) =>
      this.accept(event.payload),
    );
  }

  // Resolves once the channel listens; commands given the channel should wait for it.
  async ready(): Promise<void> {
    await this.removal;
  }

  close(): void {
    void this.removal.then((remove) => remove());
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }

  private accept(payload: { index: number; message: T }): void {
    this.early.set(payload.index, payload.message);
    while (this.early.has(this.nextIndex)) {
      const message = this.early.get(this.nextIndex) as T;
      this.early.delete(this.nextIndex);
      this.nextIndex += 1;
      this.onMessage(message);
    }
  }
}
