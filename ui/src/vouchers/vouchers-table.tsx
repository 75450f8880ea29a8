// The vouchers table: a header with the sorts and column filters, and only the rows in view
// drawn (plus the row that holds the focus, so a picker or check box being used is never
// taken away by a scroll). The table keeps its row count and each row's index for assistive
// technology.
import { type FocusEvent, memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ArrowDown, ArrowUp, ArrowUpDown, Loader2 } from 'lucide-react';
import { compactToSlashed } from '../frame/dates';
import { formatMoney } from '../frame/money';
import { shownText } from '../frame/text';
import { LedgerPicker } from '../statements/ledger-picker';
import type { LedgerDto } from '../statements/statement-matching';
import { AmountFilter, DateRangeFilter, ValueFilter } from './column-filters';
import { type ColumnFilters, isNumbered, type SortKey, sortLabel, type SortState, sortTitle, type ValueColumn, type ValueCount, type VoucherTableRow } from './voucher-rows';

export const tableRowHeight = 56;
const overscan = 8;
// Narrow minimums, so that every column fits a small window or a zoomed one: names are cut
// with their title, the narration takes two lines.
const columns = '2rem 5.5rem minmax(4rem,0.8fr) minmax(4.5rem,1.2fr) minmax(4.5rem,1.2fr) minmax(4.5rem,2fr) 3.5rem 8.5rem';

export const noNumberText = 'This voucher has no number, so Tally cannot delete it.';

export interface TableActions {
  onToggle(key: string, on: boolean): void;
  onChangeLedger(row: VoucherTableRow, from: string, to: string): void;
  onDocs(row: VoucherTableRow): void;
}

const VoucherRowView = memo(function VoucherRowView({
  row,
  index,
  chosen,
  running,
  changing,
  ledgers,
  currency,
  actions,
}: {
  row: VoucherTableRow;
  index: number;
  chosen: boolean;
  running: boolean;
  changing: boolean;
  ledgers: readonly LedgerDto[];
  currency: string | null;
  actions: TableActions;
}) {
  const numbered = isNumbered(row.line);
  const pickerOff = !numbered || !running || changing;
  const count = row.docCount;
  return (
    <div
      role="row"
      aria-rowindex={index + 2}
      aria-selected={chosen}
      data-row-index={index}
      data-testid="voucher-row"
      className={`absolute right-0 left-0 grid items-center gap-x-1.5 border-b border-slate-100 px-2 text-sm ${chosen ? 'bg-sky-50' : 'bg-white'}`}
      style={{ top: index * tableRowHeight, height: tableRowHeight, gridTemplateColumns: columns }}
    >
      <div role="cell">
        <input
          type="checkbox"
          aria-label={`Select ${row.voucher} ${row.line.voucherNumber ?? ''}`.trim()}
          title={numbered ? undefined : noNumberText}
          disabled={!numbered || !running}
          checked={chosen}
          onChange={(event) => actions.onToggle(row.key, event.currentTarget.checked)}
        />
      </div>
      <div role="cell" className="tabular-nums">
        {compactToSlashed(row.date)}
      </div>
      <div role="cell" className="min-w-0">
        <span className="block truncate" title={`${row.voucher} ${row.line.voucherNumber ?? ''}`}>
          {row.voucher} {(row.line.voucherNumber ?? '').trim()}
        </span>
      </div>
      <div role="cell" className="min-w-0">
        {row.party === '' ? (
          '—'
        ) : (
          <LedgerPicker ledgers={ledgers} value={row.party} placeholder="Party…" clearable={false} disabled={pickerOff} label={`Party: ${row.party}`} onChange={(to) => to && actions.onChangeLedger(row, row.party, to)} />
        )}
      </div>
      <div role="cell" className="min-w-0">
        {row.counterparty === '' ? (
          '—'
        ) : (
          <>
            <LedgerPicker
              ledgers={ledgers}
              value={row.counterparty}
              placeholder="Counter party…"
              clearable={false}
              disabled={pickerOff}
              label={`Counter party: ${row.counterparty}`}
              onChange={(to) => to && actions.onChangeLedger(row, row.counterparty, to)}
            />
            {row.extras.length > 0 && (
              <span className="block truncate text-xs text-slate-500" title={`Also ${row.extras.join(', ')}`}>
                Also {row.extras.join(', ')}
              </span>
            )}
          </>
        )}
      </div>
      <div role="cell" className="min-w-0">
        <span className="line-clamp-2 break-words" title={shownText(row.narration)}>
          {shownText(row.narration)}
        </span>
      </div>
      <div role="cell">
        <button
          type="button"
          className="rounded px-2 py-0.5 ring-1 ring-slate-200 hover:bg-slate-50"
          title={count > 0 ? `View ${count} attached document${count === 1 ? '' : 's'}` : 'Attach a document'}
          aria-label={count > 0 ? `View ${count} attached document${count === 1 ? '' : 's'}` : 'Attach a document'}
          data-testid="docs-cell"
          onClick={() => actions.onDocs(row)}
        >
          {count > 0 ? count : '—'}
        </button>
      </div>
      <div role="cell" className="flex items-center justify-end gap-1 text-right tabular-nums whitespace-nowrap">
        {changing && <Loader2 className="size-3.5 animate-spin" aria-label="Changing" />}
        {formatMoney(row.amount, { currency })} {row.line.isDebit ? 'Dr' : 'Cr'}
      </div>
    </div>
  );
});

