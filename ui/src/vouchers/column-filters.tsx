// The filter buttons of the vouchers table's header and their popovers: a value list with
// counts ("(Select All)", search, "Clear filter"), an amount range and a date range. The
// popover is placed on the window (fixed) so the table's scrolling box never clips it; the
// focus moves into it on opening, and Escape or a click elsewhere closes it, Escape returning
// the focus to its button.
import { type KeyboardEvent, type ReactNode, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Filter } from 'lucide-react';
import { DateField } from '../frame/date-field';
import { compactToIso, isoToCompact } from '../frame/dates';
import { blankText, type ValueCount } from './voucher-rows';

function FilterPopover({ label, active, children, onOpen }: { label: string; active: boolean; children: (close: () => void) => ReactNode; onOpen?: () => void }) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);

  const close = (returnFocus: boolean) => {
    setOpen(false);
    if (returnFocus) button.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const rect = button.current.getBoundingClientRect();
    const width = 256;
    setPlace({ top: rect.bottom + 4, left: Math.max(8, Math.min(rect.left, window.innerWidth - width - 8)) });
  }, [open]);

  useEffect(() => {
    if (!open || !place) return;
    box.current?.querySelector<HTMLElement>('input, button')?.focus();
    const outside = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!box.current?.contains(target) && !button.current?.contains(target)) close(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
    // Only the opening moves the focus in.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, place !== null]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    }
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        aria-label={`Filter ${label}`}
        title={`Filter ${label}`}
        aria-haspopup="dialog"
        aria-expanded={open}
        className={`rounded p-0.5 ${active ? 'bg-sky-100 text-sky-700' : 'text-slate-400 hover:text-slate-700'}`}
        onClick={() => {
          if (open) close(false);
          else {
            onOpen?.();
            setPlace(null);
            setOpen(true);
          }
        }}
      >
        <Filter className="size-3.5" aria-hidden="true" />
      </button>
      {open && place && (
        <div
          ref={box}
          role="dialog"
          aria-label={`Filter ${label}`}
          className="fixed z-40 w-64 rounded-md border border-slate-200 bg-white p-2 text-sm font-normal text-slate-800 shadow-lg"
          style={{ top: place.top, left: place.left }}
          onKeyDown={onKeyDown}
        >
          {children(() => close(true))}
        </div>
      )}
    </>
  );
}

const valueText = (value: string) => (value === '' ? blankText : value);

const valueRowHeight = 24;
const valueListHeight = 240;
const valueOverscan = 10;

// The list of a column's values; `allowed` null means no filter (every value allowed).
export function ValueFilter({
  label,
  searchPlaceholder,
  values,
  allowed,
  onChange,
  onOpen,
}: {
  label: string;
  searchPlaceholder: string;
  values: () => ValueCount[];
  allowed: ReadonlySet<string> | null;
  onChange(allowed: ReadonlySet<string> | null, present: string[]): void;
  onOpen?: () => void;
}) {
  return (
    <FilterPopover label={label} active={allowed !== null} onOpen={onOpen}>
      {() => <ValueList searchPlaceholder={searchPlaceholder} values={values} allowed={allowed} onChange={onChange} />}
    </FilterPopover>
  );
}

