import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, signedInBridge, startPlatformDouble } from '../testing/platform-double';
import type { ChatToolRun, TurnAttachment } from './chat-tools';
import type { StatementExtraction, StatementRow } from '../statements/statement-extraction';
import { extractBankStatementTool, getStatementArtifactTool, mappingMessage, noActiveStatementText, noAttachmentText, pickAttachment, statementTools } from './statement-tools';
import { summarizeStatement } from '../statements/statement-extraction';

const file = (filename: string, documentId?: string): TurnAttachment => ({ filename, mediaType: 'application/pdf', dataBase64: Buffer.from(`%PDF ${filename}`).toString('base64'), ...(documentId ? { documentId } : {}) });
const row = (fields: Partial<StatementRow> = {}): StatementRow => ({ id: 'r', date: '20240105', narration: 'NEFT', amount: 10, direction: 'dr', closingBalance: null, flagged: false, counterpartyLedger: null, ...fields });
const statement = (fields: Partial<StatementExtraction> = {}): StatementExtraction => ({
  docType: 'bank_statement',
  filename: 'hdfc-jan.pdf',
  meta: {},
  rows: [row()],
  reconciliation: { ok: true, issues: [] },
  company: 'ACME',
  csvPath: '/x/hdfc-jan-1.csv',
  ...fields,
});

describe('the statement tools', () => {
  it('both write, so both wait for a card', () => {
    expect(statementTools.map((tool) => [tool.name, tool.changes])).toEqual([
      ['extract_bank_statement', true],
      ['get_statement_artifact', true],
    ]);
  });

  it('picks the named attachment ignoring case, else the first', () => {
    const files = [file('a.pdf'), file('Second.PDF')];
    expect(pickAttachment([], 'a.pdf')).toBeNull();
    expect(pickAttachment(files, ' second.pdf ')?.filename).toBe('Second.PDF');
    expect(pickAttachment(files, 'missing.pdf')?.filename).toBe('a.pdf');
    expect(pickAttachment(files)?.filename).toBe('a.pdf');
  });

  it.each([
    ['ready to post', statement({ bankLedger: 'HDFC', rows: [row({ counterpartyLedger: 'Rent' }), row()] }), 'Ready to post 1 mapped row(s) for company "ACME" via account ledger "HDFC" (1 unmapped, 0 already in Tally skipped). Pass postableRows to post_bank_vouchers. CSV: /x/hdfc-jan-1.csv.'],
    ['every mapped row already in TallyPrime', statement({ bankLedger: 'HDFC', rows: [row({ counterpartyLedger: 'Rent', duplicateOf: { voucherId: 'v' } })] }), 'Nothing left to post — 1 row(s) already in Tally (1 mapped). Override in the panel to post anyway. CSV: /x/hdfc-jan-1.csv.'],
    ['nothing mapped', statement({ bankLedger: 'HDFC', rows: [row(), row()] }), 'No counterparties mapped yet (2 rows). Map at least one row in the panel, then retry.'],
    ['everything posted', statement({ bankLedger: 'HDFC', rows: [row({ counterpartyLedger: 'Rent', postStatus: 'ok' })] }), 'Nothing left to post (1 mapped, already posted or empty). CSV: /x/hdfc-jan-1.csv.'],
    ['no account ledger', statement({ bankLedger: null, csvPath: undefined }), 'Pick an account ledger in the panel first. Mapped 0/1. CSV: (none).'],
  ])('get_statement_artifact says: %s', (_, artifact, message) => {
    expect(mappingMessage(summarizeStatement(artifact))).toBe(message);
  });

  describe('with the back end', () => {
    let bridge: FakeBridge;
    beforeEach(() => {
      bridge = new FakeBridge().install();
      bridge.answer('write_statement_csv', ({ destPath }: { destPath: string | null }) => ({ path: destPath ?? '/x/new.csv', rowCount: 1, byteSize: 1 }));
      bridge.answer('document_save_statement', { id: 'doc-1' });
      vi.spyOn(console, 'error').mockImplementation(() => {});
    });
    afterEach(() => {
      vi.restoreAllMocks();
      bridge.uninstall();
    });
    const run = (extra: Partial<ChatToolRun> = {}): ChatToolRun => ({ company: 'ACME', attachments: [], toolCallId: 'c', ...extra });

    it('extract_bank_statement without an attachment fails with the quoted text', async () => {
      await expect(extractBankStatementTool.execute({}, run())).rejects.toThrow(noAttachmentText);
    });

    it('get_statement_artifact without an active statement says so', async () => {
      for (const active of [null, statement({ docType: 'invoice', rows: [] }), { docType: 'bank_statement' }]) {
        expect(await getStatementArtifactTool.execute({}, run({ getActiveStatement: () => active }))).toEqual({ active: false, message: noActiveStatementText });
      }
    });

    it('get_statement_artifact re-saves the mapping into the same CSV and hands it to the host', async () => {
      const handed: unknown[] = [];
      const result = (await getStatementArtifactTool.execute({}, run({ getActiveStatement: () => statement({ bankLedger: 'HDFC', rows: [row({ counterpartyLedger: 'Rent' })] }), onExtractionResult: (value) => handed.push(value) }))) as Record<string, unknown>;
      expect(bridge.callsOf('write_statement_csv')[0]).toMatchObject({ destPath: '/x/hdfc-jan-1.csv', rows: [['20240105', 'NEFT', '10', 'dr', '', 'Rent', 'ACME', 'HDFC']] });
      expect([result.active, result.readyToPost, result.artifact]).toEqual([true, true, { kind: 'statement_csv', path: '/x/hdfc-jan-1.csv', company: 'ACME' }]);
      expect(handed.length).toBe(1);
    });
  });
});

