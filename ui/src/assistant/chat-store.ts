// The assistant's conversations, kept in the chat database "chats.db" that the shell's SQL
// plug-in opens and migrates. One store for the whole interface; the database handle is
// opened on first use and kept for the life of the page. Each chat belongs to at most one
// TallyPrime company.
import { invokeCommand } from '../frame/bridge';
import { newUuidV4, nowIso } from '../frame/ids';

export interface ChatSummary {
  id: string;
  title: string;
  company: string;
  createdAt: string;
  updatedAt: string;
}

export interface ChatAttachment {
  filename: string;
  mediaType: string;
  documentId?: string | null;
}

// The members' records belong to the features that write them (exports, company
// installations, statement extractions, …); the store checks only their shape.
type Entry = Record<string, unknown>;

export interface MessageToolCalls {
  attachments?: ChatAttachment[];
  reasoning?: string;
  exports?: Entry[];
  companyImports?: Entry[];
  extractions?: Entry[];
  postVouchers?: Entry[];
  attachDocuments?: Entry[];
  attachAuditDocuments?: Entry[];
  queryVoucherTables?: Entry[];
  steps?: Entry[];
}

export type ChatRole = 'user' | 'assistant';

export interface ChatMessage {
  id: string;
  role: ChatRole;
  content: string;
  toolCalls?: MessageToolCalls;
  createdAt: string;
}

export interface NewChatMessage {
  id?: string;
  role: ChatRole;
  content: string;
  toolCalls?: MessageToolCalls;
  createdAt?: string;
}

export interface ChatExport {
  exportedAt: string;
  chat: ChatSummary;
  messages: ChatMessage[];
}

// ---- Shape checks, one per member ------------------------------------------------------

const isObject = (value: unknown): value is Entry => value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';
const isNumber = (value: unknown): value is number => typeof value === 'number';
const isList = Array.isArray;

// An outcome record that is either cancelled, or done (`flag` true, with what `done` asks),
// or not done (`flag` false, with a reason).
function outcome(flag: string, done: (entry: Entry) => boolean) {
  return (entry: Entry) =>
    entry.cancelled === true || (entry[flag] === true && done(entry)) || (entry[flag] === false && isText(entry.reason));
}

const extractionTypes = new Set(['bank_statement', 'credit_card_statement', 'invoice', 'other']);
const stepStates = new Set([
  'input-available',
  'approval-requested',
  'approval-responded',
  'output-available',
  'output-error',
  'output-denied',
]);

// A list member keeps the entries that pass its check; nothing when none pass.
function listOf(passes: (entry: Entry) => boolean) {
  return (value: unknown): Entry[] | undefined => {
    if (!isList(value)) return undefined;
    const kept = value.filter((entry): entry is Entry => isObject(entry) && passes(entry));
    return kept.length > 0 ? kept : undefined;
  };
}

// Every member with its reader, in the order a message keeps them.
const memberReaders: [keyof MessageToolCalls, (value: unknown) => unknown][] = [
  ['attachments', listOf((entry) => isText(entry.filename) && isText(entry.mediaType) && (entry.documentId === undefined || entry.documentId === null || isText(entry.documentId)))],
  ['reasoning', (value) => (isText(value) && value.trim() !== '' ? value.trim() : undefined)],
  ['exports', listOf((entry) => entry.cancelled === true || (isText(entry.path) && isNumber(entry.rowCount) && isList(entry.columns) && isList(entry.preview)))],
  ['companyImports', listOf(outcome('installed', (entry) => isText(entry.newNumber) && isText(entry.targetPath) && isList(entry.companiesBefore)))],
  ['extractions', listOf((entry) => extractionTypes.has(entry.docType as string) && isList(entry.rows) && isObject(entry.reconciliation))],
  ['postVouchers', listOf(outcome('posted', (entry) => isList(entry.results)))],
  ['attachDocuments', listOf(outcome('attached', (entry) => isNumber(entry.linked)))],
  ['attachAuditDocuments', listOf(outcome('attached', (entry) => isNumber(entry.linked)))],
  ['queryVoucherTables', listOf((entry) => isText(entry.company) && isText(entry.title) && isNumber(entry.count) && isNumber(entry.totalAmount) && isList(entry.vouchers))],
  ['steps', listOf((entry) => isText(entry.toolCallId) && isText(entry.toolName) && stepStates.has(entry.state as string))],
];

// The members of a stored record that pass their checks, in the fixed member order; none
// when nothing passes.
export function checkToolCalls(value: unknown): MessageToolCalls | undefined {
  if (!isObject(value)) return undefined;
  const checked: Record<string, unknown> = {};
  for (const [member, read] of memberReaders) {
    const kept = read(value[member]);
    if (kept !== undefined) checked[member] = kept;
  }
  return Object.keys(checked).length > 0 ? (checked as MessageToolCalls) : undefined;
}

// ---- Rows --------------------------------------------------------------------------------

