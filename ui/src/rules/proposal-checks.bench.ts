// The purchase check of a 20-line entry against 20,000 synced ledgers, the back end's answers
// (voucher types, the supplier's bills) given at once: its own cost, the first check of a
// freshly read list (its name index built) and a check of a list already indexed. The aim is
// under 20 ms for a freshly read list.
//   npm --prefix ui run bench -- proposal-checks
import { afterAll, bench, describe } from 'vitest';
import { timed, verdict } from '../testing/bench-report';
import { purchaseProblems, type PurchaseFacts } from './proposal-checks';

const ledgers = Array.from({ length: 20_000 }, (_, index) => ({ name: `Expense Ledger ${index}`, parent: index % 5 === 0 ? 'Sundry Creditors' : 'Indirect Expenses' }));
const groups = Array.from({ length: 300 }, (_, index) => ({ name: `Group ${index}` }));
const facts: PurchaseFacts = {
  ledgers,
  groups,
  voucherTypes: async () => [{ name: 'Purchase', parent: null, baseType: 'Purchase' }],
  bills: async () => [{ name: 'INV-1', outstanding: -1000, paidAhead: false }],
};
const entry = {
  date: '20250315',
  invoiceNumber: 'INV-7',
  supplierLedger: 'Expense Ledger 19995',
  createSupplier: false,
  voucherType: 'Purchase',
  jobNumbers: ['J1', 'J2'],
  expenseLines: Array.from({ length: 20 }, (_, index) => ({
    ledger: `Expense Ledger ${index * 997}`,
    amount: 100,
    jobs: [
      { jobNumber: 'J1', amount: 50 },
      { jobNumber: 'J2', amount: 50 },
    ],
  })),
  gstLines: [{ head: 'igst', ledger: 'Expense Ledger 3', amount: 360 }],
  tdsLedger: 'Expense Ledger 4',
  tdsAmount: 10,
  roundOffLedger: 'Expense Ledger 5',
  roundOffAmount: 0.4,
  settleBill: 'INV-1',
  narration: 'n',
};

const fresh: number[] = [];
const indexed: number[] = [];
afterAll(() => {
  verdict('the purchase check of 20 lines against 20,000 synced ledgers, a list read afresh, under 20 ms', fresh, 20);
  verdict('the purchase check of 20 lines against 20,000 synced ledgers, the list checked before, under 20 ms', indexed, 20);
});

describe('the purchase check', () => {
  bench('20 expense lines against 20,000 synced ledgers, a list read afresh', async () => {
    const list = { ...facts, ledgers: ledgers.slice() };
    await timed(fresh, () => purchaseProblems(entry, true, list));
  });
  bench('20 expense lines against 20,000 synced ledgers, the list checked before', async () => {
    await timed(indexed, () => purchaseProblems(entry, true, facts));
  });
});
