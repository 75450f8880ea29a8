// Recording a supplier invoice in TallyPrime as a payable, and what follows: the document
// linked to the voucher, the task turned into an "awaiting_payment" task that carries the
// payable, closed at once when the bill is already settled or snoozed until payment is due;
// the undo; and the check of awaiting tasks against TallyPrime's bills.
//
// A recording reaches TallyPrime at most once per task: its mark is stored on the task before
// the command and the recorder's answer in it right after, so a later attempt only finishes
// the steps that failed, and one cut off mid-call first asks TallyPrime for the voucher.
import { addLedgerToList, ensureLedgersFresh, type PayableLedgerOptions, payableLedgerOptions } from '../books/ledger-list';
import { getDocument, linkDocuments, notifyDocumentsChanged, unlinkDocument } from '../documents/document-client';
import { appLog } from '../frame/app-log';
import { invokeCommand } from '../frame/bridge';
import { displayOf, readCompact } from '../frame/dates';
import { nowIso } from '../frame/ids';
import { roundMoney } from '../frame/money';
import { errorText, possessive } from '../frame/text';
import type { InvoiceRecord, PaymentWindow } from '../rules/invoice-facts';
import { logTaskEvent, taskGet, taskList, taskResolve, taskSnooze, taskUpdateDetail, taskUpsert } from '../tasks/task-store';
import type { TaskDetail, TaskRecord } from '../tasks/task-types';
import { statementRequestTitle } from '../tasks/task-board';
import { amountText, checkDraft, dueSnoozeTime, type PayableDraft, stateOfGstin } from './payable-draft';

export const notInvoiceTaskText = 'Only open invoice tasks can be recorded as payables.';
export const notRuleTaskText = 'Only rule tasks can record a proposed purchase.';
export const nothingToUndoText = 'This task has no recorded payable to undo.';
export const notAboutInvoiceText = 'This task is not about an invoice.';
export const noWindowText = 'This task has no payment window.';
export const markNotSavedText = 'Could not save the task before recording; nothing was sent to Tally.';

// ---- Records -------------------------------------------------------------------------------------

export interface PaymentSettlement {
  paymentMasterId: string;
  paymentGuid: string | null;
  paymentDate: string;
  voucherType: string;
  voucherNumber: string | null;
  applied: number;
  movedFromLedger: string | null;
  previous: unknown;
  alterIdAfter: string;
}

// The recorder's answer.
export interface RecordedPayable {
  masterId: string;
  voucherType: string;
  voucherNumber: string | null;
  date: string;
  supplierLedger: string;
  billRef: string;
  partyAmount: number;
  createdLedgers: string[];
  billwiseEnabled: boolean;
  verified: boolean;
  guid: string | null;
  settlement: PaymentSettlement | null;
  settleError: string | null;
  settledBill: string | null;
  billOutstanding: number | null;
  message: string;
}

// What an "awaiting_payment" task keeps of its payable.
export interface PayableRecord {
  masterId: string;
  guid: string | null;
  date: string;
  supplierLedger: string;
  billRef: string;
  partyAmount: number;
  expenseLedger: string;
  createdLedgers: string[];
  billwiseEnabled: boolean;
  linkId: string | null;
  recordedAt: string;
  voucherType: string;
  voucherNumber: string | null;
  jobNumber: string | null;
  settlements: PaymentSettlement[];
  settledBill: string | null;
}

// The mark a recording leaves on its task: stored before the command, the answer added after.
export interface RecordingMark {
  startedAt: string;
  supplierLedger: string;
  invoiceNumber: string;
  date: string;
  answer?: RecordedPayable;
  // Rule tasks: what the after-record steps need to be finished later.
  entry?: Record<string, unknown>;
  expenseLedger?: string;
  job?: string | null;
}

export function recordingOf(task: TaskRecord | null | undefined): RecordingMark | null {
  const mark = task?.detail?.recording;
  return mark !== null && typeof mark === 'object' ? (mark as RecordingMark) : null;
}

function payableOf(task: TaskRecord): PayableRecord | null {
  const payable = task.detail?.payable;
  return payable !== null && typeof payable === 'object' ? (payable as PayableRecord) : null;
}

// The recorder's message with the ledgers it created and the bill-wise switch it made.
export function recordingMessage(answer: RecordedPayable): string {
  const parts: string[] = [];
  if (answer.createdLedgers.length > 0) parts.push(`created ledgers: ${answer.createdLedgers.join(', ')}`);
  if (answer.billwiseEnabled) parts.push(`turned bill-wise on for ${answer.supplierLedger}`);
  return parts.length > 0 ? `${answer.message} (${parts.join('; ')})` : answer.message;
}