function SortButton({ sortKey, label, sort, onSort }: { sortKey: SortKey; label: string; sort: SortState; onSort(key: SortKey): void }) {
  const Icon = sort?.key === sortKey ? (sort.order === 'desc' ? ArrowDown : ArrowUp) : ArrowUpDown;
  return (
    <button type="button" className="flex items-center gap-1 font-medium" title={sortTitle(sortKey, label, sort)} aria-label={sortLabel(sortKey, label, sort)} onClick={() => onSort(sortKey)}>
      {label}
      <Icon className="size-3.5" aria-hidden="true" />
    </button>
  );
}

export interface ValueFilterHooks {
  values(column: ValueColumn): ValueCount[];
  setValues(column: ValueColumn, allowed: ReadonlySet<string> | null, present: string[]): void;
}

export function VouchersTable({
  outdated = false,
  rows,
  selected,
  running,
  changingKey,
  ledgers,
  currency,
  actions,
  filters,
  onFilters,
  valueFilters,
  sort,
  onSort,
  allChosen,
  someChosen,
  onToggleAll,
}: {
  // The rows are of an earlier read while a newer one runs: dimmed and marked busy.
  outdated?: boolean;
  rows: readonly VoucherTableRow[];
  selected: ReadonlySet<string>;
  running: boolean;
  changingKey: string | null;
  ledgers: readonly LedgerDto[];
  currency: string | null;
  actions: TableActions;
  filters: ColumnFilters;
  onFilters(filters: ColumnFilters): void;
  valueFilters: ValueFilterHooks;
  sort: SortState;
  onSort(key: SortKey): void;
  allChosen: boolean;
  someChosen: boolean;
  onToggleAll(on: boolean): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  const [focused, setFocused] = useState<number | null>(null);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setView({ top: element.scrollTop, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  useEffect(() => {
    if (focused !== null && focused >= rows.length) setFocused(null);
  }, [rows.length, focused]);

  const onFocus = useCallback((event: FocusEvent<HTMLDivElement>) => {
    const row = (event.target as HTMLElement).closest<HTMLElement>('[data-row-index]');
    setFocused(row ? Number(row.dataset.rowIndex) : null);
  }, []);
  const onBlur = useCallback((event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocused(null);
  }, []);

  const header = 40;
  const first = Math.max(0, Math.floor((view.top - header) / tableRowHeight) - overscan);
  const last = Math.min(rows.length, Math.ceil((view.top + view.height) / tableRowHeight) + overscan);
  const drawn: number[] = [];
  if (focused !== null && focused < first && focused < rows.length) drawn.push(focused);
  for (let index = first; index < last; index += 1) drawn.push(index);
  if (focused !== null && focused >= last && focused < rows.length) drawn.push(focused);

  const valueHeader = (column: ValueColumn, label: string, searchPlaceholder: string) => (
    <div role="columnheader" className="flex min-w-0 items-center gap-1">
      <span className="truncate font-medium">{label}</span>
      <ValueFilter
        label={label}
        searchPlaceholder={searchPlaceholder}
        values={() => valueFilters.values(column)}
        allowed={filters.values[column]}
        onChange={(allowed, present) => valueFilters.setValues(column, allowed, present)}
      />
    </div>
  );

  return (
    <div
      ref={box}
      aria-busy={outdated}
      data-outdated={outdated ? '' : undefined}
      className={`min-h-0 flex-1 overflow-auto rounded-md ring-1 ring-slate-200 ${outdated ? 'opacity-50' : ''}`}
      data-scrolls onScroll={(event) => setView({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight })}>
      <div role="table" aria-label="Vouchers" aria-rowcount={rows.length + 1} className="min-w-[40rem]" onFocus={onFocus} onBlur={onBlur}>
        <div role="rowgroup" className="sticky top-0 z-20 bg-slate-50">
          <div role="row" aria-rowindex={1} className="grid items-center gap-x-1.5 border-b border-slate-200 px-2 text-xs text-slate-600" style={{ height: header, gridTemplateColumns: columns }}>
            <div role="columnheader">
              <input
                type="checkbox"
                aria-label="Select all vouchers"
                title="Select all vouchers"
                disabled={!running}
                checked={allChosen}
                ref={(element) => {
                  if (element) element.indeterminate = !allChosen && someChosen;
                }}
                onChange={(event) => onToggleAll(event.currentTarget.checked)}
              />
            </div>
            <div role="columnheader" className="flex items-center gap-1">
              <SortButton sortKey="date" label="Date" sort={sort} onSort={onSort} />
              <DateRangeFilter label="Date" from={filters.date.from} to={filters.date.to} onChange={(from, to) => onFilters({ ...filters, date: { from, to } })} />
            </div>
            {valueHeader('voucher', 'Voucher', 'Search voucher types…')}
            {valueHeader('party', 'Party', 'Search parties…')}
            {valueHeader('counterparty', 'Counter party', 'Search counter parties…')}
            {valueHeader('narration', 'Narration', 'Search narrations…')}
            {valueHeader('docs', 'Docs', 'Search…')}
            <div role="columnheader" className="flex items-center justify-end gap-1">
              <SortButton sortKey="amount" label="Amount" sort={sort} onSort={onSort} />
              <AmountFilter label="Amount" min={filters.amount.min} max={filters.amount.max} onChange={(min, max) => onFilters({ ...filters, amount: { min, max } })} />
            </div>
          </div>
        </div>
        <div role="rowgroup" className="relative" style={{ height: Math.max(rows.length * tableRowHeight, rows.length === 0 ? 48 : 0) }}>
          {rows.length === 0 ? (
            <div role="row" aria-rowindex={2}>
              <div role="cell" className="px-3 py-3 text-sm text-slate-500">
                No vouchers match these filters.
              </div>
            </div>
          ) : (
            drawn.map((index) => {
              const row = rows[index]!;
              return (
                <VoucherRowView
                  key={row.key}
                  row={row}
                  index={index}
                  chosen={selected.has(row.key)}
                  running={running}
                  changing={changingKey === row.key}
                  ledgers={ledgers}
                  currency={currency}
                  actions={actions}
                />
              );
            })
          )}
        </div>
      </div>
    </div>
  );
}
