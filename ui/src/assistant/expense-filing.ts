// Filing a batch of receipts against expense vouchers that are already booked: the documents
// are chosen and waited for, the unattached expense vouchers of their date window are read,
// one voucher is proposed per document (each voucher to one document at most), the user
// reviews the plan on one card, and the accepted links are written in one batch. The card
// always shows; the chat model only starts the flow and reads the outcome.
import { z } from 'zod';
import { type DocumentView, getDocumentStrict, type LinkInput, linkDocuments, listDocumentsStrict, notifyDocumentsChanged } from '../documents/document-client';
import { extractionWaitDefaultMs, type ExtractionWaitResult, waitForExtraction } from '../documents/extraction-wait';
import { invokeCommand } from '../frame/bridge';
import { compactDayNumber, dayNumberToCompact } from '../frame/dates';
import { errorText } from '../frame/text';
import { presentReviewCard } from './approval';
import type { ChatToolContext, ChatToolDefinition, ChatToolRun } from './chat-tools';
import { compactBound } from './document-tools';
import { countStates, type ExpenseAttachPlan, type ExpenseAttachRow, type ExpenseCandidate, type ExpenseFilingOutcome, type ExpenseReviewOutcome, type ExpenseReviewRequest, type FiledDocument, type PlanDocument, type WindowSource } from './expense-filing-types';
import { candidateMinimum, confidentScore, matchFieldsOf, prepareVoucher, rankVouchersForDocument, type TransactionRow, voucherKey, voucherTriad } from '../documents/voucher-matching';

export const candidatesPerDocument = 5;
export const closeSecondPoints = 8;
export const windowMarginDays = 30;
export const recentDocumentsMs = 86_400_000;

export const noCompanyReason = 'No company is selected for this chat';
export const noDocumentsReason = 'No documents to attach. Upload receipts in this turn, or pass documentIds.';
export const cancelledMessage = 'User cancelled document attachment.';
export const nothingSelectedReason = 'No rows selected to attach.';
export const timedOutError = 'Timed out waiting for extraction';
export const closeSecondNote = 'Close second candidate — please confirm';
export const belowThresholdNote = 'Score below auto-match threshold';
export const noVoucherNote = 'No voucher scored high enough';

export * from './expense-filing-types';

// ---- Choosing the documents -----------------------------------------------------------------

function cleanIds(ids: readonly (string | null | undefined)[]): string[] {
  const seen = new Set<string>();
  for (const id of ids) {
    const trimmed = (id ?? '').trim();
    if (trimmed !== '') seen.add(trimmed);
  }
  return [...seen];
}

// The given ids, else this turn's stored attachments, else the company's unlinked documents
// created within the last 24 hours (a creation time that does not parse leaves one out).
export async function chooseDocuments(company: string, given: readonly (string | null | undefined)[] | null | undefined, run: Pick<ChatToolContext, 'getTurnDocumentIds'>, now = Date.now()): Promise<string[]> {
  const explicit = cleanIds(given ?? []);
  if (explicit.length > 0) return explicit;
  const turn = cleanIds(run.getTurnDocumentIds?.() ?? []);
  if (turn.length > 0) return turn;
  const unlinked = await listDocumentsStrict(company, { linked: false });
  return cleanIds(
    unlinked
      .filter((document) => {
        const created = Date.parse(document.createdAt);
        return Number.isFinite(created) && created >= now - recentDocumentsMs && created <= now;
      })
      .map((document) => document.id),
  );
}

// Every document that still reads, in the given order; failed reads are dropped.
export async function readDocuments(ids: readonly string[]): Promise<DocumentView[]> {
  const read = await Promise.all(ids.map((id) => getDocumentStrict(id).catch(() => null)));
  return read.filter((document): document is DocumentView => document !== null);
}

