// "Attach to expense": for one document, the company's expense vouchers over a date range
// (60 days each side of the document's date, else this financial year) ranked by how well the
// document fits each, and the link of the chosen one. A double click attaches at once.
import { useEffect, useMemo, useState } from 'react';
import type { TransactionRow } from '../documents/voucher-matching';
import { type ExtractedFields, linkDocument } from '../documents/document-client';
import { invokeCommand } from '../frame/bridge';
import { DateField } from '../frame/date-field';
import { compactToIso, compactToSlashed, isoToCompact } from '../frame/dates';
import { Modal } from '../frame/modal';
import { plainMoneyText } from '../frame/money';
import { useTallyStatus } from '../frame/tally-status';
import { errorText } from '../frame/text';
import { LedgerPicker } from '../statements/ledger-picker';
import type { LedgerDto } from '../statements/statement-matching';
import { type ExpenseDialogRow, expenseLedgers, expenseRows, linkMethodFor, ordinalDate, partyOrNarration, preselectedRow, rankExpenseRows, shownExpenseRows } from './attach-rows';
import { linksOfLines } from './voucher-fetch';
import { daysAround, financialYearOf, localToday } from './voucher-rows';

export interface ExpenseDocument {
  id: string;
  filename: string;
  company: string;
  fields: ExtractedFields | null;
}

// The dialog's first range: the document's date ± 60 days, else this financial year.
export function initialExpenseRange(documentDate: string | null | undefined, today = localToday()): { from: string; to: string } {
  const date = (documentDate ?? '').trim();
  return (date.length === 8 ? daysAround(date, 60) : null) ?? financialYearOf(today);
}

const rowId = (row: ExpenseDialogRow) => `${row.targetId}|${row.line.ledger ?? ''}`;

