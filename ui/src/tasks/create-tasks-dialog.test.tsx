import { act, useState } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetDocumentsSignal } from '../documents/document-client';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSessionRead } from '../frame/platform';
import { forgetSettingsStore } from '../frame/settings';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { CreateTasksDialog, isUploadable, uploadExtension } from './create-tasks-dialog';
import { forgetTaskMemory } from './task-store';

describe('which files can be uploaded', () => {
  it.each([
    { path: '.PDF', extension: 'pdf', accepted: true },
    { path: '/home/a/Invoice.Pdf', extension: 'pdf', accepted: true },
    { path: 'a.b/file', extension: '', accepted: false },
    { path: 'x.pdf.exe', extension: 'exe', accepted: false },
    { path: 'C:\\in\\INV.HEIC', extension: 'heic', accepted: true },
    { path: 'C:\\in.pdf\\scan', extension: '', accepted: false },
    { path: '.docx', extension: 'docx', accepted: false },
    { path: 'photo.webp', extension: 'webp', accepted: true },
  ])('"$path" → "$extension"', ({ path, extension, accepted }) => {
    expect(uploadExtension(path)).toBe(extension);
    expect(isUploadable(path)).toBe(accepted);
  });
});

const acme = 'ACME Traders';

// A page whose selected company can change while the dialog is open.
let setHostCompany: (company: string) => void = () => {};
function CompanyHost({ onOpenChange }: { onOpenChange: (open: boolean) => void }) {
  const [company, setCompany] = useState(acme);
  setHostCompany = setCompany;
  return <CreateTasksDialog open company={company} onOpenChange={onOpenChange} />;
}

interface StoredFile {
  id: string;
  source: string;
  status?: string;
}

