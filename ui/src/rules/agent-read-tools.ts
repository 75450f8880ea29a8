// The rule agent's reading tools: ledger and group lookups on the synced list, the voucher
// search with its bounds, the supplier's open bills (and their short cache), the payable
// ledger options, arithmetic, the question to the user, and the ledger and GST settings read
// from TallyPrime. None of them changes anything.
import { z } from 'zod';
import { ledgerGroups, ledgerNames, payableLedgerOptions, supplierLedgerMatch } from '../books/ledger-list';
import { appLog } from '../frame/app-log';
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';
import type { AgentToolDefinition, AgentToolRun } from './agent-tools';
import { calculateAll } from './calculate';

// ---- Names as the synced list compares them ------------------------------------------------------

// Trimmed, without control characters, lower case.
export function normalizedName(text: string): string {
  return text.replace(/[\u0000-\u001F\u007F]/g, '').trim().toLowerCase();
}

async function syncedLedgerName(company: string, given: string): Promise<string | null> {
  const wanted = normalizedName(given);
  if (wanted === '') return null;
  const found = (await ledgerNames(company)).find((ledger) => normalizedName(ledger.name) === wanted);
  return found ? found.name : null;
}

// ---- list_ledgers and list_groups ----------------------------------------------------------------

export const searchesSchema = z.array(z.string()).min(1).max(20).describe('Words to look up, all at once');
const listLimit = 150;

// The searches trimmed, empty ones dropped, a repeat in another case dropped (first kept).
export function distinctSearches(searches: readonly string[]): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const search of searches) {
    const trimmed = search.trim();
    const key = trimmed.toLowerCase();
    if (trimmed === '' || seen.has(key)) continue;
    seen.add(key);
    kept.push(trimmed);
  }
  return kept;
}

function hasEveryWord(name: string, words: readonly string[]): boolean {
  for (const word of words) if (!name.includes(word)) return false;
  return true;
}

// Every word of the search in the name, in any order, or the whole search in the group; the
// names and groups are lowered once for all the searches.
export function searchList<T>(entries: readonly T[], searches: readonly string[], nameOf: (entry: T) => string, groupOf: (entry: T) => string | null) {
  const names = entries.map((entry) => nameOf(entry).toLowerCase());
  const groups = entries.map((entry) => (groupOf(entry) ?? '').toLowerCase());
  return distinctSearches(searches).map((search) => {
    const whole = search.toLowerCase();
    const words = whole.split(/\s+/).filter((word) => word !== '');
    const found: T[] = [];
    let count = 0;
    for (let index = 0; index < entries.length; index += 1) {
      if (!groups[index].includes(whole) && !hasEveryWord(names[index], words)) continue;
      count += 1;
      if (found.length < listLimit) found.push(entries[index]);
    }
    return { search, count, found };
  });
}

const listLedgers: AgentToolDefinition<{ searches: string[] }> = {
  name: 'list_ledgers',
  description:
    "Look up Tally ledgers with their parent group. Pass every search you need in one call (searches), e.g. ['rent', 'input tax']. A ledger matches when every word of a search is in its name, in any order, or the whole search is in its group name. The result has one entry per search.",
  inputSchema: z.object({ searches: searchesSchema }),
  async execute(input, run) {
    const ledgers = await ledgerNames(run.company);
    const results = searchList(ledgers, input.searches, (ledger) => ledger.name, (ledger) => ledger.parent);
    return { results: results.map(({ search, count, found }) => ({ search, count, ledgers: found.map(({ name, parent }) => ({ name, parent })) })) };
  },
};

const listGroups: AgentToolDefinition<{ searches: string[] }> = {
  name: 'list_groups',
  description:
    'Look up Tally account groups (name, parent, nature). Use it to pick the group for a new ledger. Pass every word you need in one call (searches). The result has one entry per search.',
  inputSchema: z.object({ searches: searchesSchema }),
  async execute(input, run) {
    const groups = await ledgerGroups(run.company);
    const results = searchList(groups, input.searches, (group) => group.name, (group) => group.parent);
    return {
      results: results.map(({ search, count, found }) => ({
        search,
        count,
        groups: found.map((group) => ({ name: group.name, parent: group.parent, nature: group.nature, ledgerCount: group.ledgerCount ?? null })),
      })),
    };
  },
};

// ---- find_supplier_ledger ---------------------------------------------------------------------------

