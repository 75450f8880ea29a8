// The searchable ledger chooser: a button with the chosen name (or a placeholder) opening a
// list with a search box. Two modes: "grouped" lists the ledgers under headings by their
// group; "ranked" lists ledgers or groups (the `noun`) best match first, at most 100 rows,
// each with its parent under the name. Keyboard: Enter or Alt+Down opens, the arrows move,
// Enter picks, Escape closes and returns the focus to the button. Only the rows in view are
// drawn, so a company of 20,000 ledgers stays quick. Choosing the chosen item again clears
// the choice unless `clearable` is false.
import { type KeyboardEvent, useEffect, useId, useMemo, useRef, useState } from 'react';
import { ComboboxPopup } from '../frame/combobox';
import { groupLedgers, type LedgerDto } from './statement-matching';

export const rowHeight = 30;
export const rankedRowHeight = 40;
const listHeight = 300;
const overscan = 6;
export const rankedLimit = 100;

type Item = { kind: 'heading'; heading: string } | { kind: 'ledger'; ledger: LedgerDto };

export function pickerItems(ledgers: readonly LedgerDto[], query: string): Item[] {
  return groupLedgers(ledgers, query).flatMap(({ heading, ledgers: list }): Item[] => [{ kind: 'heading', heading }, ...list.map((ledger): Item => ({ kind: 'ledger', ledger }))]);
}

// ---- The ranked list -----------------------------------------------------------------------------

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

// The items sorted by name with their lower-cased name and parent, prepared once per list.
interface Prepared {
  items: LedgerDto[];
  names: string[];
  parents: string[];
}

export function prepareRanked(items: readonly LedgerDto[]): Prepared {
  const sorted = [...items].sort((a, b) => collator.compare(a.name, b.name));
  return { items: sorted, names: sorted.map((item) => item.name.toLowerCase()), parents: sorted.map((item) => (item.parent ?? '').toLowerCase()) };
}

// The rank of an item for a search: 0 the name is the query, 1 it starts with it, 2 a word of
// the name starts with the first word, 3 the name holds every word elsewhere, 4 only the
// parent holds the query; null when neither.
export function searchRank(name: string, parent: string, query: string, words: readonly string[]): number | null {
  if (words.every((word) => name.includes(word))) {
    if (name === query) return 0;
    if (name.startsWith(query)) return 1;
    if (name.startsWith(words[0]) || name.includes(` ${words[0]}`)) return 2;
    return 3;
  }
  return parent.includes(query) ? 4 : null;
}

// The matches best first (ties by name) and how many there are; every item without a query.
export function rankedItems(prepared: Prepared, query: string): { items: LedgerDto[]; total: number } {
  const wanted = query.trim().toLowerCase();
  const words = wanted.split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return { items: prepared.items.slice(0, rankedLimit), total: prepared.items.length };
  const ranks: LedgerDto[][] = [[], [], [], [], []];
  let total = 0;
  for (let index = 0; index < prepared.items.length; index += 1) {
    const rank = searchRank(prepared.names[index], prepared.parents[index], wanted, words);
    if (rank === null) continue;
    total += 1;
    // Buckets fill in name order; only the first 100 over all buckets are ever shown.
    if (ranks[rank].length < rankedLimit) ranks[rank].push(prepared.items[index]);
  }
  return { items: ranks.flat().slice(0, rankedLimit), total };
}

export function showingText(shown: number, total: number): string {
  return `Showing ${shown} of ${total}. Type more to narrow the list.`;
}

export interface LedgerPickerProps {
  ledgers: readonly LedgerDto[];
  value: string | null;
  onChange(value: string | null): void;
  placeholder?: string;
  disabled?: boolean;
  clearable?: boolean;
  // The button's accessible name when it should differ from its text.
  label?: string;
  // "ranked": best match first with the parent under each name, at most 100 rows.
  mode?: 'grouped' | 'ranked';
  // What the items are, for the texts of the ranked list: "Search groups…", "No group found."
  noun?: 'ledger' | 'group';
}

