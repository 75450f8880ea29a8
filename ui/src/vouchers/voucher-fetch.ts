// Reading a company's voucher lines for a ledger, a group or a period, counting the documents
// linked to them, and keeping only the newest of several reads that overlap.
import type { GroupTransactionsResult } from '../assistant/ledger-tools';
import { countLinkedDocuments, type TransactionRow, voucherIdentities } from '../assistant/voucher-matching';
import { type DocumentLinkRecord, linksForTargets } from '../documents/document-client';
import { readVoucherTypes } from '../books/books-reader';
import { invokeCommand } from '../frame/bridge';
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
  currency: string | null;
  // The base type of each voucher type, by its name in lower case.
  baseTypes: BaseTypes;
  // The ledgers' failure, shown as the page's error.
  error: string | null;
}

// Ledgers, groups, voucher types and the currency of a company; all but the ledgers fail
// silently (without the voucher types each type is its own kind).
export async function readCompanyBooks(company: string): Promise<CompanyBooks> {
  const [ledgers, groups, details, types] = await Promise.allSettled([
    invokeCommand<LedgerDto[]>('tally_get_ledgers', { company }),
    invokeCommand<GroupDto[]>('tally_get_groups', { company }),
    invokeCommand<{ currencyName?: string | null }>('tally_get_company_details', { company }),
    readVoucherTypes(company),
  ]);
  const baseTypes = new Map<string, string>();
  for (const type of types.status === 'fulfilled' ? types.value : []) if (type.baseType) baseTypes.set(type.name.toLowerCase(), type.baseType);
  return {
    ledgers: ledgers.status === 'fulfilled' ? ledgers.value : [],
    groups: groups.status === 'fulfilled' ? groups.value : [],
    currency: details.status === 'fulfilled' ? (details.value?.currencyName ?? null) : null,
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
