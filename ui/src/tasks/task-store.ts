// One interface over the two places tasks live: the back end's local tables (tasks without
// company, companies without a platform organization) and the platform's task service (a
// company with an organization). A company's local tasks move to the platform once its
// organization is known. Every task read passes through the known-task cache; every change
// writes a "task" line to the application log, and a change through the platform emits
// "tasks-changed" itself (the back end emits it for local changes).
import { appLog } from '../frame/app-log';
import { emitEvent, invokeCommand } from '../frame/bridge';
import { organizationForCompany } from '../frame/organizations';
import { jsonRequest, platformFetch, readPlatformData, readSession } from '../frame/platform';
import { loadSettings } from '../frame/settings';
import { cutText, errorText } from '../frame/text';
import type { TaskDetail, TaskEvent, TaskFilter, TaskRecord, TaskStore, TaskUpsertInput } from './task-types';

export const signInForTasksText = "Sign in to Zorvane to see this company's tasks.";
export const movedTasksStorageKey = 'zorvane.tasks.moved';
export const tasksChangedEvent = 'tasks-changed';

type PlatformStore = Extract<TaskStore, { kind: 'platform' }>;

const localStore: TaskStore = { kind: 'local' };

// ---- Caches for the life of the page ----

const knownTasks = new Map<string, TaskRecord>();
const taskStores = new Map<string, PlatformStore>();
const moves = new Map<string, Promise<void>>();
const eventQueues = new Map<string, Promise<void>>();

// A time text as milliseconds; an unreadable one counts as 0.
export function timeValue(text: string | null | undefined): number {
  const value = text ? Date.parse(text) : Number.NaN;
  return Number.isNaN(value) ? 0 : value;
}

// b when it changed later than a, else a; b when there is no a.
export function newerTask(a: TaskRecord | undefined, b: TaskRecord | undefined): TaskRecord | undefined {
  if (!a) return b;
  if (!b) return a;
  return timeValue(b.updatedAt) > timeValue(a.updatedAt) ? b : a;
}

export function knownTask(id: string): TaskRecord | undefined {
  return knownTasks.get(id);
}

// Keeps the newest version seen; a version of equal or later time replaces the kept one.
function remember(task: TaskRecord): TaskRecord {
  const kept = knownTasks.get(task.id);
  if (!kept || timeValue(task.updatedAt) >= timeValue(kept.updatedAt)) knownTasks.set(task.id, task);
  return task;
}

function rememberFrom(task: TaskRecord, store: PlatformStore): TaskRecord {
  taskStores.set(task.id, store);
  return remember({ ...task, company: store.company });
}

// For test suites: the memory of a fresh page.
export function forgetTaskMemory(): void {
  knownTasks.clear();
  taskStores.clear();
  moves.clear();
  eventQueues.clear();
}

// ---- The platform's task service ----

function organizationPath(store: PlatformStore, service: 'tasks' | 'runs'): string {
  return `/api/${encodeURIComponent(store.organizationId)}/sablewick/${service}`;
}

function taskPath(store: PlatformStore, id: string, rest = ''): string {
  return `${organizationPath(store, 'tasks')}/${encodeURIComponent(id)}${rest}`;
}

export async function platformCall<T>(path: string, method = 'GET', body?: unknown): Promise<T> {
  return readPlatformData<T>(await platformFetch(path, jsonRequest(method, body)));
}

function announce(company: string): void {
  emitEvent(tasksChangedEvent, { company }).catch(() => {});
}

function taskFields(task: TaskRecord): Record<string, unknown> {
  return { taskId: task.id, type: task.type, status: task.status, title: task.title, documentId: task.documentId, company: task.company };
}

// ---- Which store ----

async function selectedCompany(): Promise<string> {
  return (await loadSettings()).tallyCompany.trim();
}

async function signedIn(): Promise<boolean> {
  try {
    return Boolean(await readSession());
  } catch {
    return false;
  }
}

// The store of a company: local without a name or without an organization; the platform's
// once the company's local tasks have moved there.
export async function taskStoreFor(company: string): Promise<TaskStore> {
  const name = company.trim();
  if (name === '') return localStore;
  if (!(await signedIn())) throw new Error(signInForTasksText);
  const organization = await organizationForCompany(name);
  if (!organization) return localStore;
  const store: PlatformStore = { kind: 'platform', organizationId: organization.id, company: name };
  await moveLocalTasks(store);
  return store;
}

// The store a task lives in, and the local task when the back end has it.
async function storeOfTask(id: string): Promise<{ store: TaskStore; local: TaskRecord | null }> {
  const cached = taskStores.get(id);
  if (cached) return { store: cached, local: null };
  const local = await invokeCommand<TaskRecord | null>('task_get', { id });
  if (local) return { store: await taskStoreFor(local.company), local: remember(local) };
  return { store: await taskStoreFor(await selectedCompany()), local: null };
}

