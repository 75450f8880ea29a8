// The rule agent run: a tool-calling model loop on one rule task that follows the task's
// rule until it proposes an entry, asks the user, closes the task, records the purchase, or
// fails. The loop is ours, one model call per step: we run the tools, the approval gates and
// the automatic refusals ourselves, so the stored conversation holds exactly the shapes the
// platform keeps, an approved write to TallyPrime runs at most once, and every model call
// counts towards the 25 steps.
import { type LanguageModel, type ModelMessage, streamText, tool as modelTool, type ToolSet } from 'ai';
import { addLedgerToList, ensureLedgersFresh } from '../books/ledger-list';
import { getDocument } from '../documents/document-client';
import { appLog } from '../frame/app-log';
import { invokeCommand } from '../frame/bridge';
import { newUuidV4, nowIso } from '../frame/ids';
import { cutText, errorText } from '../frame/text';
import { platformTextModel } from '../frame/platform-model';
import { type AgentRunEnd, agentRunStart } from '../tasks/agent-runs';
import { knownTask, logTaskEvent, newerTask, taskGet, taskUpdateDetail, timeValue } from '../tasks/task-store';
import type { TaskDetail, TaskRecord } from '../tasks/task-types';
import {
  type AgentMessage,
  announceProposal,
  type ApprovalRequestPart,
  approvalResponses,
  assistantParts,
  type AssistantPart,
  ConversationChangedError,
  dispatchThreadChanged,
  firstProposal,
  loadConversation,
  pendingProposals,
  pendingQuestion,
  resultIds,
  saveConversation,
  type ToolCallPart,
  type ToolOutput,
  type ToolPart,
  toolCalls,
} from './agent-conversation';
import { agentInstructions, documentMessage } from './agent-instructions';
import { claimHolder, type ClaimResult, claimSending, heldByThisPage, runHolder, sendingEventKind } from './approval-claims';
import './agent-tool-set';
import {
  agentToolGate,
  type AgentToolDefinition,
  type AgentToolRun,
  announcePurchaseRecorded,
  askUser,
  effectiveTools,
  type GateAnswer,
  gatedTools,
  isUnreachable,
  notRunText,
  purchaseTools,
  type RecordedPurchase,
  tallyWriterTools,
  unreachableText,
} from './agent-tools';
import { rulePurchaseRecorder } from './purchase-recorder';
import { appendLiveDelta, appendLiveItem, changeLiveEntry, changeLiveTool, closeLiveEntry, endLiveStreaming, isRunning, markLiveSaved, openLiveEntry } from './live-activity';
import { agentToolSettings, rulesOfCompany } from './rules-client';

export type AgentTrigger = 'new' | 'run' | 'restart' | 'reply' | 'approve' | 'reject' | 'retry';

export const maxAgentSteps = 25;
export const stillRunningText = 'The agent is still running.';
export const notRuleTaskText = 'This task is not handled by a rule.';
export const noQuestionText = 'The agent stopped without a question. Reply to continue.';
export const markNotSavedText = 'Could not save the task before writing; nothing was sent to Tally.';
export const notSentAgainText =
  'Not sent again: an earlier attempt to write this entry was cut off before Tally answered, so it may already be in Tally. Check with find_vouchers before proposing it again.';
export const recordedReplyModel = { provider: 'vorlan-sablewick', modelId: 'app-recorded-reply' } as const;

export interface RunOptions {
  task?: TaskRecord;
  messages?: AgentMessage[];
  trigger?: AgentTrigger;
  // When the user's action began (milliseconds), for the timing lines.
  startedAt?: number;
}

interface RunState {
  tallyDown: string | null;
  responseMessages: AgentMessage[];
  recorded: { message: string; settled: Promise<void> }[];
  closed: boolean;
  startedAt: number;
}

// ---- The task -----------------------------------------------------------------------------

// The task as the store holds it now: other tabs and computers of the organization work on
// the same tasks, so a copy this page kept may be old.
async function currentTask(taskId: string): Promise<TaskRecord | null> {
  return taskGet(taskId);
}

// Writes `fields` into the rule task's detail as the store holds it now (read just before), so
// what another tab or computer wrote meanwhile stays; a task that is no rule task any more, or
// that `still` no longer fits, is left alone (null).
export async function updatePhase(taskId: string, fields: TaskDetail, still?: (task: TaskRecord) => boolean): Promise<TaskRecord | null> {
  const task = await currentTask(taskId);
  if (!task || task.type !== 'handle_document' || (still && !still(task))) return null;
  return taskUpdateDetail(taskId, { ...(task.detail ?? {}), ...fields });
}

// A run that stops without failing the task: another run (in another tab or on another
// computer) holds the task's conversation or the entry it would send.
export class RunStoppedError extends Error {}

export const sendingElsewhereText =
  'Another window or computer is sending this approved entry to Tally, so this run stopped and sent nothing. The task shows the result once that run is done.';