// A document still unfinished when the wait ran out counts as failed.
export function settledStatus(document: Pick<DocumentView, 'id' | 'status' | 'error'>, waited: Pick<ExtractionWaitResult, 'timedOut'>): { status: string; error: string | null } {
  const terminal = ['ready', 'failed', 'unsupported'].includes(document.status);
  if (terminal || !waited.timedOut.includes(document.id)) return { status: document.status, error: document.error };
  return { status: 'failed', error: (document.error ?? '').trim() || timedOutError };
}

// ---- The plan -------------------------------------------------------------------------------

const unreadableStatuses = new Set(['failed', 'unsupported']);

function unreadableNote(document: PlanDocument): string {
  const error = (document.error ?? '').trim();
  if (error !== '') return error;
  return document.status === 'unsupported' ? 'Unsupported document type' : 'Extraction failed';
}

function rowBase(document: PlanDocument, candidates: ExpenseCandidate[]) {
  return {
    documentId: document.documentId,
    filename: document.filename,
    docType: document.docType,
    vendorName: document.vendorName,
    documentDate: document.documentDate,
    totalAmount: document.totalAmount,
    candidates,
  };
}

// One row per document, in the documents' order. Every (document, candidate) pair is walked
// best score first (ties keep their order); a voucher goes to the first document that reaches
// it and each document takes one voucher.
export function planExpenseAttachments(documents: readonly PlanDocument[], vouchers: readonly TransactionRow[]): ExpenseAttachPlan {
  const prepared = vouchers.map((voucher) => prepareVoucher(voucher));
  const candidatesOf = documents.map((document): ExpenseCandidate[] =>
    unreadableStatuses.has(document.status)
      ? []
      : rankVouchersForDocument(document, prepared, candidateMinimum)
          .slice(0, candidatesPerDocument)
          .map((candidate) => ({ voucherId: voucherKey(candidate.item), score: candidate.score, reasons: candidate.reasons, voucher: candidate.item })),
  );
  const pairs = candidatesOf.flatMap((candidates, index) => candidates.map((candidate) => ({ index, candidate })));
  pairs.sort((a, b) => b.candidate.score - a.candidate.score);
  const given = new Map<number, ExpenseCandidate>();
  const takenVouchers = new Set<string>();
  for (const { index, candidate } of pairs) {
    if (given.has(index) || takenVouchers.has(candidate.voucherId)) continue;
    given.set(index, candidate);
    takenVouchers.add(candidate.voucherId);
  }
  const rows = documents.map((document, index): ExpenseAttachRow => {
    const candidates = candidatesOf[index]!;
    const base = rowBase(document, candidates);
    if (unreadableStatuses.has(document.status)) {
      return { ...base, state: 'unreadable', selectedVoucherId: null, include: false, reason: '', note: unreadableNote(document) };
    }
    const chosen = given.get(index);
    if (!chosen || candidates.length === 0) {
      return { ...base, state: 'unmatched', selectedVoucherId: null, include: false, reason: '', note: noVoucherNote };
    }
    const [first, second] = candidates;
    const closeSecond = second !== undefined && first!.score - second.score <= closeSecondPoints;
    const below = chosen.score < confidentScore;
    const note = closeSecond ? closeSecondNote : below ? belowThresholdNote : undefined;
    return {
      ...base,
      state: closeSecond || below ? 'needs_review' : 'matched',
      selectedVoucherId: chosen.voucherId,
      include: true,
      reason: chosen.reasons.join(', '),
      ...(note ? { note } : {}),
    };
  });
  return { rows, ...countStates(rows), candidateVoucherCount: vouchers.length };
}

// ---- The window -----------------------------------------------------------------------------

export interface VoucherWindow {
  from: string | null;
  to: string | null;
  windowSource: WindowSource;
}

