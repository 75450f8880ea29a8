import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetSettingsStore } from '../frame/settings';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { forgetTaskMemory } from '../tasks/task-store';
import { isAutoMode, resetApprovalState, setAutoMode } from './approval';
import type { ChatToolRun } from './chat-tools';
import { markPostedRows, type PostingOutcome, type PostingRowInput, type PostVoucherInput, type PostVouchersRequest, statementSettled } from '../statements/posting-types';
import type { StatementExtraction, StatementRow } from '../statements/statement-artifact';
import { bankWarning, cardWarning, noCardChargesText, noRowsText, postBankVouchersTool, postVouchersWithConfirmation, rowsForPosting, storePostedStatement } from './statement-posting';
import { closeStatementTask } from '../statements/statement-tasks';

const given = (rowId: string, fields: Partial<PostingRowInput> = {}): PostingRowInput => ({
  rowId,
  date: '20240505',
  counterpartyLedger: 'Rent',
  amount: 100,
  direction: 'dr',
  narration: `row ${rowId}`,
  ...fields,
});
const statementRow = (id: string, fields: Partial<StatementRow> = {}): StatementRow => ({ id, date: '20240505', narration: `NEFT ${id}`, amount: 10, direction: 'dr', closingBalance: null, flagged: false, counterpartyLedger: null, ...fields });
const statement = (rows: StatementRow[], fields: Partial<StatementExtraction> = {}): StatementExtraction => ({
  docType: 'bank_statement',
  filename: 'hdfc-may.pdf',
  meta: {},
  rows,
  reconciliation: { ok: true, issues: [] },
  company: 'ACME Traders',
  ...fields,
});
const okResults = ({ rows }: { rows: PostVoucherInput[] }) => rows.map((row) => ({ rowId: row.rowId, ok: true, message: 'Created', voucherType: row.direction === 'dr' ? 'Payment' : 'Receipt', lastVoucherId: '1' }));

