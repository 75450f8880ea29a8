import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { appLog, installErrorCapture, openLogFolder, saveUnreadableReply } from './app-log';
import { installBridgeTransport } from './bridge';

let bridge: FakeBridge;
let uninstall: () => void;
const printed: unknown[][] = [];
beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.answer('app_log', null);
  printed.length = 0;
  // What the console prints, kept out of the test output.
  vi.spyOn(console, 'warn').mockImplementation((...values: unknown[]) => void printed.push(values));
  vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void printed.push(values));
  uninstall = installErrorCapture();
});
afterEach(() => {
  uninstall();
  vi.restoreAllMocks();
  bridge.uninstall();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('installErrorCapture', () => {
  it('logs a 10,000-character console warning as its first 4,000 characters and still prints it', () => {
    const text = 'w'.repeat(10_000);
    console.warn(text);
    expect(printed).toEqual([[text]]);
    expect(bridge.callsOf('app_log')).toEqual([{ level: 'warn', source: 'console', message: text.slice(0, 4000), data: null }]);
  });

  it('joins console arguments with one blank; errors carry their stack', () => {
    const error = new Error('bad reply');
    console.error('[chat]', error, { id: 1 });
    const [logged] = bridge.callsOf('app_log');
    expect(logged).toEqual({ level: 'error', source: 'console', message: `[chat] bad reply\n${error.stack} {"id":1}`, data: null });
  });

  it('logs window errors with their file and line', () => {
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', filename: 'zorvane://localhost/a.js', lineno: 12 }));
    expect(bridge.callsOf('app_log')).toEqual([
      { level: 'error', source: 'window', message: 'boom', data: { file: 'zorvane://localhost/a.js', line: 12 } },
    ]);
  });

  it('logs unhandled rejections cut to 4,000 characters', () => {
    const event = Object.assign(new Event('unhandledrejection'), { reason: 'r'.repeat(5000) });
    window.dispatchEvent(event);
    expect(bridge.callsOf('app_log')).toEqual([{ level: 'error', source: 'promise', message: 'r'.repeat(4000), data: null }]);
  });

  it('a failing app_log is not logged again', async () => {
    bridge.fail('app_log', 'log folder gone');
    console.error('first');
    await settle();
    expect(bridge.callsOf('app_log')).toHaveLength(1);
  });

  it('a warning raised while a line is being logged is not logged again', () => {
    // A transport that warns on its way, as a failing bridge might.
    const warning = {
      invoke: (command: string, args: Record<string, unknown>) => {
        console.warn('[bridge] slow answer');
        return bridge.invoke(command, args);
      },
      listen: bridge.listen.bind(bridge),
    };
    const previous = installBridgeTransport(warning);
    console.warn('outer');
    installBridgeTransport(previous);
    expect(bridge.callsOf('app_log').map((args) => args.message)).toEqual(['outer']);
    expect(printed).toEqual([['outer'], ['[bridge] slow answer']]);
  });

  it('is installed once and removed by its remover', () => {
    expect(installErrorCapture()).toBe(uninstall);
    uninstall();
    console.warn('after');
    expect(bridge.callsOf('app_log')).toEqual([]);
  });
});

describe('appLog and friends', () => {
  it('appLog sends null for absent data and never fails its caller', async () => {
    bridge.fail('app_log', 'broken');
    expect(() => appLog('info', 'task', 'moved')).not.toThrow();
    await settle();
    expect(bridge.callsOf('app_log')).toEqual([{ level: 'info', source: 'task', message: 'moved', data: null }]);
  });

  it('saveUnreadableReply saves the reply, then logs where it went', async () => {
    bridge.answer('app_log_save_reply', '/logs/replies/replies-x-daybook.xml');
    await saveUnreadableReply('daybook', '<ENVELOPE>', { company: 'Acme' });
    expect(bridge.callsOf('app_log_save_reply')).toEqual([{ name: 'daybook', text: '<ENVELOPE>' }]);
    expect(bridge.callsOf('app_log')).toEqual([
      {
        level: 'error',
        source: 'tally-reply',
        message: 'could not read a Tally reply (daybook)',
        data: { company: 'Acme', savedAs: '/logs/replies/replies-x-daybook.xml' },
      },
    ]);
  });

  it('saveUnreadableReply logs savedAs null when saving failed', async () => {
    bridge.fail('app_log_save_reply', 'disk full');
    await saveUnreadableReply('ledgers', 'x');
    expect(bridge.callsOf('app_log')[0]!.data).toEqual({ savedAs: null });
  });

  it('openLogFolder fails with the back end text', async () => {
    bridge.fail('app_log_reveal', 'The log folder is not ready.');
    await expect(openLogFolder()).rejects.toBe('The log folder is not ready.');
  });
});
