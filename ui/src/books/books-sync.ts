// The copy of a company's vouchers on the platform, one calendar month at a time: each month
// is compared with what the platform holds, only new or changed vouchers are read in full and
// sent, and the month is finished with every GUID TallyPrime has in it, so the platform drops
// the deleted ones. One run at a time per company, cancellable between steps; a month that
// finished stays finished when a later one fails.
//
// A run holds one month's identities and held list and one day run's vouchers at a time, and
// keeps only counts past a month. Every settings write (an open month, a cursor) is its own
// step of the settings queue that changes only its own key, so two companies' runs, a tick
// and the e-mail intake never lose each other's changes.
import { appLog } from '../frame/app-log';
import { organizationForCompany } from '../frame/organizations';
import { jsonRequest, platformFetch, readPlatformData, readSession } from '../frame/platform';
import { type AppSettings, loadSettings, updateSettings } from '../frame/settings';
import { errorText, plural } from '../frame/text';
import {
  type BooksVoucher,
  type CompanyCounters,
  type DayRun,
  monthsBetween,
  planDayRuns,
  readChangedVouchers,
  readCompanyCounters,
  readLedgerByName,
  readVoucherSummary,
  readVoucherIdentities,
  readVouchers,
  readVoucherTypes,
  syncLog,
} from './books-reader';
import { type LedgerList, ledgerStatus, syncLedgers } from './ledger-list';
import {
  type BooksSyncState,
  type FinishedMonth,
  notifyBooksSync,
  resetBooksSyncStore,
  runningRuns,
  stopRequests,
  storeBooksSync as store,
} from './books-sync-store';
import { monthKeyText } from '../frame/dates';

export type { BooksSyncState, BooksSyncView, FinishedMonth, SkippedVoucher } from './books-sync-store';
export { booksSyncView, isBooksRunRunning, isBooksRunStopping, isBooksSyncRunning, subscribeBooksSync } from './books-sync-store';

export type BooksRange = { kind: 'months'; from: string; to: string } | { kind: 'loaded' } | { kind: 'books' };

export const signInText = 'Sign in to Zorvane to sync.';
export const noOrganizationText = 'Connect this company to an organization first.';
export const ledgersFirstText = 'Sync ledgers first: the voucher sync uses the ledger list.';
export const noLoadedPeriodText = 'Tally did not say which period is loaded.';
export const monthsReversedText = 'The first month is after the last month.';
export const cancelledText = 'Sync cancelled.';
export const cancelledRunText = 'Sync cancelled. Finished months are kept; run it again to continue.';
export const cancellingText = 'Cancelling after the current step…';
export const noBackdatedChangeText = 'Swept the whole books: no backdated change. The copy is current.';

const batchSize = 200;
const dayRunLimit = 150;

class SyncCancelled extends Error {
  constructor() {
    super(cancelledText);
    this.name = 'SyncCancelled';
  }
}

// For suites: every store and run forgotten.
export function forgetBooksSyncMemory(): void {
  resetBooksSyncStore();
}

// ---- Texts -----------------------------------------------------------------------------

export { plural };

// "Apr 2024" for "2024-04".
export function monthLabel(month: string): string {
  return monthKeyText(month);
}

export function rangeResultText(months: string[], sent: number): string {
  return `Synced ${plural(months.length, 'month', 'months')} (${monthLabel(months[0])} – ${monthLabel(months[months.length - 1])}): ${plural(sent, 'new or changed voucher', 'new or changed vouchers')}.`;
}

export function sweepResultText(months: number, sent: number, deleted: number): string {
  return `Swept ${plural(months, 'changed month', 'changed months')}: ${sent} new or changed, ${deleted} deleted.`;
}

export function stoppedText(month: string, reason: string, first: boolean): string {
  return `Stopped at ${monthLabel(month)}: ${reason} ${first ? 'No month was finished.' : 'Months before it are saved.'}`;
}

// ---- Platform calls --------------------------------------------------------------------

