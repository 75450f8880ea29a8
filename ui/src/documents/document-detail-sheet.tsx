// The side sheet that shows one stored document: a preview of the file, the extracted
// fields and text, its links, and the actions on it (open, reveal, download, attach to an
// expense, retry the extraction, unlink, delete, open as a statement where the host allows).
//
// Only the newest read of the document applies: a late answer for a closed sheet or another
// document is dropped. The preview reads the program's own file routes: a PDF as pages the
// program renders, an image as itself; any other file is never shown, only offered for
// download. In a browser on `serve`, "Open with default app" is a download too, and "Show in
// folder" says that it needs the window.
import { Download, ExternalLink, FileQuestion, FileSpreadsheet, FolderOpen, LoaderCircle, Paperclip, RotateCcw, X } from 'lucide-react';
import { type ReactNode, useCallback, useEffect, useRef, useState } from 'react';
import { desktopAvailable } from '../frame/bridge';
import { documentFileUrl } from './document-files';
import { downloadAddress } from '../frame/file-choice';
import { attachToExpenseDialog } from './attach-slot';
import { Modal } from '../frame/modal';
import {
  deleteDocument,
  type DocumentRecord,
  type DocumentView,
  getDocument,
  notifyDocumentsChanged,
  retryDocumentExtraction,
  revealDocument,
  revealDocumentInFolder,
  unlinkDocument,
} from './document-client';
import { DocumentFieldsCard } from './document-fields-card';
import { DocumentPages } from './document-pages';
import { readableFullText } from './documents-view';

export const revealNeedsWindowText = 'Showing the file in its folder needs the Zorvane window. Use Download to save it here.';

// What a host knows of the document it shows: at least its id.
export type SheetDocument = Pick<DocumentRecord, 'id'> & Partial<DocumentRecord>;

export interface DocumentDetailSheetProps {
  document: SheetDocument | DocumentView | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  // The host reloads its own list.
  onChanged?: () => void;
  // Given only by a host that can open a document as a statement.
  onOpenStatement?: (document: DocumentView) => void;
}

const statementTypes = new Set(['bank_statement', 'credit_card_statement']);

export function canOpenStatement(document: DocumentView): boolean {
  const type = document.mediaType.toLowerCase();
  return Boolean(document.statementCsvPath) || statementTypes.has(document.docType ?? '') || type === 'application/pdf' || type.startsWith('image/') || type === 'text/csv';
}

const spaced = (text: string) => text.replaceAll('_', ' ');

// What makes the host's record a changed one: a status patched from an event reloads it.
function recordKey(document: SheetDocument | null): string {
  if (!document) return '';
  return JSON.stringify([document.id, document.status ?? null, document.updatedAt ?? null, document.linkCount ?? null, document.error ?? null]);
}

