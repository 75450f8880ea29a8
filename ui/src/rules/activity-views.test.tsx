import { act } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { buttonNamed, click, deferred, pressKey, render, settle, typeInto, unmountAll, waitFor } from '../testing/render';
import { forgetTaskMemory } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { activityText, elapsedText, toolTitle, waitingTasks } from './activity-text';
import { appendLiveDelta, appendLiveItem, closeLiveEntry, forgetLiveActivity, type LiveEntry, type LiveItem, openLiveEntry } from './live-activity';
import { type AgentMessage, forgetConversationMemory } from './agent-conversation';
import { AgentConversationView, sendsReply } from './agent-conversation-view';
import { conversationEntries, storedEntries } from './conversation-entries';
import { RuleActivityButton } from './rule-activity-button';

const entry = (stage: LiveEntry['stage'], items: LiveItem[]) => ({ stage, items });

describe('the activity text of an entry', () => {
  const long = `${'a'.repeat(20)}${'b'.repeat(80)}`;
  it.each([
    { name: 'routing without items', entry: entry('routing', []), text: 'Choosing a rule' },
    { name: 'a run without items', entry: entry('running', []), text: 'Starting' },
    { name: 'a status', entry: entry('running', [{ kind: 'status', id: 's', text: 'Reading the document' }]), text: 'Reading the document' },
    { name: 'reasoning', entry: entry('running', [{ kind: 'reasoning', id: 'r', text: 'hmm', streaming: true }]), text: 'Thinking' },
    { name: 'a long text: its last 80 characters', entry: entry('running', [{ kind: 'text', id: 't', text: long, streaming: true }]), text: 'b'.repeat(80) },
    { name: 'a text cut between code points', entry: entry('running', [{ kind: 'text', id: 't', text: `x${'😀'.repeat(80)}`, streaming: false }]), text: '😀'.repeat(80) },
    { name: 'ask_user', entry: entry('running', [{ kind: 'tool', id: 'c', toolName: 'ask_user', input: {}, state: 'input-available' }]), text: 'Asking you a question' },
    { name: 'another tool', entry: entry('running', [{ kind: 'tool', id: 'c', toolName: 'find_supplier_ledger', input: {}, state: 'input-available' }]), text: 'Running find supplier ledger' },
  ])('$name', ({ entry: given, text }) => expect(activityText(given as Pick<LiveEntry, 'stage' | 'items'>)).toBe(text));
});

describe('the elapsed time', () => {
  it.each([
    { ms: 0, text: '0s' },
    { ms: 59_999, text: '59s' },
    { ms: 60_000, text: '1m 0s' },
    { ms: 185_400, text: '3m 5s' },
    { ms: -500, text: '0s' },
  ])('$ms ms → $text', ({ ms, text }) => expect(elapsedText(1_000_000, 1_000_000 + ms)).toBe(text));
});

describe('tool titles', () => {
  it.each([
    { tool: 'calculate', input: { expressions: ['1+2', '3*4'] }, title: 'Calculate 1+2; 3*4' },
    { tool: 'calculate', input: {}, title: 'Calculate' },
    { tool: 'list_ledgers', input: { searches: ['Sharma', 'GST'] }, title: 'Look up ledgers: "Sharma", "GST"' },
    { tool: 'list_groups', input: { searches: ['Sundry'] }, title: 'Look up groups: "Sundry"' },
    { tool: 'save_ledgers', input: { ledgers: [{ name: 'Input IGST' }, { name: 'Sharma Stationers' }] }, title: 'Save ledgers in Tally: Input IGST, Sharma Stationers' },
    { tool: 'record_purchase_existing', input: {}, title: 'Record purchase in Tally' },
    { tool: 'supplier_bills', input: null, title: "Check the supplier's open bills" },
    { tool: 'get_gst_defaults', input: {}, title: 'Read company GST details' },
    { tool: 'some_new_tool', input: {}, title: 'some new tool' },
  ])('$tool → $title', ({ tool, input, title }) => expect(toolTitle(tool, input)).toBe(title));
});

