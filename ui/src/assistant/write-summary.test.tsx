import { afterEach, describe, expect, it, vi } from 'vitest';
import { entryAmount } from '../frame/entry-view';
import { FakeBridge } from '../testing/fake-bridge';
import { render, settle, unmountAll, waitFor } from '../testing/render';
import type { ToolApprovalRequest } from './approval';
import { ApprovalCard, ToolStepCard } from './tool-cards';
import { type WriteLookups, writeSummary, WriteSummaryView, writeToolNames } from './write-summary';

afterEach(async () => {
  await unmountAll();
  vi.restoreAllMocks();
});

const company = 'Larkspur Textiles';
const task = {
  title: 'Confirm payment for INV-9',
  confirmMatchCandidates: [{ voucherId: 'v-12', voucherType: 'Payment', voucherNumber: '12', date: '20240402' }],
};

const journal = {
  date: '20240430',
  narration: 'April rent',
  lines: [
    { ledger: 'Rent', side: 'debit', amount: 150000 },
    { ledger: 'Input CGST', side: 'debit', amount: 13500, gstRate: 9, taxableValue: 150000 },
    { ledger: 'HDFC Bank', side: 'credit', amount: 163500 },
  ],
  statAdjustment: { nature: 'Increase in Input Tax Credit' },
};

const ledger = {
  name: 'Courier Charges',
  parent: 'Indirect Expenses',
  gst: {
    applicableFrom: '20240401',
    typeOfSupply: 'Services',
    taxability: 'Taxable',
    hsnSac: '996812',
    rate: 18,
    reverseCharge: false,
    cess: { valuation: 'Not Applicable' },
    stateCess: { valuation: 'Based on Value', rate: 1 },
  },
};

// What the card shows: the action, then each field as "label: value", then the voucher.
async function shown(toolName: string, input: unknown, lookups: WriteLookups = {}): Promise<string[]> {
  const summary = writeSummary(toolName, input, company, lookups);
  if (!summary) return [];
  const { container } = await render(<WriteSummaryView summary={summary} />);
  const lines = [container.querySelector('[data-write-summary-action]')!.textContent!];
  for (const field of container.querySelectorAll('[data-entry-field]')) lines.push(`${field.querySelector('dt')!.textContent}: ${field.querySelector('dd')!.textContent}`);
  for (const row of container.querySelectorAll('tr')) lines.push(Array.from(row.children, (cell) => cell.textContent).join(' | '));
  for (const part of container.querySelectorAll('[data-entry="type"],[data-entry="date"],[data-entry="company"],[data-entry="narration"]')) lines.push(part.textContent!);
  const note = container.querySelector('[data-write-summary] > p:last-child');
  if (note) lines.push(`note: ${note.textContent}`);
  return lines;
}

const rs = entryAmount;

