import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { LoadQueue, loadBoard } from './board-load';
import {
  ageText,
  amountText,
  closedStateLabel,
  columnOf,
  compareTimes,
  dateText,
  deletedTasksText,
  displayTitle,
  doneOrder,
  kindLabel,
  storedSheetWidth,
  clampSheetWidth,
} from './task-board';
import { actorName, auditLog, deriveProposal, statementLine } from '../pages/task-sheet-text';
import { forgetTaskMemory } from './task-store';
import type { AgentMessage, ToolOutput } from '../rules/agent-conversation';
import type { TaskRecord } from './task-types';

function task(fields: Partial<TaskRecord>): TaskRecord {
  return {
    id: 't',
    company: '',
    type: 'confirm_match',
    status: 'open',
    title: 'T',
    documentId: null,
    dedupeKey: null,
    detail: null,
    snoozeUntil: null,
    resolution: null,
    resolvedBy: null,
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt: '2026-01-01T00:00:00Z',
    resolvedAt: null,
    ...fields,
  };
}

describe('labels of a task', () => {
  it.each([
    { type: 'confirm_match', status: 'open', action: null, kind: 'Confirm match', closed: null },
    { type: 'provide_statement', status: 'snoozed', action: null, kind: 'Provide statement', closed: null },
    { type: 'awaiting_payment', status: 'open', action: null, kind: 'Awaiting payment', closed: null },
    { type: 'awaiting_payment', status: 'snoozed', action: null, kind: 'Awaiting payment', closed: null },
    { type: 'awaiting_payment', status: 'done', action: 'paid', kind: 'Payable', closed: 'Paid' },
    { type: 'awaiting_payment', status: 'dismissed', action: null, kind: 'Payable', closed: 'Dismissed' },
    { type: 'confirm_match', status: 'done', action: 'linked', kind: 'Confirm match', closed: 'Linked' },
    { type: 'confirm_match', status: 'done', action: 'paid_otherwise', kind: 'Confirm match', closed: 'Paid outside Tally' },
    { type: 'provide_statement', status: 'done', action: 'payable_recorded', kind: 'Provide statement', closed: 'Payable recorded' },
    { type: 'review_document', status: 'done', action: 'company_assigned', kind: 'Review document', closed: 'Company assigned' },
    { type: 'review_statement', status: 'done', action: 'whatever', kind: 'Review statement', closed: 'Posted' },
    { type: 'handle_document', status: 'done', action: null, kind: 'Rule', closed: 'Done' },
    { type: 'something_new', status: 'open', action: null, kind: 'something_new', closed: null },
  ])('$type $status $action → $kind / $closed', ({ type, status, action, kind, closed }) => {
    const shown = task({ type, status, resolution: action === null ? null : { action } });
    expect(kindLabel(shown)).toBe(kind);
    expect(closedStateLabel(shown)).toBe(closed);
  });

  it.each([
    { status: 'done', action: 'paid', title: 'Awaiting payment:   Acme 12', shown: 'Paid: Acme 12' },
    { status: 'done', action: 'paid_otherwise', title: 'Awaiting payment: Acme 12', shown: 'Closed: Acme 12' },
    { status: 'open', action: null, title: 'Awaiting payment: Acme 12', shown: 'Awaiting payment: Acme 12' },
    { status: 'dismissed', action: null, title: 'Awaiting payment: Acme 12', shown: 'Awaiting payment: Acme 12' },
    { status: 'done', action: 'paid', title: 'Acme 12 awaiting payment:', shown: 'Acme 12 awaiting payment:' },
  ])('display title of a $status awaiting-payment task "$title"', ({ status, action, title, shown }) => {
    expect(displayTitle(task({ type: 'awaiting_payment', status, title, resolution: action ? { action } : null }))).toBe(shown);
  });

  it.each([
    { status: 'open', column: 'open' },
    { status: 'snoozed', column: 'in_progress' },
    { status: 'done', column: 'done' },
    { status: 'dismissed', column: 'done' },
    { status: 'odd', column: null },
  ])('$status goes to $column', ({ status, column }) => {
    expect(columnOf(task({ status }))).toBe(column);
  });
});

