import { act } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { render, settle, unmountAll, waitFor } from '../testing/render';
import { forgetTaskMemory } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { activityText, elapsedText, toolTitle, waitingTasks } from './activity-text';
import { appendLiveDelta, appendLiveItem, closeLiveEntry, forgetLiveActivity, type LiveEntry, type LiveItem, openLiveEntry } from './live-activity';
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
