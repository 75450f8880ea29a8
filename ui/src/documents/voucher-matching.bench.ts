// Matching documents to vouchers at the sizes the expenses and vouchers pages meet: 200
// documents ranked against 500 vouchers (amounts spread, so most pairs are ruled out at
// once, and the worst case where every pair lies within 1 %), and the linked-document
// counts of 500 vouchers over 20,000 links. Targets: under 50 ms, under 300 ms, under 50 ms.
//   npm --prefix ui run bench
import { afterAll, bench, describe } from 'vitest';
import { timed, verdict } from '../testing/bench-report';
import { countLinkedDocuments, type MatchFields, prepareVoucher, rankVouchersForDocument, type TransactionRow, voucherTriad } from './voucher-matching';

const vendors = ['Sunrise Estates', 'ACME Tools Pvt Ltd', 'Initech Supplies', 'Globex Corporation', 'Sharma Traders LLP', 'Umbrella India Private Limited'];
const day = (index: number) => `2024${String((index % 12) + 1).padStart(2, '0')}${String((index % 28) + 1).padStart(2, '0')}`;

function vouchers(amountOf: (index: number) => number): TransactionRow[] {
  return Array.from({ length: 500 }, (_, index) => ({
    date: day(index),
    voucherType: 'Payment',
    voucherNumber: `P-${index}`,
    voucherId: `guid-${index}`,
    amount: amountOf(index),
    isDebit: true,
    narration: `Paid to ${vendors[index % vendors.length]} for invoice ${index}`,
    partyLedgerName: vendors[(index + 1) % vendors.length],
    contraLedgers: ['HDFC Bank', vendors[(index + 2) % vendors.length]],
    ledger: 'Expenses',
  }));
}

function documents(amountOf: (index: number) => number): MatchFields[] {
  return Array.from({ length: 200 }, (_, index) => ({ vendorName: vendors[index % vendors.length], documentDate: day(index * 3), totalAmount: amountOf(index) }));
}

const spread = { vouchers: vouchers((index) => 100 + index * 137.25), documents: documents((index) => 100 + index * 342.5) };
const close = { vouchers: vouchers((index) => 10000 + (index % 50)), documents: documents((index) => 10000 + (index % 40)) };

function rankAll(set: { vouchers: TransactionRow[]; documents: MatchFields[] }): number {
  // A ranking prepares the vouchers once, as the pages do.
  const prepared = set.vouchers.map(prepareVoucher);
  let found = 0;
  for (const fields of set.documents) found += rankVouchersForDocument(fields, prepared).length;
  return found;
}

const links = Array.from({ length: 20_000 }, (_, index) => {
  const voucher = spread.vouchers[index % 500];
  const dashed = index % 3 === 0;
  const triad = voucherTriad(voucher);
  return {
    documentId: `doc-${index % 7000}`,
    targetId: index % 2 === 0 ? (voucher.voucherId as string) : dashed ? `${triad.slice(0, 4)}-${triad.slice(4, 6)}-${triad.slice(6)}` : triad,
    targetLabel: triad,
  };
});

const spreadRanks: number[] = [];
const closeRanks: number[] = [];
const counts: number[] = [];
afterAll(() => {
  verdict('ranking 200 documents against 500 vouchers, amounts spread, under 50 ms', spreadRanks, 50);
  verdict('ranking 200 documents against 500 vouchers, every pair within 1 %, under 300 ms', closeRanks, 300);
  verdict('countLinkedDocuments of 500 vouchers over 20,000 links under 50 ms', counts, 50);
});

describe('voucher matching', () => {
  bench('rank 200 documents against 500 vouchers, amounts spread', () => {
    timed(spreadRanks, () => rankAll(spread));
  });
  bench('rank 200 documents against 500 vouchers, every pair within 1 %', () => {
    if (timed(closeRanks, () => rankAll(close)) === 0) throw new Error('no candidates');
  });
  bench('countLinkedDocuments, 500 vouchers over 20,000 links', () => {
    if (timed(counts, () => countLinkedDocuments(links, spread.vouchers)).size !== 500) throw new Error('vouchers lost');
  });
});
