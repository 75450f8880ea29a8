// The statement mapping panel: the account ledger picked, the rows already in TallyPrime
// found, each row's counterparty set (by hand, by the suggestion run or by Ketrin), and the
// postable rows handed to the host to post. The panel keeps no statement of its own: every
// change of the rows or the account ledger goes to the host, which stores it.
//
// Results that arrive later (a matching read, a suggestion) apply to the rows as they stand
// then, by id; a counterparty the user picked meanwhile stays.
import { lazy, memo, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { type AccountKind, accountKindOf, isPostable, type StatementExtraction, type StatementRow } from './statement-artifact';
import type { TransactionRow } from '../documents/voucher-matching';
import { invokeCommand } from '../frame/bridge';
import { compactToSlashed } from '../frame/dates';
import { formatMoney } from '../frame/money';
import { SidePanel } from '../frame/side-panel';
import { errorText } from '../frame/text';
import type { Suggestion } from './counterparty-stages';
import type { SuggestRoute } from './counterparty-suggestion';
import { LedgerPicker } from './ledger-picker';
import { type PanelPostRequest, statementKey } from './statement-host';
import {
  accountLedgerChoices,
  applyMatches,
  bankAccountLedgers,
  type CardEntry,
  cardEntryKey,
  cardEntryOf,
  counterpartyChoices,
  type DirectionFilter,
  type DuplicateOf,
  type GroupDto,
  isSettled,
  type LedgerDto,
  linkableEntries,
  matchCardCredits,
  matchingKey,
  matchRowsToVouchers,
  nextSort,
  plural,
  shownRows,
  type SortKey,
  type SortState,
  sortRows,
  type StatusFilter,
  widenedRange,
} from './statement-matching';

const KetrinSuggestDialog = lazy(() => import('./ketrin-dialog'));

export type PanelRow = StatementRow & { suggestReason?: string | null };

export interface StatementPanelProps {
  statement: StatementExtraction;
  posting: boolean;
  // The host's line (a failed save or post).
  hostError?: string | null;
  onClose(): void;
  onRowsChanged(rows: StatementRow[]): void;
  onLedgerChanged(ledger: string | null): void;
  onPost(request: PanelPostRequest): void;
}

type MatchState = { state: 'idle' } | { state: 'running' } | { state: 'failed'; message: string } | { state: 'done' };

interface Masters {
  ledgers: LedgerDto[];
  groups: GroupDto[];
}

// The company's ledgers and groups, read again when the company changes.
function useMasters(company: string | null) {
  const [masters, setMasters] = useState<Masters | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    setMasters(null);
    setError(null);
    (async () => {
      const [ledgers, groups] = await Promise.all([
        invokeCommand<LedgerDto[]>('tally_get_ledgers', { company }),
        invokeCommand<GroupDto[]>('tally_get_groups', { company }).catch(() => [] as GroupDto[]),
      ]);
      if (current) setMasters({ ledgers: Array.isArray(ledgers) ? ledgers : [], groups: Array.isArray(groups) ? groups : [] });
    })().catch((failure: unknown) => current && setError(errorText(failure)));
    return () => {
      current = false;
    };
  }, [company]);
  return { masters, error };
}

const amountText = (value: number, currency: string | undefined) => formatMoney(value, { currency: currency ?? null, missing: '—' });

