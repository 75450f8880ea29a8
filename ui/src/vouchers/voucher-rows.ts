// What the vouchers page works out from the lines TallyPrime answers: each line's party and
// counter-parties, the table rows with their keys, the toolbar and column filters (each
// column's value list counted over the other columns' filters), the two sorts, the delete
// plan, the CSV text and the financial years of the date buttons. Pure functions, so the page
// and its tests share them.
//
// Dates are compared as YYYYMMDD texts and calendar arithmetic runs on day numbers, never on
// local midnights.
import { csvCell } from '../frame/table-download';
import { financialYearStarting } from '../assistant/report-period';
import { countLinkedDocuments, type TransactionRow, voucherCountKey } from '../documents/voucher-matching';
import { type CalendarDate, compactToSlashed, dayNumberToCompact, readCompact, utcDayNumber } from '../frame/dates';
import { plainMoneyText, toCents } from '../frame/money';

// ---- Rows ----------------------------------------------------------------------------------

export interface Parties {
  party: string;
  counterparty: string;
  extras: string[];
}

// With a party ledger: the party is it, the counter-parties the line's ledger and the contra
// ledgers that differ from it. Without: the line's ledger and the contra ledgers. Repeats are
// dropped without regard to case. (Runs once per line of lists of tens of thousands: a
// short array stands in for a set.)
export function partiesOf(line: TransactionRow): Parties {
  const partyLedger = (line.partyLedgerName ?? '').trim();
  const ledger = (line.ledger ?? '').trim();
  const party = partyLedger !== '' ? partyLedger : ledger;
  const seen: string[] = partyLedger !== '' ? [party.toLowerCase()] : [];
  const others: string[] = [];
  const consider = (raw: string | null | undefined) => {
    const name = (raw ?? '').trim();
    if (name === '') return;
    const key = name.toLowerCase();
    if (seen.includes(key)) return;
    seen.push(key);
    others.push(name);
  };
  if (partyLedger !== '') consider(ledger);
  for (const contra of line.contraLedgers ?? []) consider(contra);
  return { party, counterparty: others[0] ?? '', extras: others.slice(1) };
}

export const attachedText = 'Attached';
export const notAttachedText = 'Not attached';

export interface VoucherTableRow extends Parties {
  key: string;
  line: TransactionRow;
  date: string;
  voucher: string;
  narration: string;
  docs: string;
  docCount: number;
  amount: number;
}

// Date, type, number and voucherId: the key the document counts are kept under too.
export function rowKey(line: TransactionRow): string {
  return voucherCountKey(line);
}

// TallyPrime finds a voucher to delete or alter by date, type and number.
export function deleteKey(line: TransactionRow): string {
  return `${line.date}|${line.voucherType}|${(line.voucherNumber ?? '').trim()}`;
}

export function isNumbered(line: TransactionRow): boolean {
  return (line.voucherNumber ?? '').trim() !== '';
}

// The rows of the lines; `counts` is keyed as countLinkedDocuments keys it. One voucher on
// two ledger lines (a group listing) gives two rows of one row key: the second and later
// rows get "#2", "#3" after it, so each row is chosen on its own.
export function buildRows(lines: readonly TransactionRow[], counts: ReadonlyMap<string, number>): VoucherTableRow[] {
  const seen = new Map<string, number>();
  const rows = new Array<VoucherTableRow>(lines.length);
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index]!;
    // The row key is the key the counts are kept under.
    const base = rowKey(line);
    const occurrence = (seen.get(base) ?? 0) + 1;
    seen.set(base, occurrence);
    const docCount = counts.size === 0 ? 0 : (counts.get(base) ?? 0);
    const { party, counterparty, extras } = partiesOf(line);
    rows[index] = {
      key: occurrence === 1 ? base : `${base}#${occurrence}`,
      line,
      date: line.date,
      voucher: (line.voucherType ?? '').trim(),
      party,
      counterparty,
      extras,
      narration: (line.narration ?? '').trim(),
      docs: docCount > 0 ? attachedText : notAttachedText,
      docCount,
      amount: line.amount,
    };
  }
  return rows;
}

