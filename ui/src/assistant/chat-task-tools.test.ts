// The assistant's task tools against the platform double (ACME Traders' tasks and ledger list)
// with the local task tables and the shell's commands answered on a fake bridge.
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { asSchema } from 'ai';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetApprovalState, setAutoMode, type ToolApprovalRequest } from './approval';
import { buildChatTools, type ChatToolDefinition, type ChatToolRun, chatToolOrder, isReadOnly } from './chat-tools';
import { forgetLedgerListMemory, staleText } from '../books/ledger-list';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore } from '../frame/settings';
import { notInvoiceTaskText } from '../payables/payables';
import type { FakeBridge } from '../testing/fake-bridge';
import { acme, acmeIdentity, acmeOrganization, initechFields, initechInvoice, invoiceDocumentAnswer, recordedPurchase, seedInvoiceBooks } from '../testing/invoice-task-books';
import { LocalTaskTables } from '../testing/local-task-tables';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { installSignedInPage } from '../testing/signed-in-page';
import { alreadyClosedText, cannotLinkText } from '../tasks/task-actions';
import { forgetTaskMemory } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { moreTasksText, notSettleableText, readTaskForTitle, taskTools } from './chat-task-tools';

const otherIdentity = { guid: '5f2c1a7e-0000-4000-8000-other0000001', booksFrom: '2024-04-01' };
const organization = acmeOrganization;
const invoice = (extra: Record<string, unknown> = {}) => initechInvoice({ documentNumber: 'INV-9', ...extra });
const paymentWindow = { from: '20240405', to: '20240425' };
const candidates = [
  { voucherId: 'g-pay-61', masterId: 61, date: '20240420', voucherType: 'Payment', voucherNumber: '12', amount: 11800, score: 90, source: 'expense' },
  { voucherId: 'g-pay-62', masterId: null, date: '20240421', voucherType: 'Payment', voucherNumber: null, amount: 11800, score: 70, source: 'expense' },
];

const base = { documentId: 'd-1', snoozeUntil: null, resolution: null, resolvedBy: null, createdAt: '2026-12-17T08:00:00Z', resolvedAt: null };
const payable = {
  masterId: '70',
  guid: 'g-70',
  date: '20240415',
  supplierLedger: 'Initech Supplies',
  billRef: 'INV-5',
  partyAmount: 11800,
  expenseLedger: 'Rent',
  createdLedgers: [],
  billwiseEnabled: false,
  linkId: null,
  recordedAt: '2026-12-17T08:00:00.000Z',
  voucherType: 'Purchase',
  voucherNumber: 'PUR/0001',
  jobNumber: null,
  settlements: [],
  settledBill: null,
};
const acmeTasks = (matchInvoice = invoice()): TaskRecord[] => [
  {
    ...base,
    id: 't-match',
    company: acme,
    type: 'confirm_match',
    status: 'open',
    title: 'Confirm payment for INV-9',
    dedupeKey: 'invoice:initech:inv-9',
    detail: { kind: 'confirm_match', invoice: matchInvoice, window: paymentWindow, windowReason: 'invoice_date', candidates },
    updatedAt: '2026-12-17T08:00:03Z',
  },
  {
    ...base,
    id: 't-prov',
    company: acme,
    type: 'provide_statement',
    status: 'open',
    title: 'Upload a bank/card statement covering 20240405 – 20240425 (Initech Supplies INV-8)',
    dedupeKey: 'invoice:initech:inv-8',
    detail: { kind: 'provide_statement', invoice: invoice({ documentNumber: 'INV-8', expectedAmount: null }), window: paymentWindow, windowReason: 'invoice_date' },
    updatedAt: '2026-12-17T08:00:02Z',
  },
  {
    ...base,
    id: 't-wait',
    company: acme,
    type: 'awaiting_payment',
    status: 'open',
    title: 'Awaiting payment: Initech Supplies INV-5 (11800)',
    dedupeKey: 'invoice:initech:inv-5',
    detail: { kind: 'awaiting_payment', invoice: invoice({ documentNumber: 'INV-5' }), payable, window: paymentWindow, windowReason: 'invoice_date' },
    updatedAt: '2026-12-17T08:00:01Z',
  },
  {
    ...base,
    id: 't-done',
    company: acme,
    type: 'confirm_match',
    status: 'done',
    title: 'Confirm payment for INV-4',
    dedupeKey: 'invoice:initech:inv-4',
    detail: { kind: 'confirm_match', invoice: invoice({ documentNumber: 'INV-4' }), window: paymentWindow, windowReason: 'invoice_date', candidates },
    resolution: { action: 'paid_otherwise', note: '' },
    updatedAt: '2026-12-17T08:00:00Z',
  },
];

