// The assistant's two statement tools: extract_bank_statement reads the turn's attached
// statement through the sub-agent and saves its CSV; get_statement_artifact reads back the
// statement open in the mapping panel, with the user's mapping, and saves it again. Both
// write (the CSV and the statement record), so both wait for their approval cards.
import { z } from 'zod';
import type { ChatToolDefinition, ChatToolRun, TurnAttachment } from './chat-tools';
import {
  extractStatement,
  fileStem,
  incompleteText,
  isStatementArtifact,
  isStatementType,
  resaveStatementArtifact,
  saveStatementArtifact,
  type StatementExtraction,
  type StatementSummary,
  summarizeStatement,
} from '../statements/statement-extraction';

export const noAttachmentText = 'No file attachment on this turn. Ask the user to attach a bank or credit card statement PDF or image, then retry.';
export const noActiveStatementText = 'No active statement artifact. Ask the user to attach a bank or credit card statement and call extract_bank_statement first.';

// The attachment the tool reads: the first whose name is the given one, ignoring case, else
// the first.
export function pickAttachment(attachments: readonly TurnAttachment[], filename?: string | null): TurnAttachment | null {
  if (attachments.length === 0) return null;
  const wanted = (filename ?? '').trim().toLowerCase();
  return (wanted !== '' && attachments.find((file) => file.filename.toLowerCase() === wanted)) || attachments[0];
}

const shown = (value: string | null | undefined) => value ?? '(none)';

function artifactOf(summary: StatementSummary) {
  return { kind: 'statement_csv', path: summary.csvPath, company: summary.company };
}

export function extractionMessage(summary: StatementSummary): string {
  const ledgerKind = summary.docType === 'credit_card_statement' ? 'credit card ledger' : 'bank ledger';
  const base = summary.reconciliation.ok
    ? `Extracted ${summary.rowCount} rows (${summary.docType}) for company "${shown(summary.company)}". CSV artifact: ${shown(summary.csvPath)}. Mapping panel opened — user must pick ${ledgerKind} + counterparties. Then call get_statement_artifact before posting.`
    : `Extracted ${summary.rowCount} rows with ${summary.reconciliation.issues.length} reconciliation issue(s). CSV artifact: ${shown(summary.csvPath)}. Mapping panel opened.`;
  return 'incomplete' in summary && summary.incomplete ? `${base} ${incompleteText(summary.incomplete)}` : base;
}

// The first line that applies.
export function mappingMessage(summary: StatementSummary): string {
  const csv = shown(summary.csvPath);
  if (summary.readyToPost) {
    return `Ready to post ${summary.postableCount} mapped row(s) for company "${shown(summary.company)}" via account ledger "${summary.bankLedger}" (${summary.unmappedCount} unmapped, ${summary.skippedDuplicateCount} already in Tally skipped). Pass postableRows to post_bank_vouchers. CSV: ${csv}.`;
  }
  if ((summary.bankLedger ?? '').trim() !== '') {
    if (summary.postableCount === 0 && summary.skippedDuplicateCount > 0) {
      return `Nothing left to post — ${summary.skippedDuplicateCount} row(s) already in Tally (${summary.mappedCount} mapped). Override in the panel to post anyway. CSV: ${csv}.`;
    }
    if (summary.mappedCount === 0) return `No counterparties mapped yet (${summary.rowCount} rows). Map at least one row in the panel, then retry.`;
    return `Nothing left to post (${summary.mappedCount} mapped, already posted or empty). CSV: ${csv}.`;
  }
  return `Pick an account ledger in the panel first. Mapped ${summary.mappedCount}/${summary.rowCount}. CSV: ${csv}.`;
}

const extractInput = z.object({
  filename: z.string().optional().describe('Optional attachment filename when multiple files were attached'),
});

async function extractOnTurn(input: z.infer<typeof extractInput>, run: ChatToolRun) {
  const file = pickAttachment(run.attachments, input.filename);
  if (!file) throw new Error(noAttachmentText);
  const company = (run.company ?? '').trim();
  const artifact = await extractStatement(file, { abortSignal: run.abortSignal });
  if (!isStatementType(artifact.docType)) {
    run.onExtractionResult?.({ ...artifact, ...(company ? { company } : {}) });
    return { docType: artifact.docType, company: company || null, message: `Document classified as ${artifact.docType}. Statement mapping panel was not opened.` };
  }
  const prepared: StatementExtraction = { ...artifact, ...(company ? { company } : {}), bankLedger: null, ...(file.documentId ? { documentId: file.documentId } : {}) };
  const saved = await saveStatementArtifact(prepared, fileStem(file.filename));
  run.onExtractionResult?.(saved);
  const summary = summarizeStatement(saved);
  return { ...summary, artifact: artifactOf(summary), message: extractionMessage(summary) };
}

export const extractBankStatementTool: ChatToolDefinition<z.infer<typeof extractInput>> = {
  name: 'extract_bank_statement',
  description:
    'Extract transactions from an attached bank or credit-card statement PDF/image via a specialized sub-agent. Saves a CSV artifact under the app data dir and returns csvPath + company. Opens the mapping panel for bank_statement and credit_card_statement docs. After mapping, call get_statement_artifact to read the updated CSV path and counterparties.',
  inputSchema: extractInput,
  changes: true,
  async execute(input, run) {
    try {
      return await extractOnTurn(input, run);
    } catch (failure) {
      console.error('[extract_bank_statement] failed', failure);
      throw failure;
    }
  },
};

export const getStatementArtifactTool: ChatToolDefinition<Record<string, never>> = {
  name: 'get_statement_artifact',
  description:
    'Read the active statement mapping artifact for this chat (bank or credit card): csvPath on disk, company, selected account ledger (bankLedger field), each row\'s counterpartyLedger, and alreadyInTally / skippedDuplicateCount. Call this before post_bank_vouchers, or when the user says they finished mapping. Pass only postableRows — skipped duplicates are omitted unless the user overrode them.',
  inputSchema: z.object({}) as unknown as z.ZodType<Record<string, never>>,
  changes: true,
  async execute(_input, run) {
    const active = run.getActiveStatement?.() ?? null;
    if (!isStatementArtifact(active) || !isStatementType(active.docType)) return { active: false, message: noActiveStatementText };
    let artifact: StatementExtraction = active;
    if (artifact.csvPath) {
      artifact = await resaveStatementArtifact(artifact);
      run.onExtractionResult?.(artifact);
    }
    const summary = summarizeStatement(artifact);
    return { active: true, ...summary, artifact: artifactOf(summary), message: mappingMessage(summary) };
  },
};

export const statementTools: ChatToolDefinition[] = [extractBankStatementTool, getStatementArtifactTool];