describe('a write as the approval card shows it', () => {
  it.each<[string, string, unknown, WriteLookups, string[]]>([
    [
      'a journal: company, type, DD-MM-YYYY date, Dr/Cr table with totals, narration',
      'record_journal',
      journal,
      {},
      [
        'Record this journal in Tally',
        'Ledger | Note | Dr | Cr',
        `Rent |  | ${rs(150000)} | `,
        `Input CGST | 9% on ${rs(150000)} | ${rs(13500)} | `,
        `HDFC Bank |  |  | ${rs(163500)}`,
        `Total |  | ${rs(163500)} | ${rs(163500)}`,
        'Journal',
        '30-04-2024',
        company,
        'Narration: April rent',
      ],
    ],
    [
      'a ledger save: its fields, the rate split and the cess rows',
      'save_ledger',
      ledger,
      {},
      [
        'Create or move this ledger in Tally',
        `Company: ${company}`,
        'Ledger: Courier Charges',
        'Group: Indirect Expenses',
        'GST from: 01-04-2024',
        'Type of supply: Services',
        'Taxability: Taxable',
        'HSN/SAC: 996812',
        'GST rate: IGST 18% · CGST 9% + SGST 9%',
        'Reverse charge: No',
        'Cess: Not Applicable',
        'State cess: Based on Value 1%',
      ],
    ],
    ['a ledger change without GST', 'save_ledger', { name: 'Rent' }, {}, ['Change this ledger in Tally', `Company: ${company}`, 'Ledger: Rent', 'Group: Unchanged', 'GST: Unchanged']],
    [
      'a deletion before the voucher is read',
      'delete_voucher',
      { date: '20240402', voucherType: 'Payment', voucherNumber: '12' },
      {},
      ['Delete this voucher from Tally', `Company: ${company}`, 'Voucher: Payment 12', 'Date: 02-04-2024'],
    ],
    [
      'a deletion as the voucher it removes',
      'delete_voucher',
      { date: '20240402', voucherType: 'Payment', voucherNumber: '12' },
      { voucher: { voucherType: 'Payment', voucherNumber: '12', date: '2024-04-02', narration: 'Rent', lines: [{ ledger: 'Rent', side: 'debit', amount: 5000 }, { ledger: 'HDFC Bank', side: 'credit', amount: 5000 }] } },
      ['Delete this voucher from Tally', 'Ledger | Dr | Cr', `Rent | ${rs(5000)} | `, `HDFC Bank |  | ${rs(5000)}`, `Total | ${rs(5000)} | ${rs(5000)}`, 'Payment 12', '02-04-2024', company, 'Narration: Rent'],
    ],
    [
      'a deletion of a voucher Tally does not have',
      'delete_voucher',
      { date: '20240402', voucherType: 'Payment', voucherNumber: '99' },
      { voucher: null },
      ['Delete this voucher from Tally', `Company: ${company}`, 'Voucher: Payment 99', 'Date: 02-04-2024', 'note: Tally has no such voucher on that date.'],
    ],
    [
      'a payable that settles a payment names the task and the payment',
      'record_payable',
      { id: 't1', expenseLedger: 'Courier Charges', settleWithVoucherId: 'v-12' },
      { task },
      [
        'Record this invoice in Tally as a payable',
        `Company: ${company}`,
        'Task: Confirm payment for INV-9',
        'Expense ledger: Courier Charges',
        'Settles payment: Payment 12 · 02-04-2024',
        'note: A Purchase crediting the supplier; the payment is changed to settle its bill.',
      ],
    ],
    [
      'a payable before the task is read',
      'record_payable',
      { id: 't1' },
      {},
      ['Record this invoice in Tally as a payable', `Company: ${company}`, 'Task: the task', 'Expense ledger: As proposed from the invoice', 'note: A Purchase crediting the supplier; the bill stays unpaid.'],
    ],
    ['undoing a payable', 'undo_payable', { id: 't1' }, { task }, ['Delete the payable recorded in Tally', `Company: ${company}`, 'Task: Confirm payment for INV-9', 'note: The task goes back to waiting for a statement.']],
    [
      'a match names the candidate',
      'confirm_task_match',
      { id: 't1', voucherId: 'v-12' },
      { task },
      ['Link the document to this voucher', 'Task: Confirm payment for INV-9', 'Voucher: Payment 12 · 02-04-2024', 'note: Nothing is written to Tally.'],
    ],
    ['a match on a voucher the task does not list: its id', 'confirm_task_match', { id: 't1', voucherId: 'v-77' }, { task }, ['Link the document to this voucher', 'Task: Confirm payment for INV-9', 'Voucher: v-77', 'note: Nothing is written to Tally.']],
    ['a snooze without days: 14 days', 'resolve_task', { id: 't1', action: 'snooze' }, { task }, ['Close or put off this task', 'Task: Confirm payment for INV-9', 'Action: Snooze for 14 days', 'note: Nothing is written to Tally.']],
    [
      'paid outside Tally with a note',
      'resolve_task',
      { id: 't1', action: 'paid_otherwise', note: 'Paid in cash' },
      { task },
      ['Close or put off this task', 'Task: Confirm payment for INV-9', 'Action: Mark as paid outside Tally', 'Note: Paid in cash', 'note: Nothing is written to Tally.'],
    ],
    [
      'an attachment names the document and the voucher',
      'attach_document',
      { documentId: 'd1', targetId: 'g-1', targetLabel: '20240402|Payment|12' },
      { documentName: 'courier.pdf' },
      ['Attach the document to this voucher', 'Document: courier.pdf', 'Voucher: Payment 12 · 02-04-2024', 'note: Nothing is written to Tally.'],
    ],
    [
      'an audit item',
      'mark_audit_item',
      { itemKey: 'iec', status: 'not_applicable', note: 'No imports' },
      {},
      ['Mark this audit item not applicable', `Company: ${company}`, 'Item: IEC', 'Financial year: Current', 'Note: No imports', 'note: Nothing is written to Tally.'],
    ],
    ['a re-check', 'rematch_tasks', {}, {}, ['Check the open invoice tasks against Tally again', `Company: ${company}`, 'note: Nothing is written to Tally.']],
    [
      'a tool without its own form: its plain values',
      'export_tally_data',
      { report: 'Day Book', fromDate: '20240401', totalAmount: 1180, open: true, columns: ['a', 'b'] },
      {},
      ['Make this change', `Company: ${company}`, 'Report: Day Book', 'From date: 01-04-2024', `Total amount: ${rs(1180)}`, 'Open: Yes', 'Columns: 2 items'],
    ],
  ])('%s', async (_, toolName, input, lookups, expected) => {
    expect(await shown(toolName, input, lookups)).toEqual(expected);
  });

  it('model text is shown as text, never as markup', async () => {
    const lines = await shown('record_journal', { ...journal, narration: '<img src=x onerror=alert(1)>' });
    expect(lines).toContain('Narration: <img src=x onerror=alert(1)>');
    expect(document.querySelector('img')).toBeNull();
  });

  it('a raw envelope keeps its own card', () => {
    expect(writeSummary('tally_xml', { envelope: '<ENVELOPE/>' }, company)).toBeNull();
  });
});

