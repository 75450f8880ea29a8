import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { PdfPreview, VisionOcrResult } from '../documents/parse-view';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore } from '../frame/settings';
import { resetTallyStores } from '../frame/tally-status';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import ParsePdfPage from './parse-page';

const preview = (filename: string, extra: Partial<PdfPreview> = {}): PdfPreview => ({
  filename,
  byteSize: 20480,
  pdfType: 'text_based',
  pageCount: 2,
  pagesNeedingOcr: [],
  isComplex: false,
  pagesWithTables: [1],
  pagesWithColumns: [],
  hasEncodingIssues: false,
  markdown: `# ${filename}`,
  markdownMs: 12,
  layoutMarkdown: `Layout of ${filename}`,
  layoutMs: 1234,
  currentText: `Text of ${filename}`,
  currentMs: 3,
  errors: [],
  ...extra,
});

const vision = (text: string): VisionOcrResult => ({ filename: 'x.pdf', docType: 'invoice', fullText: text, fields: { total: 1 }, confidence: 0.75, ms: 900 });

let bridge: FakeBridge;
beforeEach(() => {
  forgetSettingsStore();
  forgetOrganizationMemory();
  resetTallyStores();
  bridge = new FakeBridge().install();
  for (const command of ['tally_set_config', 'tally_set_company', 'documents_set_llm_config', 'app_log', 'plugin:notification|is_permission_granted']) bridge.answer(command, null);
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  bridge.answer('auth_session', null);
  bridge.answer('tally_status', { running: false, company: null, checked: true });
  bridge.store.set('settings', { tallyCompany: 'ACME Traders' });
  bridge.answer('pdf_parse_preview', (args: { path: string }) => preview(args.path.split('/').pop()!));
});
afterEach(async () => {
  await unmountAll();
  bridge.uninstall();
});

async function showPage() {
  await render(
    <MemoryRouter>
      <ParsePdfPage />
    </MemoryRouter>,
  );
  await settle();
}

const drop = (paths: string[]) => act(async () => bridge.emit('drag-drop', { paths }));
const shownName = () => document.querySelector('[data-testid="parse-filename"]')?.textContent ?? null;
const parseError = () => document.querySelector('[data-testid="parse-error"]')?.textContent ?? null;

describe('the Parse PDF page', () => {
  it('parses a ".PDF" whatever its case, with the properties and the layout tab', async () => {
    await showPage();
    await drop(['/in/Invoice.PDF']);
    await waitFor(() => shownName() === 'Invoice.PDF', 'the parse');
    expect(bridge.callsOf('pdf_parse_preview')).toEqual([{ path: '/in/Invoice.PDF' }]);
    const properties = document.querySelector('[data-testid="parse-properties"]')!.textContent;
    expect(properties).toContain('TypeText on every page');
    expect(properties).toContain('Size20 KB');
    expect(properties).toContain('Pages with tables1');
    expect(properties).toContain('Pages needing OCRnone');
    expect(document.querySelector('[role="tab"][aria-selected="true"]')!.textContent).toBe('Layout markdown');
    expect(document.querySelector('[data-testid="parse-stats"]')!.textContent).toBe('21 chars · 1,234 ms');
  });

  it('refuses a ".png" and keeps the file shown', async () => {
    await showPage();
    await drop(['/in/a.pdf']);
    await waitFor(() => shownName() === 'a.pdf', 'the parse');
    await drop(['/in/photo.png']);
    await settle();
    expect(parseError()).toBe('Only PDF files are supported here.');
    expect(shownName()).toBe('a.pdf');
    expect(bridge.callsOf('pdf_parse_preview')).toHaveLength(1);
  });

  it('parses only the first of several dropped files', async () => {
    await showPage();
    await drop(['/in/first.pdf', '/in/second.pdf', '/in/third.pdf']);
    await waitFor(() => shownName() === 'first.pdf', 'the parse');
    expect(bridge.callsOf('pdf_parse_preview')).toEqual([{ path: '/in/first.pdf' }]);
  });

  it('opens a scan on the vision tab with the OCR explanation', async () => {
    bridge.answer('pdf_parse_preview', () => preview('scan.pdf', { pagesNeedingOcr: [1, 2], layoutMarkdown: '' }));
    await showPage();
    await drop(['/in/scan.pdf']);
    await waitFor(() => shownName() === 'scan.pdf', 'the parse');
    expect(document.querySelector('[role="tab"][aria-selected="true"]')!.textContent).toBe('Vision model (OCR)');
    expect(document.querySelector('[data-testid="vision-explanation"]')!.textContent).toContain('Pages needing OCR have no usable text layer, so offline parsing cannot read them.');
  });

  it('drops a vision reading of a file that is no longer the page\'s', async () => {
    const first = deferred<VisionOcrResult>();
    bridge.answer('pdf_vision_ocr', (args: { path: string }) => (args.path === '/in/a.pdf' ? first.promise : vision('reading of b')));
    await showPage();
    await drop(['/in/a.pdf']);
    await waitFor(() => shownName() === 'a.pdf', 'the first parse');
    await click(document.querySelector('[role="tab"]:last-of-type'));
    await click(buttonNamed('Read with vision model'));
    await waitFor(() => buttonNamed('Reading…'), 'the reading');
    await drop(['/in/b.pdf']);
    await waitFor(() => shownName() === 'b.pdf', 'the second parse');
    first.resolve(vision('reading of a'));
    await settle();
    expect(document.body.textContent).not.toContain('reading of a');
    expect(document.body.textContent).not.toContain('Vision model used');
    await click(document.querySelector('[role="tab"]:last-of-type'));
    await click(buttonNamed('Read with vision model'));
    await waitFor(() => document.body.textContent?.includes('reading of b'), 'the reading of b');
    expect(document.body.textContent).toContain('Vision model used');
    await click(buttonNamed('Fields'));
    expect(document.querySelector('[data-testid="vision-type"]')!.textContent).toBe('Type: invoice · confidence 75%');
  });

  it('shows the vision model\'s failure as it comes', async () => {
    bridge.fail('pdf_vision_ocr', 'Sign in to use the vision model (no session)');
    await showPage();
    await drop(['/in/a.pdf']);
    await waitFor(() => shownName() === 'a.pdf', 'the parse');
    await click(document.querySelector('[role="tab"]:last-of-type'));
    await click(buttonNamed('Read with vision model'));
    await waitFor(() => document.body.textContent?.includes('Sign in to use the vision model (no session)'), 'the failure');
  });
});
