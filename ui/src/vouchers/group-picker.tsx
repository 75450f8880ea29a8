// The group chooser of the vouchers page: groups under their nature ("Expenses", "Income",
// "Assets", "Liabilities", then further headings alphabetically, "Other" last), each with its
// ledger count when above 0. Choosing the chosen group again clears it. Keyboard as the
// ledger chooser: the arrows move, Enter picks, Escape closes and returns the focus.
import { type KeyboardEvent, useEffect, useId, useMemo, useRef, useState } from 'react';
import type { GroupDto } from '../statements/statement-matching';

const natureHeadings: Record<string, string> = { expense: 'Expenses', income: 'Income', asset: 'Assets', liability: 'Liabilities' };
const headingOrder = ['Expenses', 'Income', 'Assets', 'Liabilities'];

export function groupHeading(group: GroupDto): string {
  const nature = (group.nature ?? '').trim().toLowerCase();
  if (nature === '') return 'Other';
  return natureHeadings[nature] ?? nature.charAt(0).toUpperCase() + nature.slice(1);
}

export function groupSections(groups: readonly GroupDto[], query: string): { heading: string; groups: GroupDto[] }[] {
  const needle = query.trim().toLowerCase();
  const sections = new Map<string, GroupDto[]>();
  for (const group of groups) {
    if (needle !== '' && !group.name.toLowerCase().includes(needle)) continue;
    const heading = groupHeading(group);
    const list = sections.get(heading);
    if (list) list.push(group);
    else sections.set(heading, [group]);
  }
  const rank = (heading: string) => {
    const index = headingOrder.indexOf(heading);
    return index >= 0 ? index : heading === 'Other' ? headingOrder.length + 2 : headingOrder.length + 1;
  };
  return [...sections.entries()]
    .sort(([a], [b]) => rank(a) - rank(b) || a.localeCompare(b))
    .map(([heading, list]) => ({ heading, groups: list.sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: 'base' })) }));
}

export function GroupPicker({ groups, value, onChange, disabled }: { groups: readonly GroupDto[]; value: string | null; onChange(value: string | null): void; disabled?: boolean }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const button = useRef<HTMLButtonElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const listId = useId();
  const sections = useMemo(() => (open ? groupSections(groups, query) : []), [open, groups, query]);
  const flat = useMemo(() => sections.flatMap((section) => section.groups), [sections]);
  const shown = value !== null && groups.some((group) => group.name === value) ? value : null;

  useEffect(() => {
    if (open) search.current?.focus();
  }, [open]);
  useEffect(() => setActive(0), [query]);

  const close = (returnFocus: boolean) => {
    setOpen(false);
    setQuery('');
    if (returnFocus) button.current?.focus();
  };
  const pick = (name: string) => {
    onChange(name === value ? null : name);
    close(true);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setActive((index) => Math.max(0, Math.min(flat.length - 1, index + (event.key === 'ArrowDown' ? 1 : -1))));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const group = flat[active];
      if (group) pick(group.name);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    } else if (event.key === 'Tab') close(false);
  };

  let index = -1;
  return (
    <div className="relative min-w-0">
      <button
        ref={button}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label="Group"
        disabled={disabled}
        className="flex w-full min-w-0 items-center justify-between gap-2 rounded-md border border-slate-300 bg-white px-2 py-1 text-left text-sm disabled:opacity-50"
        onClick={() => (open ? close(false) : setOpen(true))}
      >
        <span className={`truncate ${shown ? '' : 'text-slate-500'}`}>{shown ?? 'Any group…'}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div className="absolute left-0 z-30 mt-1 w-72 max-w-[90vw] rounded-md border border-slate-200 bg-white shadow-lg">
          <input
            ref={search}
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={flat[active] ? `${listId}-${active}` : undefined}
            aria-label="Search groups…"
            placeholder="Search groups…"
            className="w-full border-b border-slate-200 px-2 py-1.5 text-sm outline-none"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={onKey}
            onBlur={(event) => {
              if (!event.currentTarget.parentElement?.contains(event.relatedTarget as Node | null)) close(false);
            }}
          />
          <div id={listId} role="listbox" tabIndex={-1} className="max-h-72 overflow-y-auto">
            {flat.length === 0 ? (
              <p className="px-2 py-2 text-sm text-slate-500">No group found.</p>
            ) : (
              sections.map((section) => (
                <div key={section.heading} role="group" aria-label={section.heading}>
                  <div role="presentation" className="px-2 pt-2 text-xs font-semibold text-slate-500">
                    {section.heading}
                  </div>
                  {section.groups.map((group) => {
                    index += 1;
                    const position = index;
                    const count = Number(group.ledgerCount ?? 0);
                    return (
                      <div
                        key={group.name}
                        id={`${listId}-${position}`}
                        role="option"
                        aria-selected={group.name === value}
                        className={`flex cursor-pointer items-center justify-between px-3 py-1 text-sm ${position === active ? 'bg-slate-100' : ''} ${group.name === value ? 'font-semibold' : ''}`}
                        onMouseDown={(event) => event.preventDefault()}
                        onMouseEnter={() => setActive(position)}
                        onClick={() => pick(group.name)}
                      >
                        <span className="truncate">{group.name}</span>
                        {count > 0 && <span className="text-xs text-slate-500">{count}</span>}
                      </div>
                    );
                  })}
                </div>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}
