import { afterEach, describe, expect, it } from 'vitest';
import type { TransactionRow } from '../documents/voucher-matching';
import {
  allTypes,
  amountBound,
  buildRows,
  withDocumentCounts,
  type ColumnFilters,
  daysAround,
  deletePlan,
  deleteSummary,
  filterRows,
  financialYearOf,
  ledgersText,
  localToday,
  netOfRows,
  nextSort,
  noColumnFilters,
  partiesOf,
  previousFinancialYearOf,
  sortLabel,
  sortRows,
  type SortState,
  sortTitle,
  valueList,
  vouchersCsv,
  withValueFilter,
} from './voucher-rows';

const line = (change: Partial<TransactionRow>): TransactionRow => ({ date: '20240502', voucherType: 'Payment', voucherNumber: '1', voucherId: '', amount: 100, isDebit: true, narration: '', ledger: 'HDFC Bank', contraLedgers: [], ...change });
const noToolbar = { voucherType: allTypes, minAmount: '', narration: '' };

describe('party and counter-parties of a line', () => {
  it.each([
    ['a party ledger: the line ledger and contras after it', { partyLedgerName: 'Initech', ledger: 'HDFC Bank', contraLedgers: ['Rent', 'GST'] }, { party: 'Initech', counterparty: 'HDFC Bank', extras: ['Rent', 'GST'] }],
    ['the party equals the line ledger (any case)', { partyLedgerName: 'Initech', ledger: 'INITECH', contraLedgers: ['Purchases'] }, { party: 'Initech', counterparty: 'Purchases', extras: [] }],
    ['repeats in any case dropped', { partyLedgerName: 'Initech', ledger: 'HDFC Bank', contraLedgers: ['hdfc bank', 'initech', 'Rent', 'RENT'] }, { party: 'Initech', counterparty: 'HDFC Bank', extras: ['Rent'] }],
    ['no party ledger: the line ledger and its contras', { partyLedgerName: null, ledger: 'HDFC Bank', contraLedgers: ['ICICI Bank'] }, { party: 'HDFC Bank', counterparty: 'ICICI Bank', extras: [] }],
    ['blanks trimmed and dropped', { partyLedgerName: '  ', ledger: ' HDFC Bank ', contraLedgers: ['', '  ', ' Rent '] }, { party: 'HDFC Bank', counterparty: 'Rent', extras: [] }],
    ['nothing at all', { partyLedgerName: null, ledger: null, contraLedgers: null }, { party: '', counterparty: '', extras: [] }],
  ])('%s', (_name, change, expected) => {
    expect(partiesOf(line(change))).toEqual(expected);
  });
});

