import { describe, expect, it } from 'vitest';
import { byteSizeText } from '../frame/text';
import type { DocumentRecord } from './document-client';
import {
  decodeEntities,
  type DocumentFilter,
  hitRows,
  importable,
  importMessage,
  noFilter,
  patchDocuments,
  patchedOffsets,
  Positions,
  prunedChecked,
  queueBar,
  readableFullText,
  rowOffsets,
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

  it.each([
    ['a page marker at the start of the text', '&lt;!-- Page 1 --&gt;\n\nRent &amp; Sons <b>rent</b> receipt', 'Rent & Sons [rent] receipt'],
    ['a page marker between two pages', 'paid in full.\n\n&lt;!-- Page 2 --&gt;\n\nThe <b>rent</b>…', 'paid in full.\n\nThe [rent]…'],
    ['the end of a marker after a cut start', '…Page 12 --&gt;\n\n<b>rent</b> due', '…[rent] due'],
    ['its number alone after a cut start', '…12 --&gt;\n\n<b>rent</b> due', '…[rent] due'],
    ['the start of a marker before a cut end', '<b>rent</b> due\n\n&lt;!-- Page 3…', '[rent] due\n\n…'],
    ['its first word before a cut end', '<b>rent</b> due\n\n&lt;!-- Page…', '[rent] due\n\n…'],
    ['a hit inside a marker goes with it', '&lt;!-- <b>Page</b> 4 --&gt;\n\nthe <b>page</b> count', 'the [page] count'],
    ['text like a marker is kept when it is not one', 'see &lt;!-- note --&gt; and Page 5 --&gt; here', 'see <!-- note --> and Page 5 --> here'],
  ])('leaves out %s', (_, snippet, text) => expect(shown(snippet)).toBe(text));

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
  ])('%s', (_, filter, ids) => {
    const rows = hitRows(hits, { ...noFilter, ...filter });
    expect(rows.documents.map((document) => document.id)).toEqual(ids);
    expect(rows.snippets).toEqual(ids);
  });
});

describe('status events', () => {
  const documents = [doc('a'), doc('b', { docType: 'receipt' })];
  const positions = new Positions(documents);
  it('patch the one row of the document', () => {
    const next = patchDocuments(documents, positions, [{ documentId: 'b', status: 'failed', docType: null, error: 'Unreadable' }]);
    expect(next[1]).toMatchObject({ status: 'failed', docType: 'receipt', error: 'Unreadable' });
    expect(next[0]).toBe(documents[0]);
  });
  it('take a type the event gives', () => {
    expect(patchDocuments(documents, positions, [{ documentId: 'a', status: 'ready', docType: 'bank_statement', error: null }])[0]!.docType).toBe('bank_statement');
  });
  it('leave the list as it is for a document not listed', () => {
    expect(patchDocuments(documents, positions, [{ documentId: 'z', status: 'ready', docType: 'invoice', error: null }])).toBe(documents);
  });
});

describe('positions by id', () => {
  const documents = ['a', 'b', 'c', 'd', 'e'].map((id) => doc(id));
  it('are filled a slice at a time', () => {
    const positions = new Positions(documents);
    expect(positions.complete).toBe(false);
    expect(positions.fillSome(2)).toBe(false);
    expect(positions.fillSome(2)).toBe(false);
    expect(positions.fillSome(2)).toBe(true);
    expect(positions.get('e')).toBe(4);
  });
  it('answer a question asked before they are filled', () => {
    const positions = new Positions(documents);
    positions.fillSome(1);
    expect([positions.get('d'), positions.has('a'), positions.has('z')]).toEqual([3, true, false]);
    expect(positions.complete).toBe(true);
  });
});

