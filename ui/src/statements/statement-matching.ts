// What the statement panel works out from the company's ledgers and the account ledger's
// vouchers: which ledgers are bank accounts, which ledgers the pickers offer, which rows are
// already in TallyPrime, which card credits match bank-to-card payments, and the table's
// filters and order. Pure functions, so the panel and its tests share them.
//
// Amounts are compared in whole cents and dates as UTC day numbers.
import type { TransactionRow } from '../documents/voucher-matching';
import { compactDayNumber, dayNumberToCompact } from '../frame/dates';
import { toCents } from '../frame/money';
import type { Direction, StatementRow } from './statement-artifact';

export interface LedgerDto {
  name: string;
  parent?: string | null;
  [key: string]: unknown;
}

export interface GroupDto {
  name: string;
  parent?: string | null;
  nature?: string | null;
  [key: string]: unknown;
}

export interface DuplicateOf {
  date: string;
  voucherType: string;
  voucherNumber: string | null;
  amount: number;
  contraLedger: string | null;
  narration: string | null;
}

const lower = (text: string | null | undefined) => (text ?? '').trim().toLowerCase();

// ---- Ledger sets and choices ----------------------------------------------------------------

// The ledgers under "Bank Accounts" (itself under "Current Assets" when the company has that
// group), following each parent chain at most 32 steps.
export function bankAccountLedgers(ledgers: readonly LedgerDto[], groups: readonly GroupDto[]): Set<string> {
  const parentOf = new Map(groups.map((group) => [lower(group.name), lower(group.parent)]));
  const hasCurrentAssets = parentOf.has('current assets');
  const found = new Set<string>();
  for (const ledger of ledgers) {
    const seen = new Set<string>();
    let name = lower(ledger.parent);
    let underBank = false;
    let underCurrent = false;
    for (let step = 0; step < 32 && name !== '' && !seen.has(name); step += 1) {
      seen.add(name);
      if (name === 'bank accounts') underBank = true;
      else if (name === 'current assets' && underBank) underCurrent = true;
      name = parentOf.get(name) ?? '';
    }
    if (underBank && (underCurrent || !hasCurrentAssets)) found.add(ledger.name);
  }
  return found;
}

const cardName = /credit\s*card|charge\s*card|\bcard\b/i;

// The ledgers the account-ledger picker offers; every ledger when none fits.
export function accountLedgerChoices(ledgers: readonly LedgerDto[], cardMode: boolean): LedgerDto[] {
  const fits = (ledger: LedgerDto) => {
    const parent = lower(ledger.parent);
    if (cardMode) return ['bank od', 'bank occ', 'credit card'].some((word) => parent.includes(word)) || cardName.test(ledger.name);
    return ['bank account', 'bank od', 'bank occ'].some((word) => parent.includes(word)) || parent === 'bank accounts';
  };
  const chosen = ledgers.filter(fits);
  return chosen.length > 0 ? chosen : [...ledgers];
}

// Every ledger but the account ledger.
export function counterpartyChoices(ledgers: readonly LedgerDto[], accountLedger: string | null | undefined): LedgerDto[] {
  const account = lower(accountLedger);
  return account === '' ? [...ledgers] : ledgers.filter((ledger) => lower(ledger.name) !== account);
}

// ---- The ledger picker's headings ----------------------------------------------------------------

const headingOrder = ['Parties', 'Expenses', 'Income', 'Bank / Cash'];

export function ledgerHeading(parent: string | null | undefined): string {
  const text = lower(parent);
  if (text.includes('sundry debtor') || text.includes('sundry creditor')) return 'Parties';
  if (text.includes('bank') || text.includes('cash')) return 'Bank / Cash';
  if (text.includes('expense')) return 'Expenses';
  if (text.includes('income') || text.includes('sales')) return 'Income';
  return (parent ?? '').trim() || 'Other';
}

const byName = (a: string, b: string) => a.localeCompare(b, undefined, { sensitivity: 'base' });

