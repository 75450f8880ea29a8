// Reading a company's voucher lines for a ledger, a group or a period, counting the documents
// linked to them, and keeping only the newest of several reads that overlap.
import type { GroupTransactionsResult } from '../assistant/ledger-tools';
import { countLinkedDocuments, type TransactionRow, voucherIdentities } from '../documents/voucher-matching';
import { type DocumentLinkRecord, linksForTargets } from '../documents/document-client';
import { readVoucherTypes } from '../books/books-reader';
import { invokeCommand } from '../frame/bridge';
import { isoToCompact, readCompact } from '../frame/dates';
import { companyIdentity, knownCompanyIdentity } from '../frame/organizations';
import { errorText } from '../frame/text';
import type { GroupDto, LedgerDto } from '../statements/statement-matching';
import type { BaseTypes } from './voucher-rows';

export interface VoucherScope {
  company: string;
  ledger: string | null;
  group: string | null;
  // YYYYMMDD, or null for no bound.
  from: string | null;
  to: string | null;
}

export interface VoucherLines {
  lines: TransactionRow[];
  resolvedGroups: string[] | null;
  ledgerCount: number | null;
  truncated: boolean;
}

export async function fetchVoucherLines({ company, ledger, group, from, to }: VoucherScope): Promise<VoucherLines> {
  if (ledger) {
    const lines = await invokeCommand<TransactionRow[]>('tally_get_ledger_transactions', { company, ledger, from, to });
    return { lines, resolvedGroups: null, ledgerCount: null, truncated: false };
  }
  if (group) {
    const answer = await invokeCommand<GroupTransactionsResult>('tally_get_group_transactions', { company, group, from, to, includeSubGroups: true });
    return { lines: answer.transactions, resolvedGroups: answer.resolvedGroups, ledgerCount: answer.ledgerCount, truncated: answer.truncated };
  }
  const answer = await invokeCommand<{ transactions: TransactionRow[]; truncated: boolean }>('tally_get_period_transactions', { company, from, to });
  return { lines: answer.transactions, resolvedGroups: null, ledgerCount: null, truncated: answer.truncated };
}

// Every identity of every line, each once.
export function identitiesOf(lines: readonly TransactionRow[]): string[] {
  const names = new Set<string>();
  for (const line of lines) for (const name of voucherIdentities(line)) names.add(name);
  return [...names];
}

// The links of the lines' identities; a failure counts as no links (every line "Not
// attached") and goes to the console.
export async function linksOfLines(company: string, lines: readonly TransactionRow[]): Promise<DocumentLinkRecord[]> {
  try {
    return await linksForTargets(company, 'voucher', identitiesOf(lines));
  } catch (failure) {
    console.warn('[vouchers] could not count linked documents', errorText(failure));
    return [];
  }
}

export async function countDocuments(company: string, lines: readonly TransactionRow[]): Promise<Map<string, number>> {
  return countLinkedDocuments(await linksOfLines(company, lines), lines);
}

export interface CompanyBooks {
  ledgers: LedgerDto[];
  groups: GroupDto[];
  // The base type of each voucher type, by its name in lower case.
  baseTypes: BaseTypes;
  // The ledgers' failure, shown as the page's error.
  error: string | null;
}

// A day as TallyPrime or the back end writes it (YYYYMMDD or YYYY-MM-DD) as YYYYMMDD.
function compactDay(text: string | null | undefined): string | null {
  const trimmed = (text ?? '').trim();
  if (readCompact(trimmed)) return trimmed;
  const iso = isoToCompact(trimmed);
  return iso && readCompact(iso) ? iso : null;
}

// The first day of the company's books (YYYYMMDD) as the frame already read it with the
// company's identity (in this run or an earlier one): known at once, no TallyPrime call.
export function knownBooksFrom(company: string): string | null {
  return compactDay(knownCompanyIdentity(company)?.booksFrom);
}

