// "Active syncs": the sync mappings of this computer, each with its switch, its interval and
// the status of its last auto-sync check.
import { Fragment, type KeyboardEvent, type ReactNode, useEffect, useState, useSyncExternalStore } from 'react';
import { SettingsCard } from '../frame/settings-card';
import { organizationForCompany } from '../frame/organizations';
import { booksSyncSettingsEvent, loadSettings, readStoredSettings, type SyncMapping, syncMappingKey, updateSettings } from '../frame/settings';
import { errorText } from '../frame/text';
import { clampInterval, subscribeTickStatus, type TickStatus, tickStatus } from './auto-sync';
import { booksSyncView, cancelBooksSync, isBooksRunRunning, isBooksRunStopping, refreshBooksState, subscribeBooksSync } from './books-sync';
import { syncedLine } from './books-sync-section';
import { clockText, dateTimeText, displayOf, readAnyDate } from '../frame/dates';

// Dates of the form YYYY-MM-DD inside a text, in bold.
export function withBoldDates(text: string): ReactNode {
  const parts = text.split(/(\d{4}-\d{2}-\d{2})/);
  return parts.map((part, index) => (index % 2 === 1 ? <strong key={index}>{part}</strong> : <Fragment key={index}>{part}</Fragment>));
}

function statusText(mapping: SyncMapping, status: TickStatus, busy: boolean): ReactNode {
  if (!mapping.enabled) return 'Off';
  let head: ReactNode;
  if (busy) head = 'Syncing…';
  else if (status.lastError !== null) head = <>Last check failed: {withBoldDates(status.lastError)}</>;
  else if (status.lastAt !== null) head = <>{`Last checked ${dateTimeText(status.lastAt)}`}{status.lastMessage !== null && <> · {withBoldDates(status.lastMessage)}</>}</>;
  else head = 'Waiting for the first check…';
  return (
    <>
      {head}
      {status.nextAt !== null && ` · Next check ${clockText(status.nextAt)}`}
    </>
  );
}

function saveMapping(key: string, change: Partial<SyncMapping>): Promise<unknown> {
  return updateSettings((settings) => {
    const index = settings.syncMappings.findIndex((mapping) => syncMappingKey(mapping) === key);
    if (index < 0) return null;
    const mappings = [...settings.syncMappings];
    mappings[index] = { ...mappings[index]!, ...change };
    return { ...settings, syncMappings: mappings };
  }).then(() => window.dispatchEvent(new Event(booksSyncSettingsEvent)));
}