interface CallLog {
  data: Record<string, unknown>;
}

// One call under the organization's books path. Every call but "sync" and "months" writes a
// "cloud-request" line before and a "cloud-response" line after.
async function cloudCall<T>(org: string, method: string, rest: string, body?: unknown, log?: CallLog): Promise<T> {
  const path = `/api/${encodeURIComponent(org)}/sablewick/books/${rest}`;
  const message = `${method} ${path}`;
  const started = performance.now();
  if (log) syncLog('info', 'cloud-request', message, log.data);
  try {
    const answer = await readPlatformData<T>(await platformFetch(path, body === undefined ? { method } : jsonRequest(method, body)));
    if (log) syncLog('info', 'cloud-response', message, { ...log.data, ms: Math.round(performance.now() - started) });
    return answer;
  } catch (failure) {
    if (log) syncLog('error', 'cloud-response', `${message} failed`, { ...log.data, ms: Math.round(performance.now() - started), error: errorText(failure) });
    throw failure;
  }
}

// ---- Settings, each write one key of the record it loads --------------------------------

function withOpenMonths(settings: AppSettings, company: string, months: string[]): AppSettings {
  const open = { ...settings.booksOpenMonths };
  if (months.length === 0) delete open[company];
  else open[company] = [...months].sort();
  return { ...settings, booksOpenMonths: open };
}

function markMonthOpen(company: string, month: string): Promise<AppSettings> {
  return updateSettings((settings) => {
    const months = settings.booksOpenMonths[company] ?? [];
    return months.includes(month) ? null : withOpenMonths(settings, company, [...months, month]);
  });
}

function markMonthFinished(company: string, month: string): Promise<AppSettings> {
  return updateSettings((settings) => {
    const months = settings.booksOpenMonths[company] ?? [];
    return months.includes(month) ? withOpenMonths(settings, company, months.filter((open) => open !== month)) : null;
  });
}

async function setSweepCursor(company: string, counters: CompanyCounters): Promise<void> {
  const cursor = { masterAlterId: counters.masterAlterId, voucherAlterId: counters.voucherAlterId };
  await updateSettings((settings) => ({ ...settings, booksSweepCursors: { ...settings.booksSweepCursors, [company]: cursor } }));
  syncLog('info', 'cursor', 'sweep watermark advanced', { company, ...cursor });
}

export async function setTickCursor(company: string, voucherAlterId: number): Promise<void> {
  await updateSettings((settings) => ({ ...settings, booksTickCursors: { ...settings.booksTickCursors, [company]: voucherAlterId } }));
  syncLog('info', 'cursor', 'tick cursor advanced', { company, voucherAlterId });
}

// ---- Cancellation and the runner -------------------------------------------------------

export function checkCancelled(company: string): void {
  if (stopRequests.has(company)) throw new SyncCancelled();
}

export function cancelBooksSync(name: string): void {
  const company = name.trim();
  if (!runningRuns.has(company) || stopRequests.has(company)) return;
  stopRequests.add(company);
  syncLog('warn', 'run', 'cancel requested', { company });
  store(company, { message: cancellingText });
}

// Runs `job` as the company's one run; a start while one runs joins it. The job's result,
// a cancellation or a failure ends in the store, never in the caller.
export function runBooksJob(name: string, job: (company: string) => Promise<string>): Promise<void> {
  const company = name.trim();
  if (company === '') return Promise.resolve();
  const running = runningRuns.get(company);
  if (running) return running;
  stopRequests.delete(company);
  store(company, { phase: 'syncing', message: null });
  const run = Promise.resolve()
    .then(() => job(company))
    .then(
      (result) => store(company, { phase: 'idle', message: result }),
      (failure: unknown) => {
        if (failure instanceof SyncCancelled) {
          syncLog('warn', 'run', 'cancelled', { company });
          store(company, { phase: 'idle', message: cancelledRunText });
        } else {
          store(company, { phase: 'error', message: errorText(failure) });
        }
      },
    )
    .finally(() => {
      runningRuns.delete(company);
      stopRequests.delete(company);
      notifyBooksSync();
      void refreshBooksState(company, false);
    });
  runningRuns.set(company, run);
  notifyBooksSync();
  return run;
}

