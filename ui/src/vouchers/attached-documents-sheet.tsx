// "Attached documents": the documents linked to one voucher (one link per document), each
// with its type and how it was linked, an unlink button, and "Attach another document".
import { useEffect, useRef, useState } from 'react';
import { Unlink } from 'lucide-react';
import { type TransactionRow, voucherIdentities } from '../documents/voucher-matching';
import { type DocumentLinkRecord, type DocumentView, getDocumentStrict, linksForTarget, notifyDocumentsChanged, unlinkDocument } from '../documents/document-client';
import { Modal } from '../frame/modal';
import { errorText } from '../frame/text';
import { voucherLine } from './attach-document-dialog';

const methodNames: Record<string, string> = { manual: 'Manual', suggested_accepted: 'Suggested', auto: 'Auto' };

// "Manual", "Suggested", "Auto" or the method itself, with " · {n}%" when the confidence is known.
export function linkMethodText(link: Pick<DocumentLinkRecord, 'linkMethod' | 'confidence'>): string {
  const method = methodNames[link.linkMethod] ?? link.linkMethod;
  return link.confidence === null || link.confidence === undefined ? method : `${method} · ${Math.round(link.confidence * 100)}%`;
}

export interface AttachedDocument {
  link: DocumentLinkRecord;
  document: DocumentView;
}

// The voucher's documents: its links, the first per document, each document read (those
// that cannot be read are left out).
export async function attachedDocuments(company: string, voucher: TransactionRow): Promise<AttachedDocument[]> {
  const links = await linksForTarget(company, 'voucher', voucherIdentities(voucher));
  const first = new Map<string, DocumentLinkRecord>();
  for (const link of links) if (!first.has(link.documentId)) first.set(link.documentId, link);
  const read = await Promise.all([...first.values()].map(async (link) => ({ link, document: await getDocumentStrict(link.documentId).catch(() => null) })));
  return read.filter((entry): entry is AttachedDocument => entry.document !== null);
}

export function AttachedDocumentsSheet({
  open,
  company,
  currency,
  voucher,
  onClose,
  onOpenDocument,
  onAttachAnother,
}: {
  open: boolean;
  company: string | null;
  currency: string | null;
  voucher: TransactionRow | null;
  onClose(): void;
  onOpenDocument(document: DocumentView): void;
  onAttachAnother(): void;
}) {
  const [entries, setEntries] = useState<AttachedDocument[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reads, setReads] = useState(0);
  // The unlinked entry's button goes away: the focus stays in the sheet on its footer.
  const footer = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    setEntries([]);
    setError(null);
    if (!open || !voucher || !company) return;
    let stopped = false;
    setLoading(true);
    attachedDocuments(company, voucher)
      .then((list) => !stopped && setEntries(list))
      .catch((failure: unknown) => !stopped && setError(errorText(failure)))
      .finally(() => !stopped && setLoading(false));
    return () => {
      stopped = true;
    };
  }, [open, company, voucher, reads]);

  if (!open) return null;

  const unlink = async (entry: AttachedDocument) => {
    setError(null);
    if (!(await unlinkDocument(entry.link.id))) {
      setError(`Could not unlink ${entry.document.filename}`);
      return;
    }
    // The page recounts its documents on the signal.
    notifyDocumentsChanged();
    footer.current?.focus();
    setReads((count) => count + 1);
  };

  return (
    <Modal title="Attached documents" description={voucher ? voucherLine(voucher, currency) : 'No voucher selected'} onClose={onClose} side>
      <div className="flex flex-col gap-3 text-sm">
        {loading && entries.length === 0 ? (
          <p className="text-slate-500">Loading attached documents…</p>
        ) : entries.length === 0 ? (
          <p className="text-slate-500">Nothing attached to this voucher yet.</p>
        ) : (
          <ul className="flex flex-col gap-1" aria-label="Attached documents">
            {entries.map((entry) => (
              <li key={entry.link.id} className="flex items-center gap-2 rounded px-2 py-1.5 ring-1 ring-slate-200">
                <button type="button" className="min-w-0 flex-1 text-left" onClick={() => onOpenDocument(entry.document)}>
                  <span className="block truncate font-medium">{entry.document.filename}</span>
                  <span className="block truncate text-xs text-slate-500">
                    {entry.document.docType ?? 'Document'} · {linkMethodText(entry.link)}
                  </span>
                </button>
                <button type="button" title={`Unlink ${entry.document.filename}`} aria-label={`Unlink ${entry.document.filename}`} className="rounded p-1 text-slate-500 hover:bg-slate-100" onClick={() => void unlink(entry)}>
                  <Unlink className="size-4" aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        )}
        {error && (
          <p role="alert" className="text-red-700">
            {error}
          </p>
        )}
        <div className="flex justify-end">
          <button ref={footer} type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300" onClick={onAttachAnother}>
            Attach another document
          </button>
        </div>
      </div>
    </Modal>
  );
}
