// The purchase card of a company with 20,000 synced ledgers: the time from a keystroke in an
// expense line's ledger picker until the card has drawn the new list (jsdom). The aim is
// under 50 ms.
// Needs the built double: ZORVANE_FAKE_PLATFORM=build/release/tests/fakes/fake_platform
//   npm --prefix ui run bench -- proposal-cards
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterAll, bench, describe } from 'vitest';
import { timed, verdict } from '../testing/bench-report';
import { fakePlatformPath, startPlatformDouble } from '../testing/platform-double';
import { acme, acmeOrganization, installRulePage } from '../testing/rule-agent-page';
import type { TaskRecord } from '../tasks/task-types';
import { ProposalCard } from './proposal-cards';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const platform = fakePlatformPath ? await startPlatformDouble() : null;
const keystrokes: number[] = [];
afterAll(() => {
  platform?.stop();
  if (platform) verdict("a keystroke in the purchase card's ledger picker with 20,000 synced ledgers, until drawn (jsdom), under 50 ms", keystrokes, 50);
});

const words = ['Freight', 'Rent', 'Courier', 'Office', 'Travel', 'Input', 'CGST', 'Consultancy', 'Repairs', 'Traders'];
const ledgers = Array.from({ length: 20_000 }, (_, index) => ({
  name: `${words[index % words.length]} ${words[(index * 7) % words.length]} Ledger ${index}`,
  parent: index % 5 === 0 ? 'Sundry Creditors' : 'Indirect Expenses',
  guid: `g-${index}`,
}));

async function openCard(): Promise<HTMLInputElement> {
  const bridge = await installRulePage(platform!, await platform!.issueToken());
  await platform!.control('books', { org: acmeOrganization.id, ledgers, groups: [], syncedAt: new Date().toISOString() });
  bridge.fail('tally_send_xml', 'not measured');
  bridge.answer('tally_next_voucher_number', { number: '7' });
  bridge.answer('tally_find_vouchers', { vouchers: [], ledgerBills: [] });
  const input = {
    date: '20250315',
    invoiceNumber: 'INV-1',
    supplierLedger: 'Rent Office Ledger 1',
    createSupplier: false,
    expenseLines: Array.from({ length: 20 }, (_, index) => ({ ledger: ledgers[index * 11].name, amount: 100 })),
    gstLines: [{ head: 'igst', ledger: 'Input CGST Ledger 5', amount: 360 }],
    narration: 'n',
    explanation: 'e',
  };
  const proposal = { approvalId: 'a-1', toolCallId: 'c-1', kind: 'purchase', tool: 'record_purchase', input };
  const task = { id: 't-1', company: acme, type: 'handle_document', status: 'open', title: 't', documentId: null, dedupeKey: null, detail: { phase: 'proposed', proposal }, snoozeUntil: null, resolution: null, resolvedBy: null, createdAt: '', updatedAt: '', resolvedAt: null } as TaskRecord;
  const container = document.createElement('div');
  document.body.appendChild(container);
  await act(async () => {
    createRoot(container).render(<ProposalCard task={task} conversation={[]} onAnswer={async () => {}} />);
  });
  // The synced list arrives, then the first line's picker opens.
  for (let round = 0; round < 500 && !container.textContent?.includes('Total'); round += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  for (let round = 0; round < 100; round += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  const picker = container.querySelector<HTMLButtonElement>('button[aria-label="Expense ledger 1"]')!;
  await act(async () => picker.click());
  if (container.querySelectorAll('[role="option"]').length === 0) throw new Error('the picker shows no ledger');
  return container.querySelector<HTMLInputElement>('input[role="combobox"]')!;
}

const search = platform ? await openCard() : null;
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
const queries = ['r', 're', 'ren', 'rent', 'rent o', 'rent of', 'rent off', 'rent offi', 'rent offic', 'rent office'];
let next = 0;

describe.skipIf(!platform)('the purchase card with 20,000 synced ledgers', () => {
  bench('a keystroke in the ledger picker’s search, until the list is drawn', async () => {
    const query = queries[next % queries.length];
    next += 1;
    await timed(keystrokes, () =>
      act(async () => {
        setter.call(search!, query);
        search!.dispatchEvent(new Event('input', { bubbles: true }));
      }),
    );
  });
});