const findSupplierLedger: AgentToolDefinition<{ gstin?: string | null; name?: string | null }> = {
  name: 'find_supplier_ledger',
  description: 'Find the supplier\'s party ledger in Tally by GSTIN (preferred) or name.',
  inputSchema: z.object({ gstin: z.string().nullish(), name: z.string().nullish() }),
  async execute(input, run) {
    return (await supplierLedgerMatch(run.company, input.gstin ?? null, input.name ?? null)) ?? { found: false };
  },
};

// ---- The supplier-bill cache --------------------------------------------------------------------------

export interface CachedBill {
  name: string;
  outstanding: number;
  paidAhead: boolean;
}

export const billCacheMs = 600_000;
const billCache = new Map<string, { at: number; bills: CachedBill[] }>();

function billKey(company: string, ledger: string, reference: string): string {
  return [company, ledger, reference].map((part) => part.trim().toLowerCase()).join('\u0000');
}

function cachedBills(bills: unknown): CachedBill[] {
  if (!Array.isArray(bills)) return [];
  return bills.map((bill: Record<string, unknown>) => ({
    name: typeof bill?.name === 'string' ? bill.name : String(bill?.name ?? ''),
    outstanding: typeof bill?.outstanding === 'number' ? bill.outstanding : 0,
    paidAhead: bill?.paidAhead === true,
  }));
}

export function storeSupplierBills(company: string, ledger: string, reference: string, bills: unknown): void {
  billCache.set(billKey(company, ledger, reference), { at: Date.now(), bills: cachedBills(bills) });
}

// The supplier's bills for a reference: the cache's while younger than 600 s, else read
// from TallyPrime and kept.
export async function supplierBillsFor(company: string, ledger: string, reference: string): Promise<CachedBill[]> {
  const key = billKey(company, ledger, reference);
  const known = billCache.get(key);
  if (known && Date.now() - known.at < billCacheMs) return known.bills;
  const answer = await invokeCommand<{ ledgerBills?: unknown }>('tally_find_vouchers', { input: { company, ledger, reference, limit: 1, billsOnly: true } });
  storeSupplierBills(company, ledger, reference, answer?.ledgerBills);
  return billCache.get(key)!.bills;
}

export function dropSupplierBills(company: string, ledger: string, reference: string): void {
  billCache.delete(billKey(company, ledger, reference));
}

// For suites: a window opened afresh.
export function forgetSupplierBills(): void {
  billCache.clear();
}

// ---- find_vouchers --------------------------------------------------------------------------------------

export const maxSearchDays = 7;
export const daysBefore = 60;
export const daysAfter = 30;

export const nothingSearchedText = `Nothing was searched. Without a ledger, pass from and to (YYYYMMDD) at most ${maxSearchDays} days apart: a longer search reads every voucher of those days and can stop Tally. Find the supplier ledger first (find_supplier_ledger), then search again with that ledger and the invoice number.`;

export function noLedgerText(name: string): string {
  return `No ledger named "${name}" in Tally, so nothing was searched. This is not proof that the document is not recorded. Get the exact name with find_supplier_ledger or list_ledgers and search again.`;
}