describe('filters', () => {
  const rows = buildRows(
    [
      line({ voucherNumber: '1', voucherType: 'Payment', partyLedgerName: 'Initech', narration: 'Rent April', amount: 500, date: '20240401' }),
      line({ voucherNumber: '2', voucherType: 'Receipt', partyLedgerName: 'Globex', narration: 'Invoice 9', amount: 1500, date: '20240410' }),
      line({ voucherNumber: '3', voucherType: 'payment', partyLedgerName: 'Globex', narration: '', amount: 50, date: '20240420' }),
      line({ voucherNumber: '4', voucherType: 'Journal', partyLedgerName: 'Initech', narration: 'rent may', amount: 700, date: '20240501' }),
    ],
    new Map(),
  );
  const numbers = (list: readonly { line: TransactionRow }[]) => list.map((row) => row.line.voucherNumber);

  it('runs the toolbar first, then the column filters', () => {
    const filters: ColumnFilters = { ...noColumnFilters, date: { from: '20240401', to: '20240430' } };
    expect(numbers(filterRows(rows, { voucherType: 'PAYMENT', minAmount: '', narration: '' }, filters))).toEqual(['1', '3']);
    expect(numbers(filterRows(rows, { ...noToolbar, narration: 'RENT' }, noColumnFilters))).toEqual(['1', '4']);
    expect(numbers(filterRows(rows, { ...noToolbar, minAmount: '600' }, noColumnFilters))).toEqual(['2', '4']);
    expect(numbers(filterRows(rows, noToolbar, { ...noColumnFilters, amount: { min: '100', max: '1000' } }))).toEqual(['1', '4']);
  });

  it("a type chosen in the toolbar takes the company's own types filed under it", () => {
    const typed = buildRows(
      [
        line({ voucherNumber: 'P-1', voucherType: 'Purchase', amount: 10, date: '20240401' }),
        line({ voucherNumber: 'E-1', voucherType: 'Expense', amount: 10, date: '20240401' }),
        line({ voucherNumber: 'S-1', voucherType: 'Sales Expense', amount: 10, date: '20240401' }),
        line({ voucherNumber: 'T-1', voucherType: 'Tax Invoice', amount: 10, date: '20240401' }),
      ],
      new Map(),
    );
    const baseTypes = new Map([
      ['expense', 'Purchase'],
      ['sales expense', 'Purchase'],
      ['tax invoice', 'Sales'],
      ['purchase', 'Purchase'],
    ]);
    expect(numbers(filterRows(typed, { ...noToolbar, voucherType: 'Purchase' }, noColumnFilters, baseTypes))).toEqual(['P-1', 'E-1', 'S-1']);
    expect(numbers(filterRows(typed, { ...noToolbar, voucherType: 'Sales' }, noColumnFilters, baseTypes))).toEqual(['T-1']);
    // Without the company's types a type is only itself.
    expect(numbers(filterRows(typed, { ...noToolbar, voucherType: 'Purchase' }, noColumnFilters))).toEqual(['P-1']);
  });

  it.each([['abc'], [''], ['  '], ['1e999']])('a minimum of %j leaves the amount filter off', (text) => {
    expect(amountBound(text)).toBeNull();
    expect(filterRows(rows, { ...noToolbar, minAmount: text }, noColumnFilters)).toHaveLength(4);
  });

  it('counts a column’s values after the other columns’ filters, blank last as its own value', () => {
    const party = withValueFilter(noColumnFilters, 'party', new Set(['Globex']), ['Globex', 'Initech']);
    expect(valueList(rows, noToolbar, party, 'voucher')).toEqual([
      { value: 'payment', count: 1 },
      { value: 'Receipt', count: 1 },
    ]);
    // The party column's own filter does not narrow its list.
    expect(valueList(rows, noToolbar, party, 'party')).toEqual([
      { value: 'Globex', count: 2 },
      { value: 'Initech', count: 2 },
    ]);
    expect(valueList(rows, noToolbar, noColumnFilters, 'narration').map((entry) => entry.value)).toEqual(['Invoice 9', 'Rent April', 'rent may', '']);
    expect(valueList(rows, { ...noToolbar, minAmount: '600' }, noColumnFilters, 'party')).toEqual([
      { value: 'Globex', count: 1 },
      { value: 'Initech', count: 1 },
    ]);
  });

  it('stores a set that allows every value present as no filter, and an empty set hides all', () => {
    expect(withValueFilter(noColumnFilters, 'party', new Set(['Globex', 'Initech', 'Other']), ['Globex', 'Initech']).values.party).toBeNull();
    const none = withValueFilter(noColumnFilters, 'party', new Set(), ['Globex', 'Initech']);
    expect(filterRows(rows, noToolbar, none)).toEqual([]);
  });
});

describe('sorting', () => {
  it.each<[string, SortState, 'date' | 'amount', SortState]>([
    ['none to descending', null, 'date', { key: 'date', order: 'desc' }],
    ['descending to ascending', { key: 'date', order: 'desc' }, 'date', { key: 'date', order: 'asc' }],
    ['ascending to none', { key: 'date', order: 'asc' }, 'date', null],
    ['the other column starts afresh', { key: 'date', order: 'asc' }, 'amount', { key: 'amount', order: 'desc' }],
  ])('%s', (_name, state, key, expected) => {
    expect(nextSort(state, key)).toEqual(expected);
  });

  it.each<[SortState, 'date' | 'amount', string, string]>([
    [null, 'date', 'Date', 'Sort Date'],
    [{ key: 'date', order: 'desc' }, 'date', 'Date: newest first', 'Sorted Date descending, click for ascending'],
    [{ key: 'date', order: 'asc' }, 'date', 'Date: oldest first', 'Sorted Date ascending, click to clear'],
    [{ key: 'amount', order: 'desc' }, 'amount', 'Amount: high to low', 'Sorted Amount descending, click for ascending'],
    [{ key: 'amount', order: 'asc' }, 'amount', 'Amount: low to high', 'Sorted Amount ascending, click to clear'],
    [{ key: 'amount', order: 'asc' }, 'date', 'Date', 'Sort Date'],
  ])('%j on %s: title and label', (state, key, title, label) => {
    const name = key === 'date' ? 'Date' : 'Amount';
    expect([sortTitle(key, name, state), sortLabel(key, name, state)]).toEqual([title, label]);
  });

  it('sorts dates with ties by voucher id', () => {
    const rows = buildRows([line({ date: '20240502', voucherId: 'b', voucherNumber: '1' }), line({ date: '20240501', voucherId: 'z', voucherNumber: '2' }), line({ date: '20240502', voucherId: 'a', voucherNumber: '3' })], new Map());
    expect(sortRows(rows, { key: 'date', order: 'asc' }).map((row) => row.line.voucherNumber)).toEqual(['2', '3', '1']);
    expect(sortRows(rows, { key: 'date', order: 'desc' }).map((row) => row.line.voucherNumber)).toEqual(['1', '3', '2']);
  });
});

