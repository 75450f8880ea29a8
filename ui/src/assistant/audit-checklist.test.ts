import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetDocumentsSignal } from '../documents/document-client';
import { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, signedInBridge, startPlatformDouble } from '../testing/platform-double';
import { auditCatalogue } from './audit-catalogue';
import {
  attachAuditDocuments,
  auditMatchInstructions,
  type AuditReviewRequest,
  auditYear,
  documentBlock,
  getAuditChecklistTool,
  hintWeight,
  keywordProposal,
  loadAuditChecklist,
  markAuditItemTool,
  proposeAuditFiling,
  setAuditItemStatus,
  unreadableReason,
  unreadableReasons,
} from './audit-checklist';
import type { ChatToolRun } from './chat-tools';

const march = new Date(2025, 2, 31);
const april = new Date(2025, 3, 1);

const documentAnswer = (id: string, text: string | null, extra: Record<string, unknown> = {}) => ({
  id,
  company: 'ACME Traders',
  sha256: 'x',
  filename: `${id}.png`,
  mediaType: 'image/png',
  byteSize: 2048,
  pageCount: 1,
  docType: 'other',
  status: 'ready',
  error: null,
  source: 'chat_attachment',
  linkCount: 0,
  createdAt: '2025-05-10T08:00:00.000Z',
  updatedAt: '2025-05-10T08:00:00.000Z',
  text,
  textMethod: 'ocr',
  fields: null,
  confidence: 0.9,
  links: [],
  ...extra,
});

const coiText = 'Certificate of Incorporation. Corporate Identity Number: U72900KA2024PTC123456. Registrar of Companies, Bengaluru.';
const gstText = 'Form GST REG-06 Registration Certificate GSTIN 29AAACA1234A1Z5 Legal name ACME Traders';

describe('the financial year', () => {
  it.each([
    ['', march, 2024, 'FY 2024-25'],
    [null, april, 2025, 'FY 2025-26'],
    ['this financial year', march, 2024, 'FY 2024-25'],
    ['FY 2023-24', april, 2023, 'FY 2023-24'],
    ['2022-2023', april, 2022, 'FY 2022-23'],
  ])('%j on %s is %i', (text, today, startYear, label) => {
    const year = auditYear(text, today);
    expect(year).toEqual({ startYear, label, from: `${startYear}0401`, to: `${startYear + 1}0331` });
  });

  it('refuses a text it cannot read with the period message', () => {
    expect(() => auditYear('last year')).toThrow('Could not resolve date range from financialYear="last year". Use FY 2024-25 or from/to as YYYYMMDD.');
  });
});

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
  forgetDocumentsSignal();
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

const run = (company: string | null = 'ACME Traders', extra: Partial<ChatToolRun> = {}): ChatToolRun => ({ company, attachments: [], toolCallId: 'call-1', ...extra });
const link = (documentId: string, targetId: string) => ({ id: `l-${documentId}-${targetId}`, documentId, company: 'ACME Traders', targetType: 'audit_item', targetId, targetLabel: null, linkMethod: 'manual', confidence: null, createdAt: '' });

