import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetDocumentsSignal, subscribeDocumentsChanged } from '../documents/document-client';
import { FakeBridge } from '../testing/fake-bridge';
import type { ChatToolRun } from './chat-tools';
import {
  attachExpenseDocuments,
  attachExpenseDocumentsTool,
  type ExpenseAttachRow,
  type ExpenseReviewOutcome,
  type ExpenseReviewRequest,
  expenseOutcomeForModel,
  type PlanDocument,
  planExpenseAttachments,
  voucherWindow,
} from './expense-filing';
import { scoreDocumentVoucher, type TransactionRow } from '../documents/voucher-matching';

const voucher = (number: string, date: string, amount: number, narration = '', guid = ''): TransactionRow => ({
  date,
  voucherType: 'Payment',
  voucherNumber: number,
  voucherId: guid,
  amount,
  isDebit: true,
  narration,
  partyLedgerName: null,
  contraLedgers: ['Cash'],
  ledger: 'Travel',
});

const planDocument = (documentId: string, fields: Partial<PlanDocument> = {}): PlanDocument => ({
  documentId,
  filename: `${documentId}.png`,
  docType: 'receipt',
  status: 'ready',
  error: null,
  vendorName: null,
  documentDate: null,
  totalAmount: null,
  ...fields,
});

const summary = (row: ExpenseAttachRow) => [row.documentId, row.state, row.selectedVoucherId, row.include, row.note ?? null];

describe('the plan', () => {
  const kestrel = { vendorName: 'Kestrel Cabs', totalAmount: 2360 };
  const v1 = voucher('P-1', '20240505', 2360, 'Kestrel Cabs');
  const v2 = voucher('P-2', '20240520', 2360, 'Other');

  it('gives a voucher to the best-scoring document; the loser takes its next free candidate, or none', () => {
    const documents = [planDocument('a', { ...kestrel, documentDate: '20240505' }), planDocument('b', { ...kestrel, documentDate: '20240506' }), planDocument('c', { ...kestrel, documentDate: '20240505' })];
    expect(documents.map((document) => [v1, v2].map((entry) => scoreDocumentVoucher(document, entry)?.score))).toEqual([
      [100, 60],
      [93, 60],
      [100, 60],
    ]);
    const plan = planExpenseAttachments(documents, [v1, v2]);
    expect(plan.rows.map(summary)).toEqual([
      ['a', 'matched', '20240505|Payment|P-1', true, null],
      ['b', 'needs_review', '20240520|Payment|P-2', true, 'Score below auto-match threshold'],
      ['c', 'unmatched', null, false, 'No voucher scored high enough'],
    ]);
    expect(plan.rows[2]!.candidates.length).toBe(2);
    expect(plan.rows[1]!.reason).toBe('Amount exact, 14 days apart, Vendor unmatched');
    expect([plan.matchedCount, plan.needsReviewCount, plan.unmatchedCount, plan.unreadableCount, plan.candidateVoucherCount]).toEqual([1, 1, 1, 0, 2]);
  });

  it.each([
    // 55 + 25 + 12 and 45 + 25 + 16: a second within 8 points asks for review although 92 is above 85.
    ['92 and 86', [voucher('P-1', '20240505', 1000, 'alpha beta gamma'), voucher('P-2', '20240505', 1000.5, 'alpha beta gamma delta')], [92, 86], 'needs_review', 'Close second candidate — please confirm'],
    ['84 alone', [voucher('P-1', '20240505', 1000, 'alpha')], [84], 'needs_review', 'Score below auto-match threshold'],
    ['92 and 80', [voucher('P-1', '20240505', 1000, 'alpha beta gamma'), voucher('P-2', '20240505', 1000)], [92, 80], 'matched', null],
  ])('candidates %s', (_, vouchers, scores, state, note) => {
    const document = planDocument('d', { vendorName: 'Alpha Beta Gamma Delta Epsilon', documentDate: '20240505', totalAmount: 1000 });
    const [row] = planExpenseAttachments([document], vouchers).rows;
    expect(row!.candidates.map((candidate) => candidate.score)).toEqual(scores);
    expect([row!.state, row!.note ?? null, row!.selectedVoucherId]).toEqual([state, note, '20240505|Payment|P-1']);
  });

  it('keeps at most five candidates and gives failed and unsupported documents none', () => {
    const many = Array.from({ length: 8 }, (_, index) => voucher(`P-${index}`, '20240505', 2360, '', `guid-${index}`));
    const plan = planExpenseAttachments(
      [
        planDocument('a', { ...kestrel, documentDate: '20240505' }),
        planDocument('f', { ...kestrel, status: 'failed', error: '  OCR crashed ' }),
        planDocument('g', { ...kestrel, status: 'failed' }),
        planDocument('u', { status: 'unsupported' }),
      ],
      many,
    );
    expect(plan.rows[0]!.candidates.map((candidate) => candidate.voucherId)).toEqual(['guid-0', 'guid-1', 'guid-2', 'guid-3', 'guid-4']);
    expect(plan.rows.slice(1).map(summary)).toEqual([
      ['f', 'unreadable', null, false, 'OCR crashed'],
      ['g', 'unreadable', null, false, 'Extraction failed'],
      ['u', 'unreadable', null, false, 'Unsupported document type'],
    ]);
    expect(plan.rows.slice(1).every((row) => row.candidates.length === 0)).toBe(true);
  });
});

