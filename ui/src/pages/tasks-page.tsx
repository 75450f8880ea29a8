// The Tasks page: the board on which the documents that arrived are worked. A column of
// documents not run yet, three columns of tasks by state, a search over titles and file
// names, and bulk deletion.
import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { isFresh, ledgerStatus } from '../books/ledger-list';
import { invokeCommand } from '../frame/bridge';
import { BulkSelectionBar, type BulkSelection, useBulkSelection } from '../frame/bulk-selection-bar';
import { Modal } from '../frame/modal';
import { organizationForCompany } from '../frame/organizations';
import { PageHeader } from '../frame/page-header';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText } from '../frame/text';
import { useEventListener } from '../frame/use-event-listener';
import { deleteEmailedDocument } from '../intake/inbox-rows';
import { type BoardLoad, type BoardTask, LoadQueue, loadBoard, storeCompany, type WaitingDocument } from '../tasks/board-load';
import { CreateTasksDialog } from '../tasks/create-tasks-dialog';
import { recheckInvoiceTasks, runDocument } from '../payables/document-runner';
import {
  ageText,
  closedStateLabel,
  columnOf,
  dayOf,
  deletedTasksText,
  displayTitle,
  doneOrder,
  doneShown,
  emptyColumnText,
  emptyDocumentsText,
  idChipText,
  idChipTitle,
  kindLabel,
  ledgerWarningText,
  notDeletedDocumentsText,
  recheckText,
  searchKey,
  taskColumns,
  type ColumnId,
  unassignedCompany,
} from '../tasks/task-board';
import { TaskSheet } from './task-sheet';
import { SteppedList } from '../tasks/stepped-list';
import { taskDelete, taskGet, tasksChangedEvent } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';

const taskNoun = { one: 'task', many: 'tasks' };
const documentNoun = { one: 'document', many: 'documents' };
const taskWarning = 'The tasks go off the board, with their timelines. Their documents go back to "Not run yet". Nothing changes in Tally.';
const documentWarning = 'The documents are deleted from this computer, and their emailed files from Zorvane. Nothing changes in Tally.';
export const documentStatusChangedEvent = 'document-status-changed';
export const notQueuedText = 'The document could not be queued for reading again.';

interface Board {
  tasks: BoardTask[];
  waiting: WaitingDocument[];
  // Whether a load of each part has succeeded (the empty texts wait for one).
  tasksRead: boolean;
  waitingRead: boolean;
}

const emptyBoard: Board = { tasks: [], waiting: [], tasksRead: false, waitingRead: false };

function nextBoard(board: Board, load: BoardLoad): Board {
  const kept = (entry: BoardTask) => !load.extraTasks.some((extra) => extra.task.id === entry.task.id);
  return {
    tasks: load.tasks ?? [...load.extraTasks, ...board.tasks.filter(kept)],
    waiting: load.waiting ?? board.waiting,
    tasksRead: board.tasksRead || load.tasks !== null,
    waitingRead: board.waitingRead || load.waiting !== null,
  };
}

const taskKey = (entry: BoardTask) => entry.task.id;
const documentKey = (row: WaitingDocument) => row.id;

function isReading(document: WaitingDocument): boolean {
  return document.status === 'pending' || document.status === 'extracting';
}

function IdChip({ id }: { id: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      className="rounded bg-slate-100 px-1 font-mono text-xs text-slate-600"
      title={idChipTitle(id)}
      onClick={(event) => {
        event.stopPropagation();
        void navigator.clipboard
          ?.writeText(id)
          .then(() => setCopied(true))
          .catch(() => {});
      }}
    >
      {copied ? 'Copied' : idChipText(id)}
    </button>
  );
}

