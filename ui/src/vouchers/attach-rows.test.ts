import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TransactionRow } from '../documents/voucher-matching';
import type { DocumentLinkRecord, DocumentRecord, DocumentView, ExtractedFields } from '../documents/document-client';
import { FakeBridge } from '../testing/fake-bridge';
import { deferred } from '../testing/render';
import { loadDocumentEntries } from './attach-document-dialog';
import { initialExpenseRange } from './attach-to-expense-dialog';
import { expenseLedgers, expenseRows, keptLedger, linkMethodFor, ordinalDate, preselectedEntry, preselectedRow, rankDocumentEntries, rankExpenseRows, shownExpenseRows } from './attach-rows';
import { countDocuments, fetchVoucherLines, identitiesOf, LatestOnly } from './voucher-fetch';

const voucher = (change: Partial<TransactionRow> = {}): TransactionRow => ({
  date: '20240415',
  voucherType: 'Payment',
  voucherNumber: 'P-7',
  voucherId: '',
  amount: 1180,
  isDebit: true,
  narration: 'Initech Supplies invoice',
  partyLedgerName: 'Initech Supplies',
  contraLedgers: ['HDFC Bank'],
  ledger: 'Office Supplies',
  ...change,
});

const record = (id: string): DocumentRecord => ({ id, company: 'ACME Traders', sha256: id, filename: `${id}.pdf`, mediaType: 'application/pdf', byteSize: 10, pageCount: 1, docType: 'invoice', status: 'ready', error: null, source: 'upload', linkCount: 0, createdAt: '', updatedAt: '' });
const view = (id: string, fields: ExtractedFields | null): DocumentView => ({ ...record(id), statementCsvPath: null, text: null, textMethod: null, fields, confidence: null, links: [] });
const link = (id: string, targetId: string, targetLabel: string | null = null): DocumentLinkRecord => ({ id, documentId: `doc-${id}`, company: 'ACME Traders', targetType: 'voucher', targetId, targetLabel, linkMethod: 'manual', confidence: null, createdAt: '' });

describe('documents for a voucher', () => {
  it('ranks candidates at 60 or more first; unreadable, fieldless and weak documents follow unscored', () => {
    const ids = ['exact', 'unread', 'nothing', 'no-total', 'weak', 'near'];
    const views = [
      view('exact', { vendorName: 'Initech Supplies', documentDate: '20240415', totalAmount: 1180 }),
      null,
      view('nothing', { vendorName: '  ', documentDate: null, totalAmount: null }),
      // Without a total: date and vendor points only, 45 at most.
      view('no-total', { vendorName: 'Initech Supplies', documentDate: '20240415' }),
      view('weak', { totalAmount: 1180, documentDate: '20240101' }),
      view('near', { totalAmount: 1180.5, documentDate: '20240416' }),
    ];
    const entries = rankDocumentEntries(voucher(), ids.map(record), views);
    expect(entries.map((entry) => [entry.document.id, entry.score])).toEqual([
      ['exact', 100],
      ['near', 63],
      ['unread', null],
      ['nothing', null],
      ['no-total', null],
      ['weak', null],
    ]);
    expect(preselectedEntry(entries)?.document.id).toBe('exact');
  });

  it.each([
    ['two at one score: no pick', [90, 90], null],
    ['the best alone at 90', [90, 89], 'a'],
    ['below 85: no pick', [84], null],
  ])('%s', (_name, scores, picked) => {
    const entries = scores.map((score, index) => ({ document: record(String.fromCharCode(97 + index)), view: null, score, reasons: [] }));
    expect(preselectedEntry(entries)?.document.id ?? null).toBe(picked);
  });

  it('never scores or preselects a document without a total', () => {
    const entries = rankDocumentEntries(voucher(), [record('d')], [view('d', { vendorName: 'Initech Supplies', documentDate: '20240415' })]);
    expect(entries.map((entry) => entry.score)).toEqual([null]);
    expect(preselectedEntry(entries)).toBeNull();
  });
});

