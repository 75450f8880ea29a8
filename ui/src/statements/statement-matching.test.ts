import { afterEach, describe, expect, it } from 'vitest';
import type { StatementRow } from './statement-artifact';
import type { TransactionRow } from '../documents/voucher-matching';
import { initialPanelWidth } from '../frame/side-panel';
import {
  accountLedgerChoices,
  applyMatches,
  bankAccountLedgers,
  counterpartyChoices,
  groupLedgers,
  matchCardCredits,
  matchingKey,
  matchRowsToVouchers,
  nextSort,
  shownRows,
  sortRows,
  widenedRange,
} from './statement-matching';

const row = (id: string, date: string, amount: number, direction: 'dr' | 'cr' = 'dr', extra: Partial<StatementRow> = {}): StatementRow => ({
  id,
  date,
  narration: `row ${id}`,
  amount,
  direction,
  closingBalance: null,
  flagged: false,
  counterpartyLedger: null,
  ...extra,
});

const voucher = (date: string, voucherType: string, amount: number, extra: Partial<TransactionRow> = {}): TransactionRow => ({
  date,
  voucherType,
  amount,
  isDebit: false,
  voucherNumber: `${voucherType[0]}-${date}`,
  contraLedgers: ['Rent'],
  ...extra,
});

const bank = { cardMode: false, bankLedgers: new Set<string>() };

