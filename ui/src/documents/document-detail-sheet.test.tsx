import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../testing/app-slots';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { DocumentDetailSheet, previewKind, type SheetDocument } from './document-detail-sheet';
import { confidenceLine, fieldRows } from './document-fields-card';
import { imagesAtOnce, lowestPage, pageCssWidth, pageLayout, pagesNear, renderWidth } from './document-pages';

function record(id: string, overrides: Partial<Record<string, unknown>> = {}): Record<string, unknown> {
  return {
    id,
    company: 'ACME Traders',
    sha256: `sha-${id}`,
    filename: `${id}.pdf`,
    mediaType: 'application/pdf',
    byteSize: 5,
    pageCount: 1,
    docType: 'invoice',
    status: 'ready',
    error: null,
    source: 'email_intake',
    linkCount: 0,
    createdAt: '2025-03-05T10:00:00.000Z',
    updatedAt: '2025-03-05T10:00:00.000Z',
    text: 'Invoice text',
    textMethod: 'native_pdf',
    fields: null,
    confidence: null,
    links: [],
    ...overrides,
  };
}

let bridge: FakeBridge;
// The page box's size as the layout reads it (jsdom lays nothing out).
let boxSize = { width: 616, height: 500 };

beforeEach(() => {
  bridge = new FakeBridge().install();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  boxSize = { width: 616, height: 500 };
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => boxSize.width);
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(() => boxSize.height);
});

afterEach(async () => {
  await unmountAll();
  vi.restoreAllMocks();
  bridge.uninstall();
});

// A page of 600 x 800 points.
const portrait = { widthPt: 600, heightPt: 800 };

// Documents kept by id; `document_get` and `document_pages` answer from them (every PDF
// has `pages` pages unless given).
function serveDocuments(documents: Record<string, Record<string, unknown>>, pages: Record<string, number> = {}) {
  bridge.answer('document_get', ({ id }: Record<string, unknown>) => {
    const found = documents[String(id)];
    if (!found) throw 'Document not found';
    return found;
  });
  bridge.answer('document_pages', ({ id }: Record<string, unknown>) => {
    const count = pages[String(id)] ?? 3;
    return { pageCount: count, pages: Array.from({ length: count }, () => portrait) };
  });
}

// A host that holds the sheet's document and open flag, as a page does.
function Host({ initial, onChanged, onOpenStatement }: { initial: SheetDocument | null; onChanged?: () => void; onOpenStatement?: (document: unknown) => void }) {
  const [document, setDocument] = useState(initial);
  const [open, setOpen] = useState(true);
  hostControls = { setDocument, setOpen };
  return (
    <div>
      <button type="button" onClick={() => setOpen(true)}>
        Open sheet
      </button>
      <output data-testid="open">{String(open)}</output>
      <DocumentDetailSheet document={document} open={open} onOpenChange={setOpen} onChanged={onChanged} onOpenStatement={onOpenStatement} />
    </div>
  );
}

let hostControls: { setDocument: (document: SheetDocument | null) => void; setOpen: (open: boolean) => void };

const sheet = () => document.querySelector<HTMLElement>('[role="dialog"]');
const bodyText = () => document.body.textContent ?? '';
const image = () => document.querySelector('img');
const pageBoxes = () => Array.from(document.querySelectorAll<HTMLElement>('[data-page]'));
const drawnPages = () => pageBoxes().filter((box) => box.querySelector('img')).map((box) => Number(box.dataset.page));
const downloadLink = () => document.querySelector<HTMLAnchorElement>('a[aria-label="Download"]');