// The ledgers that match the search (name or parent), grouped under their headings in the
// picker's order.
export function groupLedgers(ledgers: readonly LedgerDto[], query = ''): { heading: string; ledgers: LedgerDto[] }[] {
  const needle = query.trim().toLowerCase();
  const groups = new Map<string, LedgerDto[]>();
  for (const ledger of ledgers) {
    if (needle !== '' && !ledger.name.toLowerCase().includes(needle) && !lower(ledger.parent).includes(needle)) continue;
    const heading = ledgerHeading(ledger.parent);
    const list = groups.get(heading);
    if (list) list.push(ledger);
    else groups.set(heading, [ledger]);
  }
  const rank = (heading: string) => {
    const index = headingOrder.indexOf(heading);
    return index < 0 ? headingOrder.length : index;
  };
  return [...groups.entries()]
    .sort(([a], [b]) => rank(a) - rank(b) || byName(a, b))
    .map(([heading, list]) => ({ heading, ledgers: list.sort((a, b) => byName(a.name, b.name)) }));
}

// ---- Dates -------------------------------------------------------------------------------------

const isCompact = (date: string) => date.length === 8;

// The rows' date range widened by `days` on each side, in UTC days; null without a dated row.
export function widenedRange(rows: readonly Pick<StatementRow, 'date'>[], days: number): { from: string; to: string } | null {
  const numbers = rows
    .map((row) => row.date)
    .filter(isCompact)
    .map(compactDayNumber)
    .filter((value): value is number => value !== null && Number.isFinite(value));
  if (numbers.length === 0) return null;
  return { from: dayNumberToCompact(Math.min(...numbers) - days), to: dayNumberToCompact(Math.max(...numbers) + days) };
}

function daysApart(a: string, b: string): number | null {
  if (!isCompact(a) || !isCompact(b)) return null;
  const x = compactDayNumber(a);
  const y = compactDayNumber(b);
  return x === null || y === null ? null : Math.abs(x - y);
}

// ---- Matching rows to vouchers -----------------------------------------------------------------

// The direction a voucher type asks for, or null when it fits both.
export function typeDirection(voucherType: string | null | undefined): Direction | null {
  const type = lower(voucherType);
  const outgoing = ['payment', 'purchase', 'debit'].some((word) => type.includes(word));
  const incoming = ['receipt', 'sales', 'credit'].some((word) => type.includes(word));
  if (outgoing && !incoming) return 'dr';
  if (incoming && !outgoing) return 'cr';
  return null;
}

export const contraOf = (voucher: TransactionRow): string | null => {
  const first = (voucher.contraLedgers ?? []).find((name) => (name ?? '').trim() !== '');
  return (first ?? voucher.partyLedgerName ?? '').trim() || null;
};

function firstContraOrParty(voucher: TransactionRow): string {
  return ((voucher.contraLedgers ?? [])[0] ?? voucher.partyLedgerName ?? '').trim();
}

// A voucher's counterparty: its first known contra ledger, else its party when known, else
// the first non-empty contra ledger, else the party.
export function voucherCounterparty(voucher: TransactionRow, known: ReadonlySet<string>): string | null {
  const contras = (voucher.contraLedgers ?? []).map((name) => (name ?? '').trim());
  const party = (voucher.partyLedgerName ?? '').trim();
  return contras.find((name) => known.has(name)) ?? (known.has(party) ? party : undefined) ?? (contras.find((name) => name !== '') || party || null);
}

const sameAmount = (a: number, b: number) => Math.abs(toCents(a) - toCents(b)) <= 0.5;

