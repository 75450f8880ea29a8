import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, signedInBridge, startPlatformDouble } from '../testing/platform-double';
import {
  correctClassification,
  extractStatement,
  extractStatementFromDocument,
  isAlreadyInTally,
  isBalanceLine,
  isPostable,
  isStatementArtifact,
  maxPages,
  noCsvPathText,
  noStructuredOutputText,
  openStatementFromDocument,
  reconcile,
  resaveStatementArtifact,
  saveStatementArtifact,
  type StatementExtraction,
  type StatementRow,
  statementCsvRows,
  summarizeStatement,
} from './statement-extraction';

const row = (fields: Partial<StatementRow> = {}): StatementRow => ({
  id: 'r1',
  date: '20240105',
  narration: 'NEFT ACME',
  amount: 1500,
  direction: 'dr',
  closingBalance: null,
  flagged: false,
  counterpartyLedger: null,
  ...fields,
});

const artifact = (fields: Partial<StatementExtraction> = {}): StatementExtraction => ({
  docType: 'bank_statement',
  filename: 'hdfc-jan.pdf',
  meta: {},
  rows: [row()],
  reconciliation: { ok: true, issues: [] },
  ...fields,
});

describe('classification', () => {
  it.each([
    ['bank_statement', 'Infinia-Jan.pdf', 'credit_card_statement'],
    ['bank_statement', 'my cc stmt.pdf', 'credit_card_statement'],
    ['bank_statement', 'cc_statement.pdf', 'credit_card_statement'],
    ['bank_statement', 'cc-statement-jan.pdf', 'credit_card_statement'],
    ['bank_statement', 'ccstmt.pdf', 'credit_card_statement'],
    ['bank_statement', 'Credit Summary.pdf', 'credit_card_statement'],
    ['bank_statement', 'accstatement.pdf', 'bank_statement'],
    ['bank_statement', 'cc statements.pdf', 'bank_statement'],
    ['bank_statement', 'hdfc-jan.pdf', 'bank_statement'],
    ['invoice', 'amex-invoice.pdf', 'invoice'],
    ['receipt', 'x.pdf', 'other'],
    [undefined, 'x.pdf', 'other'],
  ])('the model says %s of %s: %s', (label, filename, docType) => {
    expect(correctClassification(label, filename)).toBe(docType);
  });
});

describe('balance lines', () => {
  it.each([
    ['Closing Balance', true],
    ['  opening   bal', true],
    ['GRAND TOTAL', true],
    ['Total', true],
    ['Balance b/f', true],
    ['Bal C/F', true],
    ['C/F', true],
    ['brought  forward', true],
    ['Balance carried forward', true],
    ['TOTALMART FUEL', false],
    ['Balance transfer', false],
    ['NEFT closing balance adj', false],
    ['Opening Balancer', false],
  ])('%s: %s', (narration, dropped) => {
    expect(isBalanceLine(narration)).toBe(dropped);
  });
});