describe('the preview', () => {
  const cases = [
    { name: 'a PDF as its rendered pages', mediaType: 'application/pdf', filename: 'bill.pdf', shows: 'pages' },
    { name: 'an upper-case PDF type too', mediaType: 'Application/PDF', filename: 'bill.pdf', shows: 'pages' },
    { name: 'an image as itself, named by its file', mediaType: 'image/png', filename: 'receipt.png', shows: 'image' },
    { name: 'an SVG not at all (it can carry script)', mediaType: 'image/svg+xml', filename: 'logo.svg', shows: 'nothing' },
    { name: 'a CSV not at all', mediaType: 'text/csv', filename: 'rows.csv', shows: 'nothing' },
    { name: 'HTML not at all', mediaType: 'text/html', filename: 'page.html', shows: 'nothing' },
  ] as const;

  it.each(cases)('$name, and always a download of its bytes', async ({ mediaType, filename, shows }) => {
    serveDocuments({ d1: record('d1', { mediaType, filename }) });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bodyText().includes('Extracted fields'), 'the loaded document');
    if (shows === 'pages') await waitFor(() => pageBoxes().length === 3, 'the page boxes');
    await settle();
    expect(previewKind(mediaType)).toBe(shows === 'nothing' ? null : shows === 'pages' ? 'pdf' : 'image');
    if (shows === 'pages') {
      expect(document.querySelector('[data-testid="page-count"]')!.textContent).toBe('3 pages');
      expect(image()!.getAttribute('src')).toBe(`/files/documents/d1/pages/1?width=${renderWidth(600, window.devicePixelRatio || 1)}`);
      expect(image()!.alt).toBe(`${filename}, page 1`);
    } else if (shows === 'image') {
      expect(image()!.getAttribute('src')).toBe('/files/documents/d1');
      expect(image()!.alt).toBe(filename);
      expect(bridge.callsOf('document_pages')).toEqual([]);
    } else {
      expect(bodyText()).toContain('Preview not available for this file type');
      expect(image()).toBeNull();
      expect(bridge.callsOf('document_pages')).toEqual([]);
    }
    expect(downloadLink()!.getAttribute('href')).toBe('/files/documents/d1?download=1');
    expect(downloadLink()!.getAttribute('download')).toBe(filename);
    expect(bridge.callsOf('document_read_base64')).toEqual([]);
  });

  it('lays out every page first, makes and draws only those near the view and drops those far from it', async () => {
    serveDocuments({ d1: record('d1') }, { d1: 100 });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => pageBoxes().length > 0, 'the page boxes');
    await settle();
    expect(document.querySelector('[data-testid="page-count"]')!.textContent).toBe('100 pages');
    // 600 CSS pixels wide at "Fit width", so 800 high: the column holds all 100 pages; the
    // box is 500 high, keeps three box heights around the view and draws one ahead.
    expect(pageBoxes()[0]!.parentElement!.style.height).toBe(`${8 + 100 * 808}px`);
    expect(pageBoxes().map((box) => Number(box.dataset.page))).toEqual([1, 2, 3]);
    expect(drawnPages()).toEqual([1, 2]);

    const box = document.querySelector<HTMLElement>('[data-testid="page-box"]')!;
    await act(async () => {
      box.scrollTop = 8 + 59 * 808;
      box.dispatchEvent(new Event('scroll'));
    });
    const sixty = pageBoxes().find((page) => page.dataset.page === '60')!;
    expect(sixty.style.top).toBe(`${8 + 59 * 808}px`);
    expect(drawnPages()).toEqual([59, 60, 61]);
    expect(pageBoxes().map((page) => Number(page.dataset.page))).toEqual([58, 59, 60, 61, 62]);
  });

  it('a file that declares a million pages shows its count and lays out only the pages near the view', async () => {
    serveDocuments({ d1: record('d1') });
    bridge.answer('document_pages', { pageCount: 1_000_000, pages: Array.from({ length: 10_000 }, () => portrait) });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => document.querySelector('[data-testid="page-count"]')?.textContent === '1000000 pages, the first 10000 shown', 'the page count');
    await settle();
    expect(pageBoxes().map((box) => Number(box.dataset.page))).toEqual([1, 2, 3]);
    expect(pageBoxes()[0]!.parentElement!.style.height).toBe(`${8 + 10_000 * 808}px`);
    expect(drawnPages()).toEqual([1, 2]);
  });

  it('flat pages are drawn a few pixels high at least, and only three images are asked for at once', async () => {
    serveDocuments({ d1: record('d1') });
    bridge.answer('document_pages', { pageCount: 300, pages: Array.from({ length: 300 }, () => ({ widthPt: 14_400, heightPt: 1 })) });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => pageBoxes().length > 0, 'the page boxes');
    await settle();
    expect(pageBoxes().every((box) => box.style.height === `${lowestPage}px`)).toBe(true);
    // Many pages are near the view, but only three images at a time.
    const wanted = pageBoxes().filter((box) => box.dataset.drawn === 'true').length;
    expect(wanted).toBeGreaterThan(imagesAtOnce);
    expect(drawnPages()).toEqual([1, 2, 3]);
    // An image that arrives gives its turn to the next page.
    await act(async () => {
      document.querySelector('[data-page="2"] img')!.dispatchEvent(new Event('load'));
    });
    expect(drawnPages()).toEqual([1, 2, 3, 4]);
  });

  it('a drawing the program was too busy for is asked for again', async () => {
    serveDocuments({ d1: record('d1') }, { d1: 1 });
    await render(<Host initial={{ id: 'd1' }} />);
    const first = await waitFor(() => document.querySelector('[data-page="1"] img'), 'the first image');
    const address = first.getAttribute('src');
    await act(async () => {
      first.dispatchEvent(new Event('error'));
    });
    const again = await waitFor(() => {
      const image = document.querySelector('[data-page="1"] img');
      return image && image !== first ? image : null;
    }, 'the image asked for again');
    expect(again.getAttribute('src')).toBe(address);
  });

  it('zooms to 100 % and 200 % of the page and back to the width', async () => {
    serveDocuments({ d1: record('d1') }, { d1: 1 });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => pageBoxes().length === 1, 'the page box');
    for (const [label, width] of [
      ['100 %', 800],
      ['200 %', 1600],
      ['Fit width', 600],
    ] as const) {
      await click(buttonNamed(label));
      expect(pageBoxes()[0]!.style.width).toBe(`${width}px`);
      expect(buttonNamed(label)!.getAttribute('aria-pressed')).toBe('true');
    }
  });

  it('a PDF the program cannot read says so in place of its pages', async () => {
    serveDocuments({ d1: record('d1') });
    bridge.fail('document_pages', 'The PDF could not be opened');
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bodyText().includes('Preview not available: The PDF could not be opened'), 'the failure');
    expect(image()).toBeNull();
    expect(downloadLink()).not.toBeNull();
  });

  it('the pages answered for an earlier document are dropped', async () => {
    const first = deferred<unknown>();
    serveDocuments({ d1: record('d1'), d2: record('d2') });
    bridge.answer('document_pages', ({ id }: Record<string, unknown>) => (id === 'd1' ? first.promise : { pageCount: 2, pages: [portrait, portrait] }));
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bridge.callsOf('document_pages').length === 1, 'the first read');
    await act(async () => hostControls.setDocument({ id: 'd2' }));
    await waitFor(() => pageBoxes().length === 2, 'the second document');
    first.resolve({ pageCount: 5, pages: Array.from({ length: 5 }, () => portrait) });
    await settle();
    expect(pageBoxes()).toHaveLength(2);
    expect(image()!.getAttribute('src')).toContain('/files/documents/d2/pages/1');
  });
});

