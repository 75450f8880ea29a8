// The payable draft: what the record-bill form edits and the recorder sends. Built from an
// invoice task's record and its document's fields, checked before anything reaches TallyPrime.
// Pure: no command, no store.
import type { ExtractedFields } from '../documents/document-client';
import type { PayableLedgerOptions } from '../books/ledger-list';
import { roundMoney, toCents, shortMoneyText } from '../frame/money';
import { type InvoiceRecord, invoiceDateCompact, readInvoiceDate } from '../rules/invoice-facts';

export type GstHead = 'cgst' | 'sgst' | 'igst';

export const gstHeads: readonly GstHead[] = ['cgst', 'sgst', 'igst'];

export const defaultGstLedgers: Record<GstHead, string> = { cgst: 'Input CGST', sgst: 'Input SGST', igst: 'Input IGST' };

export interface GstLine {
  head: GstHead;
  ledger: string;
  amount: number;
}

export interface PayableDraft {
  date: string;
  invoiceNumber: string;
  totalAmount: number;
  supplierLedger: string;
  createSupplier: boolean;
  supplierBillwise: boolean;
  supplierGstin: string | null;
  supplierState: string | null;
  expenseLedger: string;
  taxableAmount: number;
  gstLines: GstLine[];
  tdsLedger: string | null;
  tdsAmount: number;
}

// Amounts in titles and events: Indian grouping, at most two decimals ("1,18,000.5").
export function amountText(value: number): string {
  return shortMoneyText(value, { grouping: 'indian' });
}

// ---- GST heads and states ----------------------------------------------------------------------

// The head of a tax line as the extraction names it ("IGST 18%", "Central Tax"...), or null.
export function gstHeadOf(text: string | null | undefined): GstHead | null {
  const head = (text ?? '').toLowerCase();
  if (head.includes('igst') || head.includes('integrated')) return 'igst';
  if (head.includes('cgst') || head.includes('central')) return 'cgst';
  if (['sgst', 'utgst', 'state', 'union'].some((word) => head.includes(word))) return 'sgst';
  return null;
}

// The two-digit state codes that open a GST registration number.
const gstStates: ReadonlyMap<string, string> = new Map([
  ['01', 'Jammu & Kashmir'],
  ['02', 'Himachal Pradesh'],
  ['03', 'Punjab'],
  ['04', 'Chandigarh'],
  ['05', 'Uttarakhand'],
  ['06', 'Haryana'],
  ['07', 'Delhi'],
  ['08', 'Rajasthan'],
  ['09', 'Uttar Pradesh'],
  ['10', 'Bihar'],
  ['11', 'Sikkim'],
  ['12', 'Arunachal Pradesh'],
  ['13', 'Nagaland'],
  ['14', 'Manipur'],
  ['15', 'Mizoram'],
  ['16', 'Tripura'],
  ['17', 'Meghalaya'],
  ['18', 'Assam'],
  ['19', 'West Bengal'],
  ['20', 'Jharkhand'],
  ['21', 'Odisha'],
  ['22', 'Chhattisgarh'],
  ['23', 'Madhya Pradesh'],
  ['24', 'Gujarat'],
  ['26', 'Dadra & Nagar Haveli and Daman & Diu'],
  ['27', 'Maharashtra'],
  ['29', 'Karnataka'],
  ['30', 'Goa'],
  ['31', 'Lakshadweep'],
  ['32', 'Kerala'],
  ['33', 'Tamil Nadu'],
  ['34', 'Puducherry'],
  ['35', 'Andaman & Nicobar Islands'],
  ['36', 'Telangana'],
  ['37', 'Andhra Pradesh'],
  ['38', 'Ladakh'],
]);

export const gstStateCount = gstStates.size;

export function stateOfGstin(gstin: string | null | undefined): string | null {
  return gstStates.get((gstin ?? '').trim().slice(0, 2)) ?? null;
}

// ---- The draft ---------------------------------------------------------------------------------

