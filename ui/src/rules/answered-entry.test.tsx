// A proposed entry once answered: the agent view keeps it as the entry that was approved, with
// what TallyPrime gave back, the refusal or the rejection; its JSON behind "Details".
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { render, unmountAll, waitFor } from '../testing/render';
import { forgetTaskMemory } from '../tasks/task-store';
import type { AgentMessage, ToolOutput } from './agent-conversation';
import { forgetConversationMemory } from './agent-conversation';
import { AgentConversationView } from './agent-conversation-view';
import { purchaseEntryOf, recordedPurchaseOf } from './answered-entry';
import { forgetLiveActivity } from './live-activity';

let bridge: FakeBridge;
let local: LocalTaskTables;

beforeEach(() => {
  forgetTaskMemory();
  forgetConversationMemory();
  forgetLiveActivity();
  bridge = new FakeBridge().install();
  bridge.answer('auth_session', null);
  local = new LocalTaskTables(bridge);
});
afterEach(async () => {
  await unmountAll();
  bridge.uninstall();
});

const company = 'ACME Traders';
const journal = {
  date: '20240430',
  narration: 'April rent',
  lines: [
    { ledger: 'Office Rent', side: 'debit', amount: 150000 },
    { ledger: 'Canara Current A/c', side: 'credit', amount: 150000 },
  ],
};
const purchase = {
  date: '20240601',
  invoiceNumber: 'INV-7',
  supplierLedger: 'Initech Supplies',
  createSupplier: false,
  expenseLines: [{ ledger: 'Office Supplies', amount: 1000, description: 'Paper' }],
  gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
  tdsLedger: 'TDS on Contracts',
  tdsAmount: 20,
  roundOffLedger: 'Round Off',
  roundOffAmount: -0.4,
  narration: 'Paper for June',
  explanation: 'As billed',
};

// A thread in which the agent asked to write, the person answered, and the tool ended so.
function answeredThread(toolName: string, input: unknown, approved: boolean, output: ToolOutput, reason?: string): AgentMessage[] {
  return [
    { role: 'user', content: 'The document' },
    { role: 'assistant', content: [{ type: 'tool-call', toolCallId: 'w1', toolName, input }, { type: 'tool-approval-request', approvalId: 'a1', toolCallId: 'w1', isAutomatic: false }] },
    { role: 'tool', content: [{ type: 'tool-approval-response', approvalId: 'a1', approved, ...(reason ? { reason } : {}) }, { type: 'tool-result', toolCallId: 'w1', toolName, output }] },
  ];
}

async function shown(thread: AgentMessage[], detail: Record<string, unknown> = { phase: 'done' }) {
  const task = local.put({ id: 't-1', type: 'handle_document', title: 'Invoice', detail });
  local.threads.set(task.id, JSON.stringify(thread));
  const view = await render(<AgentConversationView task={task} />);
  const entry = await waitFor(() => view.container.querySelector('[data-answered-entry]'), 'the answered entry');
  return { entry, outcome: entry.querySelector('[data-write-outcome]')! };
}