export const movedOnText = 'The task moved on in another window or on another computer, so this run stopped and sent nothing.';
// How long a claim to send an entry without a stored outcome counts as a run still at work;
// past it the sending counts as cut off (and is never sent again).
export const sendingHoldMs = 10 * 60 * 1000;

const working = { phase: 'working', question: null, proposal: null, error: null };

// ---- Company facts ------------------------------------------------------------------------

const currencies = new Map<string, string>();

export async function baseCurrency(company: string): Promise<string> {
  const known = currencies.get(company);
  if (known) return known;
  const details = await invokeCommand<{ currencyName?: string | null } | null>('tally_get_company_details', { company });
  const name = (details?.currencyName ?? '').trim();
  if (name === '') return 'INR';
  currencies.set(company, name);
  return name;
}

// For suites: a window opened afresh.
export function forgetAgentRunMemory(): void {
  currencies.clear();
}

async function intakeOf(documentId: string): Promise<{ sender?: string | null; subject?: string | null } | null> {
  try {
    return await invokeCommand('intake_item_for_document', { documentId });
  } catch (failure) {
    console.warn('[agent] could not read the e-mail of the document', errorText(failure));
    return null;
  }
}

export async function buildDocumentMessage(task: TaskRecord, company: string, currency: string): Promise<string> {
  const documentId = task.documentId;
  if (!documentId) throw new Error('This task has no document.');
  const [layout, document, intake] = await Promise.all([
    invokeCommand<{ markdown?: string | null; method?: string | null } | null>('document_layout_markdown', { id: documentId }),
    getDocument(documentId),
    intakeOf(documentId),
  ]);
  return documentMessage({
    company,
    currency,
    documentId,
    filename: document?.filename ?? null,
    sender: intake?.sender ?? null,
    subject: intake?.subject ?? null,
    fields: document?.fields ?? null,
    markdown: layout?.markdown ?? '',
    method: layout?.method ?? null,
  });
}

// ---- Messages for the model ----------------------------------------------------------------

// The conversation as the model reads it: approval requests and answers are ours, not the
// model's, and leave the prompt.
export function modelMessages(messages: readonly AgentMessage[]): ModelMessage[] {
  const prompt: ModelMessage[] = [];
  for (const message of messages) {
    if (message.role === 'system') continue;
    if (message.role === 'user') {
      prompt.push({ role: 'user', content: message.content });
    } else if (message.role === 'assistant') {
      if (typeof message.content === 'string') {
        prompt.push({ role: 'assistant', content: message.content });
        continue;
      }
      const parts = message.content.filter((part) => part.type !== 'tool-approval-request');
      if (parts.length > 0) prompt.push({ role: 'assistant', content: parts as never });
    } else {
      const results = message.content.filter((part) => part.type === 'tool-result');
      if (results.length > 0) prompt.push({ role: 'tool', content: results as never });
    }
  }
  return prompt;
}

// An assistant message of the model client in the stored shapes.
function storedAssistant(message: ModelMessage): AssistantPart[] {
  if (message.role !== 'assistant') return [];
  if (typeof message.content === 'string') return message.content === '' ? [] : [{ type: 'text', text: message.content }];
  const parts: AssistantPart[] = [];
  for (const part of message.content) {
    if (part.type === 'text' && part.text !== '') parts.push({ type: 'text', text: part.text });
    else if (part.type === 'reasoning' && part.text !== '') parts.push({ type: 'reasoning', text: part.text });
    else if (part.type === 'tool-call') parts.push({ type: 'tool-call', toolCallId: part.toolCallId, toolName: part.toolName, input: part.input });
  }
  return parts;
}

function storedResults(message: ModelMessage): Map<string, ToolOutput> {
  const results = new Map<string, ToolOutput>();
  if (message.role !== 'tool') return results;
  for (const part of message.content) if (part.type === 'tool-result') results.set(part.toolCallId, part.output as ToolOutput);
  return results;
}

// The model that answers a step once a purchase was recorded: it streams the recorded
// messages as its text and stops, without a request.
export function recordedReply(text: string): LanguageModel {
  const usage = { inputTokens: { total: 0, noCache: 0, cacheRead: 0, cacheWrite: 0 }, outputTokens: { total: 0, text: 0, reasoning: 0 } };
  const parts = [
    { type: 'stream-start', warnings: [] },
    { type: 'response-metadata', modelId: recordedReplyModel.modelId },
    { type: 'text-start', id: 'recorded' },
    { type: 'text-delta', id: 'recorded', delta: text },
    { type: 'text-end', id: 'recorded' },
    { type: 'finish', finishReason: { unified: 'stop', raw: 'stop' }, usage },
  ];
  return {
    specificationVersion: 'v3',
    provider: recordedReplyModel.provider,
    modelId: recordedReplyModel.modelId,
    supportedUrls: {},
    doGenerate: async () => {
      throw new Error('The recorded reply only streams.');
    },
    doStream: async () => ({
      stream: new ReadableStream({
        start(controller) {
          for (const part of parts) controller.enqueue(part);
          controller.close();
        },
      }),
    }),
  } as unknown as LanguageModel;
}

