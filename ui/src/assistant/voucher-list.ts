// Voucher lists for the assistant: query_vouchers reads the vouchers of a ledger, a group, or
// the expenses with or without a receipt, marks each with whether a document is linked to
// it, and decides where the list goes. Up to 200 vouchers go back to the model, which shows
// them as a table; a longer or cut list opens in the chat's side panel and the model hears
// only the counts. Tables stay in memory by id for the life of the window, so a table card
// of an earlier turn opens its table again (or reads it again when only its settings remain).
import { z } from 'zod';
import { linkedTargetIds, linksForTarget } from '../documents/document-client';
import { invokeCommand } from '../frame/bridge';
import { newUuidV4 } from '../frame/ids';
import { roundMoney, toCents } from '../frame/money';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';
import { resolvePeriod } from './report-period';
import { keyVariants, type TransactionRow, voucherIdentities } from '../documents/voucher-matching';
import type { VoucherRow, VoucherTable } from './voucher-table';

export const panelThreshold = 200;

export const noCompanyText = 'No company is selected for this chat';
export const bothFlagsText = 'Pass only one of unattachedOnly or attachedOnly.';
export const nothingToQueryText = 'Provide ledger or groups (or set unattachedOnly / attachedOnly to query expense vouchers by receipt status).';
export const severalGroupsText = 'Pass a single group name, or set unattachedOnly / attachedOnly to query several expense groups.';
export const oneDateText = 'Pass both from and to as YYYYMMDD, or a financialYear.';
export const cannotReloadText = 'Cannot reload this voucher table';
export const reloadFailedText = 'Failed to reload voucher table';
export const renderTableText = 'Render every voucher as a markdown table (do not truncate). The table toolbar download button saves CSV. Do not call export_tally_data.';

export function panelMessage(table: Pick<VoucherTable, 'truncated' | 'count' | 'matchedCount'>): string {
  return table.truncated
    ? `Opened ${table.count} of ${table.matchedCount} vouchers in the right-side panel (Tally truncated the result). Do not render a markdown table. Summarize count and totalAmount and tell the user they can scroll the panel and download CSV there.`
    : `Opened ${table.count} vouchers in the right-side panel. Do not render a markdown table of these rows (they are not included here). Summarize count and totalAmount and tell the user they can scroll the panel and download CSV there.`;
}

// ---- Tables kept for the window -----------------------------------------------------------

const keptTables = new Map<string, VoucherTable>();
let lastTable: VoucherTable | null = null;

function keep(table: VoucherTable): VoucherTable {
  keptTables.set(table.id, table);
  lastTable = table;
  return table;
}

export function keptVoucherTable(id: string): VoucherTable | null {
  return keptTables.get(id) ?? null;
}

export function lastVoucherTable(): VoucherTable | null {
  return lastTable;
}

// For suites.
export function forgetVoucherTables(): void {
  keptTables.clear();
  lastTable = null;
}

// ---- Rows ----------------------------------------------------------------------------------

const cleanName = (name: string | null | undefined) => (name ?? '').trim();
const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// The party, the counterparty and the further contra ledgers of a voucher.
export function partiesOf(voucher: Pick<TransactionRow, 'partyLedgerName' | 'contraLedgers'>, ledger: string): Pick<VoucherRow, 'partyLedgerName' | 'counterparty' | 'extras'> {
  const contras = (voucher.contraLedgers ?? []).map(cleanName).filter((name) => name !== '');
  const party = cleanName(voucher.partyLedgerName);
  if (party === '') return { partyLedgerName: ledger || null, counterparty: contras[0] ?? null, extras: contras.slice(1) };
  const others: string[] = [];
  for (const name of [cleanName(ledger), ...contras]) {
    if (name !== '' && !sameName(name, party) && !others.some((known) => sameName(known, name))) others.push(name);
  }
  return { partyLedgerName: party, counterparty: others[0] ?? null, extras: others.slice(1) };
}

export function voucherRow(voucher: TransactionRow, queriedLedger: string | null, receiptAttached: boolean): VoucherRow {
  const ledger = cleanName(queriedLedger) || cleanName(voucher.ledger);
  return {
    date: voucher.date,
    voucherType: voucher.voucherType,
    voucherNumber: voucher.voucherNumber ?? null,
    voucherId: voucher.voucherId ?? null,
    ledger: ledger || null,
    ...partiesOf(voucher, ledger),
    amount: voucher.amount,
    isDebit: voucher.isDebit,
    narration: voucher.narration ?? null,
    receiptAttached,
  };
}

// ---- Receipts ------------------------------------------------------------------------------

