// The assistant's tool set. Each tool is a definition in the registry: its name, the
// description and input schema the model sees, whether it changes anything, and the step
// that runs it. `buildChatTools` turns the registry into the set one turn offers the model,
// every tool except the review-card ones behind the approval gate. The tools themselves
// are added by the features that own them, in the order the model should see them.
import { type Tool, tool, type ToolSet } from 'ai';
import type { z } from 'zod';
import { approvalTitle, awaitToolApproval, deniedResult, type ReadTask, reviewCardTools, type ApprovalContext } from './approval';

// A file of this turn's message. `documentId` is set when the file was stored as a document.
export interface TurnAttachment {
  filename: string;
  mediaType: string;
  dataBase64: string;
  documentId?: string | null;
}

// What the host hears of the tools that leave a result card or wait for a review card. Every
// callback is optional; a review-card tool without its pending callback has no presenter.
export interface ChatToolCallbacks {
  onExportResult?: (result: unknown) => void;
  onCompanyImportPending?: (request: unknown) => void;
  onCompanyImportResult?: (result: unknown) => void;
  onImportPending?: (request: unknown) => void;
  onImportResult?: (result: unknown) => void;
  onExtractionResult?: (result: unknown) => void;
  onVoucherTable?: (table: unknown) => void;
  onPostVouchersPending?: (request: unknown) => void;
  onPostVouchersResult?: (result: unknown) => void;
  onAttachDocumentsProgress?: (progress: unknown) => void;
  onAttachDocumentsPending?: (request: unknown) => void;
  onAttachDocumentsResult?: (result: unknown) => void;
  onAttachAuditDocumentsProgress?: (progress: unknown) => void;
  onAttachAuditDocumentsPending?: (request: unknown) => void;
  onAttachAuditDocumentsResult?: (result: unknown) => void;
}

export interface ChatToolContext extends ChatToolCallbacks, ApprovalContext {
  // The turn's company, trimmed; null when the chat has none. Tools act on this company and
  // never on whatever the back end last had set, which may change while a card waits.
  company: string | null;
  attachments: TurnAttachment[];
  getActiveStatement?: () => unknown;
  getTurnDocumentIds?: () => string[];
  // Reads a task for the title of a confirm_task_match card.
  readTask?: ReadTask;
}

// What a tool's step receives besides its input.
export interface ChatToolRun extends ChatToolContext {
  toolCallId: string;
}

export interface ChatToolDefinition<Input = unknown> {
  name: string;
  description: string;
  inputSchema: z.ZodType<Input>;
  // False only for a tool that reads and changes nothing, in TallyPrime, the document store,
  // the platform or on disk. A tool that says nothing counts as one that changes things.
  changes?: boolean;
  // Checks the input and the turn (a tool that needs the chat's company) before anything is
  // asked or run; a failure throws the message the model reads, and no approval card shows
  // for a call that could not run.
  check?(input: Input, run: ChatToolContext): void;
  execute(input: Input, run: ChatToolRun): Promise<unknown>;
}

// The tools whose outcomes are shown as result cards rather than as steps.
export const resultCardTools: ReadonlySet<string> = new Set([
  'export_tally_data',
  'create_company_from_folder',
  'extract_bank_statement',
  'post_bank_vouchers',
  'attach_expense_documents',
  'attach_audit_documents',
  'import_to_tally',
]);

export function isReadOnly(definition: Pick<ChatToolDefinition, 'changes'>): boolean {
  return definition.changes === false;
}

// The order the model sees the tools in, whatever order their features register them.
export const chatToolOrder: readonly string[] = [
  'list_ledgers',
  'get_ledger_transactions',
  'export_tally_data',
  'query_vouchers',
  'inspect_tally_folder',
  'create_company_from_folder',
  'extract_bank_statement',
  'get_statement_artifact',
  'post_bank_vouchers',
  'read_tdl_reference',
  'tally_xml',
  'delete_voucher',
  'search_documents',
  'get_document',
  'list_documents_for_voucher',
  'suggest_document_matches',
  'attach_document',
  'list_groups',
  'get_group_transactions',
  'attach_expense_documents',
  'get_gstr1_summary',
  'get_trial_balance_summary',
  'get_profit_and_loss_summary',
  'get_balance_sheet_summary',
  'get_ledger_settings',
  'get_gst_defaults',
  'save_ledger',
  'record_journal',
  'inspect_import_file',
  'import_to_tally',
  'get_audit_checklist',
  'mark_audit_item',
  'attach_audit_documents',
  'list_tasks',
  'get_task',
  'rematch_tasks',
  'confirm_task_match',
  'record_payable',
  'undo_payable',
  'resolve_task',
];

const orderIndex = new Map(chatToolOrder.map((name, index) => [name, index]));

// The definitions in the model's order; a tool the order does not name comes after, in the
// order given.
export function inToolOrder<T extends Pick<ChatToolDefinition, 'name'>>(definitions: readonly T[]): T[] {
  const place = (definition: T) => orderIndex.get(definition.name) ?? chatToolOrder.length;
  return [...definitions].sort((a, b) => place(a) - place(b));
}

// The chat's tools in the order the model sees them. Each feature's module adds its own
// (chat-tool-set.ts brings them all in).
export const chatToolRegistry: ChatToolDefinition[] = [];

export function registerChatTools(...definitions: ChatToolDefinition[]): void {
  for (const definition of definitions) {
    if (chatToolRegistry.some((known) => known.name === definition.name)) throw new Error(`chat tool ${definition.name} is registered twice`);
    chatToolRegistry.push(definition);
  }
  const ordered = inToolOrder(chatToolRegistry);
  chatToolRegistry.splice(0, chatToolRegistry.length, ...ordered);
}

// The company a tool acts on: the turn's, else (a chat without one) what the model passed.
export function toolCompany(given: string | null | undefined, run: Pick<ChatToolContext, 'company'>): string {
  return (run.company ?? '').trim() || (given ?? '').trim();
}

// Whether a call of the tool goes through the approval gate.
export function isGated(name: string): boolean {
  return !reviewCardTools.has(name);
}

// The set of one turn: the definitions as the model's tools in the model's order, each gated
// one waiting for its decision before it runs. A denied call answers the denied result without running.
export function buildChatTools(context: ChatToolContext, definitions: readonly ChatToolDefinition[] = chatToolRegistry): ToolSet {
  // Without a prototype: the model names the tool it calls, and a name such as "toString"
  // must find nothing here.
  const tools: Record<string, Tool> = Object.create(null) as Record<string, Tool>;
  for (const definition of inToolOrder(definitions)) {
    const readOnly = isReadOnly(definition);
    const gated = isGated(definition.name);
    tools[definition.name] = tool({
      description: definition.description,
      inputSchema: definition.inputSchema,
      execute: async (input: unknown, { toolCallId }: { toolCallId: string }) => {
        definition.check?.(input, context);
        if (gated) {
          const title = await approvalTitle(definition.name, input, context.readTask);
          const decision = await awaitToolApproval(context, { toolCallId, toolName: definition.name, title, input, readOnly, company: context.company });
          if (decision === 'deny') return deniedResult(definition.name);
        }
        return definition.execute(input, { ...context, toolCallId });
      },
    } as Tool);
  }
  return tools;
}
