// The books auto-sync: a poller in the frame checks each switched-on sync mapping on its
// interval; a tick asks TallyPrime for its change counters and, only when something changed
// or the hourly re-check is due, syncs the ledgers and the two most recent months through the
// voucher sync's one runner per company.
import { appLog } from '../frame/app-log';
import { invokeCommand } from '../frame/bridge';
import { organizationForCompany, type PlatformOrganization } from '../frame/organizations';
import { readSession } from '../frame/platform';
import { type AppSettings, booksSyncSettingsEvent, loadSettings, type SyncMapping, syncMappingKey } from '../frame/settings';
import { errorText } from '../frame/text';
import { type CompanyCounters, monthsBetween, readCompanyCounters, syncLog } from './books-reader';
import { booksSyncView, checkCancelled, isBooksRunRunning, plural, prepareBooksSync, runBooksJob, setTickCursor, syncMonths } from './books-sync';
import { storeBooksSync } from './books-sync-store';
import { ledgerStatus, syncLedgers } from './ledger-list';

export const upToDateText = 'Up to date.';
const recheckMs = 3_600_000;
const idleWaitMs = 30_000;

export function mismatchText(company: string): string {
  return `"${company}" in Tally is not the company this sync was set up for, so nothing was synced. Turn this sync off and set it up again.`;
}

// ---- Tick statuses ---------------------------------------------------------------------

export interface TickStatus {
  enabled: boolean;
  checking: boolean;
  nextAt: number | null;
  lastAt: number | null;
  lastMessage: string | null;
  lastError: string | null;
}

const emptyStatus: TickStatus = { enabled: false, checking: false, nextAt: null, lastAt: null, lastMessage: null, lastError: null };
const statuses = new Map<string, TickStatus>();
const statusListeners = new Set<() => void>();
const lastRechecks = new Map<string, number>();

export function tickStatus(key: string): TickStatus {
  return statuses.get(key) ?? emptyStatus;
}

function setTickStatus(key: string, change: Partial<TickStatus>): void {
  statuses.set(key, { ...tickStatus(key), ...change });
  for (const listener of Array.from(statusListeners)) listener();
}

function clearTickStatuses(): void {
  statuses.clear();
  for (const listener of Array.from(statusListeners)) listener();
}

export function subscribeTickStatus(listener: () => void): () => void {
  statusListeners.add(listener);
  return () => {
    statusListeners.delete(listener);
  };
}

// For suites.
export function forgetAutoSyncMemory(): void {
  statuses.clear();
  lastRechecks.clear();
}

export function clampInterval(value: number): number {
  return Number.isFinite(value) ? Math.min(120, Math.max(1, Math.round(value))) : 10;
}

// ---- The tick --------------------------------------------------------------------------

// The company's identity asked of TallyPrime now (not the one remembered for the page's
// life), so a company replaced under the same name never passes.
async function checkMapping(company: string, mapping: SyncMapping, organization: PlatformOrganization): Promise<void> {
  const read = await invokeCommand<{ guid?: string; booksFrom?: string }>('tally_get_company_identity', { company });
  const found = { guid: String(read?.guid ?? '').trim(), booksFrom: String(read?.booksFrom ?? '').trim(), organizationId: organization.id };
  if (found.guid === mapping.tallyCompanyGuid && found.booksFrom === mapping.tallyBooksFrom && found.organizationId === mapping.organizationId) return;
  syncLog('error', 'poller', 'row does not match the company', { company, expected: mapping, found });
  throw new Error(mismatchText(company));
}