// ---- One run --------------------------------------------------------------------------------

interface RunContext {
  taskId: string;
  company: string;
  runId: string;
  task: TaskRecord;
  state: RunState;
  options: RunOptions;
  model: LanguageModel;
  instructions: string;
  tools: Map<string, AgentToolDefinition>;
  modelTools: ToolSet;
}

function outputOf(value: unknown): ToolOutput {
  return typeof value === 'string' ? { type: 'text', value } : { type: 'json', value: (value ?? null) as never };
}

// A stored outcome as the live tool item shows it.
function liveResult(output: ToolOutput): { state: 'output-error' | 'output-available' | 'output-denied'; errorText?: string; output?: unknown } {
  if (output.type === 'execution-denied') return { state: 'output-denied', errorText: output.reason };
  if (output.type === 'error-text') return { state: 'output-error', errorText: output.value };
  if (output.type === 'error-json') return { state: 'output-error', errorText: JSON.stringify(output.value) };
  return { state: 'output-available', output: output.value };
}

function noteUnreachable(state: RunState, text: string): void {
  if (state.tallyDown === null && isUnreachable(text)) state.tallyDown = text;
}

function toolRun(context: RunContext, toolCallId: string): AgentToolRun {
  return {
    company: context.company,
    taskId: context.taskId,
    task: newerTask(context.task, knownTask(context.taskId)) ?? context.task,
    runId: context.runId,
    toolCallId,
    recordPurchase: (entry) => recordPurchase(context, entry),
    markClosed: () => {
      context.state.closed = true;
    },
  };
}

// A tool's step as the model gets it back: refused at once while TallyPrime is known to be
// away; an unreachable error remembers that TallyPrime is away.
async function runTool(context: RunContext, call: ToolCallPart): Promise<ToolOutput> {
  const key = context.taskId;
  const definition = context.tools.get(call.toolName);
  const fail = (text: string): ToolOutput => {
    changeLiveTool(key, call.toolCallId, { state: 'output-error', errorText: text });
    return { type: 'error-text', value: text };
  };
  if (context.state.tallyDown !== null) return fail(notRunText);
  if (!definition?.execute) return fail(`Unknown tool: ${call.toolName}`);
  const parsed = definition.inputSchema.safeParse(call.input);
  if (!parsed.success) return fail(`Invalid input for ${call.toolName}: ${parsed.error.message}`);
  try {
    const value: unknown = await definition.execute(parsed.data, toolRun(context, call.toolCallId));
    changeLiveTool(key, call.toolCallId, { state: 'output-available', output: value });
    return outputOf(value);
  } catch (failure) {
    const text = errorText(failure);
    noteUnreachable(context.state, text);
    return fail(text);
  }
}

interface Gated {
  request: ApprovalRequestPart;
  // The automatic refusal's answer and denied result; none when the user is asked.
  refusal: ToolPart[];
}

// The approval gate of a writing tool: mark_task_done always asks; the others are refused
// while TallyPrime is away, else their check answers. A check that finds TallyPrime away
// refuses with the unreachable text; any other failure of a check fails the run.
async function gate(context: RunContext, call: ToolCallPart): Promise<Gated> {
  const definition = context.tools.get(call.toolName);
  const check = agentToolGate(call.toolName);
  let answer: GateAnswer = askUser;
  if (call.toolName !== 'mark_task_done') {
    if (context.state.tallyDown !== null) {
      answer = { kind: 'deny', reason: unreachableText };
    } else if (definition && check) {
      const parsed = definition.inputSchema.safeParse(call.input);
      try {
        answer = parsed.success ? await check(parsed.data, toolRun(context, call.toolCallId)) : { kind: 'deny', reason: `Fix before proposing: ${parsed.error.message}` };
      } catch (failure) {
        const text = errorText(failure);
        if (!isUnreachable(text)) throw failure;
        noteUnreachable(context.state, text);
        answer = { kind: 'deny', reason: unreachableText };
      }
    }
  }
  const approvalId = newUuidV4();
  if (answer.kind === 'ask') {
    changeLiveTool(context.taskId, call.toolCallId, { state: 'approval-requested' });
    return { request: { type: 'tool-approval-request', approvalId, toolCallId: call.toolCallId, isAutomatic: false }, refusal: [] };
  }
  changeLiveTool(context.taskId, call.toolCallId, { state: 'output-denied', errorText: answer.reason });
  return {
    request: { type: 'tool-approval-request', approvalId, toolCallId: call.toolCallId, isAutomatic: true },
    refusal: [
      { type: 'tool-approval-response', approvalId, approved: false, reason: answer.reason },
      { type: 'tool-result', toolCallId: call.toolCallId, toolName: call.toolName, output: { type: 'execution-denied', reason: answer.reason } },
    ],
  };
}

