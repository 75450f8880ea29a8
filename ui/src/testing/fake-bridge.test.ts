import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { invokeCommand } from '../frame/bridge';
import { chatMigrationText, FakeBridge } from './fake-bridge';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
});
afterEach(() => bridge.uninstall());

describe('the fake bridge', () => {
  it('runs the shell\'s own chat migrations byte for byte', () => {
    expect(new TextEncoder().encode(chatMigrationText('create_chats_and_messages')).length).toBe(551);
    expect(chatMigrationText('add_company_to_chats')).toBe("\nALTER TABLE chats ADD COLUMN company TEXT NOT NULL DEFAULT '';\n");
    expect(chatMigrationText('add_messages_chat_created_index')).toBe('\nCREATE INDEX IF NOT EXISTS idx_messages_chat_id_created_at ON messages(chat_id, created_at);\n');
  });

  it('keeps chats in an in-memory chat database with the shell\'s parameters and answers', async () => {
    const db = await invokeCommand<string>('plugin:sql|load', { db: 'sqlite:chats.db' });
    const insert = 'INSERT INTO chats (id, title, company, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)';
    await expect(invokeCommand('plugin:sql|execute', { db, query: insert, values: ['c1', 'First', 'Acme', 'now'] })).resolves.toEqual([1, 1]);
    await expect(invokeCommand('plugin:sql|select', { db, query: 'SELECT id, title, company FROM chats WHERE company = $1', values: ['Acme'] })).resolves.toEqual([
      { id: 'c1', title: 'First', company: 'Acme' },
    ]);
    await expect(invokeCommand('plugin:sql|load', { db: 'sqlite:documents.db' })).rejects.toBe('only the database "sqlite:chats.db" can be opened');
  });

  it('keeps the settings store in memory', async () => {
    const rid = await invokeCommand('plugin:store|load', { path: 'settings.json' });
    await invokeCommand('plugin:store|set', { rid, key: 'tallyCompany', value: 'Acme' });
    await expect(invokeCommand('plugin:store|get', { rid, key: 'tallyCompany' })).resolves.toEqual(['Acme', true]);
    await expect(invokeCommand('plugin:store|get', { rid, key: 'missing' })).resolves.toEqual([null, false]);
    expect(bridge.store.get('tallyCompany')).toBe('Acme');
  });

  it('answers unknown commands as the shell does', async () => {
    await expect(invokeCommand('no_such_command')).rejects.toBe('Command no_such_command not found');
  });
});