describe('deleting', () => {
  it('deletes one voucher once though two of its lines are selected, skips unnumbered and hidden rows', () => {
    const rows = buildRows(
      [
        line({ voucherType: 'Contra', voucherNumber: 'C-1', ledger: 'HDFC Bank' }),
        line({ voucherType: 'Contra', voucherNumber: ' C-1 ', ledger: 'ICICI Bank' }),
        line({ voucherType: 'Contra', voucherNumber: 'C-1', ledger: 'ICICI Bank' }),
        line({ voucherType: 'Journal', voucherNumber: '', ledger: 'Rent' }),
        line({ voucherType: 'Payment', voucherNumber: 'P-5' }),
      ],
      new Map(),
    );
    // The two lines of one row key are told apart.
    expect(rows[2]!.key).toBe(`${rows[0]!.key}#2`);
    const chosen = new Set(rows.map((row) => row.key));
    expect(deletePlan(rows.slice(0, 4), chosen).map((row) => row.line.voucherNumber)).toEqual(['C-1']);
    expect(deletePlan(rows, chosen).map((row) => row.line.voucherNumber)).toEqual(['C-1', 'P-5']);
  });

  it.each([
    [2, 2, [], null],
    [1, 2, ['Payment 7: no'], 'Deleted 1 of 2. Payment 7: no'],
    [0, 3, ['a: 1', 'b: 2', 'c: 3'], 'Deleted 0 of 3. a: 1 · b: 2 · c: 3'],
    [1, 6, ['a: 1', 'b: 2', 'c: 3', 'd: 4', 'e: 5'], 'Deleted 1 of 6. a: 1 · b: 2 · c: 3 (+2 more)'],
  ])('%i of %i deleted', (ok, total, failures, expected) => {
    expect(deleteSummary(ok, total, failures)).toBe(expected);
  });
});

describe('CSV', () => {
  it.each([
    ['plain', 'Rent April', 'Rent April'],
    ['a double quote', 'the "big" one', '"the ""big"" one"'],
    ['a comma', 'rent, April', '"rent, April"'],
    ['a line feed', 'two\nlines', '"two\nlines"'],
    ['"=" starts a formula', '=HYPERLINK("http://x")', `"'=HYPERLINK(""http://x"")"`],
    ['"-x" is text', '-x', "'-x"],
    ['"-5" is a number', '-5', '-5'],
    ['"@" is text', '@sum', "'@sum"],
  ])('a narration with %s', (_name, narration, cell) => {
    const csv = vouchersCsv(buildRows([line({ narration, voucherNumber: 'P-1', partyLedgerName: 'Initech', contraLedgers: ['Rent', 'GST'], amount: -1234.5, isDebit: false })], new Map([['20240502|Payment|P-1|', 2]])));
    const lines = csv.split('\n');
    expect(lines[0]).toBe('\uFEFFDate,Voucher type,Voucher number,Party,Counter party,Narration,Documents,Amount,Dr/Cr');
    expect(csv.endsWith('\n')).toBe(true);
    expect(csv).toBe(`\uFEFFDate,Voucher type,Voucher number,Party,Counter party,Narration,Documents,Amount,Dr/Cr\n20240502,Payment,P-1,Initech,HDFC Bank; Rent; GST,${cell},2,-1234.50,Cr\n`);
  });

  it('writes "No" without documents and the amount plain', () => {
    expect(vouchersCsv(buildRows([line({ amount: 5000 })], new Map())).split('\n')[1]).toBe('20240502,Payment,1,HDFC Bank,,,No,5000.00,Dr');
  });
});

