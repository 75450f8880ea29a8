// The assistant's report summaries: Trial Balance, Profit and Loss, Balance Sheet and the
// voucher-derived GSTR-1. Each resolves its period first (two dates or a financial-year
// phrase), calls its command once and hands the model totals and a few top lines, never
// every line of a report. All four only read.
import { z } from 'zod';
import { invokeCommand } from '../frame/bridge';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';
import { type PeriodInput, type ReportPeriod, resolvePeriod } from './report-period';

export interface ReportLine {
  name: string;
  mainAmount?: number | null;
  subAmount?: number | null;
  [key: string]: unknown;
}

export interface BalanceSheetReport {
  from: string;
  to: string;
  rowCount: number;
  rows: ReportLine[];
}

export const balanceSheetTopLineCount = 10;

function lineSize(line: ReportLine): number {
  if (line.mainAmount != null) return Math.abs(line.mainAmount);
  if (line.subAmount != null) return Math.abs(line.subAmount);
  return 0;
}

// The largest lines by absolute amount (the main amount, else the sub amount), equal ones in
// the report's order.
export function balanceSheetTopLines(rows: readonly ReportLine[]): ReportLine[] {
  return rows
    .map((line) => ({ line, size: lineSize(line) }))
    .sort((a, b) => b.size - a.size)
    .slice(0, balanceSheetTopLineCount)
    .map(({ line }) => line);
}

export const gstr1Note = 'Voucher-derived GSTR-1 summary; not GST portal filing status.';

const periodInput = z.object({ from: z.string().optional(), to: z.string().optional(), financialYear: z.string().optional() });

// The report's command arguments for a period: the dates in a `params` record with the company.
const reportParams = (period: ReportPeriod, explode: boolean, run: ChatToolRun) => ({ params: { from: period.from, to: period.to, explode, company: run.company } });

const checkPeriod = (input: PeriodInput) => {
  resolvePeriod(input);
};

// A summary the command answers whole: passed on with the period's label.
function summaryTool(name: string, description: string, command: string, explode: boolean): ChatToolDefinition<PeriodInput> {
  return {
    name,
    description,
    inputSchema: periodInput,
    changes: false,
    check: checkPeriod,
    async execute(input, run) {
      const period = resolvePeriod(input);
      const summary = await invokeCommand<Record<string, unknown>>(command, reportParams(period, explode, run));
      return { ...summary, periodLabel: period.label };
    },
  };
}

export const trialBalanceSummaryTool = summaryTool(
  'get_trial_balance_summary',
  'Summarize Trial Balance for a period: totals, imbalance, and top debit/credit lines. Prefer financialYear or from/to as YYYYMMDD. Summary only — never dump every line.',
  'tally_get_trial_balance_summary',
  true,
);

export const profitAndLossSummaryTool = summaryTool(
  'get_profit_and_loss_summary',
  'Summarize Profit & Loss for a period: net profit (when detectable) and top lines by amount. Prefer financialYear or from/to as YYYYMMDD.',
  'tally_get_profit_and_loss_summary',
  false,
);

export const balanceSheetSummaryTool: ChatToolDefinition<PeriodInput> = {
  name: 'get_balance_sheet_summary',
  description:
    'Fetch Balance Sheet for a period and return a thin summary: row count + top lines by absolute amount (max 10). Prefer financialYear or from/to as YYYYMMDD.',
  inputSchema: periodInput,
  changes: false,
  check: checkPeriod,
  async execute(input, run) {
    const period = resolvePeriod(input);
    const report = await invokeCommand<BalanceSheetReport>('tally_get_balance_sheet', reportParams(period, false, run));
    return { from: report.from, to: report.to, rowCount: report.rowCount, topLines: balanceSheetTopLines(report.rows), periodLabel: period.label };
  },
};

export const gstr1SummaryTool: ChatToolDefinition<PeriodInput> = {
  name: 'get_gstr1_summary',
  description:
    'Summarize voucher-derived GSTR-1 for a period (B2B/B2CL/B2CS/CDNR/HSN counts + tax totals). This is NOT portal filing status — Tally has no HTTP GSTR-1 report, so figures are built from vouchers and may differ from on-screen GSTR-1. Returns summary only.',
  inputSchema: z.object({
    from: z.string().optional().describe('Start date YYYYMMDD'),
    to: z.string().optional().describe('End date YYYYMMDD'),
    financialYear: z.string().optional().describe('Indian FY label, e.g. "FY 2024-25"'),
  }),
  changes: false,
  check: checkPeriod,
  async execute(input, run) {
    const period = resolvePeriod(input);
    const summary = await invokeCommand<Record<string, unknown>>('tally_get_gstr1_summary', { from: period.from, to: period.to, company: run.company });
    return { ...summary, periodLabel: period.label, note: gstr1Note };
  },
};

export const reportTools: ChatToolDefinition[] = [trialBalanceSummaryTool, profitAndLossSummaryTool, balanceSheetSummaryTool, gstr1SummaryTool];
