import { act } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChatStore } from '../assistant/chat-store';
import type { StatementExtraction } from '../statements/statement-artifact';
import { type DocumentRecord, type DocumentSearchHit, forgetDocumentsSignal } from '../documents/document-client';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore } from '../frame/settings';
import { resetTallyStores } from '../frame/tally-status';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import DocumentsPage from './documents-page';

const doc = (id: string, extra: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id,
  company: 'ACME Traders',
  sha256: id,
  filename: `${id}.pdf`,
  mediaType: 'application/pdf',
  byteSize: 2048,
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

let bridge: FakeBridge;
let documents: DocumentRecord[];
let warnings: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  forgetSettingsStore();
  forgetOrganizationMemory();
  resetTallyStores();
  forgetDocumentsSignal();
  bridge = new FakeBridge().install();
  for (const command of ['tally_set_config', 'tally_set_company', 'documents_set_llm_config', 'app_log', 'plugin:notification|is_permission_granted']) bridge.answer(command, null);
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  bridge.answer('auth_session', null);
  bridge.answer('tally_status', { running: true, company: 'ACME Traders', checked: true });
  bridge.answer('tally_list_companies', ['ACME Traders', 'Beta Industries']);
  bridge.store.set('settings', { tallyCompany: 'ACME Traders' });
  bridge.answer('document_queue_status', { queued: 0, processing: 0, failed: 0, message: null });
  documents = [doc('a'), doc('b'), doc('c')];
  bridge.answer('document_list', () => documents);
  bridge.answer('document_sync_statement_extracts', []);
  bridge.fail('document_get_statement', 'No statement mapping for document: x');
  warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(async () => {
  await unmountAll();
  vi.useRealTimers();
  warnings.mockRestore();
  bridge.uninstall();
});

let location = '';
function Where() {
  const here = useLocation();
  location = `${here.pathname}${here.search}`;
  return null;
}

async function showPage(route = '/documents') {
  await render(
    <MemoryRouter initialEntries={[route]}>
      <Routes>
        <Route path="/documents" element={<DocumentsPage />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
  await waitFor(() => listedIds().length > 0 || document.querySelector('[data-testid="documents-empty"]'), 'the first list');
}

const listedIds = () => Array.from(document.querySelectorAll('[data-testid="document-row"]')).map((row) => row.getAttribute('data-document-id'));
const info = () => document.querySelector('[data-testid="documents-info"]')?.textContent ?? null;
const errorLine = () => document.querySelector('[data-testid="documents-error"]')?.textContent ?? null;
const box = (label: string) => document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;

async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function choose(label: string, value: string) {
  const select = document.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

describe('the list', () => {
  it('waits 250 ms after the last keystroke to search, and lists at once when the field is cleared', async () => {
    await showPage();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    bridge.answer('document_search', [{ document: doc('b'), snippet: 'the <b>rent</b>' }]);
    const field = box('Search documents');
    for (const text of ['r', 're', 'ren', 'rent']) {
      await type(field, text);
      await act(async () => vi.advanceTimersByTime(200));
    }
    expect(bridge.callsOf('document_search')).toEqual([]);
    await act(async () => vi.advanceTimersByTime(50));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf('document_search')).toEqual([{ company: 'ACME Traders', query: 'rent', limit: 100 }]);
    expect(listedIds()).toEqual(['b']);
    const lists = bridge.callsOf('document_list').length;
    await type(field, '');
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf('document_list')).toHaveLength(lists + 1);
    expect(listedIds()).toEqual(['a', 'b', 'c']);
  });

  it('shows the newest reload when an older one answers last', async () => {
    await showPage();
    const slow = deferred<DocumentSearchHit[]>();
    bridge.answer('document_search', (args: { query: string }) => (args.query === 'old' ? slow.promise : [{ document: doc('new'), snippet: '' }]));
    await type(box('Search documents'), 'old');
    await waitFor(() => bridge.callsOf('document_search').length === 1, 'the first search');
    await type(box('Search documents'), 'new');
    await waitFor(() => listedIds().join() === 'new', 'the newest answer');
    slow.resolve([{ document: doc('old'), snippet: '' }]);
    await settle();
    expect(listedIds()).toEqual(['new']);
  });

  it('"Unlinked" with a search hides hits of linked documents', async () => {
    await showPage();
    bridge.answer('document_search', [
      { document: doc('a', { linkCount: 1 }), snippet: '' },
      { document: doc('b'), snippet: '' },
    ]);
    await choose('Links', 'unlinked');
    await type(box('Search documents'), 'rent');
    await waitFor(() => listedIds().join() === 'b', 'the unlinked hit');
  });

  it('patches one row per status event, and a null type keeps the shown type', async () => {
    await showPage();
    const lists = bridge.callsOf('document_list').length;
    await act(async () => bridge.emit('document-status-changed', { documentId: 'b', status: 'failed', docType: null, error: 'Unreadable file' }));
    const row = document.querySelector('[data-document-id="b"]')!;
    await waitFor(() => row.querySelector('[data-testid="document-status"]')!.textContent === 'failed', 'the patched status');
    expect(row.textContent).toContain('invoice');
    expect(row.textContent).toContain('Unreadable file');
    expect(bridge.callsOf('document_list')).toHaveLength(lists);
  });
});

describe('documents that arrive while the page is open', () => {
  const arrived = () => {
    documents = [...documents, doc('mailed', { source: 'email', status: 'pending' })];
  };

  it('a status event of a document the list does not hold reads the list again', async () => {
    await showPage();
    const lists = bridge.callsOf('document_list').length;
    arrived();
    await act(async () => bridge.emit('document-status-changed', { documentId: 'mailed', status: 'extracting', docType: null, error: null }));
    await waitFor(() => listedIds().includes('mailed'), 'the arrived document');
    expect(bridge.callsOf('document_list')).toHaveLength(lists + 1);
  });

  it.each([
    ['the documents-changed signal of an import on another page', async () => (await import('../documents/document-client')).notifyDocumentsChanged()],
    ['"tasks-changed"', async () => bridge.emit('tasks-changed', { company: 'ACME Traders' })],
    ['the refresh button', async () => click(document.querySelector('button[aria-label="Refresh companies"]'))],
  ])('%s reads the list again', async (_name, change) => {
    bridge.answer('tally_list_companies', ['ACME Traders']);
    documents = [];
    await showPage();
    expect(document.querySelector('[data-testid="documents-empty"]')).not.toBeNull();
    arrived();
    await act(async () => {
      await change();
    });
    await waitFor(() => listedIds().includes('mailed'), 'the arrived document');
  });

  it('drops checked ids that a reload no longer lists', async () => {
    await showPage();
    await click(box('Select a.pdf'));
    await click(box('Select b.pdf'));
    expect(document.querySelector('[data-testid="selection-bar"]')!.textContent).toContain('2 selected');
    documents = [doc('a'), doc('c')];
    await choose('Status', 'ready');
    await waitFor(() => listedIds().join() === 'a,c', 'the reload');
    expect(document.querySelector('[data-testid="selection-bar"]')!.textContent).toContain('1 selected');
    await click(box('Select all documents'));
    expect(document.querySelector('[data-testid="selection-bar"]')!.textContent).toContain('2 selected');
    await click(box('Select all documents'));
    expect(document.querySelector('[data-testid="selection-bar"]')).toBeNull();
  });

  it('gives each row its place in the whole list and draws only the rows in view', async () => {
    documents = Array.from({ length: 5000 }, (_, at) => doc(`d${at}`));
    await showPage();
    const rows = document.querySelectorAll('[data-testid="document-row"]');
    expect(rows.length).toBeLessThan(60);
    expect(rows[0]!.getAttribute('aria-setsize')).toBe('5000');
    expect(rows[1]!.getAttribute('aria-posinset')).toBe('2');
  });

  it('reads the queue at start and follows its events', async () => {
    bridge.answer('document_queue_status', { queued: 2, processing: 1, failed: 1, message: null });
    await showPage();
    await waitFor(() => document.querySelector('[data-testid="queue-bar"]'), 'the queue bar');
    expect(document.querySelector('progress')!.getAttribute('value')).toBe('50');
    await act(async () => bridge.emit('document-queue-changed', { queued: 0, processing: 0, failed: 0, message: null }));
    expect(document.querySelector('[data-testid="queue-bar"]')).toBeNull();
  });

  it('stops listening when the page goes', async () => {
    await showPage();
    expect(bridge.listenerCount('document-status-changed')).toBe(1);
    await unmountAll();
    expect(bridge.listenerCount('document-status-changed')).toBe(0);
    expect(bridge.listenerCount('document-queue-changed')).toBe(0);
    expect(bridge.listenerCount('drag-drop')).toBe(0);
  });
});

describe('dropping files', () => {
  it.each<[string, () => void, string[], { info: string | null; error: string | null }]>([
    [
      'two new and one listed',
      () => bridge.answer('document_import_paths', [doc('n1'), doc('n2'), doc('a')]),
      ['/in/n1.pdf', '/in/n2.pdf', '/in/a.pdf'],
      { info: 'Imported 2 new; 1 already on file.', error: null },
    ],
    ['one already listed', () => bridge.answer('document_import_paths', [doc('a')]), ['/in/a.pdf'], { info: 'Already imported — showing existing document.', error: null }],
    [
      'a folder',
      () => bridge.fail('document_import_paths', 'Could not read /in/folder: Is a directory (os error 21)'),
      ['/in/folder'],
      { info: null, error: 'Could not read /in/folder: Is a directory (os error 21)' },
    ],
  ])('%s', async (_, script, paths, shown) => {
    await showPage();
    script();
    const lists = bridge.callsOf('document_list').length;
    await act(async () => bridge.emit('drag-drop', { paths }));
    await waitFor(() => info() ?? errorLine(), 'the message');
    await settle();
    expect({ info: info(), error: errorLine() }).toEqual(shown);
    expect(bridge.callsOf('document_import_paths')).toEqual([{ company: 'ACME Traders', paths, source: 'drag_drop' }]);
    expect(bridge.callsOf('document_list').length).toBeGreaterThan(lists);
  });

  it.each<[string, string[], string[], { info: string | null; error: string | null }]>([
    [
      'a statement CSV beside a PDF',
      ['/in/invoice.pdf', '/in/bank-statement.csv'],
      ['/in/invoice.pdf'],
      {
        info: 'Imported 1 document.',
        error: 'bank-statement.csv was not imported: only PDFs and images (PNG, JPEG, WebP, HEIC) are taken. A bank or card statement comes in as its PDF.',
      },
    ],
    [
      'images in any letter case, a spreadsheet and a text file',
      ['/in/Receipt.JPG', '/in/scan.heic', '/in/book.xlsx', '/in/notes.txt'],
      ['/in/Receipt.JPG', '/in/scan.heic'],
      {
        info: 'Imported 2 documents.',
        error: 'book.xlsx, notes.txt were not imported: only PDFs and images (PNG, JPEG, WebP, HEIC) are taken. A bank or card statement comes in as its PDF.',
      },
    ],
  ])('%s: refuses what the store cannot read and counts what it imported', async (_, paths, taken, shown) => {
    bridge.answer('document_import_paths', ({ paths: sent }: Record<string, unknown>) => (sent as string[]).map((path, index) => doc(`new-${index}`, { filename: path })));
    await showPage();
    await act(async () => bridge.emit('drag-drop', { paths }));
    await waitFor(() => info(), 'the count');
    expect({ info: info(), error: errorLine() }).toEqual(shown);
    expect(bridge.callsOf('document_import_paths')).toEqual([{ company: 'ACME Traders', paths: taken, source: 'drag_drop' }]);
  });

  it("the worker's events for the imported files leave the refusal beside the count", async () => {
    bridge.answer('document_import_paths', () => {
      documents = [...documents, doc('new-0', { filename: '/in/a.pdf', status: 'pending' })];
      return [documents.at(-1)];
    });
    await showPage();
    await act(async () => bridge.emit('drag-drop', { paths: ['/in/a.pdf', '/in/notes.txt'] }));
    await waitFor(() => listedIds().includes('new-0'), 'the imported file');
    const lists = bridge.callsOf('document_list').length;
    await act(async () => bridge.emit('document-status-changed', { documentId: 'elsewhere', status: 'extracting', docType: null, error: null }));
    await waitFor(() => bridge.callsOf('document_list').length > lists, 'the list read again');
    await settle();
    expect({ info: info(), error: errorLine() }).toEqual({
      info: 'Imported 1 document.',
      error: 'notes.txt was not imported: only PDFs and images (PNG, JPEG, WebP, HEIC) are taken. A bank or card statement comes in as its PDF.',
    });
  });

  it('a drop of nothing the store reads sends nothing', async () => {
    await showPage();
    await act(async () => bridge.emit('drag-drop', { paths: ['/in/statement.csv'] }));
    await waitFor(() => errorLine(), 'the refusal');
    expect(errorLine()).toBe('statement.csv was not imported: only PDFs and images (PNG, JPEG, WebP, HEIC) are taken. A bank or card statement comes in as its PDF.');
    expect(info()).toBeNull();
    expect(bridge.callsOf('document_import_paths')).toEqual([]);
  });

  it('without a company imports nothing', async () => {
    bridge.answer('tally_list_companies', []);
    bridge.store.set('settings', { tallyCompany: '' });
    await showPage();
    expect(document.querySelector('[data-testid="documents-empty"]')!.textContent).toBe('Select a company to view documents.');
    await act(async () => bridge.emit('drag-drop', { paths: ['/in/a.pdf'] }));
    await settle();
    expect(bridge.callsOf('document_import_paths')).toEqual([]);
  });
});

describe('the statement backfill', () => {
  const extraction = (extra: Record<string, unknown>): Record<string, unknown> => ({
    docType: 'bank_statement',
    filename: 'hdfc.pdf',
    meta: {},
    rows: [{ id: 'r1', date: '20240501', narration: 'Rent', amount: 10, direction: 'dr', closingBalance: null, flagged: false, counterpartyLedger: null }],
    reconciliation: { ok: true, issues: [] },
    ...extra,
  });

  async function seedChats() {
    const store = new ChatStore();
    const other = await store.createChat('Beta chat', 'Beta Industries');
    await store.addMessage(other.id, { role: 'assistant', content: '', toolCalls: { extractions: [extraction({ csvPath: '/data/beta.csv', documentId: 'beta-doc' })] } });
    const acme = await store.createChat('ACME chat', 'acme traders');
    await store.addMessage(acme.id, { role: 'user', content: 'here', toolCalls: { attachments: [{ filename: 'x.pdf', mediaType: 'application/pdf', documentId: '' }, { filename: 'hdfc.pdf', mediaType: 'application/pdf', documentId: 'att-1' }] } });
    await store.addMessage(acme.id, { role: 'assistant', content: '', toolCalls: { extractions: [extraction({ csvPath: '/data/hdfc.csv' }), extraction({ csvPath: '/data/held.csv', documentId: 'held-doc' })] } });
  }

  it('saves a chat statement once, with the first attachment id, and leaves a held statement alone', async () => {
    await seedChats();
    const saved: Record<string, unknown>[] = [];
    bridge.answer('document_get_statement', (args: { id: string }) => {
      if (args.id === 'held-doc') return { documentId: 'held-doc', csvPath: '/data/held.csv', extractionJson: '{}' };
      if (saved.some((entry) => entry.documentId === args.id)) return { documentId: args.id, csvPath: '/data/hdfc.csv', extractionJson: '{}' };
      throw `No statement mapping for document: ${args.id}`;
    });
    bridge.answer('document_save_statement', (args: Record<string, unknown>) => {
      saved.push(args);
      return doc(String(args.documentId));
    });
    await showPage();
    await waitFor(() => bridge.callsOf('document_sync_statement_extracts').length === 1, 'the first backfill');
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ documentId: 'att-1', company: 'acme traders', csvPath: '/data/hdfc.csv', docType: 'bank_statement', filename: 'hdfc.pdf' });
    expect(JSON.parse(String(saved[0]!.extractionJson))).toMatchObject({ documentId: 'att-1', company: 'acme traders', csvPath: '/data/hdfc.csv' });
    expect(bridge.callsOf('document_sync_statement_extracts')).toEqual([{ company: 'ACME Traders' }]);

    // A second run (another company and back) saves nothing.
    await unmountAll();
    await showPage();
    await waitFor(() => bridge.callsOf('document_sync_statement_extracts').length === 2, 'the second backfill');
    expect(saved).toHaveLength(1);
  });

  it('skips a statement whose CSV a document already maps', async () => {
    await seedChats();
    documents = [doc('a', { statementCsvPath: '/data/hdfc.csv' })];
    bridge.answer('document_get_statement', (args: { id: string }) => (args.id === 'held-doc' ? { documentId: 'held-doc', csvPath: '/data/held.csv', extractionJson: '{}' } : null));
    bridge.answer('document_save_statement', () => doc('x'));
    await showPage();
    await waitFor(() => bridge.callsOf('document_sync_statement_extracts').length === 1, 'the backfill');
    expect(bridge.callsOf('document_save_statement')).toEqual([]);
  });
});