export function StatementPanel(props: StatementPanelProps) {
  const { statement, posting } = props;
  const cardMode = statement.docType === 'credit_card_statement';
  const kind: AccountKind = accountKindOf(statement);
  const company = (statement.company ?? '').trim() || null;
  const accountLedger = (statement.bankLedger ?? '').trim() || null;
  const currency = statement.meta?.currency;
  const rows = statement.rows as PanelRow[];

  // The newest rows and callbacks, for answers that arrive later.
  const latest = useRef({ rows, onRowsChanged: props.onRowsChanged });
  latest.current = { rows, onRowsChanged: props.onRowsChanged };
  const handPicked = useRef(new Set<string>());

  const { masters, error: mastersError } = useMasters(company);
  const ledgers = useMemo(() => masters?.ledgers ?? [], [masters]);
  const bankLedgers = useMemo(() => bankAccountLedgers(ledgers, masters?.groups ?? []), [ledgers, masters]);
  const knownNames = useMemo(() => new Set(ledgers.map((ledger) => ledger.name)), [ledgers]);
  const accountChoices = useMemo(() => accountLedgerChoices(ledgers, cardMode), [ledgers, cardMode]);
  const counterparties = useMemo(() => counterpartyChoices(ledgers, accountLedger), [ledgers, accountLedger]);

  // ---- Matching ---------------------------------------------------------------------------
  const [match, setMatch] = useState<MatchState>({ state: 'idle' });
  const [matches, setMatches] = useState<Map<string, TransactionRow>>(new Map());
  const [linkable, setLinkable] = useState<CardEntry[]>([]);
  const [creditMatches, setCreditMatches] = useState<Map<string, CardEntry>>(new Map());
  const [manualLinks, setManualLinks] = useState<Map<string, CardEntry>>(new Map());
  const [overrides, setOverrides] = useState<Set<string>>(new Set());
  const overridesRef = useRef(overrides);
  overridesRef.current = overrides;
  const [refreshCount, setRefreshCount] = useState(0);
  const key = matchingKey(rows);
  const matchRun = useRef(0);

  useEffect(() => {
    const run = ++matchRun.current;
    if (!masters) return;
    if (!accountLedger) {
      setMatches(new Map());
      setCreditMatches(new Map());
      setLinkable([]);
      setMatch({ state: 'idle' });
      const current = latest.current.rows;
      if (current.some((row) => row.duplicateOf !== undefined || row.postDespiteDuplicate !== undefined)) latest.current.onRowsChanged(applyMatches(current, new Map(), new Set(), knownNames));
      return;
    }
    setManualLinks(new Map());
    const range = widenedRange(latest.current.rows, 5);
    if (!range) {
      setMatch({ state: 'done' });
      return;
    }
    setMatch({ state: 'running' });
    invokeCommand<TransactionRow[]>('tally_get_ledger_transactions', { company, ledger: accountLedger, from: range.from, to: range.to }).then(
      (answer) => {
        if (run !== matchRun.current) return;
        const vouchers = Array.isArray(answer) ? answer : [];
        const current = latest.current.rows;
        const found = matchRowsToVouchers(current, vouchers, { cardMode, bankLedgers });
        setMatches(found);
        if (cardMode) {
          const entries = linkableEntries(vouchers.map(cardEntryOf), bankLedgers);
          setLinkable(entries);
          setCreditMatches(matchCardCredits(current, entries));
        }
        setMatch({ state: 'done' });
        latest.current.onRowsChanged(applyMatches(current, found, overridesRef.current, knownNames));
      },
      (failure: unknown) => {
        if (run !== matchRun.current) return;
        setMatches(new Map());
        setLinkable([]);
        setCreditMatches(new Map());
        setMatch({ state: 'failed', message: errorText(failure) });
      },
    );
  }, [masters, accountLedger, company, key, refreshCount, cardMode, bankLedgers, knownNames]);

  // ---- Filters and order ------------------------------------------------------------------
  const [status, setStatus] = useState<StatusFilter>('open');
  const [direction, setDirection] = useState<DirectionFilter>('all');
  const [query, setQuery] = useState('');
  const [sort, setSort] = useState<SortState>(null);
  const filtered = useMemo(() => shownRows(rows, { cardMode, status, direction, query }), [rows, cardMode, status, direction, query]);
  const tableRows = useMemo(() => sortRows(filtered, sort) as PanelRow[], [filtered, sort]);
  const offered = useMemo(() => filtered.filter((row) => !isSettled(row)), [filtered]);
  const sideRows = cardMode ? rows.filter((row) => row.direction === 'dr') : rows;

  // ---- Row edits --------------------------------------------------------------------------
  const editRows = useCallback((edit: (row: PanelRow) => PanelRow) => {
    const current = latest.current.rows;
    let changed = false;
    const next = current.map((row) => {
      const edited = edit(row);
      if (edited !== row) changed = true;
      return edited;
    });
    if (changed) latest.current.onRowsChanged(next);
  }, []);

  // Both stay the same functions from render to render, so a row is drawn again only when it
  // changed.
  const pickCounterparty = useCallback(
    (rowId: string, ledger: string | null) => {
      handPicked.current.add(rowId);
      editRows((row) => (row.id === rowId ? { ...row, counterpartyLedger: ledger, suggestReason: null } : row));
    },
    [editRows],
  );

  const setOverride = useCallback(
    (rowId: string, on: boolean) => {
      setOverrides((known) => {
        const next = new Set(known);
        if (on) next.add(rowId);
        else next.delete(rowId);
        return next;
      });
      editRows((row) => (row.id === rowId ? { ...row, postDespiteDuplicate: on } : row));
    },
    [editRows],
  );

  // ---- Suggestion run ---------------------------------------------------------------------
  const [suggesting, setSuggesting] = useState<{ route: SuggestRoute; mapped: number; total: number } | null>(null);
  const [suggestError, setSuggestError] = useState<string | null>(null);
  const suggestAbort = useRef<AbortController | null>(null);
  useEffect(() => () => suggestAbort.current?.abort(), []);
  // Another statement opened: the run of the last one is dropped.
  const statementId = statementKey(statement);
  useEffect(() => {
    suggestAbort.current?.abort();
    suggestAbort.current = null;
    setSuggesting(null);
    handPicked.current = new Set();
  }, [statementId]);

  const suggest = async (route: SuggestRoute) => {
    if (suggesting || posting || !masters || !accountLedger || counterparties.length === 0 || offered.length === 0) return;
    const controller = new AbortController();
    suggestAbort.current = controller;
    const runRows = [...offered];
    const offeredIds = new Set(runRows.map((row) => row.id));
    handPicked.current = new Set();
    setSuggesting({ route, mapped: 0, total: runRows.length });
    setSuggestError(null);
    const onAccepted = (accepted: ReadonlyMap<string, Suggestion>) => {
      if (controller.signal.aborted) return;
      setSuggesting((state) => (state ? { ...state, mapped: accepted.size } : state));
      editRows((row) => {
        const suggestion = accepted.get(row.id);
        if (!suggestion || !offeredIds.has(row.id) || isSettled(row) || handPicked.current.has(row.id)) return row;
        if (row.counterpartyLedger === suggestion.ledgerName && (row.suggestReason ?? null) === suggestion.reason) return row;
        return { ...row, counterpartyLedger: suggestion.ledgerName, suggestReason: suggestion.reason };
      });
    };
    try {
      const { runSuggestion } = await import('./counterparty-suggestion');
      await runSuggestion({ route, company, accountLedger, rows: runRows, candidates: counterparties, cardMode, bankLedgers, abortSignal: controller.signal, onAccepted });
    } catch (failure) {
      if (!controller.signal.aborted) setSuggestError(errorText(failure));
    } finally {
      if (suggestAbort.current === controller) {
        suggestAbort.current = null;
        setSuggesting(null);
      }
    }
  };

  const [ketrinOpen, setKetrinOpen] = useState(false);
  const applyKetrin = (picks: { rowId: string; ledgerName: string }[]) => {
    const byRow = new Map(picks.map((pick) => [pick.rowId, pick.ledgerName]));
    editRows((row) => (byRow.has(row.id) ? { ...row, counterpartyLedger: byRow.get(row.id)!, suggestReason: null } : row));
  };

  // ---- Texts --------------------------------------------------------------------------------
  const busy = posting || suggesting !== null;
  const filtersOff = !accountLedger || posting;
  const canSuggest = !suggesting && !posting && masters !== null && accountLedger !== null && counterparties.length > 0 && offered.length > 0;
  const canKetrin = !posting && masters !== null && !suggesting && ledgers.length > 0 && rows.length > 0;
  const postable = sideRows.filter((row) => isPostable(row, kind));
  const inTally = sideRows.filter((row) => isSettled(row) && row.postStatus !== 'ok').length;
  const canPost = accountLedger !== null && postable.length > 0 && !posting;
  const issues = statement.reconciliation?.issues?.length ?? 0;
  const subtitle = [plural(rows.length, 'transaction'), statement.meta?.bankName, currency, cardMode ? 'Credit card' : undefined].filter(Boolean).join(' · ');
  const credits = rows.filter((row) => row.direction === 'cr');

  const statusLine = (() => {
    if (match.state === 'running') return `Matching statement rows to this ${cardMode ? 'card' : 'bank'} ledger…`;
    if (match.state === 'failed') return `Could not load ledger entries: ${match.message}`;
    if (cardMode) {
      const charges = rows.filter((row) => row.direction === 'dr');
      const matchedCharges = charges.filter((row) => matches.has(row.id)).length;
      return `${matchedCharges}/${charges.length} charge(s) already in Tally · ${creditMatches.size}/${credits.length} credit(s) matched to bill payments.`;
    }
    return `${matches.size}/${rows.length} transaction${rows.length === 1 ? '' : 's'} already in Tally.`;
  })();
  const footerCounts = cardMode
    ? `${plural(sideRows.length, 'charge')} · ${plural(credits.length, 'credit')}`
    : `${plural(rows.filter((row) => row.direction === 'cr').length, 'receipt')} · ${plural(rows.filter((row) => row.direction === 'dr').length, 'payment')}`;
  const progress = suggesting
    ? suggesting.mapped > 0
      ? `Mapped ${suggesting.mapped}/${suggesting.total}…`
      : suggesting.route === 'gateway'
        ? 'Suggesting via Vercel Gateway…'
        : 'Suggesting counterparties…'
    : null;

  const post = () => {
    if (!canPost || !accountLedger) return;
    props.onPost({ bankLedger: accountLedger, rows: sideRows, ledgers, accountKind: kind });
  };

  return (
    <SidePanel storageKey="Vorlan.statementPanelWidth" label="Statement" handleLabel="Resize statement panel">
      <div className="flex min-h-0 flex-1 flex-col" data-testid="statement-panel">
        <header className="flex items-start gap-2 border-b border-slate-200 px-3 py-2">
          <div className="min-w-0 flex-1">
            <h2 className="truncate text-sm font-semibold" title={statement.filename}>
              {statement.filename || 'Statement'}
            </h2>
            <p className="truncate text-xs text-slate-500">{subtitle}</p>
          </div>
          <span className={`rounded px-1.5 py-0.5 text-xs ${issues === 0 ? 'bg-emerald-50 text-emerald-800' : 'bg-amber-50 text-amber-800'}`}>{issues === 0 ? 'Balanced' : plural(issues, 'issue')}</span>
          <button type="button" className="rounded px-1.5 text-slate-500 hover:bg-slate-100" aria-label="Close panel" onClick={props.onClose}>
            ×
          </button>
        </header>

        {/* The Ketrin dialog covers the window: the rows behind it are kept (their place and
            scroll too) but not painted, so a run's updates repaint only the dialog. */}
        <div className={`flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-3 py-2 text-sm ${ketrinOpen ? 'invisible' : ''}`}>
          <section className="flex flex-col gap-1" aria-label="Account ledger">
            <div className="flex items-center gap-2">
              <span className={`flex h-5 w-5 items-center justify-center rounded-full text-xs ${accountLedger ? 'bg-emerald-600 text-white' : 'bg-slate-200'}`} aria-hidden="true">
                {accountLedger ? '✓' : '1'}
              </span>
              <span className="font-medium">{cardMode ? 'Select credit card ledger' : 'Select bank account'}</span>
            </div>
            {mastersError !== null ? (
              <p className="text-red-700" role="alert">
                Connection error · {mastersError}
              </p>
            ) : masters === null ? (
              <p className="text-slate-500">Loading ledgers…</p>
            ) : (
              <LedgerPicker
                ledgers={accountChoices}
                value={accountLedger}
                onChange={props.onLedgerChanged}
                placeholder={cardMode ? 'Select credit card ledger…' : 'Select bank account…'}
                disabled={busy}
              />
            )}
            {!accountLedger && <p className="text-xs text-slate-600">First step — pick the Tally ledger this statement belongs to. Auto-suggest and posting stay off until then.</p>}
            {accountLedger && (
              <div className="flex items-center gap-2 text-xs text-slate-600">
                <span className="min-w-0 flex-1" role="status">
                  {statusLine}
                </span>
                <button type="button" className="rounded border border-slate-300 px-2 py-0.5" disabled={match.state === 'running' || posting} onClick={() => setRefreshCount((value) => value + 1)}>
                  Refresh
                </button>
              </div>
            )}
          </section>

          <section className="flex flex-wrap items-center gap-2" aria-label="Filters">
            <select aria-label="Status filter" className="rounded border border-slate-300 px-1 py-0.5" disabled={filtersOff} value={status} onChange={(event) => setStatus(event.target.value as StatusFilter)}>
              <option value="open">Not in Tally</option>
              <option value="settled">Already in Tally</option>
              <option value="all">All</option>
            </select>
            {!cardMode && (
              <select aria-label="Direction filter" className="rounded border border-slate-300 px-1 py-0.5" disabled={filtersOff} value={direction} onChange={(event) => setDirection(event.target.value as DirectionFilter)}>
                <option value="all">All directions</option>
                <option value="dr">Payments (DR)</option>
                <option value="cr">Receipts (CR)</option>
              </select>
            )}
            <input
              type="search"
              aria-label="Filter narration…"
              placeholder="Filter narration…"
              className="min-w-0 flex-1 rounded border border-slate-300 px-2 py-0.5"
              disabled={filtersOff}
              value={query}
              onChange={(event) => setQuery(event.target.value)}
            />
          </section>

          <section className="flex flex-wrap items-center gap-2" aria-label="Suggestions">
            <button type="button" className="rounded border border-slate-300 px-2 py-0.5 disabled:opacity-50" disabled={!canSuggest} onClick={() => void suggest('platform')}>
              {suggesting?.route === 'platform' ? 'Suggesting…' : 'Auto-suggest'}
            </button>
            <button type="button" className="rounded border border-slate-300 px-2 py-0.5 disabled:opacity-50" disabled={!canSuggest} onClick={() => void suggest('gateway')}>
              {suggesting?.route === 'gateway' ? 'Suggesting…' : 'Auto-suggest with Vercel Gateway'}
            </button>
            <button type="button" className="rounded border border-slate-300 px-2 py-0.5 disabled:opacity-50" disabled={!canKetrin} onClick={() => setKetrinOpen(true)}>
              Auto-suggest with Ketrin
            </button>
            {progress && (
              <span className="text-xs text-slate-600" role="status">
                {progress}
              </span>
            )}
            <span className="ml-auto text-xs text-slate-500">
              Showing {tableRows.length} of {sideRows.length}
            </span>
          </section>
          {suggestError !== null && (
            <p className="text-red-700" role="alert">
              Suggest failed · {suggestError}
            </p>
          )}

          <RowsTable
            rows={tableRows}
            title={cardMode ? `Charges (${tableRows.length}/${sideRows.length})` : null}
            currency={currency}
            sort={sort}
            onSort={(key) => setSort((state) => nextSort(state, key))}
            counterparties={counterparties}
            busy={busy}
            onPick={pickCounterparty}
            onOverride={setOverride}
          />

          {cardMode && (
            <CreditsSection
              credits={credits}
              currency={currency}
              matches={creditMatches}
              linkable={linkable}
              manualLinks={manualLinks}
              onLink={(rowId, entry) =>
                setManualLinks((known) => {
                  const next = new Map(known);
                  if (entry) next.set(rowId, entry);
                  else next.delete(rowId);
                  return next;
                })
              }
            />
          )}
        </div>

        {props.hostError && (
          <p className="border-t border-slate-200 px-3 py-1 text-sm text-red-700" role="alert">
            {props.hostError}
          </p>
        )}
        <footer className="flex flex-wrap items-center gap-2 border-t border-slate-200 px-3 py-2 text-sm">
          {statement.csvPath && (
            <button
              type="button"
              className="rounded border border-slate-300 px-2 py-0.5"
              onClick={() => void invokeCommand('plugin:opener|reveal_item_in_dir', { paths: [statement.csvPath] }).catch((failure: unknown) => console.warn('[statement] reveal failed', failure))}
            >
              Reveal CSV
            </button>
          )}
          <span className="min-w-0 flex-1 text-xs text-slate-600">
            {footerCounts}
            {inTally > 0 ? ` · ${inTally} already in Tally` : ''}
          </span>
          <button type="button" className="rounded bg-slate-900 px-3 py-1 text-white disabled:opacity-50" disabled={!canPost} onClick={post}>
            {posting ? 'Posting…' : `Post ${postable.length} of ${sideRows.length} to Tally`}
          </button>
        </footer>
      </div>
      {ketrinOpen && masters && (
        <Suspense fallback={null}>
          <KetrinSuggestDialog
            rows={rows}
            candidates={accountLedger ? counterparties : ledgers}
            groups={masters.groups}
            accountKind={kind}
            onOpenChange={setKetrinOpen}
            onApply={applyKetrin}
          />
        </Suspense>
      )}
    </SidePanel>
  );
}

