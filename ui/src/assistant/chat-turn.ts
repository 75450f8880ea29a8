// One turn of the assistant chat: the user's message is stored, the chat's history goes to
// the model with the company's system prompt and the tool set, the streamed answer and the
// tool calls are followed for at most eight steps, and the answer is stored with a record
// of what the tools did. A turn that is stopped or fails still stores what already
// happened, so the next turn's model knows what was written.
import { generateText, type ModelMessage, stepCountIs, streamText, type ToolSet } from 'ai';
import { invokeCommand } from '../frame/bridge';
import { cutText, errorText } from '../frame/text';
import { type ChatToolStep, isDeniedResult, type ReadTask, runsUnasked, type ToolApprovalRequest } from './approval';
import type { ChatAttachment, ChatMessage, ChatStore, MessageToolCalls } from './chat-store';
import { checkToolCalls } from './chat-store';
import { buildChatTools, type ChatToolCallbacks, type ChatToolContext, type ChatToolDefinition, chatToolRegistry, isGated, isReadOnly, resultCardTools, type TurnAttachment } from './chat-tools';
import { platformTextModel } from '../frame/platform-model';
import { buildChatSystemPrompt, type CompanyCurrency } from './system-prompt';

export const maxTurnSteps = 8;
export const priorToolResultsLimit = 4000;
export const stoppedText = '(Stopped)';
export const noResponseText = '(No response)';
export const recoveryRequest = 'The following tool calls already completed. Answer my previous question using only these results. Do not call any tools.';

export interface ChatTurnArgs extends ChatToolCallbacks {
  chatId: string;
  content: string;
  company: string;
  store: ChatStore;
  attachments?: TurnAttachment[];
  attachmentMeta?: ChatAttachment[];
  getActiveStatement?: () => unknown;
  getTurnDocumentIds?: () => string[];
  abortSignal?: AbortSignal;
  readTask?: ReadTask;
  onAssistantDelta?: (text: string) => void;
  onReasoningDelta?: (text: string) => void;
  onToolStep?: (steps: ChatToolStep[]) => void;
  onToolApprovalPending?: (request: ToolApprovalRequest) => void;
  onCsvImportPending?: (request: unknown) => void;
  onCsvImportResult?: (result: unknown) => void;
  // The tool set; the registry's when not given (suites hand in their own).
  tools?: readonly ChatToolDefinition[];
}

// ---- History -----------------------------------------------------------------------------

const attachmentGuidance =
  'To read or identify a file, call get_document with includeFullText true (it waits for extraction) — do not ask the user to classify it. Then: bank/card statement → extract_bank_statement; entity/legal audit evidence (incorporation, PAN, GST, minutes, ROC, DIR-8, MBP-1, AoA/MoA) → attach_audit_documents; expense receipts/invoices → attach_expense_documents.';

export function attachmentNote(attachments: readonly ChatAttachment[]): string {
  const files = attachments.map((file) => (file.documentId ? `${file.filename} (documentId: ${file.documentId})` : file.filename));
  return `[Attached file(s): ${files.join(', ')}. ${attachmentGuidance}]`;
}

type Entry = Record<string, unknown>;
const asEntry = (value: unknown): Entry => (value !== null && typeof value === 'object' ? (value as Entry) : {});
const listOrEmpty = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const orNull = (value: unknown): unknown => (value === undefined ? null : value);

function expenseFilingForModel(value: unknown): Entry {
  const filing = asEntry(value);
  if (filing.cancelled === true) return { cancelled: true, message: filing.message };
  const window = { from: orNull(filing.from), to: orNull(filing.to), windowSource: filing.windowSource, unmatched: listOrEmpty(filing.unmatched) };
  if (filing.attached !== true) return { attached: false, reason: filing.reason, ...window };
  const linkedDocumentIds = listOrEmpty(filing.results)
    .map(asEntry)
    .filter((result) => result.ok === true)
    .map((result) => result.documentId);
  return { attached: true, linked: filing.linked, skipped: filing.skipped, failed: filing.failed, ...window, linkedDocumentIds };
}

function auditFilingForModel(value: unknown): Entry {
  const filing = asEntry(value);
  if (filing.cancelled === true) return { cancelled: true, message: filing.message };
  if (filing.attached !== true) return { attached: false, reason: filing.reason, fyLabel: filing.fyLabel, unmatched: listOrEmpty(filing.unmatched) };
  return { attached: true, linked: filing.linked, skipped: filing.skipped, failed: filing.failed, fyLabel: filing.fyLabel, unmatched: listOrEmpty(filing.unmatched) };
}

