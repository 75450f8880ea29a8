// The group chooser of the vouchers page: groups under their nature ("Expenses", "Income",
// "Assets", "Liabilities", then further headings alphabetically, "Other" last), each with its
// ledger count when above 0. Choosing the chosen group again clears it. Keyboard as the
// ledger chooser: the arrows move, Enter picks, Escape closes and returns the focus.
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { ComboboxPopup } from '../frame/combobox';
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
  const listId = useId();
  const sections = useMemo(() => (open ? groupSections(groups, query) : []), [open, groups, query]);
  const flat = useMemo(() => sections.flatMap((section) => section.groups), [sections]);
  const shown = value !== null && groups.some((group) => group.name === value) ? value : null;

  useEffect(() => setActive(0), [query]);

  const close = (returnFocus: boolean) => {
    setOpen(false);
    setQuery('');
    if (returnFocus) button.current?.focus({ preventScroll: true });
  };
  const pick = (name: string) => {
    onChange(name === value ? null : name);
    close(true);
  };
  const keys = {
    move: (step: number) => setActive((index) => Math.max(0, Math.min(flat.length - 1, index + step))),
    enter: () => {
      const group = flat[active];
      if (group) pick(group.name);
    },
    escape: () => close(true),
    tab: () => close(false),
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
        <ComboboxPopup
          anchor={button}
          width={288}
          height={330}
          align="left"
          searchLabel="Search groups…"
          query={query}
          onQuery={setQuery}
          keys={keys}
          listId={listId}
          activeId={flat[active] ? `${listId}-${active}` : undefined}
          onLeave={() => close(false)}
        >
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
        </ComboboxPopup>
      )}
    </div>
  );
}
