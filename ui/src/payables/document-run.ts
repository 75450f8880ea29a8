// The document run: what a stored document needs, made into one task. A review task when it
// cannot be handled here, a statement task for bank and card statements, a rule task when a
// rule takes it, else for invoices and receipts a payment-matching task that lists the
// TallyPrime payments that may have paid it or asks for a statement of the payment window.
// Also: an invoice that arrives again, the re-check of open invoice tasks, and closing a
// statement task once its rows are posted. Runs read TallyPrime and write only tasks.
import { extractStatementFromDocument, type StatementExtraction } from '../statements/statement-extraction';
import { closeStatementTask } from '../statements/statement-tasks';
import { rankVouchersForDocument, type TransactionRow } from '../documents/voucher-matching';
import { ensureLedgersFresh, type ListedGroup, ledgerGroups, ledgerNames, supplierLedgerMatch } from '../books/ledger-list';
import { type DocumentView, getDocument } from '../documents/document-client';
import { appLog } from '../frame/app-log';
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';
import { shownDate } from '../frame/dates';
import { documentDedupeKey, type InvoiceRecord, invoiceDateCompact, invoiceRecordOf, type PaymentWindow, paymentWindow } from '../rules/invoice-facts';
import { chooseRuleForDocument, type IntakeFacts, intakeFacts, receiptParts, installReceivedAgainHandler } from '../rules/rule-routing';
import { logTaskEvent, taskList, taskResolve, taskUpdateDetail, taskUpsert } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { checkAwaitingPayments } from './payables';
import {
  confirmMatchTitle,
  foreignCurrencyMessage,
  onAccountCandidate,
  type OnAccountPayment,
  type PaymentCandidate,
  paymentsFoundText,
  periodWarningText,
  provideStatementTitle,
  receivedAgainTexts,
  type TdsInfo,
  tdsOfInvoice,
} from './payment-matching';

export const noCompanyText = 'Assign a company to this document';
export const extractionFailedText = 'Extraction failed. Open the document or resolve it in chat.';
export const unknownTypeText = 'This document is not an invoice, receipt, or statement. Resolve it in chat or dismiss it.';
export const missingFieldsText = 'The invoice is missing an amount or a date, so it cannot be matched.';
export const statementFailedText = 'Statement extraction failed.';

const expenseLimit = 5;
const candidateLimit = 6;

type Facts = IntakeFacts;

function receiptData(documentId: string, facts: Facts): Record<string, unknown> {
  return { documentId, sender: facts.sender, subject: facts.subject, receivedAt: facts.receivedAt };
}

interface IntakeItem {
  sender?: string | null;
  subject?: string | null;
  receivedAt?: string | null;
}

// ---- Review tasks ------------------------------------------------------------------------------

async function reviewTask(company: string, document: Pick<DocumentView, 'id' | 'filename'>, reason: string, message: string, extra: Record<string, unknown> = {}, title = `Review document: ${document.filename}`, dedupeKey = `document:${document.id}`): Promise<TaskRecord> {
  return taskUpsert({ company, type: 'review_document', title, documentId: document.id, dedupeKey, detail: { kind: 'review_document', reason, message, ...extra } });
}

// ---- The statement task ------------------------------------------------------------------------

export type StatementExtractor = (document: DocumentView) => Promise<StatementExtraction>;

let statementExtractor: StatementExtractor = (document) => extractStatementFromDocument(document);

// Suites put a scripted extraction in place; answers the function that puts the real one back.
export function installStatementExtractor(next: StatementExtractor): () => void {
  const previous = statementExtractor;
  statementExtractor = next;
  return () => {
    statementExtractor = previous;
  };
}

function statementPeriod(rows: readonly { date?: string | null }[]): { from: string; to: string } | null {
  const days = rows.map((row) => invoiceDateCompact(row.date ?? null)).filter((day): day is string => day !== null).sort();
  if (days.length === 0) return null;
  const iso = (day: string) => `${day.slice(0, 4)}-${day.slice(4, 6)}-${day.slice(6, 8)}`;
  return { from: iso(days[0]), to: iso(days[days.length - 1]) };
}