// The given bounds win; what is not given comes from the documents' dates, 30 days either side.
export function voucherWindow(input: { from?: string | null; to?: string | null }, documentDates: readonly (string | null | undefined)[]): VoucherWindow {
  const from = compactBound('from', input.from);
  const to = compactBound('to', input.to);
  const days = documentDates.flatMap((date) => {
    const day = /^\d{8}$/.test(date ?? '') ? compactDayNumber(date!) : null;
    return day === null ? [] : [day];
  });
  const start = days.length > 0 ? dayNumberToCompact(Math.min(...days) - windowMarginDays) : null;
  const end = days.length > 0 ? dayNumberToCompact(Math.max(...days) + windowMarginDays) : null;
  const windowSource: WindowSource = from !== null || to !== null ? 'input' : days.length > 0 ? 'document_dates' : 'unbounded';
  return { from: from ?? start, to: to ?? end, windowSource };
}

// ---- The flow -------------------------------------------------------------------------------

export interface ExpenseFilingInput {
  documentIds?: (string | null)[] | null;
  from?: string | null;
  to?: string | null;
}

function planDocument(document: DocumentView, waited: ExtractionWaitResult): PlanDocument {
  const { status, error } = settledStatus(document, waited);
  const fields = matchFieldsOf(document);
  return {
    documentId: document.id,
    filename: document.filename,
    docType: document.docType,
    status,
    error,
    vendorName: fields.vendorName ?? null,
    documentDate: fields.documentDate ?? null,
    totalAmount: fields.totalAmount ?? null,
  };
}

async function companyCurrencyName(company: string): Promise<string | null> {
  try {
    const details = await invokeCommand<{ currencyName?: string | null } | null>('tally_get_company_details', { company });
    const name = (details?.currencyName ?? '').trim();
    return name === '' ? null : name;
  } catch (failure) {
    console.warn('[expense-filing] company currency unavailable', failure);
    return null;
  }
}

function isSelected(row: ExpenseAttachRow): boolean {
  return row.include && row.selectedVoucherId !== null;
}

// Rows left out, or never matched: not included, without a voucher, unmatched or unreadable.
function unmatchedOf(rows: readonly ExpenseAttachRow[]): FiledDocument[] {
  return rows
    .filter((row) => !isSelected(row) || row.state === 'unmatched' || row.state === 'unreadable')
    .map((row) => ({ documentId: row.documentId, filename: row.filename }));
}

// The label a link carries: the voucher's triad, found among the unattached vouchers, else
// among the row's candidates; the key itself when neither knows it.
function targetLabel(voucherId: string, row: ExpenseAttachRow, vouchers: readonly TransactionRow[]): string {
  const voucher = vouchers.find((entry) => voucherKey(entry) === voucherId) ?? row.candidates.find((candidate) => candidate.voucherId === voucherId)?.voucher;
  return voucher ? voucherTriad(voucher) : voucherId;
}

export function expenseLinks(rows: readonly ExpenseAttachRow[], proposed: ReadonlyMap<string, string | null>, vouchers: readonly TransactionRow[]): LinkInput[] {
  return rows.filter(isSelected).map((row) => {
    const targetId = row.selectedVoucherId!;
    const changed = row.manualOverride === true || proposed.get(row.documentId) !== targetId;
    return { documentId: row.documentId, targetType: 'voucher', targetId, targetLabel: targetLabel(targetId, row, vouchers), linkMethod: changed ? 'manual' : 'suggested_accepted', confidence: null };
  });
}

