// The rule agent down the whole road: the real program between the page and the TallyPrime
// double (payable_recording_company.json), the platform double as the model and the store.
import { afterAll, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { ledgerNames } from '../books/ledger-list';
import { invokeCommand } from '../frame/bridge';
import { describeWithProgram, type Program, startProgram } from '../testing/program';
import { answerStep, structuredAnswer, toolStep } from '../testing/rule-agent-page';
import { proposedCall, resetRoad, roadCompany as acme, roadFixture, roadHelpers, roadOrganization as organization, seedRoadTask } from '../testing/rule-road';
import { taskList } from '../tasks/task-store';
import { type AgentMessage, forgetConversationMemory } from './agent-conversation';
import { notSentAgainText, runAgent } from './agent-run';
import { notRunText } from './agent-tools';
import { handleDocumentWithRules } from './rule-routing';

// A one-pixel PNG: read by the double's default extraction (INV-0042 of Initech Supplies).
const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

describeWithProgram('the rule agent against the real program', { timeout: 120_000 }, () => {
  let program: Program;

  beforeAll(async () => {
    program = await startProgram({ tallyFixture: roadFixture, settings: { tallyCompany: acme } });
  }, 60_000);
  afterAll(() => program?.stop());

  const { platform, script, imports, dump, threadOf, parts } = roadHelpers(() => program);
  const results = (thread: AgentMessage[]) => parts(thread).filter((part) => part.type === 'tool-result');

  beforeEach(() => resetRoad(program));

  const seedTask = (messages: AgentMessage[]) => seedRoadTask(program, messages);
  const approvedCall = (toolName: string, input: unknown): AgentMessage[] => [
    ...proposedCall(toolName, input),
    { role: 'tool', content: [{ type: 'tool-approval-response', approvalId: 'a-w', approved: true }] },
  ];

  it('an e-mailed invoice routed to a rule: the agent looks up, searches, computes and proposes; nothing reaches Tally', async () => {
    expect((await ledgerNames(acme)).map((ledger) => ledger.name)).toContain('Initech Supplies');
    const item = { id: 'item-1', runId: 'run-1', receivedAt: '2026-12-17T08:00:00Z', sender: 'billing@initech.example', subject: 'Invoice INV-0042', filename: 'inv-0042.png', mime: 'image/png', orgId: organization.id };
    const imported = (await invokeCommand('intake_import_item', { item, company: acme, dataBase64: pixel })) as { documentId: string };
    await vi.waitFor(async () => expect(((await invokeCommand('document_get', { id: imported.documentId })) as { status: string }).status).toBe('ready'), { timeout: 30_000, interval: 200 });
    const entry = {
      date: '20240415',
      invoiceNumber: 'INV-0042',
      supplierLedger: 'Initech Supplies',
      createSupplier: false,
      expenseLines: [{ ledger: 'Rent', amount: 1000 }],
      gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
      narration: 'INV-0042',
      explanation: 'Rent at 18% IGST.',
    };
    await script(
      structuredAnswer('{"reason":"Initech letterhead.","ruleId":"r-1"}'),
      toolStep(['c1', 'list_ledgers', { searches: ['rent', 'igst'] }]),
      toolStep(['c2', 'find_supplier_ledger', { gstin: null, name: 'Initech Supplies' }]),
      toolStep(['c3', 'find_vouchers', { ledger: 'Initech Supplies', reference: 'INV-0042' }]),
      toolStep(['c4', 'calculate', { expressions: ['1000 * 18 / 100', '1000 + 180'] }]),
      toolStep(['c5', 'record_purchase', entry]),
    );
    const handled = await handleDocumentWithRules(imported.documentId);
    expect(handled.task).not.toBeNull();
    const taskId = handled.task!.id;
    await vi.waitFor(async () => expect((await dump()).tasks.find((task) => task.id === taskId)?.detail?.phase).toBe('proposed'), { timeout: 30_000, interval: 200 });
    const stored = (await dump()).tasks.find((task) => task.id === taskId);
    expect(stored.detail.proposal).toMatchObject({ tool: 'record_purchase' });
    const answers = results(await threadOf(taskId));
    expect(answers.map((part) => part.toolName)).toEqual(['list_ledgers', 'find_supplier_ledger', 'find_vouchers', 'calculate']);
    expect(answers[1].output.value).toMatchObject({ name: 'Initech Supplies' });
    expect(answers[2].output.value).toMatchObject({ searchedDates: { from: '20240215', to: '20240515' } });
    expect(answers[3].output.value.results.map((result: { value: number }) => result.value)).toEqual([180, 1180]);
    expect(imports()).toEqual([]);
    // The agent read the e-mail's sender and subject beside the document.
    const agentRequest = JSON.stringify((await platform().requests('model-text')).at(-1)?.body ?? '');
    expect(agentRequest).toContain('billing@initech.example');
    expect(agentRequest).toContain('Invoice INV-0042');
  });

  const journal = { date: '20240415', narration: 'RCM', lines: [{ ledger: 'Input CGST', side: 'debit', amount: 9 }, { ledger: 'Rent', side: 'credit', amount: 9 }] };

  it('an approved record_journal is sent once; cut off before its outcome, it is not sent again', async () => {
    const task = await seedTask(approvedCall('record_journal', journal));
    await script(answerStep('Recorded.'));
    const before = imports().length;
    await runAgent(task.id, { task, trigger: 'approve' });
    expect(imports().length).toBe(before + 1);
    expect(results(await threadOf('t-1'))[0].output.value).toMatchObject({ recorded: true });

    // The same thread with the mark but no outcome, as a cut-off leaves it.
    const marked = await seedTask(approvedCall('record_journal', journal));
    await platform().control('tasks', {
      org: organization.id,
      tasks: [{ ...(await dump()).tasks[0], detail: { ...marked.detail, approvedWrites: { 'a-w': { tool: 'record_journal', toolCallId: 'c-w', startedAt: '2026-12-17T08:00:00Z' } } } }],
      threads: { 't-1': approvedCall('record_journal', journal) },
    });
    forgetConversationMemory();
    const again = (await taskList({ company: acme })).find((entry) => entry.id === 't-1')!;
    await script(answerStep('Checking.'));
    const sent = imports().length;
    await runAgent(again.id, { task: again, trigger: 'approve' });
    expect(imports().length).toBe(sent);
    expect(results(await threadOf('t-1'))[0].output).toEqual({ type: 'error-text', value: notSentAgainText });
  });

  it('approved save_ledgers: the ledger naming a missing group fails, the one after is not saved, the list has the saved one', async () => {
    const ledgers = [
      { name: 'Courier Charges', parent: 'Indirect Expenses' },
      { name: 'Packing Charges', parent: 'No Such Group' },
      { name: 'Loading Charges', parent: 'Indirect Expenses' },
    ];
    const task = await seedTask(approvedCall('save_ledgers', { ledgers }));
    await script(answerStep('Saved one.'));
    await runAgent(task.id, { task, trigger: 'approve' });
    const output = results(await threadOf('t-1'))[0].output.value;
    expect(output).toMatchObject({ saved: [{ name: 'Courier Charges' }], failed: { name: 'Packing Charges' }, notSaved: ['Loading Charges'] });
    expect((await ledgerNames(acme)).map((ledger) => ledger.name)).toContain('Courier Charges');
  });

  it('TallyPrime stopped mid-run: the next tool is not run and the task fails', async () => {
    const task = await seedTask([{ role: 'user', content: 'Handle this document' }]);
    // The model's answer is slow to come: TallyPrime goes away meanwhile.
    await script({ ...toolStep(['c1', 'get_ledger_settings', { name: 'Rent' }], ['c2', 'get_gst_defaults', {}]), delayMs: 500 }, answerStep('Stopped.'));
    const running = runAgent(task.id, { task, trigger: 'run' });
    await vi.waitFor(async () => expect((await platform().requests('model-text')).length).toBeGreaterThan(0), { timeout: 20_000, interval: 50 });
    await program.stopTally();
    await running;
    const answers = results(await threadOf('t-1'));
    expect(answers.map((part) => part.toolName)).toEqual(['get_ledger_settings', 'get_gst_defaults']);
    expect(answers[0].output.type).toBe('error-text');
    expect(answers[1].output).toEqual({ type: 'error-text', value: notRunText });
    expect((await dump()).tasks[0].detail.phase).toBe('failed');
  });
});