async function statementTask(company: string, document: DocumentView, facts: Facts): Promise<void> {
  const base = { company, type: 'review_statement', title: `Review & post: ${document.filename}`, documentId: document.id, dedupeKey: `statement:${document.id}` };
  const task = await taskUpsert({ ...base, detail: { kind: 'review_statement', extractionReady: false } });
  await logTaskEvent(task.id, 'created', 'system', `Statement received${receiptParts(facts.sender, facts.subject)}`, receiptData(document.id, facts));
  let statement: StatementExtraction;
  try {
    statement = await statementExtractor(document);
  } catch (failure) {
    const text = errorText(failure).trim();
    await reviewTask(company, document, 'extraction_failed', text === '' ? statementFailedText : text);
    return;
  }
  const period = statementPeriod(statement.rows);
  const ready = await taskUpsert({ ...base, detail: { kind: 'review_statement', extractionReady: true, rowCount: statement.rows.length, ...(period ? { period } : {}) } });
  await logTaskEvent(ready.id, 'statement_extracted', 'agent', `Extracted ${statement.rows.length} transactions${period ? ` (${shownDate(period.from)} – ${shownDate(period.to)})` : ''}`);
}

// ---- Candidates ----------------------------------------------------------------------------------

interface CompanyDetails {
  currencyName?: string | null;
  booksFrom?: string | null;
  startingFrom?: string | null;
}

interface MasterGroup {
  name: string;
  parent: string | null;
  isPrimary: boolean;
  nature: string | null;
  ledgerCount: number;
}

// A synced group as the back end's group list takes it.
function masterGroup(group: ListedGroup): MasterGroup {
  const parent = typeof group.parent === 'string' && group.parent.trim() !== '' ? group.parent : null;
  return {
    name: group.name,
    parent,
    isPrimary: typeof group.isPrimary === 'boolean' ? group.isPrimary : parent === null,
    nature: typeof group.nature === 'string' ? group.nature : null,
    ledgerCount: typeof group.ledgerCount === 'number' ? group.ledgerCount : 0,
  };
}

// The reads one run or re-check shares: each supplier's on-account payments and each window's
// unattached expense vouchers are asked once.
class TallyReads {
  private readonly onAccount = new Map<string, Promise<OnAccountPayment[]>>();
  private readonly expenses = new Map<string, Promise<TransactionRow[]>>();
  private masters: Promise<{ groups: MasterGroup[]; ledgers: { name: string; parent: string | null }[] }> | null = null;

  constructor(readonly company: string) {}

  onAccountOf(supplier: string): Promise<OnAccountPayment[]> {
    let read = this.onAccount.get(supplier);
    if (!read) {
      read = invokeCommand<OnAccountPayment[]>('tally_supplier_on_account', { company: this.company, supplier }).catch((failure: unknown) => {
        appLog('warn', 'task', 'on-account payments could not be read', { supplier, error: errorText(failure) });
        return [];
      });
      this.onAccount.set(supplier, read);
    }
    return read;
  }

  private unattached(from: string, to: string): Promise<{ vouchers?: TransactionRow[]; truncated?: boolean }> {
    this.masters ??= Promise.all([ledgerGroups(this.company), ledgerNames(this.company)]).then(([groups, ledgers]) => ({
      groups: groups.map(masterGroup),
      ledgers,
    }));
    return this.masters.then(({ groups, ledgers }) =>
      invokeCommand<{ vouchers?: TransactionRow[]; truncated?: boolean }>('expense_vouchers_unattached', {
        company: this.company,
        from,
        to,
        groups: null,
        voucherTypes: null,
        minAmount: null,
        masterGroups: groups,
        masterLedgers: ledgers,
      }),
    );
  }

  // Many windows at once: one read of the days they span, each window then taken from it by
  // date, unless the back end cut that read short.
  private span: { from: string; to: string; read: Promise<TransactionRow[] | null> } | null = null;

  coverWindows(windows: readonly { from: string; to: string }[]): void {
    if (windows.length < 2) return;
    const from = windows.map((window) => window.from).sort()[0];
    const to = windows.map((window) => window.to).sort().at(-1)!;
    const read = this.unattached(from, to).then((answer) => (answer?.truncated ? null : (answer?.vouchers ?? [])));
    read.catch(() => {});
    this.span = { from, to, read };
  }