describe('dates', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each([
    [{ year: 2025, month: 3, day: 31 }, { from: '20240401', to: '20250331' }, { from: '20230401', to: '20240331' }],
    [{ year: 2025, month: 4, day: 1 }, { from: '20250401', to: '20260331' }, { from: '20240401', to: '20250331' }],
  ])('the financial year of %j', (date, year, previous) => {
    expect(financialYearOf(date)).toEqual(year);
    expect(previousFinancialYearOf(date)).toEqual(previous);
  });

  it.each([['America/New_York'], ['Asia/Kolkata'], ['UTC']])('60 days each way, and today, under %s', (name) => {
    process.env.TZ = name;
    expect(daysAround('20250315', 60)).toEqual({ from: '20250114', to: '20250514' });
    expect(daysAround('20240315', 60)).toEqual({ from: '20240115', to: '20240514' });
    expect(daysAround('20240230', 60)).toBeNull();
    // Local midnight of 1 April: the local calendar says April in every zone.
    expect(financialYearOf(localToday(new Date(2025, 3, 1, 0, 0, 0)))).toEqual({ from: '20250401', to: '20260331' });
    expect(financialYearOf(localToday(new Date(2025, 2, 31, 23, 59, 59)))).toEqual({ from: '20240401', to: '20250331' });
  });
});

describe('document counts', () => {
  const lines = [line({ voucherNumber: '1', voucherId: 'g-1' }), line({ voucherNumber: '2' }), line({ voucherNumber: '2' }), line({ voucherNumber: '3' })];

  it.each([
    ['none', new Map<string, number>()],
    ['one voucher', new Map([['20240502|Payment|1|g-1', 2]])],
    ['both lines of one voucher, and a zero', new Map([['20240502|Payment|2|', 1], ['20240502|Payment|3|', 0]])],
  ])('counted afterwards (%s) gives the rows built with them', (_name, counts) => {
    expect(withDocumentCounts(buildRows(lines, new Map()), counts)).toEqual(buildRows(lines, counts));
  });

  it('keeps the rows whose count stays, and the list itself when none changed', () => {
    const before = buildRows(lines, new Map([['20240502|Payment|3|', 1]]));
    expect(withDocumentCounts(before, new Map([['20240502|Payment|3|', 1]]))).toBe(before);
    const after = withDocumentCounts(before, new Map([['20240502|Payment|1|g-1', 1]]));
    expect(after.map((row, index) => row === before[index])).toEqual([false, true, true, false]);
    expect(after.map((row) => [row.docCount, row.docs])).toEqual([
      [1, 'Attached'],
      [0, 'Not attached'],
      [0, 'Not attached'],
      [0, 'Not attached'],
    ]);
  });
});

describe('the table bar total', () => {
  const rowsOf = (sides: Array<[number, boolean]>) => buildRows(sides.map(([amount, isDebit], index) => line({ voucherNumber: String(index + 1), amount, isDebit })), new Map());
  it.each([
    ['debits and credits netted, debits larger', [[1180, true], [5900, false], [25000, true]], { amount: 20280, side: 'Dr' }],
    ['credits larger', [[100, true], [118, false]], { amount: 18, side: 'Cr' }],
    ['they cancel: no side', [[1180, true], [1180, false]], { amount: 0, side: null }],
    ['no rows', [], { amount: 0, side: null }],
    // Added in cents, so tenths of a rupee leave no float noise behind.
    ['paise kept exact', [[0.1, true], [0.2, true], [0.3, false]], { amount: 0, side: null }],
  ] as Array<[string, Array<[number, boolean]>, { amount: number; side: string | null }]>)('%s', (_name, sides, expected) => {
    expect(netOfRows(rowsOf(sides))).toEqual(expected);
  });

  it('counts ledgers in the singular for one', () => {
    expect([ledgersText(1), ledgersText(2), ledgersText(0)]).toEqual(['1 ledger', '2 ledgers', '0 ledgers']);
  });
});