// ---- The state on the platform ---------------------------------------------------------

// Reads the sync state and the finished months into the store. A failed read is a console
// warning and shows where the status goes; it never replaces a run's message.
export async function refreshBooksState(name: string, force: boolean): Promise<void> {
  const company = name.trim();
  if (company === '' || (runningRuns.has(company) && !force)) return;
  try {
    if ((await readSession()) === null) return;
    const organization = await organizationForCompany(company);
    if (!organization) return;
    const [state, months] = await Promise.all([
      cloudCall<BooksSyncState | null>(organization.id, 'GET', 'sync'),
      cloudCall<FinishedMonth[] | null>(organization.id, 'GET', 'months'),
    ]);
    store(company, { state: state ?? null, months: months ?? [], stateFailure: null });
  } catch (failure) {
    console.warn('[books-sync] could not read the sync state', errorText(failure));
    store(company, { stateFailure: errorText(failure) });
  }
}

// ---- Prepare ---------------------------------------------------------------------------

export interface PreparedSync {
  org: string;
  counters: CompanyCounters;
  ledgers: Map<string, string>;
  baseTypes: Map<string, string | null>;
}

export function ledgerGuidMap(list: Pick<LedgerList, 'ledgers'>): Map<string, string> {
  const map = new Map<string, string>();
  for (const ledger of list.ledgers) addLedgerName(map, ledger.name, ledger.guid);
  return map;
}

function addLedgerName(map: Map<string, string>, name: string, guid: string): void {
  map.set(name, guid);
  for (const key of [name.toLowerCase(), name.trim().toLowerCase()]) if (!map.has(key)) map.set(key, guid);
}

export function ledgerGuidOf(map: Map<string, string>, name: string): string | undefined {
  return map.get(name) ?? map.get(name.toLowerCase()) ?? map.get(name.trim().toLowerCase());
}

// The run's organization, ledger GUIDs, counters and voucher types, or the text that ends
// the run (not signed in, no organization).
export async function prepareBooksSync(company: string): Promise<PreparedSync | { error: string }> {
  if ((await readSession()) === null) return { error: signInText };
  const organization = await organizationForCompany(company);
  if (!organization) return { error: noOrganizationText };
  const list = await cloudCall<LedgerList | null>(organization.id, 'GET', 'ledgers', undefined, { data: {} });
  if (list === null) throw new Error(ledgersFirstText);
  const ledgers = ledgerGuidMap(list);
  const counters = await readCompanyCounters(company);
  const baseTypes = new Map<string, string | null>();
  for (const type of await readVoucherTypes(company)) baseTypes.set(type.name.toLowerCase(), type.baseType);
  return { org: organization.id, counters, ledgers, baseTypes };
}

function lastDayOf(date: string): string {
  const [year, month] = date.split('-').map(Number);
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return `${date.slice(0, 7)}-${String(last).padStart(2, '0')}`;
}

