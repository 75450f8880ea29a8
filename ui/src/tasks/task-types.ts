// The task record as both stores keep it (the back end's local tables and the platform's
// task service), its events, and what the store's operations take.

export type TaskStatus = 'open' | 'snoozed' | 'done' | 'dismissed';

export type TaskType = 'confirm_match' | 'provide_statement' | 'awaiting_payment' | 'review_statement' | 'review_document' | 'handle_document';

export type TaskDetail = Record<string, unknown>;

export interface TaskRecord {
  id: string;
  company: string;
  type: TaskType | string;
  status: TaskStatus | string;
  title: string;
  documentId: string | null;
  dedupeKey: string | null;
  detail: TaskDetail | null;
  snoozeUntil: string | null;
  resolution: Record<string, unknown> | null;
  resolvedBy: string | null;
  createdAt: string;
  updatedAt: string;
  resolvedAt: string | null;
}

export interface TaskEvent {
  id: string;
  taskId: string;
  at: string;
  kind: string;
  actor: string;
  summary: string;
  data: unknown;
}

export interface TaskFilter {
  // With a company (trimmed; "" means the tasks without company) only that company's
  // store; without one, the selected company's tasks with the unassigned ones.
  company?: string;
  statuses?: string[] | null;
  types?: string[] | null;
}

export interface TaskUpsertInput {
  company: string;
  type: string;
  title: string;
  documentId?: string | null;
  dedupeKey?: string | null;
  detail: TaskDetail | null;
  reopen?: boolean;
}

// Where a company's tasks live: the back end's local tables, or the platform's task
// service of the company's organization.
export type TaskStore = { kind: 'local' } | { kind: 'platform'; organizationId: string; company: string };

// Who acts on a task from the interface.
export type TaskActor = 'user' | 'chat';
