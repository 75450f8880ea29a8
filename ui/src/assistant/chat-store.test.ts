import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { ChatStore, checkToolCalls } from './chat-store';

let bridge: FakeBridge;
let store: ChatStore;
beforeEach(() => {
  bridge = new FakeBridge().install();
  store = new ChatStore();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  bridge.uninstall();
});

const at = (time: string) => vi.setSystemTime(new Date(time));

describe('checkToolCalls: one row per member', () => {
  const cases: [string, Record<string, unknown>, unknown][] = [
    ['an attachment whose documentId is null is kept', { attachments: [{ filename: 'a.pdf', mediaType: 'application/pdf', documentId: null }] }, { attachments: [{ filename: 'a.pdf', mediaType: 'application/pdf', documentId: null }] }],
    ['an attachment without a media type is dropped', { attachments: [{ filename: 'a.pdf' }] }, undefined],
    ['reasoning is kept trimmed', { reasoning: '  thinking  ' }, { reasoning: 'thinking' }],
    ['blank reasoning is dropped', { reasoning: '  ' }, undefined],
    ['a cancelled export is kept', { exports: [{ cancelled: true }] }, { exports: [{ cancelled: true }] }],
    ['an export without its preview is dropped', { exports: [{ path: '/x.csv', rowCount: 3, columns: [] }] }, undefined],
    ['an installed company with its numbers is kept', { companyImports: [{ installed: true, newNumber: '10001', targetPath: '/d', companiesBefore: [] }] }, { companyImports: [{ installed: true, newNumber: '10001', targetPath: '/d', companiesBefore: [] }] }],
    ['a refused installation needs a reason', { companyImports: [{ installed: false }] }, undefined],
    ['an extraction with an unknown docType is dropped', { extractions: [{ docType: 'receipt', rows: [], reconciliation: {} }] }, undefined],
    ['a statement extraction is kept', { extractions: [{ docType: 'bank_statement', rows: [], reconciliation: {} }] }, { extractions: [{ docType: 'bank_statement', rows: [], reconciliation: {} }] }],
    ['a posting that failed with a reason is kept', { postVouchers: [{ posted: false, reason: 'offline' }] }, { postVouchers: [{ posted: false, reason: 'offline' }] }],
    ['a posting without results is dropped', { postVouchers: [{ posted: true }] }, undefined],
    ['an expense filing with a count is kept', { attachDocuments: [{ attached: true, linked: 2 }] }, { attachDocuments: [{ attached: true, linked: 2 }] }],
    ['an audit filing with a text count is dropped', { attachAuditDocuments: [{ attached: true, linked: '2' }] }, undefined],
    ['a voucher table without vouchers is dropped', { queryVoucherTables: [{ company: 'A', title: 'T', count: 1, totalAmount: 5 }] }, undefined],
    ['a step in "input-streaming" is dropped, leaving no tool calls', { steps: [{ toolCallId: 'c1', toolName: 'list_ledgers', state: 'input-streaming' }] }, undefined],
    ['a finished step is kept', { steps: [{ toolCallId: 'c1', toolName: 'list_ledgers', state: 'output-available', output: [1] }] }, { steps: [{ toolCallId: 'c1', toolName: 'list_ledgers', state: 'output-available', output: [1] }] }],
    ['entries that are not objects and members that are not lists are dropped', { exports: ['x', null], steps: { a: 1 } }, undefined],
  ];
  it.each(cases)('%s', (_, stored, expected) => {
    expect(checkToolCalls(stored)).toEqual(expected);
  });

  it('keeps the members in their fixed order whatever order they were stored in', () => {
    const checked = checkToolCalls({
      steps: [{ toolCallId: 'c', toolName: 't', state: 'output-error' }],
      reasoning: 'r',
      attachments: [{ filename: 'f', mediaType: 'm' }],
      exports: [{ cancelled: true }],
    });
    expect(Object.keys(checked!)).toEqual(['attachments', 'reasoning', 'exports', 'steps']);
  });
});

