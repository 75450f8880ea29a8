// The assistant's CSV import tools: inspect_import_file shows the model a file's headers, a
// few rows and the count, and import_to_tally runs the back end's dry run, shows the user
// the import card with its counts and findings, and imports only after the user confirms.
// Both act on the chat's company; the model never reads the whole file.
import { z } from 'zod';
import { invokeCommand } from '../frame/bridge';
import { confirmReviewCard, type ReviewDecision } from './approval';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';
import { csvFilter, openDialog, withChosenPath } from './chosen-path';

export const importEntityTypes = ['ledger', 'group', 'voucher'] as const;
export type ImportEntityType = (typeof importEntityTypes)[number];

export interface ImportLineError {
  row: number;
  message: string;
}

export interface ImportDryRunResult {
  entityType: ImportEntityType;
  totalRows: number;
  willCreate: number;
  willAlter: number;
  warningCount: number;
  errorCount: number;
  warnings: ImportLineError[];
  errors: ImportLineError[];
}

export interface ImportExecuteResult {
  entityType: ImportEntityType;
  created: number;
  altered: number;
  errors: number;
  lineErrors: ImportLineError[];
}

// What the pending import card shows; the card answers through `resolve`.
export interface ImportRequest {
  path: string;
  entityType: ImportEntityType;
  dryRun: ImportDryRunResult;
  resolve(decision: ReviewDecision): void;
}

export const openDialogCancelledText = 'User cancelled the open dialog.';
export const nothingSafeText = 'Dry-run found errors and nothing safe to create. Fix the CSV/mapping first.';
export const importCancelledText = 'User cancelled import.';

const openDialogCancelled = { cancelled: true, message: openDialogCancelledText } as const;

function chooseCsv(defaultPath?: string): Promise<string | null> {
  return openDialog({ filters: [csvFilter], ...(defaultPath ? { defaultPath } : {}) });
}

const previewCsv = (path: string) => invokeCommand('preview_csv', { path });

const inspectInput = z.object({
  path: z.string().optional().describe('Optional absolute path; if omitted, shows an Open dialog'),
});

export const inspectImportFileTool: ChatToolDefinition<z.infer<typeof inspectInput>> = {
  name: 'inspect_import_file',
  description:
    'Open a CSV via file dialog (or use a known path) and return headers + ≤5 sample rows + total row count. Use before proposing a column mapping for import_to_tally. Never ingest the full file into context.',
  inputSchema: inspectInput,
  changes: false,
  async execute({ path }) {
    const given = (path ?? '').trim();
    if (given === '') {
      const chosen = await chooseCsv();
      return chosen === null ? openDialogCancelled : previewCsv(chosen);
    }
    const previewed = await withChosenPath(given, previewCsv, chooseCsv);
    return previewed === null ? openDialogCancelled : previewed.value;
  },
};

const importInput = z.object({
  path: z.string().describe('Absolute path to the CSV (from inspect_import_file)'),
  entityType: z.enum(importEntityTypes),
  mapping: z
    .record(z.string(), z.string())
    .describe('Map CSV column header → tally field. Ledger/group: name, parent, opening_balance. Voucher: date, voucher_type, debit_ledger, credit_ledger, amount, narration, voucher_number.'),
  voucherType: z.string().optional().describe('Default voucher type when column is absent (e.g. Journal)'),
  confirm: z.boolean().optional().describe('Ignored — UI owns confirmation'),
});
type ImportInput = z.infer<typeof importInput>;

// The model maps CSV headers to import fields; the back end reads the other way round, from
// each field to the header that holds it. Two headers given for one field: the first counts.
export function fieldsByHeader(mapping: Record<string, string>): Record<string, string> {
  // Without a prototype: the field names come from the model, and "__proto__" is a name
  // like any other here.
  const fields: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const [header, field] of Object.entries(mapping)) {
    if (!Object.hasOwn(fields, field)) fields[field] = header;
  }
  return fields;
}

// The model's `confirm` is never read: only the user's click on the card confirms.
async function importCsv(input: ImportInput, run: ChatToolRun) {
  const path = input.path.trim();
  if (path === '') throw new Error('path is required');
  const params = { path, mapping: { fields: fieldsByHeader(input.mapping) }, entityType: input.entityType, voucherType: (input.voucherType ?? '').trim() || null };
  // The chat's company, for the dry run and the import alike: the sidebar may switch the
  // back end's company while the card waits.
  const company = run.company;
  const dryRun = await invokeCommand<ImportDryRunResult>('import_dryrun', { params, company });
  if (dryRun.errorCount > 0 && dryRun.willCreate === 0) return { cancelled: false, dryRun, imported: false, message: nothingSafeText };

  const pending = run.onImportPending;
  const decision = await confirmReviewCard({
    abortSignal: run.abortSignal,
    present: pending && ((resolve) => pending({ path, entityType: input.entityType, dryRun, resolve } satisfies ImportRequest)),
  });
  if (decision !== 'confirm') {
    run.onImportResult?.({ cancelled: true });
    return { cancelled: true, dryRun, message: importCancelledText };
  }
  const summary = await invokeCommand<ImportExecuteResult>('import_execute', { params: { ...params, confirm: true }, company });
  run.onImportResult?.(summary);
  return { cancelled: false, dryRun, imported: true, summary };
}

export const importToTallyTool: ChatToolDefinition<ImportInput> = {
  name: 'import_to_tally',
  description:
    'Dry-run then import a CSV into Tally as ledgers, groups, or balanced 2-line vouchers. UI confirms before any write. Mapping keys are CSV headers; values are tally fields (name/parent/opening_balance or date/debit_ledger/credit_ledger/amount/…). Returns counts only.',
  inputSchema: importInput,
  changes: true,
  execute: importCsv,
};

export const importTools: ChatToolDefinition[] = [inspectImportFileTool, importToTallyTool];