const sortLabels: Record<SortKey, string> = { date: 'Date', amount: 'Amount', counterparty: 'Counterparty' };

function SortButton({ sortKey, sort, onSort, text }: { sortKey: SortKey; sort: SortState; onSort(key: SortKey): void; text: string }) {
  const label = sortLabels[sortKey];
  const state = sort?.key === sortKey ? sort.order : null;
  const aria = state === null ? `Sort by ${label}` : state === 'desc' ? `Sorted by ${label} descending, click for ascending` : `Sorted by ${label} ascending, click to clear`;
  return (
    <button type="button" className="font-medium" aria-label={aria} title={aria} onClick={() => onSort(sortKey)}>
      {text}
      {state === 'desc' ? ' ↓' : state === 'asc' ? ' ↑' : ''}
    </button>
  );
}

function RowsTable({
  rows,
  title,
  currency,
  sort,
  onSort,
  counterparties,
  busy,
  onPick,
  onOverride,
}: {
  rows: PanelRow[];
  title: string | null;
  currency: string | undefined;
  sort: SortState;
  onSort(key: SortKey): void;
  counterparties: LedgerDto[];
  busy: boolean;
  onPick(rowId: string, ledger: string | null): void;
  onOverride(rowId: string, on: boolean): void;
}) {
  return (
    <section aria-label={title ?? 'Transactions'}>
      {title && <h3 className="mb-1 text-sm font-semibold">{title}</h3>}
      {/* A narrow panel scrolls the table sideways rather than squeezing the narration away. */}
      <div className="overflow-x-auto">
        <table className="w-full min-w-[680px] table-fixed border-collapse text-xs">
          <thead>
            <tr className="border-b border-slate-200 text-left text-slate-600">
              <th className="w-20 py-1">
                <SortButton sortKey="date" sort={sort} onSort={onSort} text="Date" />
              </th>
              <th className="py-1">Narration</th>
              <th className="w-10 py-1">Dr/Cr</th>
              <th className="w-24 py-1 text-right">
                <SortButton sortKey="amount" sort={sort} onSort={onSort} text={`Amount${currency ? ` (${currency})` : ''}`} />
              </th>
              <th className="w-24 py-1 text-right">Balance</th>
              <th className="w-44 py-1 pl-2">
                <SortButton sortKey="counterparty" sort={sort} onSort={onSort} text="Counterparty" />
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td colSpan={6} className="py-3 text-center text-slate-500">
                  No transactions match this filter.
                </td>
              </tr>
            ) : (
              rows.map((row) => <RowLine key={row.id} row={row} currency={currency} counterparties={counterparties} busy={busy} onPick={onPick} onOverride={onOverride} />)
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}

function rowTint(row: PanelRow): string {
  if (row.postStatus === 'ok') return 'bg-emerald-50';
  if (row.postStatus === 'error') return 'bg-red-50';
  if (isSettled(row)) return 'bg-slate-50 text-slate-500';
  if (row.flagged) return 'bg-amber-50';
  return '';
}

const RowLine = memo(function RowLine({
  row,
  currency,
  counterparties,
  busy,
  onPick,
  onOverride,
}: {
  row: PanelRow;
  currency: string | undefined;
  counterparties: LedgerDto[];
  busy: boolean;
  onPick(rowId: string, ledger: string | null): void;
  onOverride(rowId: string, on: boolean): void;
}) {
  const settled = isSettled(row);
  const reasons = (row.suggestReason ?? '').split('\n').filter((line) => line.trim() !== '');
  const duplicate = row.duplicateOf as DuplicateOf | undefined;
  return (
    <tr className={`border-b border-slate-100 align-top ${rowTint(row)}`} data-testid="statement-row" data-row-id={row.id}>
      <td className="py-1">{compactToSlashed(row.date)}</td>
      <td className="py-1 pr-1">
        <span className="line-clamp-2 break-words" title={row.narration}>
          {row.narration}
        </span>
      </td>
      <td className="py-1">{row.direction}</td>
      <td className="py-1 text-right tabular-nums">{amountText(row.amount, currency)}</td>
      <td className="py-1 text-right tabular-nums">{amountText(row.closingBalance ?? Number.NaN, currency)}</td>
      <td className="py-1 pl-2">
        <LedgerPicker ledgers={counterparties} value={row.counterpartyLedger} onChange={(ledger) => onPick(row.id, ledger)} disabled={settled || busy} label={`Counterparty for ${row.narration}`} />
        {!settled && reasons.length === 1 && <p className="mt-0.5 text-[11px] text-slate-600">{reasons[0]}</p>}
        {!settled && reasons.length > 1 && (
          <ol className="mt-0.5 list-decimal pl-4 text-[11px] text-slate-600">
            {reasons.map((line, index) => (
              <li key={index}>{line}</li>
            ))}
          </ol>
        )}
        {duplicate && (
          <div className="mt-1 rounded border border-slate-200 bg-white p-1 text-[11px]">
            <p className="font-medium">{row.postDespiteDuplicate ? 'Will post (override)' : 'Already in Tally'}</p>
            <p>
              {duplicate.voucherType || 'Voucher'} {compactToSlashed(duplicate.date)}
              {duplicate.voucherNumber ? ` · ${duplicate.voucherNumber}` : ''}
              {duplicate.contraLedger ? ` · ${duplicate.contraLedger}` : ''}
            </p>
            {row.postStatus !== 'ok' && (
              <button type="button" className="mt-0.5 underline" disabled={busy} onClick={() => onOverride(row.id, !row.postDespiteDuplicate)}>
                {row.postDespiteDuplicate ? 'Skip as duplicate' : 'Post anyway'}
              </button>
            )}
          </div>
        )}
        {row.postStatus && <p className={`mt-0.5 text-[11px] ${row.postStatus === 'ok' ? 'text-emerald-700' : 'text-red-700'}`}>{row.postStatus === 'ok' ? 'Posted' : row.postMessage || 'Failed'}</p>}
      </td>
    </tr>
  );
});

function entryText(entry: CardEntry, currency: string | undefined) {
  return `${compactToSlashed(entry.date)} · ${amountText(entry.amount, currency)} · ${entry.voucherNumber || '—'}`;
}

function CreditsSection({
  credits,
  currency,
  matches,
  linkable,
  manualLinks,
  onLink,
}: {
  credits: StatementRow[];
  currency: string | undefined;
  matches: ReadonlyMap<string, CardEntry>;
  linkable: CardEntry[];
  manualLinks: ReadonlyMap<string, CardEntry>;
  onLink(rowId: string, entry: CardEntry | null): void;
}) {
  const byKey = new Map(linkable.map((entry) => [cardEntryKey(entry), entry]));
  return (
    <section aria-label="Credits" className="mt-2">
      <h3 className="text-sm font-semibold">Credits ({credits.length})</h3>
      <p className="text-xs text-slate-600">Credits are matched to bank→card payments already on the card ledger. They are never posted.</p>
      <table className="mt-1 w-full table-fixed border-collapse text-xs">
        <thead>
          <tr className="border-b border-slate-200 text-left text-slate-600">
            <th className="w-20 py-1">Date</th>
            <th className="py-1">Narration</th>
            <th className="w-24 py-1 text-right">Amount{currency ? ` (${currency})` : ''}</th>
            <th className="w-44 py-1 pl-2">Status</th>
          </tr>
        </thead>
        <tbody>
          {credits.length === 0 ? (
            <tr>
              <td colSpan={4} className="py-2 text-center text-slate-500">
                No credits.
              </td>
            </tr>
          ) : (
            credits.map((row) => {
              const matched = matches.get(row.id);
              const linked = manualLinks.get(row.id);
              return (
                <tr key={row.id} className={`border-b border-slate-100 align-top ${matched || linked ? 'text-slate-500' : ''}`}>
                  <td className="py-1">{compactToSlashed(row.date)}</td>
                  <td className="py-1">{row.narration}</td>
                  <td className="py-1 text-right tabular-nums">{amountText(row.amount, currency)}</td>
                  <td className="py-1 pl-2">
                    {matched ? (
                      <>
                        <p className="font-medium">Matched</p>
                        <p>
                          matches bank payment {compactToSlashed(matched.date)}
                          {matched.voucherNumber ? ` · ${matched.voucherNumber}` : ''}
                        </p>
                      </>
                    ) : (
                      <>
                        <p className="font-medium">Unmatched</p>
                        {linkable.length === 0 ? (
                          <p>No bill payments found on this card ledger. Import the bank statement first, then refresh.</p>
                        ) : (
                          <select
                            aria-label="Link bank payment…"
                            className="w-full rounded border border-slate-300"
                            value={linked ? cardEntryKey(linked) : ''}
                            onChange={(event) => onLink(row.id, byKey.get(event.target.value) ?? null)}
                          >
                            <option value="">Link bank payment…</option>
                            {linkable.map((entry) => (
                              <option key={cardEntryKey(entry)} value={cardEntryKey(entry)}>
                                {entryText(entry, currency)}
                              </option>
                            ))}
                          </select>
                        )}
                        {linked && <p>Linked visually — nothing posted.</p>}
                      </>
                    )}
                  </td>
                </tr>
              );
            })
          )}
        </tbody>
      </table>
    </section>
  );
}