function task(id: string, phase: string | null, overrides: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id,
    company: 'ACME Traders',
    type: 'handle_document',
    status: 'open',
    title: `Task ${id}`,
    documentId: `doc-${id}`,
    dedupeKey: null,
    detail: phase === null ? {} : { phase },
    snoozeUntil: null,
    resolution: null,
    resolvedBy: null,
    createdAt: '2025-03-05T10:00:00Z',
    updatedAt: '2025-03-05T10:00:00Z',
    resolvedAt: null,
    ...overrides,
  };
}

describe('which tasks wait for the person', () => {
  it('open rule tasks not working and without a run', () => {
    const running: LiveEntry[] = [{ key: 't-run', taskId: 't-run', title: '', stage: 'running', startedAt: 0, items: [] }];
    const tasks = [task('t-q', 'needs_input'), task('t-w', 'working'), task('t-run', 'proposed'), task('t-x', 'failed', { type: 'awaiting_payment' }), task('t-d', 'proposed', { status: 'done' }), task('t-s', null)];
    expect(waitingTasks(tasks, running).map((item) => item.id)).toEqual(['t-q', 't-s']);
  });
});

describe('the rule-activity button and sheet', () => {
  let bridge: FakeBridge;
  let local: LocalTaskTables;
  let warnings: ReturnType<typeof vi.spyOn>;
  const visited: string[] = [];

  function Where() {
    const location = useLocation();
    visited.push(`${location.pathname}${location.search}`);
    return null;
  }

  beforeEach(() => {
    forgetTaskMemory();
    forgetLiveActivity();
    visited.length = 0;
    bridge = new FakeBridge().install();
    bridge.answer('auth_session', null);
    local = new LocalTaskTables(bridge);
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(async () => {
    await unmountAll();
    forgetLiveActivity();
    warnings.mockRestore();
    bridge.uninstall();
  });

  const button = () => document.querySelector<HTMLButtonElement>('button[aria-label="Rule activity"]')!;
  const count = () => document.querySelector('[data-testid="rule-activity-count"]')?.textContent ?? null;
  const dot = () => document.querySelector('[data-testid="rule-activity-dot"]') !== null;
  const show = () =>
    render(
      <MemoryRouter initialEntries={['/documents']}>
        <RuleActivityButton />
        <Where />
      </MemoryRouter>,
    );

  it('two routing runs and one waiting task: "2" without dot; nothing running: the dot', async () => {
    local.put(task('t-q', 'needs_input', { company: '' }));
    await show();
    await waitFor(() => dot(), 'the dot');
    expect(button().title).toBe('Rule activity');
    await act(async () => {
      openLiveEntry('doc:d1', { taskId: null, title: 'a.pdf', stage: 'routing' });
      openLiveEntry('doc:d2', { taskId: null, title: 'b.pdf', stage: 'routing' });
    });
    expect(count()).toBe('2');
    expect(dot()).toBe(false);
    expect(button().title).toBe('2 documents being handled by rules');
    await act(async () => {
      closeLiveEntry('doc:d1');
    });
    expect(button().title).toBe('1 document being handled by rules');
    await act(async () => closeLiveEntry('doc:d2'));
    expect(count()).toBeNull();
    expect(dot()).toBe(true);
  });

  it('reads the waiting tasks again on "tasks-changed"; a failed read keeps the last list', async () => {
    await show();
    await settle();
    expect(dot()).toBe(false);
    local.put(task('t-p', 'proposed', { company: '' }));
    await act(async () => bridge.emit('tasks-changed', { company: '' }));
    await waitFor(() => dot(), 'the dot after the change');
    bridge.fail('task_list', 'database is locked');
    await act(async () => bridge.emit('tasks-changed', { company: '' }));
    await settle();
    expect(dot()).toBe(true);
    expect(warnings.mock.calls.some((call) => String(call[0]).startsWith('[rules]'))).toBe(true);
  });

  it('the sheet: running rows with their activity, the waiting list, a row leads to its task and closes; Escape returns the focus', async () => {
    local.put(task('t-q', 'needs_input', { company: '', title: 'Invoice from Sharma' }));
    local.put(task('t-p', 'proposed', { company: '', title: 'Invoice from Gupta' }));
    local.put(task('t-w', 'working', { company: '', title: 'Cut off' }));
    await show();
    await waitFor(() => dot(), 'the dot');
    button().focus();
    await act(async () => button().click());
    const sheet = await waitFor(() => document.querySelector('[role="dialog"]'), 'the sheet');
    expect(sheet.textContent).toContain('Documents the rule agents are handling. Click one to open its task.');
    expect(sheet.textContent).toContain('Running (0)');
    expect(sheet.textContent).toContain('Nothing is running.');
    expect(sheet.textContent).toContain('Waiting for you (2)');
    expect(sheet.textContent).toContain('Has a question for you');
    expect(sheet.textContent).toContain('Entry ready for approval');
    expect(sheet.textContent).not.toContain('Cut off');

    await act(async () => {
      openLiveEntry('t-r', { taskId: 't-r', title: 'Invoice from Rao', stage: 'running' });
      appendLiveDelta('t-r', 'text', 'm1', 'Looking at the totals');
    });
    expect(sheet.textContent).toContain('Running (1)');
    expect(sheet.textContent).toContain('Agent working · Looking at the totals');
    expect(sheet.textContent).toContain('0s');
    await act(async () => appendLiveItem('t-r', { kind: 'tool', id: 'c1', toolName: 'find_vouchers', input: {}, state: 'input-available' }));
    expect(sheet.textContent).toContain('Agent working · Running find vouchers');

    // Escape closes and the focus goes back to the button.
    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(button());

    await act(async () => button().click());
    const again = await waitFor(() => document.querySelector('[role="dialog"]'), 'the sheet again');
    const row = Array.from(again.querySelectorAll('button')).find((item) => item.textContent?.includes('Invoice from Sharma'))!;
    await act(async () => row.click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(visited[visited.length - 1]).toBe('/tasks?task=t-q');
  });

  it('the elapsed time ticks each second only while the sheet is open and something runs', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    try {
      await show();
      await act(async () => button().click());
      await act(async () => {
        await vi.dynamicImportSettled();
      });
      await waitFor(() => document.querySelector('[role="dialog"]'), 'the sheet');
      expect(vi.getTimerCount()).toBe(0);
      await act(async () => void openLiveEntry('t-r', { taskId: 't-r', title: 'Running one', stage: 'running' }));
      expect(vi.getTimerCount()).toBe(1);
      await act(async () => vi.advanceTimersByTime(65_000));
      expect(document.querySelector('[role="dialog"]')!.textContent).toContain('1m 5s');
      await act(async () => closeLiveEntry('t-r'));
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('a recorded conversation as the view shows it', () => {
  const thread: AgentMessage[] = [
    { role: 'system', content: 'instructions' },
    { role: 'user', content: 'The document: invoice 12 from Sharma' },
    {
      role: 'assistant',
      content: [
        { type: 'reasoning', text: 'Look for the supplier first' },
        { type: 'reasoning', text: '  ' },
        { type: 'text', text: 'Checking ledgers.' },
        { type: 'tool-call', toolCallId: 'c1', toolName: 'list_ledgers', input: { searches: ['Sharma'] } },
        { type: 'tool-call', toolCallId: 'c2', toolName: 'calculate', input: { expressions: ['1/0'] } },
      ],
    },
    {
      role: 'tool',
      content: [
        { type: 'tool-result', toolCallId: 'c1', toolName: 'list_ledgers', output: { type: 'json', value: [{ name: 'Sharma Stationers' }] } },
        { type: 'tool-result', toolCallId: 'c2', toolName: 'calculate', output: { type: 'error-json', value: { error: 'division by zero' } } },
      ],
    },
    {
      role: 'assistant',
      content: [
        { type: 'tool-call', toolCallId: 'c3', toolName: 'record_purchase', input: { total: 1 } },
        { type: 'tool-approval-request', approvalId: 'a3', toolCallId: 'c3', isAutomatic: true },
      ],
    },
    {
      role: 'tool',
      content: [
        { type: 'tool-approval-response', approvalId: 'a3', approved: false, reason: 'Fix before proposing: the total differs' },
        { type: 'tool-result', toolCallId: 'c3', toolName: 'record_purchase', output: { type: 'execution-denied', reason: 'Fix before proposing: the total differs' } },
      ],
    },
    { role: 'assistant', content: [{ type: 'tool-call', toolCallId: 'q1', toolName: 'ask_user', input: { question: 'Which **ledger**?' } }] },
    { role: 'tool', content: [{ type: 'tool-result', toolCallId: 'q1', toolName: 'ask_user', output: { type: 'text', value: 'Use Stationery' } }] },
    {
      role: 'assistant',
      content: [
        { type: 'tool-call', toolCallId: 'c4', toolName: 'record_purchase', input: { total: 2 } },
        { type: 'tool-approval-request', approvalId: 'a4', toolCallId: 'c4', isAutomatic: false },
        { type: 'tool-call', toolCallId: 'c5', toolName: 'save_ledger', input: {} },
        { type: 'tool-approval-request', approvalId: 'a5', toolCallId: 'c5', isAutomatic: true },
      ],
    },
    {
      role: 'tool',
      content: [
        { type: 'tool-approval-response', approvalId: 'a4', approved: false, reason: 'too high' },
        { type: 'tool-approval-response', approvalId: 'a5', approved: true },
      ],
    },
    { role: 'user', content: 'Try again with 1,000' },
    { role: 'assistant', content: 'Done.' },
    { role: 'assistant', content: [{ type: 'tool-call', toolCallId: 'c6', toolName: 'find_vouchers', input: {} }, { type: 'tool-approval-request', approvalId: 'a6', toolCallId: 'c6', isAutomatic: false }] },
  ];

  it('every kind of message becomes its entry, in order', () => {
    const shown = storedEntries(thread).map((entry) => {
      if (entry.kind === 'tool') return ['tool', entry.toolName, entry.state, entry.errorText ?? entry.output ?? null];
      if (entry.kind === 'status') return ['status', entry.text, entry.tone ?? null];
      return [entry.kind, entry.text];
    });
    expect(shown).toEqual([
      ['reasoning', 'Look for the supplier first'],
      ['text', 'Checking ledgers.'],
      ['tool', 'list_ledgers', 'output-available', [{ name: 'Sharma Stationers' }]],
      ['tool', 'calculate', 'output-error', '{"error":"division by zero"}'],
      ['tool', 'record_purchase', 'output-denied', 'Fix before proposing: the total differs'],
      ['status', 'Automatic check: Fix before proposing: the total differs', 'error'],
      ['question', 'Which **ledger**?'],
      ['user', 'Use Stationery'],
      ['tool', 'record_purchase', 'input-available', null],
      ['tool', 'save_ledger', 'input-available', null],
      ['user', 'Rejected the entry: too high'],
      ['user', 'Try again with 1,000'],
      ['text', 'Done.'],
      ['tool', 'find_vouchers', 'approval-requested', null],
    ]);
  });

  it.each([
    { approved: true, reason: undefined, automatic: false, text: 'Approved the entry.' },
    { approved: false, reason: undefined, automatic: false, text: 'Rejected the entry.' },
    { approved: false, reason: undefined, automatic: true, text: 'Automatic check: entry refused' },
    { approved: true, reason: undefined, automatic: true, text: null },
  ])('an approval response ($approved, automatic $automatic) reads $text', ({ approved, reason, automatic, text }) => {
    const messages: AgentMessage[] = [
      { role: 'user', content: 'doc' },
      { role: 'assistant', content: [{ type: 'tool-approval-request', approvalId: 'a', toolCallId: 'c', isAutomatic: automatic }] },
      { role: 'tool', content: [{ type: 'tool-approval-response', approvalId: 'a', approved, ...(reason ? { reason } : {}) }] },
    ];
    const entries = storedEntries(messages);
    expect(entries.length === 0 ? null : (entries[0] as { text: string }).text).toBe(text);
  });

  it('a streamed text shows once: live until saved, then only the stored message', () => {
    const stored: AgentMessage[] = [{ role: 'user', content: 'doc' }];
    const live: LiveEntry = { key: 't', taskId: 't', title: '', stage: 'running', startedAt: 0, items: [{ kind: 'text', id: 'm1', text: 'Partial answer', streaming: true }] };
    expect(conversationEntries(stored, live).map((entry) => (entry as { text: string }).text)).toEqual(['Partial answer']);
    // The step is saved: the item is marked with the count of stored messages.
    const saved: AgentMessage[] = [...stored, { role: 'assistant', content: [{ type: 'text', text: 'Partial answer' }] }];
    const marked: LiveEntry = { ...live, items: [{ ...live.items[0]!, savedAt: 2 } as LiveItem] };
    // A conversation read before the save still shows the live text.
    expect(conversationEntries(stored, marked).map((entry) => (entry as { text: string }).text)).toEqual(['Partial answer']);
    expect(conversationEntries(saved, marked).map((entry) => (entry as { text: string }).text)).toEqual(['Partial answer']);
    expect(conversationEntries(saved, marked)).toHaveLength(1);
  });
});

describe('the reply box keys', () => {
  it.each([
    { name: 'Ctrl+Enter', event: { key: 'Enter', ctrlKey: true, metaKey: false }, sends: true },
    { name: '⌘+Enter', event: { key: 'Enter', ctrlKey: false, metaKey: true }, sends: true },
    { name: 'Enter', event: { key: 'Enter', ctrlKey: false, metaKey: false }, sends: false },
    { name: 'Ctrl+Enter while composing', event: { key: 'Enter', ctrlKey: true, metaKey: false, isComposing: true }, sends: false },
    { name: 'Ctrl+Enter of an input method (key code 229)', event: { key: 'Enter', ctrlKey: true, metaKey: false, keyCode: 229 }, sends: false },
    { name: 'Ctrl+S', event: { key: 's', ctrlKey: true, metaKey: false }, sends: false },
  ])('$name → $sends', ({ event, sends }) => expect(sendsReply(event)).toBe(sends));
});

describe('the reply box of a task waiting for an answer', () => {
  let bridge: FakeBridge;
  let local: LocalTaskTables;
  const question = 'Which **ledger** takes the freight?';
  const thread: AgentMessage[] = [
    { role: 'user', content: 'The document: invoice 12 from Sharma' },
    { role: 'assistant', content: [{ type: 'tool-call', toolCallId: 'q1', toolName: 'ask_user', input: { question } }] },
  ];

  beforeEach(() => {
    forgetTaskMemory();
    forgetConversationMemory();
    forgetLiveActivity();
    bridge = new FakeBridge().install();
    bridge.answer('auth_session', null);
    bridge.answer('app_log', null);
    local = new LocalTaskTables(bridge);
    for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });
  afterEach(async () => {
    await unmountAll();
    forgetLiveActivity();
    vi.restoreAllMocks();
    bridge.uninstall();
  });

  const box = () => document.querySelector<HTMLTextAreaElement>('textarea[aria-label="Reply to the agent"]');
  const send = () => buttonNamed('Send')!;
  const storedThread = () => JSON.parse(local.threads.get('t-q') ?? '[]') as AgentMessage[];
  async function show(detail: Record<string, unknown> = { phase: 'needs_input', question }) {
    const shown = local.put({ id: 't-q', type: 'handle_document', title: 'Invoice from Sharma', detail });
    local.threads.set(shown.id, JSON.stringify(thread));
    // The view keeps the task it was given (the host reads it again on its own).
    await render(<AgentConversationView task={structuredClone(shown)} />);
    await waitFor(() => box(), 'the reply box');
    await waitFor(() => document.querySelector('strong')?.textContent === 'ledger', 'the question as Markdown');
  }

  it('the placeholder, the question once, and Send only with text', async () => {
    await show();
    expect(box()!.placeholder).toBe('Reply to the agent (⌘↵ to send)');
    // The question is an entry of the conversation, so the box does not repeat it.
    expect(document.querySelectorAll('strong')).toHaveLength(1);
    expect(send().disabled).toBe(true);
    await typeInto(box(), '   ');
    expect(send().disabled).toBe(true);
    await typeInto(box(), 'Freight Charges');
    expect(send().disabled).toBe(false);
  });

  it('a question only in the task shows above the box', async () => {
    const shown = local.put({ id: 't-q', type: 'handle_document', title: 'Invoice', detail: { phase: 'needs_input', question: 'Is this **rent**?' } });
    local.threads.set(shown.id, JSON.stringify(thread.slice(0, 1)));
    await render(<AgentConversationView task={shown} />);
    await waitFor(() => document.querySelector('strong')?.textContent === 'rent', 'the question above the box');
    expect(box()).not.toBeNull();
  });

  it.each([
    { name: 'Enter', init: { key: 'Enter' }, sends: false },
    { name: 'Ctrl+Enter while an input method composes', init: { key: 'Enter', ctrlKey: true, isComposing: true }, sends: false },
    { name: 'Ctrl+Enter', init: { key: 'Enter', ctrlKey: true }, sends: true },
    { name: '⌘+Enter', init: { key: 'Enter', metaKey: true }, sends: true },
  ])('$name in the box sends: $sends', async ({ init, sends }) => {
    await show();
    await typeInto(box(), '  Freight Charges ');
    await pressKey(box(), init);
    await settle();
    const saves = bridge.callsOf('task_thread_save');
    if (!sends) {
      expect(saves).toEqual([]);
      expect(box()!.value).toBe('  Freight Charges ');
      return;
    }
    // The reply answers the question, trimmed; the run that follows fails here (no
    // organization), its text under the view, and the box is empty.
    await waitFor(() => storedThread().length > 2, 'the stored reply');
    expect(storedThread()[2]).toEqual({ role: 'tool', content: [{ type: 'tool-result', toolCallId: 'q1', toolName: 'ask_user', output: { type: 'text', value: 'Freight Charges' } }] });
    await waitFor(() => box()?.value === '', 'the empty box');
    expect(local.events.get('t-q')?.map((event) => [event.kind, event.summary])).toContainEqual(['user_reply', 'Freight Charges']);
  });

  it('while the reply is stored Send is disabled; a failed store shows its text under the view and keeps the reply', async () => {
    await show();
    const saving = deferred();
    bridge.answer('task_thread_save', () => saving.promise);
    await typeInto(box(), 'Freight Charges');
    await click(send());
    expect(send().disabled).toBe(true);
    expect(box()!.value).toBe('Freight Charges');
    await pressKey(box(), { key: 'Enter', ctrlKey: true });
    expect(bridge.callsOf('task_thread_save')).toHaveLength(1);
    await act(async () => saving.reject('database is locked'));
    const alert = await waitFor(() => document.querySelector('[role="alert"]'), 'the failure');
    expect(alert.textContent).toBe('database is locked');
    expect(box()!.value).toBe('Freight Charges');
    expect(send().disabled).toBe(false);
  });
});