describe('the page layout', () => {
  it.each([
    { zoom: 'fit' as const, box: 616, width: 600 },
    { zoom: 1 as const, box: 616, width: 800 },
    { zoom: 2 as const, box: 300, width: 1600 },
  ])('zoom $zoom in a box $box wide: $width', ({ zoom, box, width }) => {
    expect(pageCssWidth(portrait, zoom, box)).toBe(width);
  });

  it.each([
    { css: 600, ratio: 1, px: 640 },
    { css: 600, ratio: 2, px: 1216 },
    { css: 640, ratio: 1, px: 640 },
    { css: 1, ratio: 0, px: 64 },
  ])('$css CSS pixels at ratio $ratio render $px wide', ({ css, ratio, px }) => {
    expect(renderWidth(css, ratio)).toBe(px);
  });

  it('stacks pages of different shapes and finds those near a view', () => {
    const layout = pageLayout(
      [
        { widthPt: 600, heightPt: 800 },
        { widthPt: 800, heightPt: 600 },
        { widthPt: 600, heightPt: 600 },
      ],
      () => 400,
    );
    expect(layout).toEqual([
      { top: 8, width: 400, height: 533 },
      { top: 549, width: 400, height: 300 },
      { top: 857, width: 400, height: 400 },
    ]);
    expect([...pagesNear(layout, 600, 100, 0)]).toEqual([2]);
    expect([...pagesNear(layout, 600, 100, 300)]).toEqual([1, 2, 3]);
    expect([...pagesNear(layout, 5000, 100, 300)]).toEqual([]);
  });
});

