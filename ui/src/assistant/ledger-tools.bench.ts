// What the read tools cost before the model sees their answers: a group's 500 vouchers (the
// most the command answers) turned into the 50-row sample, target under 2 ms; and the size
// of a 20,000-voucher ledger answer as JSON, which get_ledger_transactions hands over whole
// (printed once, for the later decision on cutting it).
//   npm --prefix ui run bench
import { afterAll, bench, describe } from 'vitest';
import { reported, timed, verdict } from '../testing/bench-report';
import { type GroupTransactionsResult, groupTransactionsForModel } from './ledger-tools';
import type { TransactionRow } from '../documents/voucher-matching';

const parties = ['Sunrise Estates', 'Initech Supplies', 'Globex Corporation', 'Sharma Traders LLP'];

function vouchers(length: number): TransactionRow[] {
  return Array.from({ length }, (_, index) => ({
    date: `2024${String((index % 12) + 1).padStart(2, '0')}${String((index % 28) + 1).padStart(2, '0')}`,
    voucherType: index % 3 === 0 ? 'Journal' : 'Payment',
    voucherNumber: index % 10 === 0 ? '' : `P-${index}`,
    voucherId: index % 7 === 0 ? '' : `a1b2c3d4-0000-4000-8000-${String(index).padStart(12, '0')}`,
    remoteId: `a1b2c3d4-0000-4000-8000-${String(index).padStart(12, '0')}-0000${index}`,
    vchKey: `a1b2c3d4-0000-4000-8000-${String(index).padStart(12, '0')}-0000b3c4:00000008`,
    masterId: 1000 + index,
    amount: 1000 + index * 13.5,
    isDebit: index % 2 === 0,
    narration: `Being the amount paid to ${parties[index % parties.length]} against bill ${index}`,
    partyLedgerName: parties[index % parties.length],
    contraLedgers: ['HDFC Bank'],
    ledger: 'Office Expenses',
  }));
}

const group: GroupTransactionsResult = {
  resolvedGroups: ['Indirect Expenses', 'Office Expenses'],
  ledgerCount: 12,
  ledgers: Array.from({ length: 12 }, (_, index) => `Ledger ${index}`),
  count: 500,
  totalAmount: 2_184_250,
  truncated: false,
  transactions: vouchers(500),
};

const ledgerAnswer = vouchers(20_000);
const ledgerResult = { ledger: 'Office Expenses', from: null, to: null, count: ledgerAnswer.length, transactions: ledgerAnswer };
const shaping: number[] = [];
afterAll(() => {
  verdict('get_group_transactions: a 500-voucher group answer shaped for the model under 2 ms', shaping, 2);
  reported("get_ledger_transactions' answer for a 20,000-row ledger, as JSON", `${new TextEncoder().encode(JSON.stringify(ledgerResult)).length.toLocaleString('en-US')} bytes`);
});

describe('read tools', () => {
  bench('get_group_transactions: shape a 500-voucher group answer', () => {
    if (timed(shaping, () => groupTransactionsForModel(group)).sample.length !== 50) throw new Error('wrong sample');
  });
});