async function runExpenseFiling(input: ExpenseFilingInput, run: ChatToolRun, now: number): Promise<ExpenseFilingOutcome> {
  const company = (run.company ?? '').trim();
  if (company === '') return { attached: false, reason: noCompanyReason };
  const ids = await chooseDocuments(company, input.documentIds, run, now);
  if (ids.length === 0) return { attached: false, reason: noDocumentsReason };
  const waited = await waitForExtraction(ids, { abortSignal: run.abortSignal, onProgress: run.onAttachDocumentsProgress, timeoutMs: extractionWaitDefaultMs });
  if (run.abortSignal?.aborted) return { cancelled: true, message: cancelledMessage };
  const documents = await readDocuments(ids);
  const window = voucherWindow(input, documents.map((document) => document.fields?.documentDate));
  const { vouchers } = await invokeCommand<{ vouchers: TransactionRow[] }>('expense_vouchers_unattached', { company, from: window.from, to: window.to, groups: null, voucherTypes: null, minAmount: null });
  const plan = planExpenseAttachments(
    documents.map((document) => planDocument(document, waited)),
    vouchers,
  );
  const currency = await companyCurrencyName(company);
  const present = run.onAttachDocumentsPending;
  const review = await presentReviewCard<ExpenseReviewOutcome>({
    abortSignal: run.abortSignal,
    present: present ? (resolve) => present({ result: plan, currency, resolve } satisfies ExpenseReviewRequest) : undefined,
    onMissingPresenter: () => ({ action: 'cancel' }),
  });
  if (review.action !== 'confirm') return { cancelled: true, message: cancelledMessage };
  const rows = review.rows;
  const selected = new Set(rows.filter(isSelected));
  const unmatched = unmatchedOf(rows);
  if (selected.size === 0) return { attached: false, reason: nothingSelectedReason, unmatched, unmatchedFilenames: unmatched.map((row) => row.filename), ...window };
  const proposed = new Map(plan.rows.map((row) => [row.documentId, row.selectedVoucherId]));
  const results = await linkDocuments(expenseLinks(rows, proposed, vouchers));
  const linked = results.filter((result) => result.ok).length;
  if (linked > 0) notifyDocumentsChanged();
  return {
    attached: true,
    linked,
    skipped: rows.length - selected.size,
    failed: results.length - linked,
    results,
    unmatched,
    unmatchedFilenames: unmatched.slice(0, 5).map((row) => row.filename),
    ...window,
  };
}

// Runs a filing flow and hands its outcome to the card; a failure reaches the card as an
// `attached` false outcome with its message and still fails the tool.
export async function reportingOutcome<T>(report: ((outcome: unknown) => void) | undefined, flow: () => Promise<T>): Promise<T> {
  try {
    const outcome = await flow();
    report?.(outcome);
    return outcome;
  } catch (failure) {
    report?.({ attached: false, reason: errorText(failure) });
    throw failure;
  }
}

// The whole flow; every outcome, and the message of a failure, reaches the card.
export function attachExpenseDocuments(input: ExpenseFilingInput, run: ChatToolRun, now = Date.now()): Promise<ExpenseFilingOutcome> {
  return reportingOutcome(run.onAttachDocumentsResult, () => runExpenseFiling(input, run, now));
}

// What the chat model reads: the success without the per-link results, with at most five
// failures, and the lists and window always present.
export function expenseOutcomeForModel(outcome: ExpenseFilingOutcome): Record<string, unknown> {
  if (!('attached' in outcome) || outcome.attached === false) return outcome;
  const { results, ...rest } = outcome;
  return {
    ...rest,
    unmatched: rest.unmatched ?? [],
    unmatchedFilenames: rest.unmatchedFilenames ?? [],
    from: rest.from ?? null,
    to: rest.to ?? null,
    failures: results
      .filter((result) => !result.ok)
      .slice(0, 5)
      .map((result) => ({ documentId: result.documentId, message: result.message })),
  };
}

// ---- The tool -------------------------------------------------------------------------------

const attachInput = z.object({
  documentIds: z.array(z.string()).nullable().optional().describe('Specific documents. Omit to use documents attached in this turn, or recently imported and still unlinked.'),
  from: z.string().nullable().optional().describe('Voucher search window start, YYYYMMDD'),
  to: z.string().nullable().optional().describe('Voucher search window end, YYYYMMDD'),
});

export const attachExpenseDocumentsTool: ChatToolDefinition<z.infer<typeof attachInput>> = {
  name: 'attach_expense_documents',
  description:
    'Match uploaded documents to unattached expense vouchers in bulk and link them after one review card. Prefer this over calling attach_document repeatedly. The UI owns confirmation and per-row override.',
  inputSchema: attachInput,
  changes: true,
  async execute(input, run) {
    return expenseOutcomeForModel(await attachExpenseDocuments(input, run));
  },
};

export const expenseFilingTools: ChatToolDefinition[] = [attachExpenseDocumentsTool];
