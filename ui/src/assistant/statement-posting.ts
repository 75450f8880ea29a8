// Statement rows posted to TallyPrime as Payment and Receipt vouchers: the rows that must
// not go are dropped, the confirmation card shows what will be sent, and one
// `tally_post_vouchers` call posts them row by row. The chat tool post_bank_vouchers and the
// statement panel's post both come here; the hosts then mark the statement's rows with the
// results, save it, and close the document's review task once nothing is left to post.
//
// The card always shows, auto mode or not: amounts and ledgers come from the model or the
// user's mapping, and only the user may consent to what is written into the books.
import { z } from 'zod';
import { invokeCommand } from '../frame/bridge';
import { roundMoney } from '../frame/money';
import { errorText } from '../frame/text';
import { confirmReviewCard } from './approval';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';
import { type PostingOptions, type PostingOutcome, type PostingRowInput, type PostVoucherInput, type PostVoucherResult } from '../statements/posting-types';
import { closeStatementTask } from '../statements/statement-tasks';
import { type AccountKind, isAlreadyInTally, isStatementArtifact, isStatementType, resaveStatementArtifact, type StatementExtraction } from '../statements/statement-extraction';

export const noRowsText = 'No rows to post.';
export const noCardChargesText = 'No charge rows to post. Credit-card credits are reconciled, not posted.';
export const cancelledText = 'User cancelled voucher posting.';
export const postFailedText = 'Could not post the vouchers: ';
export const cardWarning = 'Only card charges (DR) will be posted. Credits are matched to bank payments and never posted. Rows already in Tally are skipped unless you chose Post anyway.';
export const bankWarning = 'Rows already matched to Tally vouchers are skipped unless you chose Post anyway. Posting overridden matches will create duplicates.';
export const bankLedgerRequiredText = 'bankLedger is required';
export const saveFailedPrefix = 'Failed to save statement CSV: ';

const trace = (step: string, detail?: unknown) => console.info(`[post-vouchers] ${step}`, ...(detail === undefined ? [] : [detail]));

function completeRow(row: PostingRowInput, bankLedger: string, kind: AccountKind): PostVoucherInput {
  return {
    rowId: row.rowId,
    date: row.date,
    bankLedger: (row.bankLedger ?? '').trim() || bankLedger,
    counterpartyLedger: row.counterpartyLedger,
    amount: roundMoney(row.amount),
    direction: row.direction,
    narration: row.narration,
    counterpartyParent: row.counterpartyParent ?? null,
    accountKind: row.accountKind ?? kind,
  };
}

export async function postVouchersWithConfirmation(rows: readonly PostingRowInput[], bankLedger: string, options: PostingOptions = {}): Promise<PostingOutcome> {
  const kind = options.accountKind ?? 'bank';
  const finish = (outcome: PostingOutcome) => {
    options.onPostVouchersResult?.(outcome);
    return outcome;
  };
  trace('start', { rows: rows.length, accountKind: kind });
  // Card credits are reconciled, never posted: a row of a card statement counts as one
  // whatever the call says.
  const sent = rows.map((row) => completeRow(row, bankLedger, kind)).filter((row) => row.accountKind !== 'credit_card' || row.direction === 'dr');
  if (sent.length === 0) return finish({ posted: false, reason: kind === 'credit_card' ? noCardChargesText : noRowsText });
  const receiptCount = sent.filter((row) => row.direction === 'cr').length;
  const paymentCount = sent.length - receiptCount;
  const warning = kind === 'credit_card' ? cardWarning : bankWarning;
  const pending = options.onPostVouchersPending;
  trace('awaiting confirm card');
  const decision = await confirmReviewCard({
    abortSignal: options.abortSignal,
    present: pending && ((resolve) => pending({ bankLedger, receiptCount, paymentCount, rowCount: sent.length, warning, rows: sent, resolve })),
  });
  trace('confirm decision', decision);
  if (decision !== 'confirm') return finish({ cancelled: true, message: cancelledText });
  trace('invoking tally_post_vouchers');
  const company = (options.company ?? '').trim();
  // A failed posting ends the card at once with its reason; the caller reads the failure.
  let results: PostVoucherResult[];
  try {
    results = await invokeCommand<PostVoucherResult[]>('tally_post_vouchers', { rows: sent, ...(company ? { company } : {}) });
  } catch (failure) {
    finish({ posted: false, reason: `${postFailedText}${errorText(failure)}` });
    throw failure;
  }
  const okCount = results.filter((result) => result.ok).length;
  trace('invoke done', { okCount, errorCount: results.length - okCount });
  return finish({ posted: true, results, okCount, errorCount: results.length - okCount });
}

