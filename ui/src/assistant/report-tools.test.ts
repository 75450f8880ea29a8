import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { asSchema } from 'ai';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { toolTurn } from '../testing/tool-turn';
import { resetApprovalState } from './approval';
import { buildChatTools, chatToolRegistry } from './chat-tools';
import './chat-tool-set';
import { ledgerTools } from './ledger-tools';
import { currentFinancialYear } from './report-period';
import { balanceSheetTopLines, gstr1Note, type ReportLine, reportTools } from './report-tools';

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
const turn = (company: string | null) => toolTurn(reportTools, company);

const trialBalance = { from: '20240401', to: '20250331', rowCount: 14, totalDebit: 512000, totalCredit: 512000, imbalance: 0, topDebit: [], topCredit: [] };
const profitAndLoss = { from: '20240401', to: '20250331', rowCount: 9, netProfit: 41000, topLines: [] };
const gstr1 = { from: '20240401', to: '20250331', companyGstin: '', source: 'vouchers', sections: {}, totals: {}, documents: [], hasData: false };
const balanceSheet = (rows: ReportLine[]) => ({ from: '20240401', to: '20250331', rowCount: rows.length, rows });
const fy2024 = { financialYear: ' FY 2024-25 ' };

describe('the four summary tools', () => {
  it('are registered, read-only, and ask their cards under their titles', async () => {
    expect(reportTools.map((tool) => [tool.name, tool.changes])).toEqual([
      ['get_trial_balance_summary', false],
      ['get_profit_and_loss_summary', false],
      ['get_balance_sheet_summary', false],
      ['get_gstr1_summary', false],
    ]);
    for (const tool of reportTools) expect(chatToolRegistry).toContain(tool);
    bridge.answer('tally_get_trial_balance_summary', trialBalance).answer('tally_get_profit_and_loss_summary', profitAndLoss);
    bridge.answer('tally_get_balance_sheet', balanceSheet([])).answer('tally_get_gstr1_summary', gstr1);
    const { cards, call } = turn('ACME Traders');
    for (const tool of reportTools) await call(tool.name, fy2024);
    expect(cards.map((card) => [card.title, card.readOnly])).toEqual([
      ['Fetch Trial Balance summary', true],
      ['Fetch Profit & Loss summary', true],
      ['Fetch Balance Sheet summary', true],
      ['Fetch GSTR-1 summary', true],
    ]);
  });

  const year = { from: '20240401', to: '20250331' };
  it.each([
    ['get_trial_balance_summary', fy2024, 'tally_get_trial_balance_summary', { params: { ...year, explode: true, company: 'ACME Traders' } }],
    ['get_profit_and_loss_summary', fy2024, 'tally_get_profit_and_loss_summary', { params: { ...year, explode: false, company: 'ACME Traders' } }],
    ['get_balance_sheet_summary', fy2024, 'tally_get_balance_sheet', { params: { ...year, explode: false, company: 'ACME Traders' } }],
    ['get_gstr1_summary', fy2024, 'tally_get_gstr1_summary', { ...year, company: 'ACME Traders' }],
    ['get_gstr1_summary', { from: ' 20240601', to: '20240630 ', financialYear: 'FY 2020-21' }, 'tally_get_gstr1_summary', { from: '20240601', to: '20240630', company: 'ACME Traders' }],
    ['get_trial_balance_summary', { from: '20240601', to: '20240630' }, 'tally_get_trial_balance_summary', { params: { from: '20240601', to: '20240630', explode: true, company: 'ACME Traders' } }],
  ])('%s %j calls %s once with exactly %j', async (name, input, command, args) => {
    bridge.answer(command, command === 'tally_get_balance_sheet' ? balanceSheet([]) : {});
    await turn('ACME Traders').call(name, input);
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it('a chat without a company sends company null, and no period means this financial year', async () => {
    bridge.answer('tally_get_profit_and_loss_summary', profitAndLoss).answer('tally_get_gstr1_summary', gstr1);
    const { call } = turn(null);
    const { from, to, label } = currentFinancialYear();
    expect(await call('get_profit_and_loss_summary', {})).toMatchObject({ periodLabel: label });
    await call('get_gstr1_summary', { from: '20240401' });
    expect(bridge.calls.map((entry) => entry.args)).toEqual([{ params: { from, to, explode: false, company: null } }, { from, to, company: null }]);
  });

  it.each(reportTools.map((tool) => tool.name))('%s: a period that cannot be resolved fails before any card or command', async (name) => {
    const { cards, call } = turn('ACME Traders');
    await expect(call(name, { financialYear: 'last year' })).rejects.toThrow('Could not resolve date range from financialYear="last year". Use FY 2024-25 or from/to as YYYYMMDD.');
    await expect(call(name, { from: '2025-04-01', to: '20260331' })).rejects.toThrow(new Error('from must be YYYYMMDD, got: 2025-04-01'));
    expect(cards).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });

  it("a command's failure is the tool's error, unchanged", async () => {
    bridge.fail('tally_get_balance_sheet', 'Tally is not running on localhost:9000.');
    await expect(turn('ACME Traders').call('get_balance_sheet_summary', fy2024)).rejects.toThrow('Tally is not running on localhost:9000.');
  });
});

describe('what the model receives', () => {
  it('the Trial Balance and Profit and Loss summaries as answered, with the period label', async () => {
    bridge.answer('tally_get_trial_balance_summary', trialBalance).answer('tally_get_profit_and_loss_summary', profitAndLoss);
    const { call } = turn('ACME Traders');
    expect(await call('get_trial_balance_summary', fy2024)).toEqual({ ...trialBalance, periodLabel: 'FY 2024-25' });
    expect(await call('get_profit_and_loss_summary', { from: '20240401', to: '20240630' })).toEqual({ ...profitAndLoss, periodLabel: '20240401_to_20240630' });
  });

  it.each([false, true])('GSTR-1 always carries the note (hasData %s)', async (hasData) => {
    bridge.answer('tally_get_gstr1_summary', { ...gstr1, hasData });
    expect(await turn('ACME Traders').call('get_gstr1_summary', fy2024)).toEqual({ ...gstr1, hasData, periodLabel: 'FY 2024-25', note: gstr1Note });
    expect(gstr1Note).toBe('Voucher-derived GSTR-1 summary; not GST portal filing status.');
  });

  it('the Balance Sheet: 25 rows give the row count and the 10 largest lines, nothing else', async () => {
    const rows = Array.from({ length: 25 }, (_, index) => ({ name: `Line ${index}`, mainAmount: index % 2 === 0 ? index * 100 : -index * 100, subAmount: null }));
    bridge.answer('tally_get_balance_sheet', balanceSheet(rows));
    const result = (await turn('ACME Traders').call('get_balance_sheet_summary', fy2024)) as { topLines: ReportLine[] };
    expect(Object.keys(result)).toEqual(['from', 'to', 'rowCount', 'topLines', 'periodLabel']);
    expect(result).toMatchObject({ from: '20240401', to: '20250331', rowCount: 25, periodLabel: 'FY 2024-25' });
    expect(result.topLines.map((line) => line.name)).toEqual([24, 23, 22, 21, 20, 19, 18, 17, 16, 15].map((index) => `Line ${index}`));
  });

  it('ranks by the main amount, else the sub amount, else 0; equal sizes keep their order', () => {
    const rows: ReportLine[] = [
      { name: 'Nothing', mainAmount: null, subAmount: null },
      { name: 'Capital', mainAmount: 3000, subAmount: -9000 },
      { name: 'Sub only', mainAmount: null, subAmount: -5000 },
      { name: 'No amounts' },
      { name: 'Tie A', mainAmount: -4000 },
      { name: 'Main zero', mainAmount: 0, subAmount: 8000 },
      { name: 'Tie B', mainAmount: 4000 },
      { name: 'Tie C', subAmount: 4000 },
    ];
    expect(balanceSheetTopLines(rows).map((line) => line.name)).toEqual(['Sub only', 'Tie A', 'Tie B', 'Tie C', 'Capital', 'Nothing', 'No amounts', 'Main zero']);
    expect(rows[0]!.name).toBe('Nothing');
  });
});

// The eight read tools exactly as a turn sends them to the model: name, description and the
// JSON schema of the input. Refresh the file with ZORVANE_UPDATE_GOLDEN=1 after a deliberate change.
describe('the read tools as the model sees them', () => {
  it('equal the golden file', async () => {
    const tools = buildChatTools({ company: null, attachments: [] }, [...reportTools, ...ledgerTools]);
    const sent = await Promise.all(
      Object.entries(tools).map(async ([name, tool]) => ({ name, description: tool.description, parameters: await asSchema(tool.inputSchema).jsonSchema })),
    );
    const golden = resolve('src/assistant/read-tools.golden.json');
    if (process.env.ZORVANE_UPDATE_GOLDEN === '1') writeFileSync(golden, `${JSON.stringify(sent, null, 2)}\n`);
    expect(sent).toEqual(JSON.parse(readFileSync(golden, 'utf8')));
  });
});