// ---- Small helpers ---------------------------------------------------------------------------------

function trimmed(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function trimmedOrNull(value: unknown): string | null {
  const text = trimmed(value);
  return text === '' ? null : text;
}

function rounded(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? roundMoney(value) : 0;
}

// A task step tried once more when it fails, with its log line.
async function twice<T>(what: string, step: () => Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (failure) {
    appLog('warn', 'payables', `${what} failed; trying once more`, { error: errorText(failure) });
    return step();
  }
}

// ---- After the recording -------------------------------------------------------------------------

export interface AfterRecordInput {
  task: TaskRecord;
  invoice: InvoiceRecord;
  window: PaymentWindow['window'];
  windowReason: PaymentWindow['windowReason'];
  answer: RecordedPayable;
  expenseLedger: string;
  resolvedBy: string;
  job: string | null;
}

async function linkRecordedVoucher(task: TaskRecord, answer: RecordedPayable): Promise<string | null> {
  if (!task.documentId || !answer.guid) return null;
  const documentId = task.documentId;
  try {
    const results = await linkDocuments([
      {
        documentId,
        targetType: 'voucher',
        targetId: answer.guid,
        targetLabel: `${answer.voucherType} ${answer.voucherNumber || answer.billRef}`,
        linkMethod: 'payable_recorded',
        confidence: null,
      },
    ]);
    if (!results.some((result) => result.ok)) throw new Error(results[0]?.message || 'the link was refused');
    const document = await getDocument(documentId);
    notifyDocumentsChanged();
    return document?.links.find((link) => link.targetId === answer.guid)?.id ?? null;
  } catch (failure) {
    appLog('warn', 'payables', 'could not link the document to the recorded voucher', { taskId: task.id, documentId, guid: answer.guid, error: errorText(failure) });
    return null;
  }
}

function settledText(settlement: PaymentSettlement, answer: RecordedPayable): string {
  const moved = settlement.movedFromLedger ? `; its debit moved from ${settlement.movedFromLedger} to ${answer.supplierLedger}` : '; was on account with the supplier';
  return `Re-pointed ${settlement.voucherType} ${settlement.voucherNumber || settlement.paymentMasterId} (${settlement.paymentDate}) to settle ${answer.billRef}: ${amountText(settlement.applied)}${moved}`;
}

// Links the document, turns the task into the awaiting-payment task with its payable, writes
// its events, and closes it when the bill is settled or snoozes it until the due time.
export async function afterRecord(input: AfterRecordInput): Promise<TaskRecord> {
  const { task, invoice, answer, resolvedBy } = input;
  const linkId = await linkRecordedVoucher(task, answer);
  const payable: PayableRecord = {
    masterId: answer.masterId,
    guid: answer.guid,
    date: answer.date,
    supplierLedger: answer.supplierLedger,
    billRef: answer.billRef,
    partyAmount: answer.partyAmount,
    expenseLedger: input.expenseLedger,
    createdLedgers: answer.createdLedgers,
    billwiseEnabled: answer.billwiseEnabled,
    linkId,
    recordedAt: nowIso(),
    voucherType: answer.voucherType,
    voucherNumber: answer.voucherNumber,
    jobNumber: input.job,
    settlements: answer.settlement ? [answer.settlement] : [],
    settledBill: answer.settledBill ?? null,
  };
  const vendor = trimmed(invoice.vendorName) || answer.supplierLedger;
  const detail: TaskDetail = {
    kind: 'awaiting_payment',
    invoice: { ...invoice, supplierLedger: answer.supplierLedger },
    payable,
    window: input.window,
    windowReason: input.windowReason,
  };
  let awaiting = await twice('moving the task to awaiting payment', () =>
    taskUpsert({
      company: task.company,
      type: 'awaiting_payment',
      title: `Awaiting payment: ${vendor} ${answer.billRef} (${amountText(answer.partyAmount)})`,
      documentId: task.documentId,
      dedupeKey: task.dedupeKey || `task:${task.id}`,
      detail,
    }),
  );
  if (awaiting.id !== task.id) {
    await twice('closing the rule task', () => taskResolve(task.id, 'done', { action: 'payable_recorded', masterId: answer.masterId }, resolvedBy));
  }
  const id = awaiting.id;
  const outstanding = answer.billOutstanding ?? 0;
  const events: Promise<void>[] = [
    logTaskEvent(id, 'payable_recorded', resolvedBy, `Recorded in Tally as a payable: ${answer.voucherType} ${answer.voucherNumber || answer.masterId}, ${answer.supplierLedger} Cr ${amountText(answer.partyAmount)}, bill ${answer.billRef}`, {
      masterId: answer.masterId,
      expenseLedger: input.expenseLedger,
      createdLedgers: answer.createdLedgers,
      billwiseEnabled: answer.billwiseEnabled,
      verified: answer.verified,
    }),
  ];
  const settlement = answer.settlement;
  if (settlement) {
    events.push(logTaskEvent(id, 'payment_settled', resolvedBy, settledText(settlement, answer), { paymentMasterId: settlement.paymentMasterId, applied: settlement.applied }));
  } else if (answer.settleError) {
    events.push(logTaskEvent(id, 'settle_failed', 'system', `Payment not re-pointed: ${answer.settleError}`));
  }
  if (answer.settledBill) {
    const owed = outstanding >= 1 ? `; ${amountText(outstanding)} still owed on it` : '';
    events.push(logTaskEvent(id, 'paid_ahead_settled', resolvedBy, `Settled bill ${answer.settledBill}, which a payment opened before the invoice was booked${owed}`, { settledBill: answer.settledBill, outstanding }));
  }
  if (answer.settledBill && outstanding < 1) {
    awaiting = await twice('closing the paid task', () => taskResolve(id, 'done', { action: 'paid', billRef: answer.settledBill, masterId: answer.masterId, payments: [] }, resolvedBy));
  } else if (settlement && outstanding < 1) {
    const payments = [{ date: settlement.paymentDate, voucherType: settlement.voucherType, masterId: settlement.paymentMasterId, amount: settlement.applied }];
    awaiting = await twice('closing the paid task', () => taskResolve(id, 'done', { action: 'paid', billRef: answer.billRef, masterId: answer.masterId, payments }, resolvedBy));
  } else {
    awaiting = await twice('snoozing the task', () => taskSnooze(id, dueSnoozeTime(invoice.dueDate)));
    if (settlement) events.push(logTaskEvent(id, 'partly_paid', 'system', `${amountText(outstanding)} still outstanding on ${answer.billRef}`));
  }
  await Promise.all(events);
  return awaiting;
}

// ---- From an invoice task ------------------------------------------------------------------------

const invoiceTypes = new Set(['confirm_match', 'provide_statement']);

function invoiceParts(task: TaskRecord): { invoice: InvoiceRecord; window: PaymentWindow['window']; windowReason: PaymentWindow['windowReason'] } {
  const detail = task.detail ?? {};
  const invoice = detail.invoice;
  if (invoice === null || typeof invoice !== 'object') throw new Error(notAboutInvoiceText);
  const window = detail.window as PaymentWindow['window'] | undefined;
  if (!window || typeof window !== 'object') throw new Error(noWindowText);
  return { invoice: invoice as InvoiceRecord, window, windowReason: (detail.windowReason as PaymentWindow['windowReason']) ?? 'invoice_date' };
}

interface FoundVoucher {
  date: string;
  voucherType: string;
  voucherNumber: string | null;
  reference: string | null;
}

function dayText(compact: string): string {
  const date = readCompact(compact);
  return date ? displayOf(date) : compact;
}

// A recording cut off mid-call: refused when TallyPrime holds the supplier's bill already.
async function refuseIfRecorded(company: string, mark: RecordingMark): Promise<void> {
  const answer = await invokeCommand<{ vouchers?: FoundVoucher[] }>('tally_find_vouchers', {
    input: { company, ledger: mark.supplierLedger, reference: mark.invoiceNumber, from: mark.date, to: mark.date },
  });
  const wanted = mark.invoiceNumber.trim().toLowerCase();
  const found = (answer?.vouchers ?? []).find((voucher) => (voucher.reference ?? '').trim().toLowerCase() === wanted);
  if (found) {
    throw new Error(
      `${possessive(mark.supplierLedger)} bill ${mark.invoiceNumber} is already in Tally (${found.voucherType} ${found.voucherNumber ?? ''}, ${dayText(found.date)}) from a recording that was cut off. Check it in Tally, then dismiss this task.`,
    );
  }
}

// The mark goes onto the task as the store holds it now (read just before), so what was
// stored meanwhile (an approved write's mark, another tab's or computer's change) stays.
async function storeRecording(task: TaskRecord, mark: RecordingMark): Promise<TaskRecord> {
  const current = (await taskGet(task.id)) ?? task;
  return taskUpdateDetail(task.id, { ...(current.detail ?? {}), recording: mark });
}

export async function recordInvoicePayable(taskId: string, draft: PayableDraft, resolvedBy = 'user', settleWith: string | number | null = null): Promise<{ task: TaskRecord; message: string }> {
  let task = await taskGet(taskId);
  if (!task || !invoiceTypes.has(task.type) || (task.status !== 'open' && task.status !== 'snoozed')) throw new Error(notInvoiceTaskText);
  const problems = checkDraft(draft);
  if (problems.length > 0) throw new Error(problems.join(' '));
  const company = task.company;
  let answer = recordingOf(task)?.answer ?? null;
  if (!answer) {
    const earlier = recordingOf(task);
    if (earlier) await refuseIfRecorded(company, earlier);
    const mark: RecordingMark = { startedAt: nowIso(), supplierLedger: draft.supplierLedger.trim(), invoiceNumber: draft.invoiceNumber.trim(), date: draft.date };
    try {
      task = await storeRecording(task, mark);
    } catch (failure) {
      appLog('warn', 'payables', 'could not mark the recording', { taskId, error: errorText(failure) });
      throw new Error(markNotSavedText);
    }
    const positiveTds = draft.tdsAmount > 0;
    answer = await invokeCommand<RecordedPayable>('tally_record_payable', {
      input: {
        company,
        date: draft.date,
        invoiceNumber: draft.invoiceNumber.trim(),
        narration: null,
        supplierLedger: draft.supplierLedger.trim(),
        createSupplier: draft.createSupplier,
        supplierGstin: draft.supplierGstin,
        supplierState: draft.supplierState,
        expenseLedger: draft.expenseLedger.trim(),
        taxableAmount: draft.taxableAmount,
        gstLines: draft.gstLines.map((line) => ({ ...line, ledger: line.ledger.trim() })),
        tdsLedger: positiveTds ? (draft.tdsLedger ?? '').trim() : null,
        tdsAmount: positiveTds ? draft.tdsAmount : null,
        settleWith: settleWith === null ? null : String(settleWith),
      },
    });
    try {
      task = await storeRecording(task, { ...mark, answer });
    } catch (failure) {
      appLog('warn', 'payables', 'could not keep the recording on the task', { taskId, error: errorText(failure) });
    }
  }
  await addLedgerToList(company, answer.supplierLedger || draft.supplierLedger.trim());
  const parts = invoiceParts(task);
  const finished = await afterRecord({ task, ...parts, answer, expenseLedger: draft.expenseLedger.trim(), resolvedBy, job: null });
  return { task: finished, message: recordingMessage(answer) };
}

// ---- From a rule task's approved proposal ---------------------------------------------------------

function distinct(values: string[]): string[] {
  return values.filter((value, index) => value !== '' && values.indexOf(value) === index);
}

// The recorder's input of an approved purchase entry, key by key.
export function ruleProposalInput(company: string, entry: Record<string, unknown>): Record<string, unknown> {
  const lines = Array.isArray(entry.expenseLines) ? (entry.expenseLines as Record<string, unknown>[]) : [];
  const gstLines = Array.isArray(entry.gstLines) ? (entry.gstLines as Record<string, unknown>[]) : [];
  const gstin = trimmedOrNull(entry.supplierGstin);
  const tdsAmount = rounded(entry.tdsAmount);
  const roundOff = rounded(entry.roundOffAmount);
  const jobNumbers = distinct((Array.isArray(entry.jobNumbers) ? entry.jobNumbers : []).map(trimmed));
  const taxableCents = lines.reduce((sum, line) => sum + Math.round(rounded(line.amount) * 100), 0);
  return {
    company,
    date: trimmed(entry.voucherDate) || trimmed(entry.date),
    referenceDate: trimmed(entry.date),
    invoiceNumber: trimmed(entry.invoiceNumber),
    narration: trimmedOrNull(entry.narration),
    supplierLedger: trimmed(entry.supplierLedger),
    createSupplier: entry.createSupplier === true,
    supplierGstin: gstin,
    supplierState: stateOfGstin(gstin) ?? trimmedOrNull(entry.supplierState),
    expenseLedger: lines.length > 0 ? trimmed(lines[0].ledger) : '',
    taxableAmount: roundMoney(taxableCents / 100),
    expenseLines: lines.map((line) => ({
      ledger: trimmed(line.ledger),
      amount: rounded(line.amount),
      parent: trimmedOrNull(line.newLedgerGroup),
      jobs: Array.isArray(line.jobs) ? (line.jobs as Record<string, unknown>[]).map((job) => ({ jobNumber: trimmed(job.jobNumber), amount: rounded(job.amount) })) : null,
    })),
    gstLines: gstLines.map((line) => ({ head: line.head, ledger: trimmed(line.ledger), amount: rounded(line.amount) })),
    tdsLedger: tdsAmount > 0 ? trimmed(entry.tdsLedger) : null,
    tdsAmount: tdsAmount > 0 ? tdsAmount : null,
    settleWith: null,
    settleBill: trimmedOrNull(entry.settleBill),
    voucherType: trimmedOrNull(entry.voucherType),
    jobNumber: trimmedOrNull(entry.jobNumber),
    voucherNumber: trimmedOrNull(entry.voucherNumber),
    roundOffLedger: roundOff !== 0 ? trimmed(entry.roundOffLedger) : null,
    roundOffAmount: roundOff !== 0 ? roundOff : null,
    entryMode: trimmedOrNull(entry.entryMode) ?? 'voucher',
    fieldProfile: trimmedOrNull(entry.fieldProfile),
    jobNumbers: jobNumbers.length > 0 ? jobNumbers : null,
  };
}

function ruleJobText(entry: Record<string, unknown>): string | null {
  const jobs = distinct((Array.isArray(entry.jobNumbers) ? entry.jobNumbers : []).map(trimmed));
  return jobs.length > 0 ? jobs.join(', ') : trimmedOrNull(entry.jobNumber);
}

// Records an approved purchase of a rule task: the message at once, the task's move to
// awaiting payment as `parked`. A task that holds the answer of an earlier recording is not
// recorded again: only the steps after the recording run.
export async function recordRuleProposal(taskId: string, entry: Record<string, unknown>, given?: TaskRecord): Promise<{ message: string; parked: Promise<void> }> {
  let task = given && given.id === taskId && given.type === 'handle_document' ? given : await taskGet(taskId);
  if (!task || task.type !== 'handle_document') throw new Error(notRuleTaskText);
  const stored = recordingOf(task);
  let answer = stored?.answer ?? null;
  const recordedEntry = stored?.answer && stored.entry ? stored.entry : entry;
  const lines = Array.isArray(recordedEntry.expenseLines) ? (recordedEntry.expenseLines as Record<string, unknown>[]) : [];
  const expenseLedger = distinct(lines.map((line) => trimmed(line.ledger))).join(', ');
  const job = ruleJobText(recordedEntry);
  if (!answer) {
    const input = ruleProposalInput(task.company, entry);
    answer = await invokeCommand<RecordedPayable>('tally_record_payable', { input });
    const mark: RecordingMark = { startedAt: nowIso(), supplierLedger: String(input.supplierLedger), invoiceNumber: String(input.invoiceNumber), date: String(input.date), answer, entry, expenseLedger, job };
    try {
      task = await storeRecording(task, mark);
    } catch (failure) {
      appLog('warn', 'payables', 'could not keep the recording on the task', { taskId, error: errorText(failure) });
    }
  }
  const recorded = answer;
  const current = task;
  const parked = (async () => {
    const parts = invoiceParts(current);
    await afterRecord({ task: current, ...parts, answer: recorded, expenseLedger, resolvedBy: 'user', job });
  })();
  parked.catch(() => {});
  return { message: recordingMessage(recorded), parked };
}

// ---- Undo -------------------------------------------------------------------------------------------

function joinAnswers(texts: string[]): string {
  return texts.filter((text) => text.trim() !== '').join('; ');
}

function answerText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value !== null && typeof value === 'object' && typeof (value as { message?: unknown }).message === 'string') return (value as { message: string }).message;
  return '';
}

