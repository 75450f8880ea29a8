// Voucher lists at the sizes the assistant meets: receipt detection of 500 vouchers over
// 20,000 link targets (target: under 50 ms), the CSV of 500 rows, and the panel's first
// render of 500 rows (both reported).
//   npm --prefix ui run bench
import { createElement } from 'react';
import { afterAll, bench, describe } from 'vitest';
import { reportedSamples, timed, verdict } from '../testing/bench-report';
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

const detections: number[] = [];
const csvs: number[] = [];
const renders: number[] = [];
afterAll(() => {
  verdict('receipt detection of 500 vouchers over 20,000 link targets under 50 ms', detections, 50);
  reportedSamples('the voucher table panel: CSV of 500 rows', csvs);
  reportedSamples('the voucher table panel: first render of 500 rows (jsdom)', renders);
});

describe('voucher lists', () => {
  bench('receipt detection, 500 vouchers over 20,000 link targets', () => {
    const found = timed(detections, () => {
      const linked = linkKeys(targets);
      return vouchers.some((voucher) => hasReceipt(voucher, linked));
    });
    if (!found) throw new Error('no receipt found');
  });
  bench('CSV of 500 rows', () => {
    if (timed(csvs, () => voucherTableCsv(rows)).split('\n').length < 501) throw new Error('rows lost');
  });
  bench('first render of the panel with 500 rows', async () => {
    const view = await timed(renders, () => render(createElement(VoucherTableView, { table, onClose: () => {} })));
    await view.unmount();
  });
});