// A valid calendar date in YYYYMMDD form, as a local date; null otherwise.
function compactToDate(text: string | null | undefined): Date | null {
  const match = /^(\d{4})(\d{2})(\d{2})$/.exec((text ?? '').trim());
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

export function dateToCompact(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}${String(date.getMonth() + 1).padStart(2, '0')}${String(date.getDate()).padStart(2, '0')}`;
}

function addDays(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

// Days from `from` to `to`, both counted; null when either is not a valid date.
function inclusiveDays(from: string | null | undefined, to: string | null | undefined): number | null {
  const start = compactToDate(from);
  const end = compactToDate(to);
  if (!start || !end) return null;
  return Math.round((Date.UTC(end.getFullYear(), end.getMonth(), end.getDate()) - Date.UTC(start.getFullYear(), start.getMonth(), start.getDate())) / 86_400_000) + 1;
}

// The window around the task's invoice date when that is an eight-digit date, else today.
export function searchWindow(task: AgentToolRun['task'], now = new Date()): { from: string; to: string } {
  const invoice = task?.detail?.invoice as { documentDate?: unknown } | undefined;
  const given = typeof invoice?.documentDate === 'string' ? invoice.documentDate : null;
  const anchor = compactToDate(given) ?? new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return { from: dateToCompact(addDays(anchor, -daysBefore)), to: dateToCompact(addDays(anchor, daysAfter)) };
}

export interface FindVouchersInput {
  ledger?: string | null;
  reference?: string | null;
  voucherTypes?: string[] | null;
  from?: string | null;
  to?: string | null;
  amount?: number | null;
  text?: string | null;
}

interface FoundVouchers {
  matched?: number;
  scanned?: number;
  elapsedMs?: number;
  ledgerBills?: unknown;
  [key: string]: unknown;
}

function given(text: string | null | undefined): string | null {
  return text === null || text === undefined || text.trim() === '' ? null : text;
}

function logSearch(level: 'info' | 'warn', data: Record<string, unknown>): void {
  appLog(level, 'find-vouchers', 'search', data);
}

export async function findVouchers(input: FindVouchersInput, run: Pick<AgentToolRun, 'company' | 'taskId' | 'task'>): Promise<unknown> {
  const { company, taskId } = run;
  const ledgerGiven = given(input.ledger);
  if (ledgerGiven === null) {
    const days = inclusiveDays(input.from, input.to);
    if (days === null || days < 1 || days > maxSearchDays) {
      logSearch('info', { taskId, from: input.from ?? null, to: input.to ?? null, reference: input.reference ?? null, refused: 'no ledger and no short date range' });
      return { searched: false, message: nothingSearchedText };
    }
  }
  const ledger = ledgerGiven === null ? null : await syncedLedgerName(company, ledgerGiven);
  if (ledgerGiven !== null && ledger === null) {
    logSearch('info', { taskId, ledger: ledgerGiven, refused: 'no such ledger' });
    return { ledgerFound: false, message: noLedgerText(ledgerGiven) };
  }
  const window = ledger !== null && given(input.from) === null && given(input.to) === null ? searchWindow(run.task) : null;
  const request: Record<string, unknown> = { company, ledger };
  for (const key of ['reference', 'voucherTypes', 'from', 'to', 'amount', 'text'] as const) {
    const value = input[key];
    if (value !== null && value !== undefined) request[key] = key === 'from' || key === 'to' ? String(value).trim() : value;
  }
  if (window) Object.assign(request, window);
  const startedAt = Date.now();
  const line = { taskId, ledger, from: input.from ?? null, to: input.to ?? null, reference: input.reference ?? null, searchedFrom: request.from ?? null, searchedTo: request.to ?? null };
  let answer: FoundVouchers;
  try {
    answer = await invokeCommand<FoundVouchers>('tally_find_vouchers', { input: request });
  } catch (failure) {
    logSearch('warn', { ...line, error: errorText(failure), elapsedMs: Date.now() - startedAt });
    throw failure;
  }
  logSearch('info', { ...line, matched: answer?.matched ?? null, scanned: answer?.scanned ?? null, elapsedMs: answer?.elapsedMs ?? Date.now() - startedAt });
  const reference = given(input.reference);
  if (ledger !== null && reference !== null) storeSupplierBills(company, ledger, reference, answer?.ledgerBills);
  return window ? { ...answer, searchedDates: window } : answer;
}

const withinDays = `at most ${maxSearchDays} days`;

const findVouchersTool: AgentToolDefinition<FindVouchersInput> = {
  name: 'find_vouchers',
  description: `Search the vouchers already in Tally. Pass the supplier ledger. Without a ledger, from and to are required and may be at most ${maxSearchDays} days apart, because Tally reads every voucher of those days; a reference alone or a longer range is refused. Use it to check if a document is already recorded. With a ledger and no dates, it searches ${daysBefore} days before to ${daysAfter} days after the document date (the result says which dates); pass from and to for other dates. The result has each voucher's date, type, number, reference, narration and lines, newest first, and ledgerBills: the bill names of that ledger on every date, opening bills included.`,
  inputSchema: z.object({
    ledger: z.string().nullish().describe('Exact ledger name on any line of the voucher, e.g. the supplier ledger'),
    reference: z.string().nullish().describe('Part of the supplier invoice number, the voucher number, or a bill name'),
    voucherTypes: z.array(z.string()).nullish().describe('e.g. ["Purchase"] or ["Payment", "Journal"]'),
    from: z.string().nullish().describe(`Start date YYYYMMDD. Required, with to, when ledger is omitted (${withinDays})`),
    to: z.string().nullish().describe(`End date YYYYMMDD. Required, with from, when ledger is omitted (${withinDays})`),
    amount: z.number().nullish().describe('Amount of any one line, in the base currency (matches within 1.00)'),
    text: z.string().nullish().describe('A word in the narration'),
  }),
  execute: (input, run) => findVouchers(input, run),
};

// ---- supplier_bills and payable_options -------------------------------------------------------------------

