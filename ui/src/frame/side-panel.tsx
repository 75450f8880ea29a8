// The resizable side panel at the right of a page: its left edge is dragged (the panel grows
// as the pointer moves left) or moved with the arrow keys, 24 pixels a press. The width is
// kept between 352 pixels and 85% of the window, re-clamped when the window changes, and
// stored in web storage under the key each panel gives once a drag or a key press ends.
import { type KeyboardEvent, type PointerEvent, type ReactNode, useEffect, useRef, useState } from 'react';

export const minimumPanelWidth = 352;
export const panelKeyStep = 24;
const defaultShare = 0.45;
const largestShare = 0.85;
const noWindowWidth = 520;

export function clampPanelWidth(width: number, windowWidth: number): number {
  return Math.min(Math.floor(windowWidth * largestShare), Math.max(minimumPanelWidth, Math.round(width)));
}

function storedWidth(storageKey: string): number | null {
  try {
    const value = Number(globalThis.localStorage?.getItem(storageKey) ?? '');
    return Number.isFinite(value) && value > 0 ? value : null;
  } catch {
    return null;
  }
}

function storeWidth(storageKey: string, width: number): void {
  try {
    globalThis.localStorage?.setItem(storageKey, String(width));
  } catch (failure) {
    console.warn('[side-panel] could not store the width', failure);
  }
}

const windowWidth = () => (typeof window === 'undefined' ? null : window.innerWidth);

// The width a panel opens with: the stored one when it is a positive number, else 45% of
// the window.
export function initialPanelWidth(storageKey: string, width: number | null = windowWidth()): number {
  if (width === null) return noWindowWidth;
  const stored = storedWidth(storageKey);
  return clampPanelWidth(stored ?? width * defaultShare, width);
}

export function SidePanel({ storageKey, label, handleLabel, children }: { storageKey: string; label: string; handleLabel: string; children: ReactNode }) {
  const [width, setWidth] = useState(() => initialPanelWidth(storageKey));
  const drag = useRef<{ startX: number; startWidth: number } | null>(null);
  const current = useRef(width);
  current.current = width;

  useEffect(() => {
    const reclamp = () => setWidth((value) => clampPanelWidth(value, window.innerWidth));
    window.addEventListener('resize', reclamp);
    return () => window.removeEventListener('resize', reclamp);
  }, []);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { startX: event.clientX, startWidth: current.current };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    setWidth(clampPanelWidth(drag.current.startWidth + (drag.current.startX - event.clientX), window.innerWidth));
  };
  const onPointerUp = () => {
    if (!drag.current) return;
    drag.current = null;
    storeWidth(storageKey, current.current);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.key === 'ArrowLeft' ? panelKeyStep : event.key === 'ArrowRight' ? -panelKeyStep : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = clampPanelWidth(current.current + step, window.innerWidth);
    setWidth(next);
    storeWidth(storageKey, next);
  };

  return (
    <aside className="relative flex h-full min-h-0 shrink-0 flex-col border-l border-slate-200 bg-white" style={{ width }} aria-label={label} data-testid="side-panel">
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label={handleLabel}
        aria-valuemin={minimumPanelWidth}
        aria-valuenow={width}
        tabIndex={0}
        className="absolute inset-y-0 -left-1 z-10 w-2 cursor-col-resize hover:bg-emerald-700/20"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onKeyDown={onKeyDown}
      />
      {children}
    </aside>
  );
}
