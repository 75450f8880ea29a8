// The Inbox page: the files e-mailed to the selected company's organization, on the platform
// and only on this computer, what became of each, and deleting those without a task.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { BulkSelectionBar, useBulkSelection } from '../frame/bulk-selection-bar';
import { organizationForCompany } from '../frame/organizations';
import { PageHeader } from '../frame/page-header';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText } from '../frame/text';
import { useDocumentChanges } from '../documents/document-changes';
import { useEventListener } from '../frame/use-event-listener';
import { buildInboxRows, deleteInboxRows, type InboxRow, inboxStateLabels } from '../intake/inbox-rows';
import { tasksChangedEvent } from '../tasks/task-store';
import { dateTimeText } from '../frame/dates';

export const notConnectedText = 'This company is not connected to a Zorvane organization.';
const deleteWarning = 'Files without a task are deleted from Zorvane (this organization only), and their documents from this computer. Files with a task stay.';

// "" when unknown, "{k} KB" below 1 MiB (at least 1), else "{m.m} MB".
export function sizeText(bytes: number | null): string {
  if (bytes === null) return '';
  if (bytes < 1_048_576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function matchesSearch(row: InboxRow, search: string): boolean {
  const text = search.trim().toLowerCase();
  if (text === '') return true;
  return [row.filename, row.subject, row.sender].some((field) => field.toLowerCase().includes(text));
}

function receivedText(receivedAt: string): string {
  const time = new Date(receivedAt);
  return Number.isNaN(time.getTime()) ? receivedAt : dateTimeText(time);
}

// Rows drawn at first, and added per frame after: a long list paints its first rows at once.
export const rowsPerStep = 300;

function useGrowingLimit<T>(list: readonly T[]): number {
  const [state, setState] = useState({ list, limit: rowsPerStep });
  if (state.list !== list) setState({ list, limit: rowsPerStep });
  const limit = state.list === list ? state.limit : rowsPerStep;
  useEffect(() => {
    if (limit >= list.length) return;
    const frame = requestAnimationFrame(() => setState((current) => (current.list === list ? { list, limit: current.limit + rowsPerStep } : current)));
    return () => cancelAnimationFrame(frame);
  }, [limit, list]);
  return limit;
}

// One row; drawn again only when it or its choice changes, so adding rows stays cheap.
const InboxTableRow = memo(function InboxTableRow({
  row,
  selecting,
  chosen,
  onToggle,
}: {
  row: InboxRow;
  selecting: boolean;
  chosen: boolean;
  onToggle: (id: string, on: boolean) => void;
}) {
  const received = receivedText(row.receivedAt);
  return (
    <tr className="border-b border-slate-100" data-testid="inbox-row">
      {selecting && (
        <td className="py-2">
          <input
            type="checkbox"
            aria-label={`Choose ${row.filename}`}
            disabled={row.state === 'task'}
            checked={chosen}
            onChange={(event) => onToggle(row.id, event.currentTarget.checked)}
          />
        </td>
      )}
      <td className="truncate py-2 pr-3" title={row.filename}>
        {row.filename}
      </td>
      <td className="truncate py-2 pr-3" title={row.sender}>
        {row.sender}
      </td>
      <td className="truncate py-2 pr-3" title={row.subject}>
        {row.subject}
      </td>
      <td className="truncate py-2 pr-3" title={received}>
        {received}
      </td>
      <td className="py-2 pr-3 whitespace-nowrap">{sizeText(row.sizeBytes)}</td>
      <td className="py-2 break-words">{inboxStateLabels[row.state]}</td>
    </tr>
  );
});

type Listing = { rows: InboxRow[]; organizationId: string | null; error: string | null };

export default function InboxPage() {
  const { status } = useTallyStatus();
  const { company } = useCompanies(status.running);
  const [listing, setListing] = useState<Listing>({ rows: [], organizationId: null, error: null });
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const selection = useBulkSelection();
  const generation = useRef(0);

  const load = useCallback(async () => {
    const run = ++generation.current;
    if (company.trim() === '') {
      setListing({ rows: [], organizationId: null, error: null });
      setLoading(false);
      return;
    }
    setLoading(true);
    let next: Listing;
    try {
      const organization = await organizationForCompany(company);
      next = organization
        ? { rows: await buildInboxRows(company, organization.id), organizationId: organization.id, error: null }
        : { rows: [], organizationId: null, error: notConnectedText };
    } catch (failure) {
      console.warn('[inbox] could not list the emailed files', errorText(failure));
      next = { rows: [], organizationId: null, error: errorText(failure) };
    }
    if (run !== generation.current) return;
    setListing(next);
    setLoading(false);
  }, [company]);

  useEffect(() => {
    void load();
  }, [load]);
  useEventListener(tasksChangedEvent, () => void load());
  // A file the intake imported, here or in another window, and each change of its reading.
  useDocumentChanges(() => void load());

  const shown = useMemo(() => listing.rows.filter((row) => matchesSearch(row, search)), [listing.rows, search]);
  const deletable = useMemo(() => shown.filter((row) => row.state !== 'task').map((row) => row.id), [shown]);
  const drawn = useGrowingLimit(shown);

  const onDelete = async (ids: string[]) => {
    if (listing.organizationId === null) return;
    const chosen = new Set(ids);
    setMessage(await deleteInboxRows(listing.rows.filter((row) => chosen.has(row.id)), listing.organizationId));
    await load();
  };

  const noCompany = company.trim() === '';
  const emptyText = loading ? 'Loading…' : search.trim() !== '' ? 'No matching files.' : 'No emailed files.';
  return (
    <div className="flex h-full min-w-0 flex-col">
      <PageHeader title="Inbox" />
      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-auto p-4">
        <p className="text-sm text-slate-600">
          Files emailed to {noCompany ? 'this company' : company}: on Zorvane, and the ones only this computer still has.
        </p>
        <div className="flex flex-wrap items-center gap-3">
          <input
            type="search"
            value={search}
            placeholder="Search by file name, subject or sender"
            aria-label="Search emailed files"
            className="w-80 max-w-full rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300"
            onChange={(event) => setSearch(event.currentTarget.value)}
          />
          <span className="text-sm text-slate-500" data-testid="inbox-count">
            {shown.length} {shown.length === 1 ? 'file' : 'files'}
          </span>
          <BulkSelectionBar selection={selection} listedIds={deletable} noun={{ one: 'file', many: 'files' }} warning={deleteWarning} onDelete={onDelete} />
          <button
            type="button"
            className="ml-auto rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-50"
            disabled={loading || noCompany}
            onClick={() => {
              setMessage(null);
              void load();
            }}
          >
            {loading ? 'Loading…' : 'Refresh'}
          </button>
        </div>
        {listing.error !== null && (
          <p role="alert" className="rounded-md bg-red-50 px-3 py-2 text-sm text-red-800">
            {listing.error}
          </p>
        )}
        {message !== null && (
          <p role="status" className="rounded-md bg-slate-50 px-3 py-2 text-sm text-slate-700">
            {message}
          </p>
        )}
        <div className="min-w-0 overflow-x-auto">
          {/* Fixed columns: a row added to a long table does not lay the whole table out again. */}
          {/* Narrow enough for a small window or a zoomed one: long texts are cut with their
              title, and the state wraps rather than being cut. */}
          <table className="w-full min-w-[36rem] table-fixed text-left text-sm">
            <colgroup>
              {selection.active && <col className="w-8" />}
              <col className="w-[24%]" />
              <col className="w-[16%]" />
              <col className="w-[18%]" />
              <col className="w-[17%]" />
              <col className="w-[9%]" />
              <col className="w-[16%]" />
            </colgroup>
            <thead className="border-b border-slate-200 text-xs text-slate-500">
              <tr>
                {selection.active && <th className="w-8 py-2" aria-label="Chosen" />}
                <th className="py-2 pr-3 font-medium">File</th>
                <th className="py-2 pr-3 font-medium">From</th>
                <th className="py-2 pr-3 font-medium">Subject</th>
                <th className="py-2 pr-3 font-medium">Received</th>
                <th className="py-2 pr-3 font-medium">Size</th>
                <th className="py-2 font-medium">Status</th>
              </tr>
            </thead>
            <tbody>
              {shown.length === 0 ? (
                <tr>
                  <td colSpan={selection.active ? 7 : 6} className="py-6 text-center text-slate-500">
                    {emptyText}
                  </td>
                </tr>
              ) : (
                shown.slice(0, drawn).map((row) => (
                  <InboxTableRow key={row.id} row={row} selecting={selection.active} chosen={selection.ids.has(row.id)} onToggle={selection.toggle} />
                ))
              )}
            </tbody>
          </table>
        </div>
      </div>
    </div>
  );
}
