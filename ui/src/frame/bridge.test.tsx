import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { Channel, emitEvent, invokeCommand, listenEvent } from './bridge';
import { useEventListener } from './use-event-listener';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
});
afterEach(() => bridge.uninstall());

describe('invokeCommand', () => {
  it('answers the command result and sends its arguments', async () => {
    bridge.answer('tally_get_config', ['localhost', 9000]);
    await expect(invokeCommand('tally_get_config', { a: 1 })).resolves.toEqual(['localhost', 9000]);
    expect(bridge.calls).toEqual([{ command: 'tally_get_config', args: { a: 1 } }]);
  });

  it('rejects with the back end message as plain text, not an error object', async () => {
    bridge.fail('document_get', 'Document not found: 7');
    const failure = await invokeCommand('document_get', { id: '7' }).catch((value: unknown) => value);
    expect(failure).toBe('Document not found: 7');
  });

  it('turns a thrown error object into its message', async () => {
    bridge.answer('broken', () => {
      throw new Error('bridge gone');
    });
    await expect(invokeCommand('broken')).rejects.toBe('bridge gone');
  });
});

describe('events', () => {
  it('reach listeners until they are removed; the page hears its own emits', async () => {
    const seen: unknown[] = [];
    const remove = await listenEvent('tasks-changed', (event) => seen.push(event.payload));
    await emitEvent('tasks-changed', { company: 'Acme' });
    remove();
    await emitEvent('tasks-changed', { company: 'Other' });
    expect(seen).toEqual([{ company: 'Acme' }]);
    expect(bridge.callsOf('plugin:event|emit')).toEqual([
      { event: 'tasks-changed', payload: { company: 'Acme' } },
      { event: 'tasks-changed', payload: { company: 'Other' } },
    ]);
  });

  it('a channel hands its messages over in the order they were sent', async () => {
    const messages: string[] = [];
    const channel = new Channel<string>((message) => messages.push(message));
    await channel.ready();
    expect(JSON.parse(JSON.stringify({ onProgress: channel }))).toEqual({ onProgress: { __channel: channel.id } });
    for (const index of [1, 0, 3, 2]) bridge.emit(`__channel:${channel.id}`, { index, message: `m${index}` });
    expect(messages).toEqual(['m0', 'm1', 'm2', 'm3']);
    channel.close();
  });
});

describe('useEventListener', () => {
  function Probe({ onEvent }: { onEvent: (payload: unknown) => void }) {
    useEventListener('document-queue-changed', (event) => onEvent(event.payload));
    return null;
  }

  it('always calls the latest handler and stops when the view goes away', async () => {
    const root = createRoot(document.createElement('div'));
    const first: unknown[] = [];
    const second: unknown[] = [];
    await act(async () => root.render(<Probe onEvent={(payload) => first.push(payload)} />));
    bridge.emit('document-queue-changed', 1);
    await act(async () => root.render(<Probe onEvent={(payload) => second.push(payload)} />));
    bridge.emit('document-queue-changed', 2);
    await act(async () => root.unmount());
    bridge.emit('document-queue-changed', 3);
    expect(first).toEqual([1]);
    expect(second).toEqual([2]);
  });

  it('removes a registration that completes after the view went away', async () => {
    const root = createRoot(document.createElement('div'));
    const seen: unknown[] = [];
    act(() => {
      root.render(<Probe onEvent={(payload) => seen.push(payload)} />);
      root.unmount();
    });
    await Promise.resolve();
    await Promise.resolve();
    bridge.emit('document-queue-changed', 1);
    expect(seen).toEqual([]);
    expect(bridge.listenerCount('document-queue-changed')).toBe(0);
  });
});