// ---- Approved writes run at most once --------------------------------------------------------

interface WriteMark {
  tool: string;
  toolCallId: string;
  startedAt: string;
  outcome?: ToolOutput;
}

function writeMarks(task: TaskRecord | null | undefined): Record<string, WriteMark> {
  const marks = task?.detail?.approvedWrites;
  return marks !== null && typeof marks === 'object' ? (marks as Record<string, WriteMark>) : {};
}

async function storeMark(context: RunContext, approvalId: string, mark: WriteMark): Promise<void> {
  const task = await currentTask(context.taskId);
  if (!task || task.type !== 'handle_document') throw new Error(notRuleTaskText);
  context.task = await taskUpdateDetail(context.taskId, { ...(task.detail ?? {}), approvedWrites: { ...writeMarks(task), [approvalId]: mark } });
}

// Runs an approved TallyPrime write at most once, whoever approved it and from where: the task
// is read again first (a task that moved on stops the run), a stored outcome is answered as it
// is, and the sending is claimed on the task's event log before anything is sent; a claim of
// another tab or computer stops this run. The mark is stored before the command (nothing is
// sent when that fails) and the outcome right after. A purchase's outcome is not written here:
// the recording moves the task to awaiting payment meanwhile, and a failed move stores it with
// the failed phase.
async function runApprovedWrite(context: RunContext, approvalId: string, call: ToolCallPart): Promise<ToolOutput> {
  const { taskId } = context;
  const task = await currentTask(taskId);
  if (!task || task.type !== 'handle_document' || task.status === 'done' || task.status === 'dismissed') throw new RunStoppedError(movedOnText);
  context.task = task;
  const earlier = writeMarks(task)[approvalId];
  if (earlier?.outcome) {
    changeLiveTool(taskId, call.toolCallId, liveResult(earlier.outcome));
    return earlier.outcome;
  }
  const notSaved = (failure: unknown): ToolOutput => {
    appLog('warn', 'agent', 'could not mark an approved write', { taskId, approvalId, error: errorText(failure) });
    changeLiveTool(taskId, call.toolCallId, { state: 'output-error', errorText: markNotSavedText });
    return { type: 'error-text', value: markNotSavedText };
  };
  let claim: ClaimResult;
  try {
    claim = await claimSending(taskId, approvalId, runHolder(context.runId), {
      kind: sendingEventKind,
      actor: 'agent',
      summary: `Sending the approved ${call.toolName.replace(/_/g, ' ')} to Tally`,
      data: { tool: call.toolName, toolCallId: call.toolCallId },
    });
  } catch (failure) {
    return notSaved(failure);
  }
  if (!claim.won || earlier) {
    const holder = claimHolder(claim.first);
    if (!claim.won && !heldByThisPage(holder) && Date.now() - timeValue(claim.first.at) < sendingHoldMs) throw new RunStoppedError(sendingElsewhereText);
    // Sent before and cut off before its outcome: never sent again. A purchase whose recorder
    // kept its answer finishes from that answer, sending nothing.
    const output = purchaseTools.has(call.toolName) && storedRecording(context) !== null ? await runTool(context, call) : ({ type: 'error-text', value: notSentAgainText } as const);
    changeLiveTool(taskId, call.toolCallId, liveResult(output));
    return output;
  }
  const mark: WriteMark = { tool: call.toolName, toolCallId: call.toolCallId, startedAt: nowIso() };
  try {
    await storeMark(context, approvalId, mark);
  } catch (failure) {
    return notSaved(failure);
  }
  const outcome = await runTool(context, call);
  if (!purchaseTools.has(call.toolName)) {
    try {
      await storeMark(context, approvalId, { ...mark, outcome });
    } catch (failure) {
      appLog('warn', 'agent', 'could not store the outcome of an approved write', { taskId, approvalId, error: errorText(failure) });
    }
  }
  return outcome;
}

// The approval answers the conversation holds for calls without result: an approved call runs
// (a TallyPrime write at most once, above); a rejected one is answered as denied with the
// user's reason.
async function settleAnswers(context: RunContext, messages: readonly AgentMessage[]): Promise<ToolPart[]> {
  const answered = resultIds(messages);
  const calls = toolCalls(messages);
  const responses = approvalResponses(messages);
  const results: ToolPart[] = [];
  for (const message of messages) {
    for (const part of assistantParts(message)) {
      if (part.type !== 'tool-approval-request' || part.isAutomatic || answered.has(part.toolCallId)) continue;
      const response = responses.get(part.approvalId);
      const call = calls.get(part.toolCallId);
      if (!response || !call) continue;
      appendLiveItem(context.taskId, { kind: 'tool', id: call.toolCallId, toolName: call.toolName, input: call.input, state: 'input-available' });
      let output: ToolOutput;
      if (!response.approved) {
        output = { type: 'execution-denied', ...(response.reason ? { reason: response.reason } : {}) };
        changeLiveTool(context.taskId, call.toolCallId, { state: 'output-denied', errorText: response.reason });
      } else if (tallyWriterTools.has(call.toolName)) {
        output = await runApprovedWrite(context, part.approvalId, call);
      } else {
        output = await runTool(context, call);
      }
      answered.add(call.toolCallId);
      results.push({ type: 'tool-result', toolCallId: call.toolCallId, toolName: call.toolName, output });
    }
  }
  return results;
}

