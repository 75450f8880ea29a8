// A stand-in for the shell's bridge in Vitest suites: scripted answers per command, every
// call recorded, events delivered to the page's listeners, the settings store plug-in kept
// in memory, and the SQL plug-in running the chat database in memory on the shell's own
// migration texts (src/platform/chat_migrations/*.sql), so a suite sees the schema the
// program creates. SQLite comes as WebAssembly (sql.js): nothing to compile on install.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import initSqlJs, { type Database, type SqlValue } from 'sql.js';
import { type BridgeTransport, type EventHandler, installBridgeTransport } from '../frame/bridge';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

const migrationFolder = join(dirname(fileURLToPath(import.meta.url)), '../../../src/platform/chat_migrations');
export const chatMigrationNames = ['create_chats_and_messages', 'add_company_to_chats', 'add_messages_chat_created_index'] as const;

// The SQLite module, compiled once per test file from the package's own .wasm file (read here
// rather than fetched: jsdom's window would make the loader take the browser's road).
let sqlite: ReturnType<typeof initSqlJs> | null = null;
function loadSqlite(): ReturnType<typeof initSqlJs> {
  if (!sqlite) {
    const wasm = readFileSync(createRequire(import.meta.url).resolve('sql.js/dist/sql-wasm.wasm'));
    sqlite = initSqlJs({ wasmBinary: wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength) });
  }
  return sqlite;
}

export function chatMigrationText(name: (typeof chatMigrationNames)[number]): string {
  return readFileSync(join(migrationFolder, `${name}.sql`), 'utf8');
}

export class FakeBridge implements BridgeTransport {
  readonly calls: RecordedCall[] = [];
  readonly store = new Map<string, unknown>();
  private readonly answers = new Map<string, Answer>();
  private readonly listeners = new Map<string, Set<EventHandler>>();
  private nextEventId = 1;
  private chats: Promise<Database> | null = null;
  private restore: (() => void) | null = null;

  // Makes this the page's bridge until uninstall().
  install(): this {
    const previous = installBridgeTransport(this);
    this.restore = () => installBridgeTransport(previous);
    return this;
  }

  uninstall(): void {
    this.restore?.();
    this.restore = null;
    void this.chats?.then((database) => database.close());
    this.chats = null;
  }

  // `command` answers `value`, or what `value(args)` returns or resolves to.
  answer(command: string, value: unknown): this {
    this.answers.set(command, typeof value === 'function' ? (value as Answer) : () => value);
    return this;
  }

  // `command` fails with the plain text `message`, as the shell's commands do.
  fail(command: string, message: string): this {
    this.answers.set(command, () => {
      throw message;
    });
    return this;
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  // Delivers an event to the page's listeners, as the back end's emit would.
  emit(event: string, payload: unknown = null): void {
    const id = this.nextEventId++;
    for (const handler of Array.from(this.listeners.get(event) ?? [])) handler({ event, id, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  listen(event: string, handler: EventHandler): () => void {
    let handlers = this.listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      this.listeners.set(event, handlers);
    }
    handlers.add(handler);
    return () => {
      handlers.delete(handler);
    };
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    // A copy as JSON, as the shell receives it.
    const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    this.calls.push({ command, args: sent });
    const scripted = this.answers.get(command);
    if (scripted) return scripted(sent);
    if (command === 'plugin:event|emit') {
      this.emit(String(sent.event), sent.payload ?? null);
      return null;
    }
    if (command.startsWith('plugin:store|')) return this.storeCommand(command.slice('plugin:store|'.length), sent);
    if (command.startsWith('plugin:sql|')) return this.sqlCommand(command.slice('plugin:sql|'.length), sent);
    throw `Command ${command} not found`;
  }

  private storeCommand(command: string, args: Record<string, unknown>): unknown {
    const key = String(args.key);
    switch (command) {
      case 'load':
      case 'get_store':
        if (args.path !== 'settings.json') throw 'only the store "settings.json" can be opened';
        return 1;
      case 'set':
        this.store.set(key, args.value ?? null);
        return null;
      case 'get':
        return [this.store.get(key) ?? null, this.store.has(key)];
      case 'has':
        return this.store.has(key);
      case 'delete':
        return this.store.delete(key);
      case 'clear':
      case 'reset':
        this.store.clear();
        return null;
      case 'save':
      case 'reload':
        return null;
      case 'keys':
        return [...this.store.keys()];
      case 'values':
        return [...this.store.values()];
      case 'entries':
        return [...this.store.entries()];
      case 'length':
        return this.store.size;
      default:
        throw `Command plugin:store|${command} not found`;
    }
  }

  private chatDatabase(): Promise<Database> {
    this.chats ??= loadSqlite().then((sql) => {
      const database = new sql.Database();
      database.run('PRAGMA foreign_keys = ON');
      for (const name of chatMigrationNames) database.exec(chatMigrationText(name));
      return database;
    });
    return this.chats;
  }

  private async sqlCommand(command: string, args: Record<string, unknown>): Promise<unknown> {
    if (command === 'close') return true;
    if (args.db !== 'sqlite:chats.db') throw 'only the database "sqlite:chats.db" can be opened';
    const database = await this.chatDatabase();
    if (command === 'load') return args.db;
    if (command !== 'select' && command !== 'execute') throw `Command plugin:sql|${command} not found`;
    // The shell numbers its parameters $1, $2, … from the list of values; here each becomes
    // the named parameter @pN bound from that entry.
    const query = String(args.query).replace(/\$(\d+)/g, '@p$1');
    const named: Record<string, SqlValue> = {};
    ((args.values as unknown[]) ?? []).forEach((value, index) => {
      named[`@p${index + 1}`] = (typeof value === 'boolean' ? Number(value) : value) as SqlValue;
    });
    const statement = database.prepare(query, named);
    const rows: Record<string, SqlValue>[] = [];
    try {
      while (statement.step()) rows.push(statement.getAsObject());
      // A statement without result columns writes (or defines); one with them reads.
      const reads = statement.getColumnNames().length > 0;
      if (command === 'select') return reads ? rows : [];
      if (reads) return [0, 0];
    } finally {
      statement.free();
    }
    const changes = database.getRowsModified();
    const [[lastId]] = database.exec('SELECT last_insert_rowid()')[0].values;
    return [changes, Number(lastId)];
  }
}
