import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { z } from 'zod';
import '../frame/zod-config';
import { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { type ApprovalDecision, type ChatToolStep, confirmReviewCard, resetApprovalState, setAutoMode, type ToolApprovalRequest, toolTitle } from './approval';
import { type ChatMessage, ChatStore } from './chat-store';
import type { ChatToolDefinition } from './chat-tools';
import { attachmentNote, type ChatTurnArgs, priorToolResults, recoveryRequest, runChatTurn, toModelHistory } from './chat-turn';

// ---- Three tools that exist only here: one reads, one writes, one shows a review card ------

const executed: { tool: string; input: unknown; company: string | null }[] = [];

const testTools: ChatToolDefinition[] = [
  {
    name: 'read_books',
    description: 'Reads ledgers of a group.',
    inputSchema: z.object({ group: z.string() }),
    changes: false,
    async execute(input, run) {
      executed.push({ tool: 'read_books', input, company: run.company });
      return { ledgers: ['Cash', 'Bank'] };
    },
  },
  {
    name: 'write_books',
    description: 'Writes a voucher.',
    inputSchema: z.object({ amount: z.number() }),
    async execute(input, run) {
      executed.push({ tool: 'write_books', input, company: run.company });
      return { written: true };
    },
  },
  {
    name: 'post_bank_vouchers',
    description: 'Posts statement rows after the user reviews them.',
    inputSchema: z.object({ rows: z.number() }),
    changes: true,
    async execute(input: { rows: number }, run) {
      const decision = await confirmReviewCard({
        abortSignal: run.abortSignal,
        present: run.onPostVouchersPending ? (resolve) => run.onPostVouchersPending!({ rowCount: input.rows, resolve }) : undefined,
      });
      const result = decision === 'confirm' ? { posted: true, results: [{ ok: true }] } : { cancelled: true, message: 'User cancelled voucher posting.' };
      executed.push({ tool: 'post_bank_vouchers', input, company: run.company });
      run.onPostVouchersResult?.(result);
      return result;
    },
  },
];

// ---- The double's script shorthand ------------------------------------------------------------

const text = (content: string) => ({ delta: { content } });
const call = (index: number, id: string, name: string, args: unknown) => ({
  delta: { tool_calls: [{ index, id, type: 'function', function: { name, arguments: typeof args === 'string' ? args : JSON.stringify(args) } }] },
});
const toolStep = (...calls: [string, string, unknown][]) => ({ stream: [...calls.map(([id, name, args], index) => call(index, id, name, args)), { finish: 'tool_calls' }] });
const answerStep = (...fragments: string[]) => ({ stream: [...fragments.map(text), { finish: 'stop' }] });
const silentStep = () => ({ stream: [{ finish: 'stop' }] });

// A turn is a few model requests through a real server; a loaded machine makes them slow.
describeWithPlatformDouble('the assistant turn against the platform double', { timeout: 30_000 }, () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let store: ChatStore;
  let chatId: string;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    resetApprovalState();
    executed.length = 0;
    await platform.control('clear', {});
    bridge = new FakeBridge().install();
    bridge.answer('auth_session', { email: 'a@b.c', name: 'A', userId: 'u', expiresAtMs: 0, accessToken: 'x', apiOrigin: platform.origin });
    bridge.answer('auth_access_token', token);
    bridge.answer('tally_set_company', null);
    bridge.answer('tally_get_company_details', { name: 'Acme', currencyName: 'INR', currencyLabel: '₹' });
    store = new ChatStore();
    chatId = (await store.createChat('Books', 'Acme')).id;
    for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
  });

  const script = (...answers: unknown[]) => platform.control('model-script', { answers });
  const sent = async () => (await platform.requests('model-text')).map((request) => JSON.parse(request.body));
  const turn = (extra: Partial<ChatTurnArgs> = {}) => runChatTurn({ chatId, content: 'How are my books?', company: ' Acme ', store, tools: testTools, ...extra });
  const lastStored = async () => (await store.getMessages(chatId)).at(-1)!;
  const states = (message: ChatMessage) => (message.toolCalls?.steps ?? []).map((step) => [step.toolName, step.state]);

  it('tool calls for eight steps, then the recovery answer from the tool results', async () => {
    setAutoMode(true);
    const steps = Array.from({ length: 8 }, (_, index) => toolStep([`call_${index}`, 'read_books', { group: `G${index}` }]));
    await script(...steps, { message: { role: 'assistant', content: '  Eight groups read.  ' } });
    const deltas: string[] = [];
    const stored = await turn({ onAssistantDelta: (answer) => deltas.push(answer) });

    expect(stored.content).toBe('Eight groups read.');
    expect(deltas).toEqual(['Eight groups read.']);
    expect(states(stored)).toHaveLength(8);
    expect(executed.map((entry) => entry.company)).toEqual(Array(8).fill('Acme'));
    const requests = await sent();
    expect(requests).toHaveLength(9);
    const recovery = requests[8];
    expect(recovery.stream).not.toBe(true);
    expect(recovery.tools).toBeUndefined();
    const last = recovery.messages.at(-1);
    expect(last.role).toBe('user');
    expect(last.content.startsWith(`${recoveryRequest}\n\n\`\`\`json\n`)).toBe(true);
    const block = JSON.parse(last.content.slice(last.content.indexOf('\n[') + 1, last.content.lastIndexOf('\n```')));
    expect(block).toHaveLength(8);
    expect(block[7]).toEqual({ toolName: 'read_books', input: { group: 'G7' }, output: { ledgers: ['Cash', 'Bank'] }, state: 'output-available' });
  });

  it('a writing tool waits for its card; "Cancel" answers the denied result, the step shows Denied, and silence afterwards recovers', async () => {
    await script(toolStep(['call_w', 'write_books', { amount: 5 }]), silentStep(), { message: { role: 'assistant', content: 'Nothing was written.' } });
    const cards: ToolApprovalRequest[] = [];
    const reported: ChatToolStep[][] = [];
    const stored = await turn({
      onToolApprovalPending: (request) => {
        cards.push(request);
        expect(reported.at(-1)?.map((step) => step.state) ?? ['approval-requested']).toEqual(['approval-requested']);
        request.resolve('deny');
      },
      onToolStep: (steps) => reported.push(steps),
    });

    expect(cards.map((card) => [card.toolName, card.title, card.input, card.readOnly])).toEqual([['write_books', 'write books', { amount: 5 }, false]]);
    expect(executed).toEqual([]);
    expect(reported.at(-1)).toEqual([{ toolCallId: 'call_w', toolName: 'write_books', input: { amount: 5 }, state: 'output-denied', output: { denied: true, message: 'User denied write_books.' } }]);
    expect(stored.content).toBe('Nothing was written.');
    expect(states(stored)).toEqual([['write_books', 'output-denied']]);
    const [, second] = await sent();
    const toolMessage = second.messages.find((message: { role: string }) => message.role === 'tool');
    expect(toolMessage.content).toContain('User denied write_books.');
  });

  it('no text, no tools and no error stores "(No response)"', async () => {
    await script(silentStep());
    const stored = await turn();
    expect(stored).toMatchObject({ role: 'assistant', content: '(No response)' });
    expect(stored.toolCalls).toBeUndefined();
  });

  it('silence after company installs: "Company installed." only when one was installed', async () => {
    const outcomes = [
      { installed: false, reason: 'Not a Tally company data folder.', info: {} },
      { installed: true, newNumber: '10000', targetPath: '/data/10000', companiesBefore: [] },
    ];
    const installTool: ChatToolDefinition<{ at: number }> = {
      name: 'create_company_from_folder',
      description: 'Installs a company folder.',
      inputSchema: z.object({ at: z.number() }),
      async execute({ at }, run) {
        run.onCompanyImportResult?.(outcomes[at]);
        return outcomes[at];
      },
    };
    for (const [at, fallback] of [
      [0, '(No response)'],
      [1, 'Company installed.'],
    ] as const) {
      await script(toolStep(['c1', 'create_company_from_folder', { at }]), silentStep(), { message: { role: 'assistant', content: '' } });
      const stored = await turn({ tools: [installTool] });
      expect(stored.content).toBe(fallback);
    }
  });

  it('stopped before any text stores "(Stopped)" with the completed steps', async () => {
    setAutoMode(true);
    await script(toolStep(['call_r', 'read_books', { group: 'Cash' }]), { stream: [text('late'), { finish: 'stop' }], delayMs: 5000 });
    const controller = new AbortController();
    const stored = await turn({
      abortSignal: controller.signal,
      onToolStep: (steps) => {
        if (steps.some((step) => step.state === 'output-available')) setTimeout(() => controller.abort(), 50);
      },
    });
    expect(stored.content).toBe('(Stopped)');
    expect(states(stored)).toEqual([['read_books', 'output-available']]);
    expect((await store.getMessages(chatId)).map((message) => message.content)).toEqual(['How are my books?', '(Stopped)']);
  });

  it('stopped after "Hello" stores Hello, two line breaks and "(Stopped)", with the completed steps', async () => {
    setAutoMode(true);
    await script(toolStep(['call_r', 'read_books', { group: 'Cash' }]), { stream: [text('Hello'), text(' and more'), { finish: 'stop' }], delayMs: 300 });
    const controller = new AbortController();
    const stored = await turn({ abortSignal: controller.signal, onAssistantDelta: (answer) => answer === 'Hello' && controller.abort() });
    expect(stored.content).toBe('Hello\n\n(Stopped)');
    expect(states(stored)).toEqual([['read_books', 'output-available']]);
  });

  it('stopping while a card waits answers "deny" and stores the turn as stopped', async () => {
    await script(toolStep(['call_w', 'write_books', { amount: 1 }]), answerStep('never'));
    const controller = new AbortController();
    const stored = await turn({ abortSignal: controller.signal, onToolApprovalPending: () => controller.abort() });
    expect(executed).toEqual([]);
    expect(stored.content).toBe('(Stopped)');
  });

  it('an error with a blank answer fails with "Model stream failed after tools: …" and keeps the steps that ran', async () => {
    setAutoMode(true);
    await script(toolStep(['call_r', 'read_books', { group: 'Cash' }]), { status: 400, body: '{"error":{"message":"The request was refused."}}' });
    await expect(turn()).rejects.toThrow(/^Model stream failed after tools: /);
    const stored = await lastStored();
    expect(stored.content).toMatch(/^\(Failed: Model stream failed after tools: .+\)$/);
    expect(states(stored)).toEqual([['read_books', 'output-available']]);
  });

  it('a failure whose text says "connection aborted" is an error, not a stop', async () => {
    await script({ status: 400, body: '{"error":{"message":"upstream connection aborted by peer"}}' });
    await expect(turn()).rejects.toThrow(/connection aborted/);
    const messages = await store.getMessages(chatId);
    expect(messages.map((message) => message.content)).toEqual(['How are my books?']);
  });

  it('an input that fails its schema and an unknown tool name become "output-error" and the loop goes on', async () => {
    setAutoMode(true);
    await script(toolStep(['call_bad', 'read_books', { group: 5 }], ['call_none', 'no_such_tool', {}]), answerStep('Sorted', ' out.'));
    const stored = await turn();
    expect(stored.content).toBe('Sorted out.');
    expect(executed).toEqual([]);
    const steps = stored.toolCalls!.steps as unknown as ChatToolStep[];
    expect(steps.map((step) => [step.toolCallId, step.state])).toEqual([
      ['call_bad', 'output-error'],
      ['call_none', 'output-error'],
    ]);
    expect(steps[1]!.errorText).toMatch(/no_such_tool/);
    const [, second] = await sent();
    expect(second.messages.filter((message: { role: string }) => message.role === 'tool')).toHaveLength(2);
  });

  it('tool names that are names of every object (__proto__, constructor, toString, hasOwnProperty) are unknown tools, with no card', async () => {
    const names = ['__proto__', 'constructor', 'toString', 'hasOwnProperty'];
    const asked: ToolApprovalRequest[] = [];
    const reported: ChatToolStep[][] = [];
    await script(toolStep(...names.map((name, index): [string, string, unknown] => [`call_${index}`, name, {}])), answerStep('Nothing', ' ran.'));
    const stored = await turn({ onToolApprovalPending: (request) => asked.push(request), onToolStep: (steps) => reported.push(steps) });
    expect(stored.content).toBe('Nothing ran.');
    expect(executed).toEqual([]);
    expect(asked).toEqual([]);
    expect(reported.flat().filter((step) => step.state === 'approval-requested')).toEqual([]);
    const steps = stored.toolCalls!.steps as unknown as ChatToolStep[];
    expect(steps.map((step) => [step.toolName, step.state])).toEqual(names.map((name) => [name, 'output-error']));
    expect(names.map((name) => toolTitle(name))).toEqual(['  proto  ', 'constructor', 'toString', 'hasOwnProperty']);
  });

  it('auto mode runs the reading tool unasked while the writing tool still asks and the review card still shows', async () => {
    setAutoMode(true);
    await script(toolStep(['c_read', 'read_books', { group: 'Cash' }], ['c_write', 'write_books', { amount: 3 }], ['c_post', 'post_bank_vouchers', { rows: 4 }]), answerStep('Done.'));
    const cards: string[] = [];
    const reviews: unknown[] = [];
    const posted: unknown[] = [];
    const stored = await turn({
      onToolApprovalPending: (request) => {
        cards.push(request.toolName);
        request.resolve('approve');
      },
      onPostVouchersPending: (request) => {
        reviews.push(request);
        (request as { resolve(decision: string): void }).resolve('confirm');
      },
      onPostVouchersResult: (result) => posted.push(result),
    });
    expect(cards).toEqual(['write_books']);
    expect(reviews).toHaveLength(1);
    expect(posted).toEqual([{ posted: true, results: [{ ok: true }] }]);
    expect(executed.map((entry) => entry.tool).sort()).toEqual(['post_bank_vouchers', 'read_books', 'write_books']);
    // The posting is a result card: stored as such, not as a step.
    expect(stored.toolCalls?.postVouchers).toEqual([{ posted: true, results: [{ ok: true }] }]);
    expect(states(stored).map(([tool]) => tool)).toEqual(['read_books', 'write_books']);
  });

  it('without a presenter the review card is cancelled and the gated writing tool denied, auto mode or not', async () => {
    setAutoMode(true);
    await script(toolStep(['c_write', 'write_books', { amount: 3 }], ['c_post', 'post_bank_vouchers', { rows: 4 }]), answerStep('Nothing done.'));
    const stored = await turn();
    expect(executed.map((entry) => entry.tool)).toEqual(['post_bank_vouchers']);
    expect(states(stored)).toEqual([['write_books', 'output-denied']]);
    expect(stored.toolCalls?.postVouchers).toBeUndefined();
  });

  it('three calls in one step show three cards, answered independently and in any order', async () => {
    await script(
      toolStep(['c1', 'write_books', { amount: 1 }], ['c2', 'write_books', { amount: 2 }], ['c3', 'write_books', { amount: 3 }]),
      answerStep('Two written.'),
    );
    const cards: ToolApprovalRequest[] = [];
    const answers: Record<string, ApprovalDecision> = { c1: 'approve', c2: 'deny', c3: 'approve' };
    const stored = await turn({
      onToolApprovalPending: (request) => {
        cards.push(request);
        if (cards.length === 3) {
          for (const card of [...cards].reverse()) card.resolve(answers[card.toolCallId]!);
          cards[0]!.resolve('deny');
        }
      },
    });
    expect(cards.map((card) => card.toolCallId)).toEqual(['c1', 'c2', 'c3']);
    expect(executed.map((entry) => (entry.input as { amount: number }).amount).sort()).toEqual([1, 3]);
    expect(states(stored)).toEqual([
      ['write_books', 'output-available'],
      ['write_books', 'output-denied'],
      ['write_books', 'output-available'],
    ]);
  });

  it('streams the answer and the reasoning whole, and stores the reasoning', async () => {
    await script({ stream: [{ delta: { reasoning_content: 'Think ' } }, { delta: { reasoning_content: 'hard.' } }, text('Hel'), text('lo'), { finish: 'stop' }] });
    const answers: string[] = [];
    const reasonings: string[] = [];
    const stored = await turn({ onAssistantDelta: (answer) => answers.push(answer), onReasoningDelta: (reasoning) => reasonings.push(reasoning) });
    expect(answers).toEqual(['Hel', 'Hello']);
    expect(reasonings).toEqual(['Think ', 'Think hard.']);
    expect(stored).toMatchObject({ content: 'Hello', toolCalls: { reasoning: 'Think hard.' } });
  });

  it('the company is set and its currency reaches the prompt; a chat without a company sends no tally_set_company and uses the no-company prompt', async () => {
    await script(answerStep('One.'), answerStep('Two.'));
    await turn();
    expect(bridge.callsOf('tally_set_company')).toEqual([{ company: 'Acme' }]);
    await turn({ company: '   ' });
    expect(bridge.callsOf('tally_set_company')).toHaveLength(1);
    const [withCompany, without] = await sent();
    expect(withCompany.messages[0].content).toContain('Active Tally company for this chat: "Acme"');
    expect(withCompany.messages[0].content).toContain('Base currency for this company: INR (₹).');
    expect(without.messages[0].content).toContain('No Tally company is selected for this chat.');
  });

  it('the user message is stored before the model is asked, and stays when signed out', async () => {
    bridge.answer('auth_session', null);
    await expect(turn({ content: 'Still here?' })).rejects.toThrow('Not signed in. Sign in to Zorvane to use AI.');
    expect((await store.getMessages(chatId)).map((message) => message.content)).toEqual(['Still here?']);
  });

  it("each file's record carries its own document id, and the note reaches the model", async () => {
    await script(answerStep('Got them.'));
    await turn({
      content: '',
      attachments: [
        { filename: 'b.pdf', mediaType: 'application/pdf', dataBase64: 'QQ==' },
        { filename: 'a.png', mediaType: 'image/png', dataBase64: 'QQ==', documentId: 'doc-a' },
      ],
      getTurnDocumentIds: () => ['doc-a'],
    });
    const [user] = await store.getMessages(chatId);
    expect(user!.toolCalls?.attachments).toEqual([
      { filename: 'b.pdf', mediaType: 'application/pdf' },
      { filename: 'a.png', mediaType: 'image/png', documentId: 'doc-a' },
    ]);
    const [request] = await sent();
    expect(request.messages.at(-1).content).toMatch(/^\[Attached file\(s\): b\.pdf, a\.png \(documentId: doc-a\)\. /);
  });
});

