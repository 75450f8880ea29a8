// The Vouchers page: the selected company's vouchers for a ledger, a group or the whole
// period, filtered like a spreadsheet, saved as CSV, their documents seen and attached, a
// party or counter-party moved to another ledger, and numbered vouchers deleted from
// TallyPrime (each delete naming the company the list was read for).
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { LoaderCircle, Trash2 } from 'lucide-react';
import { type DocumentView, documentsVersion, subscribeDocumentsChanged } from '../documents/document-client';
import { DocumentDetailSheet } from '../documents/document-detail-sheet';
import { invokeCommand } from '../frame/bridge';
import { DateField } from '../frame/date-field';
import { compactOf, compactToIso, compactToSlashed, isoToCompact } from '../frame/dates';
import { Modal } from '../frame/modal';
import { formatMoney } from '../frame/money';
import { PageHeader } from '../frame/page-header';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { savedText, saveTextFile } from '../frame/file-choice';
import { errorText } from '../frame/text';
import { LedgerPicker } from '../statements/ledger-picker';
import { AttachDocumentDialog } from '../vouchers/attach-document-dialog';
import { AttachedDocumentsSheet } from '../vouchers/attached-documents-sheet';
import { GroupPicker } from '../vouchers/group-picker';
import {
  type CompanyBooks,
  countDocuments,
  currencyReadThisRun,
  fetchVoucherLines,
  knownBooksFrom,
  knownCurrency,
  LatestOnly,
  readBooksFrom,
  readCompanyBooks,
  readCurrency,
  type VoucherLines,
} from '../vouchers/voucher-fetch';
import {
  allTypes,
  amountBound,
  buildRows,
  type ColumnFilters,
  deleteKey,
  deletePlan,
  deleteSummary,
  failureText,
  filterRows,
  financialYearOf,
  hasColumnFilter,
  isNumbered,
  ledgersText,
  localToday,
  netOfRows,
  noColumnFilters,
  nextSort,
  previousFinancialYearOf,
  type SortKey,
  sortRows,
  type SortState,
  valueList,
  type ValueColumn,
  voucherTypes,
  vouchersCsv,
  vouchersText,
  type VoucherTableRow,
  withDocumentCounts,
  withValueFilter,
} from '../vouchers/voucher-rows';
import { type TableActions, VouchersTable } from '../vouchers/vouchers-table';

const quickGroups = [
  ['Expenses', 'expenses'],
  ['Sales', 'sales'],
  ['Bank', 'bank'],
  ['Cash', 'cash'],
  ['Debtors', 'debtors'],
  ['Creditors', 'creditors'],
] as const;

const noBooks: CompanyBooks = { ledgers: [], groups: [], baseTypes: new Map(), error: null };
const noCounts: ReadonlyMap<string, number> = new Map();
const introText =
  'Vouchers for the selected period load automatically. Pick a ledger or group to narrow the list. Narration, voucher type, and minimum amount filter the table after Tally returns rows.';
// Said under "Min amount" while its text is no number (the filter is then off).
export const minAmountText = 'Enter a number, such as 5000.';
const truncatedText = 'Showing the first 500 vouchers. Narrow the dates or pick a single ledger so narration and other filters are applied to a complete set.';

interface Fetched extends VoucherLines {
  // The company the lines were read for: deletes and changes name it.
  company: string;
  // The ledger and group they were read for: the caption describes the rows shown, also
  // while a newer read for another scope runs.
  ledger: string | null;
  group: string | null;
}

export function scopeText(ledger: string | null, group: string | null, fetched: Pick<Fetched, 'resolvedGroups' | 'ledgerCount'> | null): string {
  if (ledger) return ledger;
  if (fetched?.resolvedGroups && fetched.resolvedGroups.length > 0) return `${fetched.resolvedGroups.join(', ')}${fetched.ledgerCount !== null ? ` · ${ledgersText(fetched.ledgerCount)}` : ''}`;
  if (group) return group;
  return 'All vouchers';
}

function useDocumentsVersion(): number {
  return useSyncExternalStore(subscribeDocumentsChanged, documentsVersion);
}

type Dialog = { kind: 'attach'; row: VoucherTableRow; back: boolean } | { kind: 'sheet'; row: VoucherTableRow } | { kind: 'document'; row: VoucherTableRow; document: DocumentView } | null;