describe('row offsets after a burst of events', () => {
  it('move the rows below a row that gained its failure text, and only those', () => {
    const rows = { documents: [doc('a'), doc('b'), doc('c')], snippets: null };
    const positions = new Positions(rows.documents);
    const offsets = rowOffsets(rows);
    const events = [
      { documentId: 'b', status: 'extracting', docType: null, error: null },
      { documentId: 'b', status: 'failed', docType: null, error: 'Unreadable' },
      { documentId: 'c', status: 'ready', docType: null, error: null },
    ];
    const patched = patchDocuments(rows.documents, positions, events);
    expect(patched[1]!.status).toBe('failed');
    const moved = patchedOffsets(offsets, rows, patched, positions, events);
    expect(Array.from(moved)).toEqual(Array.from(rowOffsets({ documents: patched, snippets: null })));
    expect(Array.from(moved)).toEqual([0, 64, 164, 228]);
    expect(Array.from(offsets)).toEqual([0, 64, 128, 192]);
  });
  it("count a hit's snippet in the heights it moves", () => {
    const rows = { documents: [doc('a'), doc('b')], snippets: ['x', 'y'] };
    const events = [{ documentId: 'a', status: 'failed', docType: null, error: 'Unreadable' }];
    const positions = new Positions(rows.documents);
    const patched = patchDocuments(rows.documents, positions, events);
    expect(Array.from(patchedOffsets(rowOffsets(rows), rows, patched, positions, events))).toEqual([0, 136, 236]);
  });
  it('add up the changes of rows far apart, in any order of events', () => {
    const rows = { documents: ['a', 'b', 'c', 'd', 'e'].map((id) => doc(id, id === 'b' ? { status: 'failed', error: 'Unreadable' } : {})), snippets: null };
    const positions = new Positions(rows.documents);
    const events = [
      { documentId: 'd', status: 'failed', docType: null, error: 'Unreadable' },
      { documentId: 'b', status: 'ready', docType: null, error: null },
      { documentId: 'a', status: 'failed', docType: null, error: 'Unreadable' },
    ];
    const patched = patchDocuments(rows.documents, positions, events);
    const moved = patchedOffsets(rowOffsets(rows), rows, patched, positions, events);
    expect(Array.from(moved)).toEqual(Array.from(rowOffsets({ documents: patched, snippets: null })));
  });
  it('stay the same array when no height changed', () => {
    const rows = { documents: [doc('a')], snippets: null };
    const positions = new Positions(rows.documents);
    const offsets = rowOffsets(rows);
    const events = [{ documentId: 'a', status: 'extracting', docType: null, error: null }];
    expect(patchedOffsets(offsets, rows, patchDocuments(rows.documents, positions, events), positions, events)).toBe(offsets);
  });
});

describe('checked ids after a reload', () => {
  it('keep only the listed ones', () => {
    expect([...prunedChecked(new Set(['a', 'b', 'c']), new Positions([doc('a'), doc('c')]))]).toEqual(['a', 'c']);
  });
  it('stay the same set when all are listed', () => {
    const checked = new Set(['a']);
    expect(prunedChecked(checked, new Positions([doc('a')]))).toBe(checked);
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

describe('the full text as the reader sees it', () => {
  it.each([
    ['one page', '<!-- Page 1 -->\nTAX INVOICE\nTotal 1,180.00\n', 'TAX INVOICE\nTotal 1,180.00'],
    ['pages parted by a blank line', '<!-- Page 1 -->\nFirst\n\n<!-- Page 2 -->\nSecond', 'First\n\nSecond'],
    ['an empty page leaves no gap', '<!-- Page 1 -->\n\n<!-- Page 2 -->\nOnly text', 'Only text'],
    ['text without markers as it is', 'Plain text\n  indented', 'Plain text\n  indented'],
    ['a marker inside a line is the document\'s own text', 'See <!-- Page 3 --> here', 'See <!-- Page 3 --> here'],
  ])('%s', (_case, text, shown) => {
    expect(readableFullText(text)).toBe(shown);
  });
});

describe('what an import takes', () => {
  it.each<[string, string | undefined, boolean]>([
    ['/in/a.pdf', undefined, true],
    ['/in/A.PDF', undefined, true],
    ['/in/photo.jpeg', undefined, true],
    ['/in/scan.webp', undefined, true],
    ['/in/bank.csv', undefined, false],
    ['/in/bank.csv', 'application/pdf', false],
    ['/in/book.xlsx', undefined, false],
    ['/in/.hidden', undefined, true],
    ['/in/folder', undefined, true],
    ['scan', 'image/png', true],
    ['scan', '', false],
    ['C:\\in\\Bill.Png', undefined, true],
  ])('importable(%s, %s) is %s', (name, given, taken) => {
    expect(importable(name, given)).toBe(taken);
  });
});
