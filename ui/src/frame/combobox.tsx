// The shell the interface's searchable choosers share: a popup beside the button that opens
// it, with a search box over the chooser's own list. The popup is placed fixed beside its
// button (below it, or above when the room below is short), so it is never clipped by a
// scrolling table and opening it scrolls nothing; the search box takes the focus as it
// opens. `comboboxKey` reads the keys every chooser handles alike.
import { type CSSProperties, type KeyboardEvent, type ReactNode, type RefObject, useEffect, useLayoutEffect, useRef, useState } from 'react';

const popupGap = 4;
const viewportMargin = 8;

export type PopupAlign = 'left' | 'right';

// The popup's place on the screen: its `align` edge on the button's, kept inside the window,
// at most nine tenths of the window wide.
export function popupPlace(anchor: Pick<DOMRect, 'top' | 'bottom' | 'left' | 'right'>, viewport: { width: number; height: number }, size: { width: number; height: number }, align: PopupAlign = 'right'): CSSProperties {
  const width = Math.min(size.width, viewport.width * 0.9);
  const wanted = align === 'right' ? anchor.right - width : anchor.left;
  const left = Math.max(viewportMargin, Math.min(wanted, viewport.width - viewportMargin - width));
  const below = viewport.height - anchor.bottom - popupGap;
  const above = anchor.top - popupGap;
  const vertical = below >= size.height || below >= above ? { top: anchor.bottom + popupGap } : { bottom: viewport.height - anchor.top + popupGap };
  return { position: 'fixed', left, width, ...vertical };
}

const samePlace = (a: CSSProperties, b: CSSProperties) => a.left === b.left && a.top === b.top && a.bottom === b.bottom && a.width === b.width;

// Follows the button while the popup is open: any scroll (a table's, a panel's, the page's)
// or a resize places it again.
function usePopupPlace(anchor: RefObject<HTMLElement | null>, size: { width: number; height: number }, align: PopupAlign): CSSProperties {
  const [place, setPlace] = useState<CSSProperties>({ position: 'fixed' });
  const { width, height } = size;
  useLayoutEffect(() => {
    const update = () => {
      const element = anchor.current;
      if (!element) return;
      const next = popupPlace(element.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }, { width, height }, align);
      setPlace((known) => (samePlace(known, next) ? known : next));
    };
    update();
    window.addEventListener('scroll', update, true);
    window.addEventListener('resize', update);
    return () => {
      window.removeEventListener('scroll', update, true);
      window.removeEventListener('resize', update);
    };
  }, [anchor, width, height, align]);
  return place;
}

// What the keys do in a chooser's search box; a key without a handler is left alone.
export interface ComboboxKeys {
  move?(step: 1 | -1): void;
  enter(): void;
  escape(): void;
  tab?(): void;
}

export function comboboxKey(event: KeyboardEvent<HTMLInputElement>, keys: ComboboxKeys): void {
  if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && keys.move) {
    event.preventDefault();
    keys.move(event.key === 'ArrowDown' ? 1 : -1);
  } else if (event.key === 'Enter') {
    event.preventDefault();
    keys.enter();
  } else if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    keys.escape();
  } else if (event.key === 'Tab') {
    keys.tab?.();
  }
}

export interface ComboboxPopupProps {
  // The button the popup opens beside.
  anchor: RefObject<HTMLElement | null>;
  width: number;
  // About the popup's height, to choose between below and above the button.
  height: number;
  align?: PopupAlign;
  searchLabel: string;
  query: string;
  onQuery(query: string): void;
  keys: ComboboxKeys;
  // With a list id the search box is the combobox of that list, naming its active option.
  listId?: string;
  activeId?: string;
  // Called when the focus leaves the popup (a click beside it); without it the popup stays.
  onLeave?(): void;
  className?: string;
  children: ReactNode;
}

export function ComboboxPopup({ anchor, width, height, align = 'right', searchLabel, query, onQuery, keys, listId, activeId, onLeave, className = '', children }: ComboboxPopupProps) {
  const place = usePopupPlace(anchor, { width, height }, align);
  const search = useRef<HTMLInputElement>(null);
  useEffect(() => {
    // The popup is placed beside its button already: the focus scrolls nothing.
    search.current?.focus({ preventScroll: true });
  }, []);
  const combobox = listId !== undefined ? { role: 'combobox', 'aria-expanded': true, 'aria-controls': listId, 'aria-activedescendant': activeId } : {};
  return (
    <div className={`z-50 rounded-md border border-slate-200 bg-white shadow-lg ${className}`} style={place}>
      <input
        ref={search}
        type="text"
        {...combobox}
        aria-label={searchLabel}
        placeholder={searchLabel}
        className="w-full border-b border-slate-200 px-2 py-1.5 text-sm outline-none"
        value={query}
        onChange={(event) => onQuery(event.target.value)}
        onKeyDown={(event) => comboboxKey(event, keys)}
        onBlur={
          onLeave &&
          ((event) => {
            if (!event.currentTarget.parentElement?.contains(event.relatedTarget as Node | null)) onLeave();
          })
        }
      />
      {children}
    </div>
  );
}