  expensesIn(from: string, to: string): Promise<TransactionRow[]> {
    const key = `${from}:${to}`;
    let read = this.expenses.get(key);
    if (!read) {
      const span = this.span;
      const own = () => this.unattached(from, to).then((answer) => answer?.vouchers ?? []);
      read =
        span && span.from <= from && to <= span.to
          ? span.read.then((vouchers) => (vouchers === null ? own() : vouchers.filter((voucher) => voucher.date >= from && voucher.date <= to)))
          : own();
      this.expenses.set(key, read);
    }
    return read;
  }
}

function compact(iso: string): string {
  return iso.replaceAll('-', '');
}

function expenseCandidate(voucher: TransactionRow, score: number, reasons: string[]): PaymentCandidate {
  const master = voucher.masterId === null || voucher.masterId === undefined ? '' : String(voucher.masterId);
  return {
    voucherId: voucher.voucherId && String(voucher.voucherId).trim() !== '' ? String(voucher.voucherId) : `master:${master}`,
    masterId: /^\d+$/.test(master) ? Number(master) : null,
    date: voucher.date,
    voucherType: voucher.voucherType,
    voucherNumber: voucher.voucherNumber ?? null,
    amount: Math.abs(voucher.amount),
    ledger: voucher.ledger ?? null,
    partyLedgerName: voucher.partyLedgerName ?? null,
    narration: voucher.narration ?? null,
    score,
    reasons,
    source: 'expense',
  };
}

// The on-account payments of the supplier, then the best unattached expense vouchers of the window.
async function findCandidates(reads: TallyReads, invoice: InvoiceRecord, window: PaymentWindow['window']): Promise<{ onAccount: PaymentCandidate[]; expense: PaymentCandidate[] }> {
  const supplier = invoice.supplierLedger;
  const [payments, vouchers] = await Promise.all([supplier ? reads.onAccountOf(supplier) : Promise.resolve([]), reads.expensesIn(compact(window.from), compact(window.to))]);
  const onAccount = supplier ? payments.map((payment) => onAccountCandidate(payment, supplier, invoice.expectedAmount)) : [];
  const ranked = rankVouchersForDocument({ vendorName: invoice.vendorName, documentDate: invoice.documentDate, totalAmount: invoice.expectedAmount }, vouchers);
  const expense = ranked.slice(0, expenseLimit).map((candidate) => expenseCandidate(candidate.item, candidate.score, candidate.reasons));
  return { onAccount, expense };
}

function loadedFrom(details: CompanyDetails | null): string | null {
  const date = invoiceDateCompact(details?.startingFrom ?? null) ?? invoiceDateCompact(details?.booksFrom ?? null);
  return date ? `${date.slice(0, 4)}-${date.slice(4, 6)}-${date.slice(6, 8)}` : null;
}

// ---- The invoice task ------------------------------------------------------------------------------

function numberOf(invoice: InvoiceRecord, fallback: string): string {
  return invoice.documentNumber && invoice.documentNumber.trim() !== '' ? invoice.documentNumber : fallback;
}

function candidateEvent(candidates: PaymentCandidate[]): { candidates: { date: string; amount: number; ledger: string | null; score: number }[] } {
  return { candidates: candidates.map((candidate) => ({ date: candidate.date, amount: candidate.amount, ledger: candidate.ledger, score: candidate.score })) };
}