describe('ages, amounts and dates', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  it.each([
    { at: '2026-03-10T11:59:30Z', text: 'just now' },
    { at: '2026-03-10T12:05:00Z', text: 'just now' },
    { at: 'not a time', text: 'just now' },
    { at: '2026-03-10T11:59:00Z', text: '1m ago' },
    { at: '2026-03-10T11:00:30Z', text: '59m ago' },
    { at: '2026-03-10T11:00:00Z', text: '1h ago' },
    { at: '2026-03-08T13:00:00Z', text: '47h ago' },
    { at: '2026-03-08T12:00:00Z', text: '2d ago' },
    { at: '2026-02-28T00:00:00Z', text: '11d ago' },
  ])('$at → $text', ({ at, text }) => {
    expect(ageText(at, now)).toBe(text);
  });

  it.each([
    { value: 11800, text: '11,800.00' },
    { value: 1234567.5, text: '12,34,567.50' },
    { value: '1800', text: '1,800.00' },
    { value: -0.005, text: '-0.01' },
    { value: null, text: '—' },
    { value: '', text: '—' },
    { value: 'abc', text: '—' },
    { value: Number.NaN, text: '—' },
  ])('amount $value → $text', ({ value, text }) => {
    expect(amountText(value)).toBe(text);
  });

  it.each([
    { value: '20260315', text: '15-03-2026' },
    { value: '2026-03-15', text: '15-03-2026' },
    { value: '2026-02-30', text: '2026-02-30' },
    { value: '15 March', text: '15 March' },
    { value: null, text: '' },
  ])('date $value → $text', ({ value, text }) => {
    expect(dateText(value)).toBe(text);
  });
});

describe('order and messages', () => {
  it('orders the Done column by resolution time as instants, unreadable ones last', () => {
    const tasks = [
      task({ id: 'seconds', status: 'done', resolvedAt: '2026-03-10T10:00:01Z' }),
      task({ id: 'millis', status: 'done', resolvedAt: '2026-03-10T10:00:00.900Z' }),
      task({ id: 'updated', status: 'dismissed', resolvedAt: null, updatedAt: '2026-03-11T00:00:00Z' }),
      task({ id: 'bad', status: 'done', resolvedAt: 'garbage' }),
    ];
    expect(doneOrder(tasks).map((each) => each.id)).toEqual(['updated', 'seconds', 'millis', 'bad']);
    expect(['2026-03-10T10:00:01Z', '2026-03-10T10:00:00.900Z'].sort(compareTimes)).toEqual(['2026-03-10T10:00:00.900Z', '2026-03-10T10:00:01Z']);
  });

  it.each([
    { total: 3, failures: [], text: 'Deleted 3 tasks.' },
    { total: 1, failures: [], text: 'Deleted 1 task.' },
    { total: 3, failures: ['Task not found: x'], text: 'Deleted 2 of 3 tasks. 1 failed: Task not found: x' },
  ])('$total deleted with $failures', ({ total, failures, text }) => {
    expect(deletedTasksText(total, failures)).toBe(text);
  });

  it.each([
    { stored: '5000', window: 1280, width: 1160 },
    { stored: 'x', window: 1280, width: 672 },
    { stored: null, window: 1280, width: 672 },
    { stored: '', window: 1280, width: 672 },
    { stored: '100', window: 1280, width: 420 },
    { stored: '800', window: 500, width: 420 },
    { stored: '672', window: 700, width: 580 },
  ])('sheet width $stored on $window → $width', ({ stored, window, width }) => {
    expect(storedSheetWidth(stored, window)).toBe(width);
  });

  it('re-clamps a width when the window shrinks', () => {
    expect(clampSheetWidth(1160, 900)).toBe(780);
  });
});

