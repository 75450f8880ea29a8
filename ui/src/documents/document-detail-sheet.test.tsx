import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { DocumentDetailSheet, type SheetDocument } from './document-detail-sheet';
import { confidenceLine, fieldRows } from './document-fields-card';
import { base64ToBytes, previewBlobType } from './document-preview';

// The object addresses the page made and released, with the Blob behind each.
class ObjectAddresses {
  readonly made = new Map<string, Blob>();
  readonly released = new Set<string>();
  private next = 1;
  private saved: { create: typeof URL.createObjectURL; revoke: typeof URL.revokeObjectURL } | null = null;

  install(): void {
    this.saved = { create: URL.createObjectURL, revoke: URL.revokeObjectURL };
    URL.createObjectURL = (blob: Blob | MediaSource) => {
      const address = `blob:http://page/${this.next++}`;
      this.made.set(address, blob as Blob);
      return address;
    };
    URL.revokeObjectURL = (address: string) => void this.released.add(address);
  }

  uninstall(): void {
    if (this.saved) {
      URL.createObjectURL = this.saved.create;
      URL.revokeObjectURL = this.saved.revoke;
    }
  }

  alive(): string[] {
    return [...this.made.keys()].filter((address) => !this.released.has(address));
  }
}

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

const pdfBase64 = btoa('%PDF-1.4 tiny');

let bridge: FakeBridge;
let addresses: ObjectAddresses;
let warnings: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  bridge = new FakeBridge().install();
  addresses = new ObjectAddresses();
  addresses.install();
  warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await unmountAll();
  addresses.uninstall();
  warnings.mockRestore();
  bridge.uninstall();
});

// Documents kept by id; `document_get` and `document_read_base64` answer from them.
function serveDocuments(documents: Record<string, Record<string, unknown>>, files: Record<string, string | null> = {}) {
  bridge.answer('document_get', ({ id }: Record<string, unknown>) => {
    const found = documents[String(id)];
    if (!found) throw 'Document not found';
    return found;
  });
  bridge.answer('document_read_base64', ({ id }: Record<string, unknown>) => files[String(id)] ?? pdfBase64);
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
const frame = () => document.querySelector('iframe');
const image = () => document.querySelector('img');

describe('the preview', () => {
  const cases = [
    { name: 'a PDF in a frame without the viewer bars', mediaType: 'application/pdf', filename: 'bill.pdf', blobType: 'application/pdf', shows: 'frame' },
    { name: 'an upper-case PDF type still typed exactly', mediaType: 'Application/PDF', filename: 'bill.pdf', blobType: 'application/pdf', shows: 'frame' },
    { name: 'an image with its own type, named by its file', mediaType: 'image/png', filename: 'receipt.png', blobType: 'image/png', shows: 'image' },
    { name: 'a CSV not at all', mediaType: 'text/csv', filename: 'rows.csv', blobType: null, shows: 'nothing' },
    { name: 'HTML not at all', mediaType: 'text/html', filename: 'page.html', blobType: null, shows: 'nothing' },
  ] as const;

  it.each(cases)('$name', async ({ mediaType, filename, blobType, shows }) => {
    serveDocuments({ d1: record('d1', { mediaType, filename }) });
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bodyText().includes('Extracted fields'), 'the loaded document');
    await settle();
    expect(previewBlobType(mediaType)).toBe(blobType);
    if (shows === 'frame') {
      const address = [...addresses.made.keys()][0]!;
      expect(frame()!.getAttribute('src')).toBe(`${address}#toolbar=0&navpanes=0`);
      expect(frame()!.title).toBe(filename);
      expect(addresses.made.get(address)!.type).toBe('application/pdf');
      expect(document.querySelector('a[aria-label="Download"]')!.getAttribute('download')).toBe(filename);
    } else if (shows === 'image') {
      expect(image()!.alt).toBe(filename);
      expect([...addresses.made.values()][0]!.type).toBe(blobType);
    } else {
      expect(bodyText()).toContain('Preview not available for this file type');
      expect(bridge.callsOf('document_read_base64')).toEqual([]);
      expect(addresses.made.size).toBe(0);
      expect(document.querySelector('a[aria-label="Download"]')).toBeNull();
    }
  });

  it('a file that cannot be read shows neither frame nor image nor download', async () => {
    serveDocuments({ d1: record('d1') });
    bridge.fail('document_read_base64', 'File is gone');
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bodyText().includes('Extracted fields'), 'the loaded document');
    await settle();
    expect(frame()).toBeNull();
    expect(document.querySelector('a[aria-label="Download"]')).toBeNull();
    expect(addresses.made.size).toBe(0);
  });

  it('releases every address on a change of document, a reload, closing and unmounting', async () => {
    serveDocuments({ d1: record('d1', { status: 'failed' }), d2: record('d2', { mediaType: 'image/jpeg', filename: 'd2.jpg' }) });
    bridge.answer('document_retry', true);
    const view = await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => frame(), 'the first frame');
    expect(addresses.alive()).toHaveLength(1);

    // A retry reloads the document, which reads the file again into a new address.
    await click(document.querySelector('button[aria-label="Retry extraction"]'));
    await waitFor(() => addresses.made.size === 2, 'the second read');
    expect(addresses.alive()).toHaveLength(1);

    await act(async () => hostControls.setDocument({ id: 'd2' }));
    await waitFor(() => image(), 'the image of the second document');
    expect(addresses.alive()).toHaveLength(1);

    await act(async () => hostControls.setOpen(false));
    expect(addresses.alive()).toEqual([]);

    await act(async () => hostControls.setOpen(true));
    await waitFor(() => image(), 'the image again');
    expect(addresses.alive()).toHaveLength(1);
    await view.unmount();
    expect(addresses.alive()).toEqual([]);
    expect(addresses.made.size).toBe(4);
  });

  it('a file read answered after the sheet closed makes no address', async () => {
    serveDocuments({ d1: record('d1') });
    const read = deferred<string>();
    bridge.answer('document_read_base64', () => read.promise);
    await render(<Host initial={{ id: 'd1' }} />);
    await waitFor(() => bridge.callsOf('document_read_base64').length === 1, 'the file read');
    await act(async () => hostControls.setOpen(false));
    read.resolve(pdfBase64);
    await settle();
    expect(addresses.made.size).toBe(0);
    expect(sheet()).toBeNull();
  });
});