// Every form of the given link targets (ids and labels), in one set.
export function linkKeys(targets: Iterable<string | null | undefined>): Set<string> {
  const keys = new Set<string>();
  for (const text of targets) if (text) for (const key of keyVariants(text)) keys.add(key);
  return keys;
}

// Every key a link to a voucher of the company may carry; when the company's list cannot be
// read, the links of the listed vouchers instead (asked under every form of their names, so a
// link written with a dashed date is found too). Fails when both reads fail.
export async function linkedKeys(company: string, vouchers: readonly TransactionRow[]): Promise<Set<string>> {
  try {
    return linkKeys(await linkedTargetIds(company, 'voucher'));
  } catch (failure) {
    console.warn('[query_vouchers] linked target ids failed; reading the links of the listed vouchers', failure);
  }
  const names = [...new Set(vouchers.flatMap((voucher) => voucherIdentities(voucher).flatMap(keyVariants)))];
  return linkKeys((await linksForTarget(company, 'voucher', names)).flatMap((link) => [link.targetId, link.targetLabel]));
}

export function hasReceipt(voucher: TransactionRow, keys: ReadonlySet<string>): boolean {
  return voucherIdentities(voucher).some((identity) => keyVariants(identity).some((key) => keys.has(key)));
}

// ---- Filters -------------------------------------------------------------------------------

export interface VoucherFilters {
  voucherTypes?: readonly string[] | null;
  minAmount?: number | null;
}

export function filterVouchers<T extends Pick<TransactionRow, 'voucherType' | 'amount'>>(vouchers: readonly T[], { voucherTypes, minAmount }: VoucherFilters): T[] {
  const types = new Set((voucherTypes ?? []).map((type) => type.trim().toLowerCase()));
  const minimum = minAmount === null || minAmount === undefined ? null : toCents(Math.abs(minAmount));
  return vouchers.filter((voucher) => (types.size === 0 || types.has((voucher.voucherType ?? '').trim().toLowerCase())) && (minimum === null || Math.abs(toCents(voucher.amount)) >= minimum));
}

const hasFilters = ({ voucherTypes, minAmount }: VoucherFilters) => (voucherTypes ?? []).length > 0 || (minAmount !== null && minAmount !== undefined);

// ---- The query -----------------------------------------------------------------------------

export interface VoucherQuery extends VoucherFilters {
  company: string;
  ledger: string | null;
  groups: string[];
  from: string;
  to: string;
  unattachedOnly: boolean;
  attachedOnly: boolean;
  includeSubGroups: boolean;
}

interface GroupAnswer {
  resolvedGroups?: string[] | null;
  ledgerCount?: number | null;
  count?: number | null;
  truncated?: boolean | null;
  transactions?: TransactionRow[] | null;
}

interface UnattachedAnswer {
  resolvedGroups?: string[] | null;
  ledgerCount?: number | null;
  attachedCount?: number | null;
  unattachedCount?: number | null;
  truncated?: boolean | null;
  vouchers?: TransactionRow[] | null;
}

type TableParts = Omit<VoucherTable, 'id' | 'company' | 'title' | 'from' | 'to' | 'count' | 'totalAmount'>;

async function byLedger(query: VoucherQuery, ledger: string): Promise<TableParts> {
  const rows = await invokeCommand<TransactionRow[]>('tally_get_ledger_transactions', { ledger, from: query.from, to: query.to, company: query.company });
  const filtered = filterVouchers(rows, query);
  const keys = await linkedKeys(query.company, filtered);
  const marked = filtered.map((voucher) => voucherRow(voucher, ledger, hasReceipt(voucher, keys)));
  const vouchers = query.unattachedOnly ? marked.filter((row) => !row.receiptAttached) : query.attachedOnly ? marked.filter((row) => row.receiptAttached) : marked;
  return { ledger, groups: null, resolvedGroups: null, ledgerCount: null, unattachedOnly: query.unattachedOnly, attachedOnly: query.attachedOnly, truncated: false, matchedCount: vouchers.length, vouchers };
}

async function byReceiptStatus(query: VoucherQuery): Promise<TableParts> {
  const answer = await invokeCommand<UnattachedAnswer>('expense_vouchers_unattached', {
    company: query.company,
    from: query.from,
    to: query.to,
    groups: query.groups,
    voucherTypes: (query.voucherTypes ?? []).length > 0 ? query.voucherTypes : null,
    minAmount: query.minAmount === null || query.minAmount === undefined ? null : roundMoney(query.minAmount),
    attachedOnly: query.attachedOnly,
  });
  const vouchers = (answer.vouchers ?? []).map((voucher) => voucherRow(voucher, null, query.attachedOnly));
  const matched = query.attachedOnly ? answer.attachedCount : answer.unattachedCount;
  return {
    ledger: null,
    groups: query.groups,
    resolvedGroups: answer.resolvedGroups ?? null,
    ledgerCount: answer.ledgerCount ?? null,
    unattachedOnly: !query.attachedOnly,
    attachedOnly: query.attachedOnly,
    truncated: answer.truncated === true,
    matchedCount: matched ?? vouchers.length,
    vouchers,
  };
}