export default function VouchersPage() {
  const { status } = useTallyStatus();
  const { company: selectedCompany } = useCompanies(status.running);
  const company = selectedCompany.trim();
  const running = status.running;

  const [books, setBooks] = useState<CompanyBooks>(noBooks);
  // The first day of the books and the currency, each for the company it was read for: the
  // period fields show the period read, and the amounts are drawn in the company's currency
  // from the first paint. Known at once when the frame, an earlier visit or an earlier run
  // read them.
  const [booksFrom, setBooksFrom] = useState<{ company: string; day: string | null } | null>(() => {
    const day = knownBooksFrom(company);
    return day ? { company, day } : null;
  });
  const [currency, setCurrency] = useState<{ company: string; name: string | null } | null>(() => {
    const name = knownCurrency(company);
    return name !== undefined ? { company, name } : null;
  });
  const [ledger, setLedger] = useState<string | null>(null);
  const [group, setGroup] = useState<string | null>(null);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [toolbar, setToolbar] = useState({ voucherType: allTypes, minAmount: '', narration: '' });
  const [filters, setFilters] = useState<ColumnFilters>(noColumnFilters);
  const [sort, setSort] = useState<SortState>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());

  const [fetched, setFetched] = useState<Fetched | null>(null);
  const [loading, setLoading] = useState(false);
  // The company whose first read has settled: the pickers' lists are read after it.
  const [firstRead, setFirstRead] = useState<string | null>(null);
  const [fetchError, setFetchError] = useState<string | null>(null);
  const [counts, setCounts] = useState<ReadonlyMap<string, number>>(new Map());
  const [actionError, setActionError] = useState<string | null>(null);
  const [changingKey, setChangingKey] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<{ open: boolean; running: boolean; progress: string }>({ open: false, running: false, progress: '' });
  const [saving, setSaving] = useState(false);
  // What the last CSV export saved, and where.
  const [savedNote, setSavedNote] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const latest = useRef(new LatestOnly());
  const countLatest = useRef(new LatestOnly());
  const docsVersion = useDocumentsVersion();

  // A new scope starts with no column filter, no sort and nothing selected.
  useEffect(() => {
    setFilters(noColumnFilters);
    setSort(null);
    setSelected(new Set());
  }, [ledger, group, from, to, company]);

  const periodKnown = booksFrom?.company === company;
  const firstDay = periodKnown ? booksFrom.day : null;
  // The currency read for this company, else the one kept from an earlier run; until one is
  // known the rows wait (they are never drawn in another form first).
  const keptCurrency = useMemo(() => (currency?.company === company ? currency.name : knownCurrency(company)), [company, currency]);
  const currencyKnown = keptCurrency !== undefined;
  const currencyName = keptCurrency ?? null;
  // Empty fields read the whole books, from their first day to today: the fields show that
  // period and the read asks for it (TallyPrime then needs no call to say when the books
  // begin). Unknown, both stay empty and the back end finds the first day.
  const today = compactOf(localToday());
  const shownFrom = from || (firstDay ?? '');
  const shownTo = to || (firstDay ? today : '');

  const fetchNow = useCallback(async () => {
    if (company === '') {
      setFetchError('Select a company first');
      return;
    }
    if (!running) {
      latest.current.start();
      setFetched(null);
      setFetchError('Start TallyPrime and select this company to load vouchers.');
      return;
    }
    setLoading(true);
    setFetchError(null);
    const scope = { company, ledger, group, from: shownFrom || null, to: shownTo || null };
    try {
      const outcome = await latest.current.run(() => fetchVoucherLines(scope));
      if (outcome.dropped) return;
      setFetched({ ...outcome.value, company, ledger, group });
    } catch (failure) {
      // A failure of a read a newer one replaced is dropped by `run`.
      setFetched({ lines: [], resolvedGroups: null, ledgerCount: null, truncated: false, company, ledger, group });
      setFetchError(errorText(failure));
    }
    setLoading(false);
    setFirstRead((done) => (done === company ? done : company));
  }, [company, running, ledger, group, shownFrom, shownTo]);

  // The first day of the books, when the frame has not read it yet.
  useEffect(() => {
    if (company === '' || periodKnown) return;
    let stopped = false;
    void readBooksFrom(company).then((day) => !stopped && setBooksFrom({ company, day }));
    return () => {
      stopped = true;
    };
  }, [company, periodKnown]);

  // The vouchers, once the period is known. TallyPrime answers one call at a time, so the
  // pickers' lists wait for the first rows; so does the currency when one is kept.
  useEffect(() => {
    if (running && company !== '' && periodKnown) void fetchNow();
    else if (!running) {
      // Whatever is still being read is dropped with the list.
      latest.current.start();
      setFetched(null);
      setLoading(false);
    }
  }, [fetchNow, running, company, periodKnown]);

  // The ledgers and groups of the pickers, once the first vouchers are in.
  useEffect(() => {
    if (!running || company === '') {
      setBooks(noBooks);
      return;
    }
    if (firstRead !== company) return;
    let stopped = false;
    void readCompanyBooks(company).then((read) => !stopped && setBooks(read));
    return () => {
      stopped = true;
    };
  }, [company, running, firstRead]);

  // The currency (two TallyPrime calls): with none known it is asked for at once, beside the
  // vouchers, and the rows wait for it; one kept from an earlier run is asked for again after
  // the pickers' lists. Once per company while the page is open.
  const currencyAsked = useRef<string | null>(null);
  useEffect(() => {
    if (!running || company === '' || currencyAsked.current === company || currencyReadThisRun(company)) return;
    if (currencyKnown && firstRead !== company) return;
    currencyAsked.current = company;
    void readCurrency(company).then((name) => currencyAsked.current === company && setCurrency({ company, name }));
  }, [company, running, currencyKnown, firstRead]);

  // Linked documents, after each fetch and on every documents-changed signal. Gathering the
  // identities of a long list takes a while, so it waits until the rows have been drawn.
  useEffect(() => {
    if (!fetched || fetched.lines.length === 0) {
      setCounts(new Map());
      return;
    }
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        void countLatest.current.run(() => countDocuments(fetched.company, fetched.lines)).then((outcome) => {
          if (!outcome.dropped) setCounts(outcome.value);
        });
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [fetched, docsVersion]);

  const lineRows = useMemo(() => buildRows(fetched?.lines ?? [], noCounts), [fetched]);
  const rows = useMemo(() => withDocumentCounts(lineRows, counts), [lineRows, counts]);
  const filtered = useMemo(() => filterRows(rows, toolbar, filters, books.baseTypes), [rows, toolbar, filters, books.baseTypes]);
  const shown = useMemo(() => sortRows(filtered, sort), [filtered, sort]);
  const plan = useMemo(() => deletePlan(shown, selected), [shown, selected]);
  const net = useMemo(() => netOfRows(shown), [shown]);
  const numberedShown = useMemo(() => shown.filter((row) => isNumbered(row.line)), [shown]);
  const chosenShown = useMemo(() => numberedShown.filter((row) => selected.has(row.key)).length, [numberedShown, selected]);

  const valueFilters = useMemo(
    () => ({
      values: (column: ValueColumn) => valueList(rows, toolbar, filters, column),
      setValues: (column: ValueColumn, allowed: ReadonlySet<string> | null, present: string[]) => setFilters((current) => withValueFilter(current, column, allowed, present)),
    }),
    [rows, toolbar, filters],
  );

  const changeLedger = useCallback(
    async (row: VoucherTableRow, fromLedger: string, toLedger: string) => {
      if (fromLedger.trim() === '' || toLedger.trim() === '' || fromLedger.trim().toLowerCase() === toLedger.trim().toLowerCase()) return;
      setActionError(null);
      if (!isNumbered(row.line)) {
        setActionError('This voucher has no number, so Tally cannot alter it.');
        return;
      }
      setChangingKey(row.key);
      try {
        const result = await invokeCommand<{ ok: boolean; message: string }>('tally_replace_voucher_ledger', {
          company: fetched?.company ?? company,
          date: row.line.date,
          voucherType: row.line.voucherType,
          voucherNumber: (row.line.voucherNumber ?? '').trim(),
          fromLedger,
          toLedger,
          from: shownFrom || null,
          to: shownTo || null,
        });
        if (!result.ok) setActionError(result.message);
        else void fetchNow();
      } catch (failure) {
        setActionError(errorText(failure));
      } finally {
        setChangingKey(null);
      }
    },
    [fetched, company, shownFrom, shownTo, fetchNow],
  );

  const actions = useMemo<TableActions>(
    () => ({
      onToggle: (key, on) =>
        setSelected((current) => {
          const next = new Set(current);
          if (on) next.add(key);
          else next.delete(key);
          return next;
        }),
      onChangeLedger: (row, fromLedger, toLedger) => void changeLedger(row, fromLedger, toLedger),
      onDocs: (row) => setDialog(row.docCount > 0 ? { kind: 'sheet', row } : { kind: 'attach', row, back: false }),
    }),
    [changeLedger],
  );

  const onSort = useCallback((key: SortKey) => setSort((current) => nextSort(current, key)), []);
  const onToggleAll = useCallback(
    (on: boolean) =>
      setSelected((current) => {
        const next = new Set(current);
        for (const row of numberedShown) {
          if (on) next.add(row.key);
          else next.delete(row.key);
        }
        return next;
      }),
    [numberedShown],
  );

  const runDelete = async () => {
    const list = plan;
    const deleteCompany = fetched?.company ?? company;
    setDeleting({ open: true, running: true, progress: '' });
    setActionError(null);
    let ok = 0;
    const failures: string[] = [];
    for (const [index, row] of list.entries()) {
      setDeleting({ open: true, running: true, progress: `Deleting ${index + 1} of ${list.length}…` });
      try {
        const result = await invokeCommand<{ ok: boolean; message: string }>('tally_delete_voucher', {
          params: { date: row.line.date, voucherType: row.line.voucherType, voucherNumber: (row.line.voucherNumber ?? '').trim() },
          company: deleteCompany,
        });
        if (result.ok) ok += 1;
        else failures.push(failureText(row, result.message));
      } catch (failure) {
        failures.push(failureText(row, errorText(failure)));
      }
    }
    setDeleting({ open: false, running: false, progress: '' });
    setSelected(new Set());
    setActionError(deleteSummary(ok, list.length, failures));
    void fetchNow();
  };

  const saveCsv = async () => {
    setSaving(true);
    setActionError(null);
    setSavedNote(null);
    try {
      const saved = await saveTextFile({ suggestedName: 'vouchers.csv', contents: vouchersCsv(shown), mediaType: 'text/csv;charset=utf-8', filters: [{ name: 'CSV', extensions: ['csv'] }] });
      if (saved) setSavedNote(savedText(saved));
    } catch (failure) {
      setActionError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  // The rows shown are those of the last read: while a newer one runs they stay, marked
  // outdated, and the caption keeps describing them.
  const scope = fetched ? scopeText(fetched.ledger, fetched.group, fetched) : scopeText(ledger, group, null);
  const outdated = loading && fetched !== null;
  const minAmountWrong = toolbar.minAmount.trim() !== '' && amountBound(toolbar.minAmount) === null;
  const body = () => {
    if (actionError) return <p role="alert" className="rounded-md bg-red-50 px-3 py-2 text-sm text-red-800">{actionError}</p>;
    if (savedNote)
      return (
        <p role="status" className="rounded-md bg-emerald-50 px-3 py-2 text-sm text-emerald-900" data-testid="csv-saved">
          {savedNote}
        </p>
      );
    return null;
  };
  let main: ReactNode;
  if (!running) main = <p className="text-sm text-slate-600">Start TallyPrime and select a company to query vouchers.</p>;
  else if (fetchError) main = <p role="alert" className="rounded-md bg-red-50 px-3 py-2 text-sm text-red-800">{fetchError}</p>;
  else if (books.error) main = <p role="alert" className="rounded-md bg-red-50 px-3 py-2 text-sm text-red-800">{books.error}</p>;
  else if ((loading && rows.length === 0) || (fetched && fetched.lines.length > 0 && !currencyKnown)) main = <p className="text-sm text-slate-500">Loading vouchers…</p>;
  else if (fetched && fetched.lines.length === 0 && !outdated) main = <p className="text-sm text-slate-500">{fetched.ledger || fetched.group ? `No vouchers match these filters in ${scope}.` : 'No vouchers in this period.'}</p>;
  else if (!fetched) main = <p className="text-sm text-slate-500">{introText}</p>;
  else
    main = (
      <>
        <div className="flex flex-wrap items-center gap-3 text-sm" data-testid="table-bar">
          <span className="font-medium">{selected.size > 0 ? `${chosenShown} selected` : scope}</span>
          <span className="text-slate-600" data-testid="table-total">
            {vouchersText(shown.length)} · {formatMoney(net.amount, { currency: currencyName })}
            {net.side ? ` ${net.side}` : ''}
          </span>
          {outdated && (
            <span role="status" className="flex items-center gap-1 text-slate-500" data-testid="vouchers-outdated">
              <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
              Loading vouchers…
            </span>
          )}
          {selected.size > 0 && (
            <button type="button" className="rounded px-2 py-0.5 ring-1 ring-slate-300" onClick={() => setSelected(new Set())}>
              Clear selection
            </button>
          )}
          {hasColumnFilter(filters) && (
            <button type="button" className="rounded px-2 py-0.5 ring-1 ring-slate-300" onClick={() => setFilters(noColumnFilters)}>
              Clear column filters
            </button>
          )}
        </div>
        <VouchersTable
          outdated={outdated}
          rows={shown}
          selected={selected}
          running={running}
          changingKey={changingKey}
          ledgers={books.ledgers}
          currency={currencyName}
          actions={actions}
          filters={filters}
          onFilters={setFilters}
          valueFilters={valueFilters}
          sort={sort}
          onSort={onSort}
          allChosen={numberedShown.length > 0 && chosenShown === numberedShown.length}
          someChosen={chosenShown > 0}
          onToggleAll={onToggleAll}
        />
        {fetched.truncated && <p className="text-xs text-slate-500">{truncatedText}</p>}
      </>
    );

  const off = !running;
  const dateInput = (label: string, value: string, set: (value: string) => void) => (
    <div className="w-36">
      <DateField label={label} value={compactToIso(value) ?? ''} disabled={off} onChange={(iso) => set(isoToCompact(iso) ?? '')} />
    </div>
  );
  const setRange = ({ from: start, to: end }: { from: string; to: string }) => {
    setFrom(start);
    setTo(end);
  };

  return (
    <div className="flex h-full min-w-0 flex-col">
      <PageHeader title="Vouchers">
        {fetched && (
          <span className="rounded-full bg-slate-100 px-2 py-0.5 text-xs" data-testid="vouchers-badge">
            {shown.length}
            {shown.length !== rows.length ? ` / ${rows.length}` : ''}
          </span>
        )}
        {plan.length > 0 && (
          <button
            type="button"
            className="flex items-center gap-1 rounded-md bg-red-700 px-3 py-1 text-sm text-white disabled:opacity-50"
            disabled={deleting.running || off}
            onClick={() => setDeleting({ open: true, running: false, progress: '' })}
          >
            <Trash2 className="size-4" aria-hidden="true" />
            Delete {plan.length}
          </button>
        )}
        <button type="button" className="rounded-md px-3 py-1 text-sm ring-1 ring-slate-300 disabled:opacity-50" disabled={saving || shown.length === 0} onClick={() => void saveCsv()}>
          CSV
        </button>
      </PageHeader>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-hidden p-4">
        <p className="text-sm text-slate-600">
          Query Tally vouchers by ledger, group, date, and narration{company !== '' ? ` · ${company}` : ''}
        </p>
        <div className="flex flex-wrap items-end gap-3 text-sm">
          <div className="flex w-56 flex-col gap-1">
            <span className="font-medium">Ledger</span>
            <LedgerPicker
              ledgers={books.ledgers}
              value={ledger}
              placeholder="Any ledger…"
              label="Ledger"
              disabled={off}
              onChange={(name) => {
                setLedger(name);
                if (name) setGroup(null);
              }}
            />
          </div>
          <div className="flex w-56 flex-col gap-1">
            <span className="font-medium">Group</span>
            <GroupPicker
              groups={books.groups}
              value={group}
              disabled={off}
              onChange={(name) => {
                setGroup(name);
                if (name) setLedger(null);
              }}
            />
          </div>
          {dateInput('From date', shownFrom, setFrom)}
          {dateInput('To date', shownTo, setTo)}
          <button type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300 disabled:opacity-50" disabled={off} onClick={() => setRange(financialYearOf(localToday()))}>
            This FY
          </button>
          <button type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300 disabled:opacity-50" disabled={off} onClick={() => setRange(previousFinancialYearOf(localToday()))}>
            Previous FY
          </button>
          <button type="button" className="rounded-md bg-slate-900 px-3 py-1.5 text-white disabled:opacity-50" disabled={off || loading} onClick={() => void fetchNow()}>
            Fetch
          </button>
        </div>
        <div className="flex flex-wrap items-center gap-2 text-sm" role="group" aria-label="Quick groups">
          {quickGroups.map(([label, alias]) => (
            <button
              key={alias}
              type="button"
              aria-pressed={group === alias}
              disabled={off}
              className={`rounded-full px-3 py-0.5 ring-1 disabled:opacity-50 ${group === alias ? 'bg-slate-900 text-white ring-slate-900' : 'ring-slate-300'}`}
              onClick={() => {
                setGroup(group === alias ? null : alias);
                if (group !== alias) setLedger(null);
              }}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="flex flex-wrap items-end gap-3 text-sm">
          <label className="flex flex-col gap-1">
            <span className="font-medium">Narration</span>
            <input type="search" placeholder="Contains…" disabled={off} value={toolbar.narration} onChange={(event) => setToolbar({ ...toolbar, narration: event.currentTarget.value })} className="w-56 rounded-md border border-slate-300 px-2 py-1" />
          </label>
          <label className="flex flex-col gap-1">
            <span className="font-medium">Voucher type</span>
            <select disabled={off} value={toolbar.voucherType} onChange={(event) => setToolbar({ ...toolbar, voucherType: event.currentTarget.value })} className="rounded-md border border-slate-300 px-2 py-1">
              {voucherTypes.map((type) => (
                <option key={type}>{type}</option>
              ))}
            </select>
          </label>
          <label className="flex flex-col gap-1">
            <span className="font-medium">Min amount</span>
            <input
              type="text"
              inputMode="decimal"
              placeholder="Any"
              disabled={off}
              value={toolbar.minAmount}
              aria-invalid={minAmountWrong}
              aria-describedby={minAmountWrong ? 'vouchers-min-amount-note' : undefined}
              onChange={(event) => setToolbar({ ...toolbar, minAmount: event.currentTarget.value })}
              className="w-32 rounded-md border border-slate-300 px-2 py-1 aria-[invalid=true]:border-red-500"
            />
            {minAmountWrong && (
              <span id="vouchers-min-amount-note" role="alert" className="text-xs text-red-700">
                {minAmountText}
              </span>
            )}
          </label>
        </div>
        {body()}
        {main}
      </div>
      {deleting.open && (
        <DeleteDialog plan={plan} currency={currencyName} running={deleting.running} progress={deleting.progress} onCancel={() => setDeleting({ open: false, running: false, progress: '' })} onDelete={() => void runDelete()} />
      )}
      <AttachDocumentDialog
        open={dialog?.kind === 'attach'}
        company={fetched?.company ?? (company || null)}
        currency={currencyName}
        voucher={dialog?.kind === 'attach' ? dialog.row.line : null}
        onAttached={() => setDialog((current) => (current?.kind === 'attach' && current.back ? { kind: 'sheet', row: current.row } : current))}
        onClose={() => setDialog((current) => (current?.kind === 'attach' ? null : current))}
      />
      <AttachedDocumentsSheet
        open={dialog?.kind === 'sheet'}
        company={fetched?.company ?? (company || null)}
        currency={currencyName}
        voucher={dialog?.kind === 'sheet' ? dialog.row.line : null}
        onClose={() => setDialog(null)}
        onOpenDocument={(document) => dialog?.kind === 'sheet' && setDialog({ kind: 'document', row: dialog.row, document })}
        onAttachAnother={() => dialog?.kind === 'sheet' && setDialog({ kind: 'attach', row: dialog.row, back: true })}
      />
      <DocumentDetailSheet
        open={dialog?.kind === 'document'}
        document={dialog?.kind === 'document' ? dialog.document : null}
        onOpenChange={(open) => {
          if (!open) setDialog((current) => (current?.kind === 'document' ? { kind: 'sheet', row: current.row } : current));
        }}
      />
    </div>
  );
}

function DeleteDialog({ plan, currency, running, progress, onCancel, onDelete }: { plan: readonly VoucherTableRow[]; currency: string | null; running: boolean; progress: string; onCancel(): void; onDelete(): void }) {
  const n = plan.length;
  return (
    <Modal title={`Delete ${n} voucher${n === 1 ? '' : 's'} from Tally?`} role="alertdialog" busy={running} onClose={onCancel}>
      <div className="flex flex-col gap-3 text-sm">
        <p>
          This permanently removes {n === 1 ? 'it' : 'them'} from Tally and cannot be undone. Tally records the delete in its Edit Log. Prefer Cancel or a reversal if these books are already reported.
        </p>
        <ul className="flex flex-col gap-0.5 text-slate-700" aria-label="Vouchers to delete">
          {plan.slice(0, 8).map((row) => (
            <li key={deleteKey(row.line)}>
              {compactToSlashed(row.date)} · {row.voucher} {(row.line.voucherNumber ?? '').trim()} · {formatMoney(row.amount, { currency })}
            </li>
          ))}
          {n > 8 && <li>+{n - 8} more</li>}
        </ul>
        {progress && <p role="status">{progress}</p>}
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300 disabled:opacity-50" disabled={running} onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="rounded-md bg-red-700 px-3 py-1.5 text-white disabled:opacity-50" disabled={running} onClick={onDelete}>
            {running ? 'Deleting…' : `Delete ${n}`}
          </button>
        </div>
      </div>
    </Modal>
  );
}