describe('loading the document', () => {
  it('only the newest read applies: a late answer for the first document is dropped', async () => {
    const first = deferred<Record<string, unknown>>();
    bridge.answer('document_get', ({ id }: Record<string, unknown>) => (id === 'd1' ? first.promise : record('d2', { filename: 'second.pdf' })));
    bridge.answer('document_read_base64', pdfBase64);
    await render(<Host initial={{ id: 'd1', filename: 'first.pdf' }} />);
    expect(document.querySelector('[aria-label="Loading document"]')).not.toBeNull();
    await act(async () => hostControls.setDocument({ id: 'd2' }));
    await waitFor(() => frame()?.title === 'second.pdf', 'the second document');
    first.resolve(record('d1', { filename: 'first.pdf' }));
    await settle();
    expect(frame()!.title).toBe('second.pdf');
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

describe('decoding a file', () => {
  it.each([
    { text: btoa('\x00\xff%PDF'), bytes: [0, 255, 37, 80, 68, 70] },
    { text: '', bytes: [] },
    { text: 'not base64!', bytes: null },
  ])('"$text"', ({ text, bytes }) => {
    const decoded = base64ToBytes(text, undefined);
    expect(decoded === null ? null : Array.from(decoded)).toEqual(bytes);
  });

  it("the engine's decoder when it has one; its refusal reads as not Base64", () => {
    expect(Array.from(base64ToBytes('AP8=', () => Uint8Array.of(0, 255))!)).toEqual([0, 255]);
    expect(
      base64ToBytes('not base64!', () => {
        throw new SyntaxError('Found a character that cannot be part of a valid base64 string.');
      }),
    ).toBeNull();
  });
});