describe('the voucher window', () => {
  it.each([
    ['both from the documents', {}, ['20240505', '20240507', 'n/a', null], { from: '20240405', to: '20240606', windowSource: 'document_dates' }],
    ['only from given', { from: '20240401' }, ['20240505', '20240507'], { from: '20240401', to: '20240606', windowSource: 'input' }],
    ['blank bounds count as none', { from: ' ', to: '' }, ['20240301'], { from: '20240131', to: '20240331', windowSource: 'document_dates' }],
    ['no dates at all', {}, ['2024-05-05', null], { from: null, to: null, windowSource: 'unbounded' }],
    ['only to, no dates', { to: '20240630' }, [], { from: null, to: '20240630', windowSource: 'input' }],
  ])('%s', (_, input, dates, window) => {
    expect(voucherWindow(input, dates)).toEqual(window);
  });

  it('refuses a bound that is not eight digits', () => {
    expect(() => voucherWindow({ to: '2024-05-31' }, [])).toThrow('to must be YYYYMMDD, got: 2024-05-31');
    expect(() => voucherWindow({ from: '202405' }, [])).toThrow('from must be YYYYMMDD, got: 202405');
  });
});

// ---- The flow against the fake bridge -----------------------------------------------------------

const now = Date.parse('2024-05-10T12:00:00.000Z');

const documentAnswer = (id: string, fields: Record<string, unknown> | null, extra: Record<string, unknown> = {}) => ({
  id,
  company: 'ACME Traders',
  sha256: 'x',
  filename: `${id}.png`,
  mediaType: 'image/png',
  byteSize: 100,
  pageCount: 1,
  docType: 'receipt',
  status: 'ready',
  error: null,
  source: 'chat_attachment',
  linkCount: 0,
  createdAt: '2024-05-10T08:00:00.000Z',
  updatedAt: '2024-05-10T08:00:00.000Z',
  text: 'receipt',
  textMethod: 'ocr',
  fields,
  confidence: 0.9,
  links: [],
  ...extra,
});

const vouchers = [voucher('P-2', '20240505', 2360, 'Cab to airport Kestrel Cabs'), voucher('P-3', '20240507', 1180, 'Stationery Ravi Traders', 'guid-3')];
const documents: Record<string, ReturnType<typeof documentAnswer>> = {
  kestrel: documentAnswer('kestrel', { vendorName: 'Kestrel Cabs', documentDate: '20240505', totalAmount: 2360 }),
  ravi: documentAnswer('ravi', { vendorName: 'Ravi Traders', documentDate: '20240507', totalAmount: 1180 }),
  odd: documentAnswer('odd', { documentDate: '20240510', totalAmount: 999 }),
  notes: documentAnswer('notes', null, { status: 'unsupported', docType: null }),
};

let bridge: FakeBridge;
let requests: ExpenseReviewRequest[];
let results: unknown[];

function run(answer: ((request: ExpenseReviewRequest) => ExpenseReviewOutcome | null) | null, extra: Partial<ChatToolRun> = {}): ChatToolRun {
  return {
    company: 'ACME Traders',
    attachments: [],
    toolCallId: 'call-1',
    onAttachDocumentsResult: (result) => results.push(result),
    ...(answer
      ? {
          onAttachDocumentsPending: (request: unknown) => {
            const pending = request as ExpenseReviewRequest;
            requests.push(pending);
            const outcome = answer(pending);
            if (outcome) pending.resolve(outcome);
          },
        }
      : {}),
    ...extra,
  };
}

const confirmAsProposed = (request: ExpenseReviewRequest): ExpenseReviewOutcome => ({ action: 'confirm', rows: request.result.rows });

