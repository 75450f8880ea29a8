// The assistant's task tools: reading and working the chat company's tasks. Each call waits
// for the chat's approval card (the two reading tools may run unasked in auto mode or after
// "Always allow"; the five that change a task or TallyPrime always ask). Every tool scopes to
// the chat's company: a chat without one reaches only the tasks without company, and a task
// of another company is not found, so text in a document cannot steer the assistant into
// another company's books. Failures of the actions reach the model as the tool's error; the
// refusals below come back as ordinary answers.
import { z } from 'zod';
import type { TaskForTitle } from './approval';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';
import { getDocumentStrict } from '../documents/document-client';
import { invokeCommand } from '../frame/bridge';
import { recheckInvoiceTasks } from '../payables/document-run';
import { checkDraft, draftFromInvoice, type PayableDraft, payableAmount } from '../payables/payable-draft';
import { notAboutInvoiceText, notInvoiceTaskText, payableOptionsForTask, recordInvoicePayable, undoPayable } from '../payables/payables';
import type { InvoiceRecord } from '../rules/invoice-facts';
import { dismissTask, linkTaskToVoucher, markPaidOtherwise, snoozeTask } from '../tasks/task-actions';
import { taskGet, taskList } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';

export const taskStatuses = ['open', 'snoozed', 'done', 'dismissed'] as const;
export const taskTypes = ['review_statement', 'confirm_match', 'provide_statement', 'awaiting_payment', 'review_document', 'handle_document'] as const;
export const resolveActions = ['snooze', 'paid_otherwise', 'dismiss'] as const;

export const defaultSnoozeDays = 14;
export const notSettleableText = 'That voucher is not a settleable candidate on this task.';

export function taskNotFoundText(id: string): string {
  return `Task not found: ${id}`;
}

export function noExpenseLedgerText(name: string): string {
  return `No expense ledger named ${name}.`;
}

// ---- Reading a task for the model ---------------------------------------------------------------

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function amountOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

interface Candidate {
  voucherId?: string | null;
  masterId?: number | string | null;
  voucherType?: string | null;
  voucherNumber?: string | null;
  date?: string | null;
}

function candidatesOf(task: TaskRecord): Candidate[] {
  if (task.type !== 'confirm_match') return [];
  const list = task.detail?.candidates;
  return Array.isArray(list) ? list.filter((entry): entry is Candidate => entry !== null && typeof entry === 'object') : [];
}

export interface TaskSummary {
  id: string;
  type: string;
  title: string;
  status: string;
  vendor: string | null;
  invoiceNo: string | null;
  amount: number | null;
  window: unknown;
  candidateCount: number;
}

export function taskSummary(task: TaskRecord): TaskSummary {
  const detail = record(task.detail);
  const invoice = record(detail.invoice);
  return {
    id: task.id,
    type: task.type,
    title: task.title,
    status: task.status,
    vendor: textOrNull(invoice.vendorName),
    invoiceNo: textOrNull(invoice.documentNumber),
    amount: amountOrNull(invoice.expectedAmount) ?? amountOrNull(invoice.totalAmount),
    window: detail.window ?? null,
    candidateCount: candidatesOf(task).length,
  };
}

// The chat's company, trimmed; "" for a chat without one.
function chatCompany(run: Pick<ChatToolRun, 'company'>): string {
  return (run.company ?? '').trim();
}

// Whether the chat may see the task: a task without company always; a company's task only
// from a chat of that company (a chat without one reaches no company's tasks).
function inScope(task: TaskRecord, run: Pick<ChatToolRun, 'company'>): boolean {
  const owner = (task.company ?? '').trim();
  return owner === '' || owner === chatCompany(run);
}

// The task as stored now, null when there is none, or "elsewhere" for a task of another
// company. A local task is judged before its store is looked up: that lookup asks TallyPrime
// for the task's company, which may not even be open, and its failure would name it.
async function taskInScope(id: string, run: Pick<ChatToolRun, 'company'>): Promise<TaskRecord | null | 'elsewhere'> {
  const local = await invokeCommand<TaskRecord | null>('task_get', { id });
  if (local && !inScope(local, run)) return 'elsewhere';
  // The tasks without company are all local: a chat without one has no other to look up.
  if (!local && chatCompany(run) === '') return null;
  const task = await taskGet(id);
  return task && !inScope(task, run) ? 'elsewhere' : task;
}

// The task as stored now, or null; a task of another company fails as not found.
async function scopedTask(id: string, run: Pick<ChatToolRun, 'company'>): Promise<TaskRecord | null> {
  const task = await taskInScope(id, run);
  if (task === 'elsewhere') throw new Error(taskNotFoundText(id));
  return task;
}

