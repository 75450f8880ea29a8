import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useState } from 'react';
import type { StatementExtraction, StatementRow } from './statement-artifact';
import type { TransactionRow } from '../documents/voucher-matching';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { StatementPanel } from './statement-panel';
import type { DuplicateOf } from './statement-matching';

const ledgers = [
  { name: 'HDFC Bank', parent: 'Bank Accounts' },
  { name: 'ICICI Bank', parent: 'Bank Accounts' },
  { name: 'Rent', parent: 'Indirect Expenses' },
  { name: 'Initech Supplies', parent: 'Sundry Creditors' },
];
const groups = [
  { name: 'Current Assets', parent: '' },
  { name: 'Bank Accounts', parent: 'Current Assets' },
];

const row = (id: string, narration: string, amount: number, direction: 'dr' | 'cr'): StatementRow => ({
  id,
  date: '20240430',
  narration,
  amount,
  direction,
  closingBalance: null,
  flagged: false,
  counterpartyLedger: null,
});

const statement = (extra: Partial<StatementExtraction> = {}): StatementExtraction => ({
  docType: 'bank_statement',
  filename: 'hdfc-april.pdf',
  company: 'ACME Traders',
  meta: { bankName: 'HDFC Bank', currency: 'INR' },
  rows: [row('a', 'NEFT SUNRISE ESTATES RENT', 25000, 'dr'), row('b', 'UPI GLOBEX CORP', 500, 'cr')],
  reconciliation: { ok: true, issues: [] },
  ...extra,
});

const voucher = (amount: number, voucherNumber: string, contra: string, voucherType = 'Payment'): TransactionRow => ({ date: '20240430', voucherType, voucherNumber, amount, isDebit: false, narration: '', contraLedgers: [contra] });

// A host as the pages are: it keeps the statement and takes every change the panel hands it.
const host: { statement: StatementExtraction | null } = { statement: null };
function Host({ initial }: { initial: StatementExtraction }) {
  const [current, setCurrent] = useState(initial);
  host.statement = current;
  return (
    <StatementPanel
      statement={current}
      posting={false}
      onClose={() => undefined}
      onRowsChanged={(rows) => setCurrent((known) => ({ ...known, rows }))}
      onLedgerChanged={(bankLedger) => setCurrent((known) => ({ ...known, bankLedger }))}
      onPost={() => undefined}
    />
  );
}

const text = () => document.body.textContent ?? '';
const rowOf = (id: string) => host.statement!.rows.find((entry) => entry.id === id)!;
const matchedNumber = (id: string) => (rowOf(id).duplicateOf as DuplicateOf | undefined)?.voucherNumber;

async function pickCounterparty(narration: string, ledger: string) {
  await click(document.querySelector(`button[aria-label="Counterparty for ${narration}"]`));
  await click(await waitFor(() => Array.from(document.querySelectorAll('[role="option"]')).find((option) => option.textContent === ledger), `the option ${ledger}`));
}

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.answer('tally_get_ledgers', ledgers).answer('tally_get_groups', groups).answer('tally_get_ledger_transactions', []);
  host.statement = null;
});
afterEach(async () => {
  await unmountAll();
  bridge.uninstall();
});