async function invoiceTask(company: string, document: DocumentView, facts: Facts, note: string | null): Promise<void> {
  const fields = document.fields;
  const invoice = invoiceRecordOf(fields);
  let type: 'review_document' | 'confirm_match' | 'provide_statement';
  let title: string;
  let detail: Record<string, unknown>;
  let reason: string | null = null;
  let message = '';
  const { window, windowReason } = paymentWindow(invoice.dueDate, invoice.documentDate);
  let candidates: PaymentCandidate[] = [];
  if (invoice.totalAmount === null || invoiceDateCompact(invoice.documentDate) === null) {
    reason = 'missing_fields';
    message = missingFieldsText;
  }
  const details = reason === null ? await invokeCommand<CompanyDetails | null>('tally_get_company_details', { company }) : null;
  if (reason === null) {
    const foreign = foreignCurrencyMessage(invoice.currency, details?.currencyName ?? null);
    if (foreign !== null) {
      reason = 'foreign_currency';
      message = foreign;
    }
  }
  if (reason !== null) {
    type = 'review_document';
    title = `Review document: ${document.filename}`;
    detail = { kind: 'review_document', reason, message, invoice };
  } else {
    const supplier = await supplierLedgerMatch(company, invoice.vendorGstin, invoice.vendorName);
    invoice.supplierLedger = supplier?.name ?? null;
    if (supplier) {
      const info = await invokeCommand<TdsInfo>('tally_ledger_tds_info', { company, ledger: supplier.name });
      const subtotal = typeof fields?.subtotal === 'number' ? fields.subtotal : null;
      const tds = tdsOfInvoice(info, subtotal, invoice.totalAmount);
      invoice.tds = tds.tds;
      invoice.expectedAmount = tds.expectedAmount;
    }
    const found = await findCandidates(new TallyReads(company), invoice, window);
    candidates = [...found.onAccount, ...found.expense].slice(0, candidateLimit);
    const periodWarning = candidates.length === 0 ? periodWarningText(window.from, loadedFrom(details)) : null;
    const number = numberOf(invoice, document.filename);
    if (candidates.length > 0) {
      type = 'confirm_match';
      title = confirmMatchTitle(invoice, number);
      detail = { kind: 'confirm_match', invoice, candidates, window, windowReason, periodWarning };
    } else {
      type = 'provide_statement';
      title = provideStatementTitle(invoice, number, window);
      detail = { kind: 'provide_statement', invoice, window, windowReason, periodWarning };
    }
  }
  const dedupeKey = type === 'review_document' && reason !== 'foreign_currency' ? `document:${document.id}` : documentDedupeKey(document.id, fields);
  const existing = (await taskList({ company })).find((task) => task.dedupeKey === dedupeKey);
  if (existing && existing.documentId !== document.id && (await handleReceivedAgain(existing, document.id, facts))) return;
  const task = await taskUpsert({ company, type, title, documentId: document.id, dedupeKey, detail });
  const parts = receiptParts(facts.sender, facts.subject);
  if (existing) await logTaskEvent(task.id, 'received_again', 'system', `Invoice received again${parts}`, receiptData(document.id, facts));
  else await logTaskEvent(task.id, 'created', 'system', `Invoice received${parts}`, receiptData(document.id, facts));
  if (note) await logTaskEvent(task.id, 'rules_skipped', 'agent', note);
  if (type === 'confirm_match') {
    await logTaskEvent(task.id, 'matched', 'agent', `Found ${paymentsFoundText(candidates.length)} in Tally (${shownDate(window.from)} – ${shownDate(window.to)})`, candidateEvent(candidates));
  } else if (type === 'provide_statement') {
    await logTaskEvent(task.id, 'statement_requested', 'agent', `No payment found in Tally; asked for a statement covering ${shownDate(window.from)} – ${shownDate(window.to)}`);
  } else {
    await logTaskEvent(task.id, 'needs_review', 'agent', message);
  }
}

// ---- Received again --------------------------------------------------------------------------------

function priorDocumentIds(task: TaskRecord): string[] {
  const prior = task.detail?.priorDocumentIds;
  return Array.isArray(prior) ? prior.filter((id): id is string => typeof id === 'string') : [];
}

// A document that came again for an existing task: true when the task took it. An open task
// that is not awaiting payment is not taken: the caller updates it as new.
export async function handleReceivedAgain(task: TaskRecord, documentId: string, facts: Facts): Promise<boolean> {
  const texts = receivedAgainTexts(task, facts);
  if (texts === null) return false;
  const data = receiptData(documentId, facts);
  if (task.status === 'open' || task.status === 'snoozed') {
    const prior = priorDocumentIds(task);
    if (task.documentId !== documentId && !prior.includes(documentId)) await taskUpdateDetail(task.id, { ...(task.detail ?? {}), priorDocumentIds: [...prior, documentId] });
    await logTaskEvent(task.id, 'received_again', 'system', texts.event, data);
    return true;
  }
  await logTaskEvent(task.id, 'received_again', 'system', texts.event, data);
  if (!texts.review) return true;
  const invoice = task.detail?.invoice;
  const review = await taskUpsert({
    company: task.company,
    type: 'review_document',
    title: texts.review.title,
    documentId,
    dedupeKey: `resent:${task.dedupeKey || task.id}`,
    detail: { kind: 'review_document', reason: 'already_paid', message: texts.review.message, ...(invoice ? { invoice } : {}), relatedTaskId: task.id },
  });
  if (review.status === 'open') await logTaskEvent(review.id, 'created', 'agent', texts.review.message, { ...data, relatedTaskId: task.id });
  return true;
}