describe('an answered entry in the agent view', () => {
  it('an approved journal reads as the voucher TallyPrime numbered', async () => {
    const output = { recorded: true, masterId: '42', voucherNumber: '13', date: '20240430', total: 150000, verified: true };
    const { entry, outcome } = await shown(answeredThread('record_journal', journal, true, { type: 'json', value: output }));
    expect(outcome.textContent).toBe('Recorded in Tally as Journal 13');
    expect(entry.querySelector('[data-entry="type"]')!.textContent).toBe('Journal 13');
    expect(entry.querySelector('[data-entry="date"]')!.textContent).toBe('30-04-2024');
    expect(entry.querySelector('[data-entry-total]')!.textContent).toContain('Rs 1,50,000.00');
    const details = entry.querySelector<HTMLDetailsElement>('details[data-write-details]')!;
    expect(details.open).toBe(false);
    expect(details.textContent).toContain('"voucherNumber": "13"');
  });

  it('a rejected journal keeps the entry and the reason', async () => {
    const { entry, outcome } = await shown(answeredThread('record_journal', journal, false, { type: 'execution-denied', reason: 'Use the March ledger' }, 'Use the March ledger'));
    expect(outcome.getAttribute('data-write-outcome')).toBe('cancelled');
    expect(outcome.textContent).toBe('Rejected. Nothing was written to Tally.Use the March ledger');
    expect(entry.querySelector('[data-entry-table]')).not.toBeNull();
  });

  it('a journal TallyPrime refused after approval shows its reason', async () => {
    const { outcome } = await shown(answeredThread('record_journal', journal, true, { type: 'error-text', value: "Tally did not create the Journal: Ledger 'Office Rent' does not exist!" }));
    expect(outcome.getAttribute('data-write-outcome')).toBe('refused');
    expect(outcome.textContent).toContain("Ledger 'Office Rent' does not exist!");
  });

  it('a recorded purchase names the voucher the task holds', async () => {
    const detail = { phase: 'done', recording: { answer: { voucherType: 'Purchase', voucherNumber: '42', masterId: '77' } } };
    const { entry, outcome } = await shown(answeredThread('record_purchase', purchase, true, { type: 'json', value: { recorded: true, message: 'Recorded INV-7' } }), detail);
    expect(outcome.textContent).toBe('Recorded in Tally as Purchase 42');
    expect(entry.querySelector('[data-entry="date"]')!.textContent).toBe('01-06-2024');
    const rows = Array.from(entry.querySelectorAll('[data-entry-table] tbody tr'), (row) => Array.from(row.children, (cell) => cell.textContent));
    expect(rows.at(-2)).toEqual(['Initech Supplies', 'New Ref INV-7', '', 'Rs 1,159.60']);
    expect(rows.at(-1)).toEqual(['Total', '', 'Rs 1,180.00', 'Rs 1,180.00']);
  });

  it('saved ledgers and a set that stopped part way', async () => {
    const ledgers = { ledgers: [{ name: 'Courier', parent: 'Indirect Expenses' }, { name: 'Freight', parent: 'Nowhere' }, { name: 'Postage', parent: 'Indirect Expenses' }] };
    const output = { saved: [{ name: 'Courier', action: 'created' }], failed: { name: 'Freight', error: "Group 'Nowhere' does not exist!" }, notSaved: ['Postage'] };
    const { entry, outcome } = await shown(answeredThread('save_ledgers', ledgers, true, { type: 'json', value: output }));
    expect(outcome.getAttribute('data-write-outcome')).toBe('refused');
    expect(outcome.textContent).toBe("Saved in Tally: Courier (created). Not saved: Freight, Postage.Group 'Nowhere' does not exist!");
    expect(entry.querySelectorAll('[data-entry-field="Ledger"]').length).toBe(3);
  });
});

describe('the pieces', () => {
  it('the recorded purchase comes from the payable, else the recording', () => {
    expect(recordedPurchaseOf({ detail: { payable: { voucherType: 'Purchase', voucherNumber: '9' } } })).toBe('Purchase 9');
    expect(recordedPurchaseOf({ detail: { recording: { answer: { voucherType: 'Purchase', voucherNumber: null } } } })).toBe('Purchase');
    expect(recordedPurchaseOf({ detail: null })).toBe('');
  });

  it('a purchase for existing ledgers is dated on its voucher date and names the invoice date', () => {
    const entry = purchaseEntryOf({ ...purchase, voucherDate: '20240615', jobNumbers: ['J-1', 'J-2'], settleBill: 'ADV-3' }, company);
    expect(entry.date).toBe('20240615');
    expect(entry.remarks).toEqual(['Invoice INV-7 of 01-06-2024', 'Jobs J-1, J-2']);
    expect(entry.lines.at(-1)).toMatchObject({ ledger: 'Initech Supplies', side: 'credit', note: 'Agst Ref ADV-3' });
  });
});
