// The assistant's export tool: books-wide dumps go to a CSV file the user picks in a save
// dialog, never into the conversation. The back end reads TallyPrime and writes the file;
// the model reads only the file's metadata and a preview of at most five rows.
import { z } from 'zod';
import { invokeCommand } from '../frame/bridge';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';
import { csvFilter } from './chosen-path';
import { type ReportPeriod, resolvePeriod } from './report-period';

export const exportDataTypes = ['sales', 'purchases', 'receipts', 'payments', 'journals', 'all_vouchers', 'ledgers'] as const;
export type ExportDataType = (typeof exportDataTypes)[number];

const voucherTypesOf: Record<Exclude<ExportDataType, 'ledgers'>, string[] | null> = {
  sales: ['Sales'],
  purchases: ['Purchase'],
  receipts: ['Receipt'],
  payments: ['Payment'],
  journals: ['Journal'],
  all_vouchers: null,
};

export const previewRowLimit = 5;
export const saveDialogCancelledText = 'User cancelled the save dialog.';

export interface CsvExportResult {
  path: string;
  rowCount: number;
  columns: string[];
  byteSize: number;
  preview: string[][];
}

export type ExportWritten = CsvExportResult & { dataType: ExportDataType; from: string | null; to: string | null };
export type ExportOutcome = ExportWritten | { cancelled: true; message: string };

const exportInput = z.object({
  dataType: z.enum(exportDataTypes).describe('What to export'),
  from: z.string().nullish().describe('Start date YYYYMMDD (optional if financialYear set)'),
  to: z.string().nullish().describe('End date YYYYMMDD (optional if financialYear set)'),
  financialYear: z.string().nullish().describe('Indian FY label, e.g. "FY 2024-25" or "this financial year"'),
  company: z.string().nullish().describe('Optional company override; defaults to selected company'),
  columns: z.array(z.string()).nullish().describe('Optional column subset/order'),
  perItem: z.boolean().nullish().describe('One CSV row per line item (HSN/GST detail)'),
});
type ExportInput = z.infer<typeof exportInput>;

// The period of a voucher export (none for ledgers); throws the message the model reads.
function exportPeriod(input: ExportInput): ReportPeriod | null {
  return input.dataType === 'ledgers' ? null : resolvePeriod(input);
}

export function defaultExportName(dataType: ExportDataType, period: ReportPeriod | null): string {
  return period === null ? 'ledgers.csv' : `${dataType}_${period.from}_to_${period.to}.csv`;
}

async function exportToFile(input: ExportInput, run: ChatToolRun): Promise<ExportOutcome> {
  const period = exportPeriod(input);
  const destPath = await invokeCommand<string | null>('plugin:dialog|save', { options: { defaultPath: defaultExportName(input.dataType, period), filters: [csvFilter] } });
  if (typeof destPath !== 'string' || destPath === '') {
    const cancelled: ExportOutcome = { cancelled: true, message: saveDialogCancelledText };
    run.onExportResult?.(cancelled);
    return cancelled;
  }
  // The model's company, else the chat's: the back end's own may have moved since the turn began.
  const company = (input.company ?? '').trim() || run.company || null;
  const columns = input.columns ?? null;
  const written =
    period === null
      ? await invokeCommand<CsvExportResult>('tally_export_ledgers', { params: { company, columns, destPath } })
      : await invokeCommand<CsvExportResult>('tally_export_vouchers', {
          params: { from: period.from, to: period.to, company, voucherTypes: voucherTypesOf[input.dataType as keyof typeof voucherTypesOf], columns, destPath, perItem: input.perItem ?? false },
        });
  const outcome: ExportWritten = { ...written, preview: written.preview.slice(0, previewRowLimit), dataType: input.dataType, from: period?.from ?? null, to: period?.to ?? null };
  run.onExportResult?.(outcome);
  return outcome;
}

export const exportTallyDataTool: ChatToolDefinition<ExportInput> = {
  name: 'export_tally_data',
  description:
    'Export Tally data to a CSV file on disk via a Save dialog. Returns only file metadata + a ≤5-row preview — never the full dataset. Use for sales/purchases/receipts/payments/journals/all_vouchers/ledgers. Prefer financialYear like FY 2024-25 or from/to as YYYYMMDD. Set perItem true for HSN/line-item GST exports.',
  inputSchema: exportInput,
  changes: true,
  check(input) {
    exportPeriod(input);
  },
  execute: exportToFile,
};