const leadingTypes = new Set(['confirm_match', 'provide_statement', 'awaiting_payment', 'handle_document']);

// An e-mailed file that was already stored came again: the task that holds it says so.
export async function receivedAgain(documentId: string): Promise<void> {
  const document = await getDocument(documentId);
  if (!document) return;
  const tasks = (await taskList({ company: document.company.trim() })).filter((task) => task.documentId === documentId || priorDocumentIds(task).includes(documentId));
  if (tasks.length === 0) return;
  const task =
    tasks.find((entry) => leadingTypes.has(entry.type)) ?? tasks.find((entry) => !(entry.type === 'review_document' && entry.detail?.reason === 'already_paid')) ?? tasks[0];
  const facts = await intakeFacts(documentId);
  if (await handleReceivedAgain(task, documentId, facts)) return;
  await logTaskEvent(task.id, 'received_again', 'system', `Received again${receiptParts(facts.sender, facts.subject)}`, receiptData(documentId, facts));
}

// ---- The run ----------------------------------------------------------------------------------------

async function runSteps(documentId: string): Promise<string> {
  const [item, document] = await Promise.all([invokeCommand<IntakeItem | null>('intake_item_for_document', { documentId }), getDocument(documentId)]);
  if (!document) return 'skipped: the document is missing';
  if (!item && document.source !== 'task_upload') return 'skipped: not emailed and not uploaded for a task';
  const facts: Facts = { sender: item?.sender ?? null, subject: item?.subject ?? null, receivedAt: item?.receivedAt ?? null };
  const company = document.company.trim();
  if (company === '') {
    await reviewTask('', document, 'no_company', noCompanyText, {}, noCompanyText);
    return 'review task: no company';
  }
  const waiting = await taskList({ company: '', statuses: ['open'], types: ['review_document'] });
  for (const task of waiting) {
    if (task.documentId === documentId && task.status === 'open' && task.detail?.reason === 'no_company') await taskResolve(task.id, 'dismissed', { action: 'company_assigned' }, 'system');
  }
  if (document.status === 'failed') {
    await reviewTask(company, document, 'extraction_failed', document.error && document.error.trim() !== '' ? document.error : extractionFailedText);
    return 'review task: the document could not be read';
  }
  if (document.status !== 'ready') return `skipped: the document is not read yet (${document.status})`;
  if (document.docType === 'bank_statement' || document.docType === 'credit_card_statement') {
    await statementTask(company, document, facts);
    return 'statement task';
  }
  await ensureLedgersFresh(company);
  const routing = await chooseRuleForDocument(document.id, company, document.filename, document.docType, document.fields, documentDedupeKey(document.id, document.fields));
  if (routing.handled) return routing.created ? 'rule task created' : 'handled by a rule task that already existed';
  if (document.docType === 'invoice' || document.docType === 'receipt') {
    await invoiceTask(company, document, facts, routing.note);
    return `invoice match task${routing.note ? ` (${routing.note})` : ''}`;
  }
  const review = await reviewTask(company, document, 'unknown_type', unknownTypeText);
  if (routing.note) await logTaskEvent(review.id, 'rules_skipped', 'agent', routing.note);
  return 'review task: unknown document type';
}

const runs = new Map<string, Promise<string>>();

