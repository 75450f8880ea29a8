import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { buttonNamed, click, render, unmountAll } from '../testing/render';
import type { ReviewCardState } from './approval';
import { type AuditFilingRow, type AuditReviewOutcome, type AuditReviewRequest } from './audit-checklist';
import type { ChatMessage } from './chat-store';
import { emptyLiveLists } from './conversation-view';
import type { ExpenseAttachRow, ExpenseReviewOutcome, ExpenseReviewRequest } from './expense-filing';
import { renderResultCards } from './result-cards';
import './result-card-set';

afterEach(() => unmountAll());

const candidate = (number: string, score: number, reasons: string[]) => ({
  voucherId: `20240505|Payment|${number}`,
  score,
  reasons,
  voucher: { date: '20240505', voucherType: 'Payment', voucherNumber: number, voucherId: '', amount: 2360, isDebit: true, narration: null, partyLedgerName: null, contraLedgers: ['HDFC Bank'] },
});

const expenseRow = (documentId: string, fields: Partial<ExpenseAttachRow> = {}): ExpenseAttachRow => ({
  documentId,
  filename: `${documentId}.png`,
  docType: 'receipt',
  vendorName: 'Kestrel Cabs',
  documentDate: '20240505',
  totalAmount: 2360,
  candidates: [candidate('P-2', 92, ['Amount exact', 'Same day']), candidate('P-4', 86, ['Amount exact', '1 day apart'])],
  state: 'needs_review',
  selectedVoucherId: '20240505|Payment|P-2',
  include: true,
  reason: 'Amount exact, Same day',
  note: 'Close second candidate — please confirm',
  ...fields,
});

function expenseRequest(rows: ExpenseAttachRow[], answers: ExpenseReviewOutcome[]): ExpenseReviewRequest {
  return { result: { rows, matchedCount: 0, needsReviewCount: 0, unmatchedCount: 0, unreadableCount: 0, candidateVoucherCount: 2 }, currency: '₹', resolve: (outcome) => answers.push(outcome) };
}

const message = (id: string, role: 'user' | 'assistant', toolCalls?: ChatMessage['toolCalls']): ChatMessage => ({ id, role, content: id, createdAt: '', ...(toolCalls ? { toolCalls } : {}) });

async function showLive(messages: ChatMessage[], states: ReviewCardState[], list: 'liveAttachDocuments' | 'liveAttachAuditDocuments' = 'liveAttachDocuments') {
  const rendered = await render(<MemoryRouter>{renderResultCards({ live: { ...emptyLiveLists, [list]: states, messages } })}</MemoryRouter>);
  return rendered.container;
}

const stored = { attachDocuments: [{ attached: true, linked: 1, skipped: 0, failed: 0, results: [], unmatched: [], unmatchedFilenames: [], from: null, to: null, windowSource: 'unbounded' }] };