// The "[Prior tool results]" block of a stored assistant message, or null when it recorded
// no tool results. The JSON is bounded so a long history of tool output stays affordable.
export function priorToolResults(toolCalls: MessageToolCalls | undefined): string | null {
  if (!toolCalls) return null;
  const entries: Entry[] = [
    ...(toolCalls.steps ?? []).map((step) => ({ tool: step.toolName, input: step.input, output: step.output, error: step.errorText, state: step.state })),
    ...(toolCalls.attachDocuments ?? []).map((filing) => ({ tool: 'attach_expense_documents', result: expenseFilingForModel(filing) })),
    ...(toolCalls.attachAuditDocuments ?? []).map((filing) => ({ tool: 'attach_audit_documents', result: auditFilingForModel(filing) })),
  ];
  if (entries.length === 0) return null;
  let json = JSON.stringify(entries);
  if (json.length > priorToolResultsLimit) json = `${cutText(json, priorToolResultsLimit - 1)}…`;
  return `[Prior tool results]\n${json}`;
}

// The model's messages for a chat's stored messages, oldest first. File contents are never
// sent: the model reaches them through the tools.
export function toModelHistory(messages: readonly ChatMessage[]): ModelMessage[] {
  const history: ModelMessage[] = [];
  for (const message of messages) {
    if (message.role === 'user') {
      const files = message.toolCalls?.attachments ?? [];
      const note = files.length > 0 ? attachmentNote(files) : null;
      const text = note === null ? message.content : message.content.trim() === '' ? note : `${message.content}\n\n${note}`;
      if (text.trim() !== '') history.push({ role: 'user', content: text });
    } else if (message.role === 'assistant') {
      const block = priorToolResults(message.toolCalls);
      const answer = message.content.trim();
      const text = block === null ? message.content : answer === '' ? block : `${answer}\n\n${block}`;
      if (text.trim() !== '') history.push({ role: 'assistant', content: text });
    }
  }
  return history;
}

// ---- The turn ----------------------------------------------------------------------------

const statementTypes = new Set(['bank_statement', 'credit_card_statement']);
const finishedStates = new Set(['output-available', 'output-denied', 'output-error']);

interface Collected {
  exports: unknown[];
  companyImports: unknown[];
  extractions: unknown[];
  voucherTables: unknown[];
  postings: unknown[];
  expenseFilings: unknown[];
  auditFilings: unknown[];
}

const notCancelled = (value: unknown) => asEntry(value).cancelled !== true;

// The record stored with the assistant's message, member by member, each only when it has
// something that passes the store's checks.
function toolCallsRecord(reasoning: string, collected: Collected, steps: ChatToolStep[]): MessageToolCalls | undefined {
  const record: Record<string, unknown> = {
    reasoning: reasoning.trim(),
    exports: collected.exports.filter(notCancelled),
    companyImports: collected.companyImports.filter(notCancelled),
    extractions: collected.extractions.filter((entry) => statementTypes.has(asEntry(entry).docType as string)),
    queryVoucherTables: collected.voucherTables.map((table) => ({ ...asEntry(table), vouchers: [] })),
    postVouchers: collected.postings.filter(notCancelled),
    attachDocuments: collected.expenseFilings.filter(notCancelled),
    attachAuditDocuments: collected.auditFilings.filter(notCancelled),
    steps: steps.filter((step) => !resultCardTools.has(step.toolName)),
  };
  return checkToolCalls(record);
}

function fallbackText(record: MessageToolCalls | undefined, finishReason: string | undefined, endedSteps: number): string {
  if (record?.exports) return 'Export ready.';
  if (record?.companyImports?.some((outcome) => outcome.installed === true)) return 'Company installed.';
  if (record?.extractions) return 'Statement extracted.';
  if (record?.postVouchers) return 'Vouchers posted.';
  if (record?.attachDocuments) return 'Documents attached.';
  if (record?.attachAuditDocuments) return 'Documents filed on the audit checklist.';
  if (record?.steps) {
    const names = record.steps.map((step) => String(step.toolName)).join(', ');
    return `Tools finished (${names}) but the model returned no text (finishReason=${finishReason ?? 'unknown'}, steps=${endedSteps}).`;
  }
  return noResponseText;
}

async function companyCurrency(company: string): Promise<CompanyCurrency> {
  try {
    const details = await invokeCommand<{ currencyName?: string | null; currencyLabel?: string | null } | null>('tally_get_company_details', { company });
    return { currencyName: details?.currencyName ?? null, currencyLabel: details?.currencyLabel ?? null };
  } catch (failure) {
    console.warn('[chat] company details unavailable', failure);
    return {};
  }
}

class TurnFailure extends Error {}

