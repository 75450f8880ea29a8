import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, render, unmountAll } from '../testing/render';
import {
  type ApprovalContext,
  type ApprovalResolution,
  approvalTitle,
  awaitToolApproval,
  confirmReviewCard,
  resetApprovalState,
  setAutoMode,
  toolTitle,
  type ToolApprovalRequest,
} from './approval';
import { ApprovalCard, ReviewCardFooter, ReviewCardHeader, ToolStepCard } from './tool-cards';

beforeEach(() => {
  resetApprovalState();
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(async () => {
  await unmountAll();
  vi.restoreAllMocks();
});

// A context that records what the gate reports and keeps the cards it was handed.
function gateContext(signal?: AbortSignal) {
  const cards: ToolApprovalRequest[] = [];
  const resolved: ApprovalResolution[] = [];
  const context: ApprovalContext = {
    abortSignal: signal,
    onToolApprovalPending: (request) => cards.push(request),
    onToolApprovalResolved: (resolution) => resolved.push(resolution),
  };
  return { cards, resolved, context };
}

const ask = (context: ApprovalContext, toolName: string, readOnly: boolean, toolCallId = `${toolName}-call`) =>
  awaitToolApproval(context, { toolCallId, toolName, title: toolTitle(toolName), input: { a: 1 }, readOnly });

describe('the approval gate', () => {
  it('auto mode is off at start: even a reading tool waits for its card', async () => {
    const { cards, context } = gateContext();
    const decision = ask(context, 'list_ledgers', true);
    expect(cards.map((card) => card.toolName)).toEqual(['list_ledgers']);
    cards[0]!.resolve('approve');
    expect(await decision).toBe('approve');
  });

  it('auto mode passes only read-only tools; a tool that changes things or declares nothing still asks', async () => {
    setAutoMode(true);
    const { cards, resolved, context } = gateContext();
    expect(await ask(context, 'list_ledgers', true)).toBe('approve');
    expect(resolved).toEqual([{ toolCallId: 'list_ledgers-call', toolName: 'list_ledgers', decision: 'approve' }]);
    expect(console.info).toHaveBeenCalledWith('[approval] auto-approved', { toolCallId: 'list_ledgers-call', toolName: 'list_ledgers', reason: 'auto-mode' });
    void ask(context, 'delete_voucher', false);
    void ask(context, 'tally_xml', false);
    expect(cards.map((card) => card.toolName)).toEqual(['delete_voucher', 'tally_xml']);
  });

  it('"Always allow" on a reading tool covers its later calls, not other tools; on a writing tool it is a plain approval', async () => {
    const { cards, context } = gateContext();
    const first = ask(context, 'list_ledgers', true, 'c1');
    cards[0]!.resolve('always-allow');
    expect(await first).toBe('approve');
    expect(await ask(context, 'list_ledgers', true, 'c2')).toBe('approve');
    expect(cards).toHaveLength(1);

    void ask(context, 'get_task', true, 'c3');
    expect(cards.map((card) => card.toolName)).toEqual(['list_ledgers', 'get_task']);

    const write = ask(context, 'save_ledger', false, 'c4');
    cards[2]!.resolve('always-allow');
    expect(await write).toBe('approve');
    void ask(context, 'save_ledger', false, 'c5');
    expect(cards.map((card) => card.toolCallId)).toEqual(['c1', 'c3', 'c4', 'c5']);
  });

  it('stopping while a card waits answers "deny"; a second answer is ignored', async () => {
    const controller = new AbortController();
    const { cards, resolved, context } = gateContext(controller.signal);
    const decision = ask(context, 'delete_voucher', false);
    controller.abort();
    expect(await decision).toBe('deny');
    cards[0]!.resolve('approve');
    expect(resolved).toEqual([{ toolCallId: 'delete_voucher-call', toolName: 'delete_voucher', decision: 'deny' }]);
  });

  it('a second answer to a card is ignored', async () => {
    const { cards, resolved, context } = gateContext();
    const decision = ask(context, 'delete_voucher', false);
    cards[0]!.resolve('deny');
    cards[0]!.resolve('approve');
    expect(await decision).toBe('deny');
    expect(resolved.map((entry) => entry.decision)).toEqual(['deny']);
  });

  it('without a presenter or after the stop, nothing is asked and the answer is "deny"', async () => {
    expect(await ask({}, 'delete_voucher', false)).toBe('deny');
    const controller = new AbortController();
    controller.abort();
    const { cards, context } = gateContext(controller.signal);
    expect(await ask(context, 'delete_voucher', false)).toBe('deny');
    expect(cards).toEqual([]);
  });

  it('review cards always show, auto mode or not, and an abort cancels them', async () => {
    setAutoMode(true);
    let answer: ((decision: 'confirm' | 'cancel') => void) | null = null;
    const decision = confirmReviewCard({ present: (resolve) => (answer = resolve) });
    expect(answer).not.toBeNull();
    answer!('confirm');
    expect(await decision).toBe('confirm');

    expect(await confirmReviewCard({})).toBe('cancel');
    const controller = new AbortController();
    const waiting = confirmReviewCard({ abortSignal: controller.signal, present: () => {} });
    controller.abort();
    expect(await waiting).toBe('cancel');
  });
});

describe('titles', () => {
  it.each([
    ['list_ledgers', 'List ledgers'],
    ['get_profit_and_loss_summary', 'Fetch Profit & Loss summary'],
    ['import_to_tally', 'Import CSV to Tally'],
    ['some_new_tool', 'some new tool'],
  ])('%s → %s', (name, title) => expect(toolTitle(name)).toBe(title));

  const task = {
    title: 'CONFIRM PAYMENT FOR INV-9',
    confirmMatchCandidates: [
      { voucherId: 'v-1', voucherType: 'Receipt', voucherNumber: null, date: '2025-04-02' },
      { voucherId: 'v-12', voucherType: 'Payment', voucherNumber: '12', date: '2025-04-03' },
    ],
  };
  it.each<[string, unknown, (() => Promise<unknown>) | undefined, string]>([
    ['the task and its candidate', { id: 't1', voucherId: 'v-12' }, async () => task, 'Link INV-9 to Payment 12 on 2025-04-03?'],
    ['a candidate without a number', { id: 't1', voucherId: 'v-1' }, async () => task, 'Link INV-9 to Receipt on 2025-04-02?'],
    ['an unknown candidate: the voucher id', { id: 't1', voucherId: 'v-99' }, async () => task, 'Link INV-9 to v-99?'],
    ['a title that is only the prefix', { id: 't1', voucherId: 'v-99' }, async () => ({ title: 'Confirm payment for ' }), 'Link document to v-99?'],
    ['no voucher id', { id: 't1' }, async () => task, 'Link document to voucher?'],
    ['the task cannot be read', { id: 't1', voucherId: 'v-12' }, () => Promise.reject(new Error('offline')), 'Link document to voucher?'],
    ['no reader handed in', { id: 't1', voucherId: 'v-12' }, undefined, 'Link document to voucher?'],
  ])('confirm_task_match: %s', async (_, input, readTask, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await approvalTitle('confirm_task_match', input, readTask as never)).toBe(expected);
  });
});

describe('the cards', () => {
  const request = (readOnly: boolean, resolve = vi.fn()): ToolApprovalRequest => ({ toolCallId: 'c1', toolName: 'tally_xml', title: 'Run Tally XML', input: { xml: '<ENVELOPE/>' }, readOnly, resolve });

  it('the approval card shows its title, badge and parameters; after a click every answer is disabled and the clicked one works', async () => {
    const resolve = vi.fn();
    const { container } = await render(<ApprovalCard request={request(true, resolve)} />);
    expect(container.textContent).toContain('Run Tally XML');
    expect(container.textContent).toContain('Awaiting Approval');
    expect(container.querySelector('pre')!.textContent).toBe('{\n  "xml": "<ENVELOPE/>"\n}');
    await click(buttonNamed('Always allow', container));
    expect(resolve.mock.calls).toEqual([['always-allow']]);
    expect(Array.from(container.querySelectorAll('button')).every((button) => button.disabled)).toBe(true);
    expect(container.textContent).toContain('Working…');
    await click(buttonNamed('Cancel', container));
    expect(resolve).toHaveBeenCalledTimes(1);
  });

  it('a tool that changes things is not offered "Always allow"', async () => {
    const { container } = await render(<ApprovalCard request={request(false)} />);
    expect(Array.from(container.querySelectorAll('button')).map((button) => button.textContent)).toEqual(['Cancel', 'Allow']);
  });

  it('the step card of a call that reads is closed, shows its badge, and opened shows the error first, then the output', async () => {
    const { container } = await render(
      <ToolStepCard step={{ toolCallId: 'c', toolName: 'list_ledgers', input: { id: 'v' }, output: 'partial', errorText: 'Tally refused', state: 'output-error' }} />,
    );
    expect(container.textContent).toBe('List ledgersError');
    await click(container.querySelector('button'));
    const text = container.textContent!;
    expect(text.indexOf('Parameters')).toBeLessThan(text.indexOf('Tally refused'));
    expect(text.indexOf('Tally refused')).toBeLessThan(text.indexOf('partial'));
  });

  it('"Reveal" asks the opener for the path; the footer disables both buttons while busy', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer('plugin:opener|reveal_item_in_dir', null);
    try {
      const { container } = await render(
        <>
          <ReviewCardHeader title="Import CSV" subtitle="3 rows" path="/data/in.csv" />
          <ReviewCardFooter busy confirmLabel="Import" onCancel={() => {}} onConfirm={() => {}} />
        </>,
      );
      await click(buttonNamed('Reveal', container));
      expect(bridge.callsOf('plugin:opener|reveal_item_in_dir')).toEqual([{ paths: ['/data/in.csv'] }]);
      const [cancel, confirm] = Array.from(container.querySelectorAll('footer button')) as HTMLButtonElement[];
      expect([cancel!.disabled, confirm!.disabled, confirm!.textContent]).toEqual([true, true, 'Working…']);
    } finally {
      bridge.uninstall();
    }
  });
});
