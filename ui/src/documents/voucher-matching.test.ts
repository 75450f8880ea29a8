import { describe, expect, it } from 'vitest';
import {
  clipText,
  confidentPick,
  countLinkedDocuments,
  keyVariants,
  type MatchCandidate,
  rankDocumentsForVoucher,
  rankVouchersForDocument,
  scoreDocumentVoucher,
  type TransactionRow,
  vendorWords,
  voucherCountKey,
  voucherIdentities,
  voucherKey,
  voucherTriad,
} from './voucher-matching';

const voucher = (fields: Partial<TransactionRow> = {}): TransactionRow => ({
  date: '20250131',
  voucherType: 'Payment',
  voucherNumber: '7',
  voucherId: '',
  amount: 1000,
  isDebit: true,
  narration: null,
  partyLedgerName: null,
  contraLedgers: [],
  ledger: 'Rent',
  ...fields,
});

describe('voucher names', () => {
  it('builds the triad, the key and the identities', () => {
    expect(voucherTriad(voucher({ voucherNumber: ' 174 ' }))).toBe('20250131|Payment|174');
    expect(voucherTriad(voucher({ voucherNumber: null }))).toBe('20250131|Payment|');
    expect(voucherKey(voucher({ voucherId: ' guid-1 ' }))).toBe('guid-1');
    expect(voucherKey(voucher())).toBe('20250131|Payment|7');
    expect(voucherIdentities(voucher({ voucherId: 'guid-1' }))).toEqual(['guid-1', '20250131|Payment|7']);
    expect(voucherIdentities(voucher({ voucherId: '20250131|Payment|7' }))).toEqual(['20250131|Payment|7']);
  });

  it.each([
    ['2025-01-31|Payment|7', ['2025-01-31|Payment|7', '20250131|Payment|7']],
    ['20250131|Payment|7', ['20250131|Payment|7', '2025-01-31|Payment|7']],
    ['guid-1', ['guid-1']],
    ['2025-01-31', ['2025-01-31']],
  ])('keyVariants(%s)', (text, variants) => {
    expect(keyVariants(text)).toEqual(variants);
  });

  it('counts the different documents under every identity and date form, a dashed-date label included', () => {
    const first = voucher({ voucherId: 'guid-1' });
    const second = voucher({ voucherNumber: '8' });
    const links = [
      { documentId: 'd1', targetId: 'guid-1', targetLabel: '20250131|Payment|7' },
      { documentId: 'd1', targetId: '20250131|Payment|7', targetLabel: null },
      { documentId: 'd2', targetId: 'old-id', targetLabel: '2025-01-31|Payment|7' },
      { documentId: 'd3', targetId: '2025-01-31|Payment|8', targetLabel: null },
      { documentId: 'd4', targetId: 'elsewhere', targetLabel: 'elsewhere' },
    ];
    const counts = countLinkedDocuments(links, [first, second]);
    expect(counts.get(voucherCountKey(first))).toBe(2);
    expect(counts.get(voucherCountKey(second))).toBe(1);
    expect(voucherCountKey(first)).toBe('20250131|Payment|7|guid-1');
  });
});

describe('vendor words', () => {
  it.each([
    ['ACME Pvt Ltd', ['acme']],
    ['ACME India Pvt. Ltd.', ['acme', 'pvt']],
    ['Sunrise Estates Private Limited', ['sunrise', 'estates']],
    ['A B & Co LLP', ['co']],
    ['', []],
    ['Śrī Gaṇeśa Traders', ['śrī', 'gaṇeśa', 'traders']],
  ])('vendorWords(%s)', (text, words) => {
    expect([...vendorWords(text)]).toEqual(words);
  });
});

