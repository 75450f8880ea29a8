// Our own modal dialog (Radix dialogs inject <style> elements the page's policy refuses): the
// focus moves into it and stays there (Tab wraps), Escape and a click beside it close it
// unless it is busy, and the focus returns to where it was when it closes. The side form is
// a sheet along the window's right edge, full height, for a record looked at beside the page.
import { type KeyboardEvent, type ReactNode, useEffect, useId, useRef } from 'react';

const focusable = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function Modal({
  title,
  description,
  busy = false,
  onClose,
  children,
  role = 'dialog',
  wide = false,
  side = false,
}: {
  title: string;
  description?: ReactNode;
  busy?: boolean;
  onClose: () => void;
  children: ReactNode;
  role?: 'dialog' | 'alertdialog';
  // Nearly the whole window, for a dialog that is a workspace of its own.
  wide?: boolean;
  // A full-height sheet at the window's right edge.
  side?: boolean;
}) {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = box.current?.querySelector<HTMLElement>(focusable);
    (first ?? box.current)?.focus();
    return () => before?.focus();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      if (!busy) onClose();
      return;
    }
    if (event.key !== 'Tab' || !box.current) return;
    const items = Array.from(box.current.querySelectorAll<HTMLElement>(focusable));
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      className={side ? 'fixed inset-0 z-50 flex justify-end bg-slate-900/40' : 'fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4'}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onClose();
      }}
    >
      <div
        ref={box}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description !== undefined ? descriptionId : undefined}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        className={boxClass(wide, side)}
      >
        <h2 id={titleId} className={side ? 'truncate pr-8 text-lg font-semibold' : 'text-lg font-semibold'} title={side ? title : undefined}>
          {title}
        </h2>
        {description !== undefined && (
          <div id={descriptionId} className="mt-2 text-sm text-slate-600">
            {description}
          </div>
        )}
        <div className={wide || side ? 'mt-3 flex min-h-0 flex-1 flex-col' : 'mt-5'}>{children}</div>
      </div>
    </div>
  );
}

function boxClass(wide: boolean, side: boolean): string {
  if (side) return 'relative flex h-full w-full max-w-3xl flex-col bg-white p-5 shadow-xl ring-1 ring-slate-200';
  if (wide) return 'flex h-full w-full max-w-[1600px] flex-col rounded-xl bg-white p-4 shadow-xl ring-1 ring-slate-200';
  return 'w-full max-w-md rounded-xl bg-white p-6 shadow-xl ring-1 ring-slate-200';
}
