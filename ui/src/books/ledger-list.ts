// The company's ledgers and groups kept on the platform for the rule agents and the payment
// matching: the ledger sync from TallyPrime (only when TallyPrime's master counter moved),
// the ledger-sync store the settings section shows, short caches of the list, the 7-day
// freshness rule, and the lookups the agents use.
import { appLog } from '../frame/app-log';
import { invokeCommand } from '../frame/bridge';
import { organizationForCompany } from '../frame/organizations';
import { jsonRequest, platformFetch, readPlatformData } from '../frame/platform';
import { loadSettings } from '../frame/settings';
import { errorText, plural } from '../frame/text';
import { type LedgerListStatus, ledgerSyncState, resetLedgerSyncStore, storeLedgerSync as store } from './ledger-sync-store';
import { type CompanyCounters, readCompanyCounters, readLedgerByName, readLedgersAndGroups } from './books-reader';
import { localDateText } from '../frame/dates';

export type { LedgerListStatus, LedgerSyncState } from './ledger-sync-store';
export { isLedgerSyncRunning, ledgerSyncState, subscribeLedgerSync } from './ledger-sync-store';

export interface ListedLedger {
  name: string;
  parent: string | null;
  guid: string;
  gstin: string | null;
  billWise: boolean | null;
  taxType: string | null;
  gstDutyHead: string | null;
  [key: string]: unknown;
}

export interface ListedGroup {
  name: string;
  parent: string | null;
  nature: string | null;
  [key: string]: unknown;
}

export interface LedgerList extends LedgerListStatus {
  booksFrom?: string | null;
  ledgers: ListedLedger[];
  groups: ListedGroup[];
}

export const notSyncedText = 'The ledgers of this company are not synced yet. Sync ledgers in Settings, then run the agent again.';
export const noOrganizationText = 'Connect this company to an organization first.';
export const unchangedText = 'No ledger or group changed in Tally since the last sync.';
export const notKeptText = 'The ledgers were sent, but Zorvane did not keep the list.';
export const askingText = 'Asking Tally what changed';
export const readingText = 'Reading ledgers and groups from Tally';

export const freshnessMs = 604_800_000;
const listLifetimeMs = 60_000;
const freshnessRecheckMs = 300_000;

export function staleText(syncedAt: string): string {
  return `The ledger list was last synced on ${localDateText(syncedAt)}, more than 7 days ago. Sync ledgers in Settings, then run the agent again.`;
}

export function loadedPeriodText(counters: CompanyCounters): string | null {
  if (counters.loadedFrom === null || counters.loadedFrom === counters.booksFrom) return null;
  const range = counters.loadedTo !== null ? `${counters.loadedFrom} to ${counters.loadedTo}` : `from ${counters.loadedFrom}`;
  return (
    `This company's books begin ${counters.booksFrom}, but Tally has the period ${range} loaded. ` +
    `Opening balances are read as of the loaded period, so they would come out as of ${counters.loadedFrom} (a later year's closing) ` +
    `and every carried-forward balance would be wrong. In Tally: Gateway of Tally → Alt+F2 (Change Period) → set From to ${counters.booksFrom}, then Sync ledgers again.`
  );
}

export function isFresh(status: LedgerListStatus, now = Date.now()): boolean {
  const synced = Date.parse(status.syncedAt);
  return Number.isFinite(synced) && now - synced <= freshnessMs;
}

// ---- Caches ----------------------------------------------------------------------------

const listCache = new Map<string, { answer: Promise<LedgerList>; at: number }>();
const freshUntil = new Map<string, number>();

function forgetCaches(company: string): void {
  listCache.delete(company);
  freshUntil.delete(company);
}

// For suites: every store, cache and listener forgotten.
export function forgetLedgerListMemory(): void {
  resetLedgerSyncStore();
  listCache.clear();
  freshUntil.clear();
  running.clear();
}

// ---- Platform calls --------------------------------------------------------------------