describe('matching rows to the account ledger’s vouchers', () => {
  it('reads five days either side of a statement that lies on one day', () => {
    expect(widenedRange([row('a', '20240430', 1), row('b', '20240430', 2)], 5)).toEqual({ from: '20240425', to: '20240505' });
    expect(widenedRange([row('a', '2024043', 1)], 5)).toBeNull();
    // Across a month and a year end, in calendar days.
    expect(widenedRange([row('a', '20240301', 1), row('b', '20231230', 1)], 5)).toEqual({ from: '20231225', to: '20240306' });
  });

  it('gives two rows of the same amount and day two different vouchers', () => {
    const rows = [row('a', '20240410', 500), row('b', '20240410', 500)];
    const vouchers = [voucher('20240410', 'Payment', 500, { voucherNumber: 'P-1' }), voucher('20240410', 'Payment', 500, { voucherNumber: 'P-2' })];
    const found = matchRowsToVouchers(rows, vouchers, bank);
    expect(found.get('a')?.voucherNumber).toBe('P-1');
    expect(found.get('b')?.voucherNumber).toBe('P-2');
  });

  it.each([
    ['a journal on the same day beats a payment one day away', row('a', '20240410', 100), [voucher('20240411', 'Payment', 100), voucher('20240410', 'Journal', 100)], 'Journal'],
    ['a receipt row never takes a payment', row('a', '20240410', 100, 'cr'), [voucher('20240410', 'Payment', 100)], undefined],
    ['amounts differing by a paisa do not match', row('a', '20240410', 100), [voucher('20240410', 'Payment', 100.01)], undefined],
    ['1.005 matches 1.01 (half up)', row('a', '20240410', 1.005), [voucher('20240410', 'Payment', 1.01)], 'Payment'],
    ['three days apart is too far', row('a', '20240410', 100), [voucher('20240413', 'Payment', 100)], undefined],
    ['on a tie the earlier voucher wins', row('a', '20240410', 100), [voucher('20240411', 'Payment', 100, { voucherNumber: 'first' }), voucher('20240409', 'Payment', 100, { voucherNumber: 'second' })], 'Payment'],
  ])('%s', (_name, given, vouchers, type) => {
    const found = matchRowsToVouchers([given], vouchers, bank).get(given.id);
    expect(found?.voucherType).toBe(type);
    if (_name.includes('tie')) expect(found?.voucherNumber).toBe('first');
  });

  it('takes rows in date order, statement order within a day', () => {
    // The later row comes first in the statement; the earlier one gets the nearer voucher.
    const rows = [row('late', '20240412', 100), row('early', '20240410', 100)];
    const found = matchRowsToVouchers(rows, [voucher('20240411', 'Payment', 100, { voucherNumber: 'mid' })], bank);
    expect([...found.keys()]).toEqual(['early']);
  });

  it('in card mode looks at charges only and leaves out payments from a bank account', () => {
    const rows = [row('charge', '20240410', 100), row('credit', '20240410', 200, 'cr')];
    const vouchers = [voucher('20240410', 'Payment', 100, { contraLedgers: ['HDFC Bank'] }), voucher('20240410', 'Receipt', 200, { contraLedgers: ['HDFC Bank'] })];
    const found = matchRowsToVouchers(rows, vouchers, { cardMode: true, bankLedgers: new Set(['HDFC Bank']) });
    expect(found.size).toBe(0);
    const other = matchRowsToVouchers(rows, [voucher('20240410', 'Purchase', 100, { contraLedgers: ['Amazon'] })], { cardMode: true, bankLedgers: new Set(['HDFC Bank']) });
    expect([...other.keys()]).toEqual(['charge']);
  });

  it('flags matched rows, fills an empty counterparty, keeps a chosen one, clears the unmatched', () => {
    const rows = [row('a', '20240410', 100), row('b', '20240410', 200, 'dr', { counterpartyLedger: 'Mine' }), row('c', '20240410', 300, 'dr', { duplicateOf: { date: 'x' }, postDespiteDuplicate: true })];
    const matches = new Map([
      ['a', voucher('20240410', 'Payment', 100, { contraLedgers: ['Unknown', 'Rent'], voucherNumber: 'P-1' })],
      ['b', voucher('20240410', 'Payment', 200)],
    ]);
    const next = applyMatches(rows, matches, new Set(['b']), new Set(['Rent']));
    expect(next[0]).toMatchObject({ counterpartyLedger: 'Rent', postDespiteDuplicate: false, duplicateOf: { voucherType: 'Payment', voucherNumber: 'P-1', contraLedger: 'Unknown' } });
    expect(next[1]).toMatchObject({ counterpartyLedger: 'Mine', postDespiteDuplicate: true });
    expect(next[2]).not.toHaveProperty('duplicateOf');
    expect(next[2]).not.toHaveProperty('postDespiteDuplicate');
  });

  it('changes its key only for ids, dates, amounts and directions', () => {
    const before = [row('a', '20240410', 100)];
    expect(matchingKey([{ ...before[0]!, counterpartyLedger: 'Rent', duplicateOf: {}, postStatus: 'ok' }])).toBe(matchingKey(before));
    expect(matchingKey([{ ...before[0]!, amount: 100.01 }])).not.toBe(matchingKey(before));
  });

  it('matches card credits to the nearest bank payment within five days', () => {
    const credits = [row('c1', '20240410', 5000, 'cr'), row('c2', '20240411', 5000, 'cr'), row('c3', '20240420', 700, 'cr')];
    const entries = [
      { date: '20240416', amount: 5000, isDebit: false, contraLedger: 'HDFC Bank', voucherNumber: 'far' },
      { date: '20240409', amount: 5000, isDebit: false, contraLedger: 'HDFC Bank', voucherNumber: 'near' },
    ];
    const found = matchCardCredits(credits, entries);
    expect(found.get('c1')?.voucherNumber).toBe('near');
    expect(found.get('c2')?.voucherNumber).toBe('far');
    expect(found.has('c3')).toBe(false);
  });
});

