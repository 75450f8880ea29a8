import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { taskRecord as task } from '../testing/task-record';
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
import { forgetTaskMemory } from './task-store';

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
