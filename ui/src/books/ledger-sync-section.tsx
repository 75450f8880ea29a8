// "Ledgers for the rule agent": the ledger list's status on the platform, "Sync ledgers",
// and the AlterID window of ledger reads.
import { type KeyboardEvent, useEffect, useState, useSyncExternalStore } from 'react';
import { SettingsCard } from '../frame/settings-card';
import { loadSettings, updateSettings } from '../frame/settings';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText, plural } from '../frame/text';
import { isFresh, ledgerStatus, syncLedgers } from './ledger-list';
import { type LedgerListStatus, ledgerSyncState, subscribeLedgerSync } from './ledger-sync-store';
import { dateTimeText } from '../frame/dates';
import { countText } from '../frame/money';

export const defaultLedgerWindow = 50_000;
const lowestWindow = 100;
const highestWindow = 10_000_000;

export const staleWarningText = 'The ledger list is more than 7 days old. Sync ledgers before the rule agent can run.';
export const notSyncedWarningText = 'The ledgers are not synced yet. Sync ledgers before the rule agent can run.';

// What a typed window becomes: digits only, limited to 100 .. 10,000,000; empty is 100.
export function windowFromField(text: string): number {
  const digits = text.replace(/\D/g, '');
  if (digits === '') return lowestWindow;
  return Math.min(highestWindow, Math.max(lowestWindow, Math.round(Number(digits))));
}

export function statusLine(status: LedgerListStatus): string {
  const when = dateTimeText(status.syncedAt);
  const by = status.syncedByName ? ` by ${status.syncedByName}` : '';
  return `Synced ${when}${by} · ${plural(status.ledgerCount, 'ledger', 'ledgers')} · ${plural(status.groupCount, 'group', 'groups')}`;
}

function useLedgerSyncState(company: string) {
  return useSyncExternalStore(subscribeLedgerSync, () => ledgerSyncState(company));
}

function WindowField({ disabled }: { disabled: boolean }) {
  const [text, setText] = useState('');
  const [saved, setSaved] = useState<number | null>(null);
  useEffect(() => {
    let current = true;
    void loadSettings().then((settings) => {
      if (!current) return;
      setSaved(settings.ledgerReadWindow);
      setText(String(settings.ledgerReadWindow));
    });
    return () => {
      current = false;
    };
  }, []);
  const commit = () => {
    const value = windowFromField(text);
    setText(String(value));
    if (value === saved) return;
    setSaved(value);
    updateSettings((settings) => (settings.ledgerReadWindow === value ? null : { ...settings, ledgerReadWindow: value })).catch((failure: unknown) =>
      console.warn('[ledger-sync] could not save the window size', errorText(failure)),
    );
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') commit();
  };
  const title = `AlterIDs per request when ledgers are read from Tally. Lower it if Tally stops answering during a sync. Default ${countText(defaultLedgerWindow)}.`;
  return (
    <label className="flex items-center gap-2 text-sm text-slate-700" title={title}>
      Window size
      <input
        type="text"
        inputMode="numeric"
        aria-label="Window size"
        title={title}
        className="w-32 rounded-md px-2 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-60"
        value={text}
        disabled={disabled || saved === null}
        onChange={(event) => setText(event.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
    </label>
  );
}

export function LedgerSyncSection() {
  const { status: tally } = useTallyStatus();
  const { company } = useCompanies(tally.running);
  const state = useLedgerSyncState(company);
  const [readFailure, setReadFailure] = useState<string | null>(null);

  useEffect(() => {
    if (company.trim() === '') return;
    let current = true;
    setReadFailure(null);
    ledgerStatus(company).catch((failure: unknown) => {
      if (current) setReadFailure(errorText(failure));
    });
    return () => {
      current = false;
    };
  }, [company]);

  if (company.trim() === '') return null;
  const { status, syncing, message } = state;
  const warning = status === undefined || (status !== null && isFresh(status)) ? null : status === null ? notSyncedWarningText : staleWarningText;
  const sync = () => {
    setReadFailure(null);
    syncLedgers(company).catch(() => {
      // The store's message shows the failure.
    });
  };
  return (
    <SettingsCard title="Ledgers for the rule agent">
      {warning && <p className="mb-3 rounded-md bg-amber-50 px-3 py-2 text-sm text-amber-900 ring-1 ring-amber-200">{warning}</p>}
      {status === undefined && readFailure !== null ? (
        <p className="text-sm text-red-700" role="status">
          {readFailure}
        </p>
      ) : (
        <p className="text-sm text-slate-600" role="status">
          {status === undefined ? 'Loading…' : status === null ? 'Not synced yet.' : statusLine(status)}
        </p>
      )}
      <div className="mt-3 flex flex-wrap items-center gap-3">
        <button type="button" className="rounded-md bg-slate-900 px-3 py-1.5 text-sm text-white disabled:opacity-60" disabled={syncing} onClick={sync}>
          {syncing ? 'Syncing…' : 'Sync ledgers'}
        </button>
        <WindowField disabled={syncing} />
      </div>
      {message && <p className="mt-3 text-sm text-slate-700">{message}</p>}
    </SettingsCard>
  );
}