describe('the statement panel', () => {
  it('keeps a counterparty picked by hand while the matching read was slow', async () => {
    const read = deferred<TransactionRow[]>();
    bridge.answer('tally_get_ledger_transactions', () => read.promise);
    await render(<Host initial={statement({ bankLedger: 'HDFC Bank' })} />);
    await waitFor(() => text().includes('Matching statement rows to this bank ledger…'), 'the read');
    await pickCounterparty('UPI GLOBEX CORP', 'Rent');
    expect(rowOf('b').counterpartyLedger).toBe('Rent');
    // The read lands: both rows are in TallyPrime; the empty one takes the voucher's ledger,
    // the one picked meanwhile keeps the pick.
    read.resolve([voucher(25000, 'P-1', 'Rent'), voucher(500, 'R-4', 'Initech Supplies', 'Receipt')]);
    await waitFor(() => text().includes('2/2 transactions already in Tally.'), 'the matches');
    expect([rowOf('a').counterpartyLedger, matchedNumber('a')]).toEqual(['Rent', 'P-1']);
    expect([rowOf('b').counterpartyLedger, matchedNumber('b')]).toEqual(['Rent', 'R-4']);
  });

  it('drops a read overtaken by a newer one', async () => {
    const reads = [deferred<TransactionRow[]>(), deferred<TransactionRow[]>()];
    bridge.answer('tally_get_ledger_transactions', () => reads[bridge.callsOf('tally_get_ledger_transactions').length - 1]!.promise);
    await render(<Host initial={statement({ bankLedger: 'HDFC Bank' })} />);
    await waitFor(() => bridge.callsOf('tally_get_ledger_transactions').length === 1, 'the first read');
    await click(document.querySelector('button[aria-haspopup="listbox"]'));
    await click(await waitFor(() => Array.from(document.querySelectorAll('[role="option"]')).find((option) => option.textContent === 'ICICI Bank'), 'ICICI Bank'));
    await waitFor(() => bridge.callsOf('tally_get_ledger_transactions').length === 2, 'the second read');
    expect(bridge.callsOf('tally_get_ledger_transactions').map((call) => [call.ledger, call.from, call.to])).toEqual([
      ['HDFC Bank', '20240425', '20240505'],
      ['ICICI Bank', '20240425', '20240505'],
    ]);
    reads[1]!.resolve([]);
    await waitFor(() => text().includes('0/2 transactions already in Tally.'), 'the newer read');
    reads[0]!.resolve([voucher(25000, 'P-1', 'Rent')]);
    await settle();
    expect(text()).toContain('0/2 transactions already in Tally.');
    expect(rowOf('a').duplicateOf).toBeUndefined();
  });

  it('shows the statement, the first step and its counts before an account ledger is picked', async () => {
    await render(<Host initial={statement()} />);
    await waitFor(() => buttonNamed('Select bank account…▾'), 'the account picker');
    for (const shown of [
      'hdfc-april.pdf',
      '2 transactions · HDFC Bank · INR',
      'Balanced',
      'First step — pick the Tally ledger this statement belongs to. Auto-suggest and posting stay off until then.',
      'Showing 2 of 2',
      '1 receipt · 1 payment',
      'Post 0 of 2 to Tally',
    ]) {
      expect(text()).toContain(shown);
    }
    expect(buttonNamed('Auto-suggest')?.disabled).toBe(true);
    expect(buttonNamed('Post 0 of 2 to Tally')?.disabled).toBe(true);
    expect((document.querySelector('select[aria-label="Status filter"]') as HTMLSelectElement).disabled).toBe(true);
  });

  it.each([
    ['ledgers cannot be read', 'tally_get_ledgers', {}, 'Connection error · TallyPrime is not reachable'],
    ['the vouchers cannot be read', 'tally_get_ledger_transactions', { bankLedger: 'HDFC Bank' }, 'Could not load ledger entries: TallyPrime is not reachable'],
  ])('says so when %s', async (_, command, extra, shown) => {
    bridge.fail(command, 'TallyPrime is not reachable');
    await render(<Host initial={statement(extra)} />);
    await waitFor(() => text().includes(shown), shown);
  });

  it('"Auto-suggest" signed out fails on screen with the sign-in text; the earlier stages stay silent', async () => {
    bridge.answer('auth_session', null).fail('tally_open_payables', 'TallyPrime is not reachable');
    await render(<Host initial={statement({ bankLedger: 'HDFC Bank' })} />);
    await waitFor(() => text().includes('0/2 transactions already in Tally.'), 'the matching');
    await click(buttonNamed('Auto-suggest'));
    await waitFor(() => text().includes('Suggest failed · Not signed in. Sign in to Zorvane to use AI.'), 'the failure');
    expect(text()).not.toContain('TallyPrime is not reachable');
    expect(buttonNamed('Auto-suggest')?.disabled).toBe(false);
  });

  it('opens the Ketrin dialog idle over every row, and closes it', async () => {
    await render(<Host initial={statement({ bankLedger: 'HDFC Bank', rows: [{ ...row('a', 'NEFT SUNRISE ESTATES RENT', 25000, 'dr'), counterpartyLedger: 'Rent' }, row('b', 'UPI GLOBEX CORP', 500, 'cr')] })} />);
    await waitFor(() => text().includes('already in Tally.'), 'the matching');
    await click(buttonNamed('Auto-suggest with Ketrin'));
    const dialog = await waitFor(() => document.querySelector('[role="dialog"]'), 'the dialog');
    for (const shown of ['Ketrin auto-suggest', 'Idle. Run all extracted transactions to watch ledger calls.', '2 extracted', '1 in Tally', '0 Ketrin=Tally', '0/2 rows · 0%']) {
      expect(dialog.textContent).toContain(shown);
    }
    expect(buttonNamed('Apply Ketrin picks to table', dialog)?.disabled).toBe(true);
    expect(buttonNamed('Stop', dialog)?.disabled).toBe(true);
    await click(buttonNamed('Close', dialog));
    await waitFor(() => !document.querySelector('[role="dialog"]'), 'the dialog to close');
  });
});