export function LedgerPicker({ ledgers, value, onChange, placeholder = 'Select ledger…', disabled = false, clearable = true, label, mode = 'grouped', noun = 'ledger' }: LedgerPickerProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(-1);
  const [scrollTop, setScrollTop] = useState(0);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const listId = useId();
  const ranked = mode === 'ranked';
  const prepared = useMemo(() => (ranked && open ? prepareRanked(ledgers) : null), [ranked, open, ledgers]);
  const { items, total } = useMemo((): { items: Item[]; total: number } => {
    if (!open) return { items: [], total: 0 };
    if (!prepared) return { items: pickerItems(ledgers, query), total: 0 };
    const found = rankedItems(prepared, query);
    return { items: found.items.map((ledger): Item => ({ kind: 'ledger', ledger })), total: found.total };
  }, [open, prepared, ledgers, query]);
  const height = ranked ? rankedRowHeight : rowHeight;

  useEffect(() => {
    if (!open) return;
    const chosen = items.findIndex((item) => item.kind === 'ledger' && item.ledger.name === value);
    setActive(chosen >= 0 ? chosen : items.findIndex((item) => item.kind === 'ledger'));
    // Only opening moves the active row to the chosen ledger.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  useEffect(() => {
    if (open) setActive(items.findIndex((item) => item.kind === 'ledger'));
    // A new search starts at the first match.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query]);

  // Ledgers that arrive while the list is open and nothing is active (typed into before the
  // list was read) make their first match the active one, so Enter picks it.
  useEffect(() => {
    if (open && active < 0) setActive(items.findIndex((item) => item.kind === 'ledger'));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [items]);

  // Keeps the active row in view.
  useEffect(() => {
    const box = list.current;
    if (!box || active < 0) return;
    const top = active * height;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (top + height > box.scrollTop + listHeight) box.scrollTop = top + height - listHeight;
  }, [active, height]);

  const close = (returnFocus: boolean) => {
    setOpen(false);
    setQuery('');
    setScrollTop(0);
    // The button is where the user left it: the table does not move to it.
    if (returnFocus) button.current?.focus({ preventScroll: true });
  };
  const pick = (name: string) => {
    onChange(clearable && name === value ? null : name);
    close(true);
  };
  const move = (step: number) => {
    for (let index = active + step; index >= 0 && index < items.length; index += step) {
      if (items[index]?.kind === 'ledger') {
        setActive(index);
        return;
      }
    }
  };

  const onButtonKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' && event.altKey) {
      event.preventDefault();
      setOpen(true);
    }
  };
  const keys = {
    move,
    enter: () => {
      const item = items[active];
      if (item?.kind === 'ledger') pick(item.ledger.name);
    },
    escape: () => close(true),
    tab: () => close(false),
  };

  const first = Math.max(0, Math.floor(scrollTop / height) - overscan);
  const last = Math.min(items.length, Math.ceil((scrollTop + listHeight) / height) + overscan);
  const searchText = `Search ${noun}s…`;
  const optionId = (index: number) => `${listId}-${index}`;

  return (
    <div className="relative min-w-0">
      <button
        ref={button}
        type="button"
        className="flex w-full min-w-0 items-center justify-between gap-2 rounded-md border border-slate-300 bg-white px-2 py-1 text-left text-sm disabled:opacity-50"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={label}
        disabled={disabled}
        onClick={() => (open ? close(false) : setOpen(true))}
        onKeyDown={onButtonKey}
      >
        <span className={`truncate ${value ? '' : 'text-slate-500'}`}>{value || placeholder}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <ComboboxPopup
          anchor={button}
          width={288}
          // The search box, the list and (ranked) the count line under it.
          height={listHeight + 80}
          searchLabel={searchText}
          query={query}
          onQuery={setQuery}
          keys={keys}
          listId={listId}
          activeId={active >= 0 ? optionId(active) : undefined}
          onLeave={() => close(false)}
        >
          <div ref={list} id={listId} role="listbox" tabIndex={-1} className="overflow-y-auto" style={{ maxHeight: listHeight }} onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}>
            {items.length === 0 ? (
              <p className="px-2 py-2 text-sm text-slate-500">No {noun} found.</p>
            ) : (
              <div style={{ height: items.length * height, position: 'relative' }}>
                {items.slice(first, last).map((item, offset) => {
                  const index = first + offset;
                  const style = { position: 'absolute' as const, top: index * height, height, left: 0, right: 0 };
                  if (item.kind === 'heading') {
                    return (
                      <div key={`h-${item.heading}`} role="presentation" style={style} className="truncate px-2 pt-2 text-xs font-semibold text-slate-500">
                        {item.heading}
                      </div>
                    );
                  }
                  const chosen = item.ledger.name === value;
                  return (
                    <div
                      key={`l-${index}`}
                      id={optionId(index)}
                      role="option"
                      aria-selected={chosen}
                      style={style}
                      className={`flex cursor-pointer truncate px-3 text-sm ${ranked ? 'flex-col justify-center' : 'items-center'} ${index === active ? 'bg-slate-100' : ''} ${chosen ? 'font-semibold' : ''}`}
                      onMouseDown={(event) => event.preventDefault()}
                      onMouseEnter={() => setActive(index)}
                      onClick={() => pick(item.ledger.name)}
                      title={item.ledger.parent ? `${item.ledger.name} · ${item.ledger.parent}` : item.ledger.name}
                    >
                      {ranked ? (
                        <>
                          <span className="truncate">{item.ledger.name}</span>
                          {item.ledger.parent && <span className="truncate text-xs font-normal text-slate-500">{item.ledger.parent}</span>}
                        </>
                      ) : (
                        item.ledger.name
                      )}
                    </div>
                  );
                })}
              </div>
            )}
          </div>
          {ranked && total > items.length && <p className="border-t border-slate-200 px-2 py-1.5 text-xs text-slate-500">{showingText(items.length, total)}</p>}
        </ComboboxPopup>
      )}
    </div>
  );
}