describe('scoring a document against a voucher', () => {
  const fields = { vendorName: 'ACME Pvt Ltd', documentDate: '20250131', totalAmount: 1000 };
  it.each([
    ['exact to the cent', {}, { amount: 1000.004 }, 80, ['Amount exact', 'Same day', 'Vendor unmatched']],
    ['within 1.00', {}, { amount: 1000.9 }, 70, ['Amount within 1.00', 'Same day', 'Vendor unmatched']],
    ['within 1%', {}, { amount: 1009 }, 55, ['Amount within 1%', 'Same day', 'Vendor unmatched']],
    ['three days apart', { documentDate: '20250203' }, {}, 73, ['Amount exact', '3 days apart', 'Vendor unmatched']],
    ['one day apart', { documentDate: '20250201' }, {}, 73, ['Amount exact', '1 day apart', 'Vendor unmatched']],
    ['a week apart', { documentDate: '20250207' }, {}, 67, ['Amount exact', '7 days apart', 'Vendor unmatched']],
    ['a month apart', { documentDate: '20250302' }, {}, 60, ['Amount exact', '30 days apart', 'Vendor unmatched']],
    ['far apart', { documentDate: '20250303' }, {}, 55, ['Amount exact', '31 days apart', 'Vendor unmatched']],
    ['30 February', { documentDate: '20250230' }, {}, 55, ['Amount exact', 'Vendor unmatched']],
    ['no vendor', { vendorName: null }, {}, 80, ['Amount exact', 'Same day']],
    ['vendor in the narration', {}, { narration: 'Paid to ACME for rent' }, 100, ['Amount exact', 'Same day', 'Vendor matched on narration']],
    ['vendor in the contra ledgers', {}, { contraLedgers: ['ACME Suppliers'] }, 100, ['Amount exact', 'Same day', 'Vendor matched on contra ledger']],
    ['half the vendor in the party ledger', { vendorName: 'ACME Tools' }, { partyLedgerName: 'Acme' }, 90, ['Amount exact', 'Same day', 'Vendor partial match on party ledger']],
    ['no total', { totalAmount: null }, { narration: 'ACME' }, 45, ['Same day', 'Vendor matched on narration']],
    ['nothing known but the amount', { totalAmount: null, vendorName: '', documentDate: '' }, {}, 0, ['Amount unknown']],
    ['a negative voucher', {}, { amount: -1000 }, 80, ['Amount exact', 'Same day', 'Vendor unmatched']],
  ])('%s', (_, documentChanges, voucherChanges, score, reasons) => {
    expect(scoreDocumentVoucher({ ...fields, ...documentChanges }, voucher(voucherChanges))).toEqual({ score, reasons });
  });

  it('rules out a difference above 1% and a zero voucher against a non-zero total', () => {
    expect(scoreDocumentVoucher(fields, voucher({ amount: 1011 }))).toBeNull();
    expect(scoreDocumentVoucher(fields, voucher({ amount: 0 }))).toBeNull();
    expect(scoreDocumentVoucher({ ...fields, totalAmount: 0 }, voucher({ amount: 0 }))?.reasons[0]).toBe('Amount exact');
  });

  it('never makes a document without a total a candidate at the default minimum', () => {
    const best = voucher({ narration: 'ACME', partyLedgerName: 'ACME', contraLedgers: ['ACME'] });
    expect(rankVouchersForDocument({ ...fields, totalAmount: null }, [best])).toEqual([]);
  });
});

describe('ranking and the confident pick', () => {
  it('ranks highest first, keeps the input order for equal scores and drops those under the minimum', () => {
    const vouchers = [voucher({ voucherNumber: 'a', date: '20250203' }), voucher({ voucherNumber: 'b' }), voucher({ voucherNumber: 'c' }), voucher({ voucherNumber: 'd', amount: 5000 }), voucher({ voucherNumber: 'e', date: '20250401' })];
    const ranked = rankVouchersForDocument({ vendorName: null, documentDate: '20250131', totalAmount: 1000 }, vouchers);
    expect(ranked.map((candidate) => [candidate.item.voucherNumber, candidate.score])).toEqual([
      ['b', 80],
      ['c', 80],
      ['a', 73],
    ]);
    const documents = [{ id: 'x', total: 1000 }, { id: 'y', total: 1000.5 }, { id: 'z', total: 3 }];
    const forVoucher = rankDocumentsForVoucher(voucher(), documents, (document) => ({ totalAmount: document.total, documentDate: '20250131' }), 70);
    expect(forVoucher.map((candidate) => candidate.item.id)).toEqual(['x', 'y']);
  });

  const candidates = (...scores: number[]): MatchCandidate<string>[] => scores.map((score, index) => ({ item: `v${index}`, score, reasons: [] }));
  it.each([
    [[90, 90], null],
    [[90, 89], 'v0'],
    [[85], 'v0'],
    [[84], null],
    [[], null],
  ])('confidentPick(%s) is %s', (scores, picked) => {
    expect(confidentPick(candidates(...scores))?.item ?? null).toBe(picked);
  });
});

describe('text cuts', () => {
  it('trims, and cuts a longer text to the limit with "…" as its last character', () => {
    expect(clipText('  short  ')).toBe('short');
    expect(clipText('x'.repeat(300))).toBe(`${'x'.repeat(279)}…`);
    expect(clipText('abcdef', 4)).toBe('abc…');
    expect(clipText(null)).toBe('');
    expect(clipText(`${'x'.repeat(278)}😀tail`)).toBe(`${'x'.repeat(278)}…`);
  });
});