async function ledgersPath(company: string, rest = ''): Promise<string> {
  const organization = await organizationForCompany(company);
  if (!organization) throw new Error(noOrganizationText);
  return `/api/${encodeURIComponent(organization.id)}/sablewick/books/ledgers${rest}`;
}

async function platformCall<T>(company: string, rest: string, options: RequestInit = {}): Promise<T> {
  return readPlatformData<T>(await platformFetch(await ledgersPath(company, rest), options));
}

export async function ledgerStatus(company: string): Promise<LedgerListStatus | null> {
  const status = await platformCall<LedgerListStatus | null>(company, '/status');
  store(company, { status });
  if (status === null || !isFresh(status)) freshUntil.delete(company);
  return status;
}

function cleanName(text: unknown): string {
  return typeof text === 'string' ? text.replace(/[\u0000-\u001F\u007F]/g, '').trim() : '';
}

function cleanList(list: LedgerList): LedgerList {
  const parentOf = (parent: unknown) => (parent === null || parent === undefined ? null : cleanName(parent));
  return {
    ...list,
    ledgers: list.ledgers.map((ledger) => ({ ...ledger, name: cleanName(ledger.name), parent: parentOf(ledger.parent) })),
    groups: list.groups.map((group) => ({ ...group, name: cleanName(group.name), parent: parentOf(group.parent) })),
  };
}

export function ledgerList(company: string): Promise<LedgerList> {
  const cached = listCache.get(company);
  if (cached && Date.now() - cached.at < listLifetimeMs) return cached.answer;
  const answer = platformCall<LedgerList | null>(company, '').then((list) => {
    if (list === null) throw new Error(notSyncedText);
    return cleanList(list);
  });
  const entry = { answer, at: Date.now() };
  listCache.set(company, entry);
  answer.catch(() => {
    if (listCache.get(company) === entry) listCache.delete(company);
  });
  return answer;
}

export async function ensureLedgersFresh(company: string): Promise<void> {
  const until = freshUntil.get(company);
  if (until !== undefined && Date.now() < until) return;
  const status = await ledgerStatus(company);
  if (status === null) throw new Error(notSyncedText);
  if (!isFresh(status)) throw new Error(staleText(status.syncedAt));
  freshUntil.set(company, Math.min(Date.now() + freshnessRecheckMs, Date.parse(status.syncedAt) + freshnessMs));
}

export async function ledgerNames(company: string): Promise<{ name: string; parent: string | null }[]> {
  return (await ledgerList(company)).ledgers.map((ledger) => ({ name: ledger.name, parent: ledger.parent }));
}

export async function ledgerGroups(company: string): Promise<ListedGroup[]> {
  return (await ledgerList(company)).groups;
}

// ---- The sync --------------------------------------------------------------------------

const running = new Set<string>();

function syncLine(level: 'info' | 'error', message: string, data: unknown): void {
  appLog(level, 'ledger-sync', message, data);
}

