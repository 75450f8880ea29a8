import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { PayableLedgerOptions } from '../books/ledger-list';
import { forgetTaskMemory } from '../tasks/task-store';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { invoiceDateCompact, type InvoiceRecord, noTds } from '../rules/invoice-facts';
import { undoPayable } from './payables';
import { checkDraft, draftFromInvoice, dueSnoozeTime, gstHeadOf, gstStateCount, type PayableDraft, payableAmount, stateOfGstin, taxByHead } from './payable-draft';

const invoice: InvoiceRecord = {
  vendorName: ' Initech Supplies ',
  vendorGstin: '29AAACI1234A1Z1',
  documentNumber: ' INV-0042 ',
  documentDate: '15 Apr 2024',
  dueDate: null,
  currency: 'INR',
  totalAmount: 1180,
  expectedAmount: 1180,
  supplierLedger: null,
  tds: { ...noTds },
};

const options: PayableLedgerOptions = {
  supplier: { name: 'Initech Supplies', billwise: false },
  expenseLedgers: ['Rent'],
  suggestedExpenseLedger: 'Rent',
  gstLedgers: { cgst: 'CGST Input', sgst: null, igst: 'IGST Input' },
};

const draft: PayableDraft = {
  date: '20240415',
  invoiceNumber: 'INV-0042',
  totalAmount: 1180,
  supplierLedger: 'Initech Supplies',
  createSupplier: false,
  supplierBillwise: true,
  supplierGstin: null,
  supplierState: null,
  expenseLedger: 'Rent',
  taxableAmount: 1000,
  gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
  tdsLedger: null,
  tdsAmount: 0,
};

describe('the draft check', () => {
  it.each([
    ['taxable + GST 1.00 below the total', { taxableAmount: 999 }, []],
    ['taxable + GST 1.00 above the total', { taxableAmount: 1001 }, []],
    ['taxable + GST 1.01 away', { taxableAmount: 998.99 }, ['Taxable + GST (1178.99) does not equal the invoice total (1180).']],
    ['no total: the sum is not compared', { totalAmount: 0, taxableAmount: 5 }, []],
    ['SGST without a ledger', { gstLines: [{ head: 'cgst', ledger: 'Input CGST', amount: 90 }, { head: 'sgst', ledger: ' ', amount: 90 }] }, ['Pick a ledger for SGST.']],
    ['TDS without a ledger', { tdsAmount: 20, tdsLedger: null }, ['TDS needs a TDS ledger.']],
    [
      'everything missing, in order',
      { date: '', invoiceNumber: ' ', supplierLedger: '', expenseLedger: '', taxableAmount: 0, gstLines: [{ head: 'igst', ledger: '', amount: 180 }] },
      [
        'Invoice date is missing.',
        'Invoice number is missing.',
        'Supplier name is missing.',
        'Pick an expense ledger.',
        'Taxable amount must be greater than 0.',
        'Pick a ledger for IGST.',
        'Taxable + GST (180) does not equal the invoice total (1180).',
      ],
    ],
  ] as const)('%s', (_name, change, problems) => {
    expect(checkDraft({ ...draft, ...(change as Partial<PayableDraft>) })).toEqual(problems);
  });

  it('the payable amount is taxable + GST − TDS in cents', () => {
    expect(payableAmount({ taxableAmount: 0.1, gstLines: [{ head: 'igst', ledger: 'x', amount: 0.2 }], tdsAmount: 0.05 })).toBe(0.25);
  });
});