describe('vouchers for a document', () => {
  it('counts a link written with the triad to a voucher that has a GUID', () => {
    const lines = [voucher({ voucherId: 'guid-1' }), voucher({ voucherNumber: 'P-8', voucherId: 'guid-2' })];
    const rows = expenseRows(lines, [link('1', '20240415|Payment|P-7'), link('2', 'guid-1'), link('3', 'elsewhere')]);
    expect(rows.map((row) => [row.targetId, row.targetLabel, row.linkCount])).toEqual([
      ['guid-1', '20240415|Payment|P-7', 2],
      ['guid-2', '20240415|Payment|P-8', 0],
    ]);
    expect(shownExpenseRows(rows, true, '').map((row) => row.targetId)).toEqual(['guid-2']);
    expect(shownExpenseRows(rows, false, 'p-8').map((row) => row.targetId)).toEqual(['guid-2']);
  });

  it('scores every line, rows without a score last, equal scores newest first, and picks a unique confident one', () => {
    const lines = [
      voucher({ voucherNumber: 'far', amount: 5000 }),
      voucher({ voucherNumber: 'old', date: '20240410', narration: '', partyLedgerName: '' }),
      voucher({ voucherNumber: 'best' }),
      voucher({ voucherNumber: 'new', date: '20240420', narration: '', partyLedgerName: '' }),
    ];
    const rows = rankExpenseRows({ vendorName: 'Initech Supplies', documentDate: '20240415', totalAmount: 1180 }, expenseRows(lines, []));
    expect(rows.map((row) => [row.line.voucherNumber, row.match?.score ?? null])).toEqual([
      ['best', 100],
      ['new', 67],
      ['old', 67],
      ['far', null],
    ]);
    expect(preselectedRow(rows)?.line.voucherNumber).toBe('best');
    const tie = rankExpenseRows({ totalAmount: 1180, documentDate: '20240415' }, expenseRows([voucher({ voucherNumber: 'a' }), voucher({ voucherNumber: 'b' })], []));
    expect(preselectedRow(tie)).toBeNull();
  });

  it.each([
    [100, 'suggested_accepted', 1],
    [60, 'suggested_accepted', 0.6],
    [59, 'manual', 0.59],
    [null, 'manual', null],
  ])('a score of %j links as %s with confidence %j', (score, method, confidence) => {
    expect(linkMethodFor(score)).toEqual({ linkMethod: method, confidence });
  });

  it.each([
    ['20250315', { from: '20250114', to: '20250514' }],
    ['20240315', { from: '20240115', to: '20240514' }],
    ['2024-03-15', { from: '20240401', to: '20250331' }],
    [null, { from: '20240401', to: '20250331' }],
  ])('a document dated %j opens on %j', (date, range) => {
    expect(initialExpenseRange(date, { year: 2024, month: 6, day: 1 })).toEqual(range);
  });

  it.each([
    ['20250404', "4th Apr'25"],
    ['20250401', "1st Apr'25"],
    ['20250422', "22nd Apr'25"],
    ['20250413', "13th Apr'25"],
    ['20250511', "11th May'25"],
    ['20250523', "23rd May'25"],
  ])('%s reads %s', (date, text) => {
    expect(ordinalDate(date)).toBe(text);
  });

  it('offers expense-like ledgers, or all, and keeps a listed choice', () => {
    const ledgers = [
      { name: 'HDFC Bank', parent: 'Bank Accounts' },
      { name: 'Rent', parent: 'Indirect Expenses' },
      { name: 'Purchases', parent: 'Purchase Accounts' },
    ];
    expect(expenseLedgers(ledgers).map((ledger) => ledger.name)).toEqual(['Rent', 'Purchases']);
    expect(expenseLedgers(ledgers.slice(0, 1)).map((ledger) => ledger.name)).toEqual(['HDFC Bank']);
    expect([keptLedger(ledgers, 'Purchases'), keptLedger(ledgers, 'Gone'), keptLedger(ledgers.slice(0, 1), null), keptLedger([], 'x')]).toEqual(['Purchases', 'Rent', 'HDFC Bank', null]);
  });
});

