import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { asSchema } from 'ai';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { acme, acmeOrganization, installRulePage } from '../testing/rule-agent-page';
import { taskList } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { forgetSupplierBills, nothingSearchedText, noLedgerText, supplierBillsFor } from './agent-read-tools';
import { ruleAgentTools } from './agent-tool-set';
import { agentToolDefinition, agentToolNames, type AgentToolRun, announcePurchaseRecorded, registerAgentTools } from './agent-tools';
import { completeExistingPurchase, jobList, nothingMoreText, saveLedgersInOrder } from './agent-write-tools';
import { calculateOne, maxNesting } from './calculate';

// ---- Pure parts -------------------------------------------------------------------------------

describe('calculate', () => {
  const zeros = `1${'0'.repeat(400)}`;
  const big = `${'9'.repeat(300)} * ${'9'.repeat(300)}`;
  it.each([
    ['commas removed', '1,500 * 2', { value: 3000, rounded: 3000 }],
    ['left association of - and /', '10 - 4 - 3 + 8 / 4 / 2', { value: 4, rounded: 4 }],
    ['brackets and unary signs', '-(10.5 + 2) / -+5', { value: 2.5, rounded: 2.5 }],
    ['a number starting with a point', '.5 * 3', { value: 1.5, rounded: 1.5 }],
    ['rounded half up to cents', '1.005', { value: 1.005, rounded: 1.01 }],
    ['white space skipped', ' 1200*2 + 350 * 3 ', { value: 3450, rounded: 3450 }],
    ['division by zero at the divisor', '2/0', { error: 'Division by zero at position 3 in "2/0"' }],
    ['an unclosed bracket', '(1', { error: 'Expected ) at position 3 in "(1"' }],
    ['a missing operand', '1 +', { error: 'Expected a number at position 4 in "1 +"' }],
    ['a letter', '2 * x', { error: 'Unexpected character at position 5 in "2 * x"' }],
    ['text after the expression', '2 3', { error: 'Unexpected character at position 3 in "2 3"' }],
    ['a trailing point', '1.', { error: 'Unexpected character at position 2 in "1."' }],
    ['positions count after the commas went, the quote keeps them', '1,000 / 0', { error: 'Division by zero at position 8 in "1,000 / 0"' }],
    ['a number too large', zeros, { error: `Result is not a finite number at position 1 in "${zeros}"` }],
    ['a product too large, at its right operand', big, { error: `Result is not a finite number at position 304 in "${big}"` }],
  ])('%s', (_, expression, expected) => {
    expect(calculateOne(expression)).toEqual({ expression, ...expected });
  });

  it('nesting too deep is that expression\'s error; the others are still evaluated', async () => {
    const deep = '('.repeat(10_000) + '1';
    const tool = ruleAgentTools.find((definition) => definition.name === 'calculate')!;
    const answer = (await tool.execute!({ expressions: [deep, '2 + 2'] }, {} as AgentToolRun)) as { results: unknown[] };
    expect(answer.results).toEqual([
      { expression: deep, error: `Expression is nested too deeply at position ${maxNesting + 1} in "${deep}"` },
      { expression: '2 + 2', value: 4, rounded: 4 },
    ]);
  });
});

describe('the job list of an existing-ledgers purchase', () => {
  it.each([
    ['trimmed, repeats and blanks dropped', [' A1', 'A1', ''], null, ['A1']],
    ['the main job first', ['B2', 'A1 ', 'B2'], 'Z9', ['B2', 'A1']],
    ['none: the single job number', [], ' Z9 ', ['Z9']],
    ['nothing at all', null, null, ['N.A.']],
    ['only blanks', ['  '], '', ['N.A.']],
  ])('%s', (_, jobNumbers, jobNumber, expected) => {
    expect(jobList(jobNumbers, jobNumber)).toEqual(expected);
  });

  const entry = { date: '20251201', invoiceNumber: 'INV-1', supplierLedger: 'Blue Dart', expenseLines: [{ ledger: 'Freight', amount: 100 }], gstLines: [], narration: 'n', explanation: 'e' };

  it('is completed for checking and recording: invoice mode, job fields, today in the local calendar', () => {
    const previous = process.env.TZ;
    process.env.TZ = 'Asia/Kolkata';
    try {
      // 00:30 in Kolkata on 2 December is still 1 December in UTC.
      const now = new Date('2025-12-01T19:00:00Z');
      expect(completeExistingPurchase({ ...entry, voucherDate: ' ', jobNumbers: [' A1', 'A1', ''] }, now)).toEqual({
        ...entry,
        voucherDate: '20251202',
        jobNumbers: ['A1'],
        jobNumber: 'A1',
        createSupplier: false,
        entryMode: 'invoice',
        fieldProfile: 'morvex',
      });
      expect(completeExistingPurchase({ ...entry, voucherDate: ' 20251130 ' }, now)).toMatchObject({ voucherDate: '20251130', jobNumbers: ['N.A.'], jobNumber: 'N.A.' });
    } finally {
      process.env.TZ = previous;
    }
  });
});

