import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import {
  bothFlagsText,
  cannotReloadText,
  filterVouchers,
  forgetVoucherTables,
  keptVoucherTable,
  lastVoucherTable,
  noCompanyText,
  nothingToQueryText,
  oneDateText,
  partiesOf,
  queryVouchers,
  type QueryVouchersInput,
  queryVouchersTool,
  reloadFailedText,
  renderTableText,
  reopenVoucherTable,
  severalGroupsText,
  tableTitle,
} from './voucher-list';
import type { TransactionRow } from '../documents/voucher-matching';
import type { VoucherTable } from './voucher-table';

// What the suites read of query_vouchers' answer: the rows when it gives them.
interface QueryAnswer {
  message?: string;
  shownInPanel?: boolean;
  vouchers?: { voucherNumber: string; receiptAttached: boolean }[];
}

const voucher = (n: number, fields: Partial<TransactionRow> = {}): TransactionRow => ({
  date: '20240510',
  voucherType: 'Payment',
  voucherNumber: `P-${n}`,
  voucherId: `guid-${n}`,
  amount: 100 + n,
  isDebit: true,
  narration: `voucher ${n}`,
  partyLedgerName: null,
  contraLedgers: ['HDFC Bank'],
  ledger: 'Rent',
  ...fields,
});
const vouchers = (count: number) => Array.from({ length: count }, (_, index) => voucher(index + 1));

