// ACME Traders' books as the suites of invoice tasks seed them on the platform double: the
// organization, a ledger list with Initech Supplies, two expense ledgers and input IGST, an
// invoice record of Initech's and the stored invoice document the recorder's draft reads,
// and the recorder's answer for an unpaid bill.
import { noTds } from '../rules/invoice-facts';
import type { PlatformDouble } from './platform-double';

export const acme = 'ACME Traders';
export const acmeIdentity = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };
export const acmeOrganization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: acmeIdentity.guid, tallyBooksFrom: acmeIdentity.booksFrom };

export const invoiceGroups = [
  { name: 'Current Liabilities', parent: null },
  { name: 'Sundry Creditors', parent: 'Current Liabilities' },
  { name: 'Duties & Taxes', parent: 'Current Liabilities' },
  { name: 'Indirect Expenses', parent: null },
];
const ledger = (name: string, parent: string, extra: Record<string, unknown> = {}) => ({ name, guid: `g-${name}`, parent, gstin: null, billWise: false, taxType: null, gstDutyHead: null, ...extra });
export const invoiceLedgers = [
  ledger('Initech Supplies', 'Sundry Creditors', { billWise: true }),
  ledger('Rent', 'Indirect Expenses'),
  ledger('Office Expenses', 'Indirect Expenses'),
  ledger('Input IGST', 'Duties & Taxes', { taxType: 'GST', gstDutyHead: 'Integrated Tax' }),
];

// The ledger list synced at `syncedAt` (now by default).
export function seedInvoiceBooks(platform: PlatformDouble, syncedAt = new Date().toISOString()): Promise<unknown> {
  return platform.control('books', {
    org: acmeOrganization.id,
    ledgers: invoiceLedgers,
    groups: invoiceGroups,
    masterAlterId: 157,
    booksFrom: '2024-04-01',
    syncedAt,
    syncedByName: 'Ada',
    forgetLedgers: false,
  });
}

// Initech's invoice of 11,800 dated 15 April 2024 as a task keeps it.
export const initechInvoice = (extra: Record<string, unknown> = {}) => ({
  vendorName: 'Initech Supplies',
  vendorGstin: null,
  documentNumber: 'INV-7',
  documentDate: '20240415',
  dueDate: null,
  currency: null,
  totalAmount: 11800,
  expectedAmount: 11800,
  supplierLedger: 'Initech Supplies',
  tds: noTds,
  ...extra,
});

// Its fields as read: 10,000 taxable and 1,800 IGST.
export const initechFields = (documentNumber = 'INV-7') => ({
  vendorName: 'Initech Supplies',
  documentNumber,
  documentDate: '2024-04-15',
  totalAmount: 11800,
  subtotal: 10000,
  taxBreakup: [{ head: 'IGST 18%', amount: 1800 }],
});

// `document_get`'s answer for the stored invoice "d-1".
export const invoiceDocumentAnswer = (fields: Record<string, unknown>) => ({
  id: 'd-1',
  company: acme,
  sha256: 'x',
  filename: `${String(fields.documentNumber ?? 'inv').toLowerCase()}.pdf`,
  mediaType: 'application/pdf',
  byteSize: 10,
  pageCount: 1,
  docType: 'invoice',
  status: 'done',
  error: null,
  source: 'task_upload',
  linkCount: 0,
  createdAt: '2026-12-17T08:00:00Z',
  updatedAt: '2026-12-17T08:00:00Z',
  text: null,
  textMethod: 'native_pdf',
  fields,
  confidence: 0.9,
  links: [],
});

// The recorder's answer: Purchase PUR/0001 (master id 70) crediting Initech with bill `billRef`.
export const recordedPurchase = (billRef = 'INV-7') => ({
  masterId: '70',
  voucherType: 'Purchase',
  voucherNumber: 'PUR/0001',
  date: '20240415',
  supplierLedger: 'Initech Supplies',
  billRef,
  partyAmount: 11800,
  createdLedgers: [],
  billwiseEnabled: false,
  verified: true,
  guid: 'g-70',
  settlement: null,
  settleError: null,
  settledBill: null,
  billOutstanding: 11800,
  message: 'Recorded Purchase PUR/0001',
});