async function byGroup(query: VoucherQuery, group: string): Promise<TableParts> {
  const answer = await invokeCommand<GroupAnswer>('tally_get_group_transactions', { group, from: query.from, to: query.to, includeSubGroups: query.includeSubGroups, company: query.company });
  const filtered = filterVouchers(answer.transactions ?? [], query);
  const keys = await linkedKeys(query.company, filtered);
  const vouchers = filtered.map((voucher) => voucherRow(voucher, null, hasReceipt(voucher, keys)));
  return {
    ledger: null,
    groups: [group],
    resolvedGroups: answer.resolvedGroups ?? null,
    ledgerCount: answer.ledgerCount ?? null,
    unattachedOnly: false,
    attachedOnly: false,
    truncated: answer.truncated === true,
    matchedCount: hasFilters(query) ? vouchers.length : (answer.count ?? vouchers.length),
    vouchers,
  };
}

export function tableTitle(table: Pick<VoucherTable, 'ledger' | 'groups' | 'resolvedGroups' | 'unattachedOnly' | 'attachedOnly'>): string {
  const base = (table.ledger ?? '').trim() || (table.resolvedGroups ?? []).join(', ') || (table.groups ?? []).join(', ') || 'Vouchers';
  return `${base}${table.unattachedOnly ? ' (no receipt)' : table.attachedOnly ? ' (receipt attached)' : ''}`;
}

function sumCents(vouchers: readonly Pick<VoucherRow, 'amount'>[]): number {
  return vouchers.reduce((total, voucher) => total + toCents(voucher.amount), 0) / 100;
}

// Runs the query's branch and builds its table (not yet kept).
export async function runVoucherQuery(query: VoucherQuery, id: string = newUuidV4()): Promise<VoucherTable> {
  const parts = query.ledger ? await byLedger(query, query.ledger) : query.unattachedOnly || query.attachedOnly ? await byReceiptStatus(query) : await byGroup(query, query.groups[0]);
  return { id, company: query.company, title: tableTitle(parts), from: query.from, to: query.to, ...parts, count: parts.vouchers.length, totalAmount: sumCents(parts.vouchers) };
}

export function opensInPanel(table: Pick<VoucherTable, 'truncated' | 'count' | 'matchedCount'>): boolean {
  return table.truncated || table.count > panelThreshold || table.matchedCount > panelThreshold;
}

// ---- The tool ------------------------------------------------------------------------------

const optionalText = (description: string) => z.string().nullable().optional().describe(description);

const queryInput = z.object({
  ledger: optionalText('Exact Tally ledger name. Prefer this when the user named one.'),
  groups: z.array(z.string()).nullable().optional().describe('Group names or aliases (e.g. "expenses"). Used when no ledger is set. Default ["expenses"] if unattachedOnly or attachedOnly is true.'),
  from: optionalText('Start date YYYYMMDD'),
  to: optionalText('End date YYYYMMDD'),
  financialYear: optionalText('Indian FY label, e.g. "FY 2025-26", if from/to omitted'),
  unattachedOnly: z.boolean().nullable().optional().describe('If true, only vouchers with no linked receipt/document'),
  attachedOnly: z.boolean().nullable().optional().describe('If true, only vouchers that already have a linked receipt/invoice/document'),
  voucherTypes: z.array(z.string()).nullable().optional().describe('Optional voucher type filter, e.g. ["Payment"]'),
  minAmount: z.number().nullable().optional().describe('Optional minimum amount (absolute value on the ledger)'),
  includeSubGroups: z.boolean().nullable().optional().describe('When querying by group, include nested groups (default true)'),
});

export type QueryVouchersInput = z.infer<typeof queryInput>;

