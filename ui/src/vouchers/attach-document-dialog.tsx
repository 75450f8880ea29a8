// "Attach document": the company's documents that are linked to nothing yet, ranked by how
// well their extracted fields fit one voucher, and the link of the chosen one. The documents
// and their fields come in one call per opening; an answer that comes after the dialog closed
// or moved to another voucher is dropped.
import { useEffect, useState } from 'react';
import { type TransactionRow, voucherKey, voucherTriad } from '../documents/voucher-matching';
import { linkDocument, toDocumentView } from '../documents/document-client';
import { compactToSlashed } from '../frame/dates';
import { readDocumentsFields } from '../documents/document-files';
import { Modal } from '../frame/modal';
import { formatMoney } from '../frame/money';
import { errorText } from '../frame/text';
import { type DocumentEntry, linkMethodFor, preselectedEntry, rankDocumentEntries } from './attach-rows';

// "{type} {number} · {DD/MM/YYYY} · {amount}".
export function voucherLine(voucher: TransactionRow, currency: string | null): string {
  return `${voucher.voucherType} ${(voucher.voucherNumber ?? '').trim()} · ${compactToSlashed(voucher.date)} · ${formatMoney(voucher.amount, { currency })}`;
}

// Reads every unlinked document with its fields in one call and ranks them; answers null
// when `stopped()` turned true meanwhile.
export async function loadDocumentEntries(company: string, voucher: TransactionRow, stopped: () => boolean): Promise<DocumentEntry[] | null> {
  const answered = await readDocumentsFields(company, { filter: { linked: false } });
  if (stopped()) return null;
  const views = answered.map((document) => toDocumentView(document as unknown as Record<string, unknown>));
  return rankDocumentEntries(voucher, views, views);
}

export function AttachDocumentDialog({
  open,
  company,
  currency,
  voucher,
  onAttached,
  onClose,
}: {
  open: boolean;
  company: string | null;
  currency: string | null;
  voucher: TransactionRow | null;
  onAttached(): void;
  onClose(): void;
}) {
  const [entries, setEntries] = useState<DocumentEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [attaching, setAttaching] = useState(false);
  const voucherName = voucher ? `${voucherKey(voucher)}|${voucher.ledger ?? ''}` : '';

  useEffect(() => {
    setEntries([]);
    setChosen(null);
    setError(null);
    if (!open || !voucher || !company) return;
    let stopped = false;
    setLoading(true);
    loadDocumentEntries(company, voucher, () => stopped)
      .then((ranked) => {
        if (stopped || !ranked) return;
        setEntries(ranked);
        setChosen(preselectedEntry(ranked)?.document.id ?? null);
      })
      .catch((failure: unknown) => {
        if (!stopped) setError(errorText(failure));
      })
      .finally(() => {
        if (!stopped) setLoading(false);
      });
    return () => {
      stopped = true;
      setLoading(false);
    };
    // The voucher is named by its key: a new object of the same voucher reads nothing again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, company, voucherName]);

  if (!open) return null;

  const attach = async () => {
    const entry = entries.find((candidate) => candidate.document.id === chosen);
    if (!entry || !voucher) return;
    setAttaching(true);
    setError(null);
    try {
      await linkDocument({ documentId: entry.document.id, targetType: 'voucher', targetId: voucherKey(voucher), targetLabel: voucherTriad(voucher), ...linkMethodFor(entry.score) });
      onAttached();
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setAttaching(false);
    }
  };

  const top = entries[0]?.score !== null && entries[0] ? entries[0] : null;
  return (
    <Modal title="Attach document" description={voucher ? voucherLine(voucher, currency) : 'Select a voucher first'} busy={attaching} onClose={onClose}>
      <div className="flex flex-col gap-3 text-sm">
        {top && top.reasons && <p className="rounded bg-emerald-50 px-2 py-1 text-emerald-900">Top match: {top.reasons.join(', ')}</p>}
        {loading && entries.length === 0 ? (
          <p className="text-slate-500">Loading unlinked documents…</p>
        ) : entries.length === 0 && !error ? (
          <p className="text-slate-500">No unlinked documents. Import files on Documents first.</p>
        ) : (
          <div role="radiogroup" aria-label="Unlinked documents" className="flex max-h-80 flex-col gap-1 overflow-y-auto">
            {entries.map((entry) => (
              <label key={entry.document.id} className={`flex cursor-pointer items-start gap-2 rounded px-2 py-1.5 ring-1 ${chosen === entry.document.id ? 'bg-sky-50 ring-sky-300' : 'ring-slate-200'}`}>
                <input type="radio" name="attach-document" className="mt-1" checked={chosen === entry.document.id} onChange={() => setChosen(entry.document.id)} />
                <span className="min-w-0 flex-1">
                  <span className="flex items-center gap-2">
                    <span className="truncate font-medium" title={entry.document.filename}>
                      {entry.document.filename}
                    </span>
                    {entry.score !== null && <span className="rounded bg-emerald-100 px-1.5 text-xs text-emerald-900">{entry.score}</span>}
                  </span>
                  <span className="block text-xs text-slate-500">{entry.reasons ? entry.reasons.join(', ') : entry.document.docType || entry.document.status}</span>
                </span>
              </label>
            ))}
          </div>
        )}
        {error && (
          <p role="alert" className="text-red-700">
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300" disabled={attaching} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="rounded-md bg-slate-900 px-3 py-1.5 text-white disabled:opacity-50" disabled={attaching || !chosen || !voucher} onClick={() => void attach()}>
            {attaching ? 'Attaching…' : 'Attach'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
