import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { toolTurn } from '../testing/tool-turn';
import { resetApprovalState } from './approval';
import { chatToolRegistry } from './chat-tools';
import './chat-tool-set';
import { type GroupTransactionsResult, groupTransactionsForModel, ledgerTools, voucherSampleRow } from './ledger-tools';
import type { TransactionRow } from '../documents/voucher-matching';

let bridge: FakeBridge;
beforeEach(() => {
  resetApprovalState();
  bridge = new FakeBridge().install();
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

// The four tools as one turn offers them; every card is allowed and kept.
const turn = (company: string | null) => toolTurn(ledgerTools, company);

const row = (index: number, extra: Partial<TransactionRow> = {}): TransactionRow => ({
  date: `202404${String((index % 28) + 1).padStart(2, '0')}`,
  voucherType: 'Payment',
  voucherNumber: `P-${index}`,
  voucherId: `guid-${index}`,
  amount: 100 + index,
  isDebit: true,
  narration: `Voucher ${index}`,
  partyLedgerName: 'Sunrise Estates',
  contraLedgers: ['HDFC Bank'],
  ledger: 'Rent',
  ...extra,
});

const groupAnswer = (transactions: TransactionRow[]): GroupTransactionsResult => ({
  resolvedGroups: ['Indirect Expenses', 'Office Expenses'],
  ledgerCount: 4,
  ledgers: ['Rent', 'Power', 'Telephone', 'Stationery'],
  count: 612,
  totalAmount: 98765.43,
  truncated: true,
  transactions,
});

describe('the four tools', () => {
  it('are registered, read-only, and ask their cards under their titles', async () => {
    expect(ledgerTools.map((tool) => [tool.name, tool.changes])).toEqual([
      ['list_ledgers', false],
      ['get_ledger_transactions', false],
      ['list_groups', false],
      ['get_group_transactions', false],
    ]);
    for (const tool of ledgerTools) expect(chatToolRegistry).toContain(tool);
    bridge.answer('tally_get_ledgers', []).answer('tally_get_groups', []).answer('tally_get_ledger_transactions', []).answer('tally_get_group_transactions', groupAnswer([]));
    const { cards, call } = turn('ACME Traders');
    await call('list_ledgers', {});
    await call('get_ledger_transactions', { ledger: 'Rent' });
    await call('list_groups', {});
    await call('get_group_transactions', { group: 'expenses' });
    expect(cards.map((card) => [card.toolName, card.title, card.readOnly])).toEqual([
      ['list_ledgers', 'List ledgers', true],
      ['get_ledger_transactions', 'Fetch ledger transactions', true],
      ['list_groups', 'List groups', true],
      ['get_group_transactions', 'Fetch group transactions', true],
    ]);
  });

  it.each([
    ['list_ledgers', {}, 'tally_get_ledgers', { company: 'ACME Traders' }],
    ['list_groups', {}, 'tally_get_groups', { company: 'ACME Traders' }],
    ['get_ledger_transactions', { ledger: '  Rent ' }, 'tally_get_ledger_transactions', { ledger: 'Rent', from: null, to: null, company: 'ACME Traders' }],
    ['get_ledger_transactions', { ledger: 'Rent', from: ' 20240401 ', to: '  ' }, 'tally_get_ledger_transactions', { ledger: 'Rent', from: '20240401', to: null, company: 'ACME Traders' }],
    ['get_ledger_transactions', { ledger: 'Rent', from: '', to: '20240630' }, 'tally_get_ledger_transactions', { ledger: 'Rent', from: null, to: '20240630', company: 'ACME Traders' }],
    ['get_group_transactions', { group: ' expenses ' }, 'tally_get_group_transactions', { group: 'expenses', from: null, to: null, includeSubGroups: true, company: 'ACME Traders' }],
    ['get_group_transactions', { group: 'Sales', from: '20240401', to: '20240630', includeSubGroups: false }, 'tally_get_group_transactions', { group: 'Sales', from: '20240401', to: '20240630', includeSubGroups: false, company: 'ACME Traders' }],
  ])('%s %j calls %s with exactly %j', async (name, input, command, args) => {
    bridge.answer(command, command === 'tally_get_group_transactions' ? groupAnswer([]) : []);
    await turn('ACME Traders').call(name, input);
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it.each([
    ['list_ledgers', {}, 'tally_get_ledgers'],
    ['list_groups', {}, 'tally_get_groups'],
    ['get_ledger_transactions', { ledger: 'Rent' }, 'tally_get_ledger_transactions'],
    ['get_group_transactions', { group: 'expenses' }, 'tally_get_group_transactions'],
  ])('%s in a chat without a company sends company null', async (name, input, command) => {
    bridge.answer(command, command === 'tally_get_group_transactions' ? groupAnswer([]) : []);
    await turn(null).call(name, input);
    expect(bridge.callsOf(command)).toEqual([expect.objectContaining({ company: null })]);
  });
});

describe('the checks, before any card or command', () => {
  it.each([
    ['get_ledger_transactions', { ledger: '  ', from: '2025-04-01' }, 'ledger name is required'],
    ['get_ledger_transactions', { from: '20250401' }, 'ledger name is required'],
    ['get_ledger_transactions', { ledger: 'Rent', from: ' 2025-04-01 ', to: 'x' }, 'from must be YYYYMMDD, got: 2025-04-01'],
    ['get_ledger_transactions', { ledger: 'Rent', from: '20250401', to: '2026033' }, 'to must be YYYYMMDD, got: 2026033'],
    ['get_group_transactions', { group: '', from: 'x' }, 'group is required'],
    ['get_group_transactions', { group: 'expenses', from: '01-04-2025' }, 'from must be YYYYMMDD, got: 01-04-2025'],
    ['get_group_transactions', { group: 'expenses', to: '202603310' }, 'to must be YYYYMMDD, got: 202603310'],
  ])('%s %j fails with "%s"', async (name, input, message) => {
    const { cards, call } = turn('ACME Traders');
    await expect(call(name, input)).rejects.toThrow(new Error(message));
    expect(cards).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    ['tally_get_group_transactions', 'get_group_transactions', { group: 'Misc' }, 'No group matches "Misc". Known groups include: Sales Accounts, Purchase Accounts'],
    ['tally_get_group_transactions', 'get_group_transactions', { group: 'exp' }, '"exp" is ambiguous. Candidates: Direct Expenses, Indirect Expenses'],
    ['tally_get_ledgers', 'list_ledgers', {}, 'Tally is not running on localhost:9000.'],
    ['tally_get_ledger_transactions', 'get_ledger_transactions', { ledger: 'Rent' }, 'Tally is not running on localhost:9000.'],
  ])("%s's failure is the tool's error, unchanged", async (command, name, input, message) => {
    bridge.fail(command, message);
    await expect(turn('ACME Traders').call(name, input)).rejects.toThrow(message);
  });
});

describe('what the model receives', () => {
  it('list_ledgers and list_groups count what the command answered and pass it on', async () => {
    const ledgers = [
      { name: 'Rent', parent: 'Indirect Expenses' },
      { name: 'HDFC Bank', parent: 'Bank Accounts' },
    ];
    const groups = [{ name: 'Indirect Expenses', parent: '', isPrimary: true, nature: 'expense', ledgerCount: 1 }];
    bridge.answer('tally_get_ledgers', ledgers).answer('tally_get_groups', groups);
    const { call } = turn('ACME Traders');
    expect(await call('list_ledgers', {})).toEqual({ count: 2, ledgers });
    expect(await call('list_groups', {})).toEqual({ count: 1, groups });
  });

  it('get_ledger_transactions hands over every row, in order, unshortened', async () => {
    const rows = Array.from({ length: 120 }, (_, index) => row(index));
    bridge.answer('tally_get_ledger_transactions', rows);
    expect(await turn('ACME Traders').call('get_ledger_transactions', { ledger: ' Rent ', to: '20240630' })).toEqual({ ledger: 'Rent', from: null, to: '20240630', count: 120, transactions: rows });
  });

  it('get_group_transactions: 120 vouchers give 50 sample rows, the counts as answered, no ledger list', async () => {
    const rows = Array.from({ length: 120 }, (_, index) => row(index));
    bridge.answer('tally_get_group_transactions', groupAnswer(rows));
    const result = (await turn('ACME Traders').call('get_group_transactions', { group: 'expenses' })) as ReturnType<typeof groupTransactionsForModel>;
    expect(Object.keys(result)).toEqual(['resolvedGroups', 'ledgerCount', 'count', 'totalAmount', 'truncated', 'sample', 'sampleTruncated']);
    expect(result).toMatchObject({ resolvedGroups: ['Indirect Expenses', 'Office Expenses'], ledgerCount: 4, count: 612, totalAmount: 98765.43, truncated: true, sampleTruncated: true });
    expect(result.sample.map((entry) => entry.voucherNumber)).toEqual(rows.slice(0, 50).map((entry) => entry.voucherNumber));
  });

  it.each([
    [50, false],
    [51, true],
    [0, false],
  ])('%i vouchers: sampleTruncated %s', (length, truncated) => {
    const result = groupTransactionsForModel(groupAnswer(Array.from({ length }, (_, index) => row(index))));
    expect([result.sample.length, result.sampleTruncated]).toEqual([Math.min(length, 50), truncated]);
  });

  it.each([
    [
      'a GUID, copied untrimmed and trimmed as the key',
      { voucherId: ' guid-7 ', voucherNumber: ' P-7 ' },
      { voucherNumber: ' P-7 ', voucherId: ' guid-7 ', targetId: 'guid-7', targetLabel: '20240408|Payment|P-7' },
    ],
    ['an empty GUID', { voucherId: '' }, { voucherId: null, targetId: '20240408|Payment|P-7', targetLabel: '20240408|Payment|P-7' }],
    ['a GUID of spaces', { voucherId: '   ' }, { voucherId: '   ', targetId: '20240408|Payment|P-7', targetLabel: '20240408|Payment|P-7' }],
    ['no GUID and no number', { voucherId: null, voucherNumber: null }, { voucherNumber: null, voucherId: null, targetId: '20240408|Payment|', targetLabel: '20240408|Payment|' }],
  ])('a voucher row with %s', (_name, extra, expected) => {
    expect(voucherSampleRow(row(7, extra))).toEqual({
      date: '20240408',
      voucherType: 'Payment',
      voucherNumber: 'P-7',
      amount: 107,
      partyLedgerName: 'Sunrise Estates',
      ...expected,
    });
  });
});
