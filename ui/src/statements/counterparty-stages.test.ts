import { describe, expect, it } from 'vitest';
import type { StatementRow } from '../assistant/statement-artifact';
import type { TransactionRow } from '../assistant/voucher-matching';
import { earlierVoucherSuggestions, editDistance, narrationSimilarity, openBillSuggestions, reasonAmount, settledBills } from './counterparty-stages';
import { fallbackLedger, mergeElement, parseSuggestionText, suggestionSystemText, suggestionUserText } from './counterparty-suggestion';

const row = (id: string, narration: string, amount: number, direction: 'dr' | 'cr' = 'dr', date = '20240415'): StatementRow => ({
  id,
  date,
  narration,
  amount,
  direction,
  closingBalance: null,
  flagged: false,
  counterpartyLedger: null,
});

describe('stage 1: open bills', () => {
  const candidates = ['Initech Supplies Pvt Ltd', 'Globex Services', 'Umbrella Corp', 'Rent'];

  it('a part payment pays the first bill down, and the next row sees what stays', () => {
    const payables = [{ supplier: 'Initech Supplies Pvt Ltd', bills: [{ name: 'INV-7', outstanding: 25000 }] }];
    const found = openBillSuggestions([row('a', 'NEFT INITECH SUPPLIES april', 10000), row('b', 'NEFT INITECH SUPPLIES may', 10000)], payables, candidates);
    expect(found.map((entry) => entry.reason)).toEqual(['part-pays INV-7 (10,000 of 25,000)\n15,000 stays outstanding', 'part-pays INV-7 (10,000 of 15,000)\n5,000 stays outstanding']);
    expect(found.every((entry) => entry.ledgerName === 'Initech Supplies Pvt Ltd')).toBe(true);
  });

  it('two suppliers named in one narration without a reference or settling amount suggest nothing', () => {
    const payables = [
      { supplier: 'Initech Supplies Pvt Ltd', bills: [{ name: 'A1', outstanding: 999 }] },
      { supplier: 'Globex Services', bills: [{ name: 'B1', outstanding: 777 }] },
    ];
    expect(openBillSuggestions([row('a', 'initech supplies and globex payment', 10)], payables, candidates)).toEqual([]);
  });

  it('bills of 4,000 and 6,000 are both settled by 10,001 and leave the working copy', () => {
    const payables = [{ supplier: 'Umbrella Corp', bills: [{ name: 'U-1', outstanding: 4000 }, { name: 'U-2', outstanding: 6000 }] }];
    const found = openBillSuggestions([row('a', 'IMPS umbrella 10001', 10001), row('b', 'IMPS umbrella again', 6000)], payables, ['Umbrella Corp']);
    // "umbrella" is the only token left and it is named; both bills go with the first row.
    expect(found[0]).toEqual({ rowId: 'a', ledgerName: 'Umbrella Corp', reason: 'settles U-1, U-2\nopen bills with Umbrella Corp' });
    expect(found).toHaveLength(1);
  });

  it('a bill reference wins over a name, and credits and non-candidates are left alone', () => {
    const payables = [
      { supplier: 'Globex Services', bills: [{ name: 'GLX/2024/019', outstanding: 1200 }] },
      { supplier: 'Initech Supplies Pvt Ltd', bills: [{ name: 'X', outstanding: 1200 }] },
      { supplier: 'Not A Ledger', bills: [{ name: 'NAL-1', outstanding: 5 }] },
    ];
    const found = openBillSuggestions([row('a', 'initech supplies ref glx2024019', 1200), row('b', 'initech supplies refund', 1200, 'cr'), row('c', 'NAL-1', 5)], payables, candidates);
    expect(found).toEqual([{ rowId: 'a', ledgerName: 'Globex Services', reason: 'settles GLX/2024/019\nopen bill with Globex Services' }]);
  });

  it('an amount that matches no bill posts on account', () => {
    const payables = [{ supplier: 'Initech Supplies Pvt Ltd', bills: [{ name: 'I-1', outstanding: 100 }, { name: 'I-2', outstanding: 131072.375 }] }];
    const [found] = openBillSuggestions([row('a', 'initech supplies', 500)], payables, candidates);
    expect(found?.reason).toBe('Initech Supplies Pvt Ltd has 2 open bills (1,31,172.38)\namount matches no bill: posts on account');
  });

  it.each([
    [[4000, 6000], 10001, 2],
    [[4000, 6000], 10003, 0],
    [[5000, 6000], 5000.5, 1],
    [[100, 200, 300], 599, 3],
    [[9000, 1, 1], 50, 0],
  ])('bills %o settled by %d: %d', (amounts, amount, count) => {
    expect(settledBills(amounts.map((outstanding, index) => ({ name: `B${index}`, outstanding })), amount)).toHaveLength(count);
  });

  it.each([
    [1.005, '1.01'],
    [2.675, '2.68'],
    [131072.375, '1,31,072.38'],
    [1234567.885, '12,34,567.89'],
    [10000, '10,000'],
    [15000.5, '15,000.5'],
  ])('reason amount %d reads %s', (value, text) => {
    expect(reasonAmount(value)).toBe(text);
  });
});

