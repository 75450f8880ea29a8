// Payables down the whole road: the real program between the page and the TallyPrime double
// (payable_recording_company.json), the platform double as the model and the task store.
import { afterAll, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { importDocumentBytes } from '../documents/document-client';
import { invokeCommand } from '../frame/bridge';
import { type AgentMessage, forgetConversationMemory } from '../rules/agent-conversation';
import { retryAgent, runAgent } from '../rules/agent-run';
import { describeWithProgram, type Program, startProgram } from '../testing/program';
import { invoicePicture, recordingCompany, recordingFixture, recordingOrganization, recordingTasks, resetRecordingPage } from '../testing/recording-company';
import { taskGet, taskList } from '../tasks/task-store';
import { amountText, type PayableDraft } from './payable-draft';
import { checkAwaitingPayments, recordInvoicePayable, undoPayable } from './payables';

const acme = recordingCompany;
const organization = recordingOrganization;
const rule = { id: 'r-1', title: 'Initech supplies', body: 'Book Initech invoices to Rent with input IGST.', enabled: true, updatedAt: '2026-12-01T00:00:00.000Z' };
const window = { from: '20240405', to: '20240425' };

describeWithProgram('payables against the real program', { timeout: 120_000 }, () => {
  let program: Program;

  beforeAll(async () => {
    program = await startProgram({ tallyFixture: recordingFixture, settings: { tallyCompany: acme } });
  }, 60_000);
  afterAll(() => program?.stop());

  const platform = () => program.platform;
  const imports = () => program.tallyRequests().filter((request) => (request.request ?? '').toLowerCase().startsWith('import'));
  const voucherImports = () => imports().filter((request) => (request.body ?? '').includes('<VOUCHER') && !(request.body ?? '').includes('ACTION="Delete"'));
  const dump = () => recordingTasks(program);
  const eventsOf = async (id: string) => (await dump()).events.filter((event) => event.taskId === id);
  const modelRequests = async () => (await platform().requests('model-text')).length;

  beforeEach(async () => {
    for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {});
    await resetRecordingPage(program, [rule]);
  });

  const newDocument = async (): Promise<string> => {
    const document = await importDocumentBytes({ company: acme, filename: `inv-${Math.random().toString(36).slice(2)}.png`, mediaType: 'image/png', dataBase64: invoicePicture, source: 'task_upload' });
    return document!.id;
  };

  const invoice = (number: string) => ({
    vendorName: 'Initech Supplies',
    vendorGstin: null,
    documentNumber: number,
    documentDate: '20240415',
    dueDate: null,
    currency: null,
    totalAmount: 1180,
    expectedAmount: 1180,
    supplierLedger: 'Initech Supplies',
    tds: { applied: false, ledger: null, rate: null, amount: null, warning: null },
  });

  const seed = async (tasks: Record<string, unknown>[], threads: Record<string, AgentMessage[]> = {}): Promise<void> => {
    await platform().control('tasks', { org: organization.id, tasks, threads });
    forgetConversationMemory();
    await taskList({ company: acme });
  };

  const ruleTask = (documentId: string, number: string) => ({
    id: 't-1',
    type: 'handle_document',
    title: `Initech supplies: Initech Supplies ${number}`,
    documentId,
    dedupeKey: `invoice:initech:${number}`,
    detail: { kind: 'handle_document', invoice: invoice(number), window, windowReason: 'invoice_date', ruleId: 'r-1', ruleTitle: rule.title, ruleBody: rule.body, routeReason: 'x', phase: 'proposed', question: null, proposal: null, error: null },
  });

  const entry = (number: string) => ({
    date: '20240415',
    invoiceNumber: number,
    supplierLedger: 'Initech Supplies',
    createSupplier: false,
    expenseLines: [{ ledger: 'Rent', amount: 1000 }],
    gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
    narration: number,
    explanation: 'Rent at 18% IGST.',
  });

  const approved = (input: unknown): AgentMessage[] => [
    { role: 'user', content: 'Handle this document' },
    {
      role: 'assistant',
      content: [
        { type: 'tool-call', toolCallId: 'c-w', toolName: 'record_purchase', input },
        { type: 'tool-approval-request', approvalId: 'a-w', toolCallId: 'c-w', isAutomatic: false },
      ],
    },
    { role: 'tool', content: [{ type: 'tool-approval-response', approvalId: 'a-w', approved: true }] },
  ];

  const lastText = (thread: AgentMessage[]) => {
    const last = thread.filter((message) => message.role === 'assistant').at(-1);
    return typeof last?.content === 'string' ? last.content : ((last?.content as any[]) ?? []).filter((part) => part.type === 'text').map((part) => part.text).join('');
  };

  it('an approved record_purchase: one voucher in Tally, the document linked, the same task awaiting payment and snoozed, no model call', async () => {
    const documentId = await newDocument();
    await seed([ruleTask(documentId, 'INV-0042')], { 't-1': approved(entry('INV-0042')) });
    const task = (await taskGet('t-1'))!;
    const sent = voucherImports().length;
    const asked = await modelRequests();
    await runAgent(task.id, { task, trigger: 'approve' });

    expect(voucherImports().length).toBe(sent + 1);
    expect(await modelRequests()).toBe(asked);
    const stored = (await dump()).tasks.find((entry) => entry.id === 't-1');
    expect(stored).toMatchObject({ type: 'awaiting_payment', status: 'snoozed', dedupeKey: 'invoice:initech:INV-0042', documentId });
    const payable = stored.detail.payable;
    expect(payable).toMatchObject({ supplierLedger: 'Initech Supplies', billRef: 'INV-0042', partyAmount: 1180, voucherType: 'Purchase', voucherNumber: 'PUR/0001', expenseLedger: 'Rent', settlements: [] });
    expect(stored.title).toBe(`Awaiting payment: Initech Supplies INV-0042 (${amountText(1180)})`);
    const document = (await invokeCommand('document_get', { id: documentId })) as { links: { id: string; targetId: string; linkMethod: string }[] };
    expect(document.links).toEqual([expect.objectContaining({ targetId: payable.guid, linkMethod: 'payable_recorded', id: payable.linkId })]);
    // The run's closing note is written while the recording's follow-up (the move to awaiting
    // payment, with its event) still runs: those two events come in either order, after the
    // claim the run wrote before it sent the purchase.
    const events = await eventsOf('t-1');
    expect(events[0]).toMatchObject({ kind: 'entry_sending', actor: 'agent', data: { approvalId: expect.any(String), tool: 'record_purchase' } });
    expect(events.slice(1).map((event) => event.kind).sort()).toEqual(['agent_done', 'payable_recorded']);
    const eventOf = (kind: string) => events.find((event) => event.kind === kind);
    expect(eventOf('payable_recorded').summary).toBe(`Recorded in Tally as a payable: Purchase PUR/0001, Initech Supplies Cr 1,180, bill INV-0042`);
    const thread = (await dump()).threads['t-1'];
    const message = (thread.flatMap((entry) => (Array.isArray(entry.content) ? (entry.content as any[]) : [])).find((part) => part.type === 'tool-result')).output.value.message;
    expect(lastText(thread)).toBe(message);
    expect(eventOf('agent_done').summary).toBe(message);
    expect(message).toContain('turned bill-wise on for Initech Supplies');
  });

  it('the task move failing twice after recording: the task fails with the message; Retry finishes the move with no second Import', async () => {
    const documentId = await newDocument();
    await seed([ruleTask(documentId, 'INV-0043')], { 't-1': approved(entry('INV-0043')) });
    for (let i = 0; i < 2; i += 1) await platform().control('script', { endpoint: 'task-upsert', status: 500, body: '{"data":null,"error":{"message":"store down"}}', contentType: 'application/json', bodyContains: 'awaiting_payment' });
    const task = (await taskGet('t-1'))!;
    const sent = voucherImports().length;
    await runAgent(task.id, { task, trigger: 'approve' });
    expect(voucherImports().length).toBe(sent + 1);
    let stored = (await dump()).tasks.find((entry) => entry.id === 't-1');
    expect(stored.type).toBe('handle_document');
    expect(stored.detail.phase).toBe('failed');
    expect(stored.detail.error).toMatch(/\. The task could not be moved to awaiting payment: .*store down/);
    expect(stored.detail.recording.answer.billRef).toBe('INV-0043');

    const asked = await modelRequests();
    await retryAgent('t-1');
    expect(voucherImports().length).toBe(sent + 1);
    expect(await modelRequests()).toBe(asked);
    stored = (await dump()).tasks.find((entry) => entry.id === 't-1');
    expect(stored).toMatchObject({ type: 'awaiting_payment', status: 'snoozed' });
    expect(stored.detail.payable.billRef).toBe('INV-0043');
  });

  const invoiceTask = (id: string, documentId: string | null, number: string, recording?: Record<string, unknown>) => ({
    id,
    type: 'confirm_match',
    title: `Confirm payment for Initech Supplies ${number}`,
    documentId,
    dedupeKey: `invoice:initech:${number}`,
    detail: { kind: 'confirm_match', invoice: invoice(number), candidates: [], window, windowReason: 'invoice_date', periodWarning: null, ...(recording ? { recording } : {}) },
  });

  const draft = (number: string): PayableDraft => ({
    date: '20240415',
    invoiceNumber: number,
    totalAmount: 1180,
    supplierLedger: 'Initech Supplies',
    createSupplier: false,
    supplierBillwise: true,
    supplierGstin: null,
    supplierState: null,
    expenseLedger: 'Rent',
    taxableAmount: 1000,
    gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
    tdsLedger: null,
    tdsAmount: 0,
  });

  it('a recording cut off mid-call: refused when Tally has the bill, recorded once when it has not', async () => {
    await seed([invoiceTask('t-a', null, 'INV-0050')]);
    const first = await recordInvoicePayable('t-a', draft('INV-0050'));
    expect(first.task.type).toBe('awaiting_payment');
    const voucherNumber = first.task.detail!.payable as { voucherNumber: string };

    const mark = (number: string) => ({ startedAt: '2026-12-17T08:00:00.000Z', supplierLedger: 'Initech Supplies', invoiceNumber: number, date: '20240415' });
    await seed([invoiceTask('t-b', null, 'inv-0050 ', mark('inv-0050 ')), invoiceTask('t-c', null, 'INV-0051', mark('INV-0051'))]);
    const sent = voucherImports().length;
    await expect(recordInvoicePayable('t-b', draft('INV-0050'))).rejects.toThrow(
      `Initech Supplies' bill inv-0050  is already in Tally (Purchase ${voucherNumber.voucherNumber}, 15-04-2024) from a recording that was cut off. Check it in Tally, then dismiss this task.`,
    );
    expect(voucherImports().length).toBe(sent);

    const recorded = await recordInvoicePayable('t-c', draft('INV-0051'));
    expect(voucherImports().length).toBe(sent + 1);
    expect(recorded.task).toMatchObject({ id: 't-c', type: 'awaiting_payment' });
  });

  it('done tasks are refused; undo deletes the voucher and reopens the task; a payment in Tally closes it as paid', async () => {
    await seed([{ ...invoiceTask('t-d', null, 'INV-0060'), status: 'done' }, invoiceTask('t-u', null, 'INV-0061'), invoiceTask('t-p', null, 'INV-0062')]);
    await expect(recordInvoicePayable('t-d', draft('INV-0060'))).rejects.toThrow('Only open invoice tasks can be recorded as payables.');

    const recorded = await recordInvoicePayable('t-u', draft('INV-0061'));
    const payable = recorded.task.detail!.payable as { masterId: string };
    const undone = await undoPayable('t-u');
    expect(undone.task).toMatchObject({ id: 't-u', type: 'provide_statement', status: 'open' });
    expect(undone.task.title).toBe('Upload a bank/card statement covering 05-04-2024 – 25-04-2024 (Initech Supplies INV-0061)');
    const found = (await invokeCommand('tally_find_vouchers', { input: { company: acme, ledger: 'Initech Supplies', reference: 'INV-0061', from: '20240415', to: '20240415' } })) as { vouchers: unknown[] };
    expect(found.vouchers).toEqual([]);
    expect((await eventsOf('t-u')).map((event) => event.kind)).toEqual(['payable_recorded', 'payable_undone']);
    await expect(undoPayable('t-u')).rejects.toThrow('This task has no recorded payable to undo.');
    expect(payable.masterId).not.toBe('');

    await recordInvoicePayable('t-p', draft('INV-0062'));
    expect(await checkAwaitingPayments(acme)).toEqual({ checked: 1, paid: 0, paidIds: [] });
    const payment = `<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>${acme}</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE><VOUCHER VCHTYPE="Payment" ACTION="Create"><DATE>20240420</DATE><VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><VOUCHERNUMBER>PY-9</VOUCHERNUMBER><PARTYLEDGERNAME>Initech Supplies</PARTYLEDGERNAME><ALLLEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>-1180.00</AMOUNT><BILLALLOCATIONS.LIST><NAME>INV-0062</NAME><BILLTYPE>Agst Ref</BILLTYPE><AMOUNT>-1180.00</AMOUNT></BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>1180.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>`;
    await invokeCommand('tally_send_xml', { envelope: payment, purpose: 'tdl_tool', company: acme });
    expect(await checkAwaitingPayments(acme)).toEqual({ checked: 1, paid: 1, paidIds: ['t-p'] });
    const paid = (await dump()).tasks.find((entry) => entry.id === 't-p');
    expect(paid).toMatchObject({ status: 'done', resolvedBy: 'system', resolution: { action: 'paid', billRef: 'INV-0062' } });
    expect((await eventsOf('t-p')).at(-1).summary).toMatch(/^Tally shows bill INV-0062 fully paid by Payment \d+ on 20240420 \(1,180\)$/);
  });
});