beforeEach(() => {
  bridge = new FakeBridge().install();
  forgetDocumentsSignal();
  requests = [];
  results = [];
  bridge.answer('document_get', ({ id }: { id: string }) => {
    const found = documents[id];
    if (!found) throw `Document not found: ${id}`;
    return found;
  });
  bridge.answer('expense_vouchers_unattached', { vouchers });
  bridge.answer('tally_get_company_details', { currencyName: '₹' });
  bridge.answer('document_link_batch', ({ links }: { links: { documentId: string; targetId: string }[] }) => links.map((link) => ({ documentId: link.documentId, targetId: link.targetId, ok: true, message: null })));
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe('choosing the documents', () => {
  it('takes the given ids cleaned, else the turn documents, else the unlinked ones of the last 24 hours', async () => {
    bridge.answer('document_list', [
      documentAnswer('ravi', null, { createdAt: '2024-05-10T11:00:00.000Z' }),
      documentAnswer('old', null, { createdAt: '2024-05-09T11:59:59.000Z' }),
      documentAnswer('bad', null, { createdAt: 'yesterday' }),
    ]);
    const chosen = async (ids: (string | null)[] | null, turn: string[]) => {
      requests = [];
      await attachExpenseDocuments({ documentIds: ids }, run(() => ({ action: 'cancel' }), { getTurnDocumentIds: () => turn }), now);
      return requests[0]!.result.rows.map((row) => row.documentId);
    };
    expect(await chosen([' kestrel ', '', 'kestrel', null, 'odd'], ['ravi'])).toEqual(['kestrel', 'odd']);
    expect(await chosen(null, [' notes ', ''])).toEqual(['notes']);
    expect(await chosen([], [])).toEqual(['ravi']);
    expect(bridge.callsOf('document_list')).toEqual([{ company: 'ACME Traders', filter: { docType: null, status: null, linked: false, createdFrom: null, createdTo: null } }]);
  });
});

describe('the outcomes', () => {
  it('answers without a company and without documents, and tells the card', async () => {
    expect(await attachExpenseDocuments({}, run(confirmAsProposed, { company: null }), now)).toEqual({ attached: false, reason: 'No company is selected for this chat' });
    bridge.answer('document_list', []);
    expect(await attachExpenseDocuments({}, run(confirmAsProposed), now)).toEqual({ attached: false, reason: 'No documents to attach. Upload receipts in this turn, or pass documentIds.' });
    expect(results.length).toBe(2);
  });

  it('cancels when the turn stops while the documents are read', async () => {
    bridge.answer('document_get', () => ({ ...documents.kestrel, status: 'extracting' }));
    const controller = new AbortController();
    const progress: unknown[] = [];
    const pending = attachExpenseDocuments({ documentIds: ['kestrel'] }, run(confirmAsProposed, { abortSignal: controller.signal, onAttachDocumentsProgress: (value) => progress.push(value) }), now);
    await vi.waitFor(() => expect(bridge.listenerCount('document-status-changed')).toBe(1));
    controller.abort();
    expect(await pending).toEqual({ cancelled: true, message: 'User cancelled document attachment.' });
    expect(progress[0]).toEqual({ ready: 0, failed: 0, total: 1 });
    expect(bridge.callsOf('expense_vouchers_unattached')).toEqual([]);
  });

  it('cancels without a card to show, and on the card\'s "cancel"', async () => {
    expect(await attachExpenseDocuments({ documentIds: ['kestrel'] }, run(null), now)).toEqual({ cancelled: true, message: 'User cancelled document attachment.' });
    expect(await attachExpenseDocuments({ documentIds: ['kestrel'] }, run(() => ({ action: 'cancel' })), now)).toEqual({ cancelled: true, message: 'User cancelled document attachment.' });
    expect(bridge.callsOf('document_link_batch')).toEqual([]);
  });

  it('lists every row when the user excluded them all', async () => {
    const outcome = await attachExpenseDocuments({ documentIds: ['kestrel', 'ravi', 'odd', 'notes'] }, run((request) => ({ action: 'confirm', rows: request.result.rows.map((row) => ({ ...row, include: false })) })), now);
    expect(outcome).toEqual({
      attached: false,
      reason: 'No rows selected to attach.',
      unmatched: ['kestrel', 'ravi', 'odd', 'notes'].map((id) => ({ documentId: id, filename: `${id}.png` })),
      unmatchedFilenames: ['kestrel.png', 'ravi.png', 'odd.png', 'notes.png'],
      from: '20240405',
      to: '20240609',
      windowSource: 'document_dates',
    });
    expect(bridge.callsOf('expense_vouchers_unattached')).toEqual([{ company: 'ACME Traders', from: '20240405', to: '20240609', groups: null, voucherTypes: null, minAmount: null }]);
  });

  it('writes one link per selected row, "manual" where the user changed it, and counts the answers', async () => {
    let changed = 0;
    subscribeDocumentsChanged(() => (changed += 1));
    const outcome = await attachExpenseDocuments(
      { documentIds: ['kestrel', 'ravi', 'odd', 'notes'], from: '20240401' },
      run((request) => ({
        action: 'confirm',
        rows: request.result.rows.map((row) => (row.documentId === 'ravi' ? { ...row, manualOverride: true } : row)),
      })),
      now,
    );
    expect(requests[0]!.currency).toBe('₹');
    expect(bridge.callsOf('document_link_batch')).toEqual([
      {
        links: [
          { documentId: 'kestrel', targetType: 'voucher', targetId: '20240505|Payment|P-2', targetLabel: '20240505|Payment|P-2', linkMethod: 'suggested_accepted', confidence: null },
          { documentId: 'ravi', targetType: 'voucher', targetId: 'guid-3', targetLabel: '20240507|Payment|P-3', linkMethod: 'manual', confidence: null },
        ],
      },
    ]);
    expect(outcome).toMatchObject({ attached: true, linked: 2, skipped: 2, failed: 0, from: '20240401', to: '20240609', windowSource: 'input', unmatchedFilenames: ['odd.png', 'notes.png'] });
    expect(changed).toBe(1);
  });

  it('counts mixed link answers and hands the model at most five failures, without the results', async () => {
    const ids = Array.from({ length: 7 }, (_, index) => `k${index}`);
    ids.forEach((id, index) => (documents[id] = documentAnswer(id, { documentDate: '20240505', totalAmount: 1000 + index })));
    bridge.answer('expense_vouchers_unattached', { vouchers: ids.map((_, index) => voucher(`P-${index}`, '20240505', 1000 + index)) });
    bridge.answer('document_link_batch', ({ links }: { links: { documentId: string; targetId: string }[] }) =>
      links.map((link, index) => ({ documentId: link.documentId, targetId: link.targetId, ok: index === 0, message: index === 0 ? null : `refused ${link.documentId}` })),
    );
    bridge.fail('tally_get_company_details', 'TallyPrime is not running');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let changed = 0;
    subscribeDocumentsChanged(() => (changed += 1));
    const answer = (await attachExpenseDocumentsTool.execute({ documentIds: ids }, run(confirmAsProposed))) as Record<string, unknown>;
    expect(requests[0]!.currency).toBeNull();
    expect([answer.attached, answer.linked, answer.failed, answer.skipped, 'results' in answer]).toEqual([true, 1, 6, 0, false]);
    expect(answer.failures).toEqual(['k1', 'k2', 'k3', 'k4', 'k5'].map((id) => ({ documentId: id, message: `refused ${id}` })));
    expect([answer.unmatched, answer.unmatchedFilenames]).toEqual([[], []]);
    expect((results[0] as { results: unknown[] }).results.length).toBe(7);
    expect(changed).toBe(1);
  });

  it('counts a document still extracting when the wait ran out as unreadable', async () => {
    vi.useFakeTimers({ now });
    bridge.answer('document_get', ({ id }: { id: string }) => (id === 'kestrel' ? { ...documents.kestrel, status: 'extracting' } : documents[id]));
    const pending = attachExpenseDocuments({ documentIds: ['kestrel', 'ravi'] }, run(() => null), now);
    await vi.advanceTimersByTimeAsync(180_001);
    vi.useRealTimers();
    await vi.waitFor(() => expect(requests.length).toBe(1));
    expect(requests[0]!.result.rows.map(summary)).toEqual([
      ['kestrel', 'unreadable', null, false, 'Timed out waiting for extraction'],
      ['ravi', 'matched', 'guid-3', true, null],
    ]);
    requests[0]!.resolve({ action: 'cancel' });
    await pending;
  });

  it('fails with the back end message when the vouchers cannot be read, and tells the card', async () => {
    bridge.fail('expense_vouchers_unattached', 'company not open');
    await expect(attachExpenseDocuments({ documentIds: ['kestrel'] }, run(confirmAsProposed), now)).rejects.toThrow('company not open');
    await expect(attachExpenseDocuments({ documentIds: ['kestrel'], to: '31-05-2024' }, run(confirmAsProposed), now)).rejects.toThrow('to must be YYYYMMDD, got: 31-05-2024');
    expect(results).toEqual([
      { attached: false, reason: 'company not open' },
      { attached: false, reason: 'to must be YYYYMMDD, got: 31-05-2024' },
    ]);
  });
});

describe('what the model reads', () => {
  it('passes cancel and attached-false outcomes on as they are', () => {
    expect(expenseOutcomeForModel({ cancelled: true, message: 'x' })).toEqual({ cancelled: true, message: 'x' });
    expect(expenseOutcomeForModel({ attached: false, reason: 'r' })).toEqual({ attached: false, reason: 'r' });
  });
});