describe('loading the document', () => {
  it('only the newest read applies: a late answer for the first document is dropped', async () => {
    const first = deferred<Record<string, unknown>>();
    bridge.answer('document_get', ({ id }: Record<string, unknown>) => (id === 'd1' ? first.promise : record('d2', { filename: 'second.pdf' })));
    bridge.answer('document_pages', { pageCount: 1, pages: [portrait] });
    await render(<Host initial={{ id: 'd1', filename: 'first.pdf' }} />);
    expect(document.querySelector('[aria-label="Loading document"]')).not.toBeNull();
    await act(async () => hostControls.setDocument({ id: 'd2' }));
    await waitFor(() => image()?.alt === 'second.pdf, page 1', 'the second document');
    first.resolve(record('d1', { filename: 'first.pdf' }));
    await settle();
    expect(image()!.alt).toBe('second.pdf, page 1');
    expect(document.querySelector('h2')!.textContent).toBe('second.pdf');
  });

  it('a document that cannot be read keeps the spinner and the host title', async () => {
    bridge.fail('document_get', 'Document not found');
    await render(<Host initial={{ id: 'd9', filename: 'held.pdf' }} />);
    await settle();
    expect(document.querySelector('[aria-label="Loading document"]')).not.toBeNull();
    expect(document.querySelector('h2')!.textContent).toBe('held.pdf');
    expect(buttonNamed('Delete')!.disabled).toBe(true);
  });

  it('a status patched by the host reads the document again, so its fields appear', async () => {
    const documents = { d1: record('d1', { status: 'extracting', fields: null }) };
    serveDocuments(documents);
    const initial = { id: 'd1', status: 'extracting' } as SheetDocument;
    await render(<Host initial={initial} />);
    await waitFor(() => bodyText().includes('Extraction in progress…'), 'the pending text');
    documents.d1 = record('d1', { status: 'ready', fields: { vendorName: 'Sharma Stationers' } });
    await act(async () => hostControls.setDocument({ ...initial, status: 'ready' }));
    await waitFor(() => bodyText().includes('Sharma Stationers'), 'the extracted vendor');
    expect(bridge.callsOf('document_get')).toHaveLength(2);
  });

  it('shows the header badges, the full text and the document error', async () => {
    serveDocuments({ d1: record('d1', { docType: 'bank_statement', status: 'failed', source: 'email_intake', error: 'Could not read page 2', text: null }) });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bodyText().includes('Full text'), 'the body');
    const header = document.getElementById(sheet()!.getAttribute('aria-describedby')!)!;
    expect(header.textContent).toBe('bank statementfailedemail intake');
    expect(bodyText()).toContain('No text yet.');
    expect(bodyText()).toContain('No fields extracted.');
    expect(bodyText()).toContain('Could not read page 2');
  });
});

