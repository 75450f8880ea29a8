import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import {
  deleteDocument,
  deleteDocuments,
  documentQueueStatus,
  documentsVersion,
  exportDocumentsZip,
  forgetDocumentsSignal,
  getDocument,
  getDocumentStrict,
  getStatement,
  importDocumentBytes,
  importDocumentPaths,
  linkDocument,
  linkDocuments,
  linkedTargetIds,
  linksForTarget,
  listDocuments,
  listDocumentsStrict,
  readDocumentBase64,
  retryDocumentExtraction,
  revealDocument,
  revealDocumentInFolder,
  saveStatement,
  searchDocuments,
  searchDocumentsStrict,
  subscribeDocumentsChanged,
  syncStatementExtracts,
  toDocumentView,
  unlinkDocument,
  unlinkDocumentStrict,
} from './document-client';

const record = {
  id: 'doc-1',
  company: 'ACME Traders',
  sha256: 'ab',
  filename: 'bill.pdf',
  mediaType: 'application/pdf',
  byteSize: 10,
  pageCount: 1,
  docType: 'invoice',
  status: 'ready',
  error: null,
  source: 'drag_drop',
  linkCount: 0,
  createdAt: '2025-01-01T00:00:00Z',
  updatedAt: '2025-01-01T00:00:00Z',
};
const detail = { ...record, text: { content: 'Invoice 7', method: 'pdf_text' }, extraction: { fieldsJson: '{"vendorName":"Initech"}', confidence: 0.8 }, links: [] };
const view = toDocumentView(detail);
const link = { id: 'link-1', documentId: 'doc-1', company: 'ACME Traders', targetType: 'voucher', targetId: '9', targetLabel: 'P-7', linkMethod: 'manual', confidence: null, createdAt: '' };

// How an operation fails: lenient answers its fallback after a console warning, strict
// rejects with the back end's text, "logs, then rejects" does both.
type Failure = { fallback: unknown } | 'strict' | 'logs-then-rejects';

interface Row {
  name: string;
  run: () => Promise<unknown>;
  command: string;
  args: Record<string, unknown>;
  answer: unknown;
  result: unknown;
  failure: Failure;
  // Whether a success raises the documents-changed signal.
  signals: boolean;
}

