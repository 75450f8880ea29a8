// Proposals down the whole road: the real program between the page and the TallyPrime double
// (payable_recording_company.json), the platform double as the model and the task store.
import { afterAll, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { describeWithProgram, type Program, startProgram } from '../testing/program';
import { answerStep, toolStep } from '../testing/rule-agent-page';
import { proposedCall, resetRoad, roadCompany, roadFixture, roadHelpers, roadOrganization, seedRoadTask } from '../testing/rule-road';
import { forgetTaskMemory } from '../tasks/task-store';
import { type AgentMessage, forgetConversationMemory } from './agent-conversation';
import { retryAgent, runAgent } from './agent-run';
import { otherPageHolder } from './approval-claims';
import { completeExistingPurchase } from './agent-write-tools';
import { answerProposal } from './answer-proposal';

const journal = { date: '20240415', narration: 'RCM', lines: [{ ledger: 'Input CGST', side: 'debit', amount: 9 }, { ledger: 'Rent', side: 'credit', amount: 9 }] };

describeWithProgram('proposed entries against the real program', { timeout: 120_000 }, () => {
  let program: Program;

  beforeAll(async () => {
    program = await startProgram({ tallyFixture: roadFixture, settings: { tallyCompany: roadCompany } });
  }, 60_000);
  afterAll(() => program?.stop());

  const { platform, script, imports, dump, threadOf, parts } = roadHelpers(() => program);
  const modelRequests = async () => (await platform().requests('model-text')).length;
  const taskOf = async () => (await dump()).tasks.find((task) => task.id === 't-1');
  const eventsOf = async () => (await dump()).events.filter((event) => event.taskId === 't-1');

  beforeEach(() => resetRoad(program));

  const seedTask = (messages: AgentMessage[], detail: Record<string, unknown> = {}) => seedRoadTask(program, messages, { phase: 'working', ...detail });
  // A conversation that ends in one proposal, and the task that shows it.
  const seedProposal = (toolName: string, kind: string, input: unknown) =>
    seedTask(proposedCall(toolName, input), { phase: 'proposed', proposal: { approvalId: 'a-w', toolCallId: 'c-w', kind, tool: toolName, input } });

  it('two proposals wait: the first is shown with "(1 more waiting)", answering it shows the second without the model; a rejection reaches the model', async () => {
    const task = await seedTask([{ role: 'user', content: 'Handle this document' }]);
    const sent = imports().length;
    await script(toolStep(['c1', 'record_journal', journal], ['c2', 'mark_task_done', { reason: 'Already in Tally.' }]), answerStep('Understood.'));
    await runAgent(task.id, { task, trigger: 'run' });
    const proposed = await taskOf();
    expect(proposed.detail).toMatchObject({ phase: 'proposed', proposal: { toolCallId: 'c1', kind: 'journal' } });
    expect((await eventsOf()).map((event) => event.summary)).toContain('Proposed a Journal on 20240415 (1 more waiting)');

    const asked = await modelRequests();
    await answerProposal('t-1', false, '  Wrong date: use 20240416  ');
    expect(await modelRequests()).toBe(asked);
    expect((await taskOf()).detail).toMatchObject({ phase: 'proposed', proposal: { toolCallId: 'c2', kind: 'done' } });
    const summaries = (await eventsOf()).map((event) => event.summary);
    expect(summaries).toContain('Rejected the proposed journal: Wrong date: use 20240416');
    expect(summaries).toContain('Asked to mark the task as done: Already in Tally.');
    expect(parts(await threadOf('t-1')).filter((part) => part.type === 'tool-approval-response')).toEqual([
      { type: 'tool-approval-response', approvalId: proposed.detail.proposal.approvalId, approved: false, reason: 'Wrong date: use 20240416' },
    ]);

    await answerProposal('t-1', false, '');
    expect(await modelRequests()).toBe(asked + 1);
    const request = JSON.stringify((await platform().requests('model-text')).at(-1)?.body ?? '');
    expect(request).toContain('Wrong date: use 20240416');
    expect(imports()).toHaveLength(sent);
    expect((await eventsOf()).map((event) => event.summary)).toContain('Rejected the proposed request to mark the task as done');
  });

  it('an edited ledger that TallyPrime would refuse: "Fix before approving: …", nothing stored, the proposal stays', async () => {
    const input = { name: 'Rent', parent: 'Indirect Expenses', explanation: 'Move it.' };
    const task = await seedProposal('save_ledger', 'ledger', input);
    const before = await threadOf('t-1');
    const asked = await modelRequests();
    const sent = imports().length;
    await expect(answerProposal('t-1', true, '', { ...input, parent: 'No Such Group' }, { task })).rejects.toThrow(/^Fix before approving: .*No Such Group/);
    expect(await threadOf('t-1')).toEqual(before);
    expect((await taskOf()).detail).toMatchObject({ phase: 'proposed', proposal: { approvalId: 'a-w' } });
    expect(await modelRequests()).toBe(asked);
    expect((await eventsOf()).map((event) => event.kind)).not.toContain('entry_approved');
    expect(imports()).toHaveLength(sent);
  });

  it('an approved journal is imported once and the approval is an event', async () => {
    const task = await seedProposal('record_journal', 'journal', journal);
    await script(answerStep('Recorded.'));
    const before = imports().length;
    await answerProposal('t-1', true, '', undefined, { task });
    expect(imports().length).toBe(before + 1);
    const events = await eventsOf();
    expect(events.find((event) => event.kind === 'entry_approved')).toMatchObject({ actor: 'user', summary: 'Approved the proposed journal', data: { kind: 'journal', edited: false, editKinds: [] } });
    const results = parts(await threadOf('t-1')).filter((part) => part.type === 'tool-result');
    expect(results[0].output.value).toMatchObject({ recorded: true });
  });

  it('answered twice (a double click, then a stale card): one response, one import', async () => {
    const task = await seedProposal('record_journal', 'journal', journal);
    const stale = structuredClone(await threadOf('t-1'));
    await script(answerStep('Recorded.'), answerStep('Recorded again.'));
    const before = imports().length;
    await Promise.all([answerProposal('t-1', true, '', undefined, { task, conversation: stale }), answerProposal('t-1', true, '', undefined, { task, conversation: stale })]);
    await expect(answerProposal('t-1', true, '', undefined, { task, conversation: stale })).rejects.toThrow(
      /^This entry was already answered: approved; the result: Recorded Journal \d+ for 9.00 on 20240415/,
    );
    expect(imports().length).toBe(before + 1);
    expect(parts(await threadOf('t-1')).filter((part) => part.type === 'tool-approval-response')).toHaveLength(1);
    expect((await eventsOf()).filter((event) => event.kind === 'entry_approved')).toHaveLength(1);
  });

  it('an answer stored before the window closed is not added again: it is refused, the task shows the run stopped, and Retry goes on from it', async () => {
    const answered: AgentMessage[] = [...proposedCall('record_journal', journal), { role: 'tool', content: [{ type: 'tool-approval-response', approvalId: 'a-w', approved: true }] }];
    const task = await seedTask(answered, { phase: 'proposed', proposal: { approvalId: 'a-w', toolCallId: 'c-w', kind: 'journal', tool: 'record_journal', input: journal } });
    await script(answerStep('Recorded.'));
    const sent = imports().length;
    await expect(answerProposal('t-1', false, 'Changed my mind', undefined, { task })).rejects.toThrow('This entry was already answered: approved; the agent is writing it now.');
    expect(imports().length).toBe(sent);
    expect((await taskOf()).detail).toMatchObject({ phase: 'working', proposal: null });
    await retryAgent('t-1');
    expect(imports().length).toBe(sent + 1);
    const responses = parts(await threadOf('t-1')).filter((part) => part.type === 'tool-approval-response');
    expect(responses).toEqual([{ type: 'tool-approval-response', approvalId: 'a-w', approved: true }]);
    expect((await eventsOf()).map((event) => event.kind)).not.toContain('entry_rejected');
  });

  it('a card from another computer, answered there first: refused with the first answer\'s result, nothing sent again', async () => {
    const task = await seedProposal('record_journal', 'journal', journal);
    const stale = structuredClone(await threadOf('t-1'));
    await script(answerStep('Recorded.'));
    const before = imports().length;
    await answerProposal('t-1', true, '', undefined, { task, conversation: stale });
    // The other computer kept its own copies: a new page's memory, the card's old task and thread.
    forgetConversationMemory();
    forgetTaskMemory();
    const after = await threadOf('t-1');
    for (const approved of [true, false]) {
      await expect(answerProposal('t-1', approved, 'late', undefined, { task, conversation: stale })).rejects.toThrow(/^This entry was already answered: approved; the result: Recorded Journal \d+ for 9.00 on 20240415/);
    }
    expect(imports().length).toBe(before + 1);
    expect(await threadOf('t-1')).toEqual(after);
    expect((await eventsOf()).filter((event) => event.kind.startsWith('entry_')).map((event) => event.kind)).toEqual(['entry_approved', 'entry_sending']);
  });

  it('an answer another tab claimed first, before its conversation was saved: refused, nothing stored, nothing sent', async () => {
    const task = await seedProposal('save_ledger', 'ledger', { name: 'Courier Charges', parent: 'Indirect Expenses' });
    const before = await threadOf('t-1');
    await platform().control('tasks', {
      ...(await dump()),
      org: roadOrganization.id,
      events: [{ taskId: 't-1', kind: 'entry_rejected', actor: 'user', summary: 'Rejected the proposed change to ledger Courier Charges: wrong group', data: { approvalId: 'a-w', claim: otherPageHolder() } }],
    });
    const sent = imports().length;
    await expect(answerProposal('t-1', true, '', undefined, { task })).rejects.toThrow('This entry was already answered: Rejected the proposed change to ledger Courier Charges: wrong group.');
    expect(imports().length).toBe(sent);
    expect(await threadOf('t-1')).toEqual(before);
    expect((await eventsOf()).map((event) => event.kind)).toEqual(['entry_rejected']);
  });

  it('a purchase approved from an old card after it was recorded leaves the recorded payable as it is', async () => {
    const entry = {
      date: '20240415',
      invoiceNumber: 'INV-0781',
      supplierLedger: 'Initech Supplies',
      createSupplier: false,
      expenseLines: [{ ledger: 'Rent', amount: 1000 }],
      gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
      narration: 'INV-0781',
      explanation: 'Rent.',
    };
    const task = await seedTask(proposedCall('record_purchase', entry), {
      phase: 'proposed',
      proposal: { approvalId: 'a-w', toolCallId: 'c-w', kind: 'purchase', tool: 'record_purchase', input: entry },
      window: { from: '2024-04-15', to: '2024-05-15' },
      windowReason: 'invoice_date',
    });
    await script(answerStep('Recorded.'));
    const before = imports().length;
    await answerProposal('t-1', true, '', undefined, { task });
    await vi.waitFor(async () => expect((await taskOf()).type).toBe('awaiting_payment'), { timeout: 30_000 });
    const recorded = await taskOf();
    expect(recorded.detail.payable).toMatchObject({ billRef: 'INV-0781' });
    const sent = imports().length;
    expect(sent).toBeGreaterThan(before);
    forgetConversationMemory();
    forgetTaskMemory();
    await expect(answerProposal('t-1', true, '', undefined, { task })).rejects.toThrow(/^This entry was already answered: approved; the result: /);
    await retryAgent('t-1').catch(() => {});
    expect(imports().length).toBe(sent);
    expect(await taskOf()).toEqual(recorded);
  });

  it('an edited ledger that passes its check is saved as edited, with the edit as an event', async () => {
    const input = { name: 'Courier Charges', parent: 'Indirect Expenses', explanation: 'For courier bills.' };
    const task = await seedProposal('save_ledger', 'ledger', input);
    await script(answerStep('Saved.'));
    const sent = imports().length;
    await answerProposal('t-1', true, '', { ...input, parent: 'Rent Expenses', explanation: 'Edited words.' }, { task });
    const thread = parts(await threadOf('t-1'));
    expect(thread.find((part) => part.type === 'tool-call')?.input).toEqual({ ...input, parent: 'Rent Expenses', explanation: 'Edited words.' });
    expect(thread.find((part) => part.type === 'tool-result')?.output.value).toMatchObject({ saved: true });
    expect(imports().length).toBe(sent + 1);
    expect(imports().at(-1)?.body).toContain('Rent Expenses');
    const events = await eventsOf();
    expect(events.find((event) => event.kind === 'entry_edited')).toMatchObject({
      actor: 'user',
      summary: 'Changed 1 value before approving: parent',
      data: { ruleId: 'r-1', edits: [{ field: 'parent', from: 'Indirect Expenses', to: 'Rent Expenses' }] },
    });
    expect(events.find((event) => event.kind === 'entry_approved')?.summary).toBe('Approved the proposed change to ledger Courier Charges with changes');
  });

  // The card shows an existing-ledgers entry as completed on the day of its proposal; a voucher
  // date the model left blank and the user left as shown stays blank, so the tool dates the
  // voucher on the day it runs, after the approval.
  it.each([
    ['unedited', 'INV-0777', (): unknown => undefined, undefined],
    ['edited elsewhere', 'INV-0778', (shown: Record<string, unknown>): unknown => ({ ...shown, narration: 'INV-0778 courier' }), null],
    ['given a voucher date', 'INV-0779', (shown: Record<string, unknown>): unknown => ({ ...shown, voucherDate: '20240425' }), '20240425'],
  ])('an existing-ledgers purchase proposed days ago with a blank voucher date, approved %s', async (_how, invoiceNumber, edit, storedDate) => {
    await platform().control('agent-tools', { organization: 'org-acme', tools: [{ name: 'record_purchase_existing', enabled: true }] });
    const modelEntry = {
      date: '20240415',
      invoiceNumber,
      supplierLedger: 'Initech Supplies',
      expenseLines: [{ ledger: 'Rent', amount: 1000 }],
      gstLines: [{ head: 'igst' as const, ledger: 'Input IGST', amount: 180 }],
      narration: invoiceNumber,
      jobNumbers: ['J1'],
      explanation: 'Courier.',
    };
    const shown = completeExistingPurchase(modelEntry, new Date(2024, 3, 20));
    expect(shown.voucherDate).toBe('20240420');
    const task = await seedTask(proposedCall('record_purchase_existing', modelEntry), {
      phase: 'proposed',
      proposal: { approvalId: 'a-w', toolCallId: 'c-w', kind: 'purchase', tool: 'record_purchase_existing', input: shown },
    });
    await script(answerStep('Recorded.'));
    const sent = imports().length;
    await answerProposal('t-1', true, '', edit(shown), { task });
    const thread = parts(await threadOf('t-1'));
    expect(thread.find((part) => part.type === 'tool-result')).toMatchObject({ toolCallId: 'c-w' });
    const call = thread.find((part) => part.type === 'tool-call');
    expect(call.input.voucherDate).toBe(storedDate);
    // The purchase reached TallyPrime, with the company's job fields.
    expect(imports().slice(sent).some((request) => (request.body ?? '').includes(invoiceNumber) && (request.body ?? '').includes('VOUCHER'))).toBe(true);
  });

  it('a purchase the check refuses never reaches the user: the synced ledgers and Tally\'s voucher types are read', async () => {
    const task = await seedTask([{ role: 'user', content: 'Handle this document' }]);
    const entry = {
      date: '20240415',
      invoiceNumber: 'INV-0042',
      supplierLedger: 'Initech Supplies',
      createSupplier: false,
      voucherType: 'payment',
      expenseLines: [{ ledger: 'Courier', amount: 1000 }],
      gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
      narration: 'INV-0042',
      explanation: 'Courier.',
    };
    await script(toolStep(['c1', 'record_purchase', entry]), answerStep('I will fix it.'));
    await runAgent(task.id, { task, trigger: 'run' });
    const response = parts(await threadOf('t-1')).find((part) => part.type === 'tool-approval-response');
    expect(response).toMatchObject({ approved: false });
    expect(response.reason).toBe(
      'Fix before proposing: "Payment" is not a Purchase voucher type. No ledger named "Courier" in Tally. Pick an exact name with list_ledgers, or propose it as a new ledger by setting newLedgerGroup.',
    );
    // Its one call refused and nothing written, the run failed: its last words are no question.
    expect((await taskOf()).detail).toMatchObject({ phase: 'failed', error: expect.stringContaining(`record_purchase (${response.reason})`) });
  });

  it('save_ledgers naming one ledger twice is refused before the user sees it', async () => {
    const task = await seedTask([{ role: 'user', content: 'Handle this document' }]);
    const ledgers = [
      { name: 'Courier Charges', parent: 'Indirect Expenses' },
      { name: ' courier charges', parent: 'Indirect Expenses' },
    ];
    const sent = imports().length;
    await script(toolStep(['c1', 'save_ledgers', { ledgers }]), answerStep('I will fix the list.'));
    await runAgent(task.id, { task, trigger: 'run' });
    const stored = parts(await threadOf('t-1'));
    const request = stored.find((part) => part.type === 'tool-approval-request');
    expect(request).toMatchObject({ toolCallId: 'c1', isAutomatic: true });
    const response = stored.find((part) => part.type === 'tool-approval-response');
    expect(response).toMatchObject({ approvalId: request.approvalId, approved: false });
    expect(response.reason).toMatch(/^Fix before proposing: " courier charges" is in the list twice\./);
    expect((await taskOf()).detail.phase).toBe('failed');
    expect(imports()).toHaveLength(sent);
  });
});