describe('the history sent to the model', () => {
  const message = (role: 'user' | 'assistant', content: string, toolCalls?: ChatMessage['toolCalls']): ChatMessage => ({ id: content, role, content, toolCalls, createdAt: '2026-01-01T00:00:00.000Z' });

  it('steps serialising to 10,000 characters are cut to exactly 3,999 characters and "…"', () => {
    const output = 'x'.repeat(10_000 - 100);
    const steps = [{ toolCallId: 'c', toolName: 'read_books', input: {}, output, state: 'output-available' }];
    expect(JSON.stringify([{ tool: 'read_books', input: {}, output, state: 'output-available' }]).length).toBeGreaterThan(9_900);
    const [entry] = toModelHistory([message('assistant', '  Answer.  ', { steps })]);
    const [answer, block] = (entry!.content as string).split('\n\n');
    expect(answer).toBe('Answer.');
    const [header, json] = block!.split('\n');
    expect(header).toBe('[Prior tool results]');
    expect(json).toHaveLength(4000);
    expect(json!.endsWith('…')).toBe(true);
    expect(json!.slice(0, 3999)).toBe(JSON.stringify([{ tool: 'read_books', input: {}, output, state: 'output-available' }]).slice(0, 3999));
  });

  it('the cut never splits a character written as two code units', () => {
    const output = `${'x'.repeat(3999 - '[{"tool":"t","input":{},"output":"'.length - 1)}😀${'y'.repeat(200)}`;
    const block = priorToolResults({ steps: [{ toolCallId: 'c', toolName: 't', input: {}, output, state: 'output-available' }] })!;
    const json = block.split('\n')[1]!;
    expect(json.endsWith('x…')).toBe(true);
    expect(json).toHaveLength(3999);
  });

  it('two files, only the first stored: the note names the first with its documentId, then the second, in order', () => {
    const files = [
      { filename: 'stmt.pdf', mediaType: 'application/pdf', documentId: 'doc-1' },
      { filename: 'photo.jpg', mediaType: 'image/jpeg', documentId: null },
    ];
    const [entry] = toModelHistory([message('user', 'Please file these.', { attachments: files })]);
    expect(entry).toEqual({ role: 'user', content: `Please file these.\n\n${attachmentNote(files)}` });
    expect(attachmentNote(files)).toMatch(/^\[Attached file\(s\): stmt\.pdf \(documentId: doc-1\), photo\.jpg\. To read or identify a file, call get_document .*attach_expense_documents\.\]$/);
  });

  it('filings follow the steps in the block, written as the model reads them', () => {
    const block = priorToolResults({
      attachDocuments: [{ attached: true, linked: 1, skipped: 0, failed: 1, windowSource: 'input', results: [{ documentId: 'd1', ok: true }, { documentId: 'd2', ok: false }] }],
      attachAuditDocuments: [{ cancelled: true, message: 'User cancelled audit document mapping.' }],
    });
    expect(JSON.parse(block!.split('\n')[1]!)).toEqual([
      { tool: 'attach_expense_documents', result: { attached: true, linked: 1, skipped: 0, failed: 1, from: null, to: null, windowSource: 'input', unmatched: [], linkedDocumentIds: ['d1'] } },
      { tool: 'attach_audit_documents', result: { cancelled: true, message: 'User cancelled audit document mapping.' } },
    ]);
  });

  it('only user and assistant messages are kept, and an assistant message without tool results is its text', () => {
    const history = toModelHistory([message('user', 'Hi'), { ...message('assistant', 'x'), role: 'system' as 'assistant' }, message('assistant', 'Hello')]);
    expect(history).toEqual([
      { role: 'user', content: 'Hi' },
      { role: 'assistant', content: 'Hello' },
    ]);
  });
});
