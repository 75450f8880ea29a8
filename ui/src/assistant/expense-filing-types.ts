// What filing receipts against expense vouchers plans, asks and answers: the plan's rows,
// the review the card shows and the outcome the card and the model read. Kept apart from the
// flow itself so the chat page's card loads none of the tools (nor zod and the model SDK).
import type { LinkBatchResult } from '../documents/document-client';
import type { TransactionRow } from '../documents/voucher-matching';

export type ExpenseRowState = 'matched' | 'needs_review' | 'unmatched' | 'unreadable';

export interface ExpenseCandidate {
  voucherId: string;
  score: number;
  reasons: string[];
  voucher: TransactionRow;
}

export interface ExpenseAttachRow {
  documentId: string;
  filename: string;
  docType: string | null;
  vendorName: string | null;
  documentDate: string | null;
  totalAmount: number | null;
  candidates: ExpenseCandidate[];
  state: ExpenseRowState;
  selectedVoucherId: string | null;
  include: boolean;
  reason: string;
  note?: string;
  manualOverride?: boolean;
}

export interface ExpenseAttachPlan {
  rows: ExpenseAttachRow[];
  matchedCount: number;
  needsReviewCount: number;
  unmatchedCount: number;
  unreadableCount: number;
  candidateVoucherCount: number;
}

// A document as the plan needs it.
export interface PlanDocument {
  documentId: string;
  filename: string;
  docType: string | null;
  status: string;
  error: string | null;
  vendorName: string | null;
  documentDate: string | null;
  totalAmount: number | null;
}

export type ExpenseReviewOutcome = { action: 'confirm'; rows: ExpenseAttachRow[] } | { action: 'cancel' };

export type WindowSource = 'input' | 'document_dates' | 'unbounded';

export interface FiledDocument {
  documentId: string;
  filename: string;
}

export type ExpenseFilingOutcome =
  | { cancelled: true; message: string }
  | { attached: false; reason: string; unmatched?: FiledDocument[]; unmatchedFilenames?: string[]; from?: string | null; to?: string | null; windowSource?: WindowSource }
  | {
      attached: true;
      linked: number;
      skipped: number;
      failed: number;
      results: LinkBatchResult[];
      unmatched: FiledDocument[];
      unmatchedFilenames: string[];
      from: string | null;
      to: string | null;
      windowSource: WindowSource;
    };

// What the card receives while it waits for the user.
export interface ExpenseReviewRequest {
  result: ExpenseAttachPlan;
  currency: string | null;
  resolve(outcome: ExpenseReviewOutcome): void;
}

export function countStates(rows: readonly ExpenseAttachRow[]) {
  const count = (state: ExpenseRowState) => rows.filter((row) => row.state === state).length;
  return { matchedCount: count('matched'), needsReviewCount: count('needs_review'), unmatchedCount: count('unmatched'), unreadableCount: count('unreadable') };
}