describe('ChatStore on the shell\'s chat database', () => {
  it('creates chats with version-4 ids and UTC millisecond times, and lists the latest activity first', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    at('2025-04-01T09:30:00.000Z');
    const old = await store.createChat('Old chat', 'Acme');
    at('2025-04-02T09:30:00.000Z');
    const recent = await store.createChat('Recent chat', '');
    expect(old.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(old).toEqual({ id: old.id, title: 'Old chat', company: 'Acme', createdAt: '2025-04-01T09:30:00.000Z', updatedAt: '2025-04-01T09:30:00.000Z' });
    expect((await store.listChats()).map((chat) => chat.id)).toEqual([recent.id, old.id]);
    at('2025-04-03T10:00:00.123Z');
    await store.addMessage(old.id, { role: 'user', content: 'hello' });
    const listed = await store.listChats();
    expect(listed.map((chat) => chat.id)).toEqual([old.id, recent.id]);
    expect(listed[0]!.updatedAt).toBe('2025-04-03T10:00:00.123Z');
  });

  it('setChatCompany fills an empty company and leaves a set one, and its updated_at, alone', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    at('2025-04-01T00:00:00.000Z');
    const locked = await store.createChat('Locked', 'Acme');
    const open = await store.createChat('Open', '');
    at('2025-05-01T00:00:00.000Z');
    await store.setChatCompany(locked.id, 'Beta');
    await store.setChatCompany(open.id, 'Beta');
    expect(await store.getChat(locked.id)).toEqual(locked);
    expect(await store.getChat(open.id)).toMatchObject({ company: 'Beta', updatedAt: '2025-05-01T00:00:00.000Z' });
  });

  it('renames, answers null for an unknown chat, and deletes a chat with its messages', async () => {
    const chat = await store.createChat('Draft', '');
    await store.addMessage(chat.id, { role: 'user', content: 'x' });
    await store.renameChat(chat.id, 'Final');
    expect((await store.getChat(chat.id))!.title).toBe('Final');
    expect(await store.getChat('no-such-chat')).toBeNull();
    expect(await store.exportChat('no-such-chat')).toBeNull();
    await store.deleteChat(chat.id);
    expect(await store.getChat(chat.id)).toBeNull();
    expect(await store.getMessages(chat.id)).toEqual([]);
    expect(bridge.callsOf('plugin:sql|execute').slice(-2).map((call) => call.query)).toEqual([
      'DELETE FROM messages WHERE chat_id = $1',
      'DELETE FROM chats WHERE id = $1',
    ]);
  });

  it('a company column read as NULL is empty text', async () => {
    bridge.answer('plugin:sql|load', 'sqlite:chats.db');
    bridge.answer('plugin:sql|select', [{ id: 'c', title: 't', company: null, created_at: 'a', updated_at: 'b' }]);
    expect(await store.listChats()).toEqual([{ id: 'c', title: 't', company: '', createdAt: 'a', updatedAt: 'b' }]);
  });

  it('stores tool calls as JSON and reads them back through the shape checks', async () => {
    const chat = await store.createChat('c', 'Acme');
    const stored = await store.addMessage(chat.id, {
      role: 'assistant',
      content: 'Done.',
      toolCalls: { reasoning: ' why ', steps: [{ toolCallId: 'c1', toolName: 'list_ledgers', state: 'input-streaming' }] },
    });
    expect(stored.toolCalls).toEqual({ reasoning: 'why' });
    const plain = await store.addMessage(chat.id, { id: 'm-2', role: 'user', content: '' });
    expect(plain).toEqual({ id: 'm-2', role: 'user', content: '', createdAt: plain.createdAt });
    const [first, second] = await store.getMessages(chat.id);
    expect(first!.toolCalls).toEqual({ reasoning: 'why' });
    expect('toolCalls' in second!).toBe(false);
  });

  it('a corrupt tool_calls_json reads without tool calls, with a console warning, and the rest of the chat reads', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const chat = await store.createChat('c', 'Acme');
    await store.addMessage(chat.id, { id: 'bad', role: 'assistant', content: 'a' });
    await store.addMessage(chat.id, { id: 'good', role: 'user', content: 'b', toolCalls: { reasoning: 'r' } });
    // Corrupt the first row the way an interrupted older write might have.
    await invokeRaw("UPDATE messages SET tool_calls_json = '{\"steps\": [' WHERE id = 'bad'");
    const messages = await store.getMessages(chat.id);
    expect(messages.map((message) => [message.id, message.toolCalls])).toEqual([
      ['bad', undefined],
      ['good', { reasoning: 'r' }],
    ]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0]![0])).toContain('[chat] message bad');
  });

  it('two messages with one timestamp keep their insert order', async () => {
    const chat = await store.createChat('c', '');
    const time = '2025-04-01T09:30:00.000Z';
    for (const id of ['z-first', 'a-second', 'm-third']) await store.addMessage(chat.id, { id, role: 'user', content: id, createdAt: time });
    expect((await store.getMessages(chat.id)).map((message) => message.id)).toEqual(['z-first', 'a-second', 'm-third']);
  });

  it('exportChat answers the chat and its messages with the time of the export', async () => {
    const chat = await store.createChat('c', 'Acme');
    await store.addMessage(chat.id, { role: 'user', content: 'hi' });
    const exported = await store.exportChat(chat.id);
    expect(exported!.chat).toEqual((await store.getChat(chat.id))!);
    expect(exported!.messages.map((message) => message.content)).toEqual(['hi']);
    expect(exported!.exportedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('opens the database once and fails with the plug-in\'s message', async () => {
    await store.listChats();
    await store.listChats();
    expect(bridge.callsOf('plugin:sql|load')).toEqual([{ db: 'sqlite:chats.db' }]);
    bridge.fail('plugin:sql|select', 'no such table: chats');
    await expect(store.listChats()).rejects.toBe('no such table: chats');
  });
});

// A statement straight to the fake bridge's database, as another writer would.
async function invokeRaw(query: string): Promise<void> {
  await bridge.invoke('plugin:sql|execute', { db: 'sqlite:chats.db', query, values: [] });
}
