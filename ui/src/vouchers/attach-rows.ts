// What the expenses page and the two attachment dialogs work out: the expense-like ledgers,
// a line's link count, the documents ranked for a voucher, the vouchers ranked for a
// document, the link's method and confidence, and the short date of the dialog's table.
import {
  candidateMinimum,
  confidentPick,
  type MatchCandidate,
  type MatchScore,
  matchFieldsOf,
  prepareFields,
  prepareVoucher,
  rankDocumentsForVoucher,
  scorePrepared,
  type TransactionRow,
  voucherIdentities,
  voucherKey,
  voucherTriad,
} from '../documents/voucher-matching';
import type { DocumentLinkRecord, DocumentRecord, DocumentView, ExtractedFields } from '../documents/document-client';
import { readCompact } from '../frame/dates';
import { shownText } from '../frame/text';
import type { LedgerDto } from '../statements/statement-matching';

// ---- Ledgers -------------------------------------------------------------------------------

export function isExpenseLike(ledger: LedgerDto): boolean {
  const parent = (ledger.parent ?? '').toLowerCase();
  return parent.includes('expense') || parent.includes('purchase');
}

// The expense-like ledgers, or every ledger when the company has none.
export function expenseLedgers(ledgers: readonly LedgerDto[]): LedgerDto[] {
  const chosen = ledgers.filter(isExpenseLike);
  return chosen.length > 0 ? chosen : [...ledgers];
}

// The chosen ledger while it is listed; else the first expense-like, else the first, else none.
export function keptLedger(ledgers: readonly LedgerDto[], chosen: string | null): string | null {
  if (chosen !== null && ledgers.some((ledger) => ledger.name === chosen)) return chosen;
  return (ledgers.find(isExpenseLike) ?? ledgers[0])?.name ?? null;
}

// ---- Rows ----------------------------------------------------------------------------------

export interface ExpenseRow {
  line: TransactionRow;
  linkCount: number;
  targetId: string;
  targetLabel: string;
}

// A line's links: every link whose target id equals one of its identities, once per identity
// it equals.
export function expenseRows(lines: readonly TransactionRow[], links: readonly Pick<DocumentLinkRecord, 'targetId'>[]): ExpenseRow[] {
  const byTarget = new Map<string, number>();
  for (const link of links) byTarget.set(link.targetId, (byTarget.get(link.targetId) ?? 0) + 1);
  return lines.map((line) => ({
    line,
    linkCount: voucherIdentities(line).reduce((sum, identity) => sum + (byTarget.get(identity) ?? 0), 0),
    targetId: voucherKey(line),
    targetLabel: voucherTriad(line),
  }));
}

// The party ledger, else the first contra ledger, else the narration, else "—"; the
// narration as a second line when it is not already the first.
export function partyOrNarration(line: TransactionRow): { main: string; below: string | null } {
  const narration = shownText(line.narration ?? '').trim();
  const party = shownText(line.partyLedgerName ?? '').trim() || (line.contraLedgers ?? []).map((name) => shownText(name).trim()).find((name) => name !== '') || '';
  if (party !== '') return { main: party, below: narration !== '' ? narration : null };
  return { main: narration !== '' ? narration : '—', below: null };
}

// ---- Documents for a voucher ---------------------------------------------------------------

export type DocumentEntry = { document: DocumentRecord; view: DocumentView | null; score: number; reasons: string[] } | { document: DocumentRecord; view: DocumentView | null; score: null; reasons: null };

function isCandidate(fields: ExtractedFields | null): boolean {
  if (!fields) return false;
  const total = fields.totalAmount;
  return (typeof total === 'number' && Number.isFinite(total)) || (fields.documentDate ?? '') !== '' || (fields.vendorName ?? '').trim() !== '';
}

