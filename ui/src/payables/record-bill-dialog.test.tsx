// The record-bill form against the platform double (ACME Traders' ledger list and tasks) with
// the shell's commands answered on a fake bridge.
import { act, useState } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetLedgerListMemory, staleText } from '../books/ledger-list';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore } from '../frame/settings';
import { installBooksBridge } from '../testing/books-bridge';
import {
  acme,
  acmeIdentity,
  acmeOrganization,
  initechFields,
  initechInvoice,
  invoiceDocumentAnswer,
  invoiceGroups,
  invoiceLedgers,
  recordedPurchase,
  seedInvoiceBooks,
} from '../testing/invoice-task-books';
import type { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { forgetTaskMemory } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { notInvoiceTaskText } from './payables';
import type { PaymentCandidate } from './payment-matching';
import { differenceText, readAmount, readingLedgersText, RecordBillDialog } from './record-bill-dialog';

describe('readAmount', () => {
  it.each([
    ['10,000', 10000],
    ['1,00,000', 100000],
    [' 1,800.50 ', 1800.5],
    ['1800.505', 1800.51],
    ['abc', 0],
    ['1e400', 0],
    ['', 0],
    ['-12', -12],
  ])('%j reads as %d', (text, expected) => {
    expect(readAmount(text)).toBe(expected);
  });
});

describe('differenceText', () => {
  it.each([
    [11800, 11600, ' The extra 200.00 stays on account.'],
    [11000, 11600, ' 600.00 stays outstanding.'],
    [11601, 11600, ''],
    [11599, 11600, ''],
    [11601.01, 11600, ' The extra 1.01 stays on account.'],
    [100000, 218000.5, ' 1,18,000.50 stays outstanding.'],
  ])('a candidate of %d for a payable of %d', (candidate, payable, expected) => {
    expect(differenceText(candidate, payable)).toBe(expected);
  });
});

const organization = acmeOrganization;
const ledgers = invoiceLedgers;
const groups = invoiceGroups;
const invoice = initechInvoice;
const fields = initechFields();
const documentAnswer = invoiceDocumentAnswer(fields);
const recorded = recordedPurchase();

const taskOf = (detailInvoice: Record<string, unknown>, status = 'open'): TaskRecord => ({
  id: 't-1',
  company: acme,
  type: 'confirm_match',
  status,
  title: 'Confirm payment for Initech Supplies INV-7',
  documentId: 'd-1',
  dedupeKey: 'invoice:initech:inv-7',
  detail: { kind: 'confirm_match', invoice: detailInvoice, window: { from: '20240405', to: '20240425' }, windowReason: 'invoice_date', candidates: [] },
  snoozeUntil: null,
  resolution: null,
  resolvedBy: null,
  createdAt: '2026-12-17T08:00:00Z',
  updatedAt: '2026-12-17T08:00:00Z',
  resolvedAt: null,
});

const candidateOf = (amount: number, source: PaymentCandidate['source'] = 'expense'): PaymentCandidate => ({
  voucherId: 'g-pay-61',
  masterId: 61,
  date: '20240420',
  voucherType: 'Payment',
  voucherNumber: 'PY-9',
  amount,
  ledger: source === 'expense' ? 'Office Expenses' : 'Initech Supplies',
  partyLedgerName: 'Initech Supplies',
  narration: null,
  score: 90,
  reasons: ['same amount'],
  source,
});

describeWithPlatformDouble('the record-bill form', { timeout: 30_000 }, () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
    // The organization lookups warn from the background when a case has ended.
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterAll(() => {
    vi.restoreAllMocks();
    return platform.stop();
  });

  const seedTasks = (tasks: TaskRecord[]) => platform.control('tasks', { org: organization.id, tasks });
  const seedBooks = (syncedAt?: string) => seedInvoiceBooks(platform, syncedAt);

  beforeEach(async () => {
    forgetLedgerListMemory();
    forgetOrganizationMemory();
    forgetSettingsStore();
    forgetTaskMemory();
    window.localStorage.clear();
    await platform.control('clear', {});
    await platform.control('outage', { endpoints: [] });
    await platform.control('organizations', { answer: 'normal', organizations: [organization] });
    await seedBooks();
    bridge = installBooksBridge(platform, token, acmeIdentity, { tallyCompany: acme });
    // No task is held locally: the company's tasks live on the platform.
    new LocalTaskTables(bridge);
    bridge.answer('document_get', documentAnswer);
    // Rent was debited on the supplier's last two bills.
    const rentBill = { lines: [{ ledger: 'Rent', side: 'debit' }, { ledger: 'Initech Supplies', side: 'credit' }] };
    bridge.answer('tally_find_vouchers', { vouchers: [rentBill, rentBill] });
  });
  afterEach(async () => {
    await unmountAll();
    bridge.uninstall();
  });

  const dialog = () => document.body.querySelector<HTMLElement>('[role="dialog"]')!;
  const dialogText = () => dialog()?.textContent ?? '';
  const field = (name: string) => document.body.querySelector<HTMLInputElement>(`input[aria-label="${name}"]`)!;
  const problems = () => Array.from(document.body.querySelectorAll('ul[aria-label="Problems"] li')).map((item) => item.textContent);
  const recordButton = (name = 'Record payable') => buttonNamed(name)!;

  async function type(element: HTMLInputElement, text: string): Promise<void> {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(element, text);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  async function open(task: TaskRecord, candidate: PaymentCandidate | null = null) {
    await seedTasks([task]);
    const onRecorded = vi.fn();
    const onClose = vi.fn();
    await render(<RecordBillDialog task={task} candidate={candidate} onRecorded={onRecorded} onClose={onClose} />);
    expect(dialogText()).toContain(readingLedgersText);
    await waitFor(() => field('Taxable'), 'the form');
    return { onRecorded, onClose };
  }

  it('shows the draft of the invoice with the supplier, the suggestion and the payable', async () => {
    await open(taskOf(invoice()));
    expect(dialog().getAttribute('aria-labelledby')).not.toBeNull();
    const text = dialogText();
    expect(text).toContain('Record as payable in Tally');
    expect(text).toContain('Posts a Purchase voucher crediting the supplier with a bill for this invoice, so it shows under Sundry Creditors and Outstandings → Payables until it is paid.');
    expect(text).toContain('InvoiceINV-7');
    expect(text).toContain('Date15-04-2024');
    expect(text).toContain('Invoice total11,800.00');
    expect(text).toContain('Supplier (Cr, bill INV-7)Initech Supplies');
    expect(text).not.toContain('bill-wise will be turned on');
    expect(document.body.querySelector('button[aria-label="Expense ledger (Dr)"]')?.textContent).toContain('Rent');
    expect(text).toContain('Used for this supplier before.');
    expect(field('Taxable').value).toBe('10000');
    expect(field('GST ledger 1').value).toBe('Input IGST');
    expect(field('GST amount 1').value).toBe('1800');
    expect(text).not.toContain('Will be created under Duties & Taxes (GST).');
    expect(text).toContain('Payable to Initech Supplies 11,800.00');
    expect(problems()).toEqual([]);
    expect(recordButton().disabled).toBe(false);
    expect(bridge.callsOf('document_get')).toEqual([{ id: 'd-1' }]);
    expect(bridge.callsOf('tally_record_payable')).toEqual([]);
  });

  const mismatch = 'Taxable + GST (11802) does not equal the invoice total (11800).';
  it.each([
    ['10,000 + 1,800.50 for 11,800 passes', '10,000', '1,800.50', []],
    ['10,000 + 1,802 is refused', '10000', '1,802', [mismatch]],
    ['1.00 off passes', '10000', '1801', []],
    ['1.01 off is refused', '10000', '1801.01', ['Taxable + GST (11801.01) does not equal the invoice total (11800).']],
    ['"1,00,000" reads as 100000', '1,00,000', '1800', ['Taxable + GST (101800) does not equal the invoice total (11800).']],
    ['unreadable text is 0', 'abc', '1800', ['Taxable amount must be greater than 0.', 'Taxable + GST (1800) does not equal the invoice total (11800).']],
    ['a number beyond range is 0', '1e400', '1800', ['Taxable amount must be greater than 0.', 'Taxable + GST (1800) does not equal the invoice total (11800).']],
  ])('%s', async (_name, taxable, gst, expected) => {
    await open(taskOf(invoice()));
    await type(field('Taxable'), taxable);
    await type(field('GST amount 1'), gst);
    expect(problems()).toEqual(expected);
    expect(recordButton().disabled).toBe(expected.length > 0);
    if (expected.length > 0) expect(document.body.querySelector('ul[aria-label="Problems"]')?.getAttribute('aria-live')).toBe('polite');
  });

  it('the payable amount shown takes typed commas', async () => {
    await open(taskOf(invoice()));
    await type(field('Taxable'), '1,00,000');
    expect(dialogText()).toContain('Payable to Initech Supplies 1,01,800.00');
  });

  const withTds = invoice({ tds: { applied: true, ledger: 'TDS on Contracts', rate: 2, amount: 200, warning: null }, expectedAmount: 11600 });
  it.each([
    ['an on-account payment larger by 200', candidateOf(11800, 'on_account'), '11,800.00', 'Its on-account amount with Initech Supplies is applied to bill INV-7. The extra 200.00 stays on account.'],
    ['an expense payment smaller by 600', candidateOf(11000), '11,000.00', 'Its debit moves from Office Expenses to Initech Supplies, against bill INV-7, so the expense is not counted twice. 600.00 stays outstanding.'],
    ['a payment within 1.00', candidateOf(11601), '11,601.00', 'Its debit moves from Office Expenses to Initech Supplies, against bill INV-7, so the expense is not counted twice.'],
  ])('settling with %s', async (_name, candidate, amount, sentence) => {
    await open(taskOf(withTds), candidate);
    const text = dialogText();
    expect(text).toContain('Record bill and settle payment');
    expect(text).toContain('Posts a Purchase voucher for this invoice, then points the existing payment at its bill so the supplier nets to zero.');
    expect(text).toContain('TDS (Cr) TDS on Contracts 200.00');
    expect(text).toContain('Payable to Initech Supplies 11,600.00');
    expect(text).toContain(`Settles with Payment PY-9 on 20-04-2024 (${amount})`);
    expect(Array.from(dialog().querySelectorAll('p')).map((line) => line.textContent)).toContain(sentence);
    expect(recordButton('Record & settle').disabled).toBe(false);
  });

  it.each([
    ['a typed ledger name', 'Input IGST 18%', true],
    ['the option in other case', 'input igst', false],
    ['an empty name', '', true],
  ])('a GST line with %s', async (_name, typed, noted) => {
    await open(taskOf(invoice()));
    await type(field('GST ledger 1'), typed);
    expect(dialogText().includes('Will be created under Duties & Taxes (GST).')).toBe(noted);
  });

  it('a supplier not in the books is named in the form and created under Sundry Creditors', async () => {
    await open(taskOf(invoice({ supplierLedger: null, vendorName: 'Hooli Traders', vendorGstin: '29AAACH1234A1Z1' })));
    expect(field('Supplier name').value).toBe('Hooli Traders');
    expect(dialogText()).toContain('New ledger under Sundry Creditors, bill-wise on, GSTIN 29AAACH1234A1Z1, Karnataka.');
    expect(dialogText()).not.toContain('Used for this supplier before');
    expect(recordButton().disabled).toBe(true);
    expect(problems()).toEqual(['Pick an expense ledger.']);
    await type(field('Supplier name'), '');
    expect(problems()).toEqual(['Supplier name is missing.', 'Pick an expense ledger.']);
    expect(dialogText()).toContain('Payable to supplier 11,800.00');
  });

  const staleAt = new Date(Date.now() - 8 * 86_400_000).toISOString();
  it.each([
    ['a stale ledger list shows the freshness message', () => seedBooks(staleAt), staleText(staleAt)],
    ['a failed document read shows its message', () => void bridge.fail('document_get', 'Document not found: d-1'), 'Document not found: d-1'],
  ])('%s and offers no button', async (_name, arrange, message) => {
    await arrange();
    await seedTasks([taskOf(invoice())]);
    await render(<RecordBillDialog task={taskOf(invoice())} candidate={null} onRecorded={() => {}} onClose={() => {}} />);
    await waitFor(() => dialog().querySelector('[role="alert"]'), 'the failure');
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe(message);
    expect(field('Taxable')).toBeNull();
    expect(recordButton().disabled).toBe(true);
  });

  it("only the newest task's read fills the form", async () => {
    const first = taskOf(invoice());
    const second = { ...taskOf(invoice({ documentNumber: 'INV-8' })), id: 't-2', documentId: 'd-2' };
    await seedTasks([first, second]);
    const firstDocument = deferred<typeof documentAnswer>();
    bridge.answer('document_get', (args: Record<string, unknown>) => (args.id === 'd-1' ? firstDocument.promise : { ...documentAnswer, id: 'd-2', fields: { ...fields, documentNumber: 'INV-8' } }));
    let show: (task: TaskRecord) => void = () => {};
    function Host() {
      const [task, setTask] = useState(first);
      show = setTask;
      return <RecordBillDialog task={task} candidate={null} onRecorded={() => {}} onClose={() => {}} />;
    }
    await render(<Host />);
    await waitFor(() => bridge.callsOf('document_get').length === 1, 'the first read');
    await act(async () => show(second));
    await waitFor(() => field('Taxable'), 'the second form');
    expect(dialogText()).toContain('InvoiceINV-8');
    firstDocument.resolve(documentAnswer);
    await settle();
    expect(dialogText()).toContain('InvoiceINV-8');
    expect(dialogText()).not.toContain('INV-7');
  });

  it('TallyPrime down only drops the suggestion', async () => {
    bridge.fail('tally_find_vouchers', 'Tally is not running at http://127.0.0.1:9000.');
    await open(taskOf(invoice()));
    expect(document.body.querySelector('button[aria-label="Expense ledger (Dr)"]')?.textContent).toContain('Pick an expense ledger');
    expect(dialogText()).not.toContain('Used for this supplier before');
    expect(problems()).toEqual(['Pick an expense ledger.']);
  });

  it('another expense ledger names the suggestion; picking it again does not clear it', async () => {
    await open(taskOf(invoice()));
    const picker = () => document.body.querySelector<HTMLButtonElement>('button[aria-label="Expense ledger (Dr)"]')!;
    const choose = async (name: string) => {
      await click(picker());
      await click(Array.from(document.body.querySelectorAll('[role="option"]')).find((option) => option.textContent?.includes(name)));
    };
    await choose('Office Expenses');
    expect(picker().textContent).toContain('Office Expenses');
    expect(dialogText()).toContain('Used for this supplier before: Rent');
    await choose('Office Expenses');
    expect(picker().textContent).toContain('Office Expenses');
    expect(problems()).toEqual([]);
  });

  it('a supplier whose bills are not tracked is told bill-wise will be turned on', async () => {
    await platform.control('books', { org: organization.id, ledgers: ledgers.map((one) => (one.name === 'Initech Supplies' ? { ...one, billWise: false } : one)), groups, syncedAt: new Date().toISOString() });
    await open(taskOf(invoice()));
    expect(dialogText()).toContain('Supplier (Cr, bill INV-7)Initech Supplies · bill-wise will be turned on');
  });

  it('Escape closes the idle form and the focus starts inside it', async () => {
    const { onClose } = await open(taskOf(invoice()));
    expect(dialog().contains(document.activeElement)).toBe(true);
    await act(async () => {
      dialog().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a task closed while the form was open is refused and nothing reaches Tally', async () => {
    const { onRecorded, onClose } = await open(taskOf(invoice()));
    await seedTasks([taskOf(invoice(), 'done')]);
    bridge.answer('tally_record_payable', recorded);
    await click(recordButton());
    await waitFor(() => dialog().querySelector('[role="alert"]'), 'the refusal');
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe(notInvoiceTaskText);
    expect(bridge.callsOf('tally_record_payable')).toEqual([]);
    expect(onRecorded).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(recordButton().disabled).toBe(false);
  });

  it('records with the chosen payment, is not closed by Escape while recording, then hands over its message', async () => {
    const answer = deferred<typeof recorded>();
    bridge.answer('tally_record_payable', () => answer.promise);
    bridge.answer('document_link_batch', { linked: [], failed: [] });
    bridge.answer('tally_send_xml', '<ENVELOPE></ENVELOPE>');
    const { onRecorded, onClose } = await open(taskOf(invoice()), candidateOf(11800));
    await type(field('Taxable'), '10,000');
    await click(recordButton('Record & settle'));
    await waitFor(() => bridge.callsOf('tally_record_payable').length === 1, 'the recording');
    expect(recordButton('Record & settle').disabled).toBe(true);
    expect(buttonNamed('Cancel')?.disabled).toBe(true);
    await act(async () => {
      dialog().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(onClose).not.toHaveBeenCalled();
    expect(bridge.callsOf('tally_record_payable')[0]).toEqual({
      input: {
        company: acme,
        date: '20240415',
        invoiceNumber: 'INV-7',
        narration: null,
        supplierLedger: 'Initech Supplies',
        createSupplier: false,
        supplierGstin: null,
        supplierState: null,
        expenseLedger: 'Rent',
        taxableAmount: 10000,
        gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 1800 }],
        tdsLedger: null,
        tdsAmount: null,
        settleWith: '61',
      },
    });
    answer.resolve(recorded);
    await waitFor(() => onClose.mock.calls.length > 0, 'the close');
    expect(onRecorded).toHaveBeenCalledWith(expect.stringContaining('PUR/0001'));
  });

  it('a recorder failure is shown and the form stays open', async () => {
    bridge.fail('tally_record_payable', 'Tally is not running at http://127.0.0.1:9000.');
    const { onRecorded, onClose } = await open(taskOf(invoice()));
    await click(recordButton());
    await waitFor(() => dialog().querySelector('[role="alert"]'), 'the failure');
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe('Tally is not running at http://127.0.0.1:9000.');
    expect(onRecorded).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('a payment without a master id cannot be settled', async () => {
    await open(taskOf(invoice()), { ...candidateOf(11800), masterId: null });
    expect(problems()).toEqual(['That voucher is not a settleable candidate on this task.']);
    expect(recordButton('Record & settle').disabled).toBe(true);
  });
});