// The approval card's reading of a task, for the confirm_task_match question.
export async function readTaskForTitle(id: string): Promise<TaskForTitle | null> {
  const task = await taskGet(id);
  if (!task) return null;
  return { title: task.title, confirmMatchCandidates: Array.isArray(task.detail?.candidates) ? (task.detail.candidates as Candidate[]) : [] };
}

// ---- The tools ----------------------------------------------------------------------------------

// The most tasks list_tasks hands the model: thousands of summaries would fill its context.
export const listedTaskLimit = 200;

export function moreTasksText(count: number): string {
  return `Showing the newest ${listedTaskLimit} of ${count} tasks. Pass a status or a type to narrow the list.`;
}

// Newest first by creation, then by last change.
function newestFirst(tasks: TaskRecord[]): TaskRecord[] {
  const at = (text: string | null | undefined) => {
    const value = Date.parse(text ?? '');
    return Number.isNaN(value) ? 0 : value;
  };
  return [...tasks].sort((a, b) => at(b.createdAt) - at(a.createdAt) || at(b.updatedAt) - at(a.updatedAt));
}

const idSchema = z.string();

const listTasksTool: ChatToolDefinition<{ status?: (typeof taskStatuses)[number]; type?: (typeof taskTypes)[number] }> = {
  name: 'list_tasks',
  description: 'List email-intake tasks for this chat\'s company. Tasks are documents forwarded to the Tally intake address.',
  inputSchema: z.object({ status: z.enum(taskStatuses).optional(), type: z.enum(taskTypes).optional() }),
  changes: false,
  async execute(input, run) {
    const tasks = await taskList({ company: chatCompany(run), statuses: [input.status ?? 'open'], types: input.type ? [input.type] : null });
    if (tasks.length <= listedTaskLimit) return { count: tasks.length, tasks: tasks.map(taskSummary) };
    return { count: tasks.length, tasks: newestFirst(tasks).slice(0, listedTaskLimit).map(taskSummary), note: moreTasksText(tasks.length) };
  },
};

const getTaskTool: ChatToolDefinition<{ id: string }> = {
  name: 'get_task',
  description: 'Get one task, including match candidates when it is a confirm-match task.',
  inputSchema: z.object({ id: idSchema }),
  changes: false,
  async execute(input, run) {
    const task = await taskInScope(input.id, run);
    if (task === null || task === 'elsewhere') return { found: false };
    return { found: true, task: { ...taskSummary(task), documentId: task.documentId, detail: task.detail, resolution: task.resolution } };
  },
};

const rematchTasksTool: ChatToolDefinition<Record<string, never>> = {
  name: 'rematch_tasks',
  description:
    'Re-check open invoice tasks against Tally after a statement has been posted. Call this when the user says they posted a statement or asks whether invoices can be matched now.',
  inputSchema: z.object({}),
  changes: true,
  execute: (_input, run) => recheckInvoiceTasks(chatCompany(run)),
};

const confirmTaskMatchTool: ChatToolDefinition<{ id: string; voucherId: string }> = {
  name: 'confirm_task_match',
  description: 'Link an invoice document to a Tally voucher the user picked. Never call this until the user agrees to a specific candidate.',
  inputSchema: z.object({ id: idSchema, voucherId: z.string() }),
  changes: true,
  async execute(input, run) {
    await scopedTask(input.id, run);
    await linkTaskToVoucher(input.id, input.voucherId, 'chat');
    return { linked: true, taskId: input.id, voucherId: input.voucherId };
  },
};

interface RecordPayableInput {
  id: string;
  expenseLedger?: string;
  settleWithVoucherId?: string;
}

const invoiceTaskTypes: ReadonlySet<string> = new Set(['confirm_match', 'provide_statement']);

// The proposal as the model reads it: the draft with what the supplier is owed.
function proposed(draft: PayableDraft): PayableDraft & { payable: number } {
  return { ...draft, payable: payableAmount(draft) };
}