describe('posting statement rows', () => {
  let bridge: FakeBridge;
  let requests: PostVouchersRequest[];
  let outcomes: PostingOutcome[];
  beforeEach(() => {
    bridge = new FakeBridge().install();
    bridge.answer('tally_post_vouchers', okResults);
    requests = [];
    outcomes = [];
    resetApprovalState();
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
    resetApprovalState();
  });
  // A card that answers at once.
  const answering =
    (decision: 'confirm' | 'cancel') =>
    (request: PostVouchersRequest): void => {
      requests.push(request);
      request.resolve(decision);
    };
  const collect = (outcome: PostingOutcome) => outcomes.push(outcome);

  it.each([
    ['three card credits', 'credit_card', [given('a', { direction: 'cr' }), given('b', { direction: 'cr' }), given('c', { direction: 'cr' })], noCardChargesText],
    ['no rows on a bank', 'bank', [], noRowsText],
  ] as const)('%s: nothing to post, no card, no call', async (_, accountKind, rows, reason) => {
    const outcome = await postVouchersWithConfirmation(rows, 'HDFC Bank', { accountKind, onPostVouchersPending: answering('confirm'), onPostVouchersResult: collect });
    expect(outcome).toEqual({ posted: false, reason });
    expect(outcomes).toEqual([outcome]);
    expect(requests).toEqual([]);
    expect(bridge.callsOf('tally_post_vouchers')).toEqual([]);
  });

  it.each([
    ['bank: both directions', 'bank', 1, 2, 3, bankWarning],
    ['credit card: only the charges', 'credit_card', 0, 2, 2, cardWarning],
  ] as const)('the card counts what is sent (%s)', async (_, accountKind, receiptCount, paymentCount, rowCount, warning) => {
    const rows = [given('a'), given('b', { direction: 'cr' }), given('c', { amount: 1000.005 })];
    const outcome = await postVouchersWithConfirmation(rows, 'HDFC Bank', { accountKind, company: 'ACME Traders', onPostVouchersPending: answering('confirm'), onPostVouchersResult: collect });
    expect(requests).toHaveLength(1);
    expect(requests[0]).toMatchObject({ bankLedger: 'HDFC Bank', receiptCount, paymentCount, rowCount, warning });
    const sent = bridge.callsOf('tally_post_vouchers');
    expect(sent).toHaveLength(1);
    expect(sent[0].company).toBe('ACME Traders');
    expect(sent[0].rows).toEqual(requests[0].rows);
    expect((sent[0].rows as PostVoucherInput[]).find((row) => row.rowId === 'c')?.amount).toBe(1000.01);
    expect(outcome).toMatchObject({ posted: true, okCount: rowCount, errorCount: 0 });
    expect(outcomes).toEqual([outcome]);
  });

  it("keeps a row's own account ledger and kind, else gives it the call's", async () => {
    await postVouchersWithConfirmation([given('a', { bankLedger: ' ICICI Bank ' }), given('b', { accountKind: 'credit_card' })], 'HDFC Bank', { onPostVouchersPending: answering('confirm') });
    expect((bridge.callsOf('tally_post_vouchers')[0].rows as PostVoucherInput[]).map((row) => [row.rowId, row.bankLedger, row.accountKind, row.counterpartyParent])).toEqual([
      ['a', 'ICICI Bank', 'bank', null],
      ['b', 'HDFC Bank', 'credit_card', null],
    ]);
  });

  it('shows the card in auto mode too', async () => {
    setAutoMode(true);
    expect(isAutoMode()).toBe(true);
    await postVouchersWithConfirmation([given('a')], 'HDFC Bank', { onPostVouchersPending: answering('confirm') });
    expect(requests).toHaveLength(1);
  });

  let controller = new AbortController();
  it.each([
    ['the user cancels', (request: PostVouchersRequest) => request.resolve('cancel'), undefined],
    ['no card can be shown', undefined, undefined],
    ['a stop while the card waits', () => controller.abort(), 'stop'],
  ] as const)('cancelled, and nothing sent, when %s', async (_, present, stop) => {
    controller = new AbortController();
    const outcome = await postVouchersWithConfirmation([given('a')], 'HDFC Bank', {
      ...(stop ? { abortSignal: controller.signal } : {}),
      onPostVouchersPending: present,
      onPostVouchersResult: collect,
    });
    expect(outcome).toEqual({ cancelled: true, message: 'User cancelled voucher posting.' });
    expect(outcomes).toEqual([outcome]);
    expect(bridge.callsOf('tally_post_vouchers')).toEqual([]);
  });
  it('counts and lists the rows the back end refused', async () => {
    bridge.answer('tally_post_vouchers', ({ rows }: { rows: PostVoucherInput[] }) =>
      rows.map((row, index) => ({ rowId: row.rowId, ok: index === 0, message: index === 0 ? 'Created' : 'amount must be greater than 0' })),
    );
    const outcome = await postVouchersWithConfirmation([given('a'), given('b'), given('c')], 'HDFC Bank', { onPostVouchersPending: answering('confirm') });
    expect(outcome).toMatchObject({ posted: true, okCount: 1, errorCount: 2 });
  });

  it('fails with the back end\'s message when the whole call fails, and ends the card with it at once', async () => {
    bridge.fail('tally_post_vouchers', 'Could not reach TallyPrime');
    await expect(postVouchersWithConfirmation([given('a')], 'HDFC Bank', { onPostVouchersPending: answering('confirm'), onPostVouchersResult: collect })).rejects.toThrow('Could not reach TallyPrime');
    expect(outcomes).toEqual([{ posted: false, reason: 'Could not post the vouchers: Could not reach TallyPrime' }]);
  });
});