describe('reconciliation', () => {
  const rows = (...entries: [number, 'cr' | 'dr', number | null][]) => entries.map(([amount, direction, closingBalance]) => ({ amount, direction, closingBalance }));
  it.each([
    ['running balances that agree', rows([100, 'cr', 1100], [50.25, 'dr', 1049.75]), { openingBalance: 1000 }, 'bank_statement', []],
    ['a difference of exactly 0.05', rows([100, 'cr', 1100.05]), { openingBalance: 1000 }, 'bank_statement', []],
    ['a difference of 0.06', rows([100, 'cr', 1100.06]), { openingBalance: 1000 }, 'bank_statement', [{ rowIndex: 0, expected: 1100, got: 1100.06, kind: 'running_balance_mismatch' }]],
    ['floats that drift', rows([0.1, 'cr', 0.3], [0.2, 'cr', null], [0.05, 'dr', 0.45]), { openingBalance: 0.2 }, 'bank_statement', []],
    ['a start from the first row', rows([100, 'dr', 900], [10, 'dr', 880]), {}, 'bank_statement', [{ rowIndex: 1, expected: 890, got: 880, kind: 'running_balance_mismatch' }]],
    ['no start at all', rows([100, 'dr', null], [10, 'dr', 880]), {}, 'bank_statement', []],
    ['a card, charges raise what is owed', rows([100, 'dr', 600], [200, 'cr', 400]), { openingBalance: 500 }, 'credit_card_statement', []],
    ['a card read with the bank rule fails', rows([100, 'dr', 600]), { openingBalance: 500 }, 'bank_statement', [{ rowIndex: 0, expected: 400, got: 600, kind: 'running_balance_mismatch' }]],
    ['totals only, agreeing', rows([100, 'cr', null], [40, 'dr', null]), { openingBalance: 1000, closingBalance: 1060.05 }, 'bank_statement', []],
    ['totals only, off', rows([100, 'cr', null], [40, 'dr', null]), { openingBalance: 1000, closingBalance: 1070 }, 'bank_statement', [{ rowIndex: -1, expected: 1060, got: 1070, kind: 'total_balance_mismatch' }]],
    ['totals of a card', rows([100, 'dr', null], [40, 'cr', null]), { openingBalance: 1000, closingBalance: 1060 }, 'credit_card_statement', []],
    ['totals with no closing balance', rows([100, 'cr', null]), { openingBalance: 1000 }, 'bank_statement', []],
  ] as const)('%s', (_, entries, meta, docType, issues) => {
    expect(reconcile(entries, meta, docType)).toEqual({ ok: issues.length === 0, issues });
  });
});

describe('the artifact', () => {
  it('checks the shape of an artifact read back', () => {
    expect(isStatementArtifact(artifact())).toBe(true);
    expect(isStatementArtifact({ ...artifact(), docType: 'receipt' })).toBe(false);
    expect(isStatementArtifact({ ...artifact(), rows: null })).toBe(false);
    expect(isStatementArtifact({ ...artifact(), reconciliation: null })).toBe(false);
    expect(isStatementArtifact('x')).toBe(false);
  });

  it.each([
    ['a mapped bank row', row({ counterpartyLedger: 'Rent' }), 'bank', true],
    ['an unmapped row', row({ counterpartyLedger: '  ' }), 'bank', false],
    ['a posted row', row({ counterpartyLedger: 'Rent', postStatus: 'ok' }), 'bank', false],
    ['a failed post', row({ counterpartyLedger: 'Rent', postStatus: 'error' }), 'bank', true],
    ['a duplicate', row({ counterpartyLedger: 'Rent', duplicateOf: { voucherId: 'v' } }), 'bank', false],
    ['a duplicate posted anyway', row({ counterpartyLedger: 'Rent', duplicateOf: { voucherId: 'v' }, postDespiteDuplicate: true }), 'bank', true],
    ['a card payment', row({ counterpartyLedger: 'Rent', direction: 'cr' }), 'credit_card', false],
    ['a card charge', row({ counterpartyLedger: 'Rent', direction: 'dr' }), 'credit_card', true],
  ] as const)('%s postable: %s', (_, entry, kind, postable) => {
    expect(isPostable(entry, kind)).toBe(postable);
  });

  it('writes eight texts a row, the amount in its shortest form', () => {
    const rows = statementCsvRows(
      artifact({ company: ' ACME Traders ', bankLedger: ' HDFC ', rows: [row({ amount: 1500.5, closingBalance: 2000, counterpartyLedger: ' Rent ' }), row({ amount: 1500, direction: 'cr' })] }),
    );
    expect(rows).toEqual([
      ['20240105', 'NEFT ACME', '1500.5', 'dr', '2000', 'Rent', 'ACME Traders', 'HDFC'],
      ['20240105', 'NEFT ACME', '1500', 'cr', '', '', 'ACME Traders', 'HDFC'],
    ]);
  });

  it('summarises counts and what can be posted, every row returned', () => {
    const rows = [
      row({ id: 'a', counterpartyLedger: 'Rent' }),
      row({ id: 'b', counterpartyLedger: 'Rent', duplicateOf: { voucherId: 'v' } }),
      row({ id: 'c' }),
      row({ id: 'd', counterpartyLedger: 'Sales', direction: 'cr' }),
    ];
    const summary = summarizeStatement(artifact({ rows, bankLedger: 'HDFC', company: 'ACME', csvPath: '/x.csv' }));
    expect([summary.rowCount, summary.mappedCount, summary.unmappedCount, summary.skippedDuplicateCount, summary.postableCount, summary.readyToPost]).toEqual([4, 3, 1, 1, 2, true]);
    expect(summary.postableRows.map((entry) => entry.rowId)).toEqual(['a', 'd']);
    expect(summary.rows[1]).toMatchObject({ rowId: 'b', alreadyInTally: true, postStatus: null, duplicateOf: { voucherId: 'v' } });
    const card = summarizeStatement(artifact({ rows, docType: 'credit_card_statement', bankLedger: null }));
    expect([card.postableCount, card.readyToPost, card.csvPath]).toEqual([1, false, null]);
  });
});