// ---- Applying a posting to its statement -------------------------------------------------------

// What a host does once a posting marked the statement's rows (`markPostedRows`): saves the
// statement again and closes its task when nothing is left to post. Answers the statement as
// stored and the one line a failure shows.
export async function storePostedStatement(statement: StatementExtraction): Promise<{ statement: StatementExtraction; error: string | null }> {
  let current = statement;
  if (isStatementType(current.docType) && current.csvPath) {
    try {
      current = await resaveStatementArtifact(current);
    } catch (failure) {
      return { statement: current, error: `${saveFailedPrefix}${errorText(failure)}` };
    }
  }
  try {
    await closeStatementTask(current);
  } catch (failure) {
    return { statement: current, error: errorText(failure) };
  }
  return { statement: current, error: null };
}

// ---- The tool ----------------------------------------------------------------------------------

const rowInput = z.object({
  rowId: z.string(),
  date: z.string().describe('YYYYMMDD'),
  counterpartyLedger: z.string(),
  amount: z.number().gt(0),
  direction: z.enum(['cr', 'dr']),
  narration: z.string(),
  counterpartyParent: z.string().nullable().optional(),
});

const postInput = z.object({
  bankLedger: z.string().describe('Exact Tally account ledger name chosen by the user (bank account or credit card / Bank OD)'),
  accountKind: z.enum(['bank', 'credit_card']).optional().describe('credit_card strips/rejects CR rows; default bank allows both'),
  rows: z.array(rowInput).min(1),
});

type PostInput = z.infer<typeof postInput>;

// The rows as they will go: a row of the open statement goes as the statement holds it (the
// model may have copied its amount or date wrongly) and is left out when it is posted or
// already in TallyPrime; any other row goes as the model gave it.
export function rowsForPosting(rows: PostInput['rows'], active: StatementExtraction | null): { rows: PostingRowInput[]; fromStatement: boolean } {
  const byId = new Map((active?.rows ?? []).map((row) => [row.id, row]));
  const kind = active && isStatementType(active.docType) && active.docType === 'credit_card_statement' ? 'credit_card' : 'bank';
  let fromStatement = false;
  const kept: PostingRowInput[] = [];
  for (const given of rows) {
    const known = byId.get(given.rowId);
    if (!known) {
      kept.push({ ...given, counterpartyParent: given.counterpartyParent ?? null });
      continue;
    }
    fromStatement = true;
    if (known.postStatus === 'ok' || isAlreadyInTally(known)) continue;
    kept.push({
      rowId: known.id,
      date: known.date,
      amount: known.amount,
      direction: known.direction,
      narration: known.narration,
      counterpartyLedger: (known.counterpartyLedger ?? '').trim() || given.counterpartyLedger,
      counterpartyParent: given.counterpartyParent ?? null,
      accountKind: kind,
    });
  }
  return { rows: kept, fromStatement };
}

export const postBankVouchersTool: ChatToolDefinition<PostInput> = {
  name: 'post_bank_vouchers',
  description:
    'Post mapped bank or credit-card statement rows to Tally as Payment/Receipt vouchers. For credit cards, pass only DR (charge) rows — CR credits must never be posted. The UI confirmation card always appears before posting. Requires bankLedger (the account ledger — bank or credit card). Pass only rows that already have counterpartyLedger — unmapped rows and rows already in Tally (alreadyInTally) may be left for later. Do not pass skipped duplicates unless the user overrode them.',
  inputSchema: postInput,
  changes: true,
  async execute(input, run: ChatToolRun) {
    const bankLedger = (input.bankLedger ?? '').trim();
    if (bankLedger === '') throw new Error(bankLedgerRequiredText);
    const activeValue = run.getActiveStatement?.() ?? null;
    const active = isStatementArtifact(activeValue) ? activeValue : null;
    const { rows, fromStatement } = rowsForPosting(input.rows, active);
    const company = (fromStatement ? (active?.company ?? '').trim() : '') || (run.company ?? '').trim();
    return postVouchersWithConfirmation(rows, bankLedger, {
      accountKind: input.accountKind ?? 'bank',
      abortSignal: run.abortSignal,
      company,
      onPostVouchersPending: run.onPostVouchersPending,
      onPostVouchersResult: run.onPostVouchersResult,
    });
  },
};

export const postingTools: ChatToolDefinition[] = [postBankVouchersTool];