export async function syncLedgers(company: string): Promise<void> {
  if (running.has(company) || ledgerSyncState(company).syncing) return;
  running.add(company);
  store(company, { syncing: true, message: askingText });
  try {
    const counters = await readCompanyCounters(company);
    const loadedProblem = loadedPeriodText(counters);
    if (loadedProblem !== null) throw new Error(loadedProblem);
    const held = await platformCall<LedgerList | null>(company, '');
    const confirmable = held !== null && held.ledgers.every((ledger) => ledger.billWise !== null && ledger.billWise !== undefined);
    const answer = confirmable
      ? await platformCall<{ confirmed: boolean; status: LedgerListStatus | null }>(company, '/confirm', jsonRequest('POST', { masterAlterId: counters.masterAlterId }))
      : { confirmed: false, status: null };
    if (answer.confirmed && answer.status) {
      syncLine('info', 'unchanged', { company, masterAlterId: counters.masterAlterId });
      store(company, { status: answer.status, message: unchangedText });
      return;
    }
    store(company, { message: readingText });
    const { ledgerReadWindow } = await loadSettings();
    syncLine('info', 'reading ledgers', { company, masterAlterId: counters.masterAlterId, ledgerReadWindow });
    const { ledgers, groups } = await readLedgersAndGroups(company, counters.masterAlterId, ledgerReadWindow);
    syncLine('info', 'read', { company, ledgers: ledgers.length, groups: groups.length });
    await platformCall(company, '', jsonRequest('PUT', { booksFrom: counters.booksFrom, ledgers, groups, masterAlterId: counters.masterAlterId }));
    const status = await ledgerStatus(company);
    syncLine('info', 'saved', { company, ledgers: status?.ledgerCount ?? null, groups: status?.groupCount ?? null });
    store(company, { message: status ? `Synced ${plural(status.ledgerCount, 'ledger', 'ledgers')} and ${plural(status.groupCount, 'group', 'groups')}.` : notKeptText });
  } catch (failure) {
    const message = errorText(failure);
    syncLine('error', 'failed', { company, message });
    store(company, { message });
    throw failure instanceof Error ? failure : new Error(message);
  } finally {
    forgetCaches(company);
    running.delete(company);
    store(company, { syncing: false });
  }
}

// ---- Lookups ---------------------------------------------------------------------------

function parentChainReaches(ledger: ListedLedger, groups: ListedGroup[], targets: string[]): boolean {
  const parents = new Map(groups.map((group) => [group.name.toLowerCase(), group.parent]));
  let current = ledger.parent;
  for (let step = 0; step < 16 && current !== null && current !== undefined; step += 1) {
    const key = current.toLowerCase();
    if (targets.includes(key)) return true;
    current = parents.get(key) ?? null;
  }
  return false;
}

export function normalizeGstin(text: string): string {
  return text.replace(/[^A-Za-z0-9]/g, '').toUpperCase();
}

const companySuffixes = ['private limited', 'pvt. ltd.', 'pvt ltd', 'pvt.ltd.', 'limited', 'ltd', 'llp'];

export function normalizePartyName(text: string): string {
  let name = text.toLowerCase();
  for (const suffix of companySuffixes) name = name.split(suffix).join(' ');
  return name
    .replace(/[^a-z0-9]+/g, ' ')
    .trim()
    .split(' ')
    .filter((word) => word !== '')
    .join(' ');
}

export interface SupplierMatch {
  name: string;
  matchedBy: 'gstin' | 'name' | 'partial_name';
  gstin: string | null;
}

export function matchSupplier(list: Pick<LedgerList, 'ledgers' | 'groups'>, gstin: string | null, name: string | null): SupplierMatch | null {
  const candidates = list.ledgers.filter((ledger) => parentChainReaches(ledger, list.groups, ['sundry creditors']));
  const wantedGstin = gstin ? normalizeGstin(gstin) : '';
  const wantedName = name ? normalizePartyName(name) : '';
  let exact: ListedLedger | null = null;
  const partial: ListedLedger[] = [];
  for (const candidate of candidates) {
    if (wantedGstin !== '' && candidate.gstin && normalizeGstin(candidate.gstin) === wantedGstin) {
      return { name: candidate.name, matchedBy: 'gstin', gstin: candidate.gstin };
    }
    if (wantedName === '') continue;
    const candidateName = normalizePartyName(candidate.name);
    if (candidateName === '') continue;
    if (candidateName === wantedName) exact ??= candidate;
    else if (candidateName.startsWith(`${wantedName} `) || wantedName.startsWith(`${candidateName} `)) partial.push(candidate);
  }
  if (exact) return { name: exact.name, matchedBy: 'name', gstin: exact.gstin };
  if (partial.length === 1) return { name: partial[0].name, matchedBy: 'partial_name', gstin: partial[0].gstin };
  return null;
}