function isoDay(year: number, month: number, day: number): string {
  return `${year}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

// From the first day of the month before the last entry's month (never before the books
// begin) to the end of the last entry's month (today's without an entry).
export function recentMonths(counters: Pick<CompanyCounters, 'booksFrom' | 'lastEntry'>, today = new Date()): { from: string; to: string }[] {
  const last = counters.lastEntry ?? isoDay(today.getFullYear(), today.getMonth() + 1, today.getDate());
  const [year, month] = last.split('-').map(Number);
  const before = month === 1 ? isoDay(year - 1, 12, 1) : isoDay(year, month - 1, 1);
  const from = before < counters.booksFrom ? counters.booksFrom : before;
  return monthsBetween(from, isoDay(year, month, new Date(Date.UTC(year, month, 0)).getUTCDate()));
}

export async function autoSyncTick(name: string, mapping?: SyncMapping): Promise<string> {
  const company = name.trim();
  if (company === '') return 'No company selected.';
  if (isBooksRunRunning(company)) return 'A sync is already running.';
  if ((await readSession()) === null) return 'Not signed in.';
  const organization = await organizationForCompany(company);
  if (!organization) return 'This company is not connected to an organization.';
  if (mapping) await checkMapping(company, mapping, organization);
  const counters = await readCompanyCounters(company);
  const settings = await loadSettings();
  const tickCursor = settings.booksTickCursors[company] ?? null;
  const status = await ledgerStatus(company);
  const mastersChanged = status === null || status.masterAlterId !== counters.masterAlterId;
  const vouchersChanged = tickCursor === null || counters.voucherAlterId !== tickCursor;
  const lastRecheck = lastRechecks.get(company);
  const recheckDue = lastRecheck === undefined || Date.now() - lastRecheck >= recheckMs;
  syncLog('info', 'tick', 'gate', { company, masterAlterId: counters.masterAlterId, voucherAlterId: counters.voucherAlterId, tickCursor, mastersChanged, vouchersChanged, recheckDue });
  if (!mastersChanged && !vouchersChanged && !recheckDue) return upToDateText;
  await runBooksJob(company, async (name) => {
    let note = '';
    if (mastersChanged) {
      storeBooksSync(name, { phase: 'syncing', message: 'Syncing ledgers' });
      syncLog('info', 'tick', 'masters changed — syncing ledgers', { company: name });
      await syncLedgers(name);
    }
    checkCancelled(name);
    note = 'Auto-sync: ledgers updated.';
    if (vouchersChanged || recheckDue) {
      const prepared = await prepareBooksSync(name);
      if ('error' in prepared) return prepared.error;
      const months = recentMonths(prepared.counters);
      const keys = months.map((dates) => dates.from.slice(0, 7));
      const what = vouchersChanged ? 'vouchers changed — syncing recent months' : 'hourly check — comparing recent months';
      syncLog('info', 'tick', what, { company: name, voucherAlterId: counters.voucherAlterId, months: keys });
      appLog('info', 'books-sync', 'auto-tick', { company: name, mastersChanged, vouchersChanged, months: keys.length });
      const sent = await syncMonths(name, prepared, months);
      lastRechecks.set(name, Date.now());
      note = `Auto-sync: ${plural(sent, 'new or changed voucher', 'new or changed vouchers')} in the recent months.`;
    }
    if (vouchersChanged) await setTickCursor(name, counters.voucherAlterId);
    syncLog('info', 'tick', 'done', { company: name, note });
    return note;
  });
  return booksSyncView(company).message ?? 'Synced.';
}

// ---- The poller ------------------------------------------------------------------------

function enabledMappings(settings: AppSettings): SyncMapping[] {
  return settings.syncMappings.filter((mapping) => mapping.enabled && mapping.tallyCompany.trim() !== '');
}

export function startAutoSyncPoller(): () => void {
  const due = new Map<string, number>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let passing = false;
  let stopped = false;

  const reconcile = (mappings: SyncMapping[]) => {
    const keys = new Set(mappings.map(syncMappingKey));
    for (const key of [...due.keys()]) {
      if (keys.has(key)) continue;
      due.delete(key);
      setTickStatus(key, { enabled: false, checking: false, nextAt: null });
    }
    for (const key of keys) {
      if (!due.has(key)) due.set(key, Date.now());
      setTickStatus(key, { enabled: true, nextAt: due.get(key) ?? null });
    }
  };

  const schedule = () => {
    clearTimeout(timer);
    if (stopped) return;
    const next = due.size === 0 ? null : Math.min(...due.values());
    timer = setTimeout(() => void pass(), next === null ? idleWaitMs : Math.max(0, next - Date.now()));
  };

  const tickOne = async (mapping: SyncMapping) => {
    const key = syncMappingKey(mapping);
    const company = mapping.tallyCompany;
    setTickStatus(key, { checking: true });
    syncLog('info', 'poller', 'tick start', { company, intervalMinutes: mapping.intervalMinutes });
    let message: string | null = null;
    let error: string | null = null;
    try {
      message = await autoSyncTick(company, mapping);
      syncLog('info', 'poller', 'tick result', { company, message });
      if (message !== upToDateText) appLog('info', 'books-sync', 'auto-tick done', { company, message });
    } catch (failure) {
      error = errorText(failure);
      syncLog('error', 'poller', 'tick failed', { company, error });
      appLog('error', 'books-sync', 'auto-tick failed', { company, error });
    }
    const nextAt = Date.now() + clampInterval(mapping.intervalMinutes) * 60_000;
    if (due.has(key)) due.set(key, nextAt);
    setTickStatus(key, { enabled: due.has(key), checking: false, lastAt: Date.now(), lastMessage: message, lastError: error, nextAt: due.has(key) ? nextAt : null });
  };

  const pass = async () => {
    if (passing || stopped) return;
    passing = true;
    try {
      const mappings = enabledMappings(await loadSettings());
      reconcile(mappings);
      for (const mapping of mappings) {
        if (stopped) break;
        const at = due.get(syncMappingKey(mapping));
        if (at !== undefined && at <= Date.now()) await tickOne(mapping);
      }
    } catch (failure) {
      syncLog('error', 'poller', 'pass failed', { error: errorText(failure) });
    } finally {
      passing = false;
      schedule();
    }
  };

  const onSettings = () => {
    loadSettings()
      .then((settings) => {
        if (stopped) return;
        const mappings = enabledMappings(settings);
        syncLog('info', 'poller', 'settings saved', { enabled: mappings.map((mapping) => mapping.tallyCompany) });
        reconcile(mappings);
        if (!passing) schedule();
      })
      .catch((failure: unknown) => syncLog('error', 'poller', 'pass failed', { error: errorText(failure) }));
  };
  const onVisibility = () => {
    const visibilityState = document.visibilityState;
    syncLog('info', 'window', visibilityState === 'hidden' ? 'page hidden' : 'page visible', { visibilityState });
  };

  window.addEventListener(booksSyncSettingsEvent, onSettings);
  document.addEventListener('visibilitychange', onVisibility);
  onVisibility();
  void pass();
  return () => {
    stopped = true;
    clearTimeout(timer);
    window.removeEventListener(booksSyncSettingsEvent, onSettings);
    document.removeEventListener('visibilitychange', onVisibility);
    clearTickStatuses();
  };
}