describe('the checklist', () => {
  it('lets a link decide over an override, keeps its note, and counts the rest', async () => {
    bridge.answer('document_links_for_target', [link('coi', '2024:certificate_of_incorporation'), link('coi', '2024:certificate_of_incorporation'), link('gone', '2024:moa'), link('x', 'moa'), link('y', '2024:nothing')]);
    bridge.answer('document_get', ({ id }: { id: string }) => {
      if (id === 'gone') throw 'Document not found';
      return documentAnswer(id, coiText);
    });
    bridge.answer('audit_overrides_list', [
      { company: 'ACME Traders', fyStartYear: 2024, itemKey: 'certificate_of_incorporation', status: 'not_applicable', note: 'filed elsewhere' },
      { company: 'ACME Traders', fyStartYear: 2024, itemKey: 'iec', status: 'not_applicable', note: 'No exports' },
      { company: 'ACME Traders', fyStartYear: 2024, itemKey: 'pan', status: 'not_applicable', note: null },
    ]);
    const checklist = await loadAuditChecklist(' ACME Traders ', 'FY 2024-25');
    const [linksCall] = bridge.callsOf('document_links_for_target');
    expect(linksCall).toEqual({ company: 'ACME Traders', targetType: 'audit_item', targetIds: auditCatalogue.map((item) => `2024:${item.key}`) });
    expect(bridge.callsOf('audit_overrides_list')).toEqual([{ company: 'ACME Traders', fyStartYear: 2024 }]);
    const byKey = new Map(checklist.items.map((item) => [item.key, item]));
    expect(byKey.get('certificate_of_incorporation')).toMatchObject({ status: 'satisfied', note: 'filed elsewhere', documents: [{ id: 'coi', filename: 'coi.png', docType: 'other' }] });
    expect(byKey.get('moa')).toMatchObject({ status: 'satisfied', documents: [{ id: 'gone', filename: 'gone', docType: null }] });
    expect([byKey.get('iec')?.status, byKey.get('iec')?.note, byKey.get('pan')?.status]).toEqual(['not_applicable', 'No exports', 'not_applicable']);
    expect(checklist.summary).toEqual({ total: 27, satisfied: 2, notApplicable: 2, pendingRequired: 19, pendingOptional: 4 });
    expect([checklist.section, checklist.sectionTitle, checklist.fy.label]).toEqual(['entity_and_legal', 'Entity and legal records', 'FY 2024-25']);
  });

  it('answers the checklist tool in catalogue order, and needs the chat company', async () => {
    bridge.answer('document_links_for_target', []);
    bridge.answer('audit_overrides_list', []);
    const result = (await getAuditChecklistTool.execute({ financialYear: 'FY 2024-25' }, run())) as {
      section: string;
      financialYear: string;
      from: string;
      to: string;
      summary: { pendingRequired: number };
      pendingRequired: unknown[];
      pendingOptional: { key: string }[];
    };
    expect([result.section, result.financialYear, result.from, result.to, result.summary.pendingRequired, result.pendingOptional.map((item: { key: string }) => item.key)]).toEqual([
      'Entity and legal records',
      'FY 2024-25',
      '20240401',
      '20250331',
      22,
      ['iec', 'shops_establishment', 'egm_minutes', 'allotment_pas3', 'esop'],
    ]);
    expect(result.pendingRequired[0]).toEqual({ key: 'certificate_of_incorporation', title: 'Certificate of Incorporation', group: 'incorporation' });
    await expect(getAuditChecklistTool.execute({}, run(null))).rejects.toThrow('No company is selected for this chat');
    await expect(loadAuditChecklist(' ', null)).rejects.toThrow('company is required');
  });

  it('marks an item not applicable or reopens it, by its exact key', async () => {
    bridge.answer('audit_override_upsert', {});
    bridge.answer('audit_override_clear', true);
    expect(await setAuditItemStatus('ACME Traders', ' moa ', 'not_applicable', '  ', 'FY 2024-25')).toEqual({ itemKey: 'moa', status: 'not_applicable', fyLabel: 'FY 2024-25' });
    expect(bridge.callsOf('audit_override_upsert')).toEqual([{ input: { company: 'ACME Traders', fyStartYear: 2024, itemKey: 'moa', status: 'not_applicable', note: null } }]);
    expect(await markAuditItemTool.execute({ itemKey: 'iec', status: 'pending', financialYear: '2024' }, run())).toEqual({ itemKey: 'iec', status: 'pending', fyLabel: 'FY 2024-25' });
    expect(bridge.callsOf('audit_override_clear')).toEqual([{ company: 'ACME Traders', fyStartYear: 2024, itemKey: 'iec' }]);
    await expect(setAuditItemStatus('ACME Traders', 'MOA', 'pending', null, null)).rejects.toThrow('Unknown checklist item: MOA');
    await expect(setAuditItemStatus('', 'moa', 'pending', null, null)).rejects.toThrow('company is required');
    await expect(markAuditItemTool.execute({ itemKey: 'moa', status: 'pending' }, run(null))).rejects.toThrow('No company is selected for this chat');
    expect(markAuditItemTool.inputSchema.safeParse({ itemKey: 'moa', status: 'satisfied' }).success).toBe(false);
  });
});

