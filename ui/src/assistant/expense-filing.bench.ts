// Filing receipts at the size a month's pile reaches: the plan of 200 documents against 500
// unattached vouchers when every pair lies within 1 % (every pair is scored, ranked and walked;
// target under 300 ms), and the first render of the review card with those 200 rows; beside it
// the audit evidence review card's first render with 200 documents (each row's checklist item
// picker holds the whole catalogue). Both renders are reported.
//   npm --prefix ui run bench
import { createElement, type ReactElement } from 'react';
import { afterAll, bench, describe } from 'vitest';
import { reportedSamples, timed, verdict } from '../testing/bench-report';
import { render } from '../testing/render';
import { auditCatalogue } from './audit-catalogue';
import type { AuditFilingRow, AuditReviewRequest } from './audit-checklist';
import { AuditReviewCard } from './audit-filing-card';
import { type ExpenseReviewRequest, type PlanDocument, planExpenseAttachments } from './expense-filing';
import { ExpenseReviewCard } from './expense-filing-card';
import type { TransactionRow } from '../documents/voucher-matching';

const vendors = ['Kestrel Cabs', 'Ravi Traders', 'Sunrise Estates', 'Initech Supplies', 'Globex Corporation', 'Sharma Traders LLP'];
const day = (index: number) => `202405${String((index % 28) + 1).padStart(2, '0')}`;

const vouchers: TransactionRow[] = Array.from({ length: 500 }, (_, index) => ({
  date: day(index),
  voucherType: 'Payment',
  voucherNumber: `P-${index}`,
  voucherId: `guid-${index}`,
  amount: 10000 + (index % 50),
  isDebit: true,
  narration: `Paid to ${vendors[index % vendors.length]} for bill ${index}`,
  partyLedgerName: null,
  contraLedgers: ['HDFC Bank'],
  ledger: 'Travel',
}));

const documents: PlanDocument[] = Array.from({ length: 200 }, (_, index) => ({
  documentId: `doc-${index}`,
  filename: `receipt-${index}.pdf`,
  docType: 'receipt',
  status: index % 25 === 0 ? 'failed' : 'ready',
  error: null,
  vendorName: vendors[index % vendors.length]!,
  documentDate: day(index * 3),
  totalAmount: 10000 + (index % 40),
}));

// Most documents matched to a checklist item, one in ten unmatched and one in twenty unreadable.
const auditRows: AuditFilingRow[] = Array.from({ length: 200 }, (_, index) => {
  const unreadable = index % 20 === 0;
  const unmatched = !unreadable && index % 10 === 0;
  const item = auditCatalogue[index % auditCatalogue.length]!;
  return {
    documentId: `audit-${index}`,
    filename: `evidence-${index}.pdf`,
    itemKey: unreadable || unmatched ? null : item.key,
    reason: unreadable ? 'File is empty or too small to read' : unmatched ? 'No matching checklist item' : item.title,
    confidence: unreadable || unmatched ? null : 0.9,
    state: unreadable ? 'unreadable' : unmatched ? 'unmatched' : 'matched',
    include: !unreadable && !unmatched,
    manualOverride: false,
    readable: !unreadable,
  };
});

const plan = planExpenseAttachments(documents, vouchers);
if (plan.matchedCount + plan.needsReviewCount === 0) throw new Error('nothing planned');

// A card's first render, timed into `samples`; it must show a row for each of the 200 documents.
async function renderRows(samples: number[], card: ReactElement): Promise<void> {
  const view = await timed(samples, () => render(card));
  const rows = view.container.querySelectorAll('tr[data-document]').length;
  await view.unmount();
  if (rows !== 200) throw new Error(`${rows} rows of 200`);
}

const plans: number[] = [];
const renders: number[] = [];
const auditRenders: number[] = [];
afterAll(() => {
  verdict('the filing plan of 200 documents against 500 unattached vouchers, every pair within 1 %, under 300 ms', plans, 300);
  reportedSamples('the receipt review card: first render of 200 rows (jsdom)', renders);
  reportedSamples('the audit evidence review card: first render of 200 rows (jsdom)', auditRenders);
});

describe('receipt filing', () => {
  bench('plan 200 documents against 500 unattached vouchers, every pair within 1 %', () => {
    if (timed(plans, () => planExpenseAttachments(documents, vouchers)).rows.length !== 200) throw new Error('rows lost');
  });

  bench('first render of the review card with 200 rows', async () => {
    const request: ExpenseReviewRequest = { result: plan, currency: '₹', resolve: () => {} };
    await renderRows(renders, createElement(ExpenseReviewCard, { request }));
  });

  bench('first render of the audit review card with 200 rows', async () => {
    const request: AuditReviewRequest = { rows: auditRows, fyLabel: 'FY 2024-25', resolve: () => {} };
    await renderRows(auditRenders, createElement(AuditReviewCard, { request }));
  });
});