describe('the extracted fields', () => {
  const rows = (fields: Record<string, unknown>) => Object.fromEntries(fieldRows(fields).map((row) => [row.label, row.value]));
  const cases: { name: string; fields: Record<string, unknown>; check: (shown: Record<string, string>) => void }[] = [
    {
      name: 'a zero total in "Rs" is a Total row of zero rupees',
      fields: { totalAmount: 0, currency: 'Rs' },
      check: (shown) => {
        expect(shown.Total).toBe('Rs 0.00');
      },
    },
    { name: 'an eight-digit date gets hyphens', fields: { documentDate: '20250305' }, check: (shown) => expect(shown.Date).toBe('2025-03-05') },
    { name: 'a date in another form shows as it is', fields: { documentDate: '5/3/2025' }, check: (shown) => expect(shown.Date).toBe('5/3/2025') },
    { name: 'another currency goes before the grouped amount', fields: { totalAmount: 1200, currency: 'XYZ1' }, check: (shown) => expect(shown.Total).toBe('XYZ1 1,200.00') },
    { name: 'an amount rounds half up to paise', fields: { taxAmount: 1.005, currency: 'XYZ1' }, check: (shown) => expect(shown.Tax).toBe('XYZ1 1.01') },
    { name: 'no currency means rupees', fields: { subtotal: 10 }, check: (shown) => expect(shown.Subtotal).toBe('Rs 10.00') },
    { name: 'rupees group in lakhs', fields: { totalAmount: 1474998.5, currency: 'INR' }, check: (shown) => expect(shown.Total).toBe('Rs 14,74,998.50') },
    { name: 'dollars group in thousands', fields: { totalAmount: 1474998.5, currency: 'usd' }, check: (shown) => expect(shown.Total).toBe('$ 1,474,998.50') },
    { name: 'an absent amount gives no row', fields: { totalAmount: null, vendorName: 'A' }, check: (shown) => expect(Object.keys(shown)).toEqual(['Vendor']) },
    { name: 'a half period shows a dash for its missing end', fields: { periodTo: '20250331' }, check: (shown) => expect(shown.Period).toBe('— · 2025-03-31') },
    { name: 'HSN/SAC codes joined; an empty list gives no row', fields: { hsnOrSac: ['9983', '4820'] }, check: (shown) => expect(shown['HSN/SAC']).toBe('9983, 4820') },
    { name: 'an empty HSN/SAC list gives no row', fields: { hsnOrSac: [] }, check: (shown) => expect(shown).toEqual({}) },
  ];
  it.each(cases)('$name', ({ fields, check }) => check(rows(fields)));

  it('rows keep their fixed order', () => {
    const fields = { hsnOrSac: ['1'], periodFrom: '20250401', subtotal: 1, taxAmount: 1, totalAmount: 2, documentDate: 'x', documentNumber: 'N', vendorGstin: 'G', vendorName: 'V' };
    expect(fieldRows(fields).map((row) => row.label)).toEqual(['Vendor', 'GSTIN', 'Number', 'Date', 'Total', 'Tax', 'Subtotal', 'Period', 'HSN/SAC']);
  });

  it.each([
    { confidence: 0.876, method: 'native_pdf', line: 'Confidence 88% · native pdf' },
    { confidence: 0.5, method: null, line: 'Confidence 50%' },
    { confidence: null, method: 'ocr', line: null },
  ])('confidence $confidence with $method reads $line', ({ confidence, method, line }) => {
    expect(confidenceLine(confidence, method)).toBe(line);
  });

  it('the card reads "No extracted fields yet." with no row, and shows the confidence line', async () => {
    serveDocuments({ d1: record('d1', { fields: { unknownKey: 1 }, confidence: 0.876, textMethod: 'native_pdf' }) });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bodyText().includes('No extracted fields yet.'), 'the empty card');
    expect(bodyText()).toContain('Confidence 88% · native pdf');
  });
});

