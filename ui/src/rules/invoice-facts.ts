// What the interface reads from an invoice's extracted fields for its tasks: dates of any
// form as "YYYYMMDD", the payment window in which a payment is looked for, the invoice
// record a task carries, and the dedupe key that keeps one task per invoice.
import type { ExtractedFields } from '../documents/document-client';
import { type CalendarDate, compactOf, daysInMonth, isoOf, utcDayNumber } from '../frame/dates';
import { plainMoneyText } from '../frame/money';

// ---- Dates -------------------------------------------------------------------------------

const monthNames = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

function calendarDate(year: number, month: number, day: number): CalendarDate | null {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

// An invoice date of any form as a calendar date: eight digits (YYYYMMDD); year, month, day
// with "-", "/" or "."; day, month name, year ("5 Mar 2025", "05-march-2025"); day, month,
// year with "-", "/" or "." ("05/03/2025" is 5 March); else whatever the text parses to in
// local time; none for an empty or unreadable text.
export function readInvoiceDate(text: string | null | undefined): CalendarDate | null {
  const value = (text ?? '').trim();
  if (value === '') return null;
  let match = /^(\d{4})(\d{2})(\d{2})$/.exec(value);
  if (match) return calendarDate(Number(match[1]), Number(match[2]), Number(match[3]));
  match = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(value);
  if (match) return calendarDate(Number(match[1]), Number(match[2]), Number(match[3]));
  match = /^(\d{1,2})[-/., ]+([A-Za-z]{3,})[-/., ]+(\d{4})$/.exec(value);
  if (match) {
    const month = monthNames.indexOf(match[2].slice(0, 3).toLowerCase());
    return month < 0 ? null : calendarDate(Number(match[3]), month + 1, Number(match[1]));
  }
  match = /^(\d{1,2})[-/.](\d{1,2})[-/.](\d{4})$/.exec(value);
  if (match) return calendarDate(Number(match[3]), Number(match[2]), Number(match[1]));
  const parsed = new Date(value);
  if (Number.isNaN(parsed.getTime())) return null;
  return { year: parsed.getFullYear(), month: parsed.getMonth() + 1, day: parsed.getDate() };
}

// The same date as "YYYYMMDD", or null.
export function invoiceDateCompact(text: string | null | undefined): string | null {
  const date = readInvoiceDate(text);
  return date ? compactOf(date) : null;
}

function localToday(now: Date): CalendarDate {
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() };
}

function fromDayNumber(day: number): CalendarDate {
  const instant = new Date(day * 86_400_000);
  return { year: instant.getUTCFullYear(), month: instant.getUTCMonth() + 1, day: instant.getUTCDate() };
}

// ---- The payment window ------------------------------------------------------------------

export type WindowReason = 'due_date' | 'invoice_date';

export interface PaymentWindow {
  window: { from: string; to: string };
  windowReason: WindowReason;
}

// Where a payment of the invoice is looked for: ten days either side of the due date, or
// sixty days from the invoice date (today without one); never past today. A window that then
// starts after it ends starts at the invoice date, or sixty days before its end.
export function paymentWindow(dueDate: string | null | undefined, documentDate: string | null | undefined, now: Date = new Date()): PaymentWindow {
  const due = readInvoiceDate(dueDate);
  const invoiceDay = readInvoiceDate(documentDate);
  const today = utcDayNumber(localToday(now));
  const documentDay = invoiceDay ? utcDayNumber(invoiceDay) : null;
  let from: number;
  let to: number;
  let windowReason: WindowReason;
  if (due) {
    const dueDay = utcDayNumber(due);
    from = dueDay - 10;
    to = dueDay + 10;
    windowReason = 'due_date';
  } else {
    from = documentDay ?? today;
    to = from + 60;
    windowReason = 'invoice_date';
  }
  to = Math.min(to, today);
  if (from > to) {
    from = documentDay !== null && documentDay <= to ? documentDay : to - 60;
    windowReason = 'invoice_date';
  }
  return { window: { from: isoOf(fromDayNumber(from)), to: isoOf(fromDayNumber(to)) }, windowReason };
}

// ---- The invoice record --------------------------------------------------------------------

export interface TdsRecord {
  applied: boolean;
  ledger: string | null;
  rate: number | null;
  amount: number | null;
  warning: string | null;
}

export interface InvoiceRecord {
  vendorName: string | null;
  vendorGstin: string | null;
  documentNumber: string | null;
  documentDate: string | null;
  dueDate: string | null;
  currency: string | null;
  totalAmount: number | null;
  expectedAmount: number | null;
  supplierLedger: string | null;
  tds: TdsRecord;
}

export const noTds: TdsRecord = { applied: false, ledger: null, rate: null, amount: null, warning: null };

function textField(fields: ExtractedFields | null, key: string): string | null {
  const value = fields?.[key];
  return typeof value === 'string' ? value : null;
}

function amountField(fields: ExtractedFields | null, key: string): number | null {
  const value = fields?.[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

// The invoice record of extracted fields, as extracted: no supplier ledger matched yet and
// no TDS, so the expected amount is the total.
export function invoiceRecordOf(fields: ExtractedFields | null): InvoiceRecord {
  const totalAmount = amountField(fields, 'totalAmount');
  return {
    vendorName: textField(fields, 'vendorName'),
    vendorGstin: textField(fields, 'vendorGstin'),
    documentNumber: textField(fields, 'documentNumber'),
    documentDate: textField(fields, 'documentDate'),
    dueDate: textField(fields, 'dueDate'),
    currency: textField(fields, 'currency'),
    totalAmount,
    expectedAmount: totalAmount,
    supplierLedger: null,
    tds: { ...noTds },
  };
}

// ---- The dedupe key ------------------------------------------------------------------------

function keyPart(text: string | null, fallback: string): string {
  const value = (text ?? '').trim().toLowerCase();
  return value === '' ? fallback : value;
}

// "invoice:{vendor}:{number}:{date}:{total}" for a document with a number (the vendor's
// GSTIN, else its name), else "document:{id}".
export function documentDedupeKey(documentId: string, fields: ExtractedFields | null): string {
  const number = textField(fields, 'documentNumber');
  if (number === null || number.trim() === '') return `document:${documentId}`;
  const gstin = textField(fields, 'vendorGstin');
  const vendor = gstin !== null && gstin.trim() !== '' ? gstin : textField(fields, 'vendorName');
  const total = amountField(fields, 'totalAmount');
  const parts = [keyPart(vendor, 'unknown'), keyPart(number, 'unknown'), (textField(fields, 'documentDate') ?? '').trim(), total === null ? '' : plainMoneyText(total)];
  return `invoice:${parts.join(':')}`;
}