export function AttachToExpenseDialog({ open, document, onAttached, onClose }: { open: boolean; document: ExpenseDocument | null; onAttached(): void; onClose(): void }) {
  const { status } = useTallyStatus();
  const company = (document?.company ?? '').trim();
  const [ledgers, setLedgers] = useState<LedgerDto[]>([]);
  const [ledger, setLedger] = useState<string | null>(null);
  const [range, setRange] = useState({ from: '', to: '' });
  const [search, setSearch] = useState('');
  const [unattachedOnly, setUnattachedOnly] = useState(true);
  const [rows, setRows] = useState<ExpenseDialogRow[]>([]);
  const [truncated, setTruncated] = useState(false);
  const [loading, setLoading] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [attaching, setAttaching] = useState(false);
  const [reads, setReads] = useState(0);
  const documentId = document?.id ?? null;
  const fields = document?.fields ?? null;

  // A new document starts afresh.
  useEffect(() => {
    if (!open || !document) return;
    setRange(initialExpenseRange(document.fields?.documentDate));
    setLedger(null);
    setSearch('');
    setUnattachedOnly(true);
    setChosen(null);
    setError(null);
    setRows([]);
  }, [open, document?.id]); // eslint-disable-line react-hooks/exhaustive-deps -- keyed by the document's id: the sheet hands a new object on every render, which must not reset the choice under way

  useEffect(() => {
    if (!open || company === '') return;
    let stopped = false;
    invokeCommand<LedgerDto[]>('tally_get_ledgers', { company })
      .then((list) => !stopped && setLedgers(expenseLedgers(list)))
      .catch((failure: unknown) => !stopped && setError(errorText(failure)));
    return () => {
      stopped = true;
    };
  }, [open, company, status.running]);

  useEffect(() => {
    if (!open || documentId === null || company === '' || range.from === '' || range.to === '') return;
    if (!status.running) {
      setRows([]);
      return;
    }
    let stopped = false;
    setLoading(true);
    (async () => {
      let lines: TransactionRow[];
      let cut = false;
      if (ledger) lines = await invokeCommand<TransactionRow[]>('tally_get_ledger_transactions', { company, ledger, from: range.from, to: range.to });
      else {
        const answer = await invokeCommand<{ transactions: TransactionRow[]; truncated: boolean }>('tally_get_group_transactions', { company, group: 'expenses', from: range.from, to: range.to, includeSubGroups: true });
        lines = answer.transactions;
        cut = answer.truncated;
      }
      const links = await linksOfLines(company, lines);
      return { ranked: rankExpenseRows(fields, expenseRows(lines, links)), cut };
    })()
      .then(({ ranked, cut }) => {
        if (stopped) return;
        setRows(ranked);
        setTruncated(cut);
        const pick = preselectedRow(ranked);
        setChosen(pick ? rowId(pick) : null);
      })
      .catch((failure: unknown) => {
        if (stopped) return;
        setRows([]);
        setError(errorText(failure));
      })
      .finally(() => !stopped && setLoading(false));
    return () => {
      stopped = true;
      setLoading(false);
    };
  }, [open, documentId, fields, company, ledger, range.from, range.to, status.running, reads]);

  const shown = useMemo(() => shownExpenseRows(rows, unattachedOnly, search), [rows, unattachedOnly, search]);
  const selected = shown.find((row) => rowId(row) === chosen) ?? null;

  if (!open) return null;

  const attach = async (row: ExpenseDialogRow | null) => {
    if (!row || !document) return;
    setAttaching(true);
    setError(null);
    try {
      await linkDocument({ documentId: document.id, targetType: 'voucher', targetId: row.targetId, targetLabel: row.targetLabel, ...linkMethodFor(row.match?.score ?? null) });
      onAttached();
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setAttaching(false);
    }
  };

  const running = status.running;
  return (
    <Modal title="Attach to expense" description={document ? `Choose a voucher to link “${document.filename}”.` : 'Choose an expense voucher.'} busy={attaching} onClose={onClose} wide>
      <div className="flex min-h-0 flex-1 flex-col gap-3 text-sm">
        <div className="flex flex-wrap items-end gap-3">
          <div className="flex flex-col gap-1">
            <span className="font-medium">Ledger</span>
            <div className="flex items-center gap-2">
              <button type="button" className={`rounded-md px-2 py-1 ring-1 ${ledger === null ? 'bg-slate-900 text-white ring-slate-900' : 'ring-slate-300'}`} onClick={() => setLedger(null)}>
                All
              </button>
              <div className="w-56">
                <LedgerPicker ledgers={ledgers} value={ledger} onChange={setLedger} placeholder="Filter ledger…" />
              </div>
            </div>
          </div>
          <div className="w-36">
            <DateField label="From" value={compactToIso(range.from) ?? ''} onChange={(iso) => setRange((current) => ({ ...current, from: isoToCompact(iso) ?? '' }))} />
          </div>
          <div className="w-36">
            <DateField label="To" value={compactToIso(range.to) ?? ''} onChange={(iso) => setRange((current) => ({ ...current, to: isoToCompact(iso) ?? '' }))} />
          </div>
          <button type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300" onClick={() => setRange(financialYearOf(localToday()))}>
            This FY
          </button>
          <input type="search" aria-label="Filter narration, party, amount…" placeholder="Filter narration, party, amount…" value={search} onChange={(event) => setSearch(event.currentTarget.value)} className="w-64 rounded-md border border-slate-300 px-2 py-1.5" />
          <label className="flex items-center gap-2">
            <input type="checkbox" checked={unattachedOnly} onChange={(event) => setUnattachedOnly(event.currentTarget.checked)} />
            Unattached only
          </label>
          <button type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300 disabled:opacity-50" disabled={loading} onClick={() => setReads((count) => count + 1)}>
            Refresh
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-auto" data-scrolls>
          {!running ? (
            <p className="text-slate-500">Start TallyPrime to load expense vouchers.</p>
          ) : loading && rows.length === 0 ? (
            <p className="text-slate-500">Loading expenses…</p>
          ) : shown.length === 0 ? (
            <p className="text-slate-500">{unattachedOnly ? 'No unattached expenses in this range.' : 'No expenses in this range.'}</p>
          ) : (
            <table className="w-full table-fixed text-left">
              <colgroup>
                <col className="w-8" />
                <col className="w-28" />
                <col className="w-48" />
                <col />
                <col className="w-36" />
                <col className="w-20" />
              </colgroup>
              <thead className="sticky top-0 bg-white text-xs text-slate-500">
                <tr>
                  <th className="py-1" aria-label="Attached" />
                  <th className="py-1 font-medium">Date</th>
                  <th className="py-1 font-medium">Voucher</th>
                  <th className="py-1 font-medium">Party / narration</th>
                  <th className="py-1 text-right font-medium">Amount</th>
                  <th className="py-1 text-right font-medium">Match</th>
                </tr>
              </thead>
              <tbody>
                {shown.map((row) => {
                  const { main, below } = partyOrNarration(row.line);
                  const picked = selected !== null && rowId(selected) === rowId(row);
                  const strong = row.match !== null && row.match.score >= 60;
                  return (
                    <tr
                      key={rowId(row)}
                      aria-selected={picked}
                      data-testid="expense-dialog-row"
                      className={`cursor-pointer border-b border-slate-100 ${picked ? 'bg-sky-50' : 'hover:bg-slate-50'}`}
                      onClick={() => setChosen(rowId(row))}
                      onDoubleClick={() => {
                        setChosen(rowId(row));
                        void attach(row);
                      }}
                    >
                      <td className="py-1.5 text-center">
                        <span aria-label={row.linkCount > 0 ? 'Has documents' : 'No documents'} title={row.linkCount > 0 ? 'Has documents' : 'No documents'} className={`inline-block size-2.5 rounded-full ${row.linkCount > 0 ? 'bg-emerald-600' : 'ring-1 ring-slate-400'}`} />
                      </td>
                      <td className="py-1.5" title={compactToSlashed(row.line.date)}>
                        {ordinalDate(row.line.date)}
                      </td>
                      <td className="py-1.5">
                        <span className="block truncate">
                          {row.line.voucherType} {row.line.voucherNumber ?? ''}
                        </span>
                        <span className="block truncate text-xs text-slate-500">{row.targetLabel}</span>
                      </td>
                      <td className="py-1.5">
                        <span className="block truncate" title={main}>
                          {main}
                        </span>
                        {below && <span className="block truncate text-xs text-slate-500">{below}</span>}
                        {strong && <span className="block truncate text-xs text-emerald-800">{row.match!.reasons.join(', ')}</span>}
                      </td>
                      <td className="py-1.5 text-right tabular-nums">
                        {plainMoneyText(row.line.amount)} {row.line.isDebit ? 'Dr' : 'Cr'}
                      </td>
                      <td className="py-1.5 text-right">{strong ? row.match!.score : ''}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
          {running && truncated && <p className="mt-2 text-xs text-slate-500">Showing the first 500 vouchers. Narrow the dates or pick a ledger.</p>}
        </div>
        <div className="flex items-center justify-end gap-2">
          {error && (
            <p role="alert" className="mr-auto text-red-700">
              {error}
            </p>
          )}
          <button type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300" disabled={attaching} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="rounded-md bg-slate-900 px-3 py-1.5 text-white disabled:opacity-50" disabled={attaching || !selected} onClick={() => void attach(selected)}>
            {attaching ? 'Attaching…' : 'Attach'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