describe('a set of ledgers saved in order', () => {
  it('stops at the first failure and names the ledgers not tried', async () => {
    const save = vi.fn(async (_company: string, ledger: { name: string }) => {
      if (ledger.name === 'B') throw 'Group "Nowhere" does not exist.';
      return { action: 'created', ledger: { name: `${ledger.name} (saved)` } };
    });
    expect(await saveLedgersInOrder(acme, [{ name: 'A' }, { name: 'B' }, { name: 'C' }], save)).toEqual({
      saved: [{ name: 'A (saved)', action: 'created' }],
      failed: { name: 'B', error: 'Group "Nowhere" does not exist.' },
      notSaved: ['C'],
    });
    expect(save).toHaveBeenCalledTimes(2);
    expect(await saveLedgersInOrder(acme, [{ name: 'A' }], save)).toEqual({ saved: [{ name: 'A (saved)', action: 'created' }] });
  });
});

// The sixteen tools exactly as the model sees them. Refresh the file with
// ZORVANE_UPDATE_GOLDEN=1 after a deliberate change.
describe('the sixteen tools as the model sees them', () => {
  it('are registered in the model order and equal the golden file', async () => {
    expect(ruleAgentTools.map((tool) => tool.name).sort()).toEqual([...agentToolNames].sort());
    const byName = new Map(ruleAgentTools.map((tool) => [tool.name, tool]));
    const sent = await Promise.all(
      agentToolNames.map(async (name) => {
        const tool = byName.get(name)!;
        return { name, description: tool.description, parameters: await asSchema(tool.inputSchema).jsonSchema };
      }),
    );
    const golden = resolve('src/rules/agent-tools.golden.json');
    if (process.env.ZORVANE_UPDATE_GOLDEN === '1') writeFileSync(golden, `${JSON.stringify(sent, null, 2)}\n`);
    expect(sent).toEqual(JSON.parse(readFileSync(golden, 'utf8')));
  });

  it('refuse what their schemas refuse', () => {
    const refused: [string, unknown][] = [
      ['list_ledgers', { searches: [] }],
      ['list_ledgers', { searches: Array.from({ length: 21 }, (_, index) => `s${index}`) }],
      ['calculate', { expressions: Array.from({ length: 31 }, () => '1') }],
      ['save_ledgers', { ledgers: [] }],
      ['record_journal', { date: '20251201', lines: [{ ledger: 'A', side: 'debit', amount: 1 }] }],
      ['record_journal', { date: '20251201', lines: [{ ledger: 'A', side: 'left', amount: 1 }, { ledger: 'B', side: 'credit', amount: 1 }] }],
      ['record_purchase', { date: '1', invoiceNumber: 'x', supplierLedger: 'y', createSupplier: false, expenseLines: [], gstLines: [], narration: '', explanation: '' }],
    ];
    for (const [name, input] of refused) expect(ruleAgentTools.find((tool) => tool.name === name)!.inputSchema.safeParse(input).success, `${name} ${JSON.stringify(input)}`).toBe(false);
    expect(ruleAgentTools.find((tool) => tool.name === 'find_vouchers')!.inputSchema.safeParse({ ledger: null, from: null, voucherTypes: null }).success).toBe(true);
  });
});

// ---- Against the synced list on the platform double -----------------------------------------------