// The same, read when not known yet (the frame's own read is shared); none on a failure.
export async function readBooksFrom(company: string): Promise<string | null> {
  try {
    return compactDay((await companyIdentity(company)).booksFrom);
  } catch {
    return null;
  }
}

// The company's currency, kept for the run and in the page's storage for the next one, so
// that amounts are drawn in the company's form from the first paint. Undefined while not
// known; null when TallyPrime names none.
export const currencyStorageKey = 'zorvane.tally.companyCurrency.v1';
const currencies = new Map<string, string | null>();

function storageKey(company: string): string {
  return `${currencyStorageKey}:${company}`;
}

function storedCurrency(company: string): string | null | undefined {
  try {
    const text = window.localStorage.getItem(storageKey(company));
    if (text === null) return undefined;
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object' || !('name' in value)) return undefined;
    const { name } = value as { name: unknown };
    return typeof name === 'string' || name === null ? name : undefined;
  } catch {
    return undefined;
  }
}

// The currency read in this run, else the one kept from an earlier run; undefined when
// neither.
export function knownCurrency(company: string): string | null | undefined {
  return currencies.has(company) ? currencies.get(company) : storedCurrency(company);
}

// Whether the currency was read in this run (a kept one is read again once).
export const currencyReadThisRun = (company: string): boolean => currencies.has(company);

// The currency as TallyPrime names it now, kept; when it cannot be asked, the kept one or
// none (plain amounts).
export async function readCurrency(company: string): Promise<string | null> {
  let currency: string | null;
  try {
    const details = await invokeCommand<{ currencyName?: string | null } | null>('tally_get_company_details', { company });
    currency = details?.currencyName ?? null;
  } catch {
    return storedCurrency(company) ?? null;
  }
  currencies.set(company, currency);
  try {
    window.localStorage.setItem(storageKey(company), JSON.stringify({ name: currency }));
  } catch {
    // Web storage full or refused: memory still has it.
  }
  return currency;
}

// For test suites: the memory of a fresh page.
export function forgetCurrencies(): void {
  currencies.clear();
}

// Ledgers, groups and voucher types of a company; all but the ledgers fail silently
// (without the voucher types each type is its own kind).
export async function readCompanyBooks(company: string): Promise<CompanyBooks> {
  const [ledgers, groups, types] = await Promise.allSettled([
    invokeCommand<LedgerDto[]>('tally_get_ledgers', { company }),
    invokeCommand<GroupDto[]>('tally_get_groups', { company }),
    readVoucherTypes(company),
  ]);
  const baseTypes = new Map<string, string>();
  for (const type of types.status === 'fulfilled' ? types.value : []) if (type.baseType) baseTypes.set(type.name.toLowerCase(), type.baseType);
  return {
    ledgers: ledgers.status === 'fulfilled' ? ledgers.value : [],
    groups: groups.status === 'fulfilled' ? groups.value : [],
    baseTypes,
    error: ledgers.status === 'rejected' ? errorText(ledgers.reason) : null,
  };
}

// Several reads may overlap (a ledger chosen while the period still loads); only the one
// started last may change the page. `start` hands out a ticket, `isCurrent` says whether it
// is still the newest.
export class LatestOnly {
  private newest = 0;
  start(): number {
    this.newest += 1;
    return this.newest;
  }
  isCurrent(ticket: number): boolean {
    return ticket === this.newest;
  }
  // Runs `read`; answers its result, or `dropped` when a newer read started meanwhile (a
  // failure of a dropped read is dropped too).
  async run<T>(read: () => Promise<T>): Promise<{ dropped: true } | { dropped: false; value: T }> {
    const ticket = this.start();
    let value: T;
    try {
      value = await read();
    } catch (failure) {
      if (!this.isCurrent(ticket)) return { dropped: true };
      throw failure;
    }
    return this.isCurrent(ticket) ? { dropped: false, value } : { dropped: true };
  }
}