describe('loading the board', () => {
  let bridge: FakeBridge;
  let local: LocalTaskTables;

  beforeEach(() => {
    forgetTaskMemory();
    bridge = new FakeBridge().install();
    bridge.answer('app_log', null);
    local = new LocalTaskTables(bridge);
  });
  afterEach(() => bridge.uninstall());

  it('reads 5,000 tasks over 1,000 documents in a fixed number of calls', async () => {
    for (let index = 0; index < 5000; index += 1) {
      const document = `doc-${index % 1000}`;
      local.put({ id: `task-${index}`, title: `Invoice ${index}`, documentId: document, detail: { priorDocumentIds: [`doc-${(index + 1) % 1000}`] } });
    }
    const emailed = Array.from({ length: 500 }, (_, index) => ({
      itemId: `item-${index}`,
      orgId: null,
      documentId: `doc-${index}`,
      company: '',
      sender: 'a@b.c',
      subject: 's',
      filename: `mail-${index}.pdf`,
      receivedAt: '2026-03-01T00:00:00Z',
    }));
    bridge.answer('intake_items_for_documents', ({ documentIds }: Record<string, unknown>) => {
      const wanted = new Set(documentIds as string[]);
      return emailed.filter((record) => wanted.has(record.documentId));
    });
    bridge.answer('intake_received_documents', []);
    bridge.answer('document_list', () =>
      Array.from({ length: 1000 }, (_, index) => ({ id: `doc-${index}`, company: '', filename: `upload-${index}.pdf`, status: 'ready', createdAt: '' })),
    );
    bridge.answer('document_get', null);

    const load = await loadBoard('__unassigned__');
    expect(load.tasks).toHaveLength(5000);
    const commands = bridge.calls.map((call) => call.command).filter((command) => command !== 'app_log');
    expect(commands.sort()).toEqual(['document_list', 'intake_items_for_documents', 'intake_received_documents', 'task_list']);
    const first = load.tasks!.find((entry) => entry.task.id === 'task-0')!;
    expect(first.fileNames).toEqual(['mail-0.pdf', 'mail-1.pdf']);
    const late = load.tasks!.find((entry) => entry.task.id === 'task-999')!;
    expect(late.fileNames).toEqual(['mail-0.pdf', 'upload-999.pdf']);
    expect(late.search).toContain('upload-999.pdf');
  });

  it('lists received documents no task holds, an upload named from the document list, a failed one with its error', async () => {
    local.put({ id: 'held', title: 'Held', documentId: 'd-held' });
    bridge.answer('intake_received_documents', [
      { id: 'd-held', company: '', status: 'ready' },
      { id: 'd-mail', company: ' ', status: 'pending' },
      { id: 'd-up', company: '', status: 'failed' },
      { id: 'd-other', company: 'ACME', status: 'ready' },
    ]);
    bridge.answer('intake_items_for_documents', ({ documentIds }: Record<string, unknown>) =>
      (documentIds as string[]).includes('d-mail')
        ? [{ itemId: 'i', orgId: null, documentId: 'd-mail', company: '', sender: 'x@y.z', subject: 'Bill', filename: 'bill.pdf', receivedAt: '2026-03-02T00:00:00Z' }]
        : [],
    );
    bridge.answer('document_list', [{ id: 'd-up', company: '', filename: 'scan.png', status: 'failed', error: '', createdAt: '2026-03-01T00:00:00Z' }]);
    bridge.answer('document_get', null);
    const load = await loadBoard('__unassigned__');
    expect(load.waiting).toEqual([
      { id: 'd-mail', company: '', status: 'pending', fileName: 'bill.pdf', sender: 'x@y.z', subject: 'Bill', receivedAt: '2026-03-02T00:00:00Z', error: null },
      { id: 'd-up', company: '', status: 'failed', fileName: 'scan.png', sender: 'Uploaded', subject: '', receivedAt: '2026-03-01T00:00:00Z', error: 'The document could not be read.' },
    ]);
  });

  it('keeps the last rows when the tasks or the documents cannot be read', async () => {
    bridge.fail('task_list', 'database is locked');
    bridge.answer('intake_received_documents', [{ id: 'd', company: '', status: 'ready' }]);
    bridge.answer('intake_items_for_documents', []);
    bridge.answer('document_list', []);
    bridge.answer('document_get', null);
    const load = await loadBoard('__unassigned__');
    expect(load.tasks).toBeNull();
    expect(load.tasksError).toBe('database is locked');
    expect(load.waiting).toBeNull();
    expect(load.waitingError).toBe('database is locked');
  });
});

describe('coalesced loads', () => {
  it('runs one load at a time, one more after a burst, and applies only the newest', async () => {
    const started: ((value: number) => void)[] = [];
    const applied: number[] = [];
    let count = 0;
    const queue = new LoadQueue<number>(
      () => {
        count += 1;
        const number = count;
        return new Promise<number>((resolve) => started.push(() => resolve(number)));
      },
      (value) => applied.push(value),
    );
    for (let index = 0; index < 50; index += 1) queue.request();
    expect(count).toBe(1);
    started[0]!(0);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(count).toBe(2);
    expect(applied).toEqual([]);
    started[1]!(0);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(applied).toEqual([2]);
    expect(count).toBe(2);
  });
});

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
