// Voucher lists at the sizes the assistant meets: receipt detection of 500 vouchers over
// 20,000 link targets (target: under 50 ms), the CSV of 500 rows, and the panel's first
// render of 500 rows (both reported).
//   npm --prefix ui run bench
import { createElement } from 'react';
import { bench, describe } from 'vitest';
import { render } from '../testing/render';
import { hasReceipt, linkKeys, voucherRow } from './voucher-list';
import { type TransactionRow, voucherTriad } from '../documents/voucher-matching';
import { type VoucherTable, voucherTableCsv } from './voucher-table';
import { VoucherTableView } from './voucher-table-panel';

const day = (index: number) => `2024${String((index % 12) + 1).padStart(2, '0')}${String((index % 28) + 1).padStart(2, '0')}`;

const vouchers: TransactionRow[] = Array.from({ length: 500 }, (_, index) => ({
  date: day(index),
  voucherType: 'Payment',
  voucherNumber: `OS-${index}`,
  voucherId: index % 4 === 0 ? '' : `guid-${index}`,
  amount: 100 + index + 0.25,
  isDebit: true,
  narration: index % 50 === 0 ? '=HYPERLINK("http://example.test","x")' : `Stationery, batch ${index}`,
  partyLedgerName: index % 2 === 0 ? 'Office Supplies' : null,
  contraLedgers: ['ICICI Bank', 'TDS'],
  ledger: 'Office Supplies',
}));

// Most targets name other vouchers; a tenth name these, under GUIDs, compact and dashed keys.
const targets = Array.from({ length: 20_000 }, (_, index) => {
  if (index % 10 !== 0) return `guid-other-${index}`;
  const voucher = vouchers[(index / 10) % 500];
  const triad = voucherTriad(voucher);
  return index % 3 === 0 ? `${triad.slice(0, 4)}-${triad.slice(4, 6)}-${triad.slice(6)}` : index % 3 === 1 ? triad : (voucher.voucherId as string) || triad;
});

const keys = linkKeys(targets);
const rows = vouchers.map((voucher) => voucherRow(voucher, null, hasReceipt(voucher, keys)));
const table: VoucherTable = {
  id: 'bench',
  company: 'ACME Traders',
  title: 'Indirect Expenses',
  ledger: null,
  groups: ['Indirect Expenses'],
  resolvedGroups: ['Indirect Expenses'],
  ledgerCount: 3,
  from: '20240401',
  to: '20250331',
  unattachedOnly: false,
  attachedOnly: false,
  truncated: false,
  matchedCount: 500,
  count: 500,
  totalAmount: 1,
  vouchers: rows,
};

describe('voucher lists', () => {
  bench('receipt detection, 500 vouchers over 20,000 link targets', () => {
    const linked = linkKeys(targets);
    if (!vouchers.some((voucher) => hasReceipt(voucher, linked))) throw new Error('no receipt found');
  });
  bench('CSV of 500 rows', () => {
    voucherTableCsv(rows);
  });
  bench('first render of the panel with 500 rows', async () => {
    const view = await render(createElement(VoucherTableView, { table, onClose: () => {} }));
    await view.unmount();
  });
});
