// The chat a task is discussed in: "Discuss in chat" starts one on the task's company, named
// by the task's title, and opens that same chat on every later click while it exists. Which
// chat belongs to which task is kept in web storage, as pairs of ids.
import { type ChatStore, chatStore } from './chat-store';
import type { TaskRecord } from '../tasks/task-types';

const storageKey = 'zorvane.taskChats';

function readPairs(): Map<string, string> {
  try {
    const stored: unknown = JSON.parse(window.localStorage.getItem(storageKey) ?? '[]');
    if (!Array.isArray(stored)) return new Map();
    return new Map(stored.filter((pair): pair is [string, string] => Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'string'));
  } catch {
    return new Map();
  }
}

function writePairs(pairs: Map<string, string>): void {
  try {
    window.localStorage.setItem(storageKey, JSON.stringify(Array.from(pairs)));
  } catch {
    // A full or refused storage only means the next click starts another chat.
  }
}

// The first message offered in a new chat about the task.
export function taskChatDraft(task: Pick<TaskRecord, 'title'>): string {
  return `Help me resolve the task "${task.title.trim()}".`;
}

// The task's chat, made when it has none (on the task's company, else the selected one); the
// draft is offered while the chat has no message yet.
export async function openTaskChat(
  task: Pick<TaskRecord, 'id' | 'title' | 'company'>,
  selectedCompany: string,
  store: ChatStore = chatStore(),
): Promise<{ chatId: string; draft: string | null }> {
  const pairs = readPairs();
  const known = pairs.get(task.id);
  const existing = known ? await store.getChat(known) : null;
  if (existing) {
    const messages = await store.getMessages(existing.id);
    return { chatId: existing.id, draft: messages.length === 0 ? taskChatDraft(task) : null };
  }
  const created = await store.createChat(task.title.trim() || 'Task', task.company.trim() || selectedCompany.trim());
  pairs.set(task.id, created.id);
  writePairs(pairs);
  return { chatId: created.id, draft: taskChatDraft(task) };
}