describeWithPlatformDouble('the rule agent tools on a synced ledger list', { timeout: 30_000 }, () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let logs: { level: string; source: string; message: string; data: Record<string, unknown> }[];

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  const groups = [
    { name: 'Sundry Creditors', parent: 'Current Liabilities', nature: 'Liabilities', ledgerCount: 4 },
    { name: 'Indirect Expenses', parent: null, nature: 'Expenses', ledgerCount: 2 },
    { name: 'Rent Deposits', parent: 'Current Assets', nature: 'Assets', ledgerCount: 0 },
    { name: 'Duties & Taxes', parent: 'Current Liabilities', nature: 'Liabilities', ledgerCount: 1 },
  ];
  const ledgers = [
    { name: 'Office Rent', parent: 'Indirect Expenses', guid: 'g-1' },
    { name: 'Rent of Godown', parent: 'Indirect Expenses', guid: 'g-2' },
    { name: 'Input CGST', parent: 'Duties & Taxes', guid: 'g-3' },
    { name: 'ABC Private Limited', parent: 'Sundry Creditors', guid: 'g-4', gstin: '27AAACA1234A1Z5' },
    { name: 'Blue Dart\u0007', parent: 'Sundry Creditors', guid: 'g-5' },
    { name: 'Shree Traders Pune', parent: 'Sundry Creditors', guid: 'g-6' },
    { name: 'Shree Traders Mumbai', parent: 'Sundry Creditors', guid: 'g-7' },
  ];

  const task = { id: 't-1', type: 'handle_document', detail: { invoice: { documentDate: '20250315' } } } as unknown as TaskRecord;
  const run = (overrides: Partial<AgentToolRun> = {}): AgentToolRun => ({
    company: acme,
    taskId: 't-1',
    task,
    runId: 'run-1',
    toolCallId: 'c-1',
    recordPurchase: async () => ({ recorded: true, message: 'Recorded.' }),
    markClosed: () => {},
    ...overrides,
  });
  // Calls a tool as the runner does: the input through its schema first.
  const call = async (name: string, input: unknown, given = run()): Promise<any> => {
    const tool = agentToolDefinition(name)!;
    return tool.execute!(tool.inputSchema.parse(input), given);
  };

  beforeEach(async () => {
    bridge = await installRulePage(platform, token);
    await platform.control('books', { org: acmeOrganization.id, ledgers, groups, syncedAt: new Date().toISOString() });
    registerAgentTools(ruleAgentTools);
    forgetSupplierBills();
    logs = [];
    bridge.answer('app_log', (args: Record<string, unknown>) => {
      logs.push(args as never);
      return null;
    });
    for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
  });

  it('list_ledgers: one entry per distinct search, words in any order or the search in the group, list order, 150 at most', async () => {
    const searches = ['Rent', 'rent', ' rent ', '', 'godown rent', 'indirect expenses', 'cgst input', ...Array.from({ length: 13 }, (_, index) => `none${index}`)];
    const answer = await call('list_ledgers', { searches });
    expect(answer.results.slice(0, 4)).toEqual([
      { search: 'Rent', count: 2, ledgers: [{ name: 'Office Rent', parent: 'Indirect Expenses' }, { name: 'Rent of Godown', parent: 'Indirect Expenses' }] },
      { search: 'godown rent', count: 1, ledgers: [{ name: 'Rent of Godown', parent: 'Indirect Expenses' }] },
      { search: 'indirect expenses', count: 2, ledgers: [{ name: 'Office Rent', parent: 'Indirect Expenses' }, { name: 'Rent of Godown', parent: 'Indirect Expenses' }] },
      { search: 'cgst input', count: 1, ledgers: [{ name: 'Input CGST', parent: 'Duties & Taxes' }] },
    ]);
    expect(answer.results).toHaveLength(4 + 13);
    // The name with a control character is matched by its clean name.
    expect((await call('list_ledgers', { searches: ['blue dart'] })).results[0].ledgers).toEqual([{ name: 'Blue Dart', parent: 'Sundry Creditors' }]);
    const many = Array.from({ length: 160 }, (_, index) => ({ name: `Freight ${index}`, parent: 'Indirect Expenses', guid: `f-${index}` }));
    await platform.control('books', { org: acmeOrganization.id, ledgers: many, groups, syncedAt: new Date().toISOString() });
    bridge = await installRulePage(platform, token);
    await platform.control('books', { org: acmeOrganization.id, ledgers: many, groups, syncedAt: new Date().toISOString() });
    registerAgentTools(ruleAgentTools);
    const long = (await call('list_ledgers', { searches: ['freight'] })).results[0];
    expect(long.count).toBe(160);
    expect(long.ledgers).toHaveLength(150);
    expect(long.ledgers[0].name).toBe('Freight 0');
  });

  it('list_groups matches the name and the parent group', async () => {
    const answer = await call('list_groups', { searches: ['deposits', 'current liabilities'] });
    expect(answer.results).toEqual([
      { search: 'deposits', count: 1, groups: [{ name: 'Rent Deposits', parent: 'Current Assets', nature: 'Assets', ledgerCount: 0 }] },
      {
        search: 'current liabilities',
        count: 2,
        groups: [
          { name: 'Sundry Creditors', parent: 'Current Liabilities', nature: 'Liabilities', ledgerCount: 4 },
          { name: 'Duties & Taxes', parent: 'Current Liabilities', nature: 'Liabilities', ledgerCount: 1 },
        ],
      },
    ]);
  });

  it.each([
    ['a GSTIN with spaces and lower case', { gstin: '27 aaaca1234a1z5' }, { name: 'ABC Private Limited', matchedBy: 'gstin', gstin: '27AAACA1234A1Z5' }],
    ['Pvt Ltd against Private Limited', { name: 'ABC Pvt Ltd' }, { name: 'ABC Private Limited', matchedBy: 'name' }],
    ['two partial matches', { name: 'Shree Traders' }, { found: false }],
    ['nothing given', {}, { found: false }],
  ])('find_supplier_ledger: %s', async (_, input, expected) => {
    expect(await call('find_supplier_ledger', input)).toMatchObject(expected);
  });

  describe('find_vouchers', () => {
    const found = { matched: 1, scanned: 40, truncated: false, vouchers: [], ledgerBills: [{ name: 'INV-0042', outstanding: -1180, paidAhead: false }], elapsedMs: 12 };
    beforeEach(() => {
      bridge.answer('tally_find_vouchers', found);
    });

    it.each([
      ['from = to without a ledger: one day, searched', { from: '20250301', to: '20250301' }, { input: { company: acme, ledger: null, from: '20250301', to: '20250301' } }],
      ['seven days without a ledger', { from: '20250301', to: '20250307', reference: 'INV' }, { input: { company: acme, ledger: null, reference: 'INV', from: '20250301', to: '20250307' } }],
      ['a ledger in another case with control characters: the synced spelling', { ledger: ' blue DART\u0001', reference: 'INV-0042' }, { input: { company: acme, ledger: 'Blue Dart', reference: 'INV-0042', from: '20250114', to: '20250414' } }],
      ['a ledger and only from: from alone', { ledger: 'Blue Dart', from: '20250101' }, { input: { company: acme, ledger: 'Blue Dart', from: '20250101' } }],
      ['every field passed on', { ledger: 'Blue Dart', from: '20250101', to: '20250131', voucherTypes: ['Purchase'], amount: 1180, text: 'freight' }, { input: { company: acme, ledger: 'Blue Dart', from: '20250101', to: '20250131', voucherTypes: ['Purchase'], amount: 1180, text: 'freight' } }],
    ])('%s', async (_, input, sent) => {
      await call('find_vouchers', input);
      expect(bridge.callsOf('tally_find_vouchers')).toEqual([sent]);
    });

    it.each([
      ['an 8-day span', { from: '20250301', to: '20250308' }],
      ['a reference alone', { reference: 'INV-0042' }],
      ['to before from', { from: '20250302', to: '20250301' }],
      ['a date that is not one', { from: '20250230', to: '20250301' }],
    ])('refuses %s without searching', async (_, input) => {
      expect(await call('find_vouchers', input)).toEqual({ searched: false, message: nothingSearchedText });
      expect(bridge.callsOf('tally_find_vouchers')).toEqual([]);
      expect(logs.filter((line) => line.source === 'find-vouchers').map((line) => line.data.refused)).toEqual(['no ledger and no short date range']);
    });

    it('a ledger the list lacks is refused with its name', async () => {
      expect(await call('find_vouchers', { ledger: 'Blue Dartt' })).toEqual({ ledgerFound: false, message: noLedgerText('Blue Dartt') });
      expect(noLedgerText('X')).toBe('No ledger named "X" in Tally, so nothing was searched. This is not proof that the document is not recorded. Get the exact name with find_supplier_ledger or list_ledgers and search again.');
      expect(bridge.callsOf('tally_find_vouchers')).toEqual([]);
    });

    it('no dates: the window around the invoice date, said in the answer, the bills kept, one log line', async () => {
      const answer = await call('find_vouchers', { ledger: 'Blue Dart', reference: 'INV-0042' });
      expect(answer).toEqual({ ...found, searchedDates: { from: '20250114', to: '20250414' } });
      const searchLines = logs.filter((line) => line.source === 'find-vouchers');
      expect(searchLines).toHaveLength(1);
      expect(searchLines[0]).toMatchObject({ level: 'info', message: 'search', data: { taskId: 't-1', ledger: 'Blue Dart', reference: 'INV-0042', searchedFrom: '20250114', searchedTo: '20250414', matched: 1, scanned: 40, elapsedMs: 12 } });
      // The cache answers now without asking TallyPrime.
      expect(await supplierBillsFor(acme, 'blue dart ', ' inv-0042')).toEqual([{ name: 'INV-0042', outstanding: -1180, paidAhead: false }]);
      expect(bridge.callsOf('tally_find_vouchers')).toHaveLength(1);
      // A recorded purchase drops the entry.
      announcePurchaseRecorded(acme, 'Blue Dart', 'INV-0042');
      await supplierBillsFor(acme, 'Blue Dart', 'INV-0042');
      expect(bridge.callsOf('tally_find_vouchers').at(-1)).toEqual({ input: { company: acme, ledger: 'Blue Dart', reference: 'INV-0042', limit: 1, billsOnly: true } });
    });

    it.each([null, '15/03/2025', '20250231'])('a task whose invoice date is %s (no eight-digit date) searches around today', async (documentDate) => {
      vi.useFakeTimers({ now: new Date(2026, 11, 17, 9, 0), toFake: ['Date'] });
      try {
        await call('find_vouchers', { ledger: 'Blue Dart' }, run({ task: { ...task, detail: { invoice: { documentDate } } } as TaskRecord }));
      } finally {
        vi.useRealTimers();
      }
      expect(bridge.callsOf('tally_find_vouchers')[0]).toEqual({ input: { company: acme, ledger: 'Blue Dart', from: '20261018', to: '20270116' } });
    });

    it('a failed search is logged as a warning and reaches the model as the error', async () => {
      bridge.fail('tally_find_vouchers', 'Connection error: refused');
      await expect(call('find_vouchers', { ledger: 'Blue Dart', from: '20250101' })).rejects.toThrow('Connection error: refused');
      expect(logs.filter((line) => line.source === 'find-vouchers')).toMatchObject([{ level: 'warn', data: { error: 'Connection error: refused' } }]);
    });
  });

  it('supplier_bills: the exact ledger asked for its bills; a ledger the list lacks is refused', async () => {
    bridge.answer('tally_find_vouchers', { matched: 0, scanned: 0, vouchers: [], ledgerBills: [{ name: 'ADV-1', outstanding: 500, paidAhead: true }] });
    expect(await call('supplier_bills', { supplierLedger: 'BLUE DART', paidAheadOnly: true })).toEqual({ supplierLedger: 'Blue Dart', count: 1, bills: [{ name: 'ADV-1', outstanding: 500, paidAhead: true }] });
    await call('supplier_bills', { supplierLedger: 'Blue Dart', paidAheadOnly: null });
    expect(bridge.callsOf('tally_find_vouchers')).toEqual([
      { input: { company: acme, ledger: 'Blue Dart', limit: 1, billsOnly: true, paidAheadOnly: true } },
      { input: { company: acme, ledger: 'Blue Dart', limit: 1, billsOnly: true, paidAheadOnly: false } },
    ]);
    expect(await call('supplier_bills', { supplierLedger: 'Red Dart' })).toEqual({ ledgerFound: false, message: 'No ledger named "Red Dart". Get the exact name with find_supplier_ledger.' });
  });

  it('payable_options: a supplier with no expense debits in 180 days has no suggestion', async () => {
    bridge.answer('tally_find_vouchers', { matched: 0, scanned: 0, vouchers: [] });
    expect(await call('payable_options', { supplierLedger: 'Blue Dart' })).toMatchObject({ supplier: { name: 'Blue Dart', billwise: false }, suggestedExpenseLedger: null, gstLedgers: { cgst: 'Input CGST' } });
    expect(await call('payable_options', {})).toMatchObject({ supplier: null, expenseLedgers: ['Office Rent', 'Rent of Godown'] });
  });

  it('get_ledger_settings and get_gst_defaults read TallyPrime on the task\'s company', async () => {
    bridge.answer('tally_ledger_settings', ({ name }: Record<string, unknown>) => (name === 'Office Rent' ? { name, parent: 'Indirect Expenses' } : null));
    bridge.answer('tally_gst_defaults', { source: 'company' });
    expect(await call('get_ledger_settings', { name: 'Office Rent' })).toEqual({ name: 'Office Rent', parent: 'Indirect Expenses' });
    expect(await call('get_ledger_settings', { name: 'Nothing' })).toEqual({ found: false });
    await call('get_gst_defaults', { group: '  Indirect Expenses ' });
    await call('get_gst_defaults', { group: '  ' });
    expect(bridge.callsOf('tally_gst_defaults')).toEqual([
      { company: acme, group: 'Indirect Expenses' },
      { company: acme, group: null },
    ]);
  });

  it('save_ledger and save_ledgers send the record and add each saved ledger to the synced list', async () => {
    bridge.answer('tally_save_ledger', ({ input }: { input: { name: string } }) => {
      if (input.name === 'Bad') throw 'Group "Nowhere" does not exist.';
      return { action: 'created', ledger: { name: input.name.trim() } };
    });
    bridge.answer('tally_read_ledger_xml', null);
    const answer = await call('save_ledgers', { ledgers: [{ name: 'Courier', parent: ' Indirect Expenses ' }, { name: 'Bad', parent: 'Nowhere' }, { name: 'Never' }] });
    expect(answer).toEqual({ saved: [{ name: 'Courier', action: 'created' }], failed: { name: 'Bad', error: 'Group "Nowhere" does not exist.' }, notSaved: ['Never'] });
    expect(bridge.callsOf('tally_save_ledger')).toEqual([
      { input: { company: acme, name: 'Courier', parent: 'Indirect Expenses', gst: null } },
      { input: { company: acme, name: 'Bad', parent: 'Nowhere', gst: null } },
    ]);
    expect(await call('save_ledger', { name: 'Courier', parent: null })).toEqual({ saved: true, action: 'created', ledger: { name: 'Courier' } });
  });

  it('save_ledgers with TallyPrime away stops the run and still says what was saved', async () => {
    bridge.answer('tally_save_ledger', ({ input }: { input: { name: string } }) => {
      if (input.name === 'B') throw 'Connection error: Tally refused the connection';
      return { action: 'created', ledger: { name: input.name } };
    });
    await expect(call('save_ledgers', { ledgers: [{ name: 'A' }, { name: 'B' }, { name: 'C' }] })).rejects.toThrow(
      'Connection error: Tally refused the connection Saved: A. Not saved: B, C.',
    );
  });

  it('the gates of save_ledger and record_journal are TallyPrime\'s checks', async () => {
    bridge.answer('tally_check_ledger_save', ['Parent group "X" does not exist.']);
    bridge.answer('tally_check_journal', []);
    const journal = { date: '20251201', narration: '  ', lines: [{ ledger: 'A', side: 'debit', amount: 1 }, { ledger: 'B', side: 'credit', amount: 1, gstRate: 5 }] };
    expect(await agentToolDefinition('save_ledger')!.gate!({ name: 'Y', parent: 'X' }, run())).toEqual({ kind: 'deny', reason: 'Fix before proposing: Parent group "X" does not exist.' });
    expect(await agentToolDefinition('record_journal')!.gate!(agentToolDefinition('record_journal')!.inputSchema.parse(journal), run())).toEqual({ kind: 'ask' });
    expect(bridge.callsOf('tally_check_journal')).toEqual([
      {
        input: {
          company: acme,
          date: '20251201',
          narration: null,
          lines: [
            { ledger: 'A', side: 'debit', amount: 1, gstRate: null, taxableValue: null },
            { ledger: 'B', side: 'credit', amount: 1, gstRate: 5, taxableValue: null },
          ],
          statAdjustment: null,
        },
      },
    ]);
  });

  it('record_journal answers recorded with the command\'s record', async () => {
    bridge.answer('tally_record_journal', { masterId: '77', voucherNumber: '12', date: '20251201', total: 1, taxAdjustment: null, verified: true, message: 'Recorded Journal 12' });
    expect(await call('record_journal', { date: '20251201', lines: [{ ledger: 'A', side: 'debit', amount: 1 }, { ledger: 'B', side: 'credit', amount: 1 }] })).toEqual({
      recorded: true,
      masterId: '77',
      voucherNumber: '12',
      date: '20251201',
      total: 1,
      taxAdjustment: null,
      verified: true,
      message: 'Recorded Journal 12',
    });
  });

  it('the purchase tools hand the runner their entry; the existing-ledgers one completed', async () => {
    const entries: Record<string, unknown>[] = [];
    const given = run({
      recordPurchase: async (entry) => {
        entries.push(entry);
        return { recorded: true, message: 'Recorded Purchase 5.' };
      },
    });
    const base = { date: '20251201', invoiceNumber: 'INV-1', supplierLedger: 'Blue Dart', expenseLines: [{ ledger: 'Office Rent', amount: 100 }], gstLines: [], narration: 'n', explanation: 'e' };
    expect(await call('record_purchase', { ...base, createSupplier: false }, given)).toEqual({ recorded: true, message: 'Recorded Purchase 5.' });
    await call('record_purchase_existing', { ...base, jobNumbers: [' A1', 'A1', ''] }, given);
    expect(entries[0]).toEqual({ ...base, createSupplier: false });
    expect(entries[1]).toMatchObject({ jobNumbers: ['A1'], jobNumber: 'A1', createSupplier: false, entryMode: 'invoice', fieldProfile: 'morvex' });
    expect(agentToolDefinition('record_purchase_existing')!.proposalInput!({ ...base, jobNumbers: null })).toMatchObject({ jobNumbers: ['N.A.'], jobNumber: 'N.A.' });
  });

  it('mark_task_done with a blank reason closes the task with "Nothing more to record."', async () => {
    await platform.control('tasks', {
      org: acmeOrganization.id,
      tasks: [{ id: 't-1', type: 'handle_document', title: 'x', detail: { kind: 'handle_document', phase: 'proposed', question: 'q', proposal: { a: 1 }, error: 'e', ruleId: 'r-1' } }],
    });
    const [seeded] = await taskList({ company: acme });
    const closed = vi.fn();
    expect(await call('mark_task_done', { reason: '   ' }, run({ task: seeded, markClosed: closed }))).toEqual({ done: true });
    expect(closed).toHaveBeenCalledOnce();
    const dump = (await platform.control(`tasks?org=${acmeOrganization.id}`)) as { tasks: any[]; events: any[] };
    const stored = dump.tasks.find((entry) => entry.id === 't-1');
    expect(stored).toMatchObject({ status: 'done', resolvedBy: 'user', resolution: { action: 'closed_by_agent', reason: nothingMoreText } });
    expect(stored.detail).toMatchObject({ phase: 'done', question: null, proposal: null, error: null, ruleId: 'r-1' });
    expect(dump.events.filter((event) => event.taskId === 't-1').map((event) => [event.kind, event.actor, event.summary])).toContainEqual([
      'agent_closed',
      'agent',
      `Marked the task as done: ${nothingMoreText}`,
    ]);
  });
});
