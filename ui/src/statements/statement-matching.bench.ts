// The panel's matching on a large statement: 1,000 rows against 5,000 vouchers (target
// under 100 ms).
import { afterAll, bench, describe } from 'vitest';
import { timed, verdict } from '../testing/bench-report';
import type { StatementRow } from './statement-artifact';
import type { TransactionRow } from '../documents/voucher-matching';
import { matchRowsToVouchers } from './statement-matching';

const words = ['neft', 'upi', 'initech', 'supplies', 'globex', 'rent', 'office', 'salary', 'electricity', 'board', 'amazon', 'web', 'services', 'fuel', 'station', 'coffee', 'house', 'payment', 'invoice', 'transfer', 'sunrise', 'estates', 'sharma', 'traders'];
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const narration = () => {
  const parts: string[] = [];
  while (parts.join(' ').length < 80) parts.push(random() < 0.3 ? String(Math.floor(random() * 1e6)) : words[Math.floor(random() * words.length)]!);
  return parts.join(' ').slice(0, 80 + Math.floor(random() * 40));
};
const day = (index: number) => `2024${String(1 + (index % 12)).padStart(2, '0')}${String(1 + (index % 28)).padStart(2, '0')}`;
const rows = (count: number): StatementRow[] =>
  Array.from({ length: count }, (_, index) => ({ id: `r${index}`, date: day(index), narration: narration(), amount: 100 + (index % 300), direction: index % 3 ? 'dr' : 'cr', closingBalance: null, flagged: false, counterpartyLedger: null }));
const vouchers = (count: number): TransactionRow[] =>
  Array.from({ length: count }, (_, index) => ({ date: day(index * 7), voucherType: index % 3 ? 'Payment' : 'Receipt', amount: 100 + (index % 250), isDebit: false, narration: narration(), contraLedgers: [`Ledger ${index % 40}`] }));

const matchings: number[] = [];
afterAll(() => verdict("the statement panel's matching of 1,000 rows against 5,000 vouchers under 100 ms", matchings, 100));

describe('statement panel', () => {
  const thousand = rows(1000);
  const many = vouchers(5000);
  bench('matching 1,000 rows × 5,000 vouchers', () => {
    timed(matchings, () => matchRowsToVouchers(thousand, many, { cardMode: false, bankLedgers: new Set() }));
  });
});