// Reads the task, proposes the payable from the invoice, the document and the ledger list,
// and records it only when the proposal has no problem and the chosen payment is one of the
// task's candidates. A closed task is refused before anything else is read.
export async function recordPayableForChat(input: RecordPayableInput, run: Pick<ChatToolRun, 'company'>): Promise<Record<string, unknown>> {
  const task = await scopedTask(input.id, run);
  if (!task || !invoiceTaskTypes.has(task.type) || (task.status !== 'open' && task.status !== 'snoozed')) return { recorded: false, reason: notInvoiceTaskText };
  const invoice = task.detail?.invoice;
  if (invoice === null || typeof invoice !== 'object') throw new Error(notAboutInvoiceText);
  const invoiceRecord = invoice as InvoiceRecord;
  const supplier = (invoiceRecord.supplierLedger ?? '').trim() || (invoiceRecord.vendorName ?? '').trim();
  const [options, document] = await Promise.all([
    payableOptionsForTask(task.company, supplier),
    task.documentId ? getDocumentStrict(task.documentId) : Promise.resolve(null),
  ]);
  let draft = draftFromInvoice(invoiceRecord, document?.fields ?? null, options);
  const wanted = (input.expenseLedger ?? '').trim();
  if (wanted !== '') {
    const option = options.expenseLedgers.find((name) => name.toLowerCase() === wanted.toLowerCase());
    if (option === undefined) return { recorded: false, reason: noExpenseLedgerText(wanted), expenseLedgers: options.expenseLedgers };
    draft = { ...draft, expenseLedger: option };
  }
  const problems = checkDraft(draft);
  if (problems.length > 0) return { recorded: false, problems, proposed: proposed(draft), expenseLedgers: options.expenseLedgers };
  let settleWith: string | number | null = null;
  if (input.settleWithVoucherId !== undefined) {
    const candidate = candidatesOf(task).find((entry) => entry.voucherId === input.settleWithVoucherId);
    const masterId = candidate?.masterId;
    if (masterId === null || masterId === undefined || String(masterId).trim() === '') return { recorded: false, reason: notSettleableText };
    settleWith = masterId;
  }
  const { task: updated, message } = await recordInvoicePayable(task.id, draft, 'chat', settleWith);
  return { recorded: true, message, taskStatus: updated.status, snoozeUntil: updated.snoozeUntil };
}

const recordPayableTool: ChatToolDefinition<RecordPayableInput> = {
  name: 'record_payable',
  description:
    'Record a supplier invoice in Tally as a payable. Without settleWithVoucherId it stays unpaid (the user says it is not paid yet); with it, the matching payment is re-pointed to settle the bill (the user confirmed that candidate). Records (Purchase voucher crediting the supplier with a bill named after the invoice number; creates the supplier and GST input ledgers when missing). Call without expenseLedger first to see the proposed booking; ask the user which expense ledger to use when none is suggested.',
  inputSchema: z.object({
    id: idSchema,
    expenseLedger: z.string().optional(),
    settleWithVoucherId: z
      .string()
      .optional()
      .describe('voucherId of a confirm_match candidate the user agreed is the payment; the payment is re-pointed to settle the new bill'),
  }),
  changes: true,
  execute: (input, run) => recordPayableForChat(input, run),
};

const undoPayableTool: ChatToolDefinition<{ id: string }> = {
  name: 'undo_payable',
  description:
    'Delete a payable this app recorded in Tally for an awaiting-payment task and put the task back to provide-statement. Refuses if payments are already allocated against the bill.',
  inputSchema: z.object({ id: idSchema }),
  changes: true,
  async execute(input, run) {
    await scopedTask(input.id, run);
    const { task, message } = await undoPayable(input.id);
    return { undone: true, message, taskType: task.type };
  },
};

interface ResolveTaskInput {
  id: string;
  action: (typeof resolveActions)[number];
  note?: string;
  snoozeDays?: number;
}

const resolveTaskTool: ChatToolDefinition<ResolveTaskInput> = {
  name: 'resolve_task',
  description:
    'Snooze a task, mark it paid outside Tally, or dismiss it. Does not edit Tally. To record an unpaid invoice in Tally use record_payable instead.',
  inputSchema: z.object({
    id: idSchema,
    action: z.enum(resolveActions),
    note: z.string().optional(),
    snoozeDays: z.number().int().positive().optional(),
  }),
  changes: true,
  async execute(input, run) {
    const task = await scopedTask(input.id, run);
    if (!task) throw new Error(taskNotFoundText(input.id));
    if (input.action === 'snooze') {
      const snoozed = await snoozeTask(input.id, input.snoozeDays ?? defaultSnoozeDays, 'chat');
      return { status: snoozed.status, snoozeUntil: snoozed.snoozeUntil };
    }
    if (input.action === 'paid_otherwise') return { status: (await markPaidOtherwise(input.id, input.note ?? '', 'chat')).status };
    return { status: (await dismissTask(input.id, input.note, 'chat')).status };
  },
};

// In the model's order (the registry keeps it whatever order features register in).
export const taskTools: ChatToolDefinition[] = [listTasksTool, getTaskTool, rematchTasksTool, confirmTaskMatchTool, recordPayableTool, undoPayableTool, resolveTaskTool];
