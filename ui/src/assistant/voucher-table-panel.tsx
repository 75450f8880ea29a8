// The voucher table in the chat's side panel: title, counts, total and period, the company
// bar with "Download CSV", the note of a cut list, and the table itself. Also the card that
// stands for each table in the chat and opens it again.
import { X } from 'lucide-react';
import { type KeyboardEvent, useState } from 'react';
import { formatMoney } from '../frame/money';
import { SidePanel } from '../frame/side-panel';
import { errorText, shownText } from '../frame/text';
import { registerResultCards, useResultCardHost } from './result-cards';
import { cardSummary, companyLine, downloadVoucherTable, isVoucherTable, panelSummary, slashDate, type VoucherRow, type VoucherTable } from './voucher-table';

export const voucherPanelWidthKey = 'Vorlan.queryVouchersPanelWidth';

const dash = (text: string | null | undefined) => shownText(text ?? '').trim() || '—';

function VoucherTableRow({ row }: { row: VoucherRow }) {
  return (
    <tr className="border-t border-slate-100 align-top" data-testid="voucher-row">
      <td className="px-2 py-1 whitespace-nowrap">{slashDate(row.date)}</td>
      <td className="px-2 py-1 whitespace-nowrap">
        {row.voucherType} {row.voucherNumber ?? ''}
      </td>
      <td className="px-2 py-1">{dash(row.ledger)}</td>
      <td className="px-2 py-1">{dash(row.partyLedgerName)}</td>
      <td className="px-2 py-1">
        {dash(row.counterparty)}
        {row.extras.length > 0 && <div className="text-slate-500">Also {row.extras.join(', ')}</div>}
      </td>
      <td className="max-w-64 px-2 py-1 break-words">{dash(row.narration)}</td>
      <td className="px-2 py-1">{row.receiptAttached ? 'Yes' : 'No'}</td>
      <td className="px-2 py-1 text-right whitespace-nowrap tabular-nums">
        {formatMoney(row.amount)} {row.isDebit ? 'Dr' : 'Cr'}
      </td>
    </tr>
  );
}

export function VoucherTableView({ table, onClose }: { table: VoucherTable; onClose(): void }) {
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const download = async () => {
    setSaving(true);
    setFailure(null);
    try {
      await downloadVoucherTable(table);
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="voucher-table-panel">
      <header className="flex items-start justify-between gap-2 border-b border-slate-200 px-3 py-2">
        <div className="min-w-0">
          <h2 className="truncate text-sm font-semibold" title={table.title}>
            {table.title}
          </h2>
          <p className="text-xs text-slate-600" data-testid="voucher-table-summary">
            {panelSummary(table)}
          </p>
        </div>
        <span className="flex shrink-0 items-center gap-2">
          {table.truncated && <span className="rounded-full bg-amber-100 px-2 py-0.5 text-xs font-medium text-amber-900">Truncated</span>}
          <button type="button" className="rounded-md p-1 hover:bg-slate-100" aria-label="Close panel" title="Close panel" onClick={onClose}>
            <X className="size-4" aria-hidden="true" />
          </button>
        </span>
      </header>
      <div className="flex items-center justify-between gap-2 border-b border-slate-100 px-3 py-1.5 text-xs text-slate-600">
        <span className="truncate">{companyLine(table)}</span>
        <button type="button" className="shrink-0 rounded-md border border-slate-300 px-2 py-1 disabled:opacity-50" disabled={saving || table.vouchers.length === 0} onClick={() => void download()}>
          {saving ? 'Saving…' : 'Download CSV'}
        </button>
      </div>
      {table.truncated && (
        <p className="bg-amber-50 px-3 py-1.5 text-xs text-amber-900">
          Showing the first {table.vouchers.length} matching vouchers. Narrow the dates or pick a ledger for a complete list.
        </p>
      )}
      {failure !== null && (
        <p className="px-3 py-1.5 text-xs text-red-700" role="alert">
          {failure}
        </p>
      )}
      <div className="min-h-0 flex-1 overflow-auto">
        {table.vouchers.length === 0 ? (
          <p className="px-3 py-4 text-sm text-slate-500">No vouchers in this result.</p>
        ) : (
          <table className="w-full text-xs">
            <thead className="sticky top-0 bg-slate-50 text-left text-slate-500">
              <tr>
                {['Date', 'Voucher', 'Ledger', 'Party', 'Counterparty', 'Narration', 'Receipt'].map((name) => (
                  <th key={name} className="px-2 py-1 font-medium">
                    {name}
                  </th>
                ))}
                <th className="px-2 py-1 text-right font-medium">Amount</th>
              </tr>
            </thead>
            <tbody>
              {table.vouchers.map((row, index) => (
                <VoucherTableRow key={`${row.voucherId ?? ''}|${row.date}|${row.voucherNumber ?? ''}|${index}`} row={row} />
              ))}
            </tbody>
          </table>
        )}
      </div>
    </div>
  );
}

export function VoucherTablePanel({ table, onClose }: { table: VoucherTable; onClose(): void }) {
  return (
    <SidePanel storageKey={voucherPanelWidthKey} label={`Vouchers: ${table.title}`} handleLabel="Resize voucher table panel">
      <VoucherTableView key={table.id} table={table} onClose={onClose} />
    </SidePanel>
  );
}

export function VoucherTableCard({ table }: { table: VoucherTable }) {
  const host = useResultCardHost();
  const open = host.openVoucherTable && table.count > 0 ? () => host.openVoucherTable!(table) : null;
  const onKeyDown = (event: KeyboardEvent) => {
    if (!open || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    open();
  };
  return (
    <section
      className={`rounded-lg border border-slate-200 bg-white px-3 py-2 ${open ? 'cursor-pointer hover:border-emerald-700' : ''}`}
      aria-label={`Voucher table: ${table.title}`}
      data-testid="voucher-table-card"
      {...(open ? { role: 'button', tabIndex: 0, onClick: open, onKeyDown } : {})}
    >
      <div className="truncate text-sm font-semibold">{table.title}</div>
      <div className="truncate text-xs text-slate-600">{cardSummary(table, open !== null)}</div>
    </section>
  );
}

registerResultCards({
  kind: 'queryVoucherTables',
  render: (entries) => entries.filter(isVoucherTable).map((table, index) => <VoucherTableCard key={`${table.id ?? index}`} table={table} />),
});
