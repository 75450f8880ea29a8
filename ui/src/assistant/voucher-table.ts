// A voucher list as the side panel and its card show it: the table record, the texts of its
// header and card, and its CSV. Kept apart from the query so the card and the panel load
// none of the tool.
import { invokeCommand } from '../frame/bridge';
import { readCompact } from '../frame/dates';
import { formatMoney, roundMoney } from '../frame/money';
import { tableToCsv } from '../frame/table-download';

export interface VoucherRow {
  date: string;
  voucherType: string;
  voucherNumber: string | null;
  voucherId: string | null;
  ledger: string | null;
  partyLedgerName: string | null;
  counterparty: string | null;
  extras: string[];
  amount: number;
  isDebit: boolean;
  narration: string | null;
  receiptAttached: boolean;
}

export interface VoucherTable {
  id: string;
  company: string;
  title: string;
  ledger: string | null;
  groups: string[] | null;
  resolvedGroups: string[] | null;
  ledgerCount: number | null;
  from: string;
  to: string;
  unattachedOnly: boolean;
  attachedOnly: boolean;
  truncated: boolean;
  matchedCount: number;
  count: number;
  totalAmount: number;
  vouchers: VoucherRow[];
}

export function isVoucherTable(value: unknown): value is VoucherTable {
  if (value === null || typeof value !== 'object') return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.company === 'string' && typeof entry.title === 'string' && typeof entry.count === 'number' && typeof entry.totalAmount === 'number' && Array.isArray(entry.vouchers);
}

const plural = (count: number, noun: string) => `${count} ${noun}${count === 1 ? '' : 's'}`;

// "dd/mm/yyyy", or the text as given when it is no date.
export function slashDate(compact: string): string {
  const date = readCompact(compact);
  if (!date) return compact;
  return `${String(date.day).padStart(2, '0')}/${String(date.month).padStart(2, '0')}/${String(date.year).padStart(4, '0')}`;
}

export function periodText(from: string | null | undefined, to: string | null | undefined): string | null {
  const start = (from ?? '').trim();
  const end = (to ?? '').trim();
  if (start && end) return `${slashDate(start)} – ${slashDate(end)}`;
  if (start) return `from ${slashDate(start)}`;
  if (end) return `to ${slashDate(end)}`;
  return null;
}

// The panel's line under the title: count (of matched when cut), total and period.
export function panelSummary(table: VoucherTable): string {
  const count = `${plural(table.count, 'voucher')}${table.truncated && table.matchedCount > table.count ? ` of ${table.matchedCount}` : ''}`;
  const period = periodText(table.from, table.to);
  return [count, formatMoney(table.totalAmount), ...(period ? [period] : [])].join(' · ');
}

export function companyLine(table: VoucherTable): string {
  return table.ledgerCount === null || table.ledgerCount === undefined ? table.company : `${table.company} · ${plural(table.ledgerCount, 'ledger')}`;
}

export function cardSummary(table: VoucherTable, openable: boolean): string {
  return `${plural(table.count, 'voucher')} · ${formatMoney(table.totalAmount)}${table.truncated ? ' · truncated' : ''}${openable ? ' · Click to open table' : ''}`;
}

// The title as a file name: runs of other characters become "_", no "_" at either end, at
// most 60 characters, "vouchers" when nothing is left.
export function safeFileName(title: string): string {
  const trimmed = (text: string) => text.replace(/^_+|_+$/g, '');
  return trimmed(trimmed(title.replace(/[^A-Za-z0-9_.-]+/g, '_')).slice(0, 60)) || 'vouchers';
}

export const csvHeader = ['Date', 'Voucher type', 'Voucher number', 'Ledger', 'Party', 'Counterparty', 'Amount', 'Dr/Cr', 'Narration', 'Receipt attached'];

// Through the interface's one CSV writer (byte-order mark, quoting, a formula cell written
// as text); every line ends with a line feed.
export function voucherTableCsv(vouchers: readonly VoucherRow[]): string {
  const rows = vouchers.map((row) => [
    row.date,
    row.voucherType ?? '',
    row.voucherNumber ?? '',
    row.ledger ?? '',
    row.partyLedgerName ?? '',
    [row.counterparty, ...row.extras].filter((name): name is string => !!name).join('; '),
    String(roundMoney(row.amount)),
    row.isDebit ? 'Dr' : 'Cr',
    row.narration ?? '',
    row.receiptAttached ? 'Yes' : 'No',
  ]);
  return `${tableToCsv({ header: csvHeader, rows })}\n`;
}

// Asks where to save and writes; false when the dialog was cancelled.
export async function downloadVoucherTable(table: VoucherTable): Promise<boolean> {
  const destPath = await invokeCommand<string | null>('plugin:dialog|save', { options: { defaultPath: `${safeFileName(table.title)}.csv`, filters: [{ name: 'CSV', extensions: ['csv'] }] } });
  if (!destPath) return false;
  await invokeCommand('write_text_file', { destPath, contents: voucherTableCsv(table.vouchers) });
  return true;
}