describe('query_vouchers', () => {
  let bridge: FakeBridge;
  let tables: unknown[];
  beforeEach(() => {
    bridge = new FakeBridge().install();
    bridge.answer('document_linked_target_ids', []);
    tables = [];
    forgetVoucherTables();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
  });
  const run = (company: string | null = 'ACME Traders') => ({ company, onVoucherTable: (table: unknown) => tables.push(table) });
  const query = (input: QueryVouchersInput, company?: string | null) => queryVouchers(input, run(company)) as Promise<QueryAnswer>;

  it('reads only', () => {
    expect(queryVouchersTool.changes).toBe(false);
  });

  it.each([
    ['no company', { ledger: 'Rent' }, null, noCompanyText],
    ['both receipt flags', { unattachedOnly: true, attachedOnly: true }, 'ACME', bothFlagsText],
    ['neither ledger nor groups', { groups: [' ', ''] }, 'ACME', nothingToQueryText],
    ['Rent and Travel without a flag', { groups: ['Rent', 'Travel'] }, 'ACME', severalGroupsText],
    ['from without to, even with a financial year', { ledger: 'Rent', from: '20240401', financialYear: 'FY 2024-25' }, 'ACME', oneDateText],
    ['to without from', { ledger: 'Rent', to: '20240401' }, 'ACME', oneDateText],
    ['a date that is not eight digits', { ledger: 'Rent', from: '2024-04-01', to: '20240430' }, 'ACME', 'from must be YYYYMMDD, got: 2024-04-01'],
  ] as const)('fails for %s', async (_, input, company, message) => {
    await expect(query(input as QueryVouchersInput, company)).rejects.toThrow(message);
    expect(bridge.calls.filter((call) => call.command.startsWith('tally_') || call.command === 'expense_vouchers_unattached')).toEqual([]);
  });

  it('refuses a call that cannot run before its approval card', () => {
    const turnContext = { company: 'ACME Traders', attachments: [] };
    expect(() => queryVouchersTool.check!({ groups: ['Rent', 'Travel'] }, turnContext)).toThrow(severalGroupsText);
    expect(() => queryVouchersTool.check!({ groups: ['Rent', 'Travel'], attachedOnly: true }, turnContext)).not.toThrow();
  });

  it('unattachedOnly alone asks the back end for the expenses without receipt', async () => {
    bridge.answer('expense_vouchers_unattached', { resolvedGroups: ['Indirect Expenses'], ledgerCount: 2, unattachedCount: 1, attachedCount: 5, truncated: false, vouchers: [voucher(1)] });
    const result = await query({ unattachedOnly: true, financialYear: 'FY 2024-25', minAmount: 10.005 });
    expect(bridge.callsOf('expense_vouchers_unattached')).toEqual([
      { company: 'ACME Traders', from: '20240401', to: '20250331', groups: ['expenses'], voucherTypes: null, minAmount: 10.01, attachedOnly: false },
    ]);
    expect(result).toMatchObject({ groups: ['expenses'], resolvedGroups: ['Indirect Expenses'], ledgerCount: 2, unattachedOnly: true, attachedOnly: false, count: 1, message: renderTableText });
    expect(result.vouchers?.[0]?.receiptAttached).toBe(false);
    expect(lastVoucherTable()?.title).toBe('Indirect Expenses (no receipt)');
  });

  it('Rent and Travel with attachedOnly go to the back end together', async () => {
    bridge.answer('expense_vouchers_unattached', { attachedCount: 1, unattachedCount: 9, vouchers: [voucher(1)] });
    const result = await query({ groups: ['Rent', 'Travel'], attachedOnly: true, from: '20240401', to: '20240430' });
    expect(bridge.callsOf('expense_vouchers_unattached')[0]).toMatchObject({ groups: ['Rent', 'Travel'], attachedOnly: true });
    expect(result.vouchers?.[0]?.receiptAttached).toBe(true);
    expect(lastVoucherTable()).toMatchObject({ title: 'Rent, Travel (receipt attached)', matchedCount: 1, unattachedOnly: false, attachedOnly: true });
  });

  it('a ledger with unattachedOnly filters here and never asks for the expense list', async () => {
    bridge.answer('tally_get_ledger_transactions', [voucher(1), voucher(2, { voucherId: '', date: '20240503', voucherNumber: '7' }), voucher(3)]);
    // A link written by an older version: the triad with a dashed date.
    bridge.answer('document_linked_target_ids', ['guid-1', '2024-05-03|Payment|7']);
    const result = await query({ ledger: 'Rent', unattachedOnly: true, from: '20240501', to: '20240531' });
    expect(bridge.callsOf('expense_vouchers_unattached')).toEqual([]);
    expect(bridge.callsOf('tally_get_ledger_transactions')).toEqual([{ ledger: 'Rent', from: '20240501', to: '20240531', company: 'ACME Traders' }]);
    expect(result.vouchers?.map((row: { voucherNumber: string }) => row.voucherNumber)).toEqual(['P-3']);
    expect(result).toMatchObject({ ledger: 'Rent', groups: null, count: 1, totalAmount: 103 });
  });

  it('a group query filters by type and amount and counts what is left', async () => {
    bridge.answer('tally_get_group_transactions', {
      resolvedGroups: ['Indirect Expenses'],
      ledgerCount: 3,
      count: 4,
      truncated: false,
      transactions: [voucher(1), voucher(2, { voucherType: ' journal ' }), voucher(3, { amount: 49.994 }), voucher(4, { amount: 49.995 })],
    });
    const result = await query({ groups: ['Indirect Expenses'], voucherTypes: ['Journal', 'payment'], minAmount: 50, financialYear: '2024' });
    expect(bridge.callsOf('tally_get_group_transactions')).toEqual([{ group: 'Indirect Expenses', from: '20240401', to: '20250331', includeSubGroups: true, company: 'ACME Traders' }]);
    expect(result.vouchers?.map((row: { voucherNumber: string }) => row.voucherNumber)).toEqual(['P-1', 'P-2', 'P-4']);
    expect(keptVoucherTable(lastVoucherTable()!.id)?.matchedCount).toBe(3);
  });

  it.each([
    ['200 vouchers go back to the model', { count: 200, transactions: vouchers(200) }, false],
    ['201 vouchers open the panel', { count: 201, transactions: vouchers(201) }, true],
    ['a truncated list of 150 opens the panel', { count: 900, truncated: true, transactions: vouchers(150) }, true],
  ])('%s', async (_, answer, inPanel) => {
    bridge.answer('tally_get_group_transactions', answer);
    const result = await query({ groups: ['Indirect Expenses'], financialYear: 'FY 2024-25' });
    expect(result.shownInPanel === true).toBe(inPanel);
    expect(tables).toHaveLength(inPanel ? 1 : 0);
    if (inPanel) {
      expect(result.vouchers).toBeUndefined();
      expect(result.message).toBe(
        'truncated' in answer
          ? 'Opened 150 of 900 vouchers in the right-side panel (Tally truncated the result). Do not render a markdown table. Summarize count and totalAmount and tell the user they can scroll the panel and download CSV there.'
          : 'Opened 201 vouchers in the right-side panel. Do not render a markdown table of these rows (they are not included here). Summarize count and totalAmount and tell the user they can scroll the panel and download CSV there.',
      );
    } else expect(result.vouchers).toHaveLength(200);
  });

  it('reads the links of the listed vouchers when the company list fails, and fails when both fail', async () => {
    bridge.answer('tally_get_ledger_transactions', [voucher(1, { voucherId: null, date: '20250401', voucherNumber: '12' })]);
    bridge.fail('document_linked_target_ids', 'database locked');
    bridge.answer('document_links_for_target', [{ documentId: 'd', targetId: 'x', targetLabel: '2025-04-01|Payment|12' }]);
    const result = await query({ ledger: 'Rent', financialYear: 'FY 2025-26' });
    expect(result.vouchers?.[0]?.receiptAttached).toBe(true);
    expect(bridge.callsOf('document_links_for_target')[0].targetIds).toEqual(['20250401|Payment|12', '2025-04-01|Payment|12']);
    bridge.fail('document_links_for_target', 'database gone');
    await expect(query({ ledger: 'Rent', financialYear: 'FY 2025-26' })).rejects.toThrow('database gone');
  });
});

