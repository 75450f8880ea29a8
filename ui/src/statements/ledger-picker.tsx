// The searchable ledger chooser: a button with the chosen name (or a placeholder) opening a
// list with a search box, the ledgers grouped under headings. Keyboard: Enter or Alt+Down
// opens, the arrows move, Enter picks, Escape closes and returns the focus to the button.
// Only the rows in view are drawn, so a company of 20,000 ledgers stays quick. Choosing the
// chosen ledger again clears the choice unless `clearable` is false.
import { type KeyboardEvent, useEffect, useId, useMemo, useRef, useState } from 'react';
import { groupLedgers, type LedgerDto } from './statement-matching';

export const rowHeight = 30;
const listHeight = 300;
const overscan = 6;

type Item = { kind: 'heading'; heading: string } | { kind: 'ledger'; ledger: LedgerDto };

export function pickerItems(ledgers: readonly LedgerDto[], query: string): Item[] {
  return groupLedgers(ledgers, query).flatMap(({ heading, ledgers: list }): Item[] => [{ kind: 'heading', heading }, ...list.map((ledger): Item => ({ kind: 'ledger', ledger }))]);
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
}

export function LedgerPicker({ ledgers, value, onChange, placeholder = 'Select ledger…', disabled = false, clearable = true, label }: LedgerPickerProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(-1);
  const [scrollTop, setScrollTop] = useState(0);
  const button = useRef<HTMLButtonElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const listId = useId();
  const items = useMemo(() => (open ? pickerItems(ledgers, query) : []), [open, ledgers, query]);

  useEffect(() => {
    if (!open) return;
    search.current?.focus();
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

  // Keeps the active row in view.
  useEffect(() => {
    const box = list.current;
    if (!box || active < 0) return;
    const top = active * rowHeight;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (top + rowHeight > box.scrollTop + listHeight) box.scrollTop = top + rowHeight - listHeight;
  }, [active]);

  const close = (returnFocus: boolean) => {
    setOpen(false);
    setQuery('');
    setScrollTop(0);
    if (returnFocus) button.current?.focus();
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
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      move(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const item = items[active];
      if (item?.kind === 'ledger') pick(item.ledger.name);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    } else if (event.key === 'Tab') {
      close(false);
    }
  };

  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(items.length, Math.ceil((scrollTop + listHeight) / rowHeight) + overscan);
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
        <div className="absolute right-0 z-30 mt-1 w-72 max-w-[90vw] rounded-md border border-slate-200 bg-white shadow-lg">
          <input
            ref={search}
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={active >= 0 ? optionId(active) : undefined}
            aria-label="Search ledgers…"
            placeholder="Search ledgers…"
            className="w-full border-b border-slate-200 px-2 py-1.5 text-sm outline-none"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={onSearchKey}
            onBlur={(event) => {
              if (!event.currentTarget.parentElement?.contains(event.relatedTarget as Node | null)) close(false);
            }}
          />
          <div ref={list} id={listId} role="listbox" tabIndex={-1} className="overflow-y-auto" style={{ maxHeight: listHeight }} onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}>
            {items.length === 0 ? (
              <p className="px-2 py-2 text-sm text-slate-500">No ledger found.</p>
            ) : (
              <div style={{ height: items.length * rowHeight, position: 'relative' }}>
                {items.slice(first, last).map((item, offset) => {
                  const index = first + offset;
                  const style = { position: 'absolute' as const, top: index * rowHeight, height: rowHeight, left: 0, right: 0 };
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
                      className={`flex cursor-pointer items-center truncate px-3 text-sm ${index === active ? 'bg-slate-100' : ''} ${chosen ? 'font-semibold' : ''}`}
                      onMouseDown={(event) => event.preventDefault()}
                      onMouseEnter={() => setActive(index)}
                      onClick={() => pick(item.ledger.name)}
                      title={item.ledger.parent ? `${item.ledger.name} · ${item.ledger.parent}` : item.ledger.name}
                    >
                      {item.ledger.name}
                    </div>
                  );
                })}
              </div>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