describe('the approval card of a write', () => {
  const request = (toolName: string, input: unknown, readOnly = false): ToolApprovalRequest => ({ toolCallId: 'c1', toolName, title: 'T', input, readOnly, company, resolve: () => {} });

  it('shows the change first and the parameters behind "Details"; a read shows its parameters', async () => {
    const { container } = await render(<ApprovalCard request={request('record_journal', journal)} />);
    const details = container.querySelector('details')!;
    expect(details.open).toBe(false);
    expect(details.querySelector('summary')!.textContent).toBe('Details');
    expect(details.querySelector('pre')!.textContent).toContain('"side": "debit"');
    expect(container.textContent!.indexOf('30-04-2024')).toBeLessThan(container.textContent!.indexOf('Details'));
    const read = await render(<ApprovalCard request={request('list_ledgers', {}, true)} />);
    expect(read.container.querySelector('details')).toBeNull();
    expect(read.container.textContent).toContain('Parameters');
  });

  it('a deletion reads the day from Tally and shows the voucher it removes', async () => {
    const bridge = new FakeBridge().install();
    try {
      const reply = `<ENVELOPE><BODY><DATA><COLLECTION>
        <VOUCHER><GUID>g-1</GUID><ALTERID>4</ALTERID><DATE>20240402</DATE><VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><VOUCHERNUMBER>12</VOUCHERNUMBER><NARRATION>Rent</NARRATION>
          <ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-5000.00</AMOUNT></ALLLEDGERENTRIES.LIST>
          <ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME><AMOUNT>5000.00</AMOUNT></ALLLEDGERENTRIES.LIST>
        </VOUCHER>
        <VOUCHER><GUID>g-2</GUID><ALTERID>5</ALTERID><DATE>20240402</DATE><VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><VOUCHERNUMBER>13</VOUCHERNUMBER>
          <ALLLEDGERENTRIES.LIST><LEDGERNAME>Power</LEDGERNAME><AMOUNT>-70.00</AMOUNT></ALLLEDGERENTRIES.LIST>
        </VOUCHER></COLLECTION></DATA></BODY></ENVELOPE>`;
      bridge.answer('tally_send_xml', reply);
      const { container } = await render(<ApprovalCard request={request('delete_voucher', { date: '20240402', voucherType: 'payment', voucherNumber: '12' })} />);
      await waitFor(() => container.querySelector('[data-entry-voucher]'), 'the voucher');
      await settle();
      const rows = Array.from(container.querySelectorAll('[data-entry-voucher] tr'), (row) => row.textContent);
      expect(rows).toEqual(['LedgerDrCr', `Rent${rs(5000)}`, `HDFC Bank${rs(5000)}`, `Total${rs(5000)}${rs(5000)}`]);
    } finally {
      bridge.uninstall();
    }
  });
});

