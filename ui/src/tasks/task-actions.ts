// The task actions the tasks page and the assistant share. Each writes its event to the
// task's audit log, then changes the task; the actor is "user" unless the caller is the
// chat. Failures reach the caller as one line of text.
import { getDocument, linkDocuments, notifyDocumentsChanged, unlinkDocumentStrict } from '../documents/document-client';
import { errorText } from '../frame/text';
import { statementRequestTitle } from './task-board';
import { logTaskEvent, taskGet, taskResolve, taskSnooze, taskUpsert } from './task-store';
import type { TaskActor, TaskRecord } from './task-types';

export const cannotLinkText = 'This task cannot be linked.';
export const couldNotLinkText = 'Could not link the document.';
export const noCandidatesText = 'This task has no candidates to reject.';
export const noLinkToUndoText = 'This task has no link to undo.';
export const matchNotRestorableText = 'The previous match is not available to restore.';
export const alreadyClosedText = 'This task is already closed.';

const dayMs = 24 * 60 * 60 * 1000;

interface Candidate {
  voucherId?: string;
  date?: string;
  voucherType?: string;
  voucherNumber?: string | null;
  score?: number | null;
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function candidatesOf(task: TaskRecord): Candidate[] {
  const list = task.detail?.candidates;
  return Array.isArray(list) ? (list as Candidate[]) : [];
}

// The task as stored now; a done or dismissed one is refused, since a sheet or a chat may
// have shown it before another window or computer closed it.
async function openTaskOf(taskId: string): Promise<TaskRecord | null> {
  const task = await taskGet(taskId);
  if (task && (task.status === 'done' || task.status === 'dismissed')) throw new Error(alreadyClosedText);
  return task;
}

// "{date} {voucherType} {voucherNumber}", the number only when there is one.
export function candidateLabel(candidate: Candidate): string {
  return [candidate.date, candidate.voucherType, candidate.voucherNumber].filter((part) => typeof part === 'string' && part !== '').join(' ');
}

export async function linkTaskToVoucher(taskId: string, voucherId: string, actor: TaskActor = 'user'): Promise<TaskRecord> {
  const task = await openTaskOf(taskId);
  if (!task || task.type !== 'confirm_match' || !task.documentId) throw new Error(cannotLinkText);
  const documentId = task.documentId;
  const candidate = candidatesOf(task).find((entry) => entry.voucherId === voucherId);
  const label = (candidate && candidateLabel(candidate)) || voucherId;
  const results = await linkDocuments([
    {
      documentId,
      targetType: 'voucher',
      targetId: voucherId,
      targetLabel: label,
      linkMethod: 'task_confirmed',
      confidence: candidate && typeof candidate.score === 'number' ? candidate.score / 100 : null,
    },
  ]);
  if (!results.some((result) => result.ok)) throw new Error(results[0]?.message || couldNotLinkText);
  const document = await getDocument(documentId);
  const link = document?.links.find((entry) => entry.targetType === 'voucher' && entry.targetId === voucherId);
  const linkId = link?.id ?? null;
  notifyDocumentsChanged();
  await logTaskEvent(taskId, 'linked', actor, `Linked the invoice to ${label}`, { voucherId, linkId });
  return taskResolve(taskId, 'done', { action: 'linked', voucherId, linkId, label }, actor);
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

export async function rejectTaskCandidates(taskId: string): Promise<TaskRecord> {
  const task = await openTaskOf(taskId);
  if (!task || task.type !== 'confirm_match') throw new Error(noCandidatesText);
  await logTaskEvent(taskId, 'candidates_rejected', 'user', 'Rejected the suggested payments');
  const detail = record(task.detail);
  const invoice = record(detail.invoice);
  const window = record(detail.window);
  const vendor = textOr(invoice.vendorName, 'supplier');
  const number = textOr(invoice.documentNumber, 'invoice');
  return taskUpsert({
    company: task.company,
    type: 'provide_statement',
    title: statementRequestTitle(window, vendor, number),
    documentId: task.documentId,
    dedupeKey: task.dedupeKey,
    detail: { kind: 'provide_statement', invoice: detail.invoice, window: detail.window, windowReason: detail.windowReason, periodWarning: detail.periodWarning },
  });
}

export async function snoozeTask(taskId: string, days = 14, actor: TaskActor = 'user'): Promise<TaskRecord> {
  const until = new Date(Date.now() + days * dayMs).toISOString();
  await openTaskOf(taskId);
  await logTaskEvent(taskId, 'snoozed', actor, `Snoozed until ${until.slice(0, 10)}`);
  return taskSnooze(taskId, until);
}

export async function markPaidOtherwise(taskId: string, note: string, actor: TaskActor = 'user'): Promise<TaskRecord> {
  const trimmed = note.trim();
  await openTaskOf(taskId);
  await logTaskEvent(taskId, 'paid_otherwise', actor, trimmed === '' ? 'Marked paid outside Tally' : `Marked paid outside Tally: ${trimmed}`);
  return taskResolve(taskId, 'done', { action: 'paid_otherwise', note }, actor);
}

export async function dismissTask(taskId: string, reason?: string, actor: TaskActor = 'user'): Promise<TaskRecord> {
  const given = reason !== undefined && reason.trim() !== '' ? reason.trim() : null;
  await openTaskOf(taskId);
  await logTaskEvent(taskId, 'dismissed', actor, given === null ? 'Dismissed' : `Dismissed: ${given}`);
  return taskResolve(taskId, 'dismissed', given === null ? { action: 'dismissed' } : { action: 'dismissed', reason: given }, actor);
}

// Removes the link a "linked" resolution made and opens the match task again. A link that
// is already gone is no obstacle; any other failure of the unlink stops here, so the task is
// never reopened while its document stays linked.
export async function undoTaskLink(taskId: string): Promise<TaskRecord> {
  const task = await taskGet(taskId);
  const resolution = record(task?.resolution);
  const linkId = resolution.linkId;
  if (!task || resolution.action !== 'linked' || typeof linkId !== 'string' || linkId === '') throw new Error(noLinkToUndoText);
  try {
    await unlinkDocumentStrict(linkId);
  } catch (failure) {
    const text = errorText(failure);
    if (!text.startsWith('Link not found: ')) throw new Error(text);
    console.warn('[tasks] the link was already gone', text);
  }
  notifyDocumentsChanged();
  await logTaskEvent(taskId, 'link_undone', 'user', 'Removed the link to the Tally voucher');
  if (record(task.detail).kind !== 'confirm_match') throw new Error(matchNotRestorableText);
  return taskUpsert({
    company: task.company,
    type: 'confirm_match',
    title: task.title,
    documentId: task.documentId,
    dedupeKey: task.dedupeKey,
    detail: task.detail,
    reopen: true,
  });
}
