// Choosing many rows of a list to delete them at once (the inbox and the tasks page): the
// selection state, and the bar with "Select", "Select all ({n})", "Delete {k}" and its
// confirmation in our own modal.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Modal } from './modal';

export interface BulkSelection {
  active: boolean;
  ids: ReadonlySet<string>;
  start(): void;
  // Leaves selection mode and clears the choice.
  stop(): void;
  toggle(id: string, on: boolean): void;
  setAll(ids: readonly string[], on: boolean): void;
  // The chosen ids that are in `list`, in its order.
  chosen(list: readonly string[]): string[];
}

export function useBulkSelection(): BulkSelection {
  const [active, setActive] = useState(false);
  const [ids, setIds] = useState<ReadonlySet<string>>(() => new Set());
  const start = useCallback(() => setActive(true), []);
  const stop = useCallback(() => {
    setActive(false);
    setIds(new Set());
  }, []);
  const toggle = useCallback((id: string, on: boolean) => {
    setIds((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);
  const setAll = useCallback((list: readonly string[], on: boolean) => {
    setIds((current) => {
      const next = new Set(current);
      for (const id of list) {
        if (on) next.add(id);
        else next.delete(id);
      }
      return next;
    });
  }, []);
  const chosen = useCallback((list: readonly string[]) => list.filter((id) => ids.has(id)), [ids]);
  return useMemo(() => ({ active, ids, start, stop, toggle, setAll, chosen }), [active, ids, start, stop, toggle, setAll, chosen]);
}

export interface Noun {
  one: string;
  many: string;
}

export function nounFor(count: number, noun: Noun): string {
  return count === 1 ? noun.one : noun.many;
}

export function BulkSelectionBar({
  selection,
  listedIds,
  noun,
  warning,
  disabled = false,
  onDelete,
}: {
  selection: BulkSelection;
  // The ids that can be chosen now (the rows listed that may be deleted).
  listedIds: readonly string[];
  noun: Noun;
  warning: string;
  disabled?: boolean;
  onDelete: (ids: string[]) => Promise<void>;
}) {
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const allBox = useRef<HTMLInputElement>(null);
  const chosen = selection.chosen(listedIds);
  const all = listedIds.length > 0 && chosen.length === listedIds.length;
  const some = chosen.length > 0 && !all;
  useEffect(() => {
    if (allBox.current) allBox.current.indeterminate = some;
  }, [some, selection.active]);

  if (!selection.active) {
    return (
      <button
        type="button"
        className="rounded-md px-2.5 py-1 text-sm ring-1 ring-slate-300 disabled:opacity-50"
        disabled={disabled || listedIds.length === 0}
        onClick={selection.start}
      >
        Select
      </button>
    );
  }

  const count = chosen.length;
  const label = `${count} ${nounFor(count, noun)}`;
  const confirm = async () => {
    setDeleting(true);
    try {
      await onDelete(chosen);
    } finally {
      setDeleting(false);
      setConfirming(false);
      selection.stop();
    }
  };

  return (
    <div className="flex flex-wrap items-center gap-3" role="group" aria-label="Selection">
      <label className="flex items-center gap-2 text-sm">
        <input
          ref={allBox}
          type="checkbox"
          checked={all}
          aria-checked={some ? 'mixed' : all}
          onChange={(event) => selection.setAll(listedIds, event.currentTarget.checked)}
        />
        Select all ({listedIds.length})
      </label>
      <button
        type="button"
        className="rounded-md bg-red-700 px-2.5 py-1 text-sm text-white hover:bg-red-800 disabled:opacity-50"
        disabled={count === 0}
        onClick={() => setConfirming(true)}
      >
        Delete {count}
      </button>
      <button type="button" className="rounded-md px-2.5 py-1 text-sm ring-1 ring-slate-300" onClick={selection.stop}>
        Cancel
      </button>
      {confirming && (
        <Modal
          role="alertdialog"
          title={`Delete ${label}?`}
          description={`${warning} You cannot undo this.`}
          busy={deleting}
          onClose={() => setConfirming(false)}
        >
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-50" disabled={deleting} onClick={() => setConfirming(false)}>
              Cancel
            </button>
            <button
              type="button"
              className="rounded-md bg-red-700 px-3 py-1.5 text-sm text-white hover:bg-red-800 disabled:opacity-50"
              disabled={deleting}
              onClick={() => void confirm()}
            >
              {deleting ? 'Deleting…' : `Delete ${label}`}
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}