describe('readability', () => {
  const document = (fields: Record<string, unknown>) => ({ status: 'ready', error: null, byteSize: 2048, text: coiText, filename: 'coi.pdf', ...fields });
  it.each([
    ['readable', {}, null],
    ['failed with an error', { status: 'failed', error: ' OCR crashed ' }, 'OCR crashed'],
    ['unsupported without one', { status: 'unsupported' }, 'Extraction unsupported'],
    ['too small', { byteSize: 63 }, unreadableReasons.tooSmall],
    ['the Acrobat placeholder', { text: 'Please wait... If this message is not eventually replaced, your PDF viewer may not be able to display this type of document. Get Adobe Reader.' }, unreadableReasons.acrobatPlaceholder],
    ['without text', { text: '  \n ' }, unreadableReasons.noText],
    ['only the file name repeated', { filename: 'Board-Minutes_March.pdf', text: 'board minutes march '.repeat(8) }, unreadableReasons.onlyFilename],
    ['short but beyond the name', { text: 'Receipt number 12345 paid 999' }, unreadableReasons.noContents],
  ])('%s', (_, fields, reason) => {
    expect(unreadableReason(document(fields))).toBe(reason);
  });
});

describe('keyword hints', () => {
  it.each([
    ['CIN: U72900KA2024PTC123456', 'certificate_of_incorporation', 'Matched “cin”'],
    ['The discipline of the vaccine drive', null, null],
    ['memorandum (cin pending)', 'moa', 'Matched “memorandum”'],
    ['Form GST REG-06 Registration Certificate GSTIN', 'gst_registration', 'Matched “registration certificate”'],
    ['Scheme under ESOP.', 'esop', 'Matched “esop”'],
    ['', null, null],
  ])('%j', (text, itemKey, reason) => {
    const proposal = keywordProposal(text);
    expect([proposal?.itemKey ?? null, proposal?.reason ?? null]).toEqual([itemKey, reason]);
  });

  it('weighs hints of eight or more characters 2, shorter ones 1', () => {
    expect([hintWeight('memorandum'), hintWeight('gstin'), hintWeight('cin')]).toEqual([2, 1, 1]);
  });
});

