// "Books in Zorvane": the copy's status on the platform, the runs (a range of months, the
// period loaded in TallyPrime, the whole books, the sweep), cancelling, the finished months
// and the vouchers the platform kept out of the copy.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { invokeCommand } from '../frame/bridge';
import { SettingsCard } from '../frame/settings-card';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText, possessive, plural } from '../frame/text';
import {
  type BooksSyncState,
  booksSyncView,
  cancelBooksSync,
  isBooksRunRunning,
  isBooksRunStopping,
  monthLabel,
  refreshBooksState,
  subscribeBooksSync,
  sweepBooks,
  syncBooksRange,
} from './books-sync';
import { dateTimeText } from '../frame/dates';

const buttonClass = 'rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-60';

function monthKey(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}`;
}

export function syncedLine(state: BooksSyncState): string | null {
  return state.lastSyncedAt ? `Synced ${dateTimeText(state.lastSyncedAt)} · ${plural(state.voucherCount, 'voucher', 'vouchers')}` : null;
}

function useBooksSync(company: string) {
  const view = useSyncExternalStore(subscribeBooksSync, () => booksSyncView(company));
  const running = useSyncExternalStore(subscribeBooksSync, () => isBooksRunRunning(company));
  const stopping = useSyncExternalStore(subscribeBooksSync, () => isBooksRunStopping(company));
  return { view, running, stopping };
}

function Status({ company }: { company: string }) {
  const { view, running, stopping } = useBooksSync(company);
  if (running) {
    return (
      <div className="flex flex-wrap items-center gap-3">
        <p className="text-sm text-slate-600" role="status">
          {view.message ?? 'Syncing…'}
        </p>
        <button
          type="button"
          className={buttonClass}
          title="Stop after the current step. Finished months are kept, and the next sync continues from there."
          disabled={stopping}
          onClick={() => cancelBooksSync(company)}
        >
          {stopping ? 'Cancelling…' : 'Cancel sync'}
        </button>
      </div>
    );
  }
  if (view.state === null && view.stateFailure !== null) {
    return (
      <p className="text-sm text-red-700" role="status">
        {view.stateFailure}
      </p>
    );
  }
  return (
    <p className="text-sm text-slate-600" role="status">
      {(view.state && syncedLine(view.state)) ?? 'Not synced yet.'}
    </p>
  );
}

function MonthsList({ company }: { company: string }) {
  const { view } = useBooksSync(company);
  const months = view.months;
  const skipped = view.state?.skippedVouchers ?? [];
  return (
    <>
      {months.length > 0 && (
        <details className="mt-3 text-sm">
          <summary className="cursor-pointer text-slate-700">{`${months.length} ${months.length === 1 ? 'month' : 'months'} synced`}</summary>
          <ul className="mt-2 space-y-1 text-slate-600">
            {months.map((month) => (
              <li key={month.month} className="flex flex-wrap gap-x-3">
                <span className="font-medium">{monthLabel(month.month)}</span>
                <span>{`${month.vouchers} ${month.vouchers === 1 ? 'voucher' : 'vouchers'}`}</span>
                <span>{dateTimeText(month.syncedAt)}</span>
              </li>
            ))}
          </ul>
        </details>
      )}
      {skipped.length > 0 && (
        <details className="mt-3 text-sm">
          <summary className="cursor-pointer text-slate-700">
            {skipped.length === 1 ? '1 voucher is not in the copy' : `${skipped.length} vouchers are not in the copy`}
          </summary>
          <ul className="mt-2 space-y-1 break-words text-slate-600">
            {skipped.map((voucher) => (
              <li key={voucher.guid}>{`${voucher.label}: ${voucher.reason}`}</li>
            ))}
          </ul>
        </details>
      )}
    </>
  );
}

function MonthField({ label, value, onChange, disabled }: { label: string; value: string; onChange: (value: string) => void; disabled: boolean }) {
  return (
    <label className="flex items-center gap-2 text-sm text-slate-700">
      {label}
      <input
        type="month"
        aria-label={label}
        className="rounded-md px-2 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-60"
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}

export function BooksSyncSection() {
  const { status: tally } = useTallyStatus();
  const { company } = useCompanies(tally.running);
  const { view, running } = useBooksSync(company);
  const [from, setFrom] = useState(() => {
    const today = new Date();
    return monthKey(new Date(today.getFullYear(), today.getMonth() - 2, 1));
  });
  const [to, setTo] = useState(() => monthKey(new Date()));

  useEffect(() => {
    if (company.trim() !== '') void refreshBooksState(company, false);
  }, [company]);

  if (company.trim() === '') return null;
  const openLog = () => {
    invokeCommand('sync_log_reveal').catch((failure: unknown) => console.warn('[books-sync] could not open the sync log', errorText(failure)));
  };
  const monthsInvalid = from === '' || to === '' || from > to;
  return (
    <SettingsCard
      title="Books in Zorvane"
      description={`A read-only copy of ${possessive(company)} vouchers, synced one month at a time. Sync ledgers first. A month that finished stays saved when a later month fails. Start a long sync when nobody is working in Tally.`}
    >
      <Status company={company} />
      <div className="mt-3 flex flex-wrap items-center gap-3">
        <MonthField label="From" value={from} onChange={setFrom} disabled={running} />
        <MonthField label="To" value={to} onChange={setTo} disabled={running} />
        <button
          type="button"
          className="rounded-md bg-slate-900 px-3 py-1.5 text-sm text-white disabled:opacity-60"
          disabled={running || monthsInvalid}
          onClick={() => void syncBooksRange(company, { kind: 'months', from, to })}
        >
          {running ? 'Syncing…' : 'Sync these months'}
        </button>
      </div>
      <div className="mt-3 flex flex-wrap gap-3">
        <button type="button" className={buttonClass} title="Every month of the period loaded in Tally (Alt+F2)" disabled={running} onClick={() => void syncBooksRange(company, { kind: 'loaded' })}>
          Sync the period loaded in Tally
        </button>
        <button type="button" className={buttonClass} title="Every month from the start of the books to the last entry" disabled={running} onClick={() => void syncBooksRange(company, { kind: 'books' })}>
          Sync the whole books
        </button>
      </div>
      <div className="mt-4 rounded-md bg-slate-50 p-3 text-sm text-slate-700 ring-1 ring-slate-200">
        <p>
          To keep this company in sync automatically on a timer, turn it on under <strong>Active syncs</strong>. Backdated changes to older months are found by the
          sweep below.
        </p>
        <div className="mt-3 flex flex-wrap gap-3">
          <button
            type="button"
            className={buttonClass}
            title="One pass over the whole books to find created, changed or deleted vouchers in any month, including backdated ones, and sync only those months"
            disabled={running}
            onClick={() => void sweepBooks(company)}
          >
            Sweep whole books (find backdated changes)
          </button>
          <button type="button" className={buttonClass} title="Open the detailed books-sync log (books-sync.log) in your file browser" onClick={openLog}>
            Open sync log
          </button>
        </div>
      </div>
      {!running && view.message && <p className={`mt-3 text-sm ${view.phase === 'error' ? 'text-red-700' : 'text-slate-700'}`}>{view.message}</p>}
      <MonthsList company={company} />
    </SettingsCard>
  );
}