describe('rows and titles', () => {
  it.each([
    ['party equal to the ledger, any case', { partyLedgerName: 'rent ', contraLedgers: ['HDFC Bank', 'TDS'] }, 'Rent', { partyLedgerName: 'rent', counterparty: 'HDFC Bank', extras: ['TDS'] }],
    ['a party: the ledger first, no repeats', { partyLedgerName: 'Globex', contraLedgers: ['globex', 'HDFC Bank', 'hdfc bank', ' '] }, 'Sales', { partyLedgerName: 'Globex', counterparty: 'Sales', extras: ['HDFC Bank'] }],
    ['no party: the ledger is the party', { partyLedgerName: '  ', contraLedgers: [' HDFC Bank', 'TDS'] }, 'Rent', { partyLedgerName: 'Rent', counterparty: 'HDFC Bank', extras: ['TDS'] }],
    ['nothing else', { partyLedgerName: null, contraLedgers: null }, 'Rent', { partyLedgerName: 'Rent', counterparty: null, extras: [] }],
  ])('%s', (_, row, ledger, expected) => {
    expect(partiesOf(row, ledger)).toEqual(expected);
  });

  it.each([
    [{ ledger: 'Rent', groups: null, resolvedGroups: null, unattachedOnly: true, attachedOnly: false }, 'Rent (no receipt)'],
    [{ ledger: null, groups: ['expenses'], resolvedGroups: ['Indirect Expenses', 'Direct Expenses'], unattachedOnly: false, attachedOnly: true }, 'Indirect Expenses, Direct Expenses (receipt attached)'],
    [{ ledger: null, groups: ['Rent'], resolvedGroups: [], unattachedOnly: false, attachedOnly: false }, 'Rent'],
    [{ ledger: null, groups: null, resolvedGroups: null, unattachedOnly: false, attachedOnly: false }, 'Vouchers'],
  ])('title %#', (table, title) => {
    expect(tableTitle(table)).toBe(title);
  });

  it('filters keep every voucher without filters', () => {
    expect(filterVouchers(vouchers(3), {})).toHaveLength(3);
  });
});

describe('reopening a table', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
    bridge.answer('document_linked_target_ids', []);
    forgetVoucherTables();
  });
  afterEach(() => bridge.uninstall());
  const stored = (fields: Partial<VoucherTable>): VoucherTable => ({
    id: 't1',
    company: 'ACME Traders',
    title: 'T',
    ledger: null,
    groups: null,
    resolvedGroups: null,
    ledgerCount: null,
    from: '20240401',
    to: '20250331',
    unattachedOnly: false,
    attachedOnly: false,
    truncated: false,
    matchedCount: 1,
    count: 1,
    totalAmount: 1,
    vouchers: [],
    ...fields,
  });

  it('uses complete rows as they are', async () => {
    const table = stored({ vouchers: [{ counterparty: null } as never] });
    expect(await reopenVoucherTable(table)).toBe(table);
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    ['a ledger', { ledger: 'Rent', unattachedOnly: true }, 'tally_get_ledger_transactions', { ledger: 'Rent' }],
    ['the receipt status with its groups', { groups: ['Rent', 'Travel'], attachedOnly: true }, 'expense_vouchers_unattached', { groups: ['Rent', 'Travel'], attachedOnly: true, voucherTypes: null, minAmount: null }],
    ['the receipt status without groups', { unattachedOnly: true }, 'expense_vouchers_unattached', { groups: ['expenses'], attachedOnly: false }],
    ['its first group with sub-groups', { groups: ['Indirect Expenses', 'Other'] }, 'tally_get_group_transactions', { group: 'Indirect Expenses', includeSubGroups: true }],
  ])('reads again by %s', async (_, fields, command, args) => {
    bridge.answer('tally_get_ledger_transactions', [voucher(1)]);
    bridge.answer('expense_vouchers_unattached', { vouchers: [voucher(1)] });
    bridge.answer('tally_get_group_transactions', { transactions: [voucher(1)] });
    const table = await reopenVoucherTable(stored(fields));
    expect(bridge.callsOf(command)).toEqual([expect.objectContaining({ ...args, from: '20240401', to: '20250331', company: 'ACME Traders' })]);
    expect([table.id, table.vouchers.length]).toEqual(['t1', 1]);
    expect(await reopenVoucherTable(stored(fields))).toBe(table);
  });

  it.each([
    ['nothing to read again by', {}, cannotReloadText],
    ['a read that finds nothing', { ledger: 'Rent' }, reloadFailedText],
  ])('fails for %s', async (_, fields, message) => {
    bridge.answer('tally_get_ledger_transactions', []);
    await expect(reopenVoucherTable(stored(fields))).rejects.toThrow(message);
  });
});