const supplierBills: AgentToolDefinition<{ supplierLedger: string; paidAheadOnly?: boolean | null }> = {
  name: 'supplier_bills',
  description:
    'The supplier\'s open bills in Tally. Each has its name, date, open amount, and paidAhead: true when a payment opened the bill before an invoice was booked (Quolet has paid; no invoice yet), false when the supplier is owed. Pass paidAheadOnly to see only paid-ahead bills. To see the payment behind a bill (its narration, job), call find_vouchers with the ledger and the bill name as reference.',
  inputSchema: z.object({
    supplierLedger: z.string().describe('Exact supplier ledger name'),
    paidAheadOnly: z.boolean().nullish().describe('Only bills paid ahead'),
  }),
  async execute(input, run) {
    const ledger = await syncedLedgerName(run.company, input.supplierLedger);
    if (ledger === null) return { ledgerFound: false, message: `No ledger named "${input.supplierLedger}". Get the exact name with find_supplier_ledger.` };
    const answer = await invokeCommand<{ ledgerBills?: unknown[] | null }>('tally_find_vouchers', {
      input: { company: run.company, ledger, limit: 1, billsOnly: true, paidAheadOnly: input.paidAheadOnly === true },
    });
    const bills = answer?.ledgerBills ?? [];
    return { supplierLedger: ledger, count: bills.length, bills };
  },
};

const payableOptions: AgentToolDefinition<{ supplierLedger?: string | null }> = {
  name: 'payable_options',
  description:
    "Expense ledgers that purchases can debit, the input GST ledgers, whether the supplier's bills are tracked (billwise), and the expense ledger used most in the supplier's recent vouchers.",
  inputSchema: z.object({ supplierLedger: z.string().nullish() }),
  execute: (input, run) => payableLedgerOptions(run.company, input.supplierLedger ?? ''),
};

// ---- calculate and ask_user ---------------------------------------------------------------------------

const calculate: AgentToolDefinition<{ expressions: string[] }> = {
  name: 'calculate',
  description:
    "Evaluate arithmetic like '1500 * 83.25' or '(10.5 + 2) / 3'. Use for every amount. Pass every expression you need in one call; they cannot refer to each other, so write a total in full, e.g. '1200*2 + 350*3'. The result has one entry per expression, in order.",
  inputSchema: z.object({ expressions: z.array(z.string()).min(1).max(30).describe('All the expressions, at once') }),
  execute: async (input) => calculateAll(input.expressions),
};

const askUser: AgentToolDefinition<{ question: string }> = {
  name: 'ask_user',
  description: "Ask the user one short question when the rule needs information you don't have. Their answer comes back as this tool's result.",
  inputSchema: z.object({ question: z.string() }),
};

// ---- Ledger settings and GST details -----------------------------------------------------------------

export const ledgerSettingsDescription =
  "Read one ledger's group and GST settings from Tally: GST applicable, source, type of supply, taxability, HSN/SAC, rate, every rate row (Cess and State Cess included) and whether reverse charge (RCM) applies. Returns found: false when no ledger has that name.";
export const gstDefaultsDescription =
  'Read the GST details set on the company and on a group and its parents (taxability, rates, Cess and State Cess rows, and the source). Use it to see what the books use for cess before you make a ledger.';

export async function readLedgerSettings(company: string, name: string): Promise<unknown> {
  return (await invokeCommand<unknown>('tally_ledger_settings', { company, name })) ?? { found: false };
}

export function readGstDefaults(company: string, group: string | null | undefined): Promise<unknown> {
  const trimmed = (group ?? '').trim();
  return invokeCommand<unknown>('tally_gst_defaults', { company, group: trimmed === '' ? null : trimmed });
}

const getLedgerSettings: AgentToolDefinition<{ name: string }> = {
  name: 'get_ledger_settings',
  description: ledgerSettingsDescription,
  inputSchema: z.object({ name: z.string().describe('Exact ledger name') }),
  execute: (input, run) => readLedgerSettings(run.company, input.name),
};

const getGstDefaults: AgentToolDefinition<{ group?: string | null }> = {
  name: 'get_gst_defaults',
  description: gstDefaultsDescription,
  inputSchema: z.object({ group: z.string().nullish().describe('Exact group name') }),
  execute: (input, run) => readGstDefaults(run.company, input.group),
};

export const agentReadTools: AgentToolDefinition[] = [
  listLedgers,
  listGroups,
  findSupplierLedger,
  findVouchersTool,
  supplierBills,
  payableOptions,
  calculate,
  askUser,
  getLedgerSettings,
  getGstDefaults,
];