describe('saving and opening', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
    bridge.answer('write_statement_csv', ({ destPath, filename }: { destPath: string | null; filename?: string }) => ({ path: destPath ?? `/data/statement-extracts/${filename ?? 'bank-statement'}-1.csv`, rowCount: 1, byteSize: 10 }));
    bridge.answer('document_save_statement', { id: 'doc-new' });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  it('writes only the CSV for a statement without company or document', async () => {
    const saved = await saveStatementArtifact(artifact(), 'hdfc-jan');
    expect(saved.csvPath).toBe('/data/statement-extracts/hdfc-jan-1.csv');
    expect(bridge.callsOf('write_statement_csv')[0]).toMatchObject({ filename: 'hdfc-jan', destPath: null });
    expect(bridge.callsOf('document_save_statement')).toEqual([]);
  });

  it('records the statement with its company and takes the new document id', async () => {
    const saved = await saveStatementArtifact(artifact({ company: ' ACME ' }));
    expect('filename' in bridge.callsOf('write_statement_csv')[0]).toBe(false);
    const [record] = bridge.callsOf('document_save_statement');
    expect(record).toMatchObject({ documentId: null, company: 'ACME', filename: 'hdfc-jan.pdf', csvPath: '/data/statement-extracts/bank-statement-1.csv', docType: 'bank_statement' });
    expect(JSON.parse(record.extractionJson as string).csvPath).toBe('/data/statement-extracts/bank-statement-1.csv');
    expect(saved.documentId).toBe('doc-new');
  });

  it('keeps the CSV when recording fails, and rewrites the same file on a re-save', async () => {
    bridge.fail('document_save_statement', 'database is locked');
    const saved = await saveStatementArtifact(artifact({ documentId: 'doc-1' }), 'x');
    expect([saved.csvPath, saved.documentId]).toEqual(['/data/statement-extracts/x-1.csv', 'doc-1']);
    const again = await resaveStatementArtifact({ ...saved, bankLedger: 'HDFC' });
    expect(bridge.callsOf('write_statement_csv')[1]).toMatchObject({ destPath: '/data/statement-extracts/x-1.csv' });
    expect(again.csvPath).toBe('/data/statement-extracts/x-1.csv');
    await expect(resaveStatementArtifact(artifact())).rejects.toThrow(noCsvPathText);
  });

  it('fails the save with the back end message when the CSV cannot be written', async () => {
    bridge.fail('write_statement_csv', "direction must be 'cr' or 'dr', got: x");
    await expect(saveStatementArtifact(artifact())).rejects.toThrow("direction must be 'cr' or 'dr', got: x");
  });

  it.each([
    ['a saved statement', JSON.stringify(artifact({ company: '', csvPath: '/old.csv' })), '/new.csv', { documentId: 'doc-1', csvPath: '/new.csv', company: 'ACME', filename: 'hdfc-jan.pdf' }],
    ['no record path', JSON.stringify(artifact({ company: 'Beta', csvPath: '/old.csv', filename: '' })), '', { csvPath: '/old.csv', company: 'Beta', filename: 'stored.pdf' }],
    ['an invoice', JSON.stringify(artifact({ docType: 'invoice', rows: [] })), '/x.csv', null],
    ['no rows', JSON.stringify(artifact({ rows: [] })), '/x.csv', null],
    ['broken JSON', '{', '/x.csv', null],
  ])('opens %s from its document', async (_, extractionJson, csvPath, expected) => {
    bridge.answer('document_get_statement', { documentId: 'doc-1', csvPath, extractionJson });
    const opened = await openStatementFromDocument({ id: 'doc-1', company: 'ACME', filename: 'stored.pdf' });
    if (expected === null) expect(opened).toBeNull();
    else expect(opened).toMatchObject(expected);
  });

  it('refuses a stored document whose file cannot be read', async () => {
    bridge.fail('document_read_base64', 'gone');
    await expect(extractStatementFromDocument({ id: 'doc-1', company: 'ACME', filename: 'x.pdf', mediaType: 'application/pdf' })).rejects.toThrow('Could not read the document file.');
  });
});

