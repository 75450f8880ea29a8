// The assistant's chart-of-accounts readers: the ledgers, the group tree, the vouchers of one
// ledger and the vouchers of a whole group. All four only read. A group's vouchers reach the
// model as a sample of voucher rows whose `targetId` and `targetLabel` the document tools take
// as they stand; the counts and totals describe every matched voucher.
import { z } from 'zod';
import { invokeCommand } from '../frame/bridge';
import type { ChatToolDefinition } from './chat-tools';
import { optionalDate } from './report-period';
import { type TransactionRow, voucherKey, voucherTriad } from '../documents/voucher-matching';

export interface GroupTransactionsResult {
  resolvedGroups: string[];
  ledgerCount: number;
  ledgers?: string[];
  count: number;
  totalAmount: number;
  truncated: boolean;
  transactions: TransactionRow[];
}

// One voucher of a group as the model sees it.
export interface VoucherSampleRow {
  date: string;
  voucherType: string;
  voucherNumber: string | null | undefined;
  voucherId: string | null;
  targetId: string;
  targetLabel: string;
  amount: number;
  partyLedgerName: string | null | undefined;
}

export const groupSampleSize = 50;

export function voucherSampleRow(row: TransactionRow): VoucherSampleRow {
  const guid = typeof row.voucherId === 'string' && row.voucherId !== '' ? row.voucherId : null;
  return {
    date: row.date,
    voucherType: row.voucherType,
    voucherNumber: row.voucherNumber,
    voucherId: guid,
    targetId: voucherKey(row),
    targetLabel: voucherTriad(row),
    amount: row.amount,
    partyLedgerName: row.partyLedgerName,
  };
}

// The group's answer for the model: the command's counts and totals, the first 50 vouchers as
// sample rows, and no list of ledgers.
export function groupTransactionsForModel(answer: GroupTransactionsResult) {
  return {
    resolvedGroups: answer.resolvedGroups,
    ledgerCount: answer.ledgerCount,
    count: answer.count,
    totalAmount: answer.totalAmount,
    truncated: answer.truncated,
    sample: answer.transactions.slice(0, groupSampleSize).map(voucherSampleRow),
    sampleTruncated: answer.transactions.length > groupSampleSize,
  };
}

function requiredName(value: string | undefined, message: string): string {
  const name = (value ?? '').trim();
  if (name === '') throw new Error(message);
  return name;
}

// A list of masters, counted, in the command's order.
function masterListTool(name: string, description: string, command: string, key: string): ChatToolDefinition<Record<string, never>> {
  return {
    name,
    description,
    inputSchema: z.object({}) as unknown as z.ZodType<Record<string, never>>,
    changes: false,
    async execute(_input, run) {
      const list = await invokeCommand<unknown[]>(command, { company: run.company });
      return { count: list.length, [key]: list };
    },
  };
}

// ---- list_ledgers ---------------------------------------------------------------------------

export const listLedgersTool = masterListTool(
  'list_ledgers',
  'List all ledgers (accounts) from the connected TallyPrime company. Use this whenever the user asks about accounts, ledgers, or the chart of accounts. Never invent ledger names.',
  'tally_get_ledgers',
  'ledgers',
);

// ---- get_ledger_transactions ---------------------------------------------------------------

export interface LedgerTransactionsInput {
  ledger: string;
  from?: string;
  to?: string;
}

export function checkLedgerQuery(input: LedgerTransactionsInput) {
  const ledger = requiredName(input.ledger, 'ledger name is required');
  return { ledger, from: optionalDate('from', input.from), to: optionalDate('to', input.to) };
}

export const getLedgerTransactionsTool: ChatToolDefinition<LedgerTransactionsInput> = {
  name: 'get_ledger_transactions',
  description:
    'Fetch vouchers/transactions that post to a specific Tally ledger (account). Use the exact ledger name from list_ledgers. Dates must be YYYYMMDD (8 digits, e.g. 20250401). Prefer a date range; omitting both dates pulls all vouchers (can be slow/large). Returns identity fields (voucherId/GUID, remoteId, vchKey, masterId) needed for delete_voucher.',
  inputSchema: z.object({
    ledger: z.string().describe("Exact ledger name, e.g. 'HDFC Bank'"),
    from: z.string().optional().describe('Start date as YYYYMMDD, e.g. 20250401'),
    to: z.string().optional().describe('End date as YYYYMMDD, e.g. 20260331'),
  }),
  changes: false,
  check(input) {
    checkLedgerQuery(input);
  },
  // Every row goes to the model; the description steers it towards a date range.
  async execute(input, run) {
    const query = checkLedgerQuery(input);
    const transactions = await invokeCommand<TransactionRow[]>('tally_get_ledger_transactions', { ...query, company: run.company });
    return { ...query, count: transactions.length, transactions };
  },
};

// ---- list_groups ----------------------------------------------------------------------------

export const listGroupsTool = masterListTool(
  'list_groups',
  'List the Tally chart-of-accounts group tree with parent, nature (income/expense/asset/liability), and direct ledger counts. Use to orient before group-scoped queries.',
  'tally_get_groups',
  'groups',
);

// ---- get_group_transactions ----------------------------------------------------------------

export interface GroupTransactionsInput {
  group: string;
  from?: string;
  to?: string;
  includeSubGroups?: boolean;
}

export function checkGroupQuery(input: GroupTransactionsInput) {
  const group = requiredName(input.group, 'group is required');
  return { group, from: optionalDate('from', input.from), to: optionalDate('to', input.to), includeSubGroups: input.includeSubGroups ?? true };
}

export const getGroupTransactionsTool: ChatToolDefinition<GroupTransactionsInput> = {
  name: 'get_group_transactions',
  description:
    'Fetch vouchers across every ledger under a Tally group (including nested sub-groups by default). Accepts a group name or alias such as expenses, sales, creditors. Always report resolvedGroups and ledgerCount to the user.',
  inputSchema: z.object({
    group: z.string().describe('Group name or alias, e.g. "expenses" or "Office Expenses"'),
    from: z.string().optional().describe('YYYYMMDD'),
    to: z.string().optional().describe('YYYYMMDD'),
    includeSubGroups: z.boolean().optional().describe('Include nested groups (default true)'),
  }),
  changes: false,
  check(input) {
    checkGroupQuery(input);
  },
  async execute(input, run) {
    const answer = await invokeCommand<GroupTransactionsResult>('tally_get_group_transactions', { ...checkGroupQuery(input), company: run.company });
    return groupTransactionsForModel(answer);
  },
};

export const ledgerTools: ChatToolDefinition[] = [listLedgersTool, getLedgerTransactionsTool, listGroupsTool, getGroupTransactionsTool];
