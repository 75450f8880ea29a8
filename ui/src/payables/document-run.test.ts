// The document run against the real program (payable_recording_company.json: the payment PY-1
// of 10,000 on account with Initech Supplies), the platform double as the extraction model and
// the task store.
import { afterAll, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { importDocumentBytes } from '../documents/document-client';
import { invokeCommand } from '../frame/bridge';
import { describeWithProgram, type Program, startProgram } from '../testing/program';
import { otherPictureBytes, recordingCompany, recordingFixture, recordingOrganization, recordingTasks, resetRecordingPage } from '../testing/recording-company';
import { structuredAnswer } from '../testing/rule-agent-page';
import { closeStatementTaskWhenPosted, receivedAgain, recheckInvoiceTasks, runDocument, installStatementExtractor } from './document-run';

const acme = recordingCompany;
const organization = recordingOrganization;
const otherBytes = otherPictureBytes;

describeWithProgram('the document run against the real program', { timeout: 120_000 }, () => {
  let program: Program;

  beforeAll(async () => {
    program = await startProgram({ tallyFixture: recordingFixture, settings: { tallyCompany: acme } });
  }, 60_000);
  afterAll(() => program?.stop());

  const platform = () => program.platform;
  const dump = () => recordingTasks(program);
  const eventsOf = async (id: string) => (await dump()).events.filter((event) => event.taskId === id);

  beforeEach(async () => {
    for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {});
    await resetRecordingPage(program);
  });

  const ready = async (documentId: string) =>
    vi.waitFor(async () => expect(((await invokeCommand('document_get', { id: documentId })) as { status: string }).status).toBe('ready'), { timeout: 30_000, interval: 200 });

  let itemCount = 0;
  const emailed = async (dataBase64: string, company = acme): Promise<{ documentId: string; item: Record<string, unknown> }> => {
    itemCount += 1;
    const item = {
      id: `item-${itemCount}`,
      runId: 'run-1',
      receivedAt: '2026-12-17T08:00:00Z',
      sender: 'billing@initech.example',
      subject: 'Invoice INV-0042',
      filename: `inv-0042-${itemCount}.png`,
      mime: 'image/png',
      orgId: organization.id,
    };
    const imported = (await invokeCommand('intake_import_item', { item, company, dataBase64 })) as { documentId: string };
    await ready(imported.documentId);
    return { documentId: imported.documentId, item };
  };

  const parts = ' from billing@initech.example ("Invoice INV-0042")';

  it('an e-mailed invoice: matched to the on-account payment; a second copy joins the task; the same file again is noted', async () => {
    const first = await emailed(otherBytes('one'));
    expect(await runDocument(first.documentId)).toBe('invoice match task');
    let [task] = (await dump()).tasks;
    expect(task).toMatchObject({ type: 'confirm_match', status: 'open', documentId: first.documentId, title: 'Confirm payment for Initech Supplies INV-0042 (INR 1,180)' });
    expect(task.detail.candidates).toEqual([expect.objectContaining({ voucherNumber: 'PY-1', amount: 10_000, score: 75, reasons: ['on account with supplier'], source: 'on_account', masterId: 60 })]);
    expect(task.detail.invoice).toMatchObject({ supplierLedger: 'Initech Supplies', expectedAmount: 1180, tds: { applied: false } });
    expect(task.detail.window).toEqual({ from: '2024-04-15', to: '2024-06-14' });
    let events = await eventsOf(task.id);
    expect(events.map((event) => [event.kind, event.summary])).toEqual([
      ['created', `Invoice received${parts}`],
      ['matched', 'Found 1 possible payment in Tally (15-04-2024 – 14-06-2024)'],
    ]);
    expect(events[0].data).toEqual({ documentId: first.documentId, sender: 'billing@initech.example', subject: 'Invoice INV-0042', receivedAt: '2026-12-17T08:00:00Z' });

    const second = await emailed(otherBytes('two'));
    expect(second.documentId).not.toBe(first.documentId);
    await runDocument(second.documentId);
    const tasks = (await dump()).tasks;
    expect(tasks).toHaveLength(1);
    task = tasks[0];
    expect(task.detail.priorDocumentIds).toEqual([first.documentId]);
    events = await eventsOf(task.id);
    expect(events.slice(2).map((event) => [event.kind, event.summary])).toEqual([
      ['received_again', `Invoice received again${parts}`],
      ['matched', 'Found 1 possible payment in Tally (15-04-2024 – 14-06-2024)'],
    ]);

    await receivedAgain(second.documentId);
    events = await eventsOf(task.id);
    expect(events.at(-1)).toMatchObject({ kind: 'received_again', summary: `Received again${parts}` });
    expect((await dump()).tasks).toHaveLength(1);
  });

  it('an invoice in USD: a foreign-currency review keyed by the invoice, so a second copy finds it', async () => {
    const fields = { vendorName: 'Initech Supplies', vendorGstin: null, documentNumber: 'INV-9001', documentDate: '20240415', dueDate: null, currency: 'USD', subtotal: 100, taxAmount: 0, totalAmount: 100, taxBreakup: null, hsnOrSac: null, periodFrom: null, periodTo: null };
    const usd = JSON.stringify({ docType: 'invoice', fullText: 'INVOICE INV-9001 USD 100', pageCount: 1, confidence: 0.9, fields });
    await platform().control('model-script', { answers: [structuredAnswer(usd), structuredAnswer(usd)] });
    const first = await emailed(otherBytes('usd-1'));
    expect(await runDocument(first.documentId)).toBe('invoice match task');
    let [task] = (await dump()).tasks;
    expect(task).toMatchObject({
      type: 'review_document',
      dedupeKey: 'invoice:initech supplies:inv-9001:20240415:100.00',
      detail: { reason: 'foreign_currency', message: 'Invoice is in USD; matching needs the ₹ amount paid. Resolve in chat.' },
    });
    const second = await emailed(otherBytes('usd-2'));
    await runDocument(second.documentId);
    const tasks = (await dump()).tasks;
    expect(tasks).toHaveLength(1);
    [task] = tasks;
    expect((await eventsOf(task.id)).map((event) => event.kind)).toEqual(['created', 'needs_review', 'received_again', 'needs_review']);
  });

  it('an invoice re-sent after its task was paid: an already-paid review pointing at it; sent a third time, the same review', async () => {
    const first = await emailed(otherBytes('paid-1'));
    await runDocument(first.documentId);
    const [paid] = (await dump()).tasks;
    await platform().control('tasks', { org: organization.id, tasks: [{ ...paid, status: 'done', resolution: { action: 'paid', payments: [{ date: '20240420', voucherType: 'Payment', masterId: 61, amount: 1180 }] } }] });
    const message = 'Initech Supplies re-sent INV-0042, which is already paid on 20-04-2024 (Payment 61, 1,180). Check with the supplier or send them the payment confirmation.';
    for (const tag of ['paid-2', 'paid-3']) {
      const again = await emailed(otherBytes(tag));
      await runDocument(again.documentId);
      const review = (await dump()).tasks.filter((task) => task.id !== paid.id);
      expect(review).toHaveLength(1);
      expect(review[0]).toMatchObject({
        type: 'review_document',
        status: 'open',
        documentId: again.documentId,
        dedupeKey: `resent:${paid.dedupeKey}`,
        title: 'Initech Supplies re-sent INV-0042: already paid',
        detail: { reason: 'already_paid', relatedTaskId: paid.id, message },
      });
    }
    expect((await eventsOf(paid.id)).filter((event) => event.kind === 'received_again').map((event) => event.summary)).toEqual([
      `Initech Supplies re-sent INV-0042 on 2026-12-17 after it was paid on 20-04-2024 (Payment 61, 1,180)${parts}`,
      `Initech Supplies re-sent INV-0042 on 2026-12-17 after it was paid on 20-04-2024 (Payment 61, 1,180)${parts}`,
    ]);
  });

  it('the re-check: a task whose supplier has a payment on account is matched; another stays unmatched', async () => {
    const invoice = (vendor: string, number: string, date: string) => ({
      vendorName: vendor,
      vendorGstin: null,
      documentNumber: number,
      documentDate: date,
      dueDate: null,
      currency: 'INR',
      totalAmount: 10_000,
      expectedAmount: 10_000,
      supplierLedger: vendor,
      tds: { applied: false, ledger: null, rate: null, amount: null, warning: null },
    });
    const task = (id: string, vendor: string, number: string, date: string) => ({
      id,
      type: 'provide_statement',
      title: 'x',
      documentId: null,
      dedupeKey: `invoice:${id}`,
      detail: { kind: 'provide_statement', invoice: invoice(vendor, number, date), window: { from: '', to: '' }, windowReason: 'invoice_date', periodWarning: null },
    });
    await platform().control('tasks', { org: organization.id, tasks: [task('t-1', 'Initech Supplies', 'B-1', '20240415'), task('t-2', 'Sharma Traders', 'B-2', '20240601')] });
    expect(await recheckInvoiceTasks(acme)).toEqual({ checked: 2, newlyMatched: 1, stillUnmatched: 1, newlyMatchedIds: ['t-1'], paid: 0, paidIds: [] });
    const [matched, unmatched] = (await dump()).tasks;
    expect(matched).toMatchObject({
      id: 't-1',
      type: 'confirm_match',
      title: 'Confirm payment for Initech Supplies B-1 (INR 10,000)',
      detail: { candidates: [expect.objectContaining({ voucherNumber: 'PY-1', score: 95, reasons: ['on account with supplier', 'same amount'] })], window: { from: '2024-04-15', to: '2024-06-14' } },
    });
    expect((await eventsOf('t-1')).map((event) => [event.kind, event.summary])).toEqual([['matched', 'Re-check found 1 possible payment in Tally']]);
    expect(unmatched).toMatchObject({ id: 't-2', type: 'provide_statement', title: 'Upload a bank/card statement covering 01-06-2024 – 31-07-2024 (Sharma Traders B-2)' });
  });

  it('two runs of one document at once share one run: one task, one set of events', async () => {
    const { documentId } = await emailed(otherBytes('three'));
    const [a, b] = [runDocument(documentId), runDocument(documentId)];
    expect(b).toBe(a);
    await Promise.all([a, b]);
    const { tasks } = await dump();
    expect(tasks).toHaveLength(1);
    expect((await eventsOf(tasks[0].id)).map((event) => event.kind)).toEqual(['created', 'matched']);
  });

  it('a document without company: the review task that asks for one; a document not e-mailed nor uploaded for a task is skipped', async () => {
    const loose = await importDocumentBytes({ company: '', filename: 'loose.png', mediaType: 'image/png', dataBase64: otherBytes('four'), source: 'task_upload' });
    await ready(loose!.id);
    expect(await runDocument(loose!.id)).toBe('review task: no company');
    const unassigned = (await invokeCommand('task_list', { company: '', statuses: null, types: null })) as any[];
    expect(unassigned.find((task) => task.documentId === loose!.id)).toMatchObject({
      type: 'review_document',
      title: 'Assign a company to this document',
      dedupeKey: `document:${loose!.id}`,
      detail: { kind: 'review_document', reason: 'no_company', message: 'Assign a company to this document' },
    });

    const picked = await importDocumentBytes({ company: acme, filename: 'picked.png', mediaType: 'image/png', dataBase64: otherBytes('five'), source: 'chat' });
    await ready(picked!.id);
    expect(await runDocument(picked!.id)).toBe('skipped: not emailed and not uploaded for a task');
    expect((await dump()).tasks).toEqual([]);
    expect(await runDocument('no-such-document')).toBe('skipped: the document is missing');
  });

  it('a statement: the review-and-post task with its row count and period; posted rows close it', async () => {
    const statement = {
      docType: 'bank_statement',
      fullText: 'HDFC BANK STATEMENT',
      pageCount: 1,
      confidence: 0.9,
      fields: { vendorName: 'HDFC Bank', vendorGstin: null, documentNumber: null, documentDate: null, dueDate: null, currency: 'INR', subtotal: null, taxAmount: null, totalAmount: null, taxBreakup: null, hsnOrSac: null, periodFrom: '20240401', periodTo: '20240430' },
    };
    await platform().control('model-script', { answers: [structuredAnswer(JSON.stringify(statement))] });
    const { documentId } = await emailed(otherBytes('six'));
    const rows = [
      { id: 'r-1', date: '2024-04-03', narration: 'NEFT Initech', amount: 1180, direction: 'dr', postStatus: null },
      { id: 'r-2', date: '2024-04-20', narration: 'Interest', amount: 12, direction: 'cr', postStatus: null },
      { id: 'r-3', date: '', narration: 'Opening balance', amount: 0, direction: 'cr', postStatus: null },
    ];
    const restore = installStatementExtractor(async (document) => ({ documentId: document.id, company: document.company, rows }) as never);
    try {
      expect(await runDocument(documentId)).toBe('statement task');
    } finally {
      restore();
    }
    const [task] = (await dump()).tasks;
    expect(task).toMatchObject({ type: 'review_statement', dedupeKey: `statement:${documentId}`, detail: { kind: 'review_statement', extractionReady: true, rowCount: 3, period: { from: '2024-04-03', to: '2024-04-20' } } });
    expect((await eventsOf(task.id)).map((event) => [event.kind, event.summary])).toEqual([
      ['created', `Statement received${parts}`],
      ['statement_extracted', 'Extracted 3 transactions (03-04-2024 – 20-04-2024)'],
    ]);

    expect(await closeStatementTaskWhenPosted(documentId, rows.map((row, index) => ({ ...row, postStatus: index === 0 ? 'ok' : null })) as never)).toBe(false);
    expect(await closeStatementTaskWhenPosted(documentId, rows.map((row) => ({ ...row, postStatus: 'ok' })) as never)).toBe(true);
    expect((await dump()).tasks[0]).toMatchObject({ status: 'done', resolution: { posted: 3 }, resolvedBy: 'user' });
  });
});