// ---- Moving local tasks to the platform ----

function movedStorageKey(organizationId: string): string {
  return `${movedTasksStorageKey}:${organizationId}`;
}

export function movedTaskIds(organizationId: string): string[] {
  try {
    const value: unknown = JSON.parse(window.localStorage.getItem(movedStorageKey(organizationId)) ?? '[]');
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

function recordMoved(organizationId: string, id: string): void {
  const moved = movedTaskIds(organizationId);
  if (moved.includes(id)) return;
  moved.push(id);
  try {
    window.localStorage.setItem(movedStorageKey(organizationId), JSON.stringify(moved));
  } catch (failure) {
    console.warn('[tasks] could not remember a moved task', errorText(failure));
  }
}

// A time text as ISO with milliseconds; null (or now, when `orNow`) when unreadable.
function isoTime(text: string | null | undefined, orNow: boolean): string | null {
  const value = text ? Date.parse(text) : Number.NaN;
  if (!Number.isNaN(value)) return new Date(value).toISOString();
  return orNow ? new Date().toISOString() : null;
}

function parsedThread(text: string | null): unknown[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

async function importBody(task: TaskRecord): Promise<Record<string, unknown>> {
  const [events, thread] = await Promise.all([
    invokeCommand<TaskEvent[]>('task_events', { taskId: task.id }),
    invokeCommand<string | null>('task_thread_get', { taskId: task.id }),
  ]);
  return {
    task: {
      id: task.id,
      type: task.type,
      status: task.status,
      title: task.title,
      documentId: task.documentId,
      dedupeKey: task.dedupeKey,
      detail: task.detail ?? {},
      snoozeUntil: isoTime(task.snoozeUntil, false),
      resolution: task.resolution,
      resolvedBy: task.resolvedBy,
      createdAt: isoTime(task.createdAt, true),
      updatedAt: isoTime(task.updatedAt, true),
      resolvedAt: isoTime(task.resolvedAt, false),
    },
    events: events.map((event) => ({ at: isoTime(event.at, true), kind: event.kind, actor: event.actor, summary: event.summary, data: event.data })),
    messages: parsedThread(thread),
  };
}

// Sends one local task; true when the platform took it.
async function importTask(store: PlatformStore, task: TaskRecord): Promise<boolean> {
  try {
    const response = await platformFetch(`${organizationPath(store, 'tasks')}/import`, jsonRequest('POST', await importBody(task)));
    if (response.ok) return true;
    const answer = await response.text().catch(() => '');
    console.warn(`[tasks] could not move task ${task.id} to the platform (${response.status})`, cutText(answer, 300));
  } catch (failure) {
    console.warn(`[tasks] could not move task ${task.id} to the platform`, errorText(failure));
  }
  return false;
}

async function runMove(store: PlatformStore): Promise<void> {
  const moved = new Set(movedTaskIds(store.organizationId));
  const tasks = await invokeCommand<TaskRecord[]>('task_list', { company: store.company, statuses: null, types: null });
  let movedAny = false;
  for (const task of tasks) {
    if (moved.has(task.id)) continue;
    if (!(await importTask(store, task))) continue;
    // Remembered at once, so a window closed midway does not send this task again.
    recordMoved(store.organizationId, task.id);
    movedAny = true;
  }
  if (movedAny) announce(store.company);
}

// Once per organization and company while the page lives; a move that fails is forgotten
// so the next lookup tries again. Only logs, never fails its caller.
function moveLocalTasks(store: PlatformStore): Promise<void> {
  const key = `${store.organizationId}:${store.company}`;
  let move = moves.get(key);
  if (!move) {
    move = runMove(store).catch((failure: unknown) => {
      moves.delete(key);
      console.warn('[tasks] could not move local tasks to the platform', errorText(failure));
    });
    moves.set(key, move);
  }
  return move;
}

// ---- Reading ----

function platformQuery(filter: TaskFilter): string {
  const parts: string[] = [];
  if (filter.statuses && filter.statuses.length > 0) parts.push(`statuses=${encodeURIComponent(filter.statuses.join(','))}`);
  if (filter.types && filter.types.length > 0) parts.push(`types=${encodeURIComponent(filter.types.join(','))}`);
  return parts.length > 0 ? `?${parts.join('&')}` : '';
}

async function listIn(store: TaskStore, company: string, filter: TaskFilter): Promise<TaskRecord[]> {
  if (store.kind === 'local') {
    const tasks = await invokeCommand<TaskRecord[]>('task_list', { company, statuses: filter.statuses ?? null, types: filter.types ?? null });
    return tasks.map(remember);
  }
  const tasks = await platformCall<TaskRecord[]>(organizationPath(store, 'tasks') + platformQuery(filter));
  return tasks.map((task) => rememberFrom(task, store));
}

// Newest change first, times compared as instants (the back end writes whole seconds, the
// platform milliseconds).
export function byNewestChange(tasks: TaskRecord[]): TaskRecord[] {
  return tasks
    .map((task) => ({ task, at: timeValue(task.updatedAt) }))
    .sort((a, b) => b.at - a.at)
    .map((entry) => entry.task);
}

export async function taskList(filter: TaskFilter = {}): Promise<TaskRecord[]> {
  if (filter.company !== undefined) {
    const company = filter.company.trim();
    return listIn(await taskStoreFor(company), company, filter);
  }
  const selected = await selectedCompany();
  const unassigned = listIn(localStore, '', filter);
  if (selected === '') return byNewestChange(await unassigned);
  const [companyTasks, localTasks] = await Promise.all([taskStoreFor(selected).then((store) => listIn(store, selected, filter)), unassigned]);
  return byNewestChange([...companyTasks, ...localTasks]);
}

export async function taskGet(id: string): Promise<TaskRecord | null> {
  const { store, local } = await storeOfTask(id);
  // A local store here means the back end's answer above was the whole story.
  if (store.kind === 'local') return local;
  const response = await platformFetch(taskPath(store, id));
  if (response.status === 404) return null;
  return rememberFrom(await readPlatformData<TaskRecord>(response), store);
}

// ---- Changing ----

export async function taskUpsert(input: TaskUpsertInput): Promise<TaskRecord> {
  const company = input.company.trim();
  const store = await taskStoreFor(company);
  const fields = {
    type: input.type,
    title: input.title,
    documentId: input.documentId ?? null,
    dedupeKey: input.dedupeKey ?? null,
    detail: input.detail ?? null,
    reopen: input.reopen ?? false,
  };
  let task: TaskRecord;
  if (store.kind === 'local') {
    task = remember(await invokeCommand<TaskRecord>('task_upsert', { input: { company, ...fields } }));
  } else {
    task = rememberFrom(await platformCall<TaskRecord>(organizationPath(store, 'tasks'), 'POST', fields), store);
    announce(store.company);
  }
  appLog('info', 'task', 'task saved', { ...taskFields(task), dedupeKey: fields.dedupeKey, reopen: fields.reopen });
  return task;
}

// One change of an existing task in whichever store holds it.
async function changeTask(
  id: string,
  command: string,
  localArgs: Record<string, unknown>,
  platform: { rest: string; method: string; body: unknown },
): Promise<TaskRecord> {
  const { store } = await storeOfTask(id);
  let task: TaskRecord;
  if (store.kind === 'local') {
    task = remember(await invokeCommand<TaskRecord>(command, { id, ...localArgs }));
  } else {
    task = rememberFrom(await platformCall<TaskRecord>(taskPath(store, id, platform.rest), platform.method, platform.body), store);
    announce(store.company);
  }
  appLog('info', 'task', `task changed (${command})`, taskFields(task));
  return task;
}

export function taskResolve(id: string, status: 'done' | 'dismissed', resolution: Record<string, unknown> | null, resolvedBy: string): Promise<TaskRecord> {
  return changeTask(
    id,
    'task_resolve',
    { status, resolutionJson: resolution === null || resolution === undefined ? null : JSON.stringify(resolution), resolvedBy },
    { rest: '/resolve', method: 'POST', body: { status, resolution, resolvedBy } },
  );
}

export function taskSnooze(id: string, until: string): Promise<TaskRecord> {
  const value = Date.parse(until);
  const iso = Number.isNaN(value) ? until : new Date(value).toISOString();
  return changeTask(id, 'task_snooze', { until }, { rest: '/snooze', method: 'POST', body: { until: iso } });
}

export function taskUpdateDetail(id: string, detail: TaskDetail): Promise<TaskRecord> {
  return changeTask(id, 'task_update_detail', { detailJson: JSON.stringify(detail) }, { rest: '', method: 'PATCH', body: { detail } });
}

export async function taskDelete(id: string): Promise<void> {
  const { store } = await storeOfTask(id);
  if (store.kind === 'local') {
    await invokeCommand('task_delete', { id });
  } else {
    await platformCall<unknown>(taskPath(store, id), 'DELETE');
    announce(store.company);
  }
  knownTasks.delete(id);
  taskStores.delete(id);
  appLog('info', 'task', 'task deleted', { taskId: id });
}

// ---- Counts and documents ----

async function localOpenCount(company: string): Promise<number> {
  return (await invokeCommand<TaskRecord[]>('task_list', { company, statuses: ['open'], types: null })).length;
}

// The open tasks without company, plus, for a company, its open tasks.
export async function taskCounts(company: string): Promise<{ open: number }> {
  const name = company.trim();
  const unassigned = localOpenCount('');
  if (name === '') return { open: await unassigned };
  const own = taskStoreFor(name).then(async (store) =>
    store.kind === 'local' ? localOpenCount(name) : (await platformCall<{ open: number }>(`${organizationPath(store, 'tasks')}/counts`)).open,
  );
  const [free, mine] = await Promise.all([unassigned, own]);
  return { open: free + mine };
}

function documentIdsOf(task: TaskRecord): string[] {
  const prior = task.detail?.priorDocumentIds;
  const ids = Array.isArray(prior) ? prior.filter((id): id is string => typeof id === 'string') : [];
  return task.documentId ? [task.documentId, ...ids] : ids;
}

// The ids of the documents any task of those documents' companies holds, as main or earlier
// document.
export async function documentsWithTasks(documents: { id: string; company: string }[]): Promise<Set<string>> {
  const companies = Array.from(new Set(documents.map((document) => document.company.trim())));
  const lists = await Promise.all(
    companies.map(async (company) => {
      const store = await taskStoreFor(company);
      if (store.kind === 'platform') return platformCall<string[]>(`${organizationPath(store, 'tasks')}/document-ids`);
      const tasks = await invokeCommand<TaskRecord[]>('task_list', { company, statuses: null, types: null });
      return tasks.flatMap(documentIdsOf);
    }),
  );
  return new Set(lists.flat());
}

// ---- Events and threads ----

export async function taskEvents(id: string): Promise<TaskEvent[]> {
  const { store } = await storeOfTask(id);
  if (store.kind === 'local') return invokeCommand<TaskEvent[]>('task_events', { taskId: id });
  return platformCall<TaskEvent[]>(taskPath(store, id, '/events'));
}

// Writes one event; answers the failure (already logged), or null.
async function writeEvent(id: string, kind: string, actor: string, summary: string, data: unknown): Promise<Error | null> {
  appLog('info', 'task', 'task event', { taskId: id, kind, actor, summary });
  try {
    const { store } = await storeOfTask(id);
    if (store.kind === 'local') {
      await invokeCommand('task_event_add', { taskId: id, kind, actor, summary, dataJson: data === undefined || data === null ? null : JSON.stringify(data) });
    } else {
      await platformCall<TaskEvent>(taskPath(store, id, '/events'), 'POST', { kind, actor, summary, data: data ?? null });
      announce(store.company);
    }
  } catch (failure) {
    appLog('warn', 'task', 'event log failed', { taskId: id, kind, error: errorText(failure) });
    return failure instanceof Error ? failure : new Error(errorText(failure));
  }
  return null;
}

// Written after the task's earlier events, in the order asked; resolves once written (or
// once its failure is logged). Never fails.
export function logTaskEvent(id: string, kind: string, actor: string, summary: string, data?: unknown): Promise<void> {
  return queueEvent(id, () => writeEvent(id, kind, actor, summary, data).then(() => {}));
}

// An event whose write must not be lost (a claim the caller goes on from): in the same order
// as the task's other events, but a failure reaches the caller.
export function addTaskEvent(id: string, kind: string, actor: string, summary: string, data?: unknown): Promise<void> {
  return queueEvent(id, async () => {
    const failure = await writeEvent(id, kind, actor, summary, data);
    if (failure !== null) throw failure;
  });
}

function queueEvent(id: string, write: () => Promise<void>): Promise<void> {
  const previous = eventQueues.get(id) ?? Promise.resolve();
  const written = previous.then(write);
  const settled = written.catch(() => {});
  eventQueues.set(id, settled);
  void settled.then(() => {
    if (eventQueues.get(id) === settled) eventQueues.delete(id);
  });
  return written;
}

export async function taskThreadLoad(id: string): Promise<unknown[]> {
  const { store } = await storeOfTask(id);
  if (store.kind === 'local') return parsedThread(await invokeCommand<string | null>('task_thread_get', { taskId: id }));
  const thread = await platformCall<{ messages?: unknown }>(taskPath(store, id, '/thread'));
  return Array.isArray(thread?.messages) ? thread.messages : [];
}

export async function taskThreadSave(id: string, messages: unknown[]): Promise<void> {
  const { store } = await storeOfTask(id);
  if (store.kind === 'local') {
    await invokeCommand('task_thread_save', { taskId: id, messagesJson: JSON.stringify(messages) });
    return;
  }
  await platformCall<unknown>(taskPath(store, id, '/thread'), 'PUT', { messages });
}

// The store's path of agent runs, for agent-runs.ts.
export function runsPath(store: PlatformStore, runId?: string): string {
  const base = organizationPath(store, 'runs');
  return runId === undefined ? base : `${base}/${encodeURIComponent(runId)}`;
}