describe('draftFromInvoice', () => {
  it('an IGST breakup: taxable from the subtotal, the ledger from the options, the state of the GSTIN', () => {
    const fields = { totalAmount: 1180, subtotal: 1000, taxBreakup: [{ head: 'IGST 18%', rate: 18, amount: 180 }] };
    expect(draftFromInvoice(invoice, fields, options)).toEqual({
      date: '20240415',
      invoiceNumber: 'INV-0042',
      totalAmount: 1180,
      supplierLedger: 'Initech Supplies',
      createSupplier: false,
      supplierBillwise: false,
      supplierGstin: '29AAACI1234A1Z1',
      supplierState: 'Karnataka',
      expenseLedger: 'Rent',
      taxableAmount: 1000,
      gstLines: [{ head: 'igst', ledger: 'IGST Input', amount: 180 }],
      tdsLedger: null,
      tdsAmount: 0,
    });
  });

  it('an unrecognised head with tax 180 goes to IGST; taxable is the total less the tax', () => {
    const fields = { totalAmount: 1180, taxAmount: 180, taxBreakup: [{ head: 'Cess', rate: null, amount: 180 }] };
    const made = draftFromInvoice(invoice, fields, options);
    expect(made.gstLines).toEqual([{ head: 'igst', ledger: 'IGST Input', amount: 180 }]);
    expect(made.taxableAmount).toBe(1000);
  });

  it('CGST and SGST summed per head in that order; a head without option ledger gets the default name', () => {
    const fields = {
      totalAmount: 1180,
      taxBreakup: [
        { head: 'State Tax', amount: 45 },
        { head: 'Central Tax', amount: 90 },
        { head: 'SGST', amount: 45 },
        { head: 'IGST', amount: 0 },
      ],
    };
    expect(draftFromInvoice(invoice, fields, options).gstLines).toEqual([
      { head: 'cgst', ledger: 'CGST Input', amount: 90 },
      { head: 'sgst', ledger: 'Input SGST', amount: 90 },
    ]);
  });

  it('no supplier ledger: the vendor name trimmed, created bill-wise; TDS only with a ledger', () => {
    const none: PayableLedgerOptions = { supplier: null, expenseLedgers: [], suggestedExpenseLedger: null, gstLedgers: { cgst: null, sgst: null, igst: null } };
    const withTds = { ...invoice, vendorGstin: null, tds: { applied: true, ledger: 'TDS on Contracts', rate: 2, amount: 20.004, warning: null } };
    const made = draftFromInvoice(withTds, null, none);
    expect(made).toMatchObject({ supplierLedger: 'Initech Supplies', createSupplier: true, supplierBillwise: true, supplierGstin: null, supplierState: null, expenseLedger: '' });
    expect(made).toMatchObject({ tdsLedger: 'TDS on Contracts', tdsAmount: 20, totalAmount: 1180, taxableAmount: 1180 });
    expect(draftFromInvoice({ ...withTds, tds: { ...withTds.tds, ledger: null } }, null, none)).toMatchObject({ tdsLedger: null, tdsAmount: 0 });
  });
});

describe('reading', () => {
  it.each(['5 Mar 2025', '05/03/2025', '2025-03-05', '20250305', '05.03.2025', '5-march-2025', '5, MAR, 2025'])('the date %s', (text) => {
    expect(invoiceDateCompact(text)).toBe('20250305');
  });

  it.each([
    ['IGST @18%', 'igst'],
    ['Integrated Tax', 'igst'],
    ['CGST', 'cgst'],
    ['central tax', 'cgst'],
    ['SGST', 'sgst'],
    ['UTGST', 'sgst'],
    ['State Tax', 'sgst'],
    ['Union Territory Tax', 'sgst'],
    ['Cess', null],
    ['', null],
  ] as const)('the GST head of %j', (text, head) => {
    expect(gstHeadOf(text)).toBe(head);
  });

  it.each([
    ['27AAACA1234B1Z3', 'Maharashtra'],
    ['29AAACA1234B1Z5', 'Karnataka'],
    ['07AAACG1234C1Z2', 'Delhi'],
    ['01ABCDE1234F1Z1', 'Jammu & Kashmir'],
    ['38ABCDE1234F1Z1', 'Ladakh'],
    ['25ABCDE1234F1Z1', null],
    ['28ABCDE1234F1Z1', null],
    ['99ABCDE1234F1Z1', null],
    ['', null],
  ])('the state of GSTIN %s', (gstin, state) => {
    expect(stateOfGstin(gstin)).toBe(state);
  });

  it('the state table holds 36 codes', () => {
    expect(gstStateCount).toBe(36);
  });

  it('tax by head in cents', () => {
    expect(taxByHead({ taxBreakup: [{ head: 'CGST', amount: 0.1 }, { head: 'CGST', amount: 0.2 }] }).cgst).toBe(0.3);
  });
});