function ValueList({ searchPlaceholder, values, allowed, onChange }: { searchPlaceholder: string; values: () => ValueCount[]; allowed: ReadonlySet<string> | null; onChange(allowed: ReadonlySet<string> | null, present: string[]): void }) {
  const [search, setSearch] = useState('');
  // Worked out once per opening: a column's list does not depend on its own filter, and the
  // rest does not change while the popover holds the focus.
  const [list] = useState(values);
  const present = useMemo(() => list.map((entry) => entry.value), [list]);
  const needle = search.trim().toLowerCase();
  const matching = useMemo(() => (needle === '' ? list : list.filter((entry) => valueText(entry.value).toLowerCase().includes(needle))), [list, needle]);
  // Only the values in view are drawn: a narration column holds one value per voucher.
  const [scrollTop, setScrollTop] = useState(0);
  const first = Math.max(0, Math.floor(scrollTop / valueRowHeight) - valueOverscan);
  const last = Math.min(matching.length, Math.ceil((scrollTop + valueListHeight) / valueRowHeight) + valueOverscan);
  const isAllowed = (value: string) => allowed === null || allowed.has(value);
  const allowedCount = present.filter(isAllowed).length;
  const everyMatching = matching.length > 0 && matching.every((entry) => isAllowed(entry.value));
  const someMatching = matching.some((entry) => isAllowed(entry.value));

  const change = (next: Set<string>) => onChange(next, present);
  const toggleAll = () => {
    const next = new Set(allowed ?? present);
    for (const entry of matching) {
      if (everyMatching) next.delete(entry.value);
      else next.add(entry.value);
    }
    change(next);
  };
  const toggle = (value: string) => {
    const next = new Set(allowed ?? present);
    if (next.has(value)) next.delete(value);
    else next.add(value);
    change(next);
  };

  return (
    <div className="flex flex-col gap-2">
      <input type="search" aria-label={searchPlaceholder} placeholder={searchPlaceholder} value={search} onChange={(event) => setSearch(event.currentTarget.value)} className="w-full rounded border border-slate-300 px-2 py-1" />
      <label className="flex items-center gap-2 border-b border-slate-100 pb-1 font-medium">
        <input
          type="checkbox"
          checked={everyMatching}
          ref={(element) => {
            if (element) element.indeterminate = !everyMatching && someMatching;
          }}
          onChange={toggleAll}
        />
        <span className="flex-1">(Select All)</span>
        <span className="text-xs text-slate-500">
          {allowedCount}/{present.length}
        </span>
      </label>
      <div className="overflow-y-auto" style={{ maxHeight: valueListHeight }} onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}>
        {matching.length === 0 ? (
          <p className="px-1 py-2 text-slate-500">No matching values</p>
        ) : (
          <div className="relative" style={{ height: matching.length * valueRowHeight }}>
            {matching.slice(first, last).map((entry, offset) => (
              <label
                key={entry.value}
                className="absolute right-0 left-0 flex items-center gap-2"
                style={{ top: (first + offset) * valueRowHeight, height: valueRowHeight }}
                title={valueText(entry.value)}
              >
                <input type="checkbox" checked={isAllowed(entry.value)} onChange={() => toggle(entry.value)} />
                <span className="min-w-0 flex-1 truncate">{valueText(entry.value)}</span>
                <span className="text-xs text-slate-500">{entry.count}</span>
              </label>
            ))}
          </div>
        )}
      </div>
      {allowed !== null && (
        <button type="button" className="self-start rounded px-2 py-1 text-sky-700 ring-1 ring-slate-200 hover:bg-slate-50" onClick={() => onChange(null, present)}>
          Clear filter
        </button>
      )}
    </div>
  );
}

export function AmountFilter({ label, min, max, onChange }: { label: string; min: string; max: string; onChange(min: string, max: string): void }) {
  return (
    <FilterPopover label={label} active={min.trim() !== '' || max.trim() !== ''}>
      {() => (
        <div className="flex flex-col gap-2">
          <p className="text-xs text-slate-500">Keep either bound empty for no limit.</p>
          <div className="flex gap-2">
            <label className="flex flex-1 flex-col gap-1">
              Min
              <input type="number" aria-label="Minimum amount" placeholder="Any" value={min} onChange={(event) => onChange(event.currentTarget.value, max)} className="w-full rounded border border-slate-300 px-2 py-1" />
            </label>
            <label className="flex flex-1 flex-col gap-1">
              Max
              <input type="number" aria-label="Maximum amount" placeholder="Any" value={max} onChange={(event) => onChange(min, event.currentTarget.value)} className="w-full rounded border border-slate-300 px-2 py-1" />
            </label>
          </div>
          {(min.trim() !== '' || max.trim() !== '') && (
            <button type="button" className="self-start rounded px-2 py-1 text-sky-700 ring-1 ring-slate-200 hover:bg-slate-50" onClick={() => onChange('', '')}>
              Clear amount
            </button>
          )}
        </div>
      )}
    </FilterPopover>
  );
}

export function DateRangeFilter({ label, from, to, onChange }: { label: string; from: string; to: string; onChange(from: string, to: string): void }) {
  return (
    <FilterPopover label={label} active={from !== '' || to !== ''}>
      {() => (
        <div className="flex flex-col gap-2">
          <DateField label="From" value={compactToIso(from) ?? ''} onChange={(iso) => onChange(isoToCompact(iso) ?? '', to)} />
          <DateField label="To" value={compactToIso(to) ?? ''} onChange={(iso) => onChange(from, isoToCompact(iso) ?? '')} />
          {(from !== '' || to !== '') && (
            <button type="button" className="self-start rounded px-2 py-1 text-sky-700 ring-1 ring-slate-200 hover:bg-slate-50" onClick={() => onChange('', '')}>
              Clear dates
            </button>
          )}
        </div>
      )}
    </FilterPopover>
  );
}