const rows: Row[] = [
  {
    name: 'import paths',
    run: () => importDocumentPaths({ company: 'ACME Traders', paths: ['/tmp/a.pdf'], source: 'drag_drop' }),
    command: 'document_import_paths',
    args: { company: 'ACME Traders', paths: ['/tmp/a.pdf'], source: 'drag_drop' },
    answer: [record],
    result: [record],
    failure: 'logs-then-rejects',
    // An import that brought a document in tells the pages that list documents.
    signals: true,
  },
  {
    name: 'import bytes',
    run: () => importDocumentBytes({ company: 'ACME Traders', filename: 'a.pdf', mediaType: 'application/pdf', dataBase64: 'AA==', source: 'chat_attachment' }),
    command: 'document_import_bytes',
    args: { company: 'ACME Traders', filename: 'a.pdf', mediaType: 'application/pdf', dataBase64: 'AA==', source: 'chat_attachment' },
    answer: record,
    result: record,
    failure: { fallback: null },
    signals: true,
  },
  {
    name: 'list documents, dates from dateFrom/dateTo',
    run: () => listDocuments('ACME Traders', { status: 'ready', dateFrom: '2025-01-01', createdFrom: 'ignored', createdTo: '2025-02-01' }),
    command: 'document_list',
    args: { company: 'ACME Traders', filter: { status: 'ready', createdFrom: '2025-01-01', createdTo: '2025-02-01' } },
    answer: [record],
    result: [record],
    failure: { fallback: [] },
    signals: false,
  },
  {
    name: 'list documents without options',
    run: () => listDocuments('ACME Traders'),
    command: 'document_list',
    args: { company: 'ACME Traders', filter: { createdFrom: null, createdTo: null } },
    answer: [],
    result: [],
    failure: { fallback: [] },
    signals: false,
  },
  {
    name: 'list documents, strict',
    run: () => listDocumentsStrict('ACME Traders', { linked: false, createdFrom: 'not used', dateTo: '2025-02-01' }),
    command: 'document_list',
    args: { company: 'ACME Traders', filter: { docType: null, status: null, linked: false, createdFrom: null, createdTo: '2025-02-01' } },
    answer: [record],
    result: [record],
    failure: 'strict',
    signals: false,
  },
  { name: 'get document', run: () => getDocument('doc-1'), command: 'document_get', args: { id: 'doc-1' }, answer: detail, result: view, failure: { fallback: null }, signals: false },
  { name: 'get document, strict', run: () => getDocumentStrict('doc-1'), command: 'document_get', args: { id: 'doc-1' }, answer: detail, result: view, failure: 'strict', signals: false },
  { name: 'read file', run: () => readDocumentBase64('doc-1'), command: 'document_read_base64', args: { id: 'doc-1' }, answer: 'AA==', result: 'AA==', failure: { fallback: null }, signals: false },
  { name: 'delete', run: () => deleteDocument('doc-1'), command: 'document_delete', args: { id: 'doc-1' }, answer: null, result: true, failure: { fallback: false }, signals: true },
  {
    name: 'delete several',
    run: () => deleteDocuments(['doc-1', 'doc-2']),
    command: 'document_delete_batch',
    args: { ids: ['doc-1', 'doc-2'] },
    answer: { deleted: 1, missing: 1 },
    result: { deleted: 1, missing: 1 },
    failure: 'strict',
    signals: true,
  },
  {
    name: 'delete several of which none existed',
    run: () => deleteDocuments(['gone']),
    command: 'document_delete_batch',
    args: { ids: ['gone'] },
    answer: { deleted: 0, missing: 1 },
    result: { deleted: 0, missing: 1 },
    failure: 'strict',
    signals: false,
  },
  {
    name: 'export to ZIP',
    run: () => exportDocumentsZip(['doc-1'], '/tmp/out.zip'),
    command: 'document_export_zip',
    args: { ids: ['doc-1'], destPath: '/tmp/out.zip' },
    answer: { path: '/tmp/out.zip', fileCount: 1, byteSize: 20 },
    result: { path: '/tmp/out.zip', fileCount: 1, byteSize: 20 },
    failure: 'strict',
    signals: false,
  },
  { name: 'open file', run: () => revealDocument('doc-1'), command: 'document_reveal', args: { id: 'doc-1' }, answer: null, result: true, failure: { fallback: false }, signals: false },
  { name: 'show in folder', run: () => revealDocumentInFolder('doc-1'), command: 'document_reveal_in_dir', args: { id: 'doc-1' }, answer: null, result: true, failure: { fallback: false }, signals: false },
  {
    name: 'search',
    run: () => searchDocuments('ACME Traders', 'initech'),
    command: 'document_search',
    args: { company: 'ACME Traders', query: 'initech', limit: 50 },
    answer: [{ document: record, snippet: '<b>Initech</b>' }],
    result: [{ document: record, snippet: '<b>Initech</b>' }],
    failure: { fallback: [] },
    signals: false,
  },
  {
    name: 'search, strict',
    run: () => searchDocumentsStrict('ACME Traders', 'initech'),
    command: 'document_search',
    args: { company: 'ACME Traders', query: 'initech', limit: 20 },
    answer: [],
    result: [],
    failure: 'strict',
    signals: false,
  },
  { name: 'unlink', run: () => unlinkDocument('link-1'), command: 'document_unlink', args: { linkId: 'link-1' }, answer: null, result: true, failure: { fallback: false }, signals: false },
  { name: 'unlink, strict', run: () => unlinkDocumentStrict('link-1'), command: 'document_unlink', args: { linkId: 'link-1' }, answer: null, result: null, failure: 'strict', signals: false },
  { name: 'retry extraction', run: () => retryDocumentExtraction('doc-1'), command: 'document_retry', args: { id: 'doc-1' }, answer: null, result: true, failure: { fallback: false }, signals: false },
  {
    name: 'save statement, absent values null',
    run: () => saveStatement({ company: 'ACME Traders', csvPath: '/data/s.csv' }),
    command: 'document_save_statement',
    args: { documentId: null, company: 'ACME Traders', filename: null, csvPath: '/data/s.csv', extractionJson: null, docType: null },
    answer: record,
    result: record,
    failure: { fallback: null },
    signals: false,
  },
  {
    name: 'get statement',
    run: () => getStatement('doc-1'),
    command: 'document_get_statement',
    args: { id: 'doc-1' },
    answer: { documentId: 'doc-1', csvPath: '/data/s.csv', extractionJson: null },
    result: { documentId: 'doc-1', csvPath: '/data/s.csv', extractionJson: null },
    failure: { fallback: null },
    signals: false,
  },
  {
    name: 'sync statement files',
    run: () => syncStatementExtracts('ACME Traders'),
    command: 'document_sync_statement_extracts',
    args: { company: 'ACME Traders' },
    answer: [record],
    result: [record],
    failure: { fallback: [] },
    signals: false,
  },
  {
    name: 'queue status',
    run: () => documentQueueStatus(),
    command: 'document_queue_status',
    args: {},
    answer: { queued: 2, processing: 1, failed: 0, message: null },
    result: { queued: 2, processing: 1, failed: 0, message: null },
    failure: { fallback: { queued: 0, processing: 0, failed: 0 } },
    signals: false,
  },
  {
    name: 'links for target',
    run: () => linksForTarget('ACME Traders', 'voucher', ['9']),
    command: 'document_links_for_target',
    args: { company: 'ACME Traders', targetType: 'voucher', targetIds: ['9'] },
    answer: [link],
    result: [link],
    failure: 'strict',
    signals: false,
  },
  {
    name: 'linked target ids',
    run: () => linkedTargetIds('ACME Traders', 'voucher'),
    command: 'document_linked_target_ids',
    args: { company: 'ACME Traders', targetType: 'voucher' },
    answer: ['9', 'P-7'],
    result: ['9', 'P-7'],
    failure: 'strict',
    signals: false,
  },
  {
    name: 'link, confidence null when absent',
    run: () => linkDocument({ documentId: 'doc-1', targetType: 'voucher', targetId: '9', targetLabel: 'P-7', linkMethod: 'manual' }),
    command: 'document_link',
    args: { documentId: 'doc-1', targetType: 'voucher', targetId: '9', targetLabel: 'P-7', linkMethod: 'manual', confidence: null },
    answer: link,
    result: link,
    failure: 'strict',
    signals: true,
  },
  {
    name: 'link several',
    run: () => linkDocuments([{ documentId: 'doc-1', targetType: 'voucher', targetId: '9', targetLabel: 'P-7', linkMethod: 'task_confirmed', confidence: 0.9 }]),
    command: 'document_link_batch',
    args: { links: [{ documentId: 'doc-1', targetType: 'voucher', targetId: '9', targetLabel: 'P-7', linkMethod: 'task_confirmed', confidence: 0.9 }] },
    answer: [{ documentId: 'doc-1', targetId: '9', ok: true, message: null }],
    result: [{ documentId: 'doc-1', targetId: '9', ok: true, message: null }],
    failure: 'strict',
    signals: false,
  },
];

