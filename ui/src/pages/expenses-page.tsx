// The Expenses page: the vouchers of one expense ledger over a date range, by default only
// those without a document, each with a button that attaches one.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Paperclip } from 'lucide-react';
import type { TransactionRow } from '../documents/voucher-matching';
import { invokeCommand } from '../frame/bridge';
import { DateField } from '../frame/date-field';
import { compactToIso, compactToSlashed, isoToCompact } from '../frame/dates';
import { formatMoney } from '../frame/money';
import { PageHeader } from '../frame/page-header';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText } from '../frame/text';
import { LedgerPicker } from '../statements/ledger-picker';
import type { LedgerDto } from '../statements/statement-matching';
import { AttachDocumentDialog } from '../vouchers/attach-document-dialog';
import { type ExpenseRow, expenseLedgers, expenseRows, keptLedger, partyOrNarration } from '../vouchers/attach-rows';
import { LatestOnly, linksOfLines } from '../vouchers/voucher-fetch';
import { financialYearOf, localToday } from '../vouchers/voucher-rows';

export default function ExpensesPage() {
  const { status } = useTallyStatus();
  const { company: selected } = useCompanies(status.running);
  const company = selected.trim();
  const running = status.running;
  const [ledgers, setLedgers] = useState<LedgerDto[]>([]);
  const [currency, setCurrency] = useState<string | null>(null);
  const [ledger, setLedger] = useState<string | null>(null);
  const [range, setRange] = useState(() => financialYearOf(localToday()));
  const [rows, setRows] = useState<ExpenseRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [unvouchedOnly, setUnvouchedOnly] = useState(true);
  const [attachFor, setAttachFor] = useState<TransactionRow | null>(null);
  const [latest] = useState(() => new LatestOnly());

  useEffect(() => {
    if (!running || company === '') {
      setLedgers([]);
      setCurrency(null);
      setLedger(null);
      return;
    }
    let stopped = false;
    invokeCommand<LedgerDto[]>('tally_get_ledgers', { company })
      .then((list) => {
        if (stopped) return;
        setLedgers(list);
        setLedger((chosen) => keptLedger(list, chosen));
      })
      .catch((failure: unknown) => !stopped && setError(errorText(failure)));
    invokeCommand<{ currencyName?: string | null }>('tally_get_company_details', { company })
      .then((details) => !stopped && setCurrency(details?.currencyName ?? null))
      .catch(() => !stopped && setCurrency(null));
    return () => {
      stopped = true;
    };
  }, [company, running]);

  const read = useCallback(async () => {
    if (!ledger) {
      setError('Select a ledger');
      return;
    }
    if (company === '') {
      setError('Select a company first');
      return;
    }
    setLoading(true);
    setError(null);
    try {
      const outcome = await latest.run(async () => {
        const lines = await invokeCommand<TransactionRow[]>('tally_get_ledger_transactions', { ledger, from: range.from || null, to: range.to || null, company });
        return expenseRows(lines, await linksOfLines(company, lines));
      });
      if (outcome.dropped) return;
      setRows(outcome.value);
    } catch (failure) {
      setRows([]);
      setError(errorText(failure));
    }
    setLoading(false);
  }, [company, ledger, range.from, range.to, latest]);

  useEffect(() => {
    if (running && company !== '' && ledger) void read();
  }, [read, running, company, ledger]);

  const unvouched = useMemo(() => rows.filter((row) => row.linkCount === 0).length, [rows]);
  const shown = useMemo(() => (unvouchedOnly ? rows.filter((row) => row.linkCount === 0) : rows), [rows, unvouchedOnly]);

  return (
    <div className="flex h-full min-w-0 flex-col">
      <PageHeader title="Expenses" />
      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-auto p-4">
        <p className="text-sm text-slate-600">
          Attach documents to expense vouchers{company !== '' ? ` · ${company}` : ''}
        </p>
        <div className="flex flex-wrap items-end gap-3 text-sm">
          <label className="flex items-center gap-2 self-center">
            <input type="checkbox" checked={unvouchedOnly} disabled={!running} onChange={(event) => setUnvouchedOnly(event.currentTarget.checked)} />
            Unvouched only
            <span className="rounded-full bg-slate-100 px-2 text-xs" data-testid="unvouched-count">
              {unvouched}
            </span>
          </label>
          <div className="flex w-64 flex-col gap-1">
            <span className="font-medium">Ledger</span>
            <LedgerPicker ledgers={expenseLedgers(ledgers)} value={ledger} onChange={setLedger} placeholder="Select ledger…" disabled={!running} clearable={false} label="Ledger" />
          </div>
          <div className="w-36">
            <DateField label="From date" value={compactToIso(range.from) ?? ''} disabled={!running} onChange={(iso) => setRange((current) => ({ ...current, from: isoToCompact(iso) ?? '' }))} />
          </div>
          <div className="w-36">
            <DateField label="To date" value={compactToIso(range.to) ?? ''} disabled={!running} onChange={(iso) => setRange((current) => ({ ...current, to: isoToCompact(iso) ?? '' }))} />
          </div>
          <button type="button" className="rounded-md px-3 py-1.5 ring-1 ring-slate-300 disabled:opacity-50" disabled={loading || !ledger || !running} onClick={() => void read()}>
            Refresh
          </button>
        </div>
        {!running ? (
          <p className="text-sm text-slate-600">Start TallyPrime and select a company to load expenses.</p>
        ) : (
          <>
            {error && (
              <p role="alert" className="rounded-md bg-red-50 px-3 py-2 text-sm text-red-800">
                {error}
              </p>
            )}
            {loading && rows.length === 0 ? (
              <p className="text-sm text-slate-500">Loading vouchers…</p>
            ) : shown.length === 0 ? (
              <p className="text-sm text-slate-500">{unvouchedOnly ? 'No unvouched expenses in this range.' : 'No vouchers in this range.'}</p>
            ) : (
              <table className="w-full min-w-[34rem] table-fixed text-left text-sm">
                <colgroup>
                  <col className="w-16" />
                  <col className="w-28" />
                  <col className="w-40" />
                  <col />
                  <col className="w-36" />
                </colgroup>
                <thead className="border-b border-slate-200 text-xs text-slate-500">
                  <tr>
                    <th className="py-2 font-medium" aria-label="Documents" />
                    <th className="py-2 font-medium">Date</th>
                    <th className="py-2 font-medium">Voucher</th>
                    <th className="py-2 font-medium">Party / narration</th>
                    <th className="py-2 text-right font-medium">Amount</th>
                  </tr>
                </thead>
                <tbody>
                  {shown.map((row) => {
                    const { main, below } = partyOrNarration(row.line);
                    return (
                      <tr key={`${row.targetId}|${row.line.ledger ?? ''}`} className="border-b border-slate-100" data-testid="expense-row">
                        <td className="py-2">
                          <button
                            type="button"
                            title={row.linkCount > 0 ? `${row.linkCount} attached` : 'Attach document'}
                            aria-label={row.linkCount > 0 ? `${row.linkCount} attached` : 'Attach document'}
                            className="flex items-center gap-1 rounded px-1.5 py-1 ring-1 ring-slate-300 hover:bg-slate-50"
                            onClick={() => setAttachFor(row.line)}
                          >
                            <Paperclip className="size-3.5" aria-hidden="true" />
                            {row.linkCount > 0 && <span className="text-xs">{row.linkCount}</span>}
                          </button>
                        </td>
                        <td className="py-2">{compactToSlashed(row.line.date)}</td>
                        <td className="py-2">
                          <span className="block truncate">
                            {row.line.voucherType} {row.line.voucherNumber ?? ''}
                          </span>
                          <span className="block truncate text-xs text-slate-500">{row.targetLabel}</span>
                        </td>
                        <td className="py-2">
                          <span className="block truncate" title={main}>
                            {main}
                          </span>
                          {below && <span className="block truncate text-xs text-slate-500">{below}</span>}
                        </td>
                        <td className="py-2 text-right tabular-nums">
                          {formatMoney(row.line.amount, { currency })} {row.line.isDebit ? 'Dr' : 'Cr'}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            )}
          </>
        )}
      </div>
      <AttachDocumentDialog open={attachFor !== null} company={company || null} currency={currency} voucher={attachFor} onAttached={() => void read()} onClose={() => setAttachFor(null)} />
    </div>
  );
}