const documentAnswer = invoiceDocumentAnswer(initechFields('INV-9'));
const recorded = recordedPurchase('INV-9');

const tools = new Map(taskTools.map((tool) => [tool.name, tool]));
const run = (company: string | null): ChatToolRun => ({ company, attachments: [], toolCallId: 'c-1' });
const call = (name: string, input: unknown, company: string | null = acme) => (tools.get(name) as ChatToolDefinition).execute(input, run(company));
const failureOf = async (promise: Promise<unknown>) => {
  try {
    await promise;
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
  throw new Error('the call did not fail');
};

const dayMs = 86_400_000;

describeWithPlatformDouble('the task tools', { timeout: 30_000 }, () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let local: LocalTaskTables;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  const seedBooks = (syncedAt?: string) => seedInvoiceBooks(platform, syncedAt);
  const seedTasks = (tasks: TaskRecord[] = acmeTasks()) => platform.control('tasks', { org: organization.id, tasks });
  const platformTasks = async () => ((await platform.control(`tasks?org=${organization.id}`)) as { tasks: TaskRecord[] }).tasks;
  const platformTask = async (id: string) => (await platformTasks()).find((task) => task.id === id)!;
  // The TallyPrime commands beyond the company's identity and the connection a start-up sends.
  const startUpReads = new Set(['tally_get_company_identity', 'tally_set_config', 'tally_set_company']);
  const otherCompanyReads = () => bridge.callsOf('tally_get_company_identity').filter((args) => args.company === 'Other Co');
  const tallyCalls = () => bridge.calls.filter((entry) => entry.command.startsWith('tally_') && !startUpReads.has(entry.command));

  beforeEach(async () => {
    for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {});
    resetApprovalState();
    forgetLedgerListMemory();
    forgetOrganizationMemory();
    forgetSettingsStore();
    forgetTaskMemory();
    window.localStorage.clear();
    await platform.control('clear', {});
    await platform.control('organizations', { answer: 'normal', organizations: [organization] });
    await seedBooks();
    await seedTasks();
    bridge = installSignedInPage({
      origin: platform.origin,
      token,
      identity: (args) => (args.company === acme ? acmeIdentity : otherIdentity),
      settings: { tallyCompany: acme },
      quiet: ['sync_log'],
    });
    local = new LocalTaskTables(bridge);
    local.put({ id: 'l-none', company: '', type: 'review_document', status: 'open', title: 'Assign a company to this document' });
    local.put({ id: 'l-other', company: 'Other Co', type: 'provide_statement', status: 'open', title: 'Other Co invoice', detail: { kind: 'provide_statement', invoice: invoice(), window: paymentWindow } });
    bridge.answer('document_get', documentAnswer);
    bridge.answer('tally_find_vouchers', { vouchers: [] });
  });
  afterEach(() => {
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  describe('list_tasks', () => {
    it.each([
      ['no filter: the open tasks of the chat company', {}, acme, ['t-match', 't-prov', 't-wait']],
      ['a type', { type: 'confirm_match' }, acme, ['t-match']],
      ['a status', { status: 'done' }, acme, ['t-done']],
      ['a chat without company: only the unassigned local tasks', {}, null, ['l-none']],
      ['a blank company is none', {}, '  ', ['l-none']],
    ])('%s', async (_name, input, company, ids) => {
      const answer = (await call('list_tasks', input, company)) as { count: number; tasks: { id: string }[] };
      expect(answer.tasks.map((task) => task.id)).toEqual(ids);
      expect(answer.count).toBe(ids.length);
      if (company === null) expect(bridge.callsOf('task_list')).toEqual([{ company: '', statuses: ['open'], types: null }]);
    });

    it('past 200 tasks answers the newest 200 with the total and how to narrow', async () => {
      const many: TaskRecord[] = Array.from({ length: 450 }, (_, index) => ({
        ...acmeTasks()[1],
        id: `t-${index}`,
        dedupeKey: `invoice:initech:many-${index}`,
        createdAt: new Date(Date.UTC(2026, 0, 1) + index * 60_000).toISOString(),
      }));
      await seedTasks(many);
      const answer = (await call('list_tasks', {})) as { count: number; tasks: { id: string }[]; note: string };
      expect(answer.count).toBe(450);
      expect(answer.tasks.map((task) => task.id)).toEqual(Array.from({ length: 200 }, (_, index) => `t-${449 - index}`));
      expect(answer.note).toBe(moreTasksText(450));
    });

    it("a platform failure is the tool's error", async () => {
      await platform.control('outage', { endpoints: ['tasks-list'], mode: '500' });
      try {
        expect(await failureOf(call('list_tasks', {}))).toBe('The platform is unavailable.');
      } finally {
        await platform.control('outage', { endpoints: [] });
      }
    });

    it('answers task summaries', async () => {
      const answer = (await call('list_tasks', {})) as { tasks: unknown[] };
      expect(answer.tasks.slice(0, 2)).toEqual([
        { id: 't-match', type: 'confirm_match', title: 'Confirm payment for INV-9', status: 'open', vendor: 'Initech Supplies', invoiceNo: 'INV-9', amount: 11800, window: paymentWindow, candidateCount: 2 },
        {
          id: 't-prov',
          type: 'provide_statement',
          title: 'Upload a bank/card statement covering 20240405 – 20240425 (Initech Supplies INV-8)',
          status: 'open',
          vendor: 'Initech Supplies',
          invoiceNo: 'INV-8',
          amount: 11800,
          window: paymentWindow,
          candidateCount: 0,
        },
      ]);
      const review = (await call('list_tasks', {}, null)) as { tasks: unknown[] };
      expect(review.tasks).toEqual([{ id: 'l-none', type: 'review_document', title: 'Assign a company to this document', status: 'open', vendor: null, invoiceNo: null, amount: null, window: null, candidateCount: 0 }]);
    });
  });

  describe('get_task', () => {
    it.each([
      ['a task of the chat company', 't-match', acme, true],
      ['a task of another company', 'l-other', acme, false],
      ['a task without company', 'l-none', acme, true],
      ['another company from a chat without company', 'l-other', null, false],
      ["a company's platform task from a chat without company", 't-match', null, false],
      ['a task without company from a chat without company', 'l-none', null, true],
      ['no such task', 't-nothing', acme, false],
      ['an id that walks out of the task path', '../counts', acme, false],
      ['an empty id', '', acme, false],
      ['a blank id', ' ', acme, false],
    ])('%s', async (_name, id, company, found) => {
      const answer = (await call('get_task', { id }, company)) as { found: boolean; task?: Record<string, unknown> };
      expect(answer.found).toBe(found);
      if (!found) expect(answer).toEqual({ found: false });
      // Judged before its store is looked up, which would ask TallyPrime for Other Co.
      if (id === 'l-other' && company === acme) expect(otherCompanyReads()).toEqual([]);
      expect(await platform.requests('task-counts')).toEqual([]);
    });

    it('adds the document, the detail and the resolution to the summary', async () => {
      const answer = (await call('get_task', { id: 't-done' })) as { task: Record<string, unknown> };
      expect(answer.task).toMatchObject({ id: 't-done', status: 'done', candidateCount: 2, documentId: 'd-1', resolution: { action: 'paid_otherwise', note: '' } });
      expect((answer.task.detail as { candidates: unknown[] }).candidates).toEqual(candidates);
    });
  });

  it('rematch_tasks answers the re-check as it is', async () => {
    await seedTasks(acmeTasks().filter((task) => task.id === 't-wait' || task.id === 't-done'));
    bridge.answer('tally_bill_status', { voucherExists: true, billFound: true, outstanding: 0, payments: [] });
    expect(await call('rematch_tasks', {})).toEqual({ checked: 1, newlyMatched: 0, stillUnmatched: 0, newlyMatchedIds: [], paid: 1, paidIds: ['t-wait'] });
    expect((await platformTask('t-wait')).status).toBe('done');
  });

  describe('confirm_task_match', () => {
    it('links the chosen candidate and closes the task as the chat', async () => {
      bridge.answer('document_link_batch', [{ documentId: 'd-1', targetId: 'g-pay-61', ok: true, message: null }]);
      expect(await call('confirm_task_match', { id: 't-match', voucherId: 'g-pay-61' })).toEqual({ linked: true, taskId: 't-match', voucherId: 'g-pay-61' });
      expect(bridge.callsOf('document_link_batch')[0]).toMatchObject({ links: [{ documentId: 'd-1', targetType: 'voucher', targetId: 'g-pay-61', targetLabel: '20240420 Payment 12' }] });
      expect(await platformTask('t-match')).toMatchObject({ status: 'done', resolvedBy: 'chat' });
    });

    it.each([
      ['a task that is not a match', 't-prov', cannotLinkText],
      ['a closed task', 't-done', alreadyClosedText],
    ])('%s fails with the action\'s text', async (_name, id, text) => {
      expect(await failureOf(call('confirm_task_match', { id, voucherId: 'g-pay-61' }))).toBe(text);
      expect(bridge.callsOf('document_link_batch')).toEqual([]);
    });
  });

  describe('record_payable', () => {
    it.each([
      ['an awaiting-payment task', 't-wait'],
      ['a closed match task', 't-done'],
      ['no such task', 't-nothing'],
    ])('%s is refused before anything is read', async (_name, id) => {
      expect(await call('record_payable', { id, expenseLedger: 'Rent' })).toEqual({ recorded: false, reason: notInvoiceTaskText });
      expect(bridge.callsOf('document_get')).toEqual([]);
      expect(tallyCalls()).toEqual([]);
      expect(await platform.requests('books-ledgers-status')).toEqual([]);
      expect(await platform.requests('books-ledgers')).toEqual([]);
    });

    it('an expense ledger that is not an option answers the options', async () => {
      expect(await call('record_payable', { id: 't-match', expenseLedger: 'Rentt' })).toEqual({ recorded: false, reason: 'No expense ledger named Rentt.', expenseLedgers: ['Office Expenses', 'Rent'] });
      expect(bridge.callsOf('tally_record_payable')).toEqual([]);
    });

    it('a proposal with problems answers them with the payable: taxable + GST − TDS', async () => {
      const tds = { applied: true, ledger: 'TDS on Contracts', rate: 0.02, amount: 200, warning: null };
      await seedTasks(acmeTasks(invoice({ tds, expectedAmount: 11600 })));
      const answer = (await call('record_payable', { id: 't-match' })) as Record<string, unknown>;
      expect(answer).toMatchObject({ recorded: false, problems: ['Pick an expense ledger.'], expenseLedgers: ['Office Expenses', 'Rent'] });
      expect(answer.proposed).toMatchObject({
        supplierLedger: 'Initech Supplies',
        expenseLedger: '',
        taxableAmount: 10000,
        gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 1800 }],
        tdsLedger: 'TDS on Contracts',
        tdsAmount: 200,
        payable: 11600,
      });
      expect(bridge.callsOf('document_get')).toEqual([{ id: 'd-1' }]);
      expect(bridge.callsOf('tally_record_payable')).toEqual([]);
    });

    it.each([
      ['a voucher that is not a candidate', 't-match', 'g-pay-99'],
      ['a candidate without master id', 't-match', 'g-pay-62'],
      ['a statement task has no candidates', 't-prov', 'g-pay-61'],
    ])('%s cannot be settled', async (_name, id, voucherId) => {
      expect(await call('record_payable', { id, expenseLedger: 'Rent', settleWithVoucherId: voucherId })).toEqual({ recorded: false, reason: notSettleableText });
      expect(bridge.callsOf('tally_record_payable')).toEqual([]);
    });

    it.each([
      ['unpaid', undefined, null],
      ['settled by the chosen payment', 'g-pay-61', '61'],
    ])('records %s with the ledger named in any case and answers the updated task', async (_name, settleWithVoucherId, settleWith) => {
      bridge.answer('tally_record_payable', recorded);
      bridge.answer('document_link_batch', [{ documentId: 'd-1', targetId: 'g-70', ok: true, message: null }]);
      bridge.answer('tally_send_xml', '<ENVELOPE></ENVELOPE>');
      const before = Date.now();
      const answer = (await call('record_payable', { id: 't-match', expenseLedger: ' rent ', settleWithVoucherId })) as Record<string, unknown>;
      expect(answer).toMatchObject({ recorded: true, message: 'Recorded Purchase PUR/0001', taskStatus: 'snoozed' });
      expect(Date.parse(String(answer.snoozeUntil)) - before).toBeGreaterThanOrEqual(14 * dayMs - 1000);
      expect(bridge.callsOf('tally_record_payable')[0]).toMatchObject({
        input: { company: acme, expenseLedger: 'Rent', taxableAmount: 10000, gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 1800 }], settleWith },
      });
      const task = await platformTask('t-match');
      expect(task.type).toBe('awaiting_payment');
      const events = ((await platform.control(`tasks?org=${organization.id}`)) as { events: { taskId: string; kind: string; actor: string }[] }).events;
      expect(events.filter((event) => event.taskId === 't-match').map((event) => [event.kind, event.actor])).toEqual([['payable_recorded', 'chat']]);
    });

    it("TallyPrime's failure is the tool's error", async () => {
      bridge.fail('tally_record_payable', 'Tally is not running at http://127.0.0.1:9000.');
      expect(await failureOf(call('record_payable', { id: 't-match', expenseLedger: 'Rent' }))).toBe('Tally is not running at http://127.0.0.1:9000.');
      expect((await platformTask('t-match')).type).toBe('confirm_match');
    });

    it('a stale ledger list answers the freshness message as the error', async () => {
      const staleAt = new Date(Date.now() - 8 * dayMs).toISOString();
      await seedBooks(staleAt);
      expect(await failureOf(call('record_payable', { id: 't-match', expenseLedger: 'Rent' }))).toBe(staleText(staleAt));
      expect(bridge.callsOf('tally_record_payable')).toEqual([]);
    });
  });

  it('undo_payable deletes the payable and answers the reopened type', async () => {
    bridge.answer('tally_undo_payable', 'Deleted Purchase PUR/0001');
    expect(await call('undo_payable', { id: 't-wait' })).toEqual({ undone: true, message: 'Deleted Purchase PUR/0001', taskType: 'provide_statement' });
    expect(bridge.callsOf('tally_undo_payable')).toHaveLength(1);
  });

  describe('resolve_task', () => {
    it.each([
      ['snooze without days: 14', { action: 'snooze' }, 14],
      ['snooze for 3 days', { action: 'snooze', snoozeDays: 3 }, 3],
    ])('%s', async (_name, input, days) => {
      const before = Date.now();
      const answer = (await call('resolve_task', { id: 't-prov', ...input })) as { status: string; snoozeUntil: string };
      expect(answer.status).toBe('snoozed');
      const ahead = Date.parse(answer.snoozeUntil) - before;
      expect(ahead).toBeGreaterThanOrEqual(days * dayMs - 1000);
      expect(ahead).toBeLessThan(days * dayMs + 60_000);
    });

    it.each([
      ['paid otherwise without note', { action: 'paid_otherwise' }, 'done', { action: 'paid_otherwise', note: '' }],
      ['dismissed with a note', { action: 'dismiss', note: 'Duplicate' }, 'dismissed', { action: 'dismissed', reason: 'Duplicate' }],
    ])('%s', async (_name, input, status, resolution) => {
      expect(await call('resolve_task', { id: 't-prov', ...input })).toEqual({ status });
      expect(await platformTask('t-prov')).toMatchObject({ status, resolution, resolvedBy: 'chat' });
    });

    it('a closed task is not snoozed back open', async () => {
      expect(await failureOf(call('resolve_task', { id: 't-done', action: 'snooze' }))).toBe(alreadyClosedText);
      expect((await platformTask('t-done')).status).toBe('done');
    });

    it('no such task fails as not found', async () => {
      expect(await failureOf(call('resolve_task', { id: 'l-gone', action: 'dismiss' }))).toBe('Task not found: l-gone');
    });
  });

  it.each([
    ['confirm_task_match', { id: 'l-other', voucherId: 'g-pay-61' }],
    ['record_payable', { id: 'l-other', expenseLedger: 'Rent' }],
    ['undo_payable', { id: 'l-other' }],
    ['resolve_task', { id: 'l-other', action: 'dismiss' }],
  ])('%s on a task of another company fails as not found and changes nothing', async (name, input) => {
    expect(await failureOf(call(name, input))).toBe('Task not found: l-other');
    expect(local.tasks.get('l-other')).toMatchObject({ status: 'open', type: 'provide_statement' });
    expect(local.events.get('l-other') ?? []).toEqual([]);
    expect(tallyCalls()).toEqual([]);
    expect(bridge.callsOf('document_get')).toEqual([]);
    expect(bridge.callsOf('document_link_batch')).toEqual([]);
    expect(otherCompanyReads()).toEqual([]);
  });

  it("the card's reading of a match task: its title and candidates", async () => {
    expect(await readTaskForTitle('t-match')).toEqual({ title: 'Confirm payment for INV-9', confirmMatchCandidates: candidates });
    expect(await readTaskForTitle('t-nothing')).toBeNull();
  });

  describe('the approval gate', () => {
    const gated = async (auto: boolean) => {
      setAutoMode(auto);
      const asked: ToolApprovalRequest[] = [];
      const set = buildChatTools(
        { company: acme, attachments: [], readTask: readTaskForTitle, onToolApprovalPending: (request) => (asked.push(request), request.resolve('deny')) },
        taskTools,
      );
      const inputs: Record<string, unknown> = {
        list_tasks: {},
        get_task: { id: 't-match' },
        rematch_tasks: {},
        confirm_task_match: { id: 't-match', voucherId: 'g-pay-61' },
        record_payable: { id: 't-match' },
        undo_payable: { id: 't-wait' },
        resolve_task: { id: 't-prov', action: 'snooze' },
      };
      const answers: Record<string, unknown> = {};
      for (const [name, input] of Object.entries(inputs)) answers[name] = await set[name].execute!(input, { toolCallId: `c-${name}`, messages: [] });
      return { asked, answers };
    };

    it('only list_tasks and get_task read only', () => {
      expect(taskTools.filter((tool) => isReadOnly(tool)).map((tool) => tool.name)).toEqual(['list_tasks', 'get_task']);
    });

    it('asks for every call with auto mode off; a denial runs nothing', async () => {
      const { asked, answers } = await gated(false);
      expect(asked.map((request) => request.title)).toEqual([
        'List tasks',
        'Get task',
        'Refresh task matches',
        'Link INV-9 to Payment 12 on 20240420?',
        'Record payable in Tally',
        'Delete recorded payable',
        'Resolve task',
      ]);
      expect(answers.resolve_task).toEqual({ denied: true, message: 'User denied resolve_task.' });
      expect((await platformTask('t-prov')).status).toBe('open');
      expect(tallyCalls()).toEqual([]);
    });

    it('auto mode runs the two reads unasked and still asks for the five others', async () => {
      const { asked, answers } = await gated(true);
      expect(asked.map((request) => request.toolName)).toEqual(['rematch_tasks', 'confirm_task_match', 'record_payable', 'undo_payable', 'resolve_task']);
      expect((answers.list_tasks as { count: number }).count).toBe(3);
      expect((answers.get_task as { found: boolean }).found).toBe(true);
    });
  });
});

// The seven tools exactly as the model sees them. Refresh the file with
// ZORVANE_UPDATE_GOLDEN=1 after a deliberate change.
describe('the seven task tools as the model sees them', () => {
  it('come last in the model order and equal the golden file', async () => {
    const names = taskTools.map((tool) => tool.name);
    expect(chatToolOrder.slice(-7)).toEqual(names);
    const sent = await Promise.all(taskTools.map(async (tool) => ({ name: tool.name, description: tool.description, parameters: await asSchema(tool.inputSchema).jsonSchema })));
    const golden = resolve('src/assistant/chat-task-tools.golden.json');
    if (process.env.ZORVANE_UPDATE_GOLDEN === '1') writeFileSync(golden, `${JSON.stringify(sent, null, 2)}\n`);
    expect(sent).toEqual(JSON.parse(readFileSync(golden, 'utf8')));
  });
});