describe('the due time of the snooze', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    ['Asia/Kolkata', '2025-03-12T03:30:00.000Z'],
    ['UTC', '2025-03-12T09:00:00.000Z'],
  ])('in %s: due next week → 09:00 local on the due date; due yesterday or none → now + 14 days', (timeZone, nextWeek) => {
    process.env.TZ = timeZone;
    const now = new Date('2025-03-05T06:00:00.000Z');
    expect(dueSnoozeTime('12 Mar 2025', now)).toBe(nextWeek);
    expect(dueSnoozeTime('20250304', now)).toBe('2025-03-19T06:00:00.000Z');
    expect(dueSnoozeTime(null, now)).toBe('2025-03-19T06:00:00.000Z');
  });

  it('due today before 09:00 local: 09:00 today', () => {
    process.env.TZ = 'Asia/Kolkata';
    expect(dueSnoozeTime('2025-03-05', new Date('2025-03-05T02:00:00.000Z'))).toBe('2025-03-05T03:30:00.000Z');
  });
});

describe('undoing a payable with two re-pointed payments', () => {
  let bridge: FakeBridge;
  let local: LocalTaskTables;
  beforeEach(() => {
    forgetTaskMemory();
    bridge = new FakeBridge().install();
    bridge.answer('app_log', null);
    bridge.answer('auth_session', null);
    local = new LocalTaskTables(bridge);
  });
  afterEach(() => bridge.uninstall());

  const settlement = (master: string, alterIdAfter: string) => ({
    paymentMasterId: master,
    paymentGuid: null,
    paymentDate: '20240420',
    voucherType: 'Payment',
    voucherNumber: `PY-${master}`,
    applied: 500,
    movedFromLedger: null,
    previous: { masterId: master },
    alterIdAfter,
  });

  it('restores the later first; a failing restore leaves the first removed; a retry finishes', async () => {
    const payable = {
      masterId: '70',
      guid: 'g-70',
      date: '20240415',
      supplierLedger: 'Initech Supplies',
      billRef: 'INV-0042',
      partyAmount: 1180,
      expenseLedger: 'Rent',
      createdLedgers: [],
      billwiseEnabled: true,
      linkId: null,
      recordedAt: '2026-12-17T08:00:00.000Z',
      voucherType: 'Purchase',
      voucherNumber: 'PUR/0001',
      jobNumber: null,
      settlements: [settlement('41', '13'), settlement('42', '15')],
      settledBill: null,
    };
    local.put({
      id: 't-1',
      company: '',
      type: 'awaiting_payment',
      status: 'snoozed',
      dedupeKey: 'invoice:k',
      detail: { kind: 'awaiting_payment', invoice, payable, window: { from: '20240405', to: '20240425' }, windowReason: 'invoice_date' },
    });
    let failing = true;
    bridge.answer('tally_restore_voucher', (args: Record<string, unknown>) => {
      if (args.expectedAlterId === '13' && failing) throw 'Tally is not responding';
      return `Restored Payment ${(args.snapshot as { masterId: string }).masterId}`;
    });
    bridge.answer('tally_undo_payable', 'Deleted Purchase PUR/0001');

    await expect(undoPayable('t-1')).rejects.toBe('Tally is not responding');
    expect(bridge.callsOf('tally_restore_voucher').map((call) => call.expectedAlterId)).toEqual(['15', '13']);
    expect((local.tasks.get('t-1')!.detail!.payable as typeof payable).settlements).toEqual([settlement('41', '13')]);
    expect(local.events.get('t-1')!.map((event) => [event.kind, event.summary])).toEqual([['payment_restored', 'Restored Payment 42']]);
    expect(bridge.callsOf('tally_undo_payable')).toEqual([]);

    failing = false;
    const undone = await undoPayable('t-1');
    expect(bridge.callsOf('tally_restore_voucher').map((call) => call.expectedAlterId)).toEqual(['15', '13', '13']);
    expect(bridge.callsOf('tally_undo_payable')).toEqual([
      {
        input: {
          company: '',
          masterId: '70',
          date: '20240415',
          supplierLedger: 'Initech Supplies',
          billRef: 'INV-0042',
          partyAmount: 1180,
          voucherType: 'Purchase',
          disableBillwise: true,
          settledBill: null,
        },
      },
    ]);
    expect(undone.message).toBe('Restored Payment 41; Deleted Purchase PUR/0001');
    expect(undone.task).toMatchObject({ id: 't-1', type: 'provide_statement', status: 'open', title: 'Upload a bank/card statement covering 05-04-2024 – 25-04-2024 (Initech Supplies INV-0042)' });
    expect(local.events.get('t-1')!.map((event) => event.kind)).toEqual(['payment_restored', 'payment_restored', 'payable_undone']);
  });
});