// ---- A recorded purchase ---------------------------------------------------------------------

// The entry of a purchase the recorder already sent, kept on the task with its answer.
function storedRecording(context: RunContext): Record<string, unknown> | null {
  const task = newerTask(context.task, knownTask(context.taskId)) ?? context.task;
  const mark = task.detail?.recording as { answer?: unknown; entry?: unknown } | null | undefined;
  return mark?.answer && mark.entry && typeof mark.entry === 'object' ? (mark.entry as Record<string, unknown>) : null;
}

async function recordPurchase(context: RunContext, entry: Record<string, unknown>): Promise<RecordedPurchase> {
  const { taskId, company, state } = context;
  const recordingAt = Date.now();
  const task = newerTask(context.task, knownTask(taskId)) ?? context.task;
  const { message, parked } = await rulePurchaseRecorder()(taskId, entry, task);
  const supplier = typeof entry.supplierLedger === 'string' ? entry.supplierLedger.trim() : '';
  announcePurchaseRecorded(company, supplier, typeof entry.invoiceNumber === 'string' ? entry.invoiceNumber : '');
  appLog('info', 'agent-timing', 'purchase recorded', { taskId, tallyMs: Date.now() - recordingAt, sinceActionMs: Date.now() - (context.options.startedAt ?? state.startedAt) });
  const lines = Array.isArray(entry.expenseLines) ? (entry.expenseLines as Record<string, unknown>[]) : [];
  const newLedgers = lines.filter((line) => typeof line.newLedgerGroup === 'string' && line.newLedgerGroup.trim() !== '').map((line) => String(line.ledger ?? '').trim());
  const listUpdates = [supplier, ...newLedgers].filter((name) => name !== '').map((name) => addLedgerToList(company, name).catch(() => {}));
  const settled = (async () => {
    const afterAt = Date.now();
    try {
      await parked;
    } catch (failure) {
      appLog('warn', 'agent', 'recorded in Tally, but the task was not moved to awaiting payment', { taskId, error: errorText(failure) });
      try {
        await updatePhase(taskId, { phase: 'failed', error: `${message}. The task could not be moved to awaiting payment: ${errorText(failure)}` });
      } catch (saveFailure) {
        appLog('warn', 'agent', 'could not save the phase after recording', { taskId, error: errorText(saveFailure) });
      }
    }
    await Promise.all(listUpdates);
    appLog('info', 'agent-timing', 'after-record steps done', { taskId, afterRecordMs: Date.now() - afterAt });
  })();
  state.recorded.push({ message, settled });
  return { recorded: true, message };
}

// ---- The loop ----------------------------------------------------------------------------------

interface LoopResult {
  finalText: string;
  steps: number;
  usage: { inputTokens: number; outputTokens: number };
  finishReason: string | null;
  model: string | null;
}

// A question or proposal waits for the user: no model call can follow.
function waitsForUser(messages: readonly AgentMessage[]): boolean {
  return pendingProposals(messages).length > 0 || pendingQuestion(messages) !== null;
}

async function streamStep(context: RunContext, conversation: readonly AgentMessage[]) {
  const key = context.taskId;
  const recorded = context.state.recorded.length > 0;
  const result = streamText({
    model: recorded ? recordedReply(context.state.recorded.map((entry) => entry.message).join('\n')) : context.model,
    system: context.instructions,
    messages: modelMessages(conversation),
    ...(recorded ? {} : { tools: context.modelTools }),
    temperature: 0,
  });
  let failure: unknown = null;
  for await (const part of result.fullStream) {
    if (part.type === 'text-delta') appendLiveDelta(key, 'text', part.id, part.text);
    else if (part.type === 'reasoning-delta') appendLiveDelta(key, 'reasoning', part.id, part.text);
    else if (part.type === 'tool-call') appendLiveItem(key, { kind: 'tool', id: part.toolCallId, toolName: part.toolName, input: part.input, state: 'input-available' });
    else if (part.type === 'finish-step') endLiveStreaming(key);
    else if (part.type === 'error') failure = part.error;
  }
  if (failure !== null) throw failure instanceof Error ? failure : new Error(errorText(failure));
  const [response, usage, finishReason, text] = await Promise.all([result.response, result.usage, result.finishReason, result.text]);
  return { response, usage, finishReason, text };
}