// Rows in ascending date order (statement order within a day), each taking its best voucher
// not yet taken: amounts equal, at most 2 days apart, the type fitting the direction; score
// = days × 10, + 3 when the type is not the natural one; the earlier voucher wins a tie.
export function matchRowsToVouchers(rows: readonly StatementRow[], vouchers: readonly TransactionRow[], options: { cardMode: boolean; bankLedgers: ReadonlySet<string> }): Map<string, TransactionRow> {
  // Each voucher prepared once and filed under its amount in cents.
  const byCents = new Map<number, { index: number; day: number; wanted: Direction | null; type: string }[]>();
  vouchers.forEach((voucher, index) => {
    if (options.cardMode && options.bankLedgers.has(firstContraOrParty(voucher))) return;
    const day = voucher.date.length === 8 ? compactDayNumber(voucher.date) : null;
    if (day === null) return;
    const cents = toCents(voucher.amount);
    const entry = { index, day, wanted: typeDirection(voucher.voucherType), type: lower(voucher.voucherType) };
    const list = byCents.get(cents);
    if (list) list.push(entry);
    else byCents.set(cents, [entry]);
  });
  const taken = new Set<number>();
  const matches = new Map<string, TransactionRow>();
  const considered = rows.filter((row) => !options.cardMode || row.direction === 'dr');
  for (const row of inDateOrder(considered)) {
    const rowDay = row.date.length === 8 ? compactDayNumber(row.date) : null;
    if (rowDay === null) continue;
    const cents = toCents(row.amount);
    const natural = row.direction === 'dr' ? 'payment' : 'receipt';
    let best: { index: number; score: number } | null = null;
    // Amounts agree within half a cent: the same whole cents (a neighbour only by rounding).
    for (const entry of byCents.get(cents) ?? []) {
      if (taken.has(entry.index)) continue;
      const days = Math.abs(entry.day - rowDay);
      if (days > 2 || (entry.wanted !== null && entry.wanted !== row.direction)) continue;
      const score = days * 10 + (entry.type === natural ? 0 : 3);
      if (!best || score < best.score || (score === best.score && entry.index < best.index)) best = { index: entry.index, score };
    }
    if (best) {
      taken.add(best.index);
      matches.set(row.id, vouchers[best.index]!);
    }
  }
  return matches;
}

export function inDateOrder<T extends { date: string }>(rows: readonly T[]): T[] {
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => (a.row.date < b.row.date ? -1 : a.row.date > b.row.date ? 1 : a.index - b.index))
    .map(({ row }) => row);
}

export function duplicateOf(voucher: TransactionRow): DuplicateOf {
  return {
    date: voucher.date,
    voucherType: voucher.voucherType,
    voucherNumber: voucher.voucherNumber ?? null,
    amount: voucher.amount,
    contraLedger: contraOf(voucher),
    narration: voucher.narration ?? null,
  };
}

// The rows with the matches applied: a matched row gets its voucher (and, when it has no
// counterparty yet, the voucher's); an unmatched one loses its flags.
export function applyMatches(rows: readonly StatementRow[], matches: ReadonlyMap<string, TransactionRow>, overrides: ReadonlySet<string>, known: ReadonlySet<string>): StatementRow[] {
  return rows.map((row) => {
    const voucher = matches.get(row.id);
    if (!voucher) {
      if (row.duplicateOf === undefined && row.postDespiteDuplicate === undefined) return row;
      const { duplicateOf: _gone, postDespiteDuplicate: _flag, ...rest } = row;
      return rest;
    }
    const counterparty = (row.counterpartyLedger ?? '').trim() === '' ? voucherCounterparty(voucher, known) : row.counterpartyLedger;
    return { ...row, duplicateOf: duplicateOf(voucher), postDespiteDuplicate: overrides.has(row.id), counterpartyLedger: counterparty };
  });
}

// What matching looks at: a change of anything else (a counterparty, a post status) starts
// no new read.
export function matchingKey(rows: readonly StatementRow[]): string {
  return rows.map((row) => `${row.id}|${row.date}|${toCents(row.amount)}|${row.direction}`).join('\n');
}

// ---- Card entries and credits ------------------------------------------------------------------

export interface CardEntry {
  date: string;
  amount: number;
  isDebit: boolean;
  contraLedger: string | null;
  voucherNumber: string | null;
}

