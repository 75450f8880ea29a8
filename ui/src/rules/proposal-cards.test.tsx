import { act } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { buttonNamed, click, deferred, render, settle, typeInto, unmountAll, waitFor } from '../testing/render';
import { entryAmount } from '../frame/entry-view';
import { acme, acmeOrganization, installRulePage } from '../testing/rule-agent-page';
import type { TaskRecord } from '../tasks/task-types';
import type { AgentMessage } from './agent-conversation';
import { forgetJobNumbers, JobPicker, jobNumbersFor, noJobListText } from './job-picker';
import { ProposalCard } from './proposal-cards';

const purchase = {
  date: '20250315',
  invoiceNumber: 'INV-0042',
  supplierLedger: 'Initech Supplies',
  createSupplier: false,
  expenseLines: [{ ledger: 'Rent', amount: 1000 }],
  gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
  narration: 'INV-0042',
  explanation: 'Rent at 18% IGST.\n**not bold**',
};

function taskWith(tool: string, kind: string, input: unknown): { task: TaskRecord; conversation: AgentMessage[] } {
  const proposal = { approvalId: 'a-1', toolCallId: 'c-1', kind, tool, input };
  return {
    task: {
      id: 't-1',
      company: acme,
      type: 'handle_document',
      status: 'open',
      title: 'Initech supplies',
      documentId: null,
      dedupeKey: null,
      detail: { kind: 'handle_document', phase: 'proposed', proposal },
      snoozeUntil: null,
      resolution: null,
      resolvedBy: null,
      createdAt: '2026-12-01T10:00:00.000Z',
      updatedAt: '2026-12-01T10:00:00.000Z',
      resolvedAt: null,
    },
    conversation: [
      { role: 'user', content: 'Handle this document' },
      {
        role: 'assistant',
        content: [
          { type: 'tool-call', toolCallId: 'c-1', toolName: tool, input },
          { type: 'tool-approval-request', approvalId: 'a-1', toolCallId: 'c-1', isAutomatic: false },
        ],
      },
    ],
  };
}

