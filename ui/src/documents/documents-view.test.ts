import { describe, expect, it } from 'vitest';
import { byteSizeText } from '../frame/text';
import type { DocumentRecord } from './document-client';
import {
  decodeEntities,
  type DocumentFilter,
  hitRows,
  importMessage,
  noFilter,
  patchedOffsets,
  patchRows,
  prunedChecked,
  queueBar,
  rowIndex,
  rowOffsets,
  documentRows,
  snippetRuns,
  zipFileName,
  zipMessage,
  deletedMessage,
  deleteQuestion,
} from './documents-view';

const doc = (id: string, extra: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id,
  company: 'ACME Traders',
  sha256: id,
  filename: `${id}.pdf`,
  mediaType: 'application/pdf',
  byteSize: 1000,
  pageCount: 1,
  docType: 'invoice',
  status: 'ready',
  error: null,
  source: 'drag_drop',
  linkCount: 0,
  createdAt: '2024-05-10T08:00:00Z',
  updatedAt: '2024-05-10T08:00:00Z',
  statementCsvPath: null,
  ...extra,
});

describe('the extraction queue bar', () => {
  it.each([
    { queue: [2, 1, 1], bar: { spinner: true, texts: ['Extracting 1 document', '2 queued', '1 failed'], progress: 50 } },
    { queue: [0, 0, 0], bar: null },
    { queue: [0, 0, 3], bar: { spinner: false, texts: ['3 failed'], progress: null } },
    { queue: [0, 2, 0], bar: { spinner: true, texts: ['Extracting 2 documents'], progress: 100 } },
    { queue: [3, 0, 0], bar: { spinner: false, texts: ['3 queued'], progress: 0 } },
  ])('$queue', ({ queue: [queued, processing, failed], bar }) => {
    const shown = queueBar({ queued: queued!, processing: processing!, failed: failed! });
    expect(shown && { spinner: shown.spinner, texts: shown.texts.map((entry) => entry.text), progress: shown.progress }).toEqual(bar);
    if (shown && failed! > 0) expect(shown.texts.at(-1)!.failed).toBe(true);
  });
});

describe('sizes', () => {
  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
  ])('%i bytes read "%s"', (bytes, text) => expect(byteSizeText(bytes)).toBe(text));
});

describe('search snippets', () => {
  const shown = (snippet: string) => snippetRuns(snippet).map((run) => (run.bold ? `[${run.text}]` : run.text)).join('');
  it.each([
    ['a plain hit', 'the <b>rent</b> receipt', 'the [rent] receipt'],
    ['markup of the document stays text', '&lt;img src=x onerror=alert(1)&gt; <b>Rent</b> &amp; Sons', '<img src=x onerror=alert(1)> [Rent] & Sons'],
    ['quotes', '&quot;a&quot; &#39;b&#39;', '"a" \'b\''],
    ['an entity is decoded once', '&amp;lt;', '&lt;'],
    ['nested marks', '<b>a<b>b</b>c</b>d', '[abc]d'],
    ['a stray close', 'a</b>b<b>c</b>', 'ab[c]'],
    ['an open mark runs to the end', 'a<b>bc', 'a[bc]'],
    ['a literal tag that is not a mark', '&lt;b&gt;x&lt;/b&gt;', '<b>x</b>'],
    ['raw text that looks like another tag', '<i>x</i>', '<i>x</i>'],
  ])('%s', (_, snippet, text) => expect(shown(snippet)).toBe(text));

  it('never decodes other entities', () => expect(decodeEntities('&nbsp;&#60;')).toBe('&nbsp;&#60;'));
});

describe('search hits filtered here', () => {
  const hits = [
    { document: doc('a', { linkCount: 2 }), snippet: 'a' },
    { document: doc('b', { docType: 'receipt' }), snippet: 'b' },
    { document: doc('c', { status: 'failed', createdAt: '2024-06-01T00:00:00Z' }), snippet: 'c' },
    { document: doc('d', { createdAt: 'not a date' }), snippet: 'd' },
  ];
  it.each<[string, Partial<DocumentFilter>, string[]]>([
    ['no filter', {}, ['a', 'b', 'c', 'd']],
    ['"Unlinked"', { linked: false }, ['b', 'c', 'd']],
    ['"Linked"', { linked: true }, ['a']],
    ['a type', { docType: 'receipt' }, ['b']],
    ['a status', { status: 'failed' }, ['c']],
    ['from a day', { dateFrom: '2024-06-01' }, ['c', 'd']],
    ['to a day, that day included', { dateTo: '2024-05-10' }, ['a', 'b']],
  ])('%s', (_, filter, ids) => expect(hitRows(hits, { ...noFilter, ...filter }).map((row) => row.document.id)).toEqual(ids));

  it('keeps each hit with its snippet', () => expect(hitRows(hits.slice(0, 1), noFilter)).toEqual([{ document: hits[0]!.document, snippet: 'a' }]));
});