export async function runChatTurn(args: ChatTurnArgs): Promise<ChatMessage> {
  const { chatId, store, abortSignal } = args;
  const company = args.company.trim() === '' ? null : args.company.trim();
  const attachments = args.attachments ?? [];
  const stopped = () => abortSignal?.aborted === true;

  // 1. The user's message, with its files as records, each carrying its own document id.
  const fileRecords: ChatAttachment[] =
    args.attachmentMeta ??
    attachments.map((file) => ({ filename: file.filename, mediaType: file.mediaType, ...(file.documentId ? { documentId: file.documentId } : {}) }));
  await store.addMessage(chatId, { role: 'user', content: args.content, ...(fileRecords.length > 0 ? { toolCalls: { attachments: fileRecords } } : {}) });

  // 2. and 3.
  const history = toModelHistory(await store.getMessages(chatId));
  const model = await platformTextModel();

  // 4. The tool set and the step map, kept in the order the calls began.
  const definitions = args.tools ?? chatToolRegistry;
  const readOnlyTools = new Set(definitions.filter(isReadOnly).map((definition) => definition.name));
  const steps = new Map<string, ChatToolStep>();
  const reportSteps = () => args.onToolStep?.([...steps.values()].filter((step) => !resultCardTools.has(step.toolName)).map((step) => ({ ...step })));
  const updateStep = (toolCallId: string, toolName: string, change: (step: ChatToolStep | undefined) => Partial<ChatToolStep>) => {
    const known = steps.get(toolCallId);
    steps.set(toolCallId, { ...(known ?? { toolCallId, toolName, input: undefined, state: 'input-available' }), ...change(known) });
    reportSteps();
  };

  const collected: Collected = { exports: [], companyImports: [], extractions: [], voucherTables: [], postings: [], expenseFilings: [], auditFilings: [] };
  const collect = (list: unknown[], forward?: (value: unknown) => void) => (value: unknown) => {
    list.push(value);
    forward?.(value);
  };
  const context: ChatToolContext = {
    company,
    attachments,
    getActiveStatement: args.getActiveStatement,
    getTurnDocumentIds: args.getTurnDocumentIds ?? (() => attachments.flatMap((file) => (file.documentId ? [file.documentId] : []))),
    readTask: args.readTask,
    abortSignal,
    onToolApprovalPending: args.onToolApprovalPending,
    onToolApprovalResolved: ({ toolCallId, toolName, decision }) =>
      updateStep(toolCallId, toolName, () =>
        decision === 'deny' ? { state: 'output-denied', output: { denied: true, message: `User denied ${toolName}.` } } : { state: 'input-available' },
      ),
    onExportResult: collect(collected.exports, args.onExportResult),
    onCompanyImportPending: args.onCompanyImportPending,
    onCompanyImportResult: collect(collected.companyImports, args.onCompanyImportResult),
    onImportPending: args.onCsvImportPending,
    onImportResult: args.onCsvImportResult,
    onExtractionResult: collect(collected.extractions, args.onExtractionResult),
    onVoucherTable: collect(collected.voucherTables, args.onVoucherTable),
    onPostVouchersPending: args.onPostVouchersPending,
    onPostVouchersResult: collect(collected.postings, args.onPostVouchersResult),
    onAttachDocumentsProgress: args.onAttachDocumentsProgress,
    onAttachDocumentsPending: args.onAttachDocumentsPending,
    onAttachDocumentsResult: collect(collected.expenseFilings, args.onAttachDocumentsResult),
    onAttachAuditDocumentsProgress: args.onAttachAuditDocumentsProgress,
    onAttachAuditDocumentsPending: args.onAttachAuditDocumentsPending,
    onAttachAuditDocumentsResult: collect(collected.auditFilings, args.onAttachAuditDocumentsResult),
  };
  const tools: ToolSet = buildChatTools(context, definitions);

  // 5. and 6.
  let currency: CompanyCurrency = {};
  if (company !== null) {
    try {
      await invokeCommand('tally_set_company', { company });
    } catch (failure) {
      throw new TurnFailure(errorText(failure));
    }
    currency = await companyCurrency(company);
  }
  const system = buildChatSystemPrompt(company, currency);

  let answer = '';
  let reasoning = '';
  let rememberedError: unknown = null;
  let finishReason: string | undefined;
  let endedSteps = 0;

  // What a stopped or failed turn keeps: the text so far, a closing line, and the steps and
  // results that already happened.
  const storeInterrupted = async (closing: string) => {
    const done = [...steps.values()].filter((step) => finishedStates.has(step.state));
    const record = toolCallsRecord(reasoning, collected, done);
    const text = answer.trim() === '' ? closing : `${answer.trim()}\n\n${closing}`;
    return store.addMessage(chatId, { role: 'assistant', content: text, ...(record ? { toolCalls: record } : {}) });
  };
  const fail = async (message: string): Promise<never> => {
    const happened = answer.trim() !== '' || [...steps.values()].some((step) => finishedStates.has(step.state)) || Object.values(collected).some((list) => list.length > 0);
    if (happened) {
      try {
        await storeInterrupted(`(Failed: ${message})`);
      } catch (failure) {
        console.error('[chat] could not store the failed turn', failure);
      }
    }
    throw new TurnFailure(message);
  };

  // 7. to 9.
  try {
    const result = streamText({
      model,
      system,
      messages: history,
      tools,
      toolChoice: 'auto',
      stopWhen: stepCountIs(maxTurnSteps),
      abortSignal,
      onError: ({ error }) => {
        console.error('[chat] streamText onError', error);
        rememberedError ??= error;
      },
    });
    for await (const part of result.fullStream) {
      switch (part.type) {
        case 'text-delta':
          answer += part.text;
          args.onAssistantDelta?.(answer);
          break;
        case 'reasoning-delta':
          reasoning += part.text;
          args.onReasoningDelta?.(reasoning);
          break;
        case 'tool-call': {
          const initial = isGated(part.toolName) && !runsUnasked(part.toolName, readOnlyTools.has(part.toolName)) && Object.hasOwn(tools, part.toolName) ? 'approval-requested' : 'input-available';
          updateStep(part.toolCallId, part.toolName, (known) => ({ input: part.input, state: known?.state ?? initial }));
          break;
        }
        case 'tool-result':
          updateStep(part.toolCallId, part.toolName, () =>
            isDeniedResult(part.output) ? { state: 'output-denied', output: part.output } : { state: 'output-available', output: part.output },
          );
          break;
        case 'tool-error':
          updateStep(part.toolCallId, part.toolName, () => ({ state: 'output-error', errorText: errorText(part.error) }));
          break;
        case 'finish-step':
          endedSteps += 1;
          finishReason = part.finishReason;
          break;
        case 'finish':
          finishReason = part.finishReason;
          break;
        case 'error':
          console.error('[chat] stream error part', part.error);
          rememberedError ??= part.error;
          break;
        default:
          break;
      }
    }
  } catch (failure) {
    if (!stopped()) {
      console.error('[chat] fullStream threw', failure);
      return fail(errorText(failure));
    }
  }

  // 10. Stopped by the user: only this turn's own signal counts.
  if (stopped()) return storeInterrupted(stoppedText);

  // 11.
  if (rememberedError !== null && answer.trim() === '') return fail(`Model stream failed after tools: ${errorText(rememberedError)}`);

  // 12. Recovery: the tools ran but the model said nothing.
  const allSteps = [...steps.values()];
  if (answer.trim() === '' && allSteps.some((step) => finishedStates.has(step.state))) {
    console.warn('[chat] empty text after tools — running recovery generateText', {
      endedSteps,
      finishReason,
      reasoningLength: reasoning.length,
      steps: allSteps.map((step) => ({ tool: step.toolName, state: step.state, output: cutText(JSON.stringify(step.output) ?? '', 200) })),
    });
    const results = allSteps.map((step) => ({ toolName: step.toolName, input: step.input, output: step.output, errorText: step.errorText, state: step.state }));
    try {
      const recovery = await generateText({
        model,
        system,
        messages: [...history, { role: 'user', content: `${recoveryRequest}\n\n\`\`\`json\n${JSON.stringify(results, null, 2)}\n\`\`\`` }],
        abortSignal,
      });
      answer = recovery.text.trim();
      if (answer !== '') args.onAssistantDelta?.(answer);
    } catch (failure) {
      if (stopped()) return storeInterrupted(stoppedText);
      console.error('[chat] recovery generateText failed', failure);
      rememberedError ??= failure;
    }
    if (rememberedError !== null && answer === '') return fail(`Model stream failed after tools: ${errorText(rememberedError)}`);
  }

  // 13. to 15.
  const record = toolCallsRecord(reasoning, collected, allSteps);
  let text = answer;
  if (answer.trim() === '') {
    text = fallbackText(record, finishReason, endedSteps);
    console.warn('[chat] empty assistant text', {
      fallback: text,
      finishReason,
      endedSteps,
      steps: allSteps.length,
      reasoningLength: reasoning.length,
      reasoning: cutText(reasoning, 400),
      error: rememberedError === null ? null : errorText(rememberedError),
    });
  }
  return store.addMessage(chatId, { role: 'assistant', content: text, ...(record ? { toolCalls: record } : {}) });
}