// The rows with new document counts: a row whose count stays is kept as it was, so a
// recount after a link or an unlink does not work every line out again.
export function withDocumentCounts(rows: readonly VoucherTableRow[], counts: ReadonlyMap<string, number>): readonly VoucherTableRow[] {
  let changed = false;
  const next = rows.map((row) => {
    const docCount = counts.size === 0 ? 0 : (counts.get(voucherCountKey(row.line)) ?? 0);
    if (docCount === row.docCount) return row;
    changed = true;
    return { ...row, docCount, docs: docCount > 0 ? attachedText : notAttachedText };
  });
  return changed ? next : rows;
}

export { countLinkedDocuments };

// ---- Filters -------------------------------------------------------------------------------

export const valueColumns = ['voucher', 'party', 'counterparty', 'narration', 'docs'] as const;
export type ValueColumn = (typeof valueColumns)[number];

export interface ColumnFilters {
  date: { from: string; to: string };
  amount: { min: string; max: string };
  // null: no filter; a set: the values allowed (empty hides every row).
  values: Record<ValueColumn, ReadonlySet<string> | null>;
}

export const noColumnFilters: ColumnFilters = {
  date: { from: '', to: '' },
  amount: { min: '', max: '' },
  values: { voucher: null, party: null, counterparty: null, narration: null, docs: null },
};

export function hasColumnFilter(filters: ColumnFilters): boolean {
  return filters.date.from !== '' || filters.date.to !== '' || filters.amount.min.trim() !== '' || filters.amount.max.trim() !== '' || valueColumns.some((column) => filters.values[column] !== null);
}

export interface ToolbarFilters {
  voucherType: string;
  minAmount: string;
  narration: string;
}

export const allTypes = 'All types';
export const voucherTypes = [allTypes, 'Payment', 'Receipt', 'Journal', 'Contra', 'Sales', 'Purchase', 'Credit Note', 'Debit Note'];

