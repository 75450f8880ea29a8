// A small drop-down menu of our own: a trigger button and a list shown below it, closed by
// a click outside, the Escape key or a choice. (Radix's menus lock scrolling with injected
// <style> elements, which the page's content-security policy refuses.)
import { type ReactNode, useEffect, useRef, useState } from 'react';

export function Menu(props: {
  label: string;
  trigger: ReactNode;
  triggerClassName?: string;
  title?: string;
  align?: 'left' | 'right';
  children: (close: () => void) => ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPointer = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return (
    <div className="relative" ref={root}>
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={props.label}
        title={props.title}
        className={props.triggerClassName}
        onClick={() => setOpen((shown) => !shown)}
      >
        {props.trigger}
      </button>
      {open && (
        <div
          role="menu"
          aria-label={props.label}
          className={`absolute top-full z-50 mt-1 min-w-48 rounded-lg bg-white p-1 text-sm shadow-lg ring-1 ring-slate-200 ${props.align === 'right' ? 'right-0' : 'left-0'}`}
        >
          {props.children(() => setOpen(false))}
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
      disabled={props.disabled}
      className="flex w-full items-center justify-between gap-3 rounded-md px-2 py-1.5 text-left hover:bg-slate-100 disabled:cursor-default disabled:text-slate-400 disabled:hover:bg-transparent"
      onClick={props.onSelect}
    >
      {props.children}
    </button>
  );
}

export function MenuLabel({ children }: { children: ReactNode }) {
  return <div className="px-2 py-1 text-xs font-semibold text-slate-500">{children}</div>;
}
