// What the rule agents are doing right now: one entry per running routing or agent run,
// with the items it streams. An entry is also its key's lock: while it exists no second
// routing or agent run starts on that task (or document). Memory only; subscribers get a
// new array of the entries after every change.

export type LiveStage = 'routing' | 'running';

export type ToolState = 'input-available' | 'approval-requested' | 'output-available' | 'output-error' | 'output-denied';

interface Saved {
  // The number of conversation messages stored when the item was saved.
  savedAt?: number;
}

export type LiveItem =
  | ({ kind: 'status'; id: string; text: string; tone?: 'error' } & Saved)
  | ({ kind: 'reasoning' | 'text'; id: string; text: string; streaming: boolean } & Saved)
  | ({ kind: 'tool'; id: string; toolName: string; input: unknown; state: ToolState; output?: unknown; errorText?: string } & Saved);

export type ToolItem = Extract<LiveItem, { kind: 'tool' }>;

export interface LiveEntry {
  // The task id, or "doc:{documentId}" for a routing run without task.
  key: string;
  taskId: string | null;
  title: string;
  stage: LiveStage;
  startedAt: number;
  items: LiveItem[];
}

type Listener = (entries: LiveEntry[]) => void;

const entries = new Map<string, LiveEntry>();
const listeners = new Set<Listener>();

export function documentKey(documentId: string): string {
  return `doc:${documentId}`;
}

function publish(): void {
  const list = Array.from(entries.values());
  for (const listener of Array.from(listeners)) listener(list);
}

function change(key: string, edit: (entry: LiveEntry) => LiveEntry): void {
  const entry = entries.get(key);
  if (!entry) return;
  entries.set(key, edit(entry));
  publish();
}

export function subscribeLiveActivity(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function liveEntries(): LiveEntry[] {
  return Array.from(entries.values());
}

export function liveEntry(key: string): LiveEntry | undefined {
  return entries.get(key);
}

export function isRunning(key: string): boolean {
  return entries.has(key);
}

// Opens the key's entry; false (and nothing changes) when the key is already held.
export function openLiveEntry(key: string, fields: { taskId: string | null; title: string; stage: LiveStage }): boolean {
  if (entries.has(key)) return false;
  entries.set(key, { key, ...fields, startedAt: Date.now(), items: [] });
  publish();
  return true;
}

export function changeLiveEntry(key: string, fields: Partial<Pick<LiveEntry, 'taskId' | 'title' | 'stage'>>): void {
  change(key, (entry) => ({ ...entry, ...fields }));
}

export function closeLiveEntry(key: string): void {
  if (entries.delete(key)) publish();
}

export function appendLiveItem(key: string, item: LiveItem): void {
  change(key, (entry) => ({ ...entry, items: [...entry.items, item] }));
}

// A delta of reasoning or text: joined to the last item when it has the same kind and id,
// else a new streaming item.
export function appendLiveDelta(key: string, kind: 'reasoning' | 'text', id: string, delta: string): void {
  change(key, (entry) => {
    const last = entry.items.at(-1);
    if (last && last.kind === kind && last.id === id) {
      return { ...entry, items: [...entry.items.slice(0, -1), { ...last, text: last.text + delta }] };
    }
    return { ...entry, items: [...entry.items, { kind, id, text: delta, streaming: true }] };
  });
}

export function endLiveStreaming(key: string): void {
  change(key, (entry) => ({
    ...entry,
    items: entry.items.map((item) => (item.kind === 'reasoning' || item.kind === 'text' ? { ...item, streaming: false } : item)),
  }));
}

// Every item not saved yet gets `savedAt` = `count`.
export function markLiveSaved(key: string, count: number): void {
  change(key, (entry) => ({ ...entry, items: entry.items.map((item) => (item.savedAt === undefined ? { ...item, savedAt: count } : item)) }));
}

export function changeLiveTool(key: string, toolCallId: string, fields: Partial<Omit<ToolItem, 'kind' | 'id'>>): void {
  change(key, (entry) => ({
    ...entry,
    items: entry.items.map((item) => (item.kind === 'tool' && item.id === toolCallId ? { ...item, ...fields } : item)),
  }));
}

// For suites: a window opened afresh.
export function forgetLiveActivity(): void {
  entries.clear();
  publish();
}