export const cardEntryOf = (voucher: TransactionRow): CardEntry => ({
  date: voucher.date,
  amount: voucher.amount,
  isDebit: voucher.isDebit,
  contraLedger: contraOf(voucher),
  voucherNumber: voucher.voucherNumber ?? null,
});

export const cardEntryKey = (entry: CardEntry) => `${entry.date}|${entry.voucherNumber ?? ''}|${toCents(entry.amount)}|${entry.contraLedger ?? ''}`;

// The entries paid in from a bank account (all entries when none is).
export function linkableEntries(entries: readonly CardEntry[], bankLedgers: ReadonlySet<string>): CardEntry[] {
  const fromBank = entries.filter((entry) => entry.contraLedger !== null && bankLedgers.has(entry.contraLedger));
  return fromBank.length > 0 ? fromBank : [...entries];
}

// Credit rows in date order, each taking the nearest entry of the same amount within 5 days.
export function matchCardCredits(rows: readonly StatementRow[], entries: readonly CardEntry[]): Map<string, CardEntry> {
  const taken = new Set<number>();
  const matches = new Map<string, CardEntry>();
  for (const row of inDateOrder(rows.filter((entry) => entry.direction === 'cr'))) {
    let best = -1;
    let bestDays = Number.POSITIVE_INFINITY;
    entries.forEach((entry, index) => {
      if (taken.has(index) || !sameAmount(row.amount, entry.amount)) return;
      const days = daysApart(row.date, entry.date);
      if (days === null || days > 5 || days >= bestDays) return;
      best = index;
      bestDays = days;
    });
    if (best >= 0) {
      taken.add(best);
      matches.set(row.id, entries[best]!);
    }
  }
  return matches;
}

// ---- The table ---------------------------------------------------------------------------------

export type StatusFilter = 'open' | 'settled' | 'all';
export type DirectionFilter = 'all' | 'dr' | 'cr';
export type SortKey = 'date' | 'amount' | 'counterparty';
export type SortState = { key: SortKey; order: 'desc' | 'asc' } | null;

export function isSettled(row: StatementRow): boolean {
  return (row.duplicateOf !== undefined && row.duplicateOf !== null && row.postDespiteDuplicate !== true) || row.postStatus === 'ok';
}

export interface TableFilter {
  cardMode: boolean;
  status: StatusFilter;
  direction: DirectionFilter;
  query: string;
}

export function shownRows(rows: readonly StatementRow[], filter: TableFilter): StatementRow[] {
  const query = filter.query.trim().toLowerCase();
  return rows.filter((row) => {
    if (filter.cardMode && row.direction !== 'dr') return false;
    if (filter.status === 'open' && isSettled(row)) return false;
    if (filter.status === 'settled' && !isSettled(row)) return false;
    if (!filter.cardMode && filter.direction !== 'all' && row.direction !== filter.direction) return false;
    if (query === '') return true;
    return `${row.narration} ${row.counterpartyLedger ?? ''} ${row.amount}`.toLowerCase().includes(query);
  });
}

// The next state of a sort button: none, descending, ascending, none; another key starts over.
export function nextSort(state: SortState, key: SortKey): SortState {
  if (state?.key !== key) return { key, order: 'desc' };
  return state.order === 'desc' ? { key, order: 'asc' } : null;
}

export function sortRows(rows: readonly StatementRow[], sort: SortState): StatementRow[] {
  if (!sort) return [...rows];
  const sign = sort.order === 'asc' ? 1 : -1;
  const compare = (a: StatementRow, b: StatementRow): number => {
    if (sort.key === 'date') return sign * (a.date < b.date ? -1 : a.date > b.date ? 1 : 0);
    if (sort.key === 'amount') return sign * (a.amount - b.amount);
    const x = (a.counterpartyLedger ?? '').trim();
    const y = (b.counterpartyLedger ?? '').trim();
    if (x === '' || y === '') return x === y ? 0 : x === '' ? 1 : -1;
    return sign * byName(x, y);
  };
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => compare(a.row, b.row) || a.index - b.index)
    .map(({ row }) => row);
}

export const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;
