import { describe, expect, it } from 'vitest';
import type { StatementRow } from './statement-artifact';
import type { TransactionRow } from '../documents/voucher-matching';
import { plainEarlierVoucherSuggestions, plainNarrationSimilarity } from '../testing/plain-earlier-vouchers';
import { sampleStatement } from '../testing/statement-sample';
import { runInSlices } from '../frame/page-slices';
import { earlierVoucherSteps, earlierVoucherSuggestions, narrationSimilarity, openBillSuggestions, reasonAmount, settledBills } from './counterparty-stages';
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

  it.each([
    ['UPI swiggy bangalore', 'swiggy bangalore order', 1],
    ['NEFT IMPS 1234', 'NEFT IMPS 1234', 0],
    ['amazon web services', 'google cloud billing', 0],
    // Equal lengths: the whole-text measure only.
    ['office rent april', 'office rent march', 1 - 4 / 17],
    // "supplie" of one text inside the other's words joined: they share a word.
    ['initech supplies', 'initechsupplies invoice', 1 - 2 / 16],
    // No common word: nothing, however alike the letters.
    ['sunrise hotels', 'sunset motels', 0],
  ])('%s and %s: similarity %d', (row, voucher, similarity) => {
    expect(narrationSimilarity(row, voucher)).toBeCloseTo(similarity, 12);
    expect(narrationSimilarity(row, voucher)).toBe(plainNarrationSimilarity(row, voucher));
  });

  it('equals the plain measure on 2,000 random pairs of bank narrations', () => {
    const { rows, vouchers } = sampleStatement(23, 200, 2000);
    const pairs = vouchers.map((voucher, index) => [rows[index % rows.length]!.narration, voucher.narration ?? ''] as const);
    // Every fourth pair a voucher that repeats the row with a few letters changed.
    pairs.forEach(([text], index) => {
      if (index % 4 === 0) pairs[index] = [text, text.replace(/[aeiou]/g, (vowel) => (vowel === 'a' ? 'o' : vowel))];
    });
    const differing = pairs.filter(([a, b]) => narrationSimilarity(a, b) !== plainNarrationSimilarity(a, b));
    expect(differing).toEqual([]);
    // The plain measure is slow by design.
  }, 60000);

  it('a full tie keeps the voucher earlier in the answer; a matching amount beats a closer narration', () => {
    const twins = [voucher('20240115', 'office rent january', 'Office Rent'), voucher('20240115', 'office rent january', 'Electricity')];
    expect(earlierVoucherSuggestions([row('a', 'office rent april', 1000)], twins, options).map((entry) => entry.ledgerName)).toEqual(['Office Rent']);
    expect(earlierVoucherSuggestions([row('a', 'office rent april', 1000)], twins.reverse(), options).map((entry) => entry.ledgerName)).toEqual(['Electricity']);
    const amounts = [voucher('20240115', 'office rent april', 'Office Rent', 999), voucher('20240116', 'office rent and parking', 'Electricity', 1000)];
    expect(earlierVoucherSuggestions([row('a', 'office rent april', 1000)], amounts, options)[0]?.ledgerName).toBe('Electricity');
  });

  // Narrations drawn from a few texts (digits vanish when normalised), so that many vouchers
  // tie on narration and several on amount, day and date too.
  function crowdedStatement(seed: number) {
    let state = seed;
    const random = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
    const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
    const texts = ['NEFT office rent', 'office rent for may', 'UPI swiggy bangalore', 'swiggy order', 'electricity board bill', 'BESCOM electricity', 'salary april', 'salary may staff', 'IMPS 99', 'initech supplies invoice'];
    const ledgers = ['Office Rent', 'Swiggy Food', 'Electricity', 'Suspense Account', 'Someone Else'];
    const vouchers = Array.from({ length: 300 }, () =>
      voucher(`2024${pick(['01', '02', '03', '04'])}${pick(['05', '06', '20'])}`, `${pick(texts)} ${Math.floor(random() * 1000)}`, pick(ledgers), pick([1000, 1000.05, 250, 90]), pick(['Payment', 'Receipt', 'Journal'])),
    );
    const rows = Array.from({ length: 40 }, (_, index) => row(`r${index}`, `${pick(texts)} ${index}`, pick([1000, 250, 90, 77]), pick(['dr', 'cr'] as const), `2024${pick(['04', '05'])}${pick(['05', '06', '21'])}`));
    return { rows, vouchers };
  }

  it.each([1, 2, 3])('gives the plain stage\'s suggestions on a crowded statement (seed %d)', (seed) => {
    const { rows, vouchers } = crowdedStatement(seed);
    expect(earlierVoucherSuggestions(rows, vouchers, options)).toEqual(plainEarlierVoucherSuggestions(rows, vouchers, options));
  }, 60000);

  it('gives the same suggestions in slices, the page taking its turn after every step', async () => {
    const { rows, vouchers } = crowdedStatement(4);
    expect(await runInSlices(earlierVoucherSteps(rows, vouchers, options), { sliceMs: 0 })).toEqual(earlierVoucherSuggestions(rows, vouchers, options));
    const controller = new AbortController();
    controller.abort();
    expect(await runInSlices(earlierVoucherSteps(rows, vouchers, options), { signal: controller.signal })).toBeNull();
  });

  it('gives the plain stage\'s suggestions on bank narrations', () => {
    const { rows, vouchers, candidates } = sampleStatement(31, 12, 600);
    const sampleOptions = { cardMode: false, bankLedgers: new Set<string>(), candidates };
    const found = earlierVoucherSuggestions(rows, vouchers, sampleOptions);
    expect(found.length).toBeGreaterThan(0);
    expect(found).toEqual(plainEarlierVoucherSuggestions(rows, vouchers, sampleOptions));
  }, 60000);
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
