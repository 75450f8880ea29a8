// The Documents page: the selected company's document store. Search (file names and text),
// filters, imports by dropping files, the details of a document, the statement mapping panel
// for a bank or card statement, and the batch actions on checked documents (ZIP, delete).
// The list follows the extraction worker's status events without reloading, and reads the
// list again when the program says documents changed while the page is open: a status event
// of a document it does not list (one just imported, by e-mail intake or on another page or
// tab), the page's own documents-changed signal (an import, a link, a deletion) and
// "tasks-changed" (tasks link and unlink documents).
//
// Reloads may overlap (typing while one runs): only the newest one's answer is shown.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { LoaderCircle, Search } from 'lucide-react';
import type { ReviewCardState } from '../assistant/approval';
import { chatStore } from '../assistant/chat-store';
import { CompanyPicker } from '../assistant/conversation-view';
import { markPostedRows } from '../statements/posting-types';
import type { StatementExtraction } from '../statements/statement-artifact';
import { isStatementType } from '../statements/statement-artifact';
import {
  deleteDocuments,
  type DocumentRecord,
  documentQueueStatus,
  exportDocumentsZip,
  getDocument,
  importBrowserFile,
  importDocumentPaths,
  listDocuments,
  type QueueStatus,
  searchDocuments,
  subscribeDocumentsChanged,
} from '../documents/document-client';
import { DocumentList } from '../documents/document-list';
import {
  dateBound,
  deletedMessage,
  deleteQuestion,
  type DocumentFilter,
  documentStatuses,
  documentTypes,
  emptyText,
  extractingStatementText,
  headerLine,
  hitRows,
  importable,
  importMessage,
  refusedText,
  type ListRows,
  noCompanyText,
  noFilter,
  noMatchText,
  openingStatementText,
  patchDocuments,
  patchedDocument,
  patchedOffsets,
  Positions,
  prunedChecked,
  queueBar,
  rowOffsets,
  searchPlaceholder,
  selectCompanyFirstText,
  type StatusEvent,
  typeLabel,
  zipFileName,
  zipMessage,
} from '../documents/documents-view';
// The sheet comes with the page, not as a part of its own: a part whose code is fetched at
// the first click shows late, because React holds back what it waited for until 300 ms
// after the wait began, so as not to flash it.
import { DocumentDetailSheet } from '../documents/document-detail-sheet';
import { FileDropZone } from '../documents/file-drop-zone';
import { backfillStatements } from '../assistant/statement-backfill';
import { invokeCommand, listenEvent } from '../frame/bridge';
import { DateField } from '../frame/date-field';
import { PageHeader } from '../frame/page-header';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText, pathFileName } from '../frame/text';
import { tasksChangedEvent } from '../tasks/task-store';
import { statementKey, useStatementHost } from '../statements/statement-host';
import { postStatementRows } from '../assistant/statement-poster';

const StatementPanel = lazy(() => import('../statements/statement-panel').then((module) => ({ default: module.StatementPanel })));
const PostingCard = lazy(() => import('../assistant/posting-card').then((module) => ({ default: module.PostingCard })));

const searchDelayMs = 250;
const searchLimit = 100;
export const documentStatusEvent = 'document-status-changed';
export const documentQueueEvent = 'document-queue-changed';

const loadStatements = () => import('../statements/statement-extraction');

interface Listing {
  rows: ListRows;
  positions: Positions;
  offsets: Float64Array;
}

const emptyListing: Listing = { rows: { documents: [], snippets: null }, positions: new Positions([]), offsets: new Float64Array(1) };

// Documents added to a list's positions per task once its rows are drawn.
const positionsPerTask = 20_000;

type DocumentLike = DocumentRecord;