describe('the document client', () => {
  let bridge: FakeBridge;
  let warnings: ReturnType<typeof vi.spyOn>;
  let signals: number;

  beforeEach(() => {
    forgetDocumentsSignal();
    bridge = new FakeBridge().install();
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
    signals = 0;
    subscribeDocumentsChanged(() => {
      signals += 1;
    });
  });
  afterEach(() => {
    warnings.mockRestore();
    bridge.uninstall();
  });

  it.each(rows)('$name: sends its arguments and answers the result', async (row) => {
    bridge.answer(row.command, row.answer);
    await expect(row.run()).resolves.toEqual(row.result);
    expect(bridge.calls).toEqual([{ command: row.command, args: row.args }]);
    expect(signals).toBe(row.signals ? 1 : 0);
    expect(documentsVersion()).toBe(signals);
    expect(warnings).not.toHaveBeenCalled();
  });

  it.each(rows)('$name: fails in its own way', async (row) => {
    bridge.fail(row.command, 'Document not found: doc-1');
    const outcome = row.run();
    if (row.failure === 'strict') {
      await expect(outcome).rejects.toBe('Document not found: doc-1');
      expect(warnings).not.toHaveBeenCalled();
    } else if (row.failure === 'logs-then-rejects') {
      await expect(outcome).rejects.toThrow(new Error('Document not found: doc-1'));
      expect(warnings).toHaveBeenCalledWith(`[documents] ${row.command} failed`, 'Document not found: doc-1');
    } else {
      await expect(outcome).resolves.toEqual(row.failure.fallback);
      expect(warnings).toHaveBeenCalledWith(`[documents] ${row.command} failed`, 'Document not found: doc-1');
    }
    expect(signals).toBe(0);
  });

  it('shows every name without the marks that would make it read as another', async () => {
    const turned = { ...record, filename: 'invoice-\u202Efdp.exe' };
    bridge.answer('document_list', [turned]);
    bridge.answer('document_get', { ...detail, filename: turned.filename });
    bridge.answer('document_search', [{ document: turned, snippet: '' }]);
    expect((await listDocuments('ACME Traders')).map((document) => document.filename)).toEqual(['invoice-fdp.exe']);
    expect((await listDocumentsStrict('ACME Traders')).map((document) => document.filename)).toEqual(['invoice-fdp.exe']);
    expect((await getDocumentStrict('doc-1')).filename).toBe('invoice-fdp.exe');
    expect((await searchDocumentsStrict('ACME Traders', 'invoice')).map((hit) => hit.document.filename)).toEqual(['invoice-fdp.exe']);
  });

  it('answers links for no targets without asking the back end', async () => {
    await expect(linksForTarget('ACME Traders', 'voucher', [])).resolves.toEqual([]);
    expect(bridge.calls).toEqual([]);
  });

  it('stops telling a listener once it unsubscribes', () => {
    let heard = 0;
    const stop = subscribeDocumentsChanged(() => {
      heard += 1;
    });
    bridge.answer('document_delete', null);
    stop();
    return deleteDocument('doc-1').then(() => {
      expect(heard).toBe(0);
      expect(signals).toBe(1);
    });
  });
});