describe('the live cards', () => {
  it('show a later turn\'s review although an earlier answer holds a filing, and give way to the stored answer of their own turn', async () => {
    const pending: ReviewCardState = { kind: 'pending', pending: expenseRequest([expenseRow('a')], []) };
    const earlier = [message('u1', 'user'), message('a1', 'assistant', stored)];
    expect((await showLive([...earlier, message('u2', 'user')], [pending])).querySelector('[data-card-state="review"]')).not.toBeNull();
    expect((await showLive([...earlier, message('u2', 'user'), message('a2', 'assistant', stored)], [pending])).querySelector('[data-card-state]')).toBeNull();
  });

  it('show the newest state under way: the reading gives way to the review', async () => {
    const reading: ReviewCardState = { kind: 'extracting', progress: { ready: 1, failed: 1, total: 3 } };
    const container = await showLive([], [reading]);
    expect(container.textContent).toContain('Reading 3 documents1 ready · 1 failed');
    expect(container.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow')).toBe('67');
    const both = await showLive([], [reading, { kind: 'pending', pending: expenseRequest([expenseRow('a')], []) }]);
    expect([both.querySelectorAll('[data-card-state="reading"]').length, both.querySelectorAll('[data-card-state="review"]').length]).toEqual([0, 1]);
  });
});

describe('the receipt review', () => {
  it('groups the rows, re-points one through the picker as a manual change and hands the edited rows back', async () => {
    const answers: ExpenseReviewOutcome[] = [];
    const rows = [
      expenseRow('a'),
      expenseRow('b', { state: 'matched', note: undefined }),
      expenseRow('c', { state: 'unmatched', selectedVoucherId: null, include: false, candidates: [], reason: '', note: 'No voucher scored high enough' }),
      expenseRow('d', { state: 'unreadable', selectedVoucherId: null, include: false, candidates: [], reason: '', note: 'Unsupported document type', vendorName: null, documentDate: null, totalAmount: null }),
    ];
    const container = await showLive([], [{ kind: 'pending', pending: expenseRequest(rows, answers) }]);
    expect(container.textContent).toContain('1 matched · 1 need review · 1 not matched · 1 unreadable');
    expect([...container.querySelectorAll('tbody[data-group] th')].map((header) => header.textContent)).toEqual(['Needs review · 1', 'Matched · 1', 'Not matched · 1', 'Unreadable · 1']);
    const rowA = container.querySelector('tr[data-document="a.png"]')!;
    expect(rowA.textContent).toContain('Kestrel Cabs · 05/05/2024 · Rs 2,360.00');
    expect(rowA.textContent).toContain('05/05/2024 · Payment P-2 · Rs 2,360.00 · HDFC Bank (92)');
    expect(container.querySelector('tr[data-document="d.png"]')!.textContent).toContain('No fields extracted');
    expect((container.querySelector('input[aria-label="Include c.png"]') as HTMLInputElement).disabled).toBe(true);
    await click(rowA.querySelector('button[aria-haspopup="menu"]'));
    expect(container.querySelector('input[placeholder="Filter candidates…"]')).not.toBeNull();
    await click([...container.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.includes('P-4')));
    await click(container.querySelector('input[aria-label="Include b.png"]'));
    expect(buttonNamed('Attach 1 document', container)).toBeDefined();
    await click(buttonNamed('Attach 1 document', container));
    expect(buttonNamed('Working…', container)?.disabled).toBe(true);
    expect(answers.length).toBe(1);
    const [answer] = answers as [{ action: 'confirm'; rows: ExpenseAttachRow[] }];
    expect(answer.rows.map((row) => [row.documentId, row.include, row.selectedVoucherId, row.manualOverride ?? false, row.reason])).toEqual([
      ['a', true, '20240505|Payment|P-4', true, 'Amount exact, 1 day apart'],
      ['b', false, '20240505|Payment|P-2', false, 'Amount exact, Same day'],
      ['c', false, null, false, ''],
      ['d', false, null, false, ''],
    ]);
  });

  it('shows the outcomes: cancelled, refused and attached with the failed links', async () => {
    const outcomes: ReviewCardState[] = [
      { kind: 'result', result: { cancelled: true, message: 'User cancelled document attachment.' } },
      { kind: 'result', result: { attached: false, reason: 'No rows selected to attach.' } },
      {
        kind: 'result',
        result: { attached: true, linked: 2, skipped: 0, failed: 1, results: [{ documentId: 'x', targetId: 't', ok: false, message: 'Document not found: x' }], unmatched: [], unmatchedFilenames: [], from: null, to: null, windowSource: 'unbounded' },
      },
    ];
    const container = await showLive([], outcomes);
    expect(container.textContent).toContain('Document attachment cancelled.');
    expect(container.textContent).toContain('No rows selected to attach.');
    expect(container.textContent).toContain('2 attached, 1 failed');
    expect(container.querySelector('a[href="/documents"]')?.textContent).toBe('View in Documents');
    expect(container.querySelector('li')?.textContent).toBe('Document not found: x');
  });
});

describe('the audit review', () => {
  const auditRow = (documentId: string, fields: Partial<AuditFilingRow> = {}): AuditFilingRow => ({
    documentId,
    filename: `${documentId}.png`,
    itemKey: 'moa',
    reason: 'MoA',
    confidence: 0.9,
    state: 'matched',
    include: true,
    manualOverride: false,
    readable: true,
    ...fields,
  });

  async function pick(select: HTMLSelectElement, value: string) {
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(select, value);
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
  }

  it('offers "Skip" and the groups, and files the rows as the user left them', async () => {
    const answers: AuditReviewOutcome[] = [];
    const rows = [
      auditRow('a'),
      auditRow('b', { itemKey: null, reason: 'No matching checklist item', confidence: null, state: 'unmatched', include: false }),
      auditRow('c', { itemKey: null, reason: 'File is empty or too small to read', confidence: null, state: 'unreadable', include: false, readable: false }),
    ];
    const request: AuditReviewRequest = { rows, fyLabel: 'FY 2024-25', resolve: (outcome) => answers.push(outcome) };
    const container = await showLive([], [{ kind: 'pending', pending: request }], 'liveAttachAuditDocuments');
    expect(container.textContent).toContain('FY 2024-25 · Entity and legal records · 1 could not be read');
    const select = (id: string) => container.querySelector(`select[aria-label="Checklist item for ${id}.png"]`) as HTMLSelectElement;
    expect([...select('a').querySelectorAll('option')].slice(1, 3).map((option) => option.textContent)).toEqual(['Skip', 'Certificate of Incorporation']);
    expect([...select('a').querySelectorAll('optgroup')].map((group) => group.label)).toEqual([
      'Incorporation',
      'Tax registrations',
      'Licences',
      'Statutory registers',
      'Minutes and resolutions',
      'Prior year ROC filings',
      'Directors',
      'Share capital',
    ]);
    expect(select('c').disabled).toBe(true);
    expect(buttonNamed('File 1 document', container)).toBeDefined();
    await pick(select('b'), 'pan');
    await pick(select('a'), '');
    expect(container.querySelector('tr[data-document="b.png"]')!.textContent).toContain('Mapped to PAN');
    await click(buttonNamed('File 1 document', container));
    const [answer] = answers as [{ action: 'confirm'; rows: AuditFilingRow[] }];
    expect(answer.rows.map((row) => [row.documentId, row.itemKey, row.include, row.state, row.manualOverride])).toEqual([
      ['a', null, false, 'unmatched', true],
      ['b', 'pan', true, 'matched', true],
      ['c', null, false, 'unreadable', false],
    ]);
  });

  it('shows the outcomes', async () => {
    const container = await showLive(
      [],
      [
        { kind: 'result', result: { cancelled: true, message: 'User cancelled audit document mapping.' } },
        { kind: 'result', result: { attached: true, linked: 2, skipped: 1, failed: 1, fyLabel: 'FY 2024-25', results: [{ documentId: 'x', targetId: 't', ok: false, message: 'refused' }], unmatched: [] } },
      ],
      'liveAttachAuditDocuments',
    );
    expect(container.textContent).toContain('Audit mapping cancelled.');
    expect(container.textContent).toContain('2 filed on FY 2024-25, 1 skipped, 1 failedEntity and legal records');
    expect(container.querySelector('li')?.textContent).toBe('refused');
  });
});
