import { describe, expect, it } from 'vitest';
import { closedHow, foreignCurrencyMessage, noTdsLedgerText, onAccountCandidate, periodWarningText, provideStatementTitle, receivedAgainTexts, type TdsInfo, tdsOfInvoice } from './payment-matching';

const ledger = (name: string, rate: number | null, nature: string | null = null) => ({ name, rate, nature });

describe('TDS of an invoice', () => {
  it.each([
    ['rate 2 on 10,000', [ledger('TDS on Contracts', 2)], null, 200, 11_600],
    ['rate 1', [ledger('TDS 1', 1)], null, 100, 11_700],
    ['rate 0.75', [ledger('TDS 0.75', 0.75)], null, 75, 11_725],
    ['two ledgers, the one whose nature the deductee type names', [ledger('TDS Contracts', 2, 'Payment to Contractors'), ledger('TDS Fees', 10, 'Fees for Professional Services')], 'Contractors', 200, 11_600],
    ['two ledgers, the other deductee type', [ledger('TDS Contracts', 2, 'Payment to Contractors'), ledger('TDS Fees', 10, 'Fees for Professional Services')], 'Fees for Professional Services - Company', 1000, 10_800],
  ])('%s', (_name, ledgers, deducteeType, amount, expected) => {
    const info: TdsInfo = { tdsApplicable: true, deducteeType, ledgers };
    const { tds, expectedAmount } = tdsOfInvoice(info, 10_000, 11_800);
    expect(tds).toMatchObject({ applied: true, amount, warning: null });
    expect(expectedAmount).toBe(expected);
  });

  it.each([
    ['no ledger', []],
    ['a ledger without rate', [ledger('TDS Without Rate', null)]],
    ['two ledgers and no deductee type to choose by', [ledger('A', 2, 'x'), ledger('B', 1, 'y')]],
  ])('%s: the warning, the total expected', (_name, ledgers) => {
    expect(tdsOfInvoice({ tdsApplicable: true, deducteeType: null, ledgers }, 10_000, 11_800)).toEqual({
      tds: { applied: true, ledger: null, rate: null, amount: null, warning: noTdsLedgerText },
      expectedAmount: 11_800,
    });
  });

  it('no TDS: nothing applied; the base falls back to the total', () => {
    expect(tdsOfInvoice({ tdsApplicable: false, deducteeType: null, ledgers: [ledger('x', 2)] }, 10_000, 11_800).tds.applied).toBe(false);
    expect(tdsOfInvoice({ tdsApplicable: true, deducteeType: null, ledgers: [ledger('x', 2)] }, null, 5_000).tds.amount).toBe(100);
  });
});

describe('currency', () => {
  it.each([
    ['USD', '₹', 'Invoice is in USD; matching needs the ₹ amount paid. Resolve in chat.'],
    ['Rs.', 'INR', null],
    ['rupees', '₹', null],
    [' inr ', 'Rs', null],
    [null, '₹', null],
    ['USD', '', null],
  ])('%j for a company in %j', (invoice, company, message) => {
    expect(foreignCurrencyMessage(invoice, company)).toBe(message);
  });
});

describe('on-account candidates', () => {
  const payment = { masterId: '41', guid: '', date: '20240420', voucherType: 'Payment', voucherNumber: 'PY-1', narration: null, onAccount: 10_000.5 };
  it.each([
    [10_000.5, 10_000, 95, ['on account with supplier', 'same amount']],
    [10_002, 10_000, 75, ['on account with supplier']],
    [10_001, 10_000, 95, ['on account with supplier', 'same amount']],
    [10_000, null, 75, ['on account with supplier']],
  ])('%d on account for %j expected', (onAccount, expected, score, reasons) => {
    const candidate = onAccountCandidate({ ...payment, onAccount }, 'Initech Supplies', expected);
    expect(candidate).toMatchObject({ voucherId: 'master:41', masterId: 41, amount: onAccount, score, reasons, source: 'on_account', ledger: 'Initech Supplies', partyLedgerName: 'Initech Supplies' });
  });

  it('the GUID is the id when there is one; a master id that is not a number is null', () => {
    expect(onAccountCandidate({ ...payment, guid: 'g-1', masterId: 'x1' }, 'S', 1)).toMatchObject({ voucherId: 'g-1', masterId: null });
  });
});