function numberField(fields: ExtractedFields | null, key: string): number | null {
  const value = fields?.[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function textField(fields: ExtractedFields | null, key: string): string | null {
  const value = fields?.[key];
  return typeof value === 'string' ? value : null;
}

function firstText(...texts: (string | null | undefined)[]): string | null {
  for (const text of texts) if (typeof text === 'string' && text.trim() !== '') return text;
  return null;
}

// Tax per head from the extracted breakup; an unrecognised breakup with a tax amount is IGST.
export function taxByHead(fields: ExtractedFields | null): Record<GstHead, number> {
  const cents: Record<GstHead, number> = { cgst: 0, sgst: 0, igst: 0 };
  let recognised = false;
  const lines = Array.isArray(fields?.taxBreakup) ? (fields.taxBreakup as unknown[]) : [];
  for (const line of lines) {
    if (line === null || typeof line !== 'object') continue;
    const { head, amount } = line as { head?: unknown; amount?: unknown };
    const gstHead = gstHeadOf(typeof head === 'string' ? head : null);
    if (gstHead === null || typeof amount !== 'number' || !(amount > 0)) continue;
    cents[gstHead] += toCents(amount);
    recognised = true;
  }
  const taxAmount = numberField(fields, 'taxAmount');
  if (!recognised && taxAmount !== null && taxAmount > 0) cents.igst = toCents(taxAmount);
  return { cgst: cents.cgst / 100, sgst: cents.sgst / 100, igst: cents.igst / 100 };
}

// The record-bill form's first draft of an invoice task.
export function draftFromInvoice(invoice: InvoiceRecord, fields: ExtractedFields | null, options: PayableLedgerOptions): PayableDraft {
  const total = roundMoney(numberField(fields, 'totalAmount') ?? invoice.totalAmount ?? 0);
  const tax = taxByHead(fields);
  const taxTotal = tax.cgst + tax.sgst + tax.igst;
  const taxableAmount = roundMoney(numberField(fields, 'subtotal') ?? total - taxTotal);
  const gstLines = gstHeads.filter((head) => tax[head] > 0).map((head) => ({ head, ledger: options.gstLedgers[head] ?? defaultGstLedgers[head], amount: tax[head] }));
  const gstin = firstText(invoice.vendorGstin, textField(fields, 'vendorGstin'));
  const tdsOn = invoice.tds.applied && (invoice.tds.ledger ?? '').trim() !== '';
  return {
    date: invoiceDateCompact(firstText(invoice.documentDate, textField(fields, 'documentDate'))) ?? '',
    invoiceNumber: (firstText(invoice.documentNumber, textField(fields, 'documentNumber')) ?? '').trim(),
    totalAmount: total,
    supplierLedger: options.supplier?.name ?? (firstText(invoice.vendorName, textField(fields, 'vendorName')) ?? '').trim(),
    createSupplier: options.supplier === null,
    supplierBillwise: options.supplier?.billwise ?? true,
    supplierGstin: gstin === null ? null : gstin.trim(),
    supplierState: stateOfGstin(gstin),
    expenseLedger: options.suggestedExpenseLedger ?? '',
    taxableAmount,
    gstLines,
    tdsLedger: tdsOn ? invoice.tds.ledger : null,
    tdsAmount: tdsOn && invoice.tds.amount !== null ? roundMoney(invoice.tds.amount) : 0,
  };
}

// Taxable + all GST − TDS.
export function payableAmount(draft: Pick<PayableDraft, 'taxableAmount' | 'gstLines' | 'tdsAmount'>): number {
  const cents = toCents(draft.taxableAmount) + draft.gstLines.reduce((sum, line) => sum + toCents(line.amount), 0) - toCents(draft.tdsAmount);
  return cents / 100;
}

// Every problem of a draft, in the form's order; empty when it can be recorded.
export function checkDraft(draft: PayableDraft): string[] {
  const problems: string[] = [];
  if (draft.date.trim() === '') problems.push('Invoice date is missing.');
  if (draft.invoiceNumber.trim() === '') problems.push('Invoice number is missing.');
  if (draft.supplierLedger.trim() === '') problems.push('Supplier name is missing.');
  if (draft.expenseLedger.trim() === '') problems.push('Pick an expense ledger.');
  if (!(draft.taxableAmount > 0)) problems.push('Taxable amount must be greater than 0.');
  for (const line of draft.gstLines) if (line.ledger.trim() === '') problems.push(`Pick a ledger for ${line.head.toUpperCase()}.`);
  if (draft.tdsAmount > 0 && (draft.tdsLedger ?? '').trim() === '') problems.push('TDS needs a TDS ledger.');
  const sumCents = toCents(draft.taxableAmount) + draft.gstLines.reduce((sum, line) => sum + toCents(line.amount), 0);
  if (draft.totalAmount > 0 && Math.abs(sumCents - toCents(draft.totalAmount)) > 100) {
    problems.push(`Taxable + GST (${sumCents / 100}) does not equal the invoice total (${draft.totalAmount}).`);
  }
  return problems;
}

// ---- When to look again -------------------------------------------------------------------------

export const fallbackSnoozeMs = 1_209_600_000;

// The due date at 09:00 local time when that is still ahead; else two weeks from now.
export function dueSnoozeTime(dueDate: string | null | undefined, now: Date = new Date()): string {
  const due = readInvoiceDate(dueDate);
  if (due) {
    const at = new Date(due.year, due.month - 1, due.day, 9, 0, 0, 0);
    if (at.getTime() > now.getTime()) return at.toISOString();
  }
  return new Date(now.getTime() + fallbackSnoozeMs).toISOString();
}