const TaskCard = memo(function TaskCard({
  entry,
  selecting,
  chosen,
  busy,
  onToggle,
  onOpen,
  onDelete,
}: {
  entry: BoardTask;
  selecting: boolean;
  chosen: boolean;
  busy: boolean;
  onToggle: (id: string, on: boolean) => void;
  onOpen: (id: string) => void;
  onDelete: (entry: BoardTask) => void;
}) {
  const { task, fileNames, records } = entry;
  const title = displayTitle(task);
  const closed = closedStateLabel(task);
  const first = records[0];
  return (
    <div className="rounded-md bg-white p-2 text-sm shadow-sm ring-1 ring-slate-200" data-testid="task-card">
      {/* In a narrow column the id and Delete move under the title rather than squeeze it. */}
      <div className="flex flex-wrap items-start gap-2">
        {selecting && (
          <input type="checkbox" aria-label={`Choose ${title}`} checked={chosen} onChange={(event) => onToggle(task.id, event.currentTarget.checked)} />
        )}
        <button
          type="button"
          className="min-w-0 flex-1 basis-32 text-left"
          aria-label={title}
          data-task-id={task.id}
          onClick={() => (selecting ? onToggle(task.id, !chosen) : onOpen(task.id))}
        >
          <span className="flex flex-wrap items-center gap-2 text-xs text-slate-500">
            <span className="font-medium text-slate-700">{kindLabel(task)}</span>
            {closed !== null && <span className="rounded bg-slate-100 px-1">{closed}</span>}
            <span>{ageText(task.updatedAt)}</span>
          </span>
          <span className="mt-1 line-clamp-2 font-medium break-words" title={title}>
            {title}
          </span>
          {fileNames.length > 0 && (
            <span className="block truncate text-xs text-slate-600" title={fileNames.join('\n')}>
              {fileNames[0]}
              {fileNames.length > 1 ? ` +${fileNames.length - 1}` : ''}
            </span>
          )}
          {records.length > 0 && (
            <span className="block truncate text-xs text-slate-500">
              {first?.sender || 'unknown sender'}
              {records.length > 1 ? ` · received ${records.length}×` : ''}
            </span>
          )}
          {task.status === 'snoozed' && task.snoozeUntil && <span className="block text-xs text-slate-500">Until {dayOf(task.snoozeUntil)}</span>}
        </button>
        <div className="ml-auto flex flex-col items-end gap-1">
          <IdChip id={task.id} />
          <button type="button" className="text-xs text-red-700 disabled:opacity-50" title="Delete task" disabled={busy} onClick={() => onDelete(entry)}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
});

function TaskColumn({
  id,
  entries,
  count,
  query,
  read,
  busy,
  selection,
  onOpen,
  onDeleteOne,
  onDeleteMany,
}: {
  id: ColumnId;
  entries: BoardTask[];
  count: number;
  // The search key ("" when not searching).
  query: string;
  read: boolean;
  busy: boolean;
  selection: BulkSelection;
  onOpen: (id: string) => void;
  onDeleteOne: (entry: BoardTask) => void;
  onDeleteMany: (ids: string[]) => Promise<void>;
}) {
  const column = taskColumns.find((each) => each.id === id)!;
  const listed = useMemo(() => entries.map((entry) => entry.task.id), [entries]);
  return (
    <section aria-label={column.label} className="flex min-w-0 flex-col gap-2 rounded-lg bg-slate-50 p-2" data-column={id}>
      <header>
        <h2 className="text-sm font-semibold">
          {column.label} <span className="text-slate-500">{count}</span>
        </h2>
        <p className="text-xs text-slate-500">{column.hint}</p>
      </header>
      <BulkSelectionBar selection={selection} listedIds={listed} noun={taskNoun} warning={taskWarning} disabled={busy} onDelete={onDeleteMany} />
      {entries.length === 0 ? (
        read && <p className="text-sm text-slate-500">{emptyColumnText(query !== '')}</p>
      ) : (
        <SteppedList items={entries} itemKey={taskKey} resetKey={query} className="flex flex-col gap-2">
          {(entry) => (
            <TaskCard
              entry={entry}
              selecting={selection.active}
              chosen={selection.ids.has(entry.task.id)}
              busy={busy}
              onToggle={selection.toggle}
              onOpen={onOpen}
              onDelete={onDeleteOne}
            />
          )}
        </SteppedList>
      )}
    </section>
  );
}

function WaitingRow({
  document,
  selecting,
  chosen,
  runState,
  anyRun,
  onToggle,
  onRun,
  onRetry,
}: {
  document: WaitingDocument;
  selecting: boolean;
  chosen: boolean;
  runState: 'running' | null;
  anyRun: boolean;
  onToggle: (id: string, on: boolean) => void;
  onRun: (id: string) => void;
  onRetry: (id: string) => void;
}) {
  const reading = isReading(document);
  const line = [document.sender, document.company.trim() || 'No company', dayOf(document.receivedAt)].filter((part) => part !== '').join(' · ');
  return (
    <div className="rounded-md bg-white p-2 text-sm shadow-sm ring-1 ring-slate-200" data-testid="waiting-row">
      <div className="flex items-start gap-2">
        {selecting && (
          <input type="checkbox" aria-label={`Choose ${document.fileName}`} checked={chosen} onChange={(event) => onToggle(document.id, event.currentTarget.checked)} />
        )}
        <div className="min-w-0 flex-1">
          <p className="truncate font-medium" title={document.fileName}>
            {document.fileName}
          </p>
          <p className="truncate text-xs text-slate-500">{line}</p>
          {document.subject !== '' && <p className="truncate text-xs text-slate-600">{document.subject}</p>}
          {document.error !== null && <p className="text-xs text-red-700">Couldn't read it: {document.error}</p>}
        </div>
        {document.error !== null ? (
          <button type="button" className="rounded-md px-2 py-1 text-xs ring-1 ring-slate-300 disabled:opacity-50" disabled={anyRun} onClick={() => onRetry(document.id)}>
            Read again
          </button>
        ) : (
          <button
            type="button"
            className="rounded-md px-2 py-1 text-xs ring-1 ring-slate-300 disabled:opacity-50"
            disabled={anyRun || reading}
            onClick={() => onRun(document.id)}
          >
            {reading ? 'Reading…' : runState === 'running' ? 'Running…' : 'Run'}
          </button>
        )}
      </div>
    </div>
  );
}

export default function TasksPage() {
  const { status } = useTallyStatus();
  const { company, companies } = useCompanies(status.running);
  const shown = company.trim() === '' ? unassignedCompany : company.trim();
  const navigate = useNavigate();
  const [board, setBoard] = useState<Board>(emptyBoard);
  const [search, setSearch] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [creating, setCreating] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const [runningAll, setRunningAll] = useState(false);
  const [stale, setStale] = useState<{ company: string; hasStatus: boolean } | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<BoardTask | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  // Tasks reached by "?task=" that the company's list does not hold; kept on the board.
  const extraTasks = useRef<TaskRecord[]>([]);
  const [searchParams, setSearchParams] = useSearchParams();
  const selections = { open: useBulkSelection(), in_progress: useBulkSelection(), done: useBulkSelection() };
  const waitingSelection = useBulkSelection();

  const shownRef = useRef(shown);
  shownRef.current = shown;
  const queue = useRef<LoadQueue<{ shown: string; load: BoardLoad }> | null>(null);
  if (queue.current === null) {
    queue.current = new LoadQueue(
      async () => {
        const target = shownRef.current;
        return { shown: target, load: await loadBoard(target, extraTasks.current) };
      },
      ({ shown: loaded, load }) => {
        if (loaded !== shownRef.current) return;
        setBoard((current) => nextBoard(current, load));
        const failure = load.tasksError ?? load.waitingError;
        if (failure !== null) setMessage(failure);
      },
    );
  }
  const reload = useCallback(() => queue.current!.request(), []);

  // A new company's board; a task reached by address whose sheet is open stays on it (the
  // stored company often arrives after the address was read).
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;
  useEffect(() => {
    extraTasks.current = extraTasks.current.filter((task) => task.id === selectedRef.current);
    const kept = new Set(extraTasks.current.map((task) => task.id));
    setBoard((current) => ({ ...emptyBoard, tasks: current.tasks.filter((entry) => kept.has(entry.task.id)) }));
    reload();
  }, [shown, reload]);

  // "?task=": that task's sheet; a task not on the board is read and put at its top. The
  // parameter goes without a new history entry.
  const wantedTask = searchParams.get('task');
  useEffect(() => {
    if (wantedTask === null) return;
    setSearchParams(
      (current) => {
        const next = new URLSearchParams(current);
        next.delete('task');
        return next;
      },
      { replace: true },
    );
    if (wantedTask === '') return;
    setSelectedId(wantedTask);
    taskGet(wantedTask).then(
      (found) => {
        if (!found) return;
        extraTasks.current = [found, ...extraTasks.current.filter((task) => task.id !== found.id)];
        reload();
      },
      (failure: unknown) => setMessage(errorText(failure)),
    );
  }, [wantedTask, setSearchParams, reload]);
  useEventListener(tasksChangedEvent, reload);
  useEventListener(documentStatusChangedEvent, reload);

  useEffect(() => {
    const name = company.trim();
    setStale(null);
    if (name === '') return;
    let current = true;
    ledgerStatus(name).then(
      (read) => {
        if (current && (read === null || !isFresh(read))) setStale({ company: name, hasStatus: read !== null });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [company]);

  // The board follows the search a beat behind the field, so typing stays quick however many
  // cards the search redraws.
  const key = searchKey(useDeferredValue(search));
  const searching = key !== '';
  const matching = useMemo(() => (searching ? board.tasks.filter((entry) => entry.search.includes(key)) : board.tasks), [board.tasks, key, searching]);
  const columns = useMemo(() => {
    const byColumn: Record<ColumnId, BoardTask[]> = { open: [], in_progress: [], done: [] };
    for (const entry of matching) {
      const id = columnOf(entry.task);
      if (id) byColumn[id].push(entry);
    }
    const doneTasks = doneOrder(byColumn.done.map((entry) => entry.task));
    const entryOf = new Map(byColumn.done.map((entry) => [entry.task.id, entry]));
    const doneAll = doneTasks.map((task) => entryOf.get(task.id)!);
    return { open: byColumn.open, in_progress: byColumn.in_progress, done: doneAll.slice(0, doneShown), doneCount: doneAll.length };
  }, [matching]);
  const waiting = useMemo(
    () => (searching ? board.waiting.filter((row) => row.fileName.toLowerCase().includes(key) || row.subject.toLowerCase().includes(key)) : board.waiting),
    [board.waiting, key, searching],
  );
  const runnable = waiting.filter((row) => !isReading(row) && row.error === null);
  const anyRun = running !== null || runningAll;

  // An action from the board: busy, message cleared, its result or failure shown, the board read again.
  const act = async (action: () => Promise<string | null | void>) => {
    setBusy(true);
    setMessage(null);
    try {
      const result = await action();
      if (typeof result === 'string') setMessage(result);
    } catch (failure) {
      setMessage(errorText(failure));
    } finally {
      setBusy(false);
      reload();
    }
  };

  const deleteTasks = async (ids: string[]) => {
    await act(async () => {
      const failures: string[] = [];
      for (const id of ids) {
        try {
          await taskDelete(id);
          extraTasks.current = extraTasks.current.filter((task) => task.id !== id);
          setSelectedId((current) => (current === id ? null : current));
        } catch (failure) {
          failures.push(errorText(failure));
        }
      }
      return deletedTasksText(ids.length, failures);
    });
  };

  const deleteDocuments = async (ids: string[]) => {
    await act(async () => {
      const name = storeCompany(shown);
      const organization = name === '' ? null : await organizationForCompany(name).catch(() => null);
      const byId = new Map(board.waiting.map((row) => [row.id, row]));
      const failures: string[] = [];
      for (const id of ids) {
        const fileName = byId.get(id)?.fileName ?? id;
        try {
          await deleteEmailedDocument(id, organization?.id ?? '', fileName);
        } catch (failure) {
          failures.push(`${fileName}: ${errorText(failure)}`);
        }
      }
      return notDeletedDocumentsText(ids.length, failures);
    });
  };

  const runOne = async (id: string) => {
    setRunning(id);
    setMessage(null);
    try {
      await runDocument(id);
    } catch (failure) {
      setMessage(errorText(failure));
    } finally {
      setRunning(null);
      reload();
    }
  };

  const runAll = async () => {
    setRunningAll(true);
    setMessage(null);
    try {
      for (const row of runnable) {
        setRunning(row.id);
        try {
          await runDocument(row.id);
        } catch (failure) {
          setMessage(errorText(failure));
        }
      }
    } finally {
      setRunning(null);
      setRunningAll(false);
      reload();
    }
  };

  const retry = async (id: string) => {
    setMessage(null);
    try {
      await invokeCommand('document_retry', { id });
    } catch {
      setMessage(notQueuedText);
    }
    reload();
  };

  const selectedEntry = selectedId === null ? null : (board.tasks.find((entry) => entry.task.id === selectedId) ?? null);
  // Closing gives the focus back to the task's card.
  const closeSheet = () => {
    const id = selectedId;
    setSelectedId(null);
    if (id === null) return;
    requestAnimationFrame(() => {
      for (const card of document.querySelectorAll<HTMLElement>('[data-task-id]')) if (card.dataset.taskId === id) card.focus();
    });
  };

  const noCompany = company.trim() === '';
  return (
    <div className="flex h-full min-w-0 flex-col">
      <PageHeader title="Tasks" />
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-4">
        {stale !== null && stale.company === company.trim() && (
          <div role="alert" className="flex flex-wrap items-center gap-3 rounded-md bg-amber-50 px-3 py-2 text-sm text-amber-900">
            <span>{ledgerWarningText(stale.hasStatus)}</span>
            <button type="button" className="rounded-md px-2 py-1 ring-1 ring-amber-300" onClick={() => void navigate('/settings')}>
              Open Settings
            </button>
          </div>
        )}
        <p role="status" aria-live="polite" className="min-h-5 text-sm text-slate-700" data-testid="tasks-message">
          {message ?? ''}
        </p>
        <div className="flex flex-wrap items-center gap-3">
          <input
            type="search"
            value={search}
            placeholder="Search by title or file name"
            aria-label="Search tasks and documents by title or file name"
            className="w-80 max-w-full rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300"
            onChange={(event) => setSearch(event.currentTarget.value)}
          />
          <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={() => setCreating(true)}>
            Create tasks
          </button>
          <button
            type="button"
            className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-50"
            disabled={noCompany || busy}
            onClick={() => void act(async () => recheckText(await recheckInvoiceTasks(company.trim())))}
          >
            Refresh
          </button>
        </div>
        <div className="grid min-h-0 flex-1 grid-cols-4 gap-3">
          <section aria-label="Not run yet" className="flex min-w-0 flex-col gap-2 rounded-lg bg-slate-50 p-2">
            <header className="flex items-center gap-2">
              <h2 className="text-sm font-semibold">
                Not run yet <span className="text-slate-500">{waiting.length}</span>
              </h2>
              <button
                type="button"
                className="ml-auto rounded-md px-2 py-1 text-xs ring-1 ring-slate-300 disabled:opacity-50"
                disabled={runnable.length === 0 || anyRun}
                onClick={() => void runAll()}
              >
                {runningAll ? 'Running…' : 'Run all'}
              </button>
            </header>
            <BulkSelectionBar
              selection={waitingSelection}
              listedIds={waiting.map((row) => row.id)}
              noun={documentNoun}
              warning={documentWarning}
              disabled={busy}
              onDelete={deleteDocuments}
            />
            {waiting.length === 0 ? (
              board.waitingRead && <p className="text-sm text-slate-500">{emptyDocumentsText(searching)}</p>
            ) : (
              <SteppedList items={waiting} itemKey={documentKey} resetKey={key} className="flex flex-col gap-2">
                {(row) => (
                  <WaitingRow
                    document={row}
                    selecting={waitingSelection.active}
                    chosen={waitingSelection.ids.has(row.id)}
                    runState={running === row.id ? 'running' : null}
                    anyRun={anyRun}
                    onToggle={waitingSelection.toggle}
                    onRun={(id) => void runOne(id)}
                    onRetry={(id) => void retry(id)}
                  />
                )}
              </SteppedList>
            )}
          </section>
          {taskColumns.map((column) => (
            <TaskColumn
              key={column.id}
              id={column.id}
              entries={columns[column.id]}
              count={column.id === 'done' ? columns.doneCount : columns[column.id].length}
              query={key}
              read={board.tasksRead}
              busy={busy}
              selection={selections[column.id]}
              onOpen={setSelectedId}
              onDeleteOne={setConfirmDelete}
              onDeleteMany={deleteTasks}
            />
          ))}
        </div>
      </div>
      {selectedEntry && (
        <TaskSheet
          key={selectedEntry.task.id}
          entry={selectedEntry}
          busy={busy}
          company={company.trim()}
          companies={companies}
          onAction={act}
          onOpenTask={setSelectedId}
          onClose={closeSheet}
          onChanged={reload}
        />
      )}
      <CreateTasksDialog open={creating} onOpenChange={setCreating} company={company.trim()} onUploaded={reload} />
      {confirmDelete !== null && (
        <Modal role="alertdialog" title={`Delete task "${displayTitle(confirmDelete.task)}"?`} busy={busy} onClose={() => setConfirmDelete(null)}>
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={() => setConfirmDelete(null)}>
              Cancel
            </button>
            <button
              type="button"
              className="rounded-md bg-red-700 px-3 py-1.5 text-sm text-white"
              onClick={() => {
                const id = confirmDelete.task.id;
                setConfirmDelete(null);
                void deleteTasks([id]);
              }}
            >
              Delete
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}