describe('statements', () => {
  const saved: StatementExtraction = {
    docType: 'bank_statement',
    filename: 'hdfc.pdf',
    meta: { bankName: 'HDFC Bank', currency: 'INR' },
    rows: [
      { id: 'r1', date: '20240501', narration: 'NEFT RENT', amount: 100, direction: 'dr', closingBalance: null, flagged: false, counterpartyLedger: 'Rent' },
      { id: 'r2', date: '20240502', narration: 'UPI GLOBEX', amount: 50, direction: 'cr', closingBalance: null, flagged: false, counterpartyLedger: null },
    ],
    reconciliation: { ok: true, issues: [] },
    company: 'ACME Traders',
    bankLedger: 'HDFC Bank',
    documentId: 'st',
    csvPath: '/data/hdfc.csv',
  };

  beforeEach(() => {
    documents = [doc('st', { filename: 'hdfc.pdf', docType: 'bank_statement', statementCsvPath: '/data/hdfc.csv' }), doc('inv')];
    bridge.answer('document_get_statement', (args: { id: string }) => {
      if (args.id !== 'st') throw `No statement mapping for document: ${args.id}`;
      return { documentId: 'st', csvPath: '/data/hdfc.csv', extractionJson: JSON.stringify(saved) };
    });
    bridge.answer('document_get', (args: { id: string }) => ({ ...documents.find((entry) => entry.id === args.id), text: null, extraction: null, links: [] }));
    bridge.answer('tally_get_ledgers', [
      { name: 'HDFC Bank', parent: 'Bank Accounts' },
      { name: 'Rent', parent: 'Indirect Expenses' },
    ]);
    bridge.answer('tally_get_groups', []);
    bridge.answer('tally_get_ledger_transactions', []);
    bridge.answer('write_statement_csv', (args: { destPath: string; rows: unknown[] }) => ({ path: args.destPath, rowCount: args.rows.length, byteSize: 100 }));
    bridge.answer('document_save_statement', () => documents[0]);
  });

  it('"?statement=" opens the saved statement and leaves the address as "/documents"', async () => {
    await showPage('/documents?statement=st');
    await waitFor(() => document.querySelector('[data-testid="statement-panel"]'), 'the panel');
    await waitFor(() => location === '/documents', 'the address without the parameter');
  });

  it('an unknown id leaves the address as it is', async () => {
    bridge.answer('document_get', () => {
      throw 'Document not found: nope';
    });
    await showPage('/documents?statement=nope');
    await settle();
    expect(location).toBe('/documents?statement=nope');
    expect(document.querySelector('[data-testid="statement-panel"]')).toBeNull();
  });

  it('a post that TallyPrime refuses shows its text in the error line and leaves the rows as they were', async () => {
    await showPage('/documents?statement=st');
    const panel = await waitFor(() => document.querySelector('[data-testid="statement-panel"]'), 'the panel');
    bridge.fail('tally_post_vouchers', 'Tally is not reachable at localhost:9000');
    const post = await waitFor(() => Array.from(panel.querySelectorAll('button')).find((button) => /^Post 1 of \d to Tally$/.test(button.textContent ?? '') && !button.disabled), 'the post button');
    await click(post);
    await click(await waitFor(() => buttonNamed('Post vouchers'), 'the confirmation card'));
    await waitFor(() => errorLine() === 'Tally is not reachable at localhost:9000', 'the error line');
    await settle();
    expect(errorLine()).toBe('Tally is not reachable at localhost:9000');
    const savedRows = bridge.callsOf('document_save_statement').map((call) => (JSON.parse(String(call.extractionJson)) as StatementExtraction).rows);
    expect(savedRows.flat().filter((row) => row.postStatus !== undefined)).toEqual([]);
    // The statement's task is not looked up (the header's activity button reads rule tasks).
    expect(bridge.callsOf('task_list').filter((call) => JSON.stringify(call).includes('review_statement'))).toEqual([]);
    expect(panel.textContent).not.toContain('Posted');
  });

  it('a document that is no statement opens the detail sheet', async () => {
    await showPage();
    await click(document.querySelector('[data-document-id="inv"] button'));
    await waitFor(() => document.querySelector('[role="dialog"]'), 'the sheet');
    expect(document.querySelector('[data-testid="statement-panel"]')).toBeNull();
  });
});