describe('stage 2: earlier vouchers', () => {
  const voucher = (date: string, narration: string, contra: string, amount = 1000, voucherType = 'Payment'): TransactionRow => ({ date, narration, voucherType, amount, isDebit: true, contraLedgers: [contra] });
  const options = { cardMode: false, bankLedgers: new Set<string>(), candidates: ['Office Rent', 'Swiggy Food', 'Suspense Account', 'Electricity'] };

  it('never uses a voucher of the same month, however similar', () => {
    expect(earlierVoucherSuggestions([row('a', 'NEFT OFFICE RENT APRIL', 1000)], [voucher('20240402', 'NEFT OFFICE RENT APRIL', 'Office Rent')], options)).toEqual([]);
  });

  it('takes the counterparty of an earlier month, preferring a matching amount, and says why', () => {
    const vouchers = [voucher('20240115', 'office rent january', 'Office Rent', 999), voucher('20240215', 'office rent february', 'Office Rent', 1000.05)];
    const [found] = earlierVoucherSuggestions([row('a', 'NEFT office rent april', 1000)], vouchers, options);
    expect(found).toEqual({ rowId: 'a', ledgerName: 'Office Rent', reason: 'similar narration\nsame amount\nsame day of month\nprior voucher 15/02/2024' });
  });

  it('skips suspense, unknown ledgers, the wrong direction and narrations too short', () => {
    const rows = [row('a', 'UPI 123456 swiggy', 250), row('b', 'NEFT 9921', 5), row('c', 'electricity board', 90, 'cr')];
    const vouchers = [
      voucher('20240301', 'UPI swiggy order', 'Suspense Account', 250),
      voucher('20240301', 'UPI swiggy order', 'Someone Else', 250),
      voucher('20240301', 'NEFT 9921', 'Electricity', 5),
      voucher('20240301', 'electricity board', 'Electricity', 90, 'Payment'),
    ];
    expect(earlierVoucherSuggestions(rows, vouchers, options)).toEqual([]);
  });

  it('measures narrations as written', () => {
    expect(editDistance('kitten', 'sitting')).toBe(3);
    expect(narrationSimilarity('UPI swiggy bangalore', 'swiggy bangalore order')).toBe(1);
    expect(narrationSimilarity('NEFT IMPS 1234', 'NEFT IMPS 1234')).toBe(0);
    expect(narrationSimilarity('amazon web services', 'google cloud billing')).toBe(0);
  });
});

describe('stage 3: the model request and its answers', () => {
  const candidates = [
    { name: 'Initech Supplies', parent: 'Sundry Creditors' },
    { name: 'Suspense', parent: '' },
  ];

  it('writes the texts as the model reads them', () => {
    expect(suggestionSystemText(false).split('\n').at(-1)).toBe('Bank rows: match parties/vendors/salary/rent/tax/charges as usual.');
    expect(suggestionSystemText(true).split('\n').at(-1)).toBe('Credit-card charges (DR only): map to expense ledgers. Credits are reconciled separately and are not in this list.');
    expect(suggestionUserText(candidates, [row('r1', 'NEFT INITECH SUPPLIES INV-9', 500), row('r2', 'x', 1.005, 'cr')])).toBe(
      'Candidate ledgers:\n- Initech Supplies (parent: Sundry Creditors)\n- Suspense\n\nTransactions (2):\n- id=r1 | DR 500 | NEFT INITECH SUPPLIES INV-9\n- id=r2 | CR 1.01 | x',
    );
  });

  it.each([
    [{ rowId: 'r1', ledgerName: 'Initech Supplies', reason: '  settles INV-9 ' }, { rowId: 'r1', ledgerName: 'Initech Supplies', reason: 'settles INV-9' }],
    [{ rowId: 'r1', ledgerName: 'Initech Supplies', reason: '' }, { rowId: 'r1', ledgerName: 'Initech Supplies', reason: 'Matched from narration' }],
    [{ rowId: 'r1', ledgerName: 'Globex', reason: 'guess' }, { rowId: 'r1', ledgerName: 'Suspense', reason: 'No close ledger match — using Suspense' }],
    [{ rowId: 'r1', ledgerName: null }, { rowId: 'r1', ledgerName: 'Suspense', reason: 'No close ledger match — using Suspense' }],
    [{ rowId: 'unknown', ledgerName: 'Initech Supplies' }, null],
    ['garbage', null],
  ])('merges %o', (element, merged) => {
    expect(mergeElement(element, new Set(['r1']), new Set(candidates.map((ledger) => ledger.name)), 'Suspense')).toEqual(merged);
  });

  it('finds the fallback ledger', () => {
    expect(fallbackLedger([{ name: 'Suspense A/c' }, { name: ' suspense ' }])).toBe(' suspense ');
    expect(fallbackLedger([{ name: 'Old Suspense A/c' }])).toBe('Old Suspense A/c');
    expect(fallbackLedger([{ name: 'Rent' }])).toBeNull();
  });

  it('reads a code-fenced or bare answer, and names garbage with its first 400 characters', () => {
    expect(parseSuggestionText('```json\n[{"rowId":"r1","ledgerName":"Rent"}]\n```')).toEqual([{ rowId: 'r1', ledgerName: 'Rent' }]);
    expect(parseSuggestionText('{"elements":[{"rowId":"r1","ledgerName":null}]}')).toHaveLength(1);
    const garbage = `nope ${'x'.repeat(600)}`;
    expect(() => parseSuggestionText(garbage)).toThrow(`Could not parse suggestion JSON: ${garbage.slice(0, 400)}`);
    expect(() => parseSuggestionText('[1, 2]')).toThrow('Could not parse suggestion JSON: [1, 2]');
  });
});