describe('normalising a document', () => {
  it.each([
    { case: 'text as a string', answer: { text: 'plain', textMethod: 'ocr' }, text: 'plain', textMethod: 'ocr' },
    { case: 'text as an object', answer: { text: { content: 'from pdf', method: 'pdf_text' } }, text: 'from pdf', textMethod: 'pdf_text' },
    { case: 'text object without a method', answer: { text: { content: 'x', method: 7 } }, text: 'x', textMethod: null },
    { case: 'no text', answer: { text: null }, text: null, textMethod: null },
  ])('$case', ({ answer, text, textMethod }) => {
    const normal = toDocumentView({ ...record, ...answer });
    expect(normal.text).toBe(text);
    expect(normal.textMethod).toBe(textMethod);
  });

  it.each([
    { fieldsJson: '{"vendorName":"Initech","totalAmount":1180}', fields: { vendorName: 'Initech', totalAmount: 1180 } },
    { fieldsJson: '[]', fields: null },
    { fieldsJson: '{', fields: null },
    { fieldsJson: 'null', fields: null },
    { fieldsJson: '"text"', fields: null },
    { fieldsJson: '   ', fields: null },
  ])('fields from $fieldsJson', ({ fieldsJson, fields }) => {
    const normal = toDocumentView({ ...record, extraction: { fieldsJson, confidence: 0.5 } });
    expect(normal.fields).toEqual(fields);
    expect(normal.confidence).toBe(0.5);
  });

  it('keeps fields, confidence and paths the answer gives directly, and fills the rest', () => {
    const given = toDocumentView({ ...record, fields: { currency: 'INR' }, confidence: 0.9, extraction: { fieldsJson: '{"currency":"USD"}', confidence: 0.1 }, statementCsvPath: '/s.csv' });
    expect(given.fields).toEqual({ currency: 'INR' });
    expect(given.confidence).toBe(0.9);
    expect(given.statementCsvPath).toBe('/s.csv');
    const bare = toDocumentView({ ...record });
    expect(bare).toMatchObject({ ...record, statementCsvPath: null, text: null, textMethod: null, fields: null, confidence: null, links: [] });
  });
});