describe('the actions', () => {
  it('a failed document offers Retry; a successful retry shows "pending" and tells the host', async () => {
    const documents = { d1: record('d1', { status: 'failed' }) };
    serveDocuments(documents);
    bridge.answer('document_retry', () => {
      documents.d1 = record('d1', { status: 'pending' });
      return true;
    });
    const changed = vi.fn();
    await render(<Host initial={{ id: 'd1' }} onChanged={changed} />);
    await waitFor(() => document.querySelector('button[aria-label="Retry extraction"]'), 'the retry button');
    await click(document.querySelector('button[aria-label="Retry extraction"]'));
    await waitFor(() => bodyText().includes('Extraction in progress…'), 'the pending document');
    expect(sheet()!.textContent).toContain('pending');
    expect(document.querySelector('button[aria-label="Retry extraction"]')).toBeNull();
    expect(changed).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf('document_retry')).toEqual([{ id: 'd1' }]);
  });

  const failures = [
    { name: 'retry', command: 'document_retry', button: 'Retry extraction', text: 'Retry failed. Is the document store available?' },
    { name: 'reveal', command: 'document_reveal_in_dir', button: 'Show in folder', text: 'Could not show the file in its folder.' },
  ];
  it.each(failures)('a failed $name shows "$text" and changes nothing', async ({ command, button, text }) => {
    serveDocuments({ d1: record('d1', { status: 'failed' }) });
    bridge.fail(command, 'store is down');
    const changed = vi.fn();
    await render(<Host initial={{ id: 'd1' }} onChanged={changed} />);
    await waitFor(() => document.querySelector(`button[aria-label="${button}"]`), 'the button');
    await click(document.querySelector(`button[aria-label="${button}"]`));
    await waitFor(() => bodyText().includes(text), 'the failure text');
    expect(changed).not.toHaveBeenCalled();
  });

  it('"Open with default app" shows nothing, even when it fails', async () => {
    serveDocuments({ d1: record('d1') });
    bridge.fail('document_reveal', 'no opener');
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => document.querySelector('button[aria-label="Open with default app"]'), 'the button');
    await click(document.querySelector('button[aria-label="Open with default app"]'));
    await settle();
    expect(bridge.callsOf('document_reveal')).toEqual([{ id: 'd1' }]);
    expect(document.querySelector('[role="alert"]')).toBeNull();
  });

  it('unlinking the last link reads "Not linked to any expense or record." after the reload', async () => {
    const link = { id: 'l1', documentId: 'd1', company: 'ACME Traders', targetType: 'voucher', targetId: 'v-7', targetLabel: '', linkMethod: 'manual', confidence: null, createdAt: '' };
    const documents = { d1: record('d1', { links: [link], linkCount: 1 }) };
    serveDocuments(documents);
    bridge.answer('document_unlink', () => {
      documents.d1 = record('d1', { links: [] });
      return true;
    });
    const changed = vi.fn();
    await render(<Host initial={{ id: 'd1' }} onChanged={changed} />);
    await waitFor(() => bodyText().includes('voucher · manual'), 'the link row');
    expect(bodyText()).toContain('v-7');
    await click(buttonNamed('Unlink'));
    await waitFor(() => bodyText().includes('Not linked to any expense or record.'), 'the empty links');
    expect(bridge.callsOf('document_unlink')).toEqual([{ linkId: 'l1' }]);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('a failed unlink reads "Could not unlink." and keeps the link', async () => {
    const link = { id: 'l1', documentId: 'd1', company: 'A', targetType: 'voucher', targetId: 'v-7', targetLabel: 'Purchase 12', linkMethod: 'manual', confidence: null, createdAt: '' };
    serveDocuments({ d1: record('d1', { links: [link] }) });
    bridge.fail('document_unlink', 'locked');
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => buttonNamed('Unlink'), 'the link');
    await click(buttonNamed('Unlink'));
    await waitFor(() => bodyText().includes('Could not unlink.'), 'the failure');
    expect(bodyText()).toContain('Purchase 12');
  });

  it('"Delete failed." keeps the confirmation; a later success closes both and tells the host', async () => {
    serveDocuments({ d1: record('d1', { filename: 'bill.pdf' }) });
    bridge.fail('document_delete', 'busy');
    const changed = vi.fn();
    await render(<Host initial={{ id: 'd1' }} onChanged={changed} />);
    await waitFor(() => buttonNamed('Delete') && !buttonNamed('Delete')!.disabled, 'the delete button');
    await click(buttonNamed('Delete'));
    const confirmation = () => document.querySelector('[role="alertdialog"]');
    expect(confirmation()!.textContent).toContain('Delete document?');
    expect(confirmation()!.textContent).toContain('“bill.pdf” will be removed, including any expense links. This can’t be undone.');
    await click(buttonNamed('Delete', confirmation()!));
    await waitFor(() => confirmation()?.textContent?.includes('Delete failed.'), 'the failure in the confirmation');
    expect(changed).not.toHaveBeenCalled();

    const run = deferred<boolean>();
    bridge.answer('document_delete', () => run.promise);
    await click(buttonNamed('Delete', confirmation()!));
    expect(buttonNamed('Deleting…', confirmation()!)!.disabled).toBe(true);
    expect(buttonNamed('Cancel', confirmation()!)!.disabled).toBe(true);
    // Escape does not close while deleting.
    await act(async () => {
      confirmation()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(confirmation()).not.toBeNull();
    run.resolve(true);
    await waitFor(() => !sheet() && !confirmation(), 'both closed');
    expect(changed).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[data-testid="open"]')!.textContent).toBe('false');
  });

  it.each([
    { name: 'a CSV on a host that opens statements', mediaType: 'text/csv', docType: null, host: true, offered: true },
    { name: 'a statement PDF on a host that opens statements', mediaType: 'application/pdf', docType: 'bank_statement', host: true, offered: true },
    { name: 'a Word file on a host that opens statements', mediaType: 'application/msword', docType: 'invoice', host: true, offered: false },
    { name: 'a CSV on any other host', mediaType: 'text/csv', docType: null, host: false, offered: false },
  ])('"Open statement": $name → $offered', async ({ mediaType, docType, host, offered }) => {
    serveDocuments({ d1: record('d1', { mediaType, docType }) });
    const opened = vi.fn();
    await render(<Host initial={{ id: 'd1' }} onOpenStatement={host ? opened : undefined} />);
    await waitFor(() => bodyText().includes('Extracted fields'), 'the body');
    const button = document.querySelector('button[aria-label="Open statement"]');
    expect(button !== null).toBe(offered);
    if (offered) {
      await click(button);
      expect(opened.mock.calls[0]![0]).toMatchObject({ id: 'd1', mediaType });
    }
  });

  it('"Attach to expense" opens its dialog above the sheet', async () => {
    serveDocuments({ d1: record('d1') });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bodyText().includes('Extracted fields'), 'the body');
    await click(document.querySelector('[aria-label="Attach to expense"]'));
    const dialog = await waitFor(() => Array.from(document.querySelectorAll('[role="dialog"]')).find((element) => element.querySelector('h2')?.textContent === 'Attach to expense'), 'the dialog');
    expect(dialog.textContent).toContain('Choose a voucher to link');
  });

  it('Escape closes the sheet and the focus returns to the opener; every icon button has a name', async () => {
    serveDocuments({ d1: record('d1', { status: 'failed' }) });
    await render(<Host initial={{ id: 'd1' }} />);
    await act(async () => hostControls.setOpen(false));
    const opener = buttonNamed('Open sheet')!;
    opener.focus();
    await click(opener);
    await waitFor(() => bodyText().includes('Extracted fields'), 'the body');
    expect(sheet()!.contains(document.activeElement)).toBe(true);
    for (const button of Array.from(sheet()!.querySelectorAll('button, a'))) {
      expect(button.textContent?.trim() || button.getAttribute('aria-label')).toBeTruthy();
    }
    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(sheet()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