// A bound typed as text: a finite number, else no bound ("abc", "").
export function amountBound(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

// The base type of each of the company's voucher types (the reserved type at the top of its
// parent chain), by the type's name in lower case; a type it does not hold is its own.
export type BaseTypes = ReadonlyMap<string, string>;

// The toolbar's test, prepared once per filter change. A type chosen in the toolbar is a kind:
// it takes the company's own types filed under it too ("Expense" under Purchase).
export function toolbarTest(toolbar: ToolbarFilters, baseTypes: BaseTypes = new Map()): (row: VoucherTableRow) => boolean {
  const type = toolbar.voucherType === allTypes ? null : toolbar.voucherType.toLowerCase();
  const minimum = amountBound(toolbar.minAmount);
  const needle = toolbar.narration.trim().toLowerCase();
  const kindOf = (voucher: string) => (baseTypes.get(voucher.toLowerCase()) ?? voucher).toLowerCase();
  return (row) =>
    (type === null || kindOf(row.voucher) === type) && (minimum === null || row.amount >= minimum) && (needle === '' || row.narration.toLowerCase().includes(needle));
}

// The column filters' test, leaving out `except`'s own value filter.
export function columnTest(filters: ColumnFilters, except?: ValueColumn): (row: VoucherTableRow) => boolean {
  const { from, to } = filters.date;
  const minimum = amountBound(filters.amount.min);
  const maximum = amountBound(filters.amount.max);
  const sets = valueColumns.filter((column) => column !== except && filters.values[column] !== null).map((column) => [column, filters.values[column]!] as const);
  return (row) => {
    if (from !== '' && row.date < from) return false;
    if (to !== '' && row.date > to) return false;
    if (minimum !== null && row.amount < minimum) return false;
    if (maximum !== null && row.amount > maximum) return false;
    for (const [column, allowed] of sets) if (!allowed.has(row[column])) return false;
    return true;
  };
}

export function filterRows(rows: readonly VoucherTableRow[], toolbar: ToolbarFilters, filters: ColumnFilters, baseTypes: BaseTypes = new Map()): VoucherTableRow[] {
  const byToolbar = toolbarTest(toolbar, baseTypes);
  const byColumns = columnTest(filters);
  return rows.filter((row) => byToolbar(row) && byColumns(row));
}

export interface ValueCount {
  value: string;
  count: number;
}

// One collator for every comparison: localeCompare with options sets one up per call.
const textCollator = new Intl.Collator(undefined, { sensitivity: 'base' });
const byText = (a: string, b: string) => textCollator.compare(a, b);

// A column's values with their counts over the rows that pass the toolbar and every other
// column filter; sorted without regard to case, the empty value last.
export function valueList(rows: readonly VoucherTableRow[], toolbar: ToolbarFilters, filters: ColumnFilters, column: ValueColumn): ValueCount[] {
  const byToolbar = toolbarTest(toolbar);
  const byColumns = columnTest(filters, column);
  const counts = new Map<string, number>();
  for (const row of rows) {
    if (!byToolbar(row) || !byColumns(row)) continue;
    counts.set(row[column], (counts.get(row[column]) ?? 0) + 1);
  }
  return [...counts.entries()]
    .map(([value, count]) => ({ value, count }))
    .sort((a, b) => (a.value === '' ? 1 : 0) - (b.value === '' ? 1 : 0) || byText(a.value, b.value));
}

export const blankText = '(Blank)';

// The filters with `allowed` for the column; a set that allows every value present becomes
// no filter.
export function withValueFilter(filters: ColumnFilters, column: ValueColumn, allowed: ReadonlySet<string> | null, present: readonly string[]): ColumnFilters {
  const everything = allowed !== null && present.every((value) => allowed.has(value));
  return { ...filters, values: { ...filters.values, [column]: allowed === null || everything ? null : allowed } };
}

// ---- Sorting -------------------------------------------------------------------------------

export type SortKey = 'date' | 'amount';
export type SortState = { key: SortKey; order: 'desc' | 'asc' } | null;

// None, descending, ascending, none; choosing the other column starts it afresh.
export function nextSort(state: SortState, key: SortKey): SortState {
  if (!state || state.key !== key) return { key, order: 'desc' };
  return state.order === 'desc' ? { key, order: 'asc' } : null;
}

export function sortTitle(key: SortKey, label: string, state: SortState): string {
  if (!state || state.key !== key) return label;
  const words = key === 'date' ? (state.order === 'desc' ? 'newest first' : 'oldest first') : state.order === 'desc' ? 'high to low' : 'low to high';
  return `${label}: ${words}`;
}

export function sortLabel(key: SortKey, label: string, state: SortState): string {
  if (!state || state.key !== key) return `Sort ${label}`;
  return state.order === 'desc' ? `Sorted ${label} descending, click for ascending` : `Sorted ${label} ascending, click to clear`;
}

export function sortRows(rows: readonly VoucherTableRow[], state: SortState): readonly VoucherTableRow[] {
  if (!state) return rows;
  const sign = state.order === 'desc' ? -1 : 1;
  const compare =
    state.key === 'amount'
      ? (a: VoucherTableRow, b: VoucherTableRow) => sign * (a.amount - b.amount)
      : (a: VoucherTableRow, b: VoucherTableRow) => sign * (a.date < b.date ? -1 : a.date > b.date ? 1 : (a.line.voucherId ?? '') < (b.line.voucherId ?? '') ? -1 : (a.line.voucherId ?? '') > (b.line.voucherId ?? '') ? 1 : 0);
  return [...rows].sort(compare);
}

// ---- Deleting ------------------------------------------------------------------------------

// The selected shown rows that have a number, one per delete key, in the shown order: what
// "Delete {n}", the dialog and the loop all count.
export function deletePlan(shown: readonly VoucherTableRow[], selected: ReadonlySet<string>): VoucherTableRow[] {
  const keys = new Set<string>();
  const plan: VoucherTableRow[] = [];
  for (const row of shown) {
    if (!selected.has(row.key) || !isNumbered(row.line)) continue;
    const key = deleteKey(row.line);
    if (keys.has(key)) continue;
    keys.add(key);
    plan.push(row);
  }
  return plan;
}

export function failureText(row: VoucherTableRow, message: string): string {
  return `${row.voucher} ${(row.line.voucherNumber ?? '').trim()}: ${message}`;
}

// "Deleted {ok} of {n}. " with the first three failures and " (+{more} more)".
export function deleteSummary(ok: number, total: number, failures: readonly string[]): string | null {
  if (failures.length === 0) return null;
  const more = failures.length - 3;
  return `Deleted ${ok} of ${total}. ${failures.slice(0, 3).join(' · ')}${more > 0 ? ` (+${more} more)` : ''}`;
}

// ---- CSV -----------------------------------------------------------------------------------

export const csvHeader = ['Date', 'Voucher type', 'Voucher number', 'Party', 'Counter party', 'Narration', 'Documents', 'Amount', 'Dr/Cr'];

// Through the page's one CSV cell rule (quoting, a formula written as text); the amount is
// a plain number, never changed.
export function vouchersCsv(rows: readonly VoucherTableRow[]): string {
  const lines = [csvHeader.join(',')];
  for (const row of rows) {
    const cells = [
      row.date,
      row.voucher,
      (row.line.voucherNumber ?? '').trim(),
      row.party,
      [row.counterparty, ...row.extras].filter((name) => name !== '').join('; '),
      row.narration,
      row.docCount > 0 ? String(row.docCount) : 'No',
    ];
    lines.push([...cells.map(csvCell), plainMoneyText(row.amount), row.line.isDebit ? 'Dr' : 'Cr'].join(','));
  }
  return `\uFEFF${lines.join('\n')}\n`;
}

// ---- Dates ---------------------------------------------------------------------------------

// Today's date on the local calendar.
export function localToday(now: Date = new Date()): CalendarDate {
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() };
}