describe('rows of the open statement', () => {
  const active = statement([
    statementRow('r1', { amount: 25000, narration: 'NEFT SUNRISE ESTATES RENT' }),
    statementRow('r2', { direction: 'cr', amount: 1180, counterpartyLedger: 'Globex Corp' }),
    statementRow('r3', { duplicateOf: { voucherId: 'v' } }),
    statementRow('r4', { duplicateOf: { voucherId: 'v' }, postDespiteDuplicate: true }),
    statementRow('r5', { postStatus: 'ok' }),
    statementRow('r6', { postStatus: 'error', postMessage: 'refused' }),
  ]);
  it.each([
    ['goes as the statement holds it, whatever the model copied', given('r1', { amount: 250000, date: '20240101', direction: 'cr' }), { date: '20240505', amount: 25000, direction: 'dr', narration: 'NEFT SUNRISE ESTATES RENT', counterpartyLedger: 'Rent' }],
    ["keeps the statement's own counterparty", given('r2', { counterpartyLedger: 'Sales' }), { counterpartyLedger: 'Globex Corp', direction: 'cr' }],
    ['already in TallyPrime: left out', given('r3'), null],
    ['already in TallyPrime, "Post anyway": sent', given('r4'), { rowId: 'r4' }],
    ['already posted: left out', given('r5'), null],
    ['failed before: sent again', given('r6'), { rowId: 'r6' }],
    ['not in the statement: as given', given('x9', { amount: 7 }), { rowId: 'x9', amount: 7 }],
  ])('a row %s', (_, row, expected) => {
    const { rows } = rowsForPosting([row], active);
    if (expected === null) expect(rows).toEqual([]);
    else expect(rows[0]).toMatchObject(expected);
  });

  it('a card statement gives its rows the card kind, and its credits never go', async () => {
    const card = { ...active, docType: 'credit_card_statement' as const };
    expect(rowsForPosting([given('r1')], card).rows[0].accountKind).toBe('credit_card');
    const bridge = new FakeBridge().install();
    try {
      const outcome = await postVouchersWithConfirmation(rowsForPosting([given('r2')], card).rows, 'Card', { accountKind: 'bank' });
      expect(outcome).toEqual({ posted: false, reason: noRowsText });
      expect(bridge.calls).toEqual([]);
    } finally {
      bridge.uninstall();
    }
  });
});

describe('post_bank_vouchers', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
    bridge.answer('tally_post_vouchers', okResults);
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
  });
  const run = (extra: Partial<ChatToolRun> = {}): ChatToolRun => ({ company: 'Chat Co', attachments: [], toolCallId: 'c', onPostVouchersPending: (request) => (request as PostVouchersRequest).resolve('confirm'), ...extra });

  it('changes things and never passes the approval gate', () => {
    expect(postBankVouchersTool.changes).toBe(true);
  });

  it('refuses a blank account ledger', async () => {
    await expect(postBankVouchersTool.execute({ bankLedger: '  ', rows: [given('a')] as never }, run())).rejects.toThrow('bankLedger is required');
  });

  it.each([
    ["the statement's company for its rows", statement([statementRow('r1')]), 'ACME Traders'],
    ["the chat's company for other rows", statement([statementRow('other')]), 'Chat Co'],
  ])('names %s', async (_, active, company) => {
    await postBankVouchersTool.execute({ bankLedger: ' HDFC Bank ', rows: [given('r1')] as never }, run({ getActiveStatement: () => active }));
    const [call] = bridge.callsOf('tally_post_vouchers');
    expect(call.company).toBe(company);
    expect((call.rows as PostVoucherInput[])[0].bankLedger).toBe('HDFC Bank');
  });

  it('a second call after everything posted has nothing to post', async () => {
    const open = statement([statementRow('r1', { postStatus: 'ok' })]);
    expect(await postBankVouchersTool.execute({ bankLedger: 'HDFC Bank', rows: [given('r1')] as never }, run({ getActiveStatement: () => open }))).toEqual({ posted: false, reason: noRowsText });
    expect(bridge.callsOf('tally_post_vouchers')).toEqual([]);
  });
});