export async function supplierLedgerMatch(company: string, gstin: string | null, name: string | null): Promise<SupplierMatch | null> {
  return matchSupplier(await ledgerList(company), gstin, name);
}

export interface PayableLedgerOptions {
  supplier: { name: string; billwise: boolean } | null;
  expenseLedgers: string[];
  suggestedExpenseLedger: string | null;
  gstLedgers: { cgst: string | null; sgst: string | null; igst: string | null };
}

const dutyHeads = { cgst: 'central tax', sgst: 'state tax', igst: 'integrated tax' } as const;

function gstLedgerFor(list: LedgerList, head: keyof typeof dutyHeads): string | null {
  const found = list.ledgers
    .filter(
      (ledger) =>
        parentChainReaches(ledger, list.groups, ['duties & taxes']) &&
        (((ledger.taxType ?? '').toLowerCase() === 'gst' && (ledger.gstDutyHead ?? '').toLowerCase() === dutyHeads[head]) ||
          ledger.name.toLowerCase().includes(head)),
    )
    .map((ledger) => ledger.name);
  const inputFirst = [...found.filter((name) => name.toLowerCase().includes('input')), ...found.filter((name) => !name.toLowerCase().includes('input'))];
  return inputFirst[0] ?? null;
}

function compactDate(date: Date): string {
  return `${date.getFullYear()}${String(date.getMonth() + 1).padStart(2, '0')}${String(date.getDate()).padStart(2, '0')}`;
}

interface FoundVouchers {
  vouchers: { lines: { ledger: string; side: string }[] }[];
}

export async function payableLedgerOptions(company: string, supplierName: string): Promise<PayableLedgerOptions> {
  const list = await ledgerList(company);
  const expenseLedgers = list.ledgers
    .filter((ledger) => parentChainReaches(ledger, list.groups, ['indirect expenses', 'direct expenses', 'purchase accounts']))
    .map((ledger) => ledger.name)
    .sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase()));
  const wanted = cleanName(supplierName).toLowerCase();
  const found = list.ledgers.find((ledger) => cleanName(ledger.name).toLowerCase() === wanted);
  const supplier = found ? { name: found.name, billwise: found.billWise === true } : null;
  let suggestedExpenseLedger: string | null = null;
  if (supplier) {
    try {
      const today = new Date();
      const from = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 180);
      const answer = await invokeCommand<FoundVouchers>('tally_find_vouchers', {
        input: { company, ledger: supplier.name, limit: 50, from: compactDate(from), to: compactDate(today) },
      });
      const byLower = new Map(expenseLedgers.map((name) => [name.toLowerCase(), name]));
      const counts = new Map<string, number>();
      for (const voucher of answer.vouchers) {
        for (const line of voucher.lines) {
          const name = line.side === 'debit' ? byLower.get(line.ledger.toLowerCase()) : undefined;
          if (name !== undefined) counts.set(name, (counts.get(name) ?? 0) + 1);
        }
      }
      let best = 0;
      for (const [name, count] of counts) {
        if (count > best) {
          best = count;
          suggestedExpenseLedger = name;
        }
      }
    } catch {
      // No suggestion then.
    }
  }
  return {
    supplier,
    expenseLedgers,
    suggestedExpenseLedger,
    gstLedgers: { cgst: gstLedgerFor(list, 'cgst'), sgst: gstLedgerFor(list, 'sgst'), igst: gstLedgerFor(list, 'igst') },
  };
}

export async function addLedgerToList(company: string, ledgerName: string): Promise<void> {
  try {
    const ledger = await readLedgerByName(company, ledgerName);
    if (!ledger) throw new Error(`Tally has no ledger named "${ledgerName}".`);
    await platformCall(company, '/one', jsonRequest('POST', ledger));
  } catch (failure) {
    console.warn('[ledger-sync] could not add the ledger to the list', errorText(failure));
  } finally {
    listCache.delete(company);
  }
}