// ---- The sub-agent against the platform double -----------------------------------------------

const completion = (value: unknown) => ({ message: { role: 'assistant', content: JSON.stringify(value) }, finish: 'stop' });
const statementRow = (index: number, fields: Record<string, unknown> = {}): Record<string, unknown> => ({ date: `202401${String((index % 28) + 1).padStart(2, '0')}`, narration: `UPI payee ${index}`, amount: 100 + index, direction: 'dr', closingBalance: null, ...fields });
const page = (rows: unknown[], hasMore: boolean, meta: Record<string, unknown> = {}) => completion({ meta, rows, hasMore });
const pdf = { filename: 'hdfc-jan.pdf', mediaType: 'application/pdf', dataBase64: Buffer.from('%PDF-1.4 statement').toString('base64') };

function skipBackOffWaits(): number[] {
  const waits: number[] = [];
  const realSetTimeout = globalThis.setTimeout;
  vi.spyOn(globalThis, 'setTimeout').mockImplementation(((handler: () => void, ms?: number) => {
    if ((ms ?? 0) >= 500) waits.push(ms!);
    return realSetTimeout(handler, (ms ?? 0) >= 500 ? 0 : ms);
  }) as typeof setTimeout);
  return waits;
}

describeWithPlatformDouble('the statement sub-agent against the platform double', () => {
  let platform: PlatformDouble;
  let bridge: FakeBridge;
  beforeAll(async () => {
    platform = await startPlatformDouble();
  });
  afterAll(() => platform.stop());
  beforeEach(async () => {
    bridge = await signedInBridge(platform);
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
  });
  const script = (...answers: unknown[]) => platform.control('model-script', { answers });
  const sent = async () => (await platform.requests('model-image')).map((request) => JSON.parse(request.body));

  it('classifies, reads two pages, keeps repeated rows of one page and drops the repeat of the last row', async () => {
    const first = Array.from({ length: 40 }, (_, index) => statementRow(index, { closingBalance: 10000 - (index + 1) * 100 - ((index * (index + 1)) / 2) }));
    // Two genuine equal payments on one day.
    first[10] = { ...first[9], closingBalance: (first[9].closingBalance as number) - (first[9].amount as number) };
    for (let index = 11; index < 40; index += 1) first[index] = { ...first[index], closingBalance: (first[index - 1].closingBalance as number) - (first[index].amount as number) };
    const second = [first[39], ...Array.from({ length: 10 }, (_, index) => statementRow(40 + index)), { date: '20240131', narration: 'Closing Balance', amount: 5, direction: 'cr', closingBalance: null }];
    await script(completion({ result: 'bank_statement' }), page(first, true, { bankName: 'HDFC', openingBalance: 10000 }), page(second, false, { bankName: 'Other', currency: 'INR', closingBalance: 1 }));
    const result = await extractStatement(pdf);
    expect([result.docType, result.rows.length, result.incomplete, result.reconciliation.ok]).toEqual(['bank_statement', 50, undefined, true]);
    expect(result.rows.filter((entry) => entry.narration === 'UPI payee 9').length).toBe(2);
    expect(result.meta).toEqual({ bankName: 'HDFC', openingBalance: 10000, currency: 'INR', closingBalance: 1 });
    expect(new Set(result.rows.map((entry) => entry.id)).size).toBe(50);
    const requests = await sent();
    expect(requests.length).toBe(3);
    expect(requests[0].response_format).toMatchObject({ type: 'json_schema', json_schema: { name: 'docType', description: 'Document classification', strict: true } });
    expect(requests[1].response_format.json_schema.name).toBe('bankStatementPage');
    for (const request of requests) {
      expect('temperature' in request).toBe(false);
      expect(request.stream ?? false).toBe(false);
      expect(request.messages[1].content[1]).toEqual({ type: 'file', file: { filename: 'hdfc-jan.pdf', file_data: `data:application/pdf;base64,${pdf.dataBase64}` } });
    }
    expect(requests[0].messages[1].content[0].text).toBe('Classify this document. Filename: hdfc-jan.pdf');
    expect(requests[1].messages[1].content[0].text).toBe('Extract the next bank statement transactions.\nStart from the first transaction on the statement.');
    expect(requests[2].messages[1].content[0].text).toBe(`Extract the next bank statement transactions.\nContinue AFTER this last already-extracted row (do not repeat it): ${first[39].date} | DR ${first[39].amount} | ${first[39].narration}`);
  });

  it('sends a picture as an image and returns at once for an invoice', async () => {
    await script(completion({ result: 'invoice' }));
    const result = await extractStatement({ filename: 'bill.png', mediaType: 'image/png', dataBase64: 'iVBORw0KGgo=' });
    expect(result).toEqual({ docType: 'invoice', filename: 'bill.png', meta: {}, rows: [], reconciliation: { ok: true, issues: [] } });
    const [request] = await sent();
    expect(request.messages[1].content[1]).toEqual({ type: 'image_url', image_url: { url: 'data:image/png;base64,iVBORw0KGgo=' } });
  });

  it('stops after 25 pages of a statement that always has more, and says so', async () => {
    const pages = Array.from({ length: maxPages }, (_, index) => page(Array.from({ length: 40 }, (_, row) => statementRow(index * 40 + row)), true));
    await script(completion({ result: 'bank_statement' }), ...pages);
    const result = await extractStatement(pdf);
    expect([(await sent()).length, result.rows.length, result.incomplete?.afterPage]).toEqual([26, 1000, 25]);
  }, 60_000);

  it.each([
    ['a page that repeats only rows already seen', [page([statementRow(1), statementRow(2)], true), page([statementRow(2)], true)], 2, undefined],
    ['a short last page', [page([statementRow(1)], false)], 1, undefined],
    ['an unreadable later page', [page([statementRow(1)], true), { message: { role: 'assistant', content: 'not json' }, finish: 'stop' }], 1, { afterPage: 1, reason: 'the model returned no readable page' }],
  ])('%s ends the reading', async (_, pages, rows, incomplete) => {
    await script(completion({ result: 'credit_card_statement' }), ...pages);
    const result = await extractStatement(pdf);
    expect([result.docType, result.rows.length, result.incomplete]).toEqual(['credit_card_statement', rows, incomplete]);
    expect((await sent())[1].response_format.json_schema.name).toBe('creditCardStatementPage');
  });

  it('keeps the rows so far when a later page fails after the retries', async () => {
    const waits = skipBackOffWaits();
    const failing = { status: 500, body: 'upstream down', contentType: 'text/plain' };
    await script(completion({ result: 'bank_statement' }), page([statementRow(1)], true), failing, failing, failing);
    const result = await extractStatement(pdf);
    expect([result.rows.length, result.incomplete?.afterPage, waits.length]).toEqual([1, 1, 2]);
    expect(result.incomplete?.reason).toMatch(/upstream down|500|Internal Server Error/);
  });

  it('fails on an unreadable first page with the quoted message', async () => {
    await script(completion({ result: 'bank_statement' }), { message: { role: 'assistant', content: 'sorry' }, finish: 'stop' });
    await expect(extractStatement(pdf)).rejects.toThrow(noStructuredOutputText);
  });
});

// Row-shaped helpers used in another suite stay consistent with the predicates.
describe('already in TallyPrime', () => {
  it('is a duplicate not overridden', () => {
    expect(isAlreadyInTally(row({ duplicateOf: null }))).toBe(false);
    expect(isAlreadyInTally(row({ duplicateOf: { voucherId: 'v' } }))).toBe(true);
  });
});
