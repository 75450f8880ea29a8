import { describe, expect, it } from 'vitest';
import { taskRecord as task } from '../testing/task-record';
import type { AgentMessage, ToolOutput } from '../rules/agent-conversation';
import { actorName, auditLog, deriveProposal, statementLine } from './task-sheet-text';

describe('the agent proposal read from a conversation', () => {
  const call = (id: string, toolName: string, input: unknown): AgentMessage => ({
    role: 'assistant',
    content: [{ type: 'tool-call', toolCallId: id, toolName, input }],
  });
  const result = (id: string, toolName: string, output: ToolOutput): AgentMessage => ({
    role: 'tool',
    content: [{ type: 'tool-result', toolCallId: id, toolName, output }],
  });
  const found = [
    call('1', 'find_supplier_ledger', { name: 'acme' }),
    result('1', 'find_supplier_ledger', { type: 'json', value: { name: 'Acme Supplies', gstin: '29ABCDE1234F1Z5' } }),
  ];

  it.each([
    {
      name: 'the same supplier in another case keeps the GSTIN',
      input: { supplierLedger: 'ACME SUPPLIES', createSupplier: true, expenseLines: [{ ledger: 'Freight' }] },
      output: { type: 'json', value: { ok: true } } as ToolOutput,
      expected: { supplierLedger: { name: 'ACME SUPPLIES', isNew: true }, gstin: '29ABCDE1234F1Z5', expenseLedgers: [{ name: 'Freight', isNew: false }] },
    },
    {
      name: 'another supplier drops the GSTIN',
      input: { supplierLedger: 'Other Co', createSupplier: false, expenseLines: [] },
      output: { type: 'text', value: 'recorded' } as ToolOutput,
      expected: { supplierLedger: { name: 'Other Co', isNew: false }, gstin: null, expenseLedgers: [] },
    },
    {
      name: 'a line with a new ledger group is new, repeats counted once',
      input: { supplierLedger: '', expenseLines: [{ ledger: 'Cloud', newLedgerGroup: 'Indirect Expenses' }, { ledger: 'cloud' }, { ledger: 'Rent' }] },
      output: { type: 'json', value: {} } as ToolOutput,
      expected: {
        supplierLedger: { name: 'Acme Supplies', isNew: false },
        gstin: '29ABCDE1234F1Z5',
        expenseLedgers: [
          { name: 'Cloud', isNew: true },
          { name: 'Rent', isNew: false },
        ],
      },
    },
    {
      name: 'an error result is skipped',
      input: { supplierLedger: 'Other Co', expenseLines: [{ ledger: 'Rent' }] },
      output: { type: 'error-text', value: 'refused' } as ToolOutput,
      expected: { supplierLedger: { name: 'Acme Supplies', isNew: false }, gstin: '29ABCDE1234F1Z5', expenseLedgers: [] },
    },
  ])('$name', ({ input, output, expected }) => {
    const thread = [...found, call('2', 'record_purchase', input), result('2', 'record_purchase', output)];
    expect(deriveProposal(thread, null)).toEqual(expected);
  });

  it('applies a stored purchase proposal last, and none without a conversation or proposal', () => {
    expect(deriveProposal(null, null)).toBeNull();
    expect(deriveProposal(found, { kind: 'purchase', input: { supplierLedger: 'acme supplies', expenseLines: [{ ledger: 'Power' }] } })).toEqual({
      supplierLedger: { name: 'acme supplies', isNew: false },
      gstin: '29ABCDE1234F1Z5',
      expenseLedgers: [{ name: 'Power', isNew: false }],
    });
    expect(deriveProposal(found, { kind: 'journal', input: { supplierLedger: 'X' } })?.supplierLedger?.name).toBe('Acme Supplies');
  });
});

describe("a statement review's line", () => {
  // The details exactly as the document run stores them: while extracting, then ready with or
  // without a period.
  it.each([
    [{ kind: 'review_statement', extractionReady: false }, 'Extracting statement…'],
    [{ kind: 'review_statement', extractionReady: true, rowCount: 42, period: { from: '2026-01-03', to: '2026-01-31' } }, '42 rows · 03-01-2026 – 31-01-2026'],
    [{ kind: 'review_statement', extractionReady: true, rowCount: 0 }, '0 rows'],
    [{ kind: 'review_statement', extractionReady: false, rowCount: 42 }, 'Extracting statement…'],
    [{ kind: 'review_statement', extractionReady: true, rowCount: 7, period: { from: '2026-01-03' } }, '7 rows'],
  ])('%j reads %s', (detail, line) => {
    expect(statementLine(detail)).toBe(line);
  });
});

describe('the audit log', () => {
  const base = task({ id: 'a', createdAt: '2026-03-01T10:00:00Z', status: 'done', resolvedAt: '2026-03-02T10:00:00Z', resolvedBy: 'user', resolution: { action: 'paid_otherwise' } });
  const mail = (receivedAt: string, subject: string | null) => ({
    itemId: receivedAt,
    orgId: null,
    documentId: 'd',
    company: '',
    sender: 'bills@acme.in',
    subject,
    filename: 'inv.pdf',
    receivedAt,
  });

  it('merges events and e-mail records by instant, leaving out records an event tells of', () => {
    const events = [
      { id: 'e1', taskId: 'a', at: '2026-03-01T10:00:01Z', kind: 'created', actor: 'system', summary: 'Document received', data: { receivedAt: '2026-03-01T09:00:00.000Z' } },
      { id: 'e2', taskId: 'a', at: '2026-03-01T12:00:00.500Z', kind: 'linked', actor: 'user', summary: 'Linked' },
    ].map((event) => ({ data: null, ...event }));
    const entries = auditLog(base, events, [mail('2026-03-01T09:00:00.000Z', 'Bill'), mail('2026-03-01T12:00:00.100Z', 'Again')]);
    expect(entries.map((entry) => `${actorName(entry.actor)}: ${entry.summary}`)).toEqual([
      'System: Document received',
      'Email: Email received from bills@acme.in ("Again") with inv.pdf',
      'You: Linked',
    ]);
  });

  it('tells of creation and closing for a task without events', () => {
    const entries = auditLog({ ...base, resolvedBy: 'system' }, [], [mail('2026-03-01T11:00:00Z', null)]);
    expect(entries.map((entry) => `${actorName(entry.actor)}: ${entry.summary}`)).toEqual([
      'System: Task created',
      'Email: Email received from bills@acme.in with inv.pdf',
      'System: Closed: Paid outside Tally',
    ]);
  });
});