export default function DocumentsPage() {
  const { status } = useTallyStatus();
  const companies = useCompanies(status.running);
  const company = companies.company.trim();
  const navigate = useNavigate();
  const [params] = useSearchParams();

  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<DocumentFilter>(noFilter);
  const [listing, setListing] = useState<Listing>(emptyListing);
  const [loading, setLoading] = useState(false);
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [checked, setChecked] = useState<ReadonlySet<string>>(() => new Set());
  const [busy, setBusy] = useState(false);
  const [queue, setQueue] = useState<QueueStatus>({ queued: 0, processing: 0, failed: 0 });
  const [sheet, setSheet] = useState<{ document: DocumentLike; open: boolean } | null>(null);
  const [statement, setStatement] = useState<StatementExtraction | null>(null);
  const [opening, setOpening] = useState(false);
  const [cards, setCards] = useState<ReviewCardState[]>([]);

  // Mirrors the callbacks read after an await.
  const state = useRef({ company, search, filter, listing, statement, sheet });
  state.current = { company, search, filter, listing, statement, sheet };
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // ---- The list ----

  const reloads = useRef(0);
  // `following`: a read for a change the program reported, which leaves the lines alone (an
  // import's refusal stays beside its count).
  const reload = useCallback(async (following = false) => {
    const mine = ++reloads.current;
    const { company: name, search: text, filter: shown } = state.current;
    if (name === '') {
      setListing(emptyListing);
      setLoading(false);
      return;
    }
    setLoading(true);
    if (!following) setError(null);
    const query = text.trim();
    const rows: ListRows =
      query !== ''
        ? hitRows(await searchDocuments(name, query, searchLimit), shown)
        : {
            documents: await listDocuments(name, {
              ...(shown.docType !== null ? { docType: shown.docType } : {}),
              ...(shown.status !== null ? { status: shown.status } : {}),
              ...(shown.linked !== null ? { linked: shown.linked } : {}),
              ...(shown.dateFrom !== null ? { dateFrom: shown.dateFrom } : {}),
              ...(shown.dateTo !== null ? { dateTo: shown.dateTo } : {}),
            }),
            snippets: null,
          };
    if (mine !== reloads.current || !alive.current) return;
    const positions = new Positions(rows.documents);
    setListing({ rows, positions, offsets: rowOffsets(rows) });
    setChecked((current) => (current.size === 0 ? current : prunedChecked(current, positions)));
    setLoading(false);
  }, []);

  // The positions of a new list, filled a slice per task after its rows are drawn.
  useEffect(() => {
    const positions = listing.positions;
    if (positions.complete) return;
    let timer = setTimeout(function fill() {
      if (!positions.fillSome(positionsPerTask)) timer = setTimeout(fill, 0);
    }, 0);
    return () => clearTimeout(timer);
  }, [listing.positions]);

  // A search waits for the typing to stop; anything else reloads at once.
  useEffect(() => {
    if (search.trim() === '') {
      void reload();
      return;
    }
    const timer = setTimeout(() => void reload(), searchDelayMs);
    return () => clearTimeout(timer);
  }, [company, search, filter, reload]);

  // A change of company empties the selection.
  useEffect(() => setChecked(new Set()), [company]);

  // The statements the chats extracted, beside the first list load and on every company.
  useEffect(() => {
    if (company === '') return;
    const current = () => alive.current && state.current.company === company;
    // Nothing saved and nothing brought in leaves the list as it is: a reload then would
    // only overtake the first one.
    backfillStatements({ store: chatStore(), company, current })
      .then((changed) => {
        if (changed > 0 && current()) void reload();
      })
      .catch((failure: unknown) => console.error('[documents] statement backfill failed', failure));
  }, [company, reload]);

  // ---- The extraction queue and status events ----

  useEffect(() => {
    let live = true;
    let cancelFlush = () => {};
    const removers: (() => void)[] = [];
    const listen = <T,>(event: string, handler: (payload: T) => void) =>
      listenEvent<T>(event, (shellEvent) => handler(shellEvent.payload)).then(
        (remove) => {
          if (live) removers.push(remove);
          else remove();
        },
        (failure: unknown) => console.error(`[documents] listen ${event} failed`, failure),
      );
    // Status events are applied together once a frame: a burst patches the list once. A
    // document the list does not hold came in since it was read: the list is read again.
    let waiting: StatusEvent[] = [];
    let frame = 0;
    const flush = () => {
      frame = 0;
      const events = waiting;
      waiting = [];
      const shown = state.current.listing.positions;
      if (state.current.company !== '' && events.some((event) => !shown.has(event.documentId))) void reload(true);
      setListing((current) => {
        const documents = patchDocuments(current.rows.documents, current.positions, events);
        if (documents === current.rows.documents) return current;
        return { rows: { ...current.rows, documents }, positions: current.positions, offsets: patchedOffsets(current.offsets, current.rows, documents, current.positions, events) };
      });
      setSheet((current) => {
        if (!current) return current;
        const own = events.filter((event) => event.documentId === current.document.id);
        return own.length === 0 ? current : { ...current, document: own.reduce((document, event) => patchedDocument(document, event), current.document) };
      });
    };
    cancelFlush = () => cancelAnimationFrame(frame);
    void listen<StatusEvent>(documentStatusEvent, (event) => {
      if (!event || typeof event.documentId !== 'string') return;
      waiting.push(event);
      if (frame === 0) frame = requestAnimationFrame(flush);
    });
    void listen<QueueStatus>(documentQueueEvent, (event) => {
      if (event) setQueue({ queued: event.queued ?? 0, processing: event.processing ?? 0, failed: event.failed ?? 0 });
    });
    void listen<unknown>(tasksChangedEvent, () => void reload(true));
    removers.push(subscribeDocumentsChanged(() => void reload(true)));
    documentQueueStatus().then(
      (answer) => live && setQueue({ queued: answer.queued, processing: answer.processing, failed: answer.failed }),
      (failure: unknown) => console.error('[documents] initial queue status failed', failure),
    );
    return () => {
      live = false;
      cancelFlush();
      for (const remove of removers) remove();
    };
  }, [reload]);

  // ---- Imports ----

  // One import, whichever way the files came (a drop, a chooser): the company checked, the
  // earlier lines cleared, files the store cannot read refused with the reason, the answer's
  // message shown; the list is read again whether it worked or not (a failed import may have
  // kept files).
  const runImport = useCallback(
    async <T,>(items: readonly T[], nameOf: (item: T) => string, typeOf: (item: T) => string | undefined, store: (company: string, taken: T[]) => Promise<DocumentRecord[]>) => {
      const name = state.current.company;
      if (name === '') {
        setError(selectCompanyFirstText);
        return;
      }
      if (items.length === 0) return;
      const taken = items.filter((item) => importable(nameOf(item), typeOf(item)));
      const refused = refusedText(items.filter((item) => !taken.includes(item)).map((item) => pathFileName(nameOf(item))));
      setInfo(null);
      setError(refused === '' ? null : refused);
      if (taken.length === 0) return;
      // What was listed when the import started: the import's own documents-changed signal
      // may read the list again before the answer is compared with it.
      const listed = state.current.listing.positions;
      try {
        const answered = await store(name, taken);
        setInfo(importMessage(answered, listed));
        void reload();
        // The reload clears the error line as it starts; the refusal stays beside the count.
        if (refused !== '') setError(refused);
      } catch (failure) {
        void reload();
        setError([refused, errorText(failure)].filter((line) => line !== '').join(' '));
      }
    },
    [reload],
  );

  const importPaths = useCallback(
    (paths: string[]) =>
      runImport(paths, (path) => path, () => undefined, (company, taken) => importDocumentPaths({ company, paths: taken, source: 'drag_drop' })),
    [runImport],
  );

  // A browser's drop: the files themselves, stored one at a time; the first refusal ends it.
  const importFiles = useCallback(
    (files: File[]) =>
      runImport(files, (file) => file.name, (file) => file.type, async (company, taken) => {
        const answered: DocumentRecord[] = [];
        for (const file of taken) answered.push(await importBrowserFile({ company, file, source: 'drag_drop' }));
        return answered;
      }),
    [runImport],
  );

  // ---- Statements ----

  const showStatement = useCallback((next: StatementExtraction | null) => {
    state.current.statement = next;
    setStatement(next);
  }, []);
  const closeSheet = useCallback(() => setSheet((current) => (current ? { ...current, open: false } : current)), []);
  const openSheet = useCallback((document: DocumentLike) => setSheet({ document, open: true }), []);

  // The statement of a document: the saved one, else extracted (and saved) now.
  const statementOf = useCallback(
    async (document: DocumentLike): Promise<StatementExtraction> => {
      const { extractStatementFromDocument } = await loadStatements();
      setInfo(extractingStatementText);
      const extracted = await extractStatementFromDocument(document);
      setInfo(null);
      return extracted;
    },
    [],
  );

  const openDocument = useCallback(
    async (document: DocumentLike) => {
      setError(null);
      setOpening(true);
      try {
        const { openStatementFromDocument } = await loadStatements();
        const saved = await openStatementFromDocument(document);
        if (saved) {
          showStatement(saved);
          closeSheet();
          return;
        }
        if (isStatementType(document.docType) || (document.statementCsvPath ?? '') !== '') {
          showStatement(await statementOf(document));
          closeSheet();
          void reload();
          return;
        }
        openSheet(document);
      } catch (failure) {
        setInfo(null);
        setError(errorText(failure));
        openSheet(document);
      } finally {
        setOpening(false);
      }
    },
    [closeSheet, openSheet, reload, showStatement, statementOf],
  );

  // The sheet's "Open statement": no type test, the sheet offers it only where it fits.
  const openSheetStatement = useCallback(
    async (document: DocumentLike) => {
      closeSheet();
      setOpening(true);
      setError(null);
      try {
        const { openStatementFromDocument } = await loadStatements();
        const saved = await openStatementFromDocument(document);
        if (saved) {
          showStatement(saved);
          return;
        }
        showStatement(await statementOf(document));
        void reload();
      } catch (failure) {
        setInfo(null);
        setError(errorText(failure));
      } finally {
        setOpening(false);
      }
    },
    [closeSheet, reload, showStatement, statementOf],
  );

  // "?statement={id}": that document opened, then the address without it.
  const wanted = (params.get('statement') ?? '').trim();
  useEffect(() => {
    if (wanted === '') return;
    let current = true;
    void getDocument(wanted).then(async (document) => {
      if (!current || !document) return;
      await openDocument(document);
      if (current) navigate('/documents', { replace: true });
    });
    return () => {
      current = false;
    };
  }, [wanted, openDocument, navigate]);

  // Posted rows marked at once; then the statement saved and its task closed once settled.
  const applyPosting = useCallback(
    (results: Parameters<typeof markPostedRows>[1]) => {
      const open = state.current.statement;
      if (!open) return;
      const marked = markPostedRows(open, results);
      if (marked === open) return;
      showStatement(marked);
      void import('../assistant/statement-posting')
        .then(({ storePostedStatement }) => storePostedStatement(marked))
        .then(({ statement: stored, error: failure }) => {
          if (state.current.statement === marked) showStatement(stored);
          if (failure !== null) setError(failure);
        });
    },
    [showStatement],
  );

  const host = useStatementHost({
    current: () => state.current.statement,
    replace: showStatement,
    fallbackCompany: company,
    onPostVouchersPending: (request) => setCards((list) => [...list.filter((entry) => entry.kind === 'result'), { kind: 'pending', pending: request }]),
    onPostVouchersResult: (result) => setCards((list) => [...list.filter((entry) => entry.kind === 'result'), { kind: 'result', result }]),
    applyPosting,
    postRows: postStatementRows,
  });
  const openKey = statement ? statementKey(statement) : null;
  const { cancelPost } = host;
  useEffect(() => () => cancelPost(), [openKey, cancelPost]);

  // ---- Selection and the batch actions ----

  const toggle = useCallback((id: string) => {
    setChecked((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);
  const toggleAll = useCallback(() => {
    setChecked((current) => {
      const documents = state.current.listing.rows.documents;
      const all = documents.length > 0 && documents.every((document) => current.has(document.id));
      const next = new Set(current);
      for (const document of documents) {
        if (all) next.delete(document.id);
        else next.add(document.id);
      }
      return next;
    });
  }, []);

  const downloadZip = async () => {
    const ids = [...checked];
    if (ids.length === 0) return;
    setBusy(true);
    setInfo(null);
    setError(null);
    try {
      const destPath = await invokeCommand<string | null>('plugin:dialog|save', { options: { defaultPath: zipFileName(), filters: [{ name: 'ZIP archive', extensions: ['zip'] }] } });
      if (typeof destPath !== 'string' || destPath === '') return;
      const result = await exportDocumentsZip(ids, destPath);
      setInfo(zipMessage(result.fileCount));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const deleteChecked = async () => {
    const ids = [...checked];
    if (ids.length === 0) return;
    if (!window.confirm(deleteQuestion(ids.length))) return;
    setBusy(true);
    setInfo(null);
    setError(null);
    try {
      const result = await deleteDocuments(ids);
      setChecked(new Set());
      const open = state.current.sheet;
      if (open && ids.includes(open.document.id)) setSheet(null);
      setInfo(deletedMessage(result.deleted));
      void reload();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const openRow = useCallback((document: DocumentRecord) => void openDocument(document), [openDocument]);

  const bar = queueBar(queue);
  const shownError = error ?? host.error;
  const empty = company === '' ? noCompanyText : search.trim() !== '' ? noMatchText : emptyText;
  const setFilterKey = <K extends keyof DocumentFilter>(key: K, value: DocumentFilter[K]) => setFilter((current) => ({ ...current, [key]: value }));

  return (
    <div className="flex h-full min-h-0 flex-col">
      <PageHeader title="Documents">
        <span className="truncate text-sm text-slate-500">{headerLine}</span>
      </PageHeader>
      <div className="flex min-h-0 flex-1">
        <div className="flex min-w-0 flex-1 flex-col gap-3 p-4">
          <div className="flex flex-wrap items-start gap-3">
            <CompanyPicker
              companies={companies.companies.length > 0 || companies.company === '' ? companies.companies : [companies.company]}
              company={companies.company}
              loading={companies.loading}
              disabled={!status.running}
              error={companies.error}
              onChange={(name) => {
                setInfo(null);
                companies.selectCompany(name).catch((failure: unknown) => setError(errorText(failure)));
              }}
              onRefresh={() => {
                // The button reads the companies and the list again: the list is what the page shows.
                void companies.refreshCompanies();
                void reload();
              }}
            />
            <label className="relative flex min-w-56 flex-1 items-center">
              <Search className="pointer-events-none absolute left-2 size-4 text-slate-400" aria-hidden="true" />
              <input
                type="search"
                aria-label="Search documents"
                placeholder={searchPlaceholder}
                className="w-full rounded-md border border-slate-300 py-1.5 pr-2 pl-8 text-sm"
                value={search}
                onChange={(event) => setSearch(event.target.value)}
              />
              {loading && <LoaderCircle className="absolute right-2 size-4 animate-spin text-slate-400" aria-label="Loading" />}
            </label>
          </div>
          <div className="flex flex-wrap items-end gap-3" data-testid="document-filters">
            <select aria-label="Type" className="rounded-md border border-slate-300 px-2 py-1.5 text-sm" value={filter.docType ?? ''} onChange={(event) => setFilterKey('docType', event.target.value || null)}>
              <option value="">All types</option>
              {documentTypes.map((type) => (
                <option key={type} value={type}>
                  {typeLabel(type)}
                </option>
              ))}
            </select>
            <select aria-label="Status" className="rounded-md border border-slate-300 px-2 py-1.5 text-sm" value={filter.status ?? ''} onChange={(event) => setFilterKey('status', event.target.value || null)}>
              <option value="">All statuses</option>
              {documentStatuses.map((value) => (
                <option key={value} value={value}>
                  {value}
                </option>
              ))}
            </select>
            <select
              aria-label="Links"
              className="rounded-md border border-slate-300 px-2 py-1.5 text-sm"
              value={filter.linked === null ? 'all' : filter.linked ? 'linked' : 'unlinked'}
              onChange={(event) => setFilterKey('linked', event.target.value === 'all' ? null : event.target.value === 'linked')}
            >
              <option value="all">All</option>
              <option value="linked">Linked</option>
              <option value="unlinked">Unlinked</option>
            </select>
            <div className="w-36">
              <DateField label="From date" value={filter.dateFrom ?? ''} onChange={(iso) => setFilterKey('dateFrom', dateBound(iso))} />
            </div>
            <div className="w-36">
              <DateField label="To date" value={filter.dateTo ?? ''} onChange={(iso) => setFilterKey('dateTo', dateBound(iso))} />
            </div>
          </div>
          {bar && (
            <div className="flex flex-wrap items-center gap-3 rounded-md border border-slate-200 bg-slate-50 px-3 py-2 text-sm" data-testid="queue-bar">
              {bar.spinner && <LoaderCircle className="size-4 animate-spin text-slate-500" aria-hidden="true" />}
              {bar.texts.map((entry) => (
                <span key={entry.text} className={entry.failed ? 'text-red-700' : 'text-slate-700'}>
                  {entry.text}
                </span>
              ))}
              {bar.progress !== null && (
                <progress className="h-2 min-w-32 flex-1" aria-label="Extraction progress" max={100} value={bar.progress}>
                  {bar.progress}
                </progress>
              )}
            </div>
          )}
          {checked.size > 0 && (
            <div className="flex flex-wrap items-center gap-2 rounded-md border border-emerald-200 bg-emerald-50 px-3 py-2 text-sm" data-testid="selection-bar">
              <span className="font-medium">{checked.size} selected</span>
              <button type="button" className="flex items-center gap-1 rounded-md border border-slate-300 bg-white px-2 py-1 disabled:opacity-50" disabled={busy} onClick={() => void downloadZip()}>
                {busy && <LoaderCircle className="size-3 animate-spin" aria-hidden="true" />}
                Download zip
              </button>
              <button type="button" className="rounded-md border border-red-300 bg-white px-2 py-1 text-red-700 disabled:opacity-50" disabled={busy} onClick={() => void deleteChecked()}>
                Delete
              </button>
              <button type="button" className="rounded-md px-2 py-1 text-slate-600 disabled:opacity-50" disabled={busy} onClick={() => setChecked(new Set())}>
                Clear selection
              </button>
            </div>
          )}
          {info && (
            <p className="text-sm text-slate-700" role="status" data-testid="documents-info">
              {info}
            </p>
          )}
          {shownError && (
            <p className="text-sm text-red-700" role="alert" data-testid="documents-error">
              {shownError}
            </p>
          )}
          {opening && <p className="text-sm text-slate-500">{openingStatementText}</p>}
          {cards.length > 0 && (
            <Suspense fallback={null}>
              <div className="flex flex-col gap-2">
                {cards.map((entry, index) => (
                  <PostingCard key={index} entry={entry} />
                ))}
              </div>
            </Suspense>
          )}
          <FileDropZone enabled={company !== ''} onPaths={(paths) => void importPaths(paths)} onFiles={(files) => void importFiles(files)} className="flex min-h-0 flex-1 flex-col">
            <DocumentList
              rows={listing.rows}
              offsets={listing.offsets}
              positions={listing.positions}
              checked={checked}
              openId={sheet?.open ? sheet.document.id : null}
              emptyText={empty}
              onToggle={toggle}
              onToggleAll={toggleAll}
              onOpen={openRow}
            />
          </FileDropZone>
        </div>
        {statement && (
          <Suspense fallback={null}>
            <StatementPanel
              key={openKey ?? ''}
              statement={statement}
              posting={host.posting}
              onClose={() => {
                host.cancelPost();
                host.clearError();
                showStatement(null);
                void reload();
              }}
              onRowsChanged={host.rowsChanged}
              onLedgerChanged={host.ledgerChanged}
              onPost={(request) => void host.post(request)}
            />
          </Suspense>
        )}
      </div>
      {sheet && (
        <DocumentDetailSheet
          document={sheet.document}
          open={sheet.open}
          onOpenChange={(open) => setSheet((current) => (current ? { ...current, open } : current))}
          onChanged={() => void reload()}
          onOpenStatement={(document) => void openSheetStatement(document)}
        />
      )}
    </div>
  );
}