// Restores the payments the recording re-pointed (the last first), deletes the voucher, removes
// the document link and reopens the task as "provide_statement". Each restored payment leaves
// the payable record at once, so an undo that stopped goes on from there when tried again.
export async function undoPayable(taskId: string): Promise<{ task: TaskRecord; message: string }> {
  let task = await taskGet(taskId);
  const payable = task && task.type === 'awaiting_payment' ? payableOf(task) : null;
  if (!task || !payable) throw new Error(nothingToUndoText);
  const company = task.company;
  const answers: string[] = [];
  let settlements = [...(payable.settlements ?? [])];
  while (settlements.length > 0) {
    const settlement = settlements[settlements.length - 1];
    const restored = answerText(await invokeCommand('tally_restore_voucher', { company, snapshot: settlement.previous, expectedAlterId: settlement.alterIdAfter }));
    answers.push(restored);
    settlements = settlements.slice(0, -1);
    task = await taskUpdateDetail(taskId, { ...(task.detail ?? {}), payable: { ...payable, settlements } });
    await logTaskEvent(taskId, 'payment_restored', 'user', restored, { paymentMasterId: settlement.paymentMasterId });
  }
  const undone = answerText(
    await invokeCommand('tally_undo_payable', {
      input: {
        company,
        masterId: payable.masterId,
        date: payable.date,
        supplierLedger: payable.supplierLedger,
        billRef: payable.billRef,
        partyAmount: payable.partyAmount,
        voucherType: payable.voucherType || 'Purchase',
        disableBillwise: payable.billwiseEnabled,
        settledBill: payable.settledBill ?? null,
      },
    }),
  );
  answers.push(undone);
  if (payable.linkId) {
    await unlinkDocument(payable.linkId);
    notifyDocumentsChanged();
  }
  await logTaskEvent(taskId, 'payable_undone', 'user', undone, { masterId: payable.masterId });
  const detail = task.detail ?? {};
  const invoice = (detail.invoice ?? {}) as InvoiceRecord;
  const window = (detail.window ?? { from: '', to: '' }) as PaymentWindow['window'];
  const vendor = trimmed(invoice.vendorName) || payable.supplierLedger;
  const reopened = await taskUpsert({
    company,
    type: 'provide_statement',
    title: statementRequestTitle(window, vendor, payable.billRef),
    documentId: task.documentId,
    dedupeKey: task.dedupeKey,
    detail: { kind: 'provide_statement', invoice, window, windowReason: detail.windowReason ?? null },
    reopen: true,
  });
  return { task: reopened, message: joinAnswers(answers) };
}

