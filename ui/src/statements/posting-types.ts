// What a posting of statement rows sends, asks and answers: the rows as the back end takes
// them, the confirmation request the card shows and the outcome the card and the hosts
// read; and how an outcome marks the statement's rows. Kept apart from the posting itself
// so the card and the pages load none of the statement reading.
import { type AccountKind, type Direction, isAlreadyInTally, type StatementExtraction, type StatementRow } from './statement-artifact';

// One row as `tally_post_vouchers` takes it.
export interface PostVoucherInput {
  rowId: string;
  date: string;
  bankLedger: string;
  counterpartyLedger: string;
  amount: number;
  direction: Direction;
  narration: string;
  counterpartyParent: string | null;
  accountKind: AccountKind;
}

// The back end's answer for one row.
export interface PostVoucherResult {
  rowId: string;
  ok: boolean;
  message: string;
  voucherType?: string | null;
  lastVoucherId?: string | null;
}

export type PostingDecision = 'confirm' | 'cancel';

// What the confirmation card shows; `rows` are exactly the rows that will be sent.
export interface PostVouchersRequest {
  bankLedger: string;
  receiptCount: number;
  paymentCount: number;
  rowCount: number;
  warning: string;
  rows: PostVoucherInput[];
  resolve(decision: PostingDecision): void;
}

export type PostingOutcome =
  | { cancelled: true; message: string }
  | { posted: false; reason: string }
  | { posted: true; results: PostVoucherResult[]; okCount: number; errorCount: number };

export function isPostedOutcome(value: unknown): value is Extract<PostingOutcome, { posted: true }> {
  return value !== null && typeof value === 'object' && (value as { posted?: unknown }).posted === true && Array.isArray((value as { results?: unknown }).results);
}

// Each reported row gets its status and the back end's message; the same statement when no
// row of it was reported.
export function markPostedRows(statement: StatementExtraction, results: readonly PostVoucherResult[]): StatementExtraction {
  const byRow = new Map(results.map((result) => [result.rowId, result]));
  if (!statement.rows.some((row) => byRow.has(row.id))) return statement;
  const rows = statement.rows.map((row): StatementRow => {
    const result = byRow.get(row.id);
    return result ? { ...row, postStatus: result.ok ? 'ok' : 'error', postMessage: result.message } : row;
  });
  return { ...statement, rows };
}

// Nothing is left to post: every row posted, or matched in TallyPrime and not overridden.
export function statementSettled(statement: StatementExtraction): boolean {
  return statement.rows.length > 0 && statement.rows.every((row) => row.postStatus === 'ok' || isAlreadyInTally(row));
}

// A row to post; its own account ledger and kind, when it has them, win over the call's.
export type PostingRowInput = Omit<PostVoucherInput, 'bankLedger' | 'accountKind' | 'counterpartyParent'> & {
  bankLedger?: string | null;
  accountKind?: AccountKind | null;
  counterpartyParent?: string | null;
};

export interface PostingOptions {
  accountKind?: AccountKind;
  abortSignal?: AbortSignal;
  // The company the vouchers are written into.
  company?: string | null;
  onPostVouchersPending?: (request: PostVouchersRequest) => void;
  onPostVouchersResult?: (outcome: PostingOutcome) => void;
}