async function runSteps(context: RunContext, conversation: () => AgentMessage[], saveIfGrown: () => Promise<void>, result: LoopResult): Promise<void> {
  const { state, taskId } = context;
  while (result.steps < maxAgentSteps && state.tallyDown === null && !waitsForUser(conversation())) {
    await saveIfGrown();
    const step = await streamStep(context, conversation());
    result.steps += 1;
    result.usage.inputTokens += step.usage.inputTokens ?? 0;
    result.usage.outputTokens += step.usage.outputTokens ?? 0;
    result.finishReason = step.finishReason;
    result.model = step.response.modelId;
    result.finalText = step.text;

    const parts: AssistantPart[] = step.response.messages.flatMap(storedAssistant);
    const given = new Map(step.response.messages.flatMap((message) => Array.from(storedResults(message))));
    const calls = parts.filter((part): part is ToolCallPart => part.type === 'tool-call');
    const requests: ApprovalRequestPart[] = [];
    const results: ToolPart[] = [];
    for (const call of calls) {
      const known = given.get(call.toolCallId);
      if (known) {
        results.push({ type: 'tool-result', toolCallId: call.toolCallId, toolName: call.toolName, output: known });
        changeLiveTool(taskId, call.toolCallId, liveResult(known));
      } else if (call.toolName === 'ask_user') {
        continue;
      } else if (gatedTools.has(call.toolName)) {
        const gated = await gate(context, call);
        requests.push(gated.request);
        results.push(...gated.refusal);
      } else {
        results.push({ type: 'tool-result', toolCallId: call.toolCallId, toolName: call.toolName, output: await runTool(context, call) });
      }
    }
    if (parts.length > 0 || requests.length > 0) state.responseMessages.push({ role: 'assistant', content: [...parts, ...requests] });
    if (results.length > 0) state.responseMessages.push({ role: 'tool', content: results });
    endLiveStreaming(taskId);
    if (calls.length === 0) break;
  }
}

async function runLoop(context: RunContext, initial: readonly AgentMessage[]): Promise<LoopResult> {
  const { state, taskId } = context;
  const conversation = () => [...initial, ...state.responseMessages];
  let savedLength = initial.length;
  // A step's save goes out beside the model call of the step; the next save waits for it, so
  // saves reach the store in order, and the loop ends only once the last one is written.
  let saving: Promise<void> = Promise.resolve();
  const saveIfGrown = async () => {
    await saving;
    const messages = conversation();
    if (messages.length <= savedLength) return;
    savedLength = messages.length;
    // The items shown so far belong to this save; the view keeps them until it reads it.
    markLiveSaved(taskId, messages.length);
    saving = later(saveConversation(taskId, messages));
  };
  const result: LoopResult = { finalText: '', steps: 0, usage: { inputTokens: 0, outputTokens: 0 }, finishReason: null, model: null };

  const settled = await settleAnswers(context, initial);
  if (settled.length > 0) state.responseMessages.push({ role: 'tool', content: settled });
  // A purchase recorded earlier whose task did not move on: its steps finish, no model call.
  const recorded = state.recorded.length === 0 ? storedRecording(context) : null;
  if (recorded) await recordPurchase(context, recorded);

  try {
    await runSteps(context, conversation, saveIfGrown, result);
  } catch (failure) {
    await saving.catch(() => {});
    throw failure;
  }
  await saving;
  return result;
}

// ---- runAgent ----------------------------------------------------------------------------------

function modelToolSet(tools: readonly AgentToolDefinition[]): ToolSet {
  // Without a prototype: the model names the tool it calls, and a name such as "toString"
  // must find nothing here.
  const set: ToolSet = Object.create(null) as ToolSet;
  for (const definition of tools) set[definition.name] = modelTool({ description: definition.description, inputSchema: definition.inputSchema });
  return set;
}

// Parallel work whose failure is read later: kept from counting as unhandled meanwhile.
function later<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => {});
  return promise;
}