// ---- Paid yet? --------------------------------------------------------------------------------------

interface BillStatus {
  voucherExists: boolean;
  billFound: boolean;
  outstanding: number | null;
  payments: { date: string; voucherType: string; masterId: string | null; amount: number }[];
}

function paymentsText(payments: BillStatus['payments']): string {
  return payments.map((payment) => `${payment.voucherType}${payment.masterId ? ` ${payment.masterId}` : ''} on ${payment.date} (${amountText(payment.amount)})`).join(', ');
}

// Closes the company's awaiting-payment tasks whose bill TallyPrime now shows paid.
export async function checkAwaitingPayments(company: string): Promise<{ checked: number; paid: number; paidIds: string[] }> {
  const tasks = await taskList({ company, types: ['awaiting_payment'], statuses: ['open', 'snoozed'] });
  const awaiting = tasks.filter((task) => task.type === 'awaiting_payment' && (task.status === 'open' || task.status === 'snoozed'));
  const paidIds: string[] = [];
  for (const task of awaiting) {
    const payable = payableOf(task);
    if (!payable) continue;
    const status = await invokeCommand<BillStatus>('tally_bill_status', { company, supplierLedger: payable.supplierLedger, billRef: payable.billRef, masterId: payable.masterId });
    if (!status.voucherExists || (status.billFound && (status.outstanding ?? 0) >= 1)) continue;
    const payments = status.payments ?? [];
    const by = payments.length > 0 ? ` by ${paymentsText(payments)}` : '';
    await logTaskEvent(task.id, 'paid', 'system', `Tally shows bill ${payable.billRef} fully paid${by}`, { payments });
    await taskResolve(task.id, 'done', { action: 'paid', billRef: payable.billRef, masterId: payable.masterId, payments }, 'system');
    paidIds.push(task.id);
  }
  return { checked: awaiting.length, paid: paidIds.length, paidIds };
}

// The ledgers the record-bill form offers for a supplier, from a fresh ledger list.
export async function payableOptionsForTask(company: string, supplierLedger: string): Promise<PayableLedgerOptions> {
  await ensureLedgersFresh(company);
  return payableLedgerOptions(company, supplierLedger);
}