function MappingRow({ mapping }: { mapping: SyncMapping }) {
  const key = syncMappingKey(mapping);
  const company = mapping.tallyCompany.trim();
  const status = useSyncExternalStore(subscribeTickStatus, () => tickStatus(key));
  const view = useSyncExternalStore(subscribeBooksSync, () => booksSyncView(company));
  const running = useSyncExternalStore(subscribeBooksSync, () => isBooksRunRunning(company));
  const stopping = useSyncExternalStore(subscribeBooksSync, () => isBooksRunStopping(company));
  const [saving, setSaving] = useState(false);
  const [interval, setInterval] = useState(String(mapping.intervalMinutes));

  useEffect(() => setInterval(String(mapping.intervalMinutes)), [mapping.intervalMinutes]);
  useEffect(() => {
    void refreshBooksState(company, false);
  }, [company]);

  const toggle = async () => {
    setSaving(true);
    try {
      if (mapping.enabled) cancelBooksSync(company);
      await saveMapping(key, { enabled: !mapping.enabled });
    } catch (failure) {
      console.warn('[auto-sync] could not save the switch', errorText(failure));
    } finally {
      setSaving(false);
    }
  };
  const commitInterval = () => {
    const value = clampInterval(Number(interval.trim() === '' ? NaN : interval));
    setInterval(String(value));
    if (value === mapping.intervalMinutes) return;
    saveMapping(key, { intervalMinutes: value }).catch((failure: unknown) => console.warn('[auto-sync] could not save the interval', errorText(failure)));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') commitInterval();
  };
  const busy = status.checking || running;
  const synced = view.state ? syncedLine(view.state) : null;
  // TallyPrime's GUID identifies the company to the program, not to the user.
  const books = readAnyDate(mapping.tallyBooksFrom);
  const booksFrom = books ? displayOf(books) : mapping.tallyBooksFrom.trim();
  return (
    <li className="min-w-0 rounded-md p-3 ring-1 ring-slate-200">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="min-w-0">
          <p className="font-medium break-words">{mapping.tallyCompany}</p>
          <p className="text-sm break-words text-slate-600">→ {mapping.organizationName ?? mapping.organizationId}</p>
          {booksFrom !== '' && <p className="text-xs text-slate-500">Books from {booksFrom}</p>}
        </div>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" role="switch" aria-label={`Auto-sync ${mapping.tallyCompany}`} checked={mapping.enabled} disabled={saving} onChange={() => void toggle()} />
          Auto-sync
        </label>
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-3 text-sm text-slate-700">
        <label className="flex items-center gap-2">
          Check every
          <input
            type="text"
            inputMode="numeric"
            aria-label="Check every"
            className="w-16 rounded-md px-2 py-1 ring-1 ring-slate-300 disabled:opacity-60"
            value={interval}
            disabled={!mapping.enabled}
            onChange={(event) => setInterval(event.target.value)}
            onBlur={commitInterval}
            onKeyDown={onKeyDown}
          />
          minutes
        </label>
        {busy && (
          <button
            type="button"
            className="rounded-md px-3 py-1 ring-1 ring-slate-300 disabled:opacity-60"
            title="Stop the sync in progress after the current step. Finished months are kept."
            disabled={stopping}
            onClick={() => cancelBooksSync(company)}
          >
            {stopping ? 'Stopping…' : 'Stop'}
          </button>
        )}
      </div>
      <p className={`mt-2 text-sm ${mapping.enabled && !busy && status.lastError !== null ? 'text-red-700' : 'text-slate-600'}`} role="status">
        {statusText(mapping, status, busy)}
      </p>
      {synced && <p className="mt-1 text-sm text-slate-600">{`Last ${synced.charAt(0).toLowerCase()}${synced.slice(1)}`}</p>}
    </li>
  );
}

export function ActiveSyncsSection() {
  const [mappings, setMappings] = useState<SyncMapping[] | null>(null);
  useEffect(() => {
    let current = true;
    const reread = () => {
      loadSettings()
        .then((settings) => current && setMappings(settings.syncMappings))
        .catch((failure: unknown) => console.warn('[auto-sync] could not read the sync mappings', errorText(failure)));
    };
    reread();
    // The selected company's lookup records its mapping when it is connected, so a company the
    // sidebar shows as connected is listed here at once.
    readStoredSettings()
      .then((settings) => (settings.tallyCompany.trim() === '' ? null : organizationForCompany(settings.tallyCompany)))
      .catch((failure: unknown) => console.warn('[auto-sync] could not look up the selected company', errorText(failure)));
    window.addEventListener(booksSyncSettingsEvent, reread);
    return () => {
      current = false;
      window.removeEventListener(booksSyncSettingsEvent, reread);
    };
  }, []);
  return (
    <SettingsCard
      title="Active syncs"
      description="Companies this computer can keep in sync with Zorvane. Turn one on to sync it automatically on the interval you set; it keeps running while the app is open, even when this window is in the background. Turn it off to stop."
    >
      {mappings !== null && mappings.length === 0 && <p className="text-sm text-slate-600">No companies matched yet — load a company in Tally to see it here.</p>}
      {mappings !== null && mappings.length > 0 && (
        <ul className="space-y-3">
          {mappings.map((mapping) => (
            <MappingRow key={syncMappingKey(mapping)} mapping={mapping} />
          ))}
        </ul>
      )}
    </SettingsCard>
  );
}