// Runs a document once at a time: a second call while it runs joins the first. Answers the
// outcome for the log; a failure (stale ledgers, the rules, a back-end command) rejects.
export function runDocument(documentId: string): Promise<string> {
  const running = runs.get(documentId);
  if (running) return running;
  const run = (async () => {
    const startedAt = Date.now();
    appLog('info', 'task', 'document run started', { documentId });
    try {
      const outcome = await runSteps(documentId);
      appLog('info', 'task', 'document run finished', { documentId, outcome, durationMs: Date.now() - startedAt });
      return outcome;
    } catch (failure) {
      appLog('warn', 'task', 'document run failed', { documentId, error: errorText(failure) });
      throw failure;
    } finally {
      runs.delete(documentId);
    }
  })();
  runs.set(documentId, run);
  return run;
}

// ---- Re-checking open invoice tasks -----------------------------------------------------------------

export interface RecheckResult {
  checked: number;
  newlyMatched: number;
  stillUnmatched: number;
  newlyMatchedIds: string[];
  paid: number;
  paidIds: string[];
}

// Looks again in TallyPrime for the payments of the company's open invoice tasks, then for the
// bills of its awaiting-payment tasks.
export async function recheckInvoiceTasks(company: string): Promise<RecheckResult> {
  await ensureLedgersFresh(company);
  const tasks = (await taskList({ company, statuses: ['open'], types: ['provide_statement', 'confirm_match'] })).filter(
    (task) => task.status === 'open' && (task.type === 'provide_statement' || task.type === 'confirm_match'),
  );
  const reads = new TallyReads(company);
  const checks = tasks
    .map((task) => ({ task, invoice: task.detail?.invoice as InvoiceRecord | undefined }))
    .filter((check): check is { task: TaskRecord; invoice: InvoiceRecord } => check.invoice !== null && typeof check.invoice === 'object')
    .map((check) => ({ ...check, ...paymentWindow(check.invoice.dueDate, check.invoice.documentDate) }));
  reads.coverWindows(checks.map((check) => ({ from: compact(check.window.from), to: compact(check.window.to) })));
  let details: Promise<CompanyDetails | null> | null = null;
  const newlyMatchedIds: string[] = [];
  let stillUnmatched = 0;
  for (const { task, invoice, window, windowReason } of checks) {
    const found = await findCandidates(reads, invoice, window);
    const candidates = [...found.onAccount, ...found.expense];
    let periodWarning: string | null = null;
    if (candidates.length === 0) {
      details ??= invokeCommand<CompanyDetails | null>('tally_get_company_details', { company });
      periodWarning = periodWarningText(window.from, loadedFrom(await details));
    }
    const number = numberOf(invoice, 'invoice');
    const base = { company, documentId: task.documentId, dedupeKey: task.dedupeKey };
    if (candidates.length > 0) {
      await taskUpsert({ ...base, type: 'confirm_match', title: confirmMatchTitle(invoice, number), detail: { ...(task.detail ?? {}), kind: 'confirm_match', invoice, candidates, window, windowReason, periodWarning } });
      if (task.type === 'provide_statement') {
        await logTaskEvent(task.id, 'matched', 'agent', `Re-check found ${paymentsFoundText(candidates.length)} in Tally`, candidateEvent(candidates));
        newlyMatchedIds.push(task.id);
      }
    } else {
      const { candidates: _dropped, ...rest } = task.detail ?? {};
      await taskUpsert({ ...base, type: 'provide_statement', title: provideStatementTitle(invoice, number, window), detail: { ...rest, kind: 'provide_statement', invoice, window, windowReason, periodWarning } });
      stillUnmatched += 1;
    }
  }
  const awaiting = await checkAwaitingPayments(company);
  return { checked: tasks.length + awaiting.checked, newlyMatched: newlyMatchedIds.length, stillUnmatched, newlyMatchedIds, paid: awaiting.paid, paidIds: awaiting.paidIds };
}

// ---- A posted statement -------------------------------------------------------------------------------

// Called after statement rows were posted: the document's open statement task is closed once
// every row is posted or a duplicate left out.
export async function closeStatementTaskWhenPosted(documentId: string | null, rows: StatementExtraction['rows']): Promise<boolean> {
  if (!documentId || rows.length === 0) return false;
  return closeStatementTask({ documentId, rows } as StatementExtraction);
}

// The rules hand a re-sent invoice's task to this handling.
installReceivedAgainHandler(handleReceivedAgain);