// Checks 2 to 5 and the period, in order; throws the message the model reads.
export function readVoucherQuery(input: QueryVouchersInput, company: string): VoucherQuery {
  const unattachedOnly = input.unattachedOnly === true;
  const attachedOnly = input.attachedOnly === true;
  if (unattachedOnly && attachedOnly) throw new Error(bothFlagsText);
  const ledger = cleanName(input.ledger) || null;
  const receiptStatus = unattachedOnly || attachedOnly;
  let groups = (input.groups ?? []).map(cleanName).filter((group) => group !== '');
  if (groups.length === 0 && !ledger && receiptStatus) groups = ['expenses'];
  if (!ledger && groups.length === 0) throw new Error(nothingToQueryText);
  if (!ledger && !receiptStatus && groups.length > 1) throw new Error(severalGroupsText);
  const from = cleanName(input.from);
  const to = cleanName(input.to);
  if ((from === '') !== (to === '')) throw new Error(oneDateText);
  const period = resolvePeriod({ from, to, financialYear: input.financialYear });
  return {
    company,
    ledger,
    groups,
    from: period.from,
    to: period.to,
    unattachedOnly,
    attachedOnly,
    includeSubGroups: input.includeSubGroups !== false,
    voucherTypes: input.voucherTypes ?? null,
    minAmount: input.minAmount ?? null,
  };
}

function queryOutput(table: VoucherTable) {
  const { company, ledger, groups, resolvedGroups, ledgerCount, from, to, unattachedOnly, attachedOnly } = table;
  return { company, ledger, groups, resolvedGroups, ledgerCount, from, to, unattachedOnly, attachedOnly };
}

export async function queryVouchers(input: QueryVouchersInput, run: Pick<ChatToolRun, 'company' | 'onVoucherTable'>) {
  const company = (run.company ?? '').trim();
  if (company === '') throw new Error(noCompanyText);
  const table = keep(await runVoucherQuery(readVoucherQuery(input, company)));
  if (opensInPanel(table)) {
    run.onVoucherTable?.(table);
    return { ...queryOutput(table), truncated: table.truncated, matchedCount: table.matchedCount, count: table.count, totalAmount: table.totalAmount, shownInPanel: true, message: panelMessage(table) };
  }
  return { ...queryOutput(table), count: table.count, totalAmount: table.totalAmount, vouchers: table.vouchers, message: renderTableText };
}

export const queryVouchersTool: ChatToolDefinition<QueryVouchersInput> = {
  name: 'query_vouchers',
  description:
    'Fetch a filtered voucher list from Tally. This is the tool for named-ledger transactions, group spend, missing receipts (unattachedOnly), and expenses that already have invoices/receipts (attachedOnly). If the user named a ledger, pass ledger — never groups. When the result is 200 rows or fewer, render ALL returned rows as a markdown table (date, voucher type, voucher number, ledger, party, amount, narration, receipt attached) so the table toolbar can save CSV. Do not truncate that table. Do not call export_tally_data for filtered lists. When shownInPanel is true, the full table is already open in the right-side panel with CSV download — do not render a markdown table, do not list the rows, and tell the user to use the panel. Never fall back to all_vouchers.',
  inputSchema: queryInput,
  changes: false,
  // A call that cannot run fails before its approval card.
  check: (input) => void readVoucherQuery(input, ''),
  execute: (input, run) => queryVouchers(input, run),
};

export const voucherListTools: ChatToolDefinition[] = [queryVouchersTool];

// ---- Reopening a table ---------------------------------------------------------------------

// The table a card stands for, with its rows: as it is when its rows are complete, else as
// kept in this window, else read again from its own settings (no filters, nothing opened).
export async function reopenVoucherTable(table: VoucherTable): Promise<VoucherTable> {
  if (table.vouchers.length > 0 && table.vouchers.every((row) => row.counterparty !== undefined)) return table;
  const kept = keptTables.get(table.id);
  if (kept && kept.vouchers.length > 0) return kept;
  const base = { company: table.company, from: table.from, to: table.to, includeSubGroups: true, voucherTypes: null, minAmount: null };
  const ledger = cleanName(table.ledger) || null;
  const receiptStatus = table.unattachedOnly || table.attachedOnly;
  const firstGroup = (table.groups ?? []).map(cleanName).find((group) => group !== '');
  let query: VoucherQuery;
  if (ledger) query = { ...base, ledger, groups: [], unattachedOnly: table.unattachedOnly, attachedOnly: table.attachedOnly };
  else if (receiptStatus) query = { ...base, ledger: null, groups: (table.groups ?? []).length > 0 ? [...table.groups!] : ['expenses'], unattachedOnly: !table.attachedOnly, attachedOnly: table.attachedOnly };
  else if (firstGroup) query = { ...base, ledger: null, groups: [firstGroup], unattachedOnly: false, attachedOnly: false };
  else throw new Error(cannotReloadText);
  const again = await runVoucherQuery(query, table.id);
  if (again.vouchers.length === 0) throw new Error(reloadFailedText);
  return keep(again);
}