describeWithPlatformDouble('the create-tasks dialog', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let local: LocalTaskTables;
  let warnings: ReturnType<typeof vi.spyOn>;
  // What `document_import_paths` answers per path: a stored file, nothing, or a refusal.
  let stored: Record<string, StoredFile | null | { refuse: string }>;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    forgetTaskMemory();
    forgetOrganizationMemory();
    forgetSessionRead();
    forgetSettingsStore();
    forgetDocumentsSignal();
    await platform.control('organizations', { answer: 'normal', organizations: [] });
    bridge = new FakeBridge().install();
    bridge.answer('auth_session', { email: 'ada@example.com', name: 'Ada', userId: 'u', expiresAtMs: 0, accessToken: token, apiOrigin: platform.origin });
    bridge.answer('auth_access_token', token);
    bridge.answer('tally_get_company_identity', ({ company }: Record<string, unknown>) => ({ guid: `guid-${String(company)}`, booksFrom: '2024-04-01' }));
    bridge.answer('app_log', null);
    bridge.answer('document_request_task', null);
    local = new LocalTaskTables(bridge);
    stored = {};
    bridge.answer('document_import_paths', ({ company, paths, source }: Record<string, unknown>) => {
      const path = (paths as string[])[0]!;
      const answer = stored[path];
      if (answer && 'refuse' in answer) throw answer.refuse;
      if (!answer) return [];
      return [{ id: answer.id, company, filename: path.split('/').pop(), source: answer.source === 'new' ? source : answer.source, status: answer.status ?? 'pending' }];
    });
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  afterEach(async () => {
    await unmountAll();
    warnings.mockRestore();
    bridge.uninstall();
  });

  const text = () => document.body.textContent ?? '';
  const resultRows = () => Array.from(document.querySelectorAll('[aria-label="Upload results"] li')).map((row) => row.textContent);
  const choose = async (paths: string[]) => {
    bridge.answer('plugin:dialog|open', paths);
    // The drop area is the dialog's first button.
    await click(document.querySelector('[role="dialog"] button'));
    await settle();
  };
  const logLines = () => bridge.callsOf('app_log').filter((line) => line.source === 'task-upload').map((line) => line.message);

  it('the texts, and the file dialog asks for several documents of the accepted kinds', async () => {
    await render(<CreateTasksDialog open company={acme} onOpenChange={() => {}} />);
    expect(text()).toContain(`Choose one or more invoices or other documents for ${acme}. Each one becomes a task. It shows in “Not run yet” once it is read, and runs when you click Run.`);
    expect(text()).toContain('Drop files here or click to choose');
    expect(text()).toContain('PDFs and images up to 25 MB');
    expect(buttonNamed('Upload 0')!.disabled).toBe(true);
    await choose(['/in/a.pdf', '/in/b.docx', '/in/a.pdf', 'C:\\in\\INV.HEIC']);
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([
      { options: { multiple: true, filters: [{ name: 'Documents', extensions: ['pdf', 'png', 'jpg', 'jpeg', 'webp', 'heic', 'heif'] }] } },
    ]);
    expect(Array.from(document.querySelectorAll('[aria-label="Chosen files"] li')).map((row) => row.textContent)).toEqual(['a.pdf', 'INV.HEIC']);
    expect(resultRows()).toEqual(['b.docxNot a PDF or image.']);
    await click(document.querySelector('button[aria-label="Remove INV.HEIC"]'));
    expect(buttonNamed('Upload 1')).toBeDefined();
  });

  it('each file has its own outcome; a stored file without task is asked for a task once', async () => {
    local.put({ id: 't-1', company: acme, type: 'invoice', status: 'open', documentId: 'doc-held' });
    stored = {
      '/in/new.pdf': { id: 'doc-new', source: 'new' },
      '/in/emailed.pdf': { id: 'doc-emailed', source: 'email_intake', status: 'ready' },
      '/in/held.pdf': { id: 'doc-held', source: 'task_upload' },
      '/in/big.pdf': { refuse: 'File exceeds 25 MB limit (31457280 bytes)' },
      '/in/gone.pdf': null,
      '/in/locked.png': { refuse: 'Permission denied' },
    };
    const uploaded = vi.fn();
    await render(<CreateTasksDialog open company={acme} onOpenChange={() => {}} onUploaded={uploaded} />);
    await choose(Object.keys(stored));
    await click(buttonNamed('Upload 6'));
    await waitFor(() => resultRows().length === 6, 'six results');
    expect(resultRows()).toEqual([
      'new.pdfUploaded. It shows in Not run yet once read.',
      'emailed.pdfUploaded. It shows in Not run yet once read.',
      'held.pdfAlready has a task.',
      'big.pdfLarger than 25 MB.',
      'gone.pdfThe upload failed.',
      'locked.pngPermission denied',
    ]);
    expect(bridge.callsOf('document_import_paths').map((call) => call.source)).toEqual(Array(6).fill('task_upload'));
    expect(bridge.callsOf('document_request_task')).toEqual([{ id: 'doc-emailed' }]);
    expect(logLines()).toEqual([
      'upload started',
      'file uploaded: waits in Not run yet',
      'file uploaded: waits in Not run yet',
      'file already has a task',
      'upload failed',
      'upload failed: no document came back',
      'upload failed',
    ]);
    expect(bridge.callsOf('app_log')[0]!.data).toEqual({ company: acme, files: 6 });
    expect(document.querySelector('[aria-label="Chosen files"]')).toBeNull();
    expect(buttonNamed('Close')).toBeDefined();
    expect(uploaded).toHaveBeenCalledTimes(1);
  });

  it('uploads for the company selected when "Upload" started; nothing closes it or adds to it while uploading', async () => {
    stored = { '/in/a.pdf': { id: 'doc-a', source: 'new' }, '/in/b.pdf': { id: 'doc-b', source: 'new' } };
    const first = deferred<unknown>();
    let calls = 0;
    bridge.answer('document_import_paths', async ({ company, paths }: Record<string, unknown>) => {
      calls += 1;
      if (calls === 1) await first.promise;
      const path = (paths as string[])[0]!;
      return [{ id: (stored[path] as StoredFile).id, company, filename: path, source: 'task_upload', status: 'pending' }];
    });
    const closed = vi.fn();
    await render(<CompanyHost onOpenChange={closed} />);
    await choose(['/in/a.pdf', '/in/b.pdf']);
    await click(buttonNamed('Upload 2'));
    expect(buttonNamed('Uploading…')!.disabled).toBe(true);
    expect(buttonNamed('Cancel')!.disabled).toBe(true);
    await act(async () => {
      document.querySelector('[role="dialog"]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(closed).not.toHaveBeenCalled();
    // A drop and a changed company while the upload runs change nothing.
    await act(async () => bridge.emit('drag-drop', { paths: ['/in/late.pdf'] }));
    await act(async () => setHostCompany('Beta Exports'));
    expect(Array.from(document.querySelectorAll('[aria-label="Chosen files"] li')).map((row) => row.textContent)).toEqual(['a.pdf', 'b.pdf']);
    first.resolve(null);
    await waitFor(() => resultRows().length === 2, 'both results');
    expect(bridge.callsOf('document_import_paths').map((call) => [call.company, call.paths])).toEqual([
      [acme, ['/in/a.pdf']],
      [acme, ['/in/b.pdf']],
    ]);
    expect(document.querySelector('[aria-label="Chosen files"]')).toBeNull();
    expect(resultRows()).not.toContain('late.pdfNot a PDF or image.');
    await click(buttonNamed('Close'));
    expect(closed).toHaveBeenCalledWith(false);
  });

  it('files dropped on the window while it is open are added; "Drop to add" while they are dragged over', async () => {
    await render(<CreateTasksDialog open company={acme} onOpenChange={() => {}} />);
    await act(async () => {
      const event = new Event('dragenter') as DragEvent;
      Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'] } });
      window.dispatchEvent(event);
    });
    expect(text()).toContain('Drop to add');
    await act(async () => bridge.emit('drag-drop', { paths: ['/in/x.PDF', '/in/y.txt'] }));
    expect(text()).not.toContain('Drop to add');
    expect(Array.from(document.querySelectorAll('[aria-label="Chosen files"] li')).map((row) => row.textContent)).toEqual(['x.PDF']);
    expect(resultRows()).toEqual(['y.txtNot a PDF or image.']);
  });

  it('opening it again clears the files and results', async () => {
    const view = await render(<CreateTasksDialog open company={acme} onOpenChange={() => {}} />);
    await choose(['/in/a.pdf', '/in/b.docx']);
    await view.unmount();
    await render(<CreateTasksDialog open company={acme} onOpenChange={() => {}} />);
    expect(document.querySelector('[aria-label="Chosen files"]')).toBeNull();
    expect(resultRows()).toEqual([]);
  });
});