describe('a finished write in the conversation', () => {
  const step = (state: 'output-available' | 'output-error' | 'output-denied', result: { output?: unknown; errorText?: string }) => ({ toolCallId: 'c1', toolName: 'record_journal', input: journal, state, ...result });
  const outcomeOf = (container: HTMLElement) => container.querySelector('[data-write-outcome]');

  it('a recorded journal reads as the voucher TallyPrime holds, open, with the JSON behind "Details"', async () => {
    const output = { recorded: true, masterId: '42', voucherNumber: '13', date: '20240430', total: 163500, verified: true, message: 'Recorded Journal 13 for 163500.00 on 20240430 (MasterID 42)' };
    const { container } = await render(<ToolStepCard step={step('output-available', { output })} company={company} />);
    expect(outcomeOf(container)!.getAttribute('data-write-outcome')).toBe('written');
    expect(outcomeOf(container)!.textContent).toBe('Recorded in Tally as Journal 13');
    expect(container.querySelector('[data-entry="type"]')!.textContent).toBe('Journal 13');
    expect(container.querySelector('[data-entry="date"]')!.textContent).toBe('30-04-2024');
    expect(container.querySelector('[data-entry="company"]')!.textContent).toBe(company);
    expect(container.querySelector('[data-entry-total]')!.textContent).toContain(entryAmount(163500));
    expect(container.querySelector('[data-write-summary-action]')).toBeNull();
    const details = container.querySelector<HTMLDetailsElement>('details[data-write-details]')!;
    expect(details.open).toBe(false);
    // Outside "Details" nothing is in the command's forms.
    const shown = container.textContent!.replace(details.textContent!, '');
    expect(shown).not.toMatch(/20240430|163500\.00|"voucherNumber"/);
    expect(details.textContent).toContain('"voucherNumber": "13"');
  });

  it('a refused journal shows the reasons beside the entry it would have written', async () => {
    const { container } = await render(<ToolStepCard step={step('output-available', { output: { recorded: false, problems: ['No ledger named Rent in Tally.'] } })} company={company} />);
    expect(outcomeOf(container)!.getAttribute('data-write-outcome')).toBe('refused');
    expect(outcomeOf(container)!.textContent).toBe('Not written to Tally.No ledger named Rent in Tally.');
    expect(container.querySelector('button[aria-expanded]')!.textContent).toContain('Refused');
    expect(container.querySelector('button[aria-expanded]')!.textContent).not.toContain('Completed');
    expect(container.querySelector('[data-entry="type"]')!.textContent).toBe('Journal');
    expect(container.querySelector('[data-entry-table]')).not.toBeNull();
  });

  it.each([
    ["TallyPrime's own refusal", { errorText: "Tally did not create the Journal: Ledger 'Rent' does not exist!" }, 'refused'],
    ['a failure', { errorText: 'Could not reach Tally at localhost:9000' }, 'failed'],
  ])('%s keeps its text beside the entry', async (_name, result, kind) => {
    const { container } = await render(<ToolStepCard step={step('output-error', result)} company={company} />);
    expect(outcomeOf(container)!.getAttribute('data-write-outcome')).toBe(kind);
    expect(outcomeOf(container)!.textContent).toContain(result.errorText);
    expect(container.querySelector('[data-entry-table]')).not.toBeNull();
  });

  it('a cancelled write says nothing was written', async () => {
    const { container } = await render(<ToolStepCard step={step('output-denied', { output: { denied: true, message: 'User denied record_journal.' } })} company={company} />);
    expect(outcomeOf(container)!.textContent).toBe('Cancelled. Nothing was written to Tally.');
  });

  it('a finished deletion is not looked up in Tally again', async () => {
    const bridge = new FakeBridge().install();
    const input = { date: '20241115', voucherType: 'Payment', voucherNumber: 'PY-0' };
    const { container } = await render(<ToolStepCard step={{ toolCallId: 'd', toolName: 'delete_voucher', input, state: 'output-available', output: { ok: true, message: 'Deleted voucher', deleted: 1 } }} company={company} />);
    await settle();
    expect(outcomeOf(container)!.textContent).toBe('Deleted Payment PY-0 from Tally');
    expect(container.textContent).not.toContain('Tally has no such voucher');
    expect(bridge.calls.filter((call) => call.command.startsWith('tally_'))).toEqual([]);
  });

  it('every chat tool that changes something, besides the review-card tools, is drawn as a record', async () => {
    const { chatToolRegistry, resultCardTools } = await import('./chat-tools');
    await import('./chat-tool-set');
    const { reviewCardTools } = await import('./approval');
    // get_statement_artifact reads the open statement back; the file it saves again is the
    // panel's own copy, so its step stays a read's.
    const changing = chatToolRegistry
      .filter((tool) => tool.changes !== false && !reviewCardTools.has(tool.name) && !resultCardTools.has(tool.name) && tool.name !== 'get_statement_artifact')
      .map((tool) => tool.name);
    expect([...changing].sort()).toEqual([...writeToolNames].sort());
  });
});