// The documents read (null where a read failed), ranked for the voucher: scored ones (60 or
// more, best first), then the unscored ones, those below 60 after the rest.
export function rankDocumentEntries(voucher: TransactionRow, documents: readonly DocumentRecord[], views: readonly (DocumentView | null)[]): DocumentEntry[] {
  const unscored: DocumentEntry[] = [];
  const candidates: { document: DocumentRecord; view: DocumentView }[] = [];
  documents.forEach((document, index) => {
    const view = views[index] ?? null;
    if (view && isCandidate(view.fields)) candidates.push({ document, view });
    else unscored.push({ document, view, score: null, reasons: null });
  });
  const ranked = rankDocumentsForVoucher(voucher, candidates, (candidate) => matchFieldsOf(candidate.view), candidateMinimum);
  const scored = new Set(ranked.map((candidate) => candidate.item));
  const below = candidates.filter((candidate) => !scored.has(candidate)).map((candidate): DocumentEntry => ({ ...candidate, score: null, reasons: null }));
  return [...ranked.map((candidate): DocumentEntry => ({ ...candidate.item, score: candidate.score, reasons: candidate.reasons })), ...unscored, ...below];
}

// The scored entry to preselect: 85 or more and alone at its score.
export function preselectedEntry(entries: readonly DocumentEntry[]): DocumentEntry | null {
  const scored = entries.filter((entry) => entry.score !== null).map((entry) => ({ item: entry, score: entry.score!, reasons: entry.reasons! }));
  return confidentPick(scored)?.item ?? null;
}

// ---- Vouchers for a document ---------------------------------------------------------------

export interface ExpenseDialogRow extends ExpenseRow {
  match: MatchScore | null;
}

// Every line scored against the document (no minimum; a pair the amounts rule out has no
// score), best first, rows without a score last, equal scores newest first.
export function rankExpenseRows(fields: ExtractedFields | null, rows: readonly ExpenseRow[]): ExpenseDialogRow[] {
  const prepared = prepareFields(matchFieldsOf({ fields }));
  const scored = rows.map((row) => ({ ...row, match: scorePrepared(prepared, prepareVoucher(row.line)) }));
  return scored.sort((a, b) => {
    if (a.match && b.match && a.match.score !== b.match.score) return b.match.score - a.match.score;
    if (a.match && !b.match) return -1;
    if (!a.match && b.match) return 1;
    return a.line.date < b.line.date ? 1 : a.line.date > b.line.date ? -1 : 0;
  });
}

// The confident pick among the rows scoring 60 or more.
export function preselectedRow(rows: readonly ExpenseDialogRow[]): ExpenseDialogRow | null {
  const candidates: MatchCandidate<ExpenseDialogRow>[] = rows.filter((row) => row.match && row.match.score >= candidateMinimum).map((row) => ({ item: row, ...row.match! }));
  return confidentPick(candidates)?.item ?? null;
}

// What the search box looks through.
export function searchTextOf(row: ExpenseRow): string {
  const { line } = row;
  return [line.date, line.voucherType, line.voucherNumber ?? '', line.narration ?? '', line.partyLedgerName ?? '', (line.contraLedgers ?? []).join(' '), String(line.amount), row.targetLabel].join(' ').toLowerCase();
}

export function shownExpenseRows<T extends ExpenseRow>(rows: readonly T[], unattachedOnly: boolean, search: string): T[] {
  const needle = search.trim().toLowerCase();
  return rows.filter((row) => (!unattachedOnly || row.linkCount === 0) && (needle === '' || searchTextOf(row).includes(needle)));
}

// ---- The link ------------------------------------------------------------------------------

// "suggested_accepted" at 60 or more, else "manual"; the score as a share, or null.
export function linkMethodFor(score: number | null): { linkMethod: string; confidence: number | null } {
  return { linkMethod: score !== null && score >= candidateMinimum ? 'suggested_accepted' : 'manual', confidence: score === null ? null : score / 100 };
}

// ---- Dates ---------------------------------------------------------------------------------

const shortMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function ordinal(day: number): string {
  const tens = day % 100;
  if (tens >= 11 && tens <= 13) return `${day}th`;
  return `${day}${['th', 'st', 'nd', 'rd'][day % 10] ?? 'th'}`;
}

// "4th Apr'25"; the text itself when it is no date.
export function ordinalDate(compact: string): string {
  const date = readCompact(compact);
  if (!date) return compact;
  return `${ordinal(date.day)} ${shortMonths[date.month - 1]}'${String(date.year).slice(-2)}`;
}

// "4 Apr 2025", the date pickers' day, short month and year.
export function shortDate(compact: string): string {
  const date = readCompact(compact);
  return date ? `${date.day} ${shortMonths[date.month - 1]} ${date.year}` : compact;
}