// The financial year (1 April to 31 March) a date falls in, as YYYYMMDD bounds.
export function financialYearOf(date: CalendarDate): { from: string; to: string } {
  const { from, to } = financialYearStarting(date.month >= 4 ? date.year : date.year - 1);
  return { from, to };
}

export function previousFinancialYearOf(date: CalendarDate): { from: string; to: string } {
  const { from, to } = financialYearStarting((date.month >= 4 ? date.year : date.year - 1) - 1);
  return { from, to };
}

// The days around a YYYYMMDD date, `days` each way; null for a text that is no date.
export function daysAround(compact: string, days: number): { from: string; to: string } | null {
  const date = readCompact(compact);
  if (!date) return null;
  const day = utcDayNumber(date);
  return { from: dayNumberToCompact(day - days), to: dayNumberToCompact(day + days) };
}

export { compactToSlashed };

// "{n} voucher(s)".
export const vouchersText = (count: number) => `${count} voucher${count === 1 ? '' : 's'}`;

// "{n} ledger(s)".
export const ledgersText = (count: number) => `${count} ledger${count === 1 ? '' : 's'}`;

// The rows' amounts netted, debits against credits, in whole cents: the magnitude and its
// side ("Dr" when the debits are larger, "Cr" when the credits are, none when they cancel).
export function netOfRows(rows: readonly VoucherTableRow[]): { amount: number; side: 'Dr' | 'Cr' | null } {
  let cents = 0;
  for (const row of rows) {
    const magnitude = Math.abs(toCents(row.amount));
    if (Number.isNaN(magnitude)) continue;
    cents += row.line.isDebit ? magnitude : -magnitude;
  }
  return { amount: Math.abs(cents) / 100, side: cents > 0 ? 'Dr' : cents < 0 ? 'Cr' : null };
}
