// A task record as the stores answer one: an open confirm_match task "T" of no company,
// with the fields a suite gives.
import type { TaskRecord } from '../tasks/task-types';

export function taskRecord(fields: Partial<TaskRecord>): TaskRecord {
  return {
    id: 't',
    company: '',
    type: 'confirm_match',
    status: 'open',
    title: 'T',
    documentId: null,
    dedupeKey: null,
    detail: null,
    snoozeUntil: null,
    resolution: null,
    resolvedBy: null,
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt: '2026-01-01T00:00:00Z',
    resolvedAt: null,
    ...fields,
  };
}