describe('received again', () => {
  const facts = { sender: 'billing@initech.example', subject: 'Invoice INV-0042', receivedAt: '2026-12-17T08:00:00Z' };
  const parts = ' from billing@initech.example ("Invoice INV-0042")';
  const invoice = { vendorName: 'Initech Supplies', documentNumber: 'INV-0042' };
  const task = (type: string, status: string, resolution: Record<string, unknown> | null = null) => ({ type, status, resolution, detail: { invoice } });

  it('an open task that is not awaiting payment is not taken', () => {
    expect(receivedAgainTexts(task('confirm_match', 'open'), facts)).toBeNull();
  });

  it.each([
    ['awaiting payment', task('awaiting_payment', 'snoozed'), `Initech Supplies re-sent INV-0042 on 2026-12-17; still unpaid in Tally${parts}`, null],
    ['dismissed', task('confirm_match', 'dismissed'), `Received again on 2026-12-17; this task was dismissed${parts}`, null],
    [
      'paid with payments',
      task('awaiting_payment', 'done', { action: 'paid', payments: [{ date: '20240420', voucherType: 'Payment', masterId: 41, amount: 11800 }, { date: '20240421', voucherType: 'Payment', amount: 100.5 }] }),
      `Initech Supplies re-sent INV-0042 on 2026-12-17 after it was paid on 20-04-2024 (Payment 41, 11,800), on 21-04-2024 (Payment, 100.5)${parts}`,
      'paid on 20-04-2024 (Payment 41, 11,800), on 21-04-2024 (Payment, 100.5)',
    ],
    ['linked', task('confirm_match', 'done', { action: 'linked', label: 'Payment PY-1' }), `Initech Supplies re-sent INV-0042 on 2026-12-17 after it was matched to Payment PY-1${parts}`, 'matched to Payment PY-1'],
    ['paid otherwise', task('provide_statement', 'done', { action: 'paid_otherwise', note: 'cash' }), `Initech Supplies re-sent INV-0042 on 2026-12-17 after it was marked paid outside Tally: cash${parts}`, 'marked paid outside Tally: cash'],
  ])('%s', (_name, given, event, how) => {
    const texts = receivedAgainTexts(given, facts);
    expect(texts?.event).toBe(event);
    expect(texts?.review).toEqual(
      how === null
        ? null
        : {
            title: 'Initech Supplies re-sent INV-0042: already paid',
            message: `Initech Supplies re-sent INV-0042, which is already ${how}. Check with the supplier or send them the payment confirmation.`,
          },
    );
  });

  it.each([
    [{ action: 'paid', payments: [] }, 'settled in Tally'],
    [{ action: 'linked' }, 'matched to a Tally payment'],
    [{ action: 'paid_otherwise' }, 'marked paid outside Tally'],
    [{ action: 'payable_recorded' }, 'closed'],
    [null, 'closed'],
  ])('closed as %j: %s', (resolution, how) => {
    expect(closedHow(resolution)).toBe(how);
  });

  it('names from the payable when the invoice has none; no day or parts when unknown', () => {
    const paid = { type: 'awaiting_payment', status: 'open', resolution: null, detail: { invoice: {}, payable: { supplierLedger: 'Initech Supplies', billRef: 'B-7' } } };
    expect(receivedAgainTexts(paid, { sender: null, subject: null, receivedAt: null })?.event).toBe('Initech Supplies re-sent B-7; still unpaid in Tally');
    expect(receivedAgainTexts({ ...paid, detail: {} }, { sender: null, subject: null, receivedAt: null })?.event).toBe('Supplier re-sent invoice; still unpaid in Tally');
  });
});

describe('the dates in a statement request', () => {
  it('shows the payment window as the page shows dates, in the title and the period warning', () => {
    const invoice = { vendorName: 'Initech Supplies', supplierLedger: null } as never;
    expect(provideStatementTitle(invoice, 'INV-7', { from: '2024-04-15', to: '2024-06-14' })).toBe('Upload a bank/card statement covering 15-04-2024 – 14-06-2024 (Initech Supplies INV-7)');
    expect(periodWarningText('2024-03-20', '2024-04-01')).toBe('Widen the Tally period (Alt+F2). This window starts 20-03-2024, before the loaded period (01-04-2024).');
    expect(periodWarningText('2024-04-20', '2024-04-01')).toBeNull();
  });
});