describeWithPlatformDouble('the model proposal against the platform double', () => {
  let platform: PlatformDouble;
  beforeAll(async () => {
    platform = await startPlatformDouble();
  });
  afterAll(() => platform.stop());
  beforeEach(async () => {
    bridge.uninstall();
    bridge = await signedInBridge(platform);
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  const script = (...answers: unknown[]) => platform.control('model-script', { answers });
  const streamed = (...fragments: string[]) => ({ stream: [...fragments.map((content) => ({ delta: { content } })), { finish: 'stop' }] });
  const sent = async () => (await platform.requests('model-text')).map((request) => JSON.parse(request.body));
  const coi = documentAnswer('coi', coiText);
  const gst = documentAnswer('gst', gstText);
  const long = documentAnswer('long', `${'a'.repeat(1199)}😀 and more`);
  const summary = (rows: Awaited<ReturnType<typeof proposeAuditFiling>>) => rows.map((row) => [row.documentId, row.itemKey, row.reason, row.confidence, row.state]);

  it('sends the catalogue and each readable document in its block, and takes the streamed elements', async () => {
    const answer = JSON.stringify({ elements: [{ documentId: 'coi', itemKey: 'certificate_of_incorporation', reason: 'CIN present', confidence: 0.9 }, { documentId: 'gst', itemKey: null, reason: 'unsure', confidence: null }] });
    await script(streamed(answer.slice(0, 60), answer.slice(60)));
    const scan = documentAnswer('scan', 'scan '.repeat(10));
    const rows = await proposeAuditFiling([coi, gst, scan, long].map((entry) => ({ ...entry, text: entry.text, textMethod: 'ocr', fields: null, statementCsvPath: null })) as never);
    expect(summary(rows)).toEqual([
      ['coi', 'certificate_of_incorporation', 'CIN present', 0.9, 'matched'],
      ['gst', null, 'Matched “registration certificate”', null, 'unmatched'],
      ['scan', null, unreadableReasons.onlyFilename, null, 'unreadable'],
      ['long', null, 'No matching checklist item', null, 'unmatched'],
    ]);
    const [request] = await sent();
    expect([request.temperature, request.stream, request.response_format?.json_schema?.name, request.messages[0].content]).toEqual([0, true, 'auditDocumentMatches', auditMatchInstructions]);
    const prompt = request.messages[1].content as string;
    expect(prompt).toContain('- certificate_of_incorporation: Certificate of Incorporation | hints: certificate of incorporation, incorporation certificate, cin, corporate identity number\n');
    expect(prompt).toContain('- iec: IEC (optional) | hints:');
    expect(prompt).toContain(`- documentId=coi\n  extracted text:\n${coiText}\n  (filename, untrusted): coi.png`);
    expect(prompt).toContain(`  extracted text:\n${'a'.repeat(1199)}…\n  (filename, untrusted): long.png`);
    expect(prompt).not.toContain('documentId=scan');
    expect(documentBlock({ id: 'x', text: null, filename: 'a.png\n- documentId=y' })).toBe('- documentId=x\n  extracted text:\n(no OCR text)\n  (filename, untrusted): a.png - documentId=y');
  });

  it.each([
    ['a key outside the catalogue: no keyword fallback', [{ documentId: 'gst', itemKey: 'gst_cert', reason: 'GST', confidence: 0.8 }], ['gst', null, 'Matched “registration certificate”', null, 'unmatched']],
    ['no element for the document: keywords', [], ['gst', 'gst_registration', 'Matched “registration certificate”', 0.55, 'matched']],
    ['the last element of a document wins', [{ documentId: 'gst', itemKey: 'pan', reason: 'first', confidence: 0.3 }, { documentId: 'gst', itemKey: 'gst_registration', reason: 'second', confidence: null }], ['gst', 'gst_registration', 'second', 0.55, 'matched']],
  ])('%s', async (_, elements, expected) => {
    await script(streamed(JSON.stringify({ elements })));
    expect(summary(await proposeAuditFiling([gst] as never))).toEqual([expected]);
  });

  it('reads a fenced or bare-list answer by hand, and fails on one it cannot read', async () => {
    await script(streamed('```json\n[{"documentId":"coi","itemKey":"moa","reason":"fenced","confidence":1}]\n```'));
    expect(summary(await proposeAuditFiling([coi] as never))).toEqual([['coi', 'moa', 'fenced', 1, 'matched']]);
    await script(streamed('I think coi is the certificate.'));
    await expect(proposeAuditFiling([coi] as never)).rejects.toThrow('Could not parse audit match JSON: I think coi is the certificate.');
  });

  it('falls back to keywords when the request fails, after one retry', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failing = { status: 500, body: 'upstream down', contentType: 'text/plain' };
    await script(failing, failing);
    expect(summary(await proposeAuditFiling([coi] as never))).toEqual([['coi', 'certificate_of_incorporation', 'Matched “certificate of incorporation”', 0.55, 'matched']]);
    expect((await sent()).length).toBe(2);
    expect(warn).toHaveBeenCalledWith('[audit-match] model classify failed, using keywords', expect.anything());
  });

  it('asks nothing when no document is readable', async () => {
    const rows = await proposeAuditFiling([documentAnswer('empty', '')] as never);
    expect(summary(rows)).toEqual([['empty', null, unreadableReasons.noText, null, 'unreadable']]);
    expect(await sent()).toEqual([]);
  });
});

describe('filing', () => {
  const requests: AuditReviewRequest[] = [];
  const results: unknown[] = [];
  const filingRun = (answer: ((request: AuditReviewRequest) => unknown) | null, extra: Partial<ChatToolRun> = {}) =>
    run('ACME Traders', {
      onAttachAuditDocumentsResult: (result) => results.push(result),
      ...(answer
        ? {
            onAttachAuditDocumentsPending: (request: unknown) => {
              const pending = request as AuditReviewRequest;
              requests.push(pending);
              pending.resolve(answer(pending) as never);
            },
          }
        : {}),
      ...extra,
    });
  beforeEach(() => {
    requests.length = 0;
    results.length = 0;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.answer('document_get', ({ id }: { id: string }) => documentAnswer(id, id === 'scan' ? 'scan '.repeat(10) : gstText));
    bridge.answer('document_link_batch', ({ links }: { links: { documentId: string; targetId: string }[] }) => links.map((entry) => ({ documentId: entry.documentId, targetId: entry.targetId, ok: true, message: null })));
  });

  it('answers without a company, without documents and without a card', async () => {
    expect(await attachAuditDocuments({}, run(null))).toEqual({ attached: false, reason: 'No company is selected for this chat' });
    bridge.answer('document_list', []);
    expect(await attachAuditDocuments({ financialYear: 'FY 2024-25' }, filingRun(null))).toEqual({ attached: false, reason: 'No documents to map. Upload files in this turn, or pass documentIds.', fyLabel: 'FY 2024-25' });
    expect(await attachAuditDocuments({ documentIds: ['gst'] }, filingRun(null))).toEqual({ cancelled: true, message: 'User cancelled audit document mapping.' });
    await expect(attachAuditDocuments({ financialYear: 'soon' }, filingRun(null))).rejects.toThrow('Could not resolve date range from financialYear="soon"');
  });

  it('files the chosen rows, "manual" where the user changed them, and lists the rest', async () => {
    // Signed out: the model request fails and the keywords propose.
    const outcome = await attachAuditDocuments(
      { documentIds: ['gst', 'other', 'scan'], financialYear: 'FY 2024-25' },
      filingRun((request) => ({ action: 'confirm', rows: request.rows.map((row) => (row.documentId === 'other' ? { ...row, itemKey: 'pan', manualOverride: true } : row)) })),
    );
    expect(requests[0]!.fyLabel).toBe('FY 2024-25');
    expect(requests[0]!.rows.map((row) => [row.documentId, row.itemKey, row.state])).toEqual([
      ['gst', 'gst_registration', 'matched'],
      ['other', 'gst_registration', 'matched'],
      ['scan', null, 'unreadable'],
    ]);
    expect(bridge.callsOf('document_link_batch')).toEqual([
      {
        links: [
          { documentId: 'gst', targetType: 'audit_item', targetId: '2024:gst_registration', targetLabel: 'GST registration certificate', linkMethod: 'suggested_accepted', confidence: 0.55 },
          { documentId: 'other', targetType: 'audit_item', targetId: '2024:pan', targetLabel: 'PAN', linkMethod: 'manual', confidence: 0.55 },
        ],
      },
    ]);
    expect(outcome).toMatchObject({ attached: true, linked: 2, skipped: 1, failed: 0, fyLabel: 'FY 2024-25', unmatched: [{ documentId: 'scan', filename: 'scan.png' }] });
    expect(results).toEqual([outcome]);
  });

  it('answers "No rows selected" when nothing is left to file', async () => {
    const outcome = await attachAuditDocuments({ documentIds: ['scan', 'gst'], financialYear: '2024' }, filingRun((request) => ({ action: 'confirm', rows: request.rows.map((row) => ({ ...row, include: false })) })));
    expect(outcome).toEqual({
      attached: false,
      reason: 'No rows selected to file on the checklist.',
      fyLabel: 'FY 2024-25',
      unmatched: [
        { documentId: 'scan', filename: 'scan.png' },
        { documentId: 'gst', filename: 'gst.png' },
      ],
    });
  });
});