function todayIso(): string {
  const today = new Date();
  return `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
}

export function rangeDates(range: BooksRange, counters: CompanyCounters): { from: string; to: string } {
  if (range.kind === 'loaded') {
    if (!counters.loadedFrom || !counters.loadedTo) throw new Error(noLoadedPeriodText);
    return { from: counters.loadedFrom, to: counters.loadedTo };
  }
  if (range.kind === 'books') return { from: counters.booksFrom, to: lastDayOf(counters.lastEntry ?? todayIso()) };
  const from = `${range.from}-01`;
  const to = lastDayOf(`${range.to}-01`);
  if (from > to) throw new Error(monthsReversedText);
  return { from, to };
}

// ---- One month -------------------------------------------------------------------------

interface HeldVoucher {
  guid: string;
  alterId: number;
}

function voucherToSend(voucher: BooksVoucher, prepared: PreparedSync) {
  return {
    guid: voucher.guid,
    alterId: voucher.alterId,
    date: voucher.date,
    voucherType: voucher.voucherType,
    voucherNumber: voucher.voucherNumber,
    narration: voucher.narration,
    cancelled: voucher.cancelled,
    optional: voucher.optional,
    reference: voucher.reference,
    referenceDate: voucher.referenceDate,
    baseType: prepared.baseTypes.get(voucher.voucherType.toLowerCase()) ?? null,
    customFields: voucher.customFields,
    lines: voucher.lines.map((line) => ({
      ledgerGuid: ledgerGuidOf(prepared.ledgers, line.ledgerName) ?? `unknown:${line.ledgerName}`,
      amount: line.amount,
      bills: line.bills,
      customFields: line.customFields,
    })),
  };
}

// Ledgers the map lacks are read from TallyPrime by name and added to the list.
async function addMissingLedgers(company: string, prepared: PreparedSync, vouchers: BooksVoucher[]): Promise<void> {
  const missing = new Set<string>();
  for (const voucher of vouchers) for (const line of voucher.lines) if (ledgerGuidOf(prepared.ledgers, line.ledgerName) === undefined) missing.add(line.ledgerName);
  for (const name of missing) {
    const ledger = await readLedgerByName(company, name);
    if (!ledger) {
      syncLog('warn', 'ledger', 'named ledger not found in Tally', { company, name });
      continue;
    }
    await cloudCall(prepared.org, 'POST', 'ledgers/one', ledger, { data: { ledger: ledger.name } });
    addLedgerName(prepared.ledgers, name, ledger.guid);
    syncLog('info', 'ledger', 'added ledger from Tally by name', { company, name, guid: ledger.guid });
  }
}

// How a month of TallyPrime compares with the copy: the vouchers to send, the held ones
// TallyPrime no longer has, every GUID TallyPrime has in the month, and the day runs to read.
interface MonthComparison {
  compared: 'summary' | 'identities';
  changed: Set<string>;
  gone: number;
  guids: string[];
  dayRuns: DayRun[];
}

// Every voucher's identity read and compared with the copy.
async function compareByIdentities(company: string, dates: { from: string; to: string }, held: Map<string, number>): Promise<MonthComparison> {
  const identities = await readVoucherIdentities(company, dates);
  const inTally = new Set(identities.map((identity) => identity.guid));
  const changed = new Set(identities.filter((identity) => held.get(identity.guid) !== identity.alterId).map((identity) => identity.guid));
  let gone = 0;
  for (const guid of held.keys()) if (!inTally.has(guid)) gone += 1;
  return { compared: 'identities', changed, gone, guids: identities.map((identity) => identity.guid), dayRuns: planDayRuns(identities, changed, dayRunLimit) };
}

// A finished copy of a month is TallyPrime's month as it was then: every voucher created,
// altered or deleted since carries an AlterID above the copy's highest. So only the vouchers
// above it are read (deleted ones included), and TallyPrime's sum and count of the AlterIDs at
// or below it must equal the sum and count of the held vouchers not among them. Any difference
// (a voucher moved to another month, one the platform left out, a copy filled only in part)
// answers null and the month is compared voucher by voucher.
async function compareBySummary(company: string, dates: { from: string; to: string }, held: Map<string, number>): Promise<MonthComparison | null> {
  let highest = 0;
  for (const alterId of held.values()) highest = Math.max(highest, alterId);
  const recent = await readChangedVouchers(company, dates, highest);
  const live = recent.filter((voucher) => !voucher.isDeleted);
  const liveGuids = new Set(live.map((voucher) => voucher.guid));
  const recentGuids = new Set(recent.map((voucher) => voucher.guid));
  const kept: string[] = [];
  let keptTotal = 0;
  let gone = 0;
  for (const [guid, alterId] of held) {
    if (!recentGuids.has(guid)) {
      kept.push(guid);
      keptTotal += alterId;
    } else if (!liveGuids.has(guid)) {
      gone += 1;
    }
  }
  if (kept.length === 0) return null;
  const inTally = await readVoucherSummary(company, dates, highest);
  if (inTally.alterIdSum !== keptTotal || inTally.vouchers !== kept.length) return null;
  const changed = new Set(live.filter((voucher) => held.get(voucher.guid) !== voucher.alterId).map((voucher) => voucher.guid));
  return { compared: 'summary', changed, gone, guids: [...kept, ...live.map((voucher) => voucher.guid)], dayRuns: planDayRuns(live, changed, dayRunLimit) };
}

export async function syncOneMonth(company: string, prepared: PreparedSync, dates: { from: string; to: string }): Promise<number> {
  const month = dates.from.slice(0, 7);
  const held = await cloudCall<HeldVoucher[] | null>(prepared.org, 'GET', `vouchers/state?from=${dates.from}&to=${dates.to}`, undefined, { data: { month } });
  const heldAlterIds = new Map((held ?? []).map((voucher) => [voucher.guid, voucher.alterId]));
  const wasOpen = ((await loadSettings()).booksOpenMonths[company] ?? []).includes(month);
  // An open month's copy may be partial, and an empty one has nothing to compare with.
  const summary = wasOpen || heldAlterIds.size === 0 ? null : await compareBySummary(company, dates, heldAlterIds);
  const { compared, changed, gone, guids, dayRuns } = summary ?? (await compareByIdentities(company, dates, heldAlterIds));
  syncLog('info', 'month', `${month}: compared Tally and the copy`, {
    company,
    month,
    inTally: guids.length,
    held: heldAlterIds.size,
    changed: changed.size,
    gone,
    wasOpen,
    dayRuns: dayRuns.length,
    compared,
  });
  if (changed.size === 0 && gone === 0 && !wasOpen) {
    syncLog('info', 'month', `${month}: no change, finish skipped`, { company, month });
    return 0;
  }
  checkCancelled(company);
  await markMonthOpen(company, month);
  let sent = 0;
  for (const run of dayRuns) {
    checkCancelled(company);
    const vouchers = (await readVouchers(company, { from: run.from, to: run.to }, run.minAlterId)).filter((voucher) => changed.has(voucher.guid));
    await addMissingLedgers(company, prepared, vouchers);
    for (let start = 0; start < vouchers.length; start += batchSize) {
      checkCancelled(company);
      const batch = vouchers.slice(start, start + batchSize).map((voucher) => voucherToSend(voucher, prepared));
      await cloudCall(prepared.org, 'POST', 'vouchers', { vouchers: batch }, { data: { vouchers: batch.length } });
      sent += batch.length;
    }
  }
  checkCancelled(company);
  await cloudCall(prepared.org, 'POST', 'months/finish', { from: dates.from, to: dates.to, guids }, { data: { month, guids: guids.length } });
  await markMonthFinished(company, month);
  syncLog('info', 'month', `${month}: finished`, { company, month, sent, guids: guids.length });
  return sent;
}

// ---- Months ----------------------------------------------------------------------------

export async function syncMonths(company: string, prepared: PreparedSync, months: { from: string; to: string }[]): Promise<number> {
  let total = 0;
  for (const [index, dates] of months.entries()) {
    const month = dates.from.slice(0, 7);
    checkCancelled(company);
    store(company, { phase: 'syncing', message: `Syncing ${monthLabel(month)} (${index + 1} of ${months.length})` });
    const started = performance.now();
    try {
      const sent = await syncOneMonth(company, prepared, dates);
      total += sent;
      appLog('info', 'books-sync', 'month done', { company, month, sent, ms: Math.round(performance.now() - started) });
    } catch (failure) {
      if (failure instanceof SyncCancelled) throw failure;
      const reason = errorText(failure);
      appLog('error', 'books-sync', 'month failed', { company, month, reason, ms: Math.round(performance.now() - started) });
      throw new Error(stoppedText(month, reason, index === 0));
    } finally {
      await refreshBooksState(company, true);
    }
  }
  return total;
}

// ---- Runs ------------------------------------------------------------------------------

export function syncBooksRange(company: string, range: BooksRange): Promise<void> {
  return runBooksJob(company, async (name) => {
    const prepared = await prepareBooksSync(name);
    if ('error' in prepared) return prepared.error;
    const { from, to } = rangeDates(range, prepared.counters);
    const months = monthsBetween(from, to);
    const keys = months.map((dates) => dates.from.slice(0, 7));
    appLog('info', 'books-sync', 'started', { company: name, range, from, to, months: keys });
    syncLog('info', 'run', 'started', {
      company: name,
      range,
      from,
      to,
      months: keys,
      masterAlterId: prepared.counters.masterAlterId,
      voucherAlterId: prepared.counters.voucherAlterId,
    });
    const sent = await syncMonths(name, prepared, months);
    if (range.kind === 'books') {
      await setSweepCursor(name, prepared.counters);
      await setTickCursor(name, prepared.counters.voucherAlterId);
    }
    syncLog('info', 'run', 'done', { company: name, months: keys, sent });
    return rangeResultText(keys, sent);
  });
}

// The months with a created, changed or deleted voucher after the cursor, read month by
// month (one export of the whole books outlasts TallyPrime's answer time on a large company).
async function changedMonths(company: string, from: string, to: string, cursor: number) {
  const months = new Set<string>();
  let changed = 0;
  let deleted = 0;
  for (const dates of monthsBetween(from, to)) {
    checkCancelled(company);
    for (const voucher of await readChangedVouchers(company, dates, cursor)) {
      months.add(voucher.date.slice(0, 7));
      if (voucher.isDeleted) deleted += 1;
      else changed += 1;
    }
  }
  return { months: [...months].sort(), changed, deleted };
}

export function sweepBooks(company: string): Promise<void> {
  return runBooksJob(company, async (name) => {
    const prepared = await prepareBooksSync(name);
    if ('error' in prepared) return prepared.error;
    const { counters } = prepared;
    const cursor = (await loadSettings()).booksSweepCursors[name] ?? { masterAlterId: 0, voucherAlterId: 0 };
    syncLog('info', 'sweep', 'start', {
      company: name,
      cursor,
      masterAlterId: counters.masterAlterId,
      voucherAlterId: counters.voucherAlterId,
      booksFrom: counters.booksFrom,
      lastEntry: counters.lastEntry,
    });
    const status = await ledgerStatus(name);
    if (status === null || status.masterAlterId !== counters.masterAlterId) {
      store(name, { message: 'Syncing ledgers' });
      await syncLedgers(name);
    }
    store(name, { message: 'Finding changed months across the whole books' });
    checkCancelled(name);
    const found = await changedMonths(name, counters.booksFrom, lastDayOf(counters.lastEntry ?? todayIso()), cursor.voucherAlterId);
    checkCancelled(name);
    syncLog('info', 'sweep', 'changed vouchers found', { company: name, cursor: cursor.voucherAlterId, ...found });
    appLog('info', 'books-sync', 'sweep', { company: name, cursor: cursor.voucherAlterId, changed: found.changed, deleted: found.deleted, months: found.months.length });
    if (found.months.length === 0) {
      await setSweepCursor(name, counters);
      await setTickCursor(name, counters.voucherAlterId);
      return noBackdatedChangeText;
    }
    const months = found.months.map((month) => ({ from: `${month}-01`, to: lastDayOf(`${month}-01`) }));
    const sent = await syncMonths(name, prepared, months);
    await setSweepCursor(name, counters);
    await setTickCursor(name, counters.voucherAlterId);
    return sweepResultText(found.months.length, sent, found.deleted);
  });
}
