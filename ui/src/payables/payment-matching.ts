// What an invoice task is made of before any store is touched: the invoice's currency against
// the company's, the TDS the supplier is due to bear, the payments found for it, the texts of
// its titles and of an invoice that arrives again. Pure.
import { vendorWords } from '../documents/voucher-matching';
import { roundMoney, toCents } from '../frame/money';
import { shownDate } from '../frame/dates';
import { statementRequestTitle } from '../tasks/task-board';
import type { InvoiceRecord, TdsRecord } from '../rules/invoice-facts';
import { amountText } from './payable-draft';
import { receiptParts } from '../rules/rule-routing';

// ---- Currency ------------------------------------------------------------------------------------

const rupeeNames = new Set(['₹', 'inr', 'rs', 'rupee', 'rupees']);

export function normalizeCurrency(text: string | null | undefined): string {
  const value = (text ?? '').trim().toLowerCase().replace(/\.$/, '');
  return rupeeNames.has(value) ? 'inr' : value;
}

// The review message of an invoice in another currency than the company's, or null.
export function foreignCurrencyMessage(invoiceCurrency: string | null | undefined, companyCurrency: string | null | undefined): string | null {
  const invoice = normalizeCurrency(invoiceCurrency);
  const company = normalizeCurrency(companyCurrency);
  if (invoice === '' || company === '' || invoice === company) return null;
  const invoiceName = (invoiceCurrency ?? '').trim() || 'another currency';
  const companyName = (companyCurrency ?? '').trim() || 'company';
  return `Invoice is in ${invoiceName}; matching needs the ${companyName} amount paid. Resolve in chat.`;
}

// ---- TDS -----------------------------------------------------------------------------------------

export interface TdsInfo {
  tdsApplicable: boolean;
  deducteeType: string | null;
  ledgers: { name: string; rate: number | null; nature: string | null }[];
}

export const noTdsLedgerText = 'Supplier has TDS enabled but no TDS ledger was found. Assign one.';

function normalizedWords(text: string | null | undefined): string {
  return [...vendorWords(text)].join(' ');
}

// The TDS ledger for the supplier: the only one, else the single one whose nature and the
// supplier's deductee type contain one another.
export function chooseTdsLedger(info: TdsInfo): TdsInfo['ledgers'][number] | null {
  if (info.ledgers.length <= 1) return info.ledgers[0] ?? null;
  const deductee = normalizedWords(info.deducteeType);
  if (deductee === '') return null;
  const fitting = info.ledgers.filter((ledger) => {
    const nature = normalizedWords(ledger.nature);
    return nature !== '' && (nature.includes(deductee) || deductee.includes(nature));
  });
  return fitting.length === 1 ? fitting[0] : null;
}

// The TDS of an invoice and the amount then expected to be paid. Rates are percents, as
// TallyPrime keeps them: 2 on 10,000 is 200, 0.75 is 75.
export function tdsOfInvoice(info: TdsInfo | null, base: number | null, total: number | null): { tds: TdsRecord; expectedAmount: number | null } {
  const none: TdsRecord = { applied: false, ledger: null, rate: null, amount: null, warning: null };
  if (!info?.tdsApplicable) return { tds: none, expectedAmount: total };
  const ledger = chooseTdsLedger(info);
  if (!ledger || ledger.rate === null || !Number.isFinite(ledger.rate)) {
    return { tds: { applied: true, ledger: null, rate: null, amount: null, warning: noTdsLedgerText }, expectedAmount: total };
  }
  const amount = roundMoney(((base ?? total ?? 0) * ledger.rate) / 100);
  const expectedAmount = total === null ? null : (toCents(total) - toCents(amount)) / 100;
  return { tds: { applied: true, ledger: ledger.name, rate: ledger.rate, amount, warning: null }, expectedAmount };
}

// ---- Candidates ------------------------------------------------------------------------------------

export interface PaymentCandidate {
  voucherId: string;
  masterId: number | null;
  date: string;
  voucherType: string;
  voucherNumber: string | null;
  amount: number;
  ledger: string | null;
  partyLedgerName: string | null;
  narration: string | null;
  score: number;
  reasons: string[];
  source: 'on_account' | 'expense';
}

export interface OnAccountPayment {
  masterId: string | number | null;
  guid: string | null;
  date: string;
  voucherType: string;
  voucherNumber: string | null;
  narration: string | null;
  onAccount: number;
}

export function onAccountCandidate(payment: OnAccountPayment, supplier: string, expected: number | null): PaymentCandidate {
  const master = payment.masterId === null || payment.masterId === undefined ? '' : String(payment.masterId).trim();
  const same = expected !== null && Math.abs(toCents(payment.onAccount) - toCents(expected)) <= 100;
  return {
    voucherId: payment.guid && payment.guid.trim() !== '' ? payment.guid : `master:${master}`,
    masterId: /^\d+$/.test(master) ? Number(master) : null,
    date: payment.date,
    voucherType: payment.voucherType,
    voucherNumber: payment.voucherNumber ?? null,
    amount: payment.onAccount,
    ledger: supplier,
    partyLedgerName: supplier,
    narration: payment.narration ?? null,
    score: same ? 95 : 75,
    reasons: same ? ['on account with supplier', 'same amount'] : ['on account with supplier'],
    source: 'on_account',
  };
}