export async function runAgent(taskId: string, options: RunOptions = {}): Promise<void> {
  // The live entry is the lock: taken before anything is awaited.
  if (!openLiveEntry(taskId, { taskId, title: options.task?.title ?? knownTask(taskId)?.title ?? '', stage: 'running' })) return;
  const state: RunState = { tallyDown: null, responseMessages: [], recorded: [], closed: false, startedAt: Date.now() };
  let endTrace: ((end: AgentRunEnd) => Promise<void>) | null = null;
  let traceDone = false;
  let trace: Record<string, unknown> = {};
  let outcome = '';
  let task: TaskRecord | null = null;
  let stopped: Error | null = null;
  try {
    task = await currentTask(taskId).catch(() => null);
    if (!task || task.type !== 'handle_document') return;
    changeLiveEntry(taskId, { title: task.title });
    const company = task.company.trim();
    const detail = task.detail ?? {};

    const phase = later(updatePhase(taskId, working));
    const fresh = later(ensureLedgersFresh(company));
    const currencyRead = later(baseCurrency(company));
    // The conversation the answer just stored, else as the store holds it now.
    const given = options.messages;
    const conversationRead = later(given ? Promise.resolve(structuredClone(given)) : loadConversation(taskId));
    task = (await phase) ?? task;
    dispatchThreadChanged(taskId);
    await fresh;
    const currency = await currencyRead;
    let messages = await conversationRead;

    if (messages.length === 0) {
      appendLiveItem(taskId, { kind: 'status', id: 'context', text: 'Reading the document' });
      messages = [{ role: 'user', content: await buildDocumentMessage(task, company, currency) }];
      await saveConversation(taskId, messages);
      markLiveSaved(taskId, messages.length);
    }

    const waiting = firstProposal(messages);
    if (waiting) {
      await updatePhase(taskId, { phase: 'proposed', proposal: waiting.proposal });
      outcome = 'proposed';
      return;
    }

    const runId = newUuidV4();
    const model = await platformTextModel({ company, taskId, runId, documentId: task.documentId });
    const tools = effectiveTools(await agentToolSettings(company));
    const instructions = agentInstructions({
      company,
      currency,
      ruleTitle: String(detail.ruleTitle ?? ''),
      ruleBody: String(detail.ruleBody ?? ''),
      tools: new Set(tools.map((definition) => definition.name)),
    });
    const context: RunContext = {
      taskId,
      company,
      runId,
      task,
      state,
      options,
      model,
      instructions,
      tools: new Map(tools.map((definition) => [definition.name, definition])),
      modelTools: modelToolSet(tools),
    };
    trace = {
      instructions,
      tools: tools.map((definition) => ({ name: definition.name, description: definition.description })),
      ruleId: detail.ruleId ?? null,
      ruleTitle: detail.ruleTitle ?? null,
      messagesBefore: messages.length,
    };
    endTrace = agentRunStart({ id: runId, kind: 'agent', taskId, documentId: task.documentId, company, trace });
    appLog('info', 'agent-timing', 'run ready', { taskId, trigger: options.trigger ?? 'run', sinceActionMs: Date.now() - (options.startedAt ?? state.startedAt), setupMs: Date.now() - state.startedAt });

    const loop = await runLoop(context, messages);
    const after = [...messages, ...state.responseMessages];
    if (state.responseMessages.length > 0) {
      await saveConversation(taskId, after);
      markLiveSaved(taskId, after.length);
    }
    const finalText = loop.finalText.trim();
    trace = { ...trace, usage: loop.usage, steps: loop.steps, finishReason: loop.finishReason, model: loop.model, messagesAfter: after.length };
    if (state.recorded.length > 0) trace.lastMessage = 'from the recording, no model call';

    outcome = await finishRun(taskId, state, after, finalText, task);
  } catch (failure) {
    if (state.recorded.length === 0 && (failure instanceof RunStoppedError || failure instanceof ConversationChangedError)) {
      // Another run holds the task: its phase and events are that run's to write.
      appLog('warn', 'agent', 'the run stopped: another run holds the task', { taskId, error: errorText(failure) });
      outcome = 'stopped';
      stopped = failure;
    } else {
      outcome = await failRun(taskId, state, failure, endTrace, trace);
      traceDone = state.recorded.length === 0;
    }
  } finally {
    if (endTrace && !traceDone) await endTrace({ status: 'finished', outcome, error: null, taskId, trace });
    closeLiveEntry(taskId);
    dispatchThreadChanged(taskId);
  }
  if (stopped) throw stopped;
}

// A run whose every tool call failed or was refused wrote nothing and asked nothing: its last
// words are no question for the user, whatever they claim. The text names the calls; null
// when the run made no call, or one of its calls did its work.
export function refusedCallsText(messages: readonly AgentMessage[]): string | null {
  const calls = messages.flatMap((message) => assistantParts(message).filter((part): part is ToolCallPart => part.type === 'tool-call'));
  if (calls.length === 0) return null;
  const outputs = new Map<string, ToolOutput>();
  for (const message of messages) for (const part of message.role === 'tool' ? message.content : []) if (part.type === 'tool-result') outputs.set(part.toolCallId, part.output);
  const failures: string[] = [];
  for (const call of calls) {
    const output = outputs.get(call.toolCallId);
    if (!output || output.type === 'text' || output.type === 'json') return null;
    const why = output.type === 'execution-denied' ? (output.reason ?? 'refused') : output.type === 'error-text' ? output.value : JSON.stringify(output.value);
    failures.push(`${call.toolName} (${cutText(why, 300)})`);
  }
  return `Every tool call of the agent failed or was refused, so nothing was written: ${failures.join('; ')}.`;
}

