// A small drop-down menu of our own: a trigger button and a list shown below it. Opening
// puts the keyboard on the first item; the arrow keys, Home and End move between the items
// that can be chosen; Escape or a choice closes it and gives the focus back to the trigger;
// Tab or a click outside closes it and lets the focus go where it goes. (Radix's menus lock
// scrolling with injected <style> elements, which the page's content-security policy
// refuses.)
import { type KeyboardEvent, type ReactNode, useCallback, useEffect, useRef, useState } from 'react';

function items(list: HTMLElement | null): HTMLElement[] {
  if (!list) return [];
  return Array.from(list.querySelectorAll<HTMLElement>('[role="menuitem"]')).filter((item) => !(item as HTMLButtonElement).disabled);
}

// The item `step` places away from the focused one, wrapping at both ends.
function moveFocus(list: HTMLElement | null, step: number | 'first' | 'last'): void {
  const choices = items(list);
  if (choices.length === 0) {
    list?.focus();
    return;
  }
  const at = choices.indexOf(document.activeElement as HTMLElement);
  const next = step === 'first' ? 0 : step === 'last' ? choices.length - 1 : at < 0 ? (step > 0 ? 0 : choices.length - 1) : (at + step + choices.length) % choices.length;
  choices[next]!.focus();
}

export function Menu(props: {
  label: string;
  trigger: ReactNode;
  triggerClassName?: string;
  className?: string;
  title?: string;
  align?: 'left' | 'right';
  children: (close: () => void) => ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const closeAndReturn = useCallback(() => {
    setOpen(false);
    trigger.current?.focus();
  }, []);
  useEffect(() => {
    if (!open) return;
    moveFocus(list.current, 'first');
    const onPointer = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPointer);
    return () => document.removeEventListener('mousedown', onPointer);
  }, [open]);
  // A menu opened while its items were still loading holds the focus itself; once they come,
  // the first that can be chosen takes it, as it would have on opening.
  useEffect(() => {
    if (open && list.current && document.activeElement === list.current && items(list.current).length > 0) moveFocus(list.current, 'first');
  });
  const onListKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const moves: Record<string, number | 'first' | 'last'> = { ArrowDown: 1, ArrowUp: -1, Home: 'first', End: 'last' };
    if (event.key in moves) {
      event.preventDefault();
      moveFocus(list.current, moves[event.key]!);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeAndReturn();
    } else if (event.key === 'Tab') {
      setOpen(false);
    }
  };
  const onTriggerKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setOpen(true);
    } else if (event.key === 'Escape' && open) {
      setOpen(false);
    }
  };
  return (
    <div className={`relative min-w-0 ${props.className ?? ''}`} ref={root}>
      <button
        ref={trigger}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={props.label}
        title={props.title}
        className={props.triggerClassName}
        onClick={() => setOpen((shown) => !shown)}
        onKeyDown={onTriggerKey}
      >
        {props.trigger}
      </button>
      {open && (
        <div
          ref={list}
          role="menu"
          tabIndex={-1}
          aria-label={props.label}
          className={`absolute top-full z-50 mt-1 min-w-48 rounded-lg bg-white p-1 text-sm shadow-lg ring-1 ring-slate-200 ${props.align === 'right' ? 'right-0' : 'left-0'}`}
          onKeyDown={onListKey}
        >
          {props.children(closeAndReturn)}
        </div>
      )}
    </div>
  );
}

export function MenuItem(props: { onSelect(): void; disabled?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitem"
      tabIndex={-1}
      disabled={props.disabled}
      className="flex w-full items-center justify-between gap-3 rounded-md px-2 py-1.5 text-left hover:bg-slate-100 focus-visible:bg-slate-100 disabled:cursor-default disabled:text-slate-400 disabled:hover:bg-transparent"
      onClick={props.onSelect}
    >
      {props.children}
    </button>
  );
}

export function MenuLabel({ children }: { children: ReactNode }) {
  return <div className="px-2 py-1 text-xs font-semibold text-slate-500">{children}</div>;
}