describe('status events', () => {
  const rows = documentRows([doc('a'), doc('b', { docType: 'receipt' })]);
  const index = rowIndex(rows);
  it('patch the one row of the document', () => {
    const next = patchRows(rows, index, [{ documentId: 'b', status: 'failed', docType: null, error: 'Unreadable' }]);
    expect(next[1]!.document).toMatchObject({ status: 'failed', docType: 'receipt', error: 'Unreadable' });
    expect(next[0]).toBe(rows[0]);
  });
  it('take a type the event gives', () => {
    expect(patchRows(rows, index, [{ documentId: 'a', status: 'ready', docType: 'bank_statement', error: null }])[0]!.document.docType).toBe('bank_statement');
  });
  it('leave the list as it is for a document not listed', () => {
    expect(patchRows(rows, index, [{ documentId: 'z', status: 'ready', docType: 'invoice', error: null }])).toBe(rows);
  });
});

describe('row offsets after a burst of events', () => {
  it('move the rows below a row that gained its failure text, and only those', () => {
    const rows = documentRows([doc('a'), doc('b'), doc('c')]);
    const index = rowIndex(rows);
    const offsets = rowOffsets(rows);
    const events = [
      { documentId: 'b', status: 'extracting', docType: null, error: null },
      { documentId: 'b', status: 'failed', docType: null, error: 'Unreadable' },
      { documentId: 'c', status: 'ready', docType: null, error: null },
    ];
    const patched = patchRows(rows, index, events);
    expect(patched[1]!.document.status).toBe('failed');
    const moved = patchedOffsets(offsets, rows, patched, index, events);
    expect(Array.from(moved)).toEqual(Array.from(rowOffsets(patched)));
    expect(Array.from(moved)).toEqual([0, 64, 164, 228]);
    expect(Array.from(offsets)).toEqual([0, 64, 128, 192]);
  });
  it('stay the same array when no height changed', () => {
    const rows = documentRows([doc('a')]);
    const offsets = rowOffsets(rows);
    const events = [{ documentId: 'a', status: 'extracting', docType: null, error: null }];
    expect(patchedOffsets(offsets, rows, patchRows(rows, rowIndex(rows), events), rowIndex(rows), events)).toBe(offsets);
  });
});

describe('checked ids after a reload', () => {
  it('keep only the listed ones', () => {
    const index = rowIndex(documentRows([doc('a'), doc('c')]));
    expect([...prunedChecked(new Set(['a', 'b', 'c']), index)]).toEqual(['a', 'c']);
  });
  it('stay the same set when all are listed', () => {
    const checked = new Set(['a']);
    expect(prunedChecked(checked, rowIndex(documentRows([doc('a')])))).toBe(checked);
  });
});

describe('messages', () => {
  const listed = new Set(['old1', 'old2']);
  it.each([
    [[], 'No documents imported.'],
    [['old1'], 'Already imported — showing existing document.'],
    [['old1', 'old2'], 'All 2 files were already imported.'],
    [['n1', 'n2', 'old1'], 'Imported 2 new; 1 already on file.'],
    [['n1'], 'Imported 1 document.'],
    [['n1', 'n2'], 'Imported 2 documents.'],
  ])('an import answering %j', (ids, text) => expect(importMessage(ids.map((id) => ({ id })), listed)).toBe(text));

  it.each([
    [zipMessage(1), 'Downloaded 1 file as zip.'],
    [zipMessage(2), 'Downloaded 2 files as zip.'],
    [deleteQuestion(1), 'Delete 1 document? Links to expenses will be removed.'],
    [deleteQuestion(3), 'Delete 3 documents? Links to expenses will be removed.'],
    [deletedMessage(1), 'Deleted 1 document.'],
    [deletedMessage(3), 'Deleted 3 documents.'],
  ])('%s', (text, expected) => expect(text).toBe(expected));

  it('names the archive after the UTC day', () => {
    expect(zipFileName(new Date('2024-05-31T23:30:00-02:00'))).toBe('documents-2024-06-01.zip');
  });
});