// The run's outcome, first that applies: recorded, the task no longer a rule task, closed,
// TallyPrime away (a failure), a proposal waiting, else a question for the user.
async function finishRun(taskId: string, state: RunState, messages: AgentMessage[], finalText: string, seen: TaskRecord): Promise<string> {
  const done = async () => {
    if (finalText !== '') await logTaskEvent(taskId, 'agent_done', 'agent', finalText);
  };
  if (state.recorded.length > 0) {
    await done();
    await Promise.all(state.recorded.map((entry) => entry.settled));
    return 'recorded';
  }
  // The task as stored now: another tab or computer may have closed or moved it.
  const task = (await currentTask(taskId).catch(() => null)) ?? (state.closed ? null : seen);
  if (!task || task.type !== 'handle_document') {
    await done();
    return 'recorded';
  }
  if (task.status === 'done' || task.status === 'dismissed') {
    await done();
    return 'closed';
  }
  if (state.tallyDown !== null) throw new Error(state.tallyDown);
  const waiting = firstProposal(messages);
  if (waiting) {
    await updatePhase(taskId, { phase: 'proposed', question: null, error: null, proposal: waiting.proposal });
    await announceProposal(taskId, waiting.proposal, waiting.summary);
    return 'proposed';
  }
  const asked = pendingQuestion(messages);
  const refused = asked ? null : refusedCallsText(state.responseMessages);
  if (refused) throw new Error(refused);
  const question = asked?.question || finalText || noQuestionText;
  await updatePhase(taskId, { phase: 'needs_input', question, proposal: null, error: null });
  await logTaskEvent(taskId, 'agent_question', 'agent', question);
  return 'needs_input';
}

// A failed run: after a recorded purchase the outcome stays "recorded"; otherwise the task
// fails with the unreachable text or the error.
async function failRun(taskId: string, state: RunState, failure: unknown, endTrace: ((end: AgentRunEnd) => Promise<void>) | null, trace: Record<string, unknown>): Promise<string> {
  const raised = errorText(failure);
  if (state.recorded.length > 0) {
    await Promise.all(state.recorded.map((entry) => entry.settled));
    appLog('warn', 'agent', 'the run failed after the purchase was recorded', { taskId, error: raised });
    return 'recorded';
  }
  const unreachable = isUnreachable(raised);
  const message = unreachable ? unreachableText : raised;
  await endTrace?.({ status: 'failed', outcome: 'failed', error: unreachable ? `${unreachableText} (${raised})` : raised, taskId, trace });
  try {
    await updatePhase(taskId, { phase: 'failed', error: message, question: null, proposal: null });
  } catch (saveFailure) {
    appLog('warn', 'agent', 'could not save the failed phase', { taskId, error: errorText(saveFailure) });
  }
  await logTaskEvent(taskId, 'agent_failed', 'agent', `Agent failed: ${message}`);
  return 'failed';
}

// ---- The user's controls ------------------------------------------------------------------------

export async function restartAgent(taskId: string): Promise<void> {
  const startedAt = Date.now();
  if (isRunning(taskId)) throw new Error(stillRunningText);
  const task = await currentTask(taskId);
  if (!task || task.type !== 'handle_document') throw new Error(notRuleTaskText);
  const { approvedWrites: _marks, ...detail } = task.detail ?? {};
  const rule = (await rulesOfCompany(task.company.trim())).find((candidate) => candidate.id === detail.ruleId);
  const [updated] = await Promise.all([
    taskUpdateDetail(taskId, { ...detail, ...(rule ? { ruleTitle: rule.title, ruleBody: rule.body } : {}), ...working }),
    saveConversation(taskId, []),
  ]);
  await logTaskEvent(
    taskId,
    'agent_restarted',
    'user',
    rule ? `Restarted the agent with the current rule "${rule.title}"` : 'Restarted the agent (the rule no longer exists; using the saved copy)',
  );
  await runAgent(taskId, { task: updated, messages: [], trigger: 'restart', startedAt });
}

export async function replyToAgent(taskId: string, text: string): Promise<void> {
  const startedAt = Date.now();
  const reply = text.trim();
  if (reply === '') return;
  if (isRunning(taskId)) throw new Error(stillRunningText);
  const messages = await loadConversation(taskId);
  const question = pendingQuestion(messages);
  messages.push(
    question
      ? { role: 'tool', content: [{ type: 'tool-result', toolCallId: question.toolCallId, toolName: 'ask_user', output: { type: 'text', value: reply } }] }
      : { role: 'user', content: reply },
  );
  await saveConversation(taskId, messages);
  await logTaskEvent(taskId, 'user_reply', 'user', reply);
  await runAgent(taskId, { messages, trigger: 'reply', startedAt });
}

export function retryAgent(taskId: string): Promise<void> {
  return runAgent(taskId, { trigger: 'retry', startedAt: Date.now() });
}