export function DocumentDetailSheet({ document, open, onOpenChange, onChanged, onOpenStatement }: DocumentDetailSheetProps) {
  const [loaded, setLoaded] = useState<DocumentView | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [attachOpen, setAttachOpen] = useState(false);
  const AttachToExpenseDialog = attachToExpenseDialog();
  const [confirmOpen, setConfirmOpen] = useState(false);
  const readNumber = useRef(0);
  const documentId = document?.id ?? null;
  const key = recordKey(document);

  const load = useCallback(async (id: string) => {
    const number = ++readNumber.current;
    const view = await getDocument(id);
    if (number === readNumber.current) setLoaded(view);
  }, []);

  useEffect(() => {
    if (!open || documentId === null) {
      readNumber.current += 1;
      setLoaded(null);
      setAttachOpen(false);
      setConfirmOpen(false);
      return;
    }
    setError(null);
    setLoaded((current) => (current?.id === documentId ? current : null));
    void load(documentId);
    // `key` stands for the host's record: a changed record is read again.
  }, [open, documentId, key, load]);

  const act = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const id = loaded?.id ?? documentId;
  const reload = async () => {
    if (id !== null) await load(id);
  };

  // A browser cannot hand a file to this computer's applications: it downloads it instead.
  const openFile = () =>
    act(async () => {
      if (id === null) return;
      if (desktopAvailable()) await revealDocument(id);
      else downloadAddress(documentFileUrl(id, { download: true }), fileNameOf(loaded, document));
    });
  // A browser has no folders of this computer to show: it says so, beside the download.
  const revealFile = () =>
    act(async () => {
      if (id === null) return;
      if (!desktopAvailable()) setError(revealNeedsWindowText);
      else if (!(await revealDocumentInFolder(id))) setError('Could not show the file in its folder.');
    });
  const retry = () =>
    act(async () => {
      if (id === null) return;
      setError(null);
      if (!(await retryDocumentExtraction(id))) {
        setError('Retry failed. Is the document store available?');
        return;
      }
      await reload();
      onChanged?.();
    });
  const unlink = (linkId: string) =>
    act(async () => {
      setError(null);
      if (!(await unlinkDocument(linkId))) {
        setError('Could not unlink.');
        return;
      }
      notifyDocumentsChanged();
      if (loaded) await reload();
      onChanged?.();
    });
  const remove = () =>
    act(async () => {
      if (id === null) return;
      setError(null);
      if (!(await deleteDocument(id))) {
        setError('Delete failed.');
        return;
      }
      setConfirmOpen(false);
      onOpenChange(false);
      onChanged?.();
    });
  const attached = () => {
    void reload();
    onChanged?.();
  };

  if (!open) return null;

  const shown = loaded ?? document;
  // What the preview shows: the loaded document, else the host's record once it names its type.
  const previewed: PreviewSource | null = loaded ?? (document && document.mediaType ? { id: document.id, mediaType: document.mediaType, filename: document.filename ?? '' } : null);
  const fileName = loaded?.filename || document?.filename || '';
  const title = fileName || 'Document';
  const docType = shown?.docType ?? null;
  const status = shown?.status ?? null;
  const source = shown?.source ?? null;
  const badges =
    docType || status || source ? (
      <span className="flex flex-wrap items-center gap-2">
        {docType && <Badge>{spaced(docType)}</Badge>}
        {status && <Badge>{status}</Badge>}
        {source && <span className="text-xs text-slate-500">{spaced(source)}</span>}
      </span>
    ) : undefined;

  return (
    <>
      <Modal title={title} description={badges} side busy={busy} onClose={() => onOpenChange(false)}>
        <button type="button" aria-label="Close" title="Close" className="absolute top-4 right-4 rounded-md p-1.5 text-slate-500 hover:bg-slate-100" onClick={() => onOpenChange(false)} disabled={busy}>
          <X className="size-4" aria-hidden="true" />
        </button>
        <div className="-mx-5 flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto px-5 pb-2">
          {/* The host's record already names the file's type: its preview starts beside the
              document's own read, and stays the same element when that read arrives. */}
          {previewed && (
            <section aria-label="Preview" className="flex flex-col gap-2">
              <PreviewBlock document={previewed} />
              {loaded && (
              <div className="flex items-center gap-1 border-t border-slate-100 pt-2">
                <span className="mr-auto min-w-0 truncate text-sm text-slate-600" title={loaded.filename}>
                  {loaded.filename}
                </span>
                <a href={documentFileUrl(loaded.id, { download: true })} download={loaded.filename} aria-label="Download" title="Download" className={toolClass}>
                  <Download className="size-4" aria-hidden="true" />
                </a>
                <ToolButton label="Open with default app" disabled={busy} onClick={openFile}>
                  <ExternalLink className="size-4" aria-hidden="true" />
                </ToolButton>
                {onOpenStatement && canOpenStatement(loaded) && (
                  <ToolButton label="Open statement" disabled={busy} onClick={() => onOpenStatement(loaded)}>
                    <FileSpreadsheet className="size-4" aria-hidden="true" />
                  </ToolButton>
                )}
                <ToolButton label="Show in folder" disabled={busy} onClick={revealFile}>
                  <FolderOpen className="size-4" aria-hidden="true" />
                </ToolButton>
                {AttachToExpenseDialog && (
                  <ToolButton label="Attach to expense" disabled={busy} onClick={() => setAttachOpen(true)}>
                    <Paperclip className="size-4" aria-hidden="true" />
                  </ToolButton>
                )}
                {loaded.status === 'failed' && (
                  <ToolButton label="Retry extraction" disabled={busy} onClick={retry}>
                    <RotateCcw className="size-4" aria-hidden="true" />
                  </ToolButton>
                )}
              </div>
              )}
            </section>
          )}
          {!loaded ? (
            <div className="flex flex-1 items-center justify-center" role="status" aria-label="Loading document">
              <LoaderCircle className="size-6 animate-spin text-slate-400" aria-hidden="true" />
            </div>
          ) : (
            <>
            <Section title="Extracted fields">
              {loaded.fields ? (
                <DocumentFieldsCard fields={loaded.fields} confidence={loaded.confidence} textMethod={loaded.textMethod} />
              ) : (
                <p className="text-sm text-slate-500">{loaded.status === 'pending' || loaded.status === 'extracting' ? 'Extraction in progress…' : 'No fields extracted.'}</p>
              )}
            </Section>
            <Section title="Full text">
              {loaded.text ? (
                <pre className="max-h-64 overflow-auto rounded-lg bg-slate-50 p-3 text-xs whitespace-pre-wrap">{readableFullText(loaded.text)}</pre>
              ) : (
                <p className="text-sm text-slate-500">No text yet.</p>
              )}
            </Section>
            <Section title="Links">
              {loaded.links.length === 0 ? (
                <p className="text-sm text-slate-500">Not linked to any expense or record.</p>
              ) : (
                <ul className="flex flex-col gap-2">
                  {loaded.links.map((link) => (
                    <li key={link.id} className="flex items-center gap-3 rounded-lg border border-slate-200 px-3 py-2 text-sm">
                      <div className="min-w-0 flex-1">
                        <div className="truncate">{link.targetLabel || link.targetId}</div>
                        <div className="text-xs text-slate-500">{`${link.targetType} · ${link.linkMethod}`}</div>
                      </div>
                      <button type="button" className="rounded-md border border-slate-300 px-2 py-1 text-xs hover:bg-slate-50 disabled:opacity-50" disabled={busy} onClick={() => void unlink(link.id)}>
                        Unlink
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </Section>
            {loaded.error && <p className="text-sm text-red-600">{loaded.error}</p>}
            {error && (
              <p className="text-sm text-red-600" role="alert">
                {error}
              </p>
            )}
            </>
          )}
        </div>
        <footer className="-mx-5 mt-3 flex items-center gap-3 border-t border-slate-200 px-5 pt-3">
          <span className="mr-auto text-sm text-slate-500">Deletes the file and its links</span>
          <button type="button" className="rounded-md bg-red-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-red-700 disabled:opacity-50" disabled={busy || !loaded} onClick={() => setConfirmOpen(true)}>
            Delete
          </button>
        </footer>
      </Modal>
      {confirmOpen && (
        <Modal
          role="alertdialog"
          title="Delete document?"
          busy={busy}
          onClose={() => setConfirmOpen(false)}
          description={loaded ? `“${loaded.filename}” will be removed, including any expense links. This can’t be undone.` : 'This document will be removed, including any expense links. This can’t be undone.'}
        >
          {error && (
            <p className="mb-3 text-sm text-red-600" role="alert">
              {error}
            </p>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-md border border-slate-300 px-3 py-1.5 text-sm hover:bg-slate-50 disabled:opacity-50" disabled={busy} onClick={() => setConfirmOpen(false)}>
              Cancel
            </button>
            <button type="button" className="rounded-md bg-red-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-red-700 disabled:opacity-50" disabled={busy} onClick={() => void remove()}>
              {busy ? 'Deleting…' : 'Delete'}
            </button>
          </div>
        </Modal>
      )}
      {AttachToExpenseDialog && (
        <AttachToExpenseDialog
          open={attachOpen}
          onOpenChange={setAttachOpen}
          document={loaded ? { id: loaded.id, filename: loaded.filename, company: loaded.company, fields: loaded.fields } : null}
          onAttached={attached}
        />
      )}
    </>
  );
}

const toolClass = 'rounded-md p-1.5 text-slate-600 transition-colors hover:bg-slate-100 hover:text-slate-900 disabled:opacity-40';

function ToolButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" aria-label={label} title={label} className={toolClass} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

function Badge({ children }: { children: ReactNode }) {
  return <span className="rounded-full bg-slate-100 px-2 py-0.5 text-xs font-medium text-slate-700">{children}</span>;
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold text-slate-700">{title}</h3>
      {children}
    </section>
  );
}

const shownImageTypes = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp']);

// What a preview can show: "pdf" as rendered pages, "image" as itself, else nothing.
export function previewKind(mediaType: string | null | undefined): 'pdf' | 'image' | null {
  const type = (mediaType ?? '').trim().toLowerCase();
  if (type === 'application/pdf') return 'pdf';
  // Only the images the program serves as images (an SVG, which can carry script, is served
  // as plain bytes and never shown).
  if (shownImageTypes.has(type)) return 'image';
  return null;
}

function fileNameOf(loaded: DocumentView | null, host: SheetDocument | DocumentView | null): string {
  return loaded?.filename || host?.filename || 'document';
}

type PreviewSource = Pick<DocumentView, 'id' | 'mediaType' | 'filename'>;

function PreviewBlock({ document }: { document: PreviewSource }) {
  const kind = previewKind(document.mediaType);
  if (kind === 'pdf') return <DocumentPages documentId={document.id} filename={document.filename} />;
  if (kind === 'image') return <img src={documentFileUrl(document.id)} alt={document.filename} className="max-h-[28rem] w-full rounded-lg bg-slate-50 object-contain" />;
  return (
    <div className="flex h-40 flex-col items-center justify-center gap-2 rounded-lg bg-slate-50 text-sm text-slate-500">
      <FileQuestion className="size-8" aria-hidden="true" />
      Preview not available for this file type
    </div>
  );
}