describe('reading from the back end', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
  });
  afterEach(() => bridge.uninstall());

  it('asks for 12,000 identities in three calls and merges the links by id', async () => {
    const lines = Array.from({ length: 6_000 }, (_, index) => voucher({ voucherNumber: String(index), voucherId: `guid-${index}` }));
    expect(identitiesOf(lines)).toHaveLength(12_000);
    bridge.answer('document_links_for_target', (args: Record<string, unknown>) => {
      const ids = args.targetIds as string[];
      // Link "same" comes back from every chunk: it is counted once.
      return [link('same', 'guid-0'), ...ids.filter((id) => id === 'guid-5999' || id === '20240415|Payment|4000').map((id) => link(id, id))];
    });
    const counts = await countDocuments('ACME Traders', lines);
    const calls = bridge.callsOf('document_links_for_target');
    expect(calls.map((call) => (call.targetIds as string[]).length)).toEqual([5_000, 5_000, 2_000]);
    expect(calls.every((call) => call.company === 'ACME Traders' && call.targetType === 'voucher')).toBe(true);
    expect([counts.get('20240415|Payment|0|guid-0'), counts.get('20240415|Payment|5999|guid-5999'), counts.get('20240415|Payment|4000|guid-4000'), counts.get('20240415|Payment|1|guid-1')]).toEqual([1, 1, 1, 0]);
  });

  it('counts nothing when the lookup fails', async () => {
    bridge.fail('document_links_for_target', 'too many SQL variables');
    const counts = await countDocuments('ACME Traders', [voucher()]);
    expect([...counts.values()]).toEqual([0]);
  });

  it('drops a slower answer for an earlier scope', async () => {
    const period = deferred<unknown>();
    const ledger = deferred<unknown>();
    bridge.answer('tally_get_period_transactions', () => period.promise);
    bridge.answer('tally_get_ledger_transactions', () => ledger.promise);
    const latest = new LatestOnly();
    const first = latest.run(() => fetchVoucherLines({ company: 'ACME Traders', ledger: null, group: null, from: null, to: null }));
    const second = latest.run(() => fetchVoucherLines({ company: 'ACME Traders', ledger: 'HDFC Bank', group: null, from: '20240401', to: null }));
    ledger.resolve([voucher()]);
    period.resolve({ transactions: [voucher(), voucher()], truncated: false });
    expect(await first).toEqual({ dropped: true });
    expect(await second).toEqual({ dropped: false, value: { lines: [voucher()], resolvedGroups: null, ledgerCount: null, truncated: false } });
    expect(bridge.callsOf('tally_get_ledger_transactions')).toEqual([{ company: 'ACME Traders', ledger: 'HDFC Bank', from: '20240401', to: null }]);
  });

  it('drops the failure of an overtaken read too', async () => {
    const latest = new LatestOnly();
    const slow = deferred<never>();
    const first = latest.run(() => slow.promise);
    const second = latest.run(async () => 'newer');
    slow.reject(new Error('gone'));
    expect([await first, await second]).toEqual([{ dropped: true }, { dropped: false, value: 'newer' }]);
  });

  it('reads the unlinked documents and their fields in one call and ranks them', async () => {
    bridge.answer('documents_fields', [
      { ...record('exact'), extraction: { fieldsJson: JSON.stringify({ vendorName: 'Initech Supplies', documentDate: '20240415', totalAmount: 1180 }), confidence: 0.9 } },
      { ...record('broken'), extraction: { fieldsJson: '{not json', confidence: null } },
      { ...record('plain'), extraction: null },
    ]);
    const entries = await loadDocumentEntries('ACME Traders', voucher(), () => false);
    expect(entries?.map((entry) => [entry.document.id, entry.score])).toEqual([
      ['exact', 100],
      ['broken', null],
      ['plain', null],
    ]);
    expect(entries?.[0]?.view?.fields).toEqual({ vendorName: 'Initech Supplies', documentDate: '20240415', totalAmount: 1180 });
    expect(bridge.callsOf('documents_fields')).toEqual([{ company: 'ACME Traders', documentIds: null, filter: { docType: null, status: null, linked: false, createdFrom: null, createdTo: null } }]);
    expect(bridge.callsOf('document_get')).toEqual([]);
    expect(bridge.callsOf('document_list')).toEqual([]);
  });

  it('drops the answer once the dialog closed or moved on', async () => {
    const held = deferred<unknown>();
    bridge.answer('documents_fields', () => held.promise);
    let stopped = false;
    const loading = loadDocumentEntries('ACME Traders', voucher(), () => stopped);
    await vi.waitFor(() => expect(bridge.callsOf('documents_fields')).toHaveLength(1));
    stopped = true;
    held.resolve([{ ...record('late'), extraction: null }]);
    expect(await loading).toBeNull();
  });
});