// ---- Titles ---------------------------------------------------------------------------------------

function present(text: string | null | undefined): string | null {
  return typeof text === 'string' && text.trim() !== '' ? text : null;
}

export function invoiceWho(invoice: Pick<InvoiceRecord, 'vendorName' | 'supplierLedger'>): string {
  return present(invoice.vendorName) ?? present(invoice.supplierLedger) ?? 'supplier';
}

export function confirmMatchTitle(invoice: InvoiceRecord, number: string): string {
  const amount = invoice.expectedAmount === null ? '' : ` (${present(invoice.currency) ? `${invoice.currency} ` : ''}${amountText(invoice.expectedAmount)})`;
  return `Confirm payment for ${invoiceWho(invoice)} ${number}${amount}`;
}

export function provideStatementTitle(invoice: InvoiceRecord, number: string, window: { from: string; to: string }): string {
  return statementRequestTitle(window, invoiceWho(invoice), number);
}

export function paymentsFoundText(count: number): string {
  return `${count} possible ${count === 1 ? 'payment' : 'payments'}`;
}

export function periodWarningText(windowFrom: string, loadedFrom: string | null): string | null {
  if (!loadedFrom || windowFrom >= loadedFrom) return null;
  return `Widen the Tally period (Alt+F2). This window starts ${shownDate(windowFrom)}, before the loaded period (${shownDate(loadedFrom)}).`;
}

// ---- Received again ----------------------------------------------------------------------------------

export interface ReceiptFacts {
  sender: string | null;
  subject: string | null;
  receivedAt: string | null;
}

function dayText(receivedAt: string | null): string {
  return present(receivedAt) ? ` on ${receivedAt!.slice(0, 10)}` : '';
}

function slashedDay(compact: string): string {
  return /^\d{8}$/.test(compact) ? `${compact.slice(6, 8)}-${compact.slice(4, 6)}-${compact.slice(0, 4)}` : compact;
}

export interface PaidPayment {
  date: string;
  voucherType: string;
  masterId?: string | number | null;
  amount: number;
}

// How a done task was closed, as a re-sent invoice's texts say it.
export function closedHow(resolution: Record<string, unknown> | null): string {
  const action = resolution?.action;
  const payments = Array.isArray(resolution?.payments) ? (resolution.payments as PaidPayment[]) : [];
  if (action === 'paid' && payments.length > 0) {
    const each = payments.map((payment) => {
      const master = payment.masterId === null || payment.masterId === undefined || payment.masterId === '' ? '' : ` ${payment.masterId}`;
      return `on ${slashedDay(String(payment.date ?? ''))} (${payment.voucherType}${master}, ${amountText(Number(payment.amount))})`;
    });
    return `paid ${each.join(', ')}`;
  }
  if (action === 'paid') return 'settled in Tally';
  if (action === 'linked') return `matched to ${present(resolution?.label as string) ?? 'a Tally payment'}`;
  if (action === 'paid_otherwise') return `marked paid outside Tally${present(resolution?.note as string) ? `: ${resolution!.note}` : ''}`;
  return 'closed';
}

export interface ResentNames {
  who: string;
  number: string;
}

function payableOf(detail: Record<string, unknown> | null): Record<string, unknown> | null {
  const payable = detail?.payable;
  return payable !== null && typeof payable === 'object' ? (payable as Record<string, unknown>) : null;
}

export function resentNames(detail: Record<string, unknown> | null): ResentNames {
  const invoice = (detail?.invoice ?? null) as Partial<InvoiceRecord> | null;
  const payable = payableOf(detail);
  return {
    who: present(invoice?.vendorName) ?? present(payable?.supplierLedger as string) ?? 'Supplier',
    number: present(invoice?.documentNumber) ?? present(payable?.billRef as string) ?? 'invoice',
  };
}

// The event texts of a document that came again for a task, by the task's state.
export function receivedAgainTexts(
  task: { type: string; status: string; resolution: Record<string, unknown> | null; detail: Record<string, unknown> | null },
  facts: ReceiptFacts,
): { event: string; review: { title: string; message: string } | null } | null {
  const { who, number } = resentNames(task.detail);
  const day = dayText(facts.receivedAt);
  const parts = receiptParts(facts.sender, facts.subject);
  const open = task.status === 'open' || task.status === 'snoozed';
  if (open && task.type !== 'awaiting_payment') return null;
  if (open) return { event: `${who} re-sent ${number}${day}; still unpaid in Tally${parts}`, review: null };
  if (task.status === 'dismissed') return { event: `Received again${day}; this task was dismissed${parts}`, review: null };
  const how = closedHow(task.resolution);
  return {
    event: `${who} re-sent ${number}${day} after it was ${how}${parts}`,
    review: {
      title: `${who} re-sent ${number}: already paid`,
      message: `${who} re-sent ${number}, which is already ${how}. Check with the supplier or send them the payment confirmation.`,
    },
  };
}
