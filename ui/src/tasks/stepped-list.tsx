// A long list drawn in steps, so a column of thousands of cards costs what its first screen
// costs: the first step of items, then a step more whenever the end of what is drawn comes
// near the view or the focus reaches one of its last items (Tab keeps walking the whole list).
// A new `resetKey` (a new search) starts again from the first step. Each item carries its
// position in the whole list for assistive technology.
import { type FocusEvent, type ReactNode, useCallback, useEffect, useRef, useState } from 'react';

export const listStep = 40;
// How far below the view the end of the drawn items may lie before the next step is drawn.
const lookAhead = '800px';
// The focus on one of this many last drawn items draws the next step.
const focusLead = 3;

// The index of the item holding `target`: the direct child of `list` that contains it.
function itemIndex(list: HTMLElement, target: EventTarget | null): number {
  let node = target instanceof Node ? target : null;
  while (node !== null && node.parentNode !== list) node = node.parentNode;
  return node === null ? -1 : Array.prototype.indexOf.call(list.children, node);
}

export function SteppedList<T>({
  items,
  itemKey,
  resetKey,
  className,
  itemClassName,
  step = listStep,
  children,
}: {
  items: readonly T[];
  itemKey: (item: T) => string;
  resetKey: string;
  className?: string;
  itemClassName?: string;
  step?: number;
  children: (item: T) => ReactNode;
}) {
  const [drawn, setDrawn] = useState({ key: resetKey, count: step });
  let count = drawn.count;
  if (drawn.key !== resetKey) {
    count = step;
    setDrawn({ key: resetKey, count });
  }
  const shown = Math.min(items.length, count);
  const more = useCallback(() => setDrawn((current) => ({ key: current.key, count: current.count + step })), [step]);

  const end = useRef<HTMLLIElement>(null);
  const complete = shown >= items.length;
  useEffect(() => {
    const element = end.current;
    if (complete || !element || typeof IntersectionObserver === 'undefined') return;
    // A new observer for each step: its first report tells whether the end is still near.
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) more();
    }, { rootMargin: `0px 0px ${lookAhead} 0px` });
    observer.observe(element);
    return () => observer.disconnect();
  }, [shown, complete, more]);

  const onFocus = (event: FocusEvent<HTMLUListElement>) => {
    if (complete) return;
    const index = itemIndex(event.currentTarget, event.target);
    if (index >= 0 && index >= shown - focusLead) more();
  };

  return (
    <ul className={className} onFocus={onFocus}>
      {items.slice(0, shown).map((item, index) => (
        <li key={itemKey(item)} className={itemClassName} aria-setsize={items.length} aria-posinset={index + 1}>
          {children(item)}
        </li>
      ))}
      {!complete && <li ref={end} aria-hidden="true" className="h-px" data-testid="list-end" />}
    </ul>
  );
}