describe('ledgers', () => {
  const groups = [
    { name: 'Current Assets', parent: '' },
    { name: 'Bank Accounts', parent: 'Current Assets' },
    { name: 'Savings', parent: 'Bank Accounts' },
    { name: 'Loop A', parent: 'Loop B' },
    { name: 'Loop B', parent: 'Loop A' },
  ];
  const ledgers = [
    { name: 'HDFC Bank', parent: 'Bank Accounts' },
    { name: 'SBI Savings', parent: 'Savings' },
    { name: 'Amex Card', parent: 'Current Liabilities' },
    { name: 'Rent', parent: 'Indirect Expenses' },
    { name: 'Initech Supplies', parent: 'Sundry Creditors' },
    { name: 'Sales', parent: 'Sales Accounts' },
    { name: 'Odd', parent: 'Loop A' },
    { name: 'Orphan', parent: null },
  ];

  it('finds bank-account ledgers through the group chain, stopping at a loop', () => {
    expect([...bankAccountLedgers(ledgers, groups)].sort()).toEqual(['HDFC Bank', 'SBI Savings']);
    // Without a "Current Assets" group, "Bank Accounts" alone is enough.
    expect([...bankAccountLedgers(ledgers, [{ name: 'Bank Accounts', parent: 'Somewhere' }])]).toEqual(['HDFC Bank']);
  });

  it('offers account ledgers by mode, all ledgers when none fits, and never the account as counterparty', () => {
    expect(accountLedgerChoices(ledgers, false).map((ledger) => ledger.name)).toEqual(['HDFC Bank']);
    expect(accountLedgerChoices(ledgers, true).map((ledger) => ledger.name)).toEqual(['Amex Card']);
    expect(accountLedgerChoices([{ name: 'Cash', parent: 'Cash-in-Hand' }], false).map((ledger) => ledger.name)).toEqual(['Cash']);
    expect(accountLedgerChoices([{ name: 'Platinum Chargecard', parent: 'Loans' }], true)).toHaveLength(1);
    expect(counterpartyChoices(ledgers, 'hdfc bank').some((ledger) => ledger.name === 'HDFC Bank')).toBe(false);
  });

  it('groups the picker under its headings in order, searching name and parent', () => {
    expect(groupLedgers(ledgers).map((group) => group.heading)).toEqual(['Parties', 'Expenses', 'Income', 'Bank / Cash', 'Current Liabilities', 'Loop A', 'Other', 'Savings']);
    expect(groupLedgers(ledgers, 'creditors')).toEqual([{ heading: 'Parties', ledgers: [ledgers[4]] }]);
    expect(groupLedgers(ledgers, 'nothing like it')).toEqual([]);
  });
});

describe('the transactions table', () => {
  const rows = [
    row('a', '20240410', 100, 'dr', { narration: 'Rent April', counterpartyLedger: 'Rent' }),
    row('b', '20240405', 300, 'cr', { narration: 'NEFT Initech' }),
    row('c', '20240420', 200, 'dr', { narration: 'Fuel', duplicateOf: {} }),
    row('d', '20240401', 50, 'dr', { narration: 'Posted', postStatus: 'ok', counterpartyLedger: 'bank charges' }),
  ];
  it.each([
    [{ status: 'open', direction: 'all', query: '' }, ['a', 'b']],
    [{ status: 'settled', direction: 'all', query: '' }, ['c', 'd']],
    [{ status: 'all', direction: 'cr', query: '' }, ['b']],
    [{ status: 'all', direction: 'all', query: 'RENT' }, ['a']],
    [{ status: 'all', direction: 'all', query: '300' }, ['b']],
  ] as const)('filters %o', (filter, ids) => {
    expect(shownRows(rows, { cardMode: false, ...filter }).map((entry) => entry.id)).toEqual(ids);
  });

  it('shows charges only in card mode', () => {
    expect(shownRows(rows, { cardMode: true, status: 'all', direction: 'cr', query: '' }).map((entry) => entry.id)).toEqual(['a', 'c', 'd']);
  });

  it('cycles a sort through descending, ascending and none; empty counterparties last', () => {
    let sort = nextSort(null, 'amount');
    expect(sortRows(rows, sort).map((entry) => entry.id)).toEqual(['b', 'c', 'a', 'd']);
    sort = nextSort(sort, 'amount');
    expect(sortRows(rows, sort).map((entry) => entry.id)).toEqual(['d', 'a', 'c', 'b']);
    expect(nextSort(sort, 'amount')).toBeNull();
    expect(nextSort(sort, 'date')).toEqual({ key: 'date', order: 'desc' });
    expect(sortRows(rows, { key: 'counterparty', order: 'asc' }).map((entry) => entry.id)).toEqual(['d', 'a', 'b', 'c']);
    expect(sortRows(rows, { key: 'counterparty', order: 'desc' }).map((entry) => entry.id)).toEqual(['a', 'd', 'b', 'c']);
  });
});

describe('the statement panel’s width', () => {
  afterEach(() => localStorage.clear());
  it.each([
    ['0', 576],
    ['-5', 576],
    ['x', 576],
    ['5000', 1088],
    ['100', 352],
    ['700', 700],
  ])('stored %s on a 1,280 window opens at %i', (stored, width) => {
    localStorage.setItem('Vorlan.statementPanelWidth', stored);
    expect(initialPanelWidth('Vorlan.statementPanelWidth', 1280)).toBe(width);
  });
  it('opens at 520 before there is a window', () => {
    expect(initialPanelWidth('Vorlan.statementPanelWidth', null)).toBe(520);
  });
});