// ---- The tool on the platform double ---------------------------------------------------------

const completion = (value: unknown) => ({ message: { role: 'assistant', content: JSON.stringify(value) }, finish: 'stop' });
const pageRow = (index: number) => ({ date: '20240110', narration: `Payee ${index}`, amount: 10 + index, direction: 'dr', closingBalance: null });
const page = (rows: unknown[], hasMore: boolean) => completion({ meta: {}, rows, hasMore });

describeWithPlatformDouble('extract_bank_statement against the platform double', () => {
  let platform: PlatformDouble;
  let bridge: FakeBridge;
  beforeAll(async () => {
    platform = await startPlatformDouble();
  });
  afterAll(() => platform.stop());
  beforeEach(async () => {
    bridge = await signedInBridge(platform);
    bridge.answer('write_statement_csv', ({ filename }: { filename?: string }) => ({ path: `/data/statement-extracts/${filename}-1.csv`, rowCount: 1, byteSize: 1 }));
    bridge.answer('document_save_statement', { id: 'doc-saved' });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
  });
  const script = (...answers: unknown[]) => platform.control('model-script', { answers });

  it('reads the second attachment named in other letter case, saves it with the chat company and its document', async () => {
    await script(completion({ result: 'bank_statement' }), page([pageRow(1), pageRow(2)], false));
    const handed: StatementExtraction[] = [];
    const attachments = [file('first.pdf', 'doc-a'), file('HDFC-Jan.pdf', 'doc-b')];
    const result = (await extractBankStatementTool.execute({ filename: 'hdfc-jan.PDF' }, { company: ' ACME ', attachments, toolCallId: 'c', onExtractionResult: (value) => handed.push(value as StatementExtraction) })) as Record<string, unknown>;
    const [request] = (await platform.requests('model-image')).map((entry) => JSON.parse(entry.body));
    expect(request.messages[1].content[0].text).toBe('Classify this document. Filename: HDFC-Jan.pdf');
    expect(bridge.callsOf('write_statement_csv')[0]).toMatchObject({ filename: 'HDFC-Jan', destPath: null });
    expect(bridge.callsOf('document_save_statement')[0]).toMatchObject({ documentId: 'doc-b', company: 'ACME', csvPath: '/data/statement-extracts/HDFC-Jan-1.csv' });
    expect(result.message).toBe(
      'Extracted 2 rows (bank_statement) for company "ACME". CSV artifact: /data/statement-extracts/HDFC-Jan-1.csv. Mapping panel opened — user must pick bank ledger + counterparties. Then call get_statement_artifact before posting.',
    );
    expect([result.rowCount, result.company, result.bankLedger, result.artifact]).toEqual([2, 'ACME', null, { kind: 'statement_csv', path: '/data/statement-extracts/HDFC-Jan-1.csv', company: 'ACME' }]);
    expect(handed.map((entry) => [entry.documentId, entry.csvPath])).toEqual([['doc-b', '/data/statement-extracts/HDFC-Jan-1.csv']]);
  });

  it('hands a file that is no statement to the host without saving it', async () => {
    await script(completion({ result: 'invoice' }));
    const handed: unknown[] = [];
    const result = await extractBankStatementTool.execute({}, { company: null, attachments: [file('bill.pdf')], toolCallId: 'c', onExtractionResult: (value) => handed.push(value) });
    expect(result).toEqual({ docType: 'invoice', company: null, message: 'Document classified as invoice. Statement mapping panel was not opened.' });
    expect(handed).toMatchObject([{ docType: 'invoice', rows: [] }]);
    expect(bridge.callsOf('write_statement_csv')).toEqual([]);
  });

  it('writes only the CSV for a chat without company or document, and says where the reading stopped', async () => {
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((handler: () => void) => queueMicrotask(handler)) as unknown as typeof setTimeout);
    const failing = { status: 500, body: 'upstream down', contentType: 'text/plain' };
    await script(completion({ result: 'bank_statement' }), page([pageRow(1)], true), failing, failing, failing);
    const result = (await extractBankStatementTool.execute({}, { company: null, attachments: [file('jan.pdf')], toolCallId: 'c' })) as Record<string, unknown>;
    expect(bridge.callsOf('document_save_statement')).toEqual([]);
    expect(result.message).toMatch(/^Extracted 1 rows \(bank_statement\) for company "\(none\)"\. CSV artifact: \/data\/statement-extracts\/jan-1\.csv\. .* Extraction stopped after page 1: .+\. Later rows may be missing\.$/);
  });

  it('a stop while page 3 is read fails the tool and writes nothing', async () => {
    const controller = new AbortController();
    let requests = 0;
    vi.spyOn(console, 'info').mockImplementation((line: unknown) => {
      if (line === '[inference] request' && ++requests === 4) controller.abort();
    });
    await script(completion({ result: 'bank_statement' }), page([pageRow(1)], true), page([pageRow(2)], true), page([pageRow(3)], false));
    await expect(extractBankStatementTool.execute({}, { company: 'ACME', attachments: [file('jan.pdf')], toolCallId: 'c', abortSignal: controller.signal })).rejects.toThrow();
    expect(requests).toBe(4);
    expect(bridge.callsOf('write_statement_csv')).toEqual([]);
  });
});