describe('applying a posting', () => {
  it('marks the reported rows and knows when nothing is left', () => {
    const open = statement([statementRow('a'), statementRow('b'), statementRow('c', { duplicateOf: { voucherId: 'v' } })]);
    const first = markPostedRows(open, [
      { rowId: 'a', ok: true, message: 'Created' },
      { rowId: 'b', ok: false, message: 'Ledger missing' },
    ]);
    expect(first.rows.map((row) => [row.postStatus, row.postMessage])).toEqual([
      ['ok', 'Created'],
      ['error', 'Ledger missing'],
      [undefined, undefined],
    ]);
    expect(statementSettled(first)).toBe(false);
    expect(statementSettled(markPostedRows(first, [{ rowId: 'b', ok: true, message: 'Created' }]))).toBe(true);
    expect(markPostedRows(open, [{ rowId: 'zz', ok: true, message: '' }])).toBe(open);
  });
});

describe("closing the statement's review task", () => {
  let bridge: FakeBridge;
  let tables: LocalTaskTables;
  beforeEach(() => {
    forgetTaskMemory();
    forgetSettingsStore();
    bridge = new FakeBridge().install();
    bridge.answer('app_log', null);
    bridge.answer('write_statement_csv', ({ destPath }: { destPath: string }) => ({ path: destPath, rowCount: 2, byteSize: 1 }));
    bridge.answer('document_save_statement', { id: 'doc-1' });
    // No company selected: the tasks without company are the local ones.
    bridge.store.set('settings', { tallyCompany: '' });
    tables = new LocalTaskTables(bridge);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
  });
  const task = (id: string, fields: Record<string, unknown>) =>
    tables.put({ id, company: '', type: 'review_statement', status: 'open', title: 'Review & post: hdfc-may.pdf', documentId: null, dedupeKey: null, detail: { kind: 'review_statement' }, ...fields });
  const posted = (rows: StatementRow[]) => statement(rows, { documentId: 'doc-1', company: '', csvPath: '/x/hdfc-may-1.csv' });

  it.each([
    ['by its document', { documentId: 'doc-1' }],
    ['by its dedupe key', { dedupeKey: 'statement:doc-1' }],
  ])('resolves the open task found %s once every row is posted or in TallyPrime', async (_, fields) => {
    task('other', { documentId: 'doc-2' });
    task('t1', fields);
    expect(await closeStatementTask(posted([statementRow('a', { postStatus: 'ok' }), statementRow('b', { duplicateOf: { voucherId: 'v' } })]))).toBe(true);
    expect(tables.tasks.get('t1')).toMatchObject({ status: 'done', resolution: { posted: 1 }, resolvedBy: 'user' });
    expect(tables.tasks.get('other')?.status).toBe('open');
  });

  it.each([
    ['a row failed', [statementRow('a', { postStatus: 'ok' }), statementRow('b', { postStatus: 'error' })]],
    ['a duplicate the user chose to post anyway', [statementRow('a', { postStatus: 'ok' }), statementRow('b', { duplicateOf: { voucherId: 'v' }, postDespiteDuplicate: true })]],
  ])('leaves the task open while %s', async (_, rows) => {
    task('t1', { documentId: 'doc-1' });
    expect(await closeStatementTask(posted(rows))).toBe(false);
    expect(tables.tasks.get('t1')?.status).toBe('open');
  });

  it('saves the posted statement into its own CSV, then closes the task', async () => {
    task('t1', { documentId: 'doc-1' });
    const result = await storePostedStatement(posted([statementRow('a', { postStatus: 'ok', counterpartyLedger: 'Rent' })]));
    expect(result.error).toBeNull();
    expect(bridge.callsOf('write_statement_csv')[0]).toMatchObject({ destPath: '/x/hdfc-may-1.csv' });
    expect(JSON.parse(String(bridge.callsOf('document_save_statement')[0].extractionJson)).rows[0].postStatus).toBe('ok');
    expect(tables.tasks.get('t1')?.status).toBe('done');
  });

  it('a failed save says so and keeps the task open', async () => {
    task('t1', { documentId: 'doc-1' });
    bridge.fail('write_statement_csv', 'disk full');
    const result = await storePostedStatement(posted([statementRow('a', { postStatus: 'ok' })]));
    expect(result.error).toBe('Failed to save statement CSV: disk full');
    expect(tables.tasks.get('t1')?.status).toBe('open');
  });
});