describeWithPlatformDouble('the proposal cards', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    bridge = await installRulePage(platform, token);
    forgetJobNumbers();
    await platform.control('books', {
      org: acmeOrganization.id,
      ledgers: [
        { name: 'Rent', parent: 'Indirect Expenses', guid: 'g-1' },
        { name: 'Initech Supplies', parent: 'Sundry Creditors', guid: 'g-2' },
        { name: 'Input IGST', parent: 'Duties & Taxes', guid: 'g-3' },
      ],
      groups: [
        { name: 'Indirect Expenses', parent: null, nature: 'Expenses', ledgerCount: 1 },
        { name: 'Sundry Creditors', parent: 'Current Liabilities', nature: 'Liabilities', ledgerCount: 1 },
      ],
      syncedAt: new Date().toISOString(),
    });
    // The voucher types are not read here: the card then offers "Purchase" alone.
    bridge.fail('tally_send_xml', 'not in this suite');
    bridge.answer('tally_next_voucher_number', { voucherType: 'Purchase', number: '7', prefix: '', periodFrom: '20240401', periodTo: '20250331' });
    bridge.answer('tally_job_numbers', ['J1', 'J2']);
    for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });
  afterEach(async () => {
    await unmountAll();
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  const show = async (tool: string, kind: string, input: unknown, onAnswer = vi.fn(async (..._answer: unknown[]) => {})) => {
    const { task, conversation } = taskWith(tool, kind, input);
    const view = await render(<ProposalCard task={task} conversation={conversation} onAnswer={onAnswer} />);
    await settle();
    return { view, onAnswer, text: () => view.container.textContent ?? '' };
  };

  it('existing ledgers only: an agent job Tally does not list is dropped for N.A., and the card says so', async () => {
    const entry = { ...purchase, voucherDate: '20250320', jobNumbers: ['J9'], jobNumber: 'J9', createSupplier: false, entryMode: 'invoice', fieldProfile: 'morvex' };
    const { text, onAnswer } = await show('record_purchase_existing', 'purchase', entry);
    await waitFor(() => text().includes('Agent suggested'), 'the job note');
    expect(text()).toContain('Agent suggested J9, not a Job No in Tally for this year, so N.A. is used. Pick the job here.');
    expect(text()).toContain('Invoice date');
    expect(text()).toContain('Voucher date');
    expect(bridge.callsOf('tally_job_numbers')).toEqual([{ company: acme, date: '20250320' }]);
    // The filtered entry is what the card approves, and it differs from the stored one.
    await click(buttonNamed('Approve & record in Tally'));
    expect(onAnswer).toHaveBeenCalledWith(true, '', expect.objectContaining({ jobNumbers: ['N.A.'], jobNumber: 'N.A.' }));
  });

  it.each<[string, (bridge: FakeBridge) => void, string, boolean]>([
    ['known', () => {}, '7 (next free)', false],
    ['no record back', (fake) => fake.answer('tally_next_voucher_number', null), 'Set by Tally', false],
    ['failed', (fake) => fake.fail('tally_next_voucher_number', 'Tally error'), '', true],
  ])('the next voucher number: %s', async (_, arrange, placeholder, notAvailable) => {
    arrange(bridge);
    const { view, text } = await show('record_purchase', 'purchase', purchase);
    const field = () => Array.from(view.container.querySelectorAll('label')).find((label) => label.textContent?.startsWith('Voucher No.'))?.querySelector('input');
    await waitFor(() => field()?.placeholder !== 'Reading…', 'the number');
    expect(field()!.placeholder).toBe(placeholder);
    expect(text().includes('Next number not available. Leave the voucher number empty')).toBe(notAvailable);
    expect(bridge.callsOf('tally_next_voucher_number')[0]).toEqual({ company: acme, voucherType: null, date: '20250315' });
  });

  it('the next voucher number reads "Reading…" while Tally answers', async () => {
    const answer = deferred();
    bridge.answer('tally_next_voucher_number', () => answer.promise);
    const { view } = await show('record_purchase', 'purchase', purchase);
    expect(view.container.querySelector('input[placeholder="Reading…"]')).not.toBeNull();
    answer.resolve({ number: '8' });
    await waitFor(() => view.container.querySelector('input[placeholder="8 (next free)"]'), 'the number');
  });

  it.each<[string, unknown, unknown, string]>([
    [
      'the payment found',
      [{ name: 'ADV-7', date: '20250301', outstanding: 5000, paidAhead: true }],
      [{ voucherNumber: 'PY-1', lines: [{ ledger: 'initech supplies', amount: 5000, bills: [{ name: 'ADV-7', billType: 'Advance', amount: 4999.5 }] }] }],
      'Settle bill ADV-7, opened by payment PY-1 on 01-03-2025 for ₹4,999.50. Untick to open a new bill INV-0042 instead.',
    ],
    ['no voucher line: the bill’s outstanding', [{ name: 'adv-7', date: '20250301', outstanding: 125000, paidAhead: true }], [], 'Settle bill ADV-7, opened by payment (number not found) on 01-03-2025 for ₹1,25,000.00. Untick'],
    ['the bill not found', [], [], 'Settle bill ADV-7, which a payment opened before this invoice was booked (paid ahead). Untick to open a new bill INV-0042 instead.'],
  ])('the settled bill: %s', async (_, bills, vouchers, sentence) => {
    bridge.answer('tally_find_vouchers', ({ input }: { input: { billsOnly?: boolean } }) => (input.billsOnly ? { ledgerBills: bills, vouchers: [] } : { vouchers, ledgerBills: [] }));
    const { text } = await show('record_purchase', 'purchase', { ...purchase, settleBill: 'ADV-7' });
    await waitFor(() => !text().includes('reading the payment'), 'the payment');
    expect(text()).toContain(sentence);
    expect(text()).toContain('Supplier (Cr) · settles bill ADV-7 (Agst Ref)');
  });

  it('a change shows its badge and "Undo changes" takes it back; the explanation is plain text', async () => {
    const { view, text } = await show('record_purchase', 'purchase', purchase);
    expect(text()).not.toContain('1 change');
    expect(view.container.querySelector('p.whitespace-pre-wrap')?.textContent).toBe('Rent at 18% IGST.\n**not bold**');
    await typeInto(view.container.querySelector('textarea[aria-label="Narration"]'), 'April rent');
    expect(text()).toContain('1 change');
    expect(buttonNamed('Approve with changes & record in Tally')).toBeDefined();
    await click(buttonNamed('Undo changes'));
    expect(text()).not.toContain('1 change');
    expect(buttonNamed('Approve & record in Tally')).toBeDefined();
  });

  it('approving unchanged sends no edited entry; a change and its undoing by hand neither', async () => {
    const { view, onAnswer } = await show('record_purchase', 'purchase', purchase);
    const amount = view.container.querySelector('input[aria-label="Amount of line 1"]');
    await typeInto(amount, '1,000.004');
    await click(buttonNamed('Approve & record in Tally'));
    expect(onAnswer.mock.calls[0]).toEqual([true, '']);
    await typeInto(amount, '1,250');
    await click(buttonNamed('Approve with changes & record in Tally'));
    expect(onAnswer.mock.calls[1]).toEqual([true, '', expect.objectContaining({ expenseLines: [{ ledger: 'Rent', amount: 1250, jobs: null }] })]);
  });

  it('the buttons are disabled while an answer is sent; a rejection sends the reason; a failure shows under the card', async () => {
    const sent = deferred<void>();
    const onAnswer = vi.fn(() => sent.promise);
    const { view, text } = await show('mark_task_done', 'done', { reason: 'INV-0042 is already in Tally.' }, onAnswer);
    expect(text()).toContain('Nothing is written to Tally.');
    await typeInto(view.container.querySelector('input[placeholder="What should change? (for Reject)"]'), 'Not yet');
    await click(buttonNamed('Reject'));
    expect(onAnswer).toHaveBeenCalledWith(false, 'Not yet');
    expect(buttonNamed('Mark as done')!.disabled).toBe(true);
    expect(buttonNamed('Reject')!.disabled).toBe(true);
    expect(buttonNamed('Reject')!.querySelector('.animate-spin')).not.toBeNull();
    sent.reject(new Error('There is no proposed entry to answer.'));
    await settle();
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('There is no proposed entry to answer.');
    expect(buttonNamed('Mark as done')!.disabled).toBe(false);
  });

  it('"Proposed ledgers (2)" with "1 new · 1 changed"', async () => {
    bridge.answer('tally_ledger_settings', ({ name }: Record<string, unknown>) =>
      name === 'Rent' ? { name: 'Rent', parent: 'Indirect Expenses', gstApplicable: true, gst: { applicableFrom: '20240401', rates: [], typeOfSupply: 'Services', taxability: 'Taxable', rate: 18, reverseCharge: false } } : null,
    );
    const input = { ledgers: [{ name: 'Rent', parent: 'Sundry Creditors' }, { name: 'Courier', parent: 'Indirect Expenses' }], explanation: 'Two.' };
    const { view, text, onAnswer } = await show('save_ledgers', 'ledgers', input);
    await waitFor(() => text().includes('1 new · 1 changed'), 'the settings');
    expect(text()).toContain('Proposed ledgers (2)');
    expect(text()).toContain('Change existing');
    expect(text()).toContain('New ledger');
    expect(text()).toContain('Now: Indirect Expenses');
    await click(buttonNamed('Approve all 2 & save in Tally'));
    expect(onAnswer.mock.calls[0]).toEqual([true, '']);
    await click(view.container.querySelectorAll('button[aria-label="Remove ledger"]')[1]);
    await click(buttonNamed('Approve with changes & save in Tally'));
    expect(onAnswer.mock.calls[1]).toEqual([true, '', { ledgers: [{ name: 'Rent', parent: 'Sundry Creditors' }], explanation: 'Two.' }]);
  });

  it('setting GST details starts from the proposed ones, else from the ledger’s current ones', async () => {
    bridge.answer('tally_ledger_settings', ({ name }: Record<string, unknown>) => ({
      name,
      parent: 'Indirect Expenses',
      gstApplicable: true,
      gst: { applicableFrom: '20240401', rates: [{ head: 'Cess', valuation: 'Based on Value', rate: 1 }], typeOfSupply: 'Goods', taxability: 'Taxable', rate: 12, reverseCharge: false },
    }));
    const proposedGst = { applicableFrom: '20250401', typeOfSupply: 'Services', taxability: 'Taxable', rate: 18, reverseCharge: true, cess: { valuation: 'Not Applicable' }, stateCess: { valuation: 'Not Applicable' } };
    const input = { ledgers: [{ name: 'Rent', gst: proposedGst }, { name: 'Freight' }] };
    const { view, text, onAnswer } = await show('save_ledgers', 'ledgers', input);
    await waitFor(() => text().includes('2 changed'), 'the settings');
    const choose = async (select: Element | null | undefined, value: string) => {
      const field = select as HTMLSelectElement;
      await act(async () => {
        field.value = value;
        field.dispatchEvent(new Event('change', { bubbles: true }));
      });
    };
    const rates = () => Array.from(view.container.querySelectorAll<HTMLInputElement>('input[aria-label="GST rate (IGST %)"]')).map((input) => input.value);
    expect(rates()).toEqual(['18']);
    expect(text()).toContain('Now: IGST 12% · CGST 6% + SGST 6%');
    expect(text()).toContain('GST settings stay as they are.');
    await choose(view.container.querySelector('select[aria-label="GST details of Rent"]'), 'leave');
    await choose(view.container.querySelector('select[aria-label="GST details of Rent"]'), 'set');
    await choose(view.container.querySelector('select[aria-label="GST details of Freight"]'), 'set');
    expect(rates()).toEqual(['18', '12']);
    expect(Array.from(view.container.querySelectorAll<HTMLInputElement>('input[aria-label="Cess rate"]')).map((input) => input.value)).toEqual(['1']);
    await click(buttonNamed('Approve with changes & save in Tally'));
    expect(onAnswer.mock.calls[0][2]).toEqual({
      ledgers: [
        { name: 'Rent', gst: proposedGst },
        { name: 'Freight', gst: { applicableFrom: '20240401', typeOfSupply: 'Goods', taxability: 'Taxable', hsnSac: null, description: null, rate: 12, reverseCharge: false, cess: { valuation: 'Based on Value', rate: 1 }, stateCess: { valuation: 'Not Applicable' } } },
      ],
      explanation: undefined,
    });
  });

  it('the journal card totals its sides', async () => {
    const journal = {
      date: '20240415',
      narration: 'RCM',
      statAdjustment: { nature: 'Increase in Tax Liability & Input Tax Credit', additionalNature: 'Import of Services' },
      lines: [
        { ledger: 'Input CGST', side: 'debit', amount: 900, gstRate: 9, taxableValue: 10000 },
        { ledger: 'Input SGST', side: 'debit', amount: 900.5 },
        { ledger: 'CGST Payable', side: 'credit', amount: 1800.5 },
      ],
    };
    const { view, text } = await show('record_journal', 'journal', journal);
    expect(text()).toContain('Journal · 15-04-2024');
    expect(text()).toContain(acme);
    expect(text()).toContain('GST stat adjustment: Increase in Tax Liability & Input Tax Credit · Import of Services');
    expect(text()).toContain(`9% on ${entryAmount(10000)}`);
    expect(Array.from(view.container.querySelectorAll('tr')).at(-1)?.textContent).toBe(`Total${entryAmount(1800.5)}${entryAmount(1800.5)}`);
    expect(text()).toContain('Narration: RCM');
    expect(view.container.querySelector('textarea')).toBeNull();
  });

  it('the job picker: chips, the latest 30 jobs, matches, a typed job, and the text field without a list', async () => {
    bridge.answer('tally_job_numbers', Array.from({ length: 40 }, (_, index) => `J-${String(index + 1).padStart(2, '0')}`));
    const onChange = vi.fn();
    const view = await render(<JobPicker company={acme} date="20250320" value={['J-02', 'X9']} multiple onChange={onChange} label="Job numbers" />);
    await settle();
    const chips = Array.from(view.container.querySelectorAll('span[title]')).map((chip) => chip.getAttribute('title'));
    expect(chips).toEqual(['X9 is not a Job No in Tally for this year']);
    await click(view.container.querySelector('button[aria-label="Remove J-02"]'));
    expect(onChange).toHaveBeenLastCalledWith(['X9']);
    await click(view.container.querySelector('button[aria-label="Job numbers"]'));
    const group = (name: string) => view.container.querySelector(`[role="group"][aria-label="${name}"]`);
    expect(group('Selected')?.querySelectorAll('[role="option"]')).toHaveLength(2);
    expect(group('Latest jobs')?.querySelectorAll('[role="option"]')).toHaveLength(30);
    expect(view.container.textContent).toContain('Showing 30 of 39. Type more to narrow the list.');
    const search = view.container.querySelector('input[placeholder="Search job numbers…"]');
    await typeInto(search, 'j 1');
    expect(Array.from(group('Matches')?.querySelectorAll('[role="option"]') ?? []).map((option) => option.textContent)).toEqual(['J-10', 'J-11', 'J-12', 'J-13', 'J-14', 'J-15', 'J-16', 'J-17', 'J-18', 'J-19']);
    await typeInto(search, 'ZZ-7');
    expect(view.container.textContent).toContain('No job number found.');
    await click(Array.from(view.container.querySelectorAll('[role="option"]')).find((option) => option.textContent === 'Use “ZZ-7” (not in Tally’s job list)'));
    expect(onChange).toHaveBeenLastCalledWith(['J-02', 'X9', 'ZZ-7']);
    await view.unmount();

    bridge.fail('tally_job_numbers', 'Tally error');
    const single = vi.fn();
    const fallback = await render(<JobPicker company={acme} date="20260320" value={[]} multiple={false} onChange={single} label="Job number" />);
    await settle();
    const field = fallback.container.querySelector<HTMLInputElement>(`input[placeholder="${noJobListText}"]`);
    expect(field).not.toBeNull();
    await typeInto(field, ' J-77 ');
    expect(single).toHaveBeenLastCalledWith(['J-77']);
  });

  it('the job list is read once per company and financial year', async () => {
    await jobNumbersFor(acme, '20250315');
    await jobNumbersFor(acme, '20250320');
    expect(bridge.callsOf('tally_job_numbers')).toHaveLength(1);
    await jobNumbersFor(acme, '20250401');
    expect(bridge.callsOf('tally_job_numbers')).toHaveLength(2);
    bridge.fail('tally_job_numbers', 'Tally error');
    await expect(jobNumbersFor(acme, '20260401')).rejects.toBe('Tally error');
    bridge.answer('tally_job_numbers', ['K1']);
    expect(await jobNumbersFor(acme, '20260402')).toEqual(['K1']);
    expect(jobNumbersFor(acme, '2025041')).toBeNull();
  });
});