interface ChatRow {
  id: string;
  title: string;
  company: string | null;
  created_at: string;
  updated_at: string;
}

interface MessageRow {
  id: string;
  chat_id: string;
  role: ChatRole;
  content: string;
  tool_calls_json: string | null;
  created_at: string;
}

function chatSummary(row: ChatRow): ChatSummary {
  return { id: row.id, title: row.title, company: row.company ?? '', createdAt: row.created_at, updatedAt: row.updated_at };
}

function chatMessage(row: MessageRow): ChatMessage {
  const message: ChatMessage = { id: row.id, role: row.role, content: row.content, createdAt: row.created_at };
  if (row.tool_calls_json !== null) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(row.tool_calls_json);
    } catch (failure) {
      // One unreadable row must not lock the whole chat: it reads without tool calls.
      console.warn(`[chat] message ${row.id} has unreadable tool calls; shown without them`, failure);
      parsed = undefined;
    }
    const toolCalls = checkToolCalls(parsed);
    if (toolCalls) message.toolCalls = toolCalls;
  }
  return message;
}

const chatColumns = 'SELECT id, title, company, created_at, updated_at FROM chats';

export class ChatStore {
  private database: Promise<string> | null = null;

  // The database's name as the plug-in answered it; opened once, again after a failure.
  private db(): Promise<string> {
    this.database ??= invokeCommand<string>('plugin:sql|load', { db: 'sqlite:chats.db' }).catch((failure: unknown) => {
      this.database = null;
      throw failure;
    });
    return this.database;
  }

  private async select<T>(query: string, values: unknown[] = []): Promise<T[]> {
    return invokeCommand<T[]>('plugin:sql|select', { db: await this.db(), query, values });
  }

  private async execute(query: string, values: unknown[] = []): Promise<void> {
    await invokeCommand('plugin:sql|execute', { db: await this.db(), query, values });
  }

  async listChats(): Promise<ChatSummary[]> {
    return (await this.select<ChatRow>(`${chatColumns} ORDER BY updated_at DESC`)).map(chatSummary);
  }

  async createChat(title: string, company: string): Promise<ChatSummary> {
    const id = newUuidV4();
    const now = nowIso();
    await this.execute('INSERT INTO chats (id, title, company, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)', [id, title, company, now, now]);
    return { id, title, company, createdAt: now, updatedAt: now };
  }

  async getChat(id: string): Promise<ChatSummary | null> {
    const [row] = await this.select<ChatRow>(`${chatColumns} WHERE id = $1`, [id]);
    return row ? chatSummary(row) : null;
  }

  async renameChat(id: string, title: string): Promise<void> {
    await this.execute('UPDATE chats SET title = $1, updated_at = $2 WHERE id = $3', [title, nowIso(), id]);
  }

  // A chat that already has a company keeps it (and its updated_at).
  async setChatCompany(id: string, company: string): Promise<void> {
    await this.execute("UPDATE chats SET company = $1, updated_at = $2 WHERE id = $3 AND (company IS NULL OR company = '')", [company, nowIso(), id]);
  }

  // The messages go first, by their own statement: the cascade is not relied on.
  async deleteChat(id: string): Promise<void> {
    await this.execute('DELETE FROM messages WHERE chat_id = $1', [id]);
    await this.execute('DELETE FROM chats WHERE id = $1', [id]);
  }

  // Oldest first; messages stamped in the same millisecond keep the order they were added.
  async getMessages(chatId: string): Promise<ChatMessage[]> {
    const rows = await this.select<MessageRow>(
      'SELECT id, chat_id, role, content, tool_calls_json, created_at FROM messages WHERE chat_id = $1 ORDER BY created_at ASC, rowid ASC',
      [chatId],
    );
    return rows.map(chatMessage);
  }

  async addMessage(chatId: string, input: NewChatMessage): Promise<ChatMessage> {
    const id = input.id ?? newUuidV4();
    const createdAt = input.createdAt ?? nowIso();
    const toolCallsJson = input.toolCalls === undefined ? null : JSON.stringify(input.toolCalls);
    await this.execute('INSERT INTO messages (id, chat_id, role, content, tool_calls_json, created_at) VALUES ($1, $2, $3, $4, $5, $6)', [
      id,
      chatId,
      input.role,
      input.content,
      toolCallsJson,
      createdAt,
    ]);
    await this.execute('UPDATE chats SET updated_at = $1 WHERE id = $2', [createdAt, chatId]);
    return chatMessage({ id, chat_id: chatId, role: input.role, content: input.content, tool_calls_json: toolCallsJson, created_at: createdAt });
  }

  async exportChat(id: string): Promise<ChatExport | null> {
    const chat = await this.getChat(id);
    if (!chat) return null;
    return { exportedAt: nowIso(), chat, messages: await this.getMessages(id) };
  }
}

let store: ChatStore | null = null;

// The one store of the page, made on first use.
export function chatStore(): ChatStore {
  store ??= new ChatStore();
  return store;
}
