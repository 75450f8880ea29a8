// What the rule agent's lookups cost on a large company: list_ledgers with 20 searches over
// 20,000 synced ledgers (target under 50 ms), the supplier match over the same list (under
// 20 ms), and calculate with 30 expressions of 1,000 characters (under 20 ms).
//   npm --prefix ui run bench
import { afterAll, bench, describe } from 'vitest';
import { timed, verdict } from '../testing/bench-report';
import { matchSupplier } from '../books/ledger-list';
import { searchList } from './agent-read-tools';
import { calculateAll } from './calculate';

const words = ['Freight', 'Rent', 'Courier', 'Office', 'Travel', 'Input', 'CGST', 'Consultancy', 'Repairs', 'Traders'];
const ledgers = Array.from({ length: 20_000 }, (_, index) => ({
  name: `${words[index % words.length]} ${words[(index * 7) % words.length]} Ledger ${index}`,
  parent: index % 5 === 0 ? 'Sundry Creditors' : 'Indirect Expenses',
  guid: `g-${index}`,
  gstin: index % 5 === 0 ? `27AAACA${String(index).padStart(4, '0')}A1Z5` : null,
  billWise: null,
  taxType: null,
  gstDutyHead: null,
}));
const groups = [
  { name: 'Sundry Creditors', parent: 'Current Liabilities', nature: 'Liabilities' },
  { name: 'Current Liabilities', parent: null, nature: 'Liabilities' },
  { name: 'Indirect Expenses', parent: null, nature: 'Expenses' },
];
const searches = [...words.map((word) => word.toLowerCase()), 'rent office', 'input cgst', 'ledger 19999', 'sundry creditors', 'freight courier', 'travel', 'nothing here', 'repairs traders', 'consultancy', 'indirect'];
const expression = Array.from({ length: 125 }, (_, index) => `${index + 1}*2`).join('+').padEnd(1000, ' ');

const searchesTimed: number[] = [];
const matches: number[] = [];
const calculations: number[] = [];
afterAll(() => {
  verdict('list_ledgers: 20 searches over 20,000 ledgers under 50 ms', searchesTimed, 50);
  verdict('the supplier match over 20,000 ledgers under 20 ms', matches, 20);
  verdict('calculate: 30 expressions of 1,000 characters under 20 ms', calculations, 20);
});

describe('the rule agent lookups', () => {
  bench('list_ledgers: 20 searches over 20,000 ledgers', () => {
    timed(searchesTimed, () => searchList(ledgers, searches, (ledger) => ledger.name, (ledger) => ledger.parent));
  });
  bench('supplier match over 20,000 ledgers', () => {
    timed(matches, () => matchSupplier({ ledgers, groups }, null, 'Traders Freight Ledger 19995 Pvt Ltd'));
  });
  bench('calculate: 30 expressions of 1,000 characters', () => {
    const expressions = Array.from({ length: 30 }, () => expression);
    timed(calculations, () => calculateAll(expressions));
  });
});
