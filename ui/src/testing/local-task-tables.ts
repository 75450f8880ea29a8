// The back end's local task tables in memory, answering the `task_*` commands on a
// FakeBridge as the program does (upsert by company and dedupe key, done and dismissed tasks
// kept unless reopened, earlier documents in `detail.priorDocumentIds`, due snoozes opened by
// list and get, "Task not found: {id}", "tasks-changed" after each change). Times are whole
// seconds, as the program writes them. A suite adds tasks directly with `put`.
import type { TaskEvent, TaskRecord } from '../tasks/task-types';
import type { FakeBridge } from './fake-bridge';

function secondsNow(): string {
  return `${new Date().toISOString().slice(0, 19)}Z`;
}

function newId(prefix: string, counter: number): string {
  return `${prefix}-${counter}`;
}

export class LocalTaskTables {
  readonly tasks = new Map<string, TaskRecord>();
  readonly events = new Map<string, TaskEvent[]>();
  readonly threads = new Map<string, string>();
  private counter = 0;

  constructor(private readonly bridge: FakeBridge) {
    const on = (command: string, answer: (args: Record<string, unknown>) => unknown) => bridge.answer(command, answer);
    on('task_list', (args) => this.list(String(args.company), args.statuses as string[] | null, args.types as string[] | null));
    on('task_get', (args) => this.get(String(args.id)));
    on('task_upsert', (args) => this.upsert(args.input as Record<string, unknown>));
    on('task_resolve', (args) => {
      if (args.status !== 'done' && args.status !== 'dismissed') throw 'status must be done or dismissed';
      const now = secondsNow();
      return this.change(String(args.id), {
        status: String(args.status),
        resolution: args.resolutionJson === null ? null : JSON.parse(String(args.resolutionJson)),
        resolvedBy: String(args.resolvedBy),
        resolvedAt: now,
        snoozeUntil: null,
      });
    });
    on('task_snooze', (args) => this.change(String(args.id), { status: 'snoozed', snoozeUntil: String(args.until) }));
    on('task_update_detail', (args) => this.change(String(args.id), { detail: JSON.parse(String(args.detailJson)) }));
    on('task_delete', (args) => {
      const task = this.found(String(args.id));
      this.tasks.delete(task.id);
      this.announce(task.company);
      return null;
    });
    on('task_events', (args) => this.events.get(String(args.taskId)) ?? []);
    on('task_event_add', (args) => this.addEvent(args));
    on('task_thread_get', (args) => this.threads.get(String(args.taskId)) ?? null);
    on('task_thread_save', (args) => {
      this.threads.set(String(args.taskId), String(args.messagesJson));
      return null;
    });
  }

  // A task as the program would have stored it; missing keys filled in.
  put(task: Partial<TaskRecord> & { id: string }): TaskRecord {
    const now = secondsNow();
    const full: TaskRecord = {
      company: '',
      type: 'review_document',
      status: 'open',
      title: task.id,
      documentId: null,
      dedupeKey: null,
      detail: {},
      snoozeUntil: null,
      resolution: null,
      resolvedBy: null,
      createdAt: now,
      updatedAt: now,
      resolvedAt: null,
      ...task,
    };
    this.tasks.set(full.id, full);
    return full;
  }

  private announce(company: string): void {
    this.bridge.emit('tasks-changed', { company });
  }

  private found(id: string): TaskRecord {
    const task = this.tasks.get(id);
    if (!task) throw `Task not found: ${id}`;
    return task;
  }

  private wakeSnoozes(): void {
    const now = Date.now();
    for (const task of this.tasks.values()) {
      if (task.status === 'snoozed' && task.snoozeUntil && Date.parse(task.snoozeUntil) <= now) Object.assign(task, { status: 'open', snoozeUntil: null });
    }
  }

  private list(company: string, statuses: string[] | null, types: string[] | null): TaskRecord[] {
    this.wakeSnoozes();
    return Array.from(this.tasks.values()).filter(
      (task) => task.company === company && (!statuses || statuses.includes(task.status)) && (!types || types.includes(task.type)),
    );
  }

  private get(id: string): TaskRecord | null {
    this.wakeSnoozes();
    return this.tasks.get(id) ?? null;
  }

  private change(id: string, fields: Partial<TaskRecord>): TaskRecord {
    const task = this.found(id);
    Object.assign(task, fields, { updatedAt: secondsNow() });
    this.announce(task.company);
    return { ...task };
  }

  private upsert(input: Record<string, unknown>): TaskRecord {
    const company = String(input.company).trim();
    const key = typeof input.dedupeKey === 'string' && input.dedupeKey.trim() !== '' ? input.dedupeKey.trim() : null;
    const stored = key === null ? undefined : Array.from(this.tasks.values()).find((task) => task.company === company && task.dedupeKey === key);
    const documentId = (input.documentId as string | null) ?? null;
    const detail = (input.detail as Record<string, unknown> | null) ?? null;
    if (!stored) {
      const task = this.put({ id: newId('local', ++this.counter), company, type: String(input.type), title: String(input.title), documentId, dedupeKey: key, detail });
      this.announce(company);
      return { ...task };
    }
    if (!input.reopen && (stored.status === 'done' || stored.status === 'dismissed')) return { ...stored };
    const prior = Array.isArray(stored.detail?.priorDocumentIds) ? [...(stored.detail.priorDocumentIds as string[])] : [];
    if (stored.documentId && documentId && stored.documentId !== documentId && !prior.includes(stored.documentId)) prior.push(stored.documentId);
    return this.change(stored.id, {
      type: String(input.type),
      title: String(input.title),
      documentId,
      detail: detail ? { ...detail, priorDocumentIds: prior } : detail,
      status: 'open',
      snoozeUntil: null,
      resolution: null,
      resolvedBy: null,
      resolvedAt: null,
    });
  }

  private addEvent(args: Record<string, unknown>): TaskEvent {
    const task = this.found(String(args.taskId));
    const event: TaskEvent = {
      id: newId('event', ++this.counter),
      taskId: task.id,
      at: secondsNow(),
      kind: String(args.kind),
      actor: String(args.actor),
      summary: String(args.summary),
      data: args.dataJson === null ? null : JSON.parse(String(args.dataJson)),
    };
    this.events.set(task.id, [...(this.events.get(task.id) ?? []), event]);
    this.announce(task.company);
    return event;
  }
}
