// The rule agent's conversation (the task's thread): the message and part shapes the
// platform keeps, the per-window cache with its save counter, and what the runner and views
// read from a conversation: the open ask_user question and the pending proposals.
import { logTaskEvent, taskThreadLoad, taskThreadSave } from '../tasks/task-store';
import { agentToolDefinition, gatedTools } from './agent-tools';

export type ToolOutput =
  | { type: 'text'; value: string }
  | { type: 'json'; value: unknown }
  | { type: 'error-text'; value: string }
  | { type: 'error-json'; value: unknown }
  | { type: 'execution-denied'; reason?: string };

export interface TextPart {
  type: 'text';
  text: string;
}
export interface ReasoningPart {
  type: 'reasoning';
  text: string;
}
export interface ToolCallPart {
  type: 'tool-call';
  toolCallId: string;
  toolName: string;
  input: unknown;
}
export interface ApprovalRequestPart {
  type: 'tool-approval-request';
  approvalId: string;
  toolCallId: string;
  isAutomatic: boolean;
}
export interface ToolResultPart {
  type: 'tool-result';
  toolCallId: string;
  toolName: string;
  output: ToolOutput;
}
export interface ApprovalResponsePart {
  type: 'tool-approval-response';
  approvalId: string;
  approved: boolean;
  reason?: string;
}

export type AssistantPart = TextPart | ReasoningPart | ToolCallPart | ApprovalRequestPart;
export type ToolPart = ToolResultPart | ApprovalResponsePart;

export type AgentMessage =
  | { role: 'system'; content: string }
  | { role: 'user'; content: string }
  | { role: 'assistant'; content: string | AssistantPart[] }
  | { role: 'tool'; content: ToolPart[] };

export const taskThreadChangedEvent = 'task-thread-changed';
// The start of the refusal of an answer to an entry that another tab or computer answered.
export const alreadyAnsweredText = 'This entry was already answered';

const copyOf = <T>(value: T): T => structuredClone(value);

// ---- Cache and store ----------------------------------------------------------------------

const cached = new Map<string, AgentMessage[]>();
const saveCounters = new Map<string, number>();

function saveCount(taskId: string): number {
  return saveCounters.get(taskId) ?? 0;
}

export function dispatchThreadChanged(taskId: string): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(taskThreadChangedEvent, { detail: taskId }));
}

// The cached conversation (a copy), or none.
export function cachedConversation(taskId: string): AgentMessage[] | undefined {
  const kept = cached.get(taskId);
  return kept ? copyOf(kept) : undefined;
}

// The stored conversation; kept in the cache unless a save started meanwhile, so a load that
// finishes after a later save never replaces what that save wrote.
export async function loadConversation(taskId: string): Promise<AgentMessage[]> {
  const before = saveCount(taskId);
  const messages = (await taskThreadLoad(taskId)) as AgentMessage[];
  if (saveCount(taskId) === before) cached.set(taskId, copyOf(messages));
  return copyOf(messages);
}

// A save that would write over a conversation another window or computer changed since.
export class ConversationChangedError extends Error {}

export const conversationChangedText =
  "The agent's conversation was changed in another window or on another computer since this one read it, so it was not written over. Open the task again to see where it stands.";

// Deep equality of JSON values, the order of an object's members aside.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const list = b as unknown[];
    return a.length === list.length && a.every((item, index) => sameJson(item, list[index]));
  }
  const left = Object.entries(a as Record<string, unknown>).filter(([, value]) => value !== undefined);
  const right = b as Record<string, unknown>;
  const rightCount = Object.values(right).filter((value) => value !== undefined).length;
  return left.length === rightCount && left.every(([key, value]) => Object.hasOwn(right, key) && sameJson(value, right[key]));
}

export interface SaveOptions {
  // The conversation as this writer read it before changing a message in place (an answer
  // added to the last tool message, an edited call): the stored one must still be that.
  base?: readonly AgentMessage[];
}

// Saves the conversation unless that would replace a newer one: the stored conversation is
// read first and must be the start of what is written (the run adds messages) or the given
// base; an empty conversation (a restart, a new rule task) is written as it is.
export async function saveConversation(taskId: string, messages: readonly AgentMessage[], options: SaveOptions = {}): Promise<void> {
  const mine = saveCount(taskId) + 1;
  saveCounters.set(taskId, mine);
  cached.delete(taskId);
  const written = copyOf(messages) as AgentMessage[];
  if (written.length > 0) {
    const stored = (await taskThreadLoad(taskId)) as AgentMessage[];
    const extended = stored.length <= written.length && stored.every((message, index) => sameJson(message, written[index]));
    if (!extended && !(options.base !== undefined && sameJson(stored, options.base))) throw new ConversationChangedError(conversationChangedText);
  }
  await taskThreadSave(taskId, written);
  if (saveCount(taskId) === mine) cached.set(taskId, written);
  dispatchThreadChanged(taskId);
}

// For suites: a window opened afresh.
export function forgetConversationMemory(): void {
  cached.clear();
  saveCounters.clear();
}

// ---- Reading a conversation ---------------------------------------------------------------

export function assistantParts(message: AgentMessage): AssistantPart[] {
  return message.role === 'assistant' && Array.isArray(message.content) ? message.content : [];
}

export function toolParts(message: AgentMessage): ToolPart[] {
  return message.role === 'tool' && Array.isArray(message.content) ? message.content : [];
}

export function resultIds(messages: readonly AgentMessage[]): Set<string> {
  const ids = new Set<string>();
  for (const message of messages) for (const part of toolParts(message)) if (part.type === 'tool-result') ids.add(part.toolCallId);
  return ids;
}

export function approvalResponses(messages: readonly AgentMessage[]): Map<string, ApprovalResponsePart> {
  const responses = new Map<string, ApprovalResponsePart>();
  for (const message of messages) for (const part of toolParts(message)) if (part.type === 'tool-approval-response') responses.set(part.approvalId, part);
  return responses;
}

export function toolCalls(messages: readonly AgentMessage[]): Map<string, ToolCallPart> {
  const calls = new Map<string, ToolCallPart>();
  for (const message of messages) for (const part of assistantParts(message)) if (part.type === 'tool-call') calls.set(part.toolCallId, part);
  return calls;
}

// The last ask_user call without a result, scanning assistant messages from the last.
export function pendingQuestion(messages: readonly AgentMessage[]): { toolCallId: string; question: string } | null {
  const answered = resultIds(messages);
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const calls = assistantParts(messages[index]).filter((part): part is ToolCallPart => part.type === 'tool-call' && part.toolName === 'ask_user');
    for (const call of calls.reverse()) {
      if (answered.has(call.toolCallId)) continue;
      const question = (call.input as { question?: unknown } | null)?.question;
      return { toolCallId: call.toolCallId, question: typeof question === 'string' ? question : '' };
    }
  }
  return null;
}

export type ProposalKind = 'purchase' | 'ledger' | 'ledgers' | 'journal' | 'done';

export interface Proposal {
  approvalId: string;
  toolCallId: string;
  kind: ProposalKind;
  tool: string;
  input: unknown;
}

const kindOfTool: Record<string, ProposalKind> = {
  record_purchase: 'purchase',
  record_purchase_existing: 'purchase',
  save_ledger: 'ledger',
  save_ledgers: 'ledgers',
  record_journal: 'journal',
  mark_task_done: 'done',
};

// Every approval request the user has still to answer (not automatic, no response, its call
// without result, a gated tool), in conversation order.
export function pendingProposals(messages: readonly AgentMessage[]): Proposal[] {
  const answered = resultIds(messages);
  const responses = approvalResponses(messages);
  const calls = toolCalls(messages);
  const proposals: Proposal[] = [];
  for (const message of messages) {
    for (const part of assistantParts(message)) {
      if (part.type !== 'tool-approval-request' || part.isAutomatic || responses.has(part.approvalId) || answered.has(part.toolCallId)) continue;
      const call = calls.get(part.toolCallId);
      if (!call || !gatedTools.has(call.toolName)) continue;
      const definition = agentToolDefinition(call.toolName);
      const input = definition?.proposalInput ? definition.proposalInput(call.input) : call.input;
      proposals.push({ approvalId: part.approvalId, toolCallId: part.toolCallId, kind: kindOfTool[call.toolName], tool: call.toolName, input });
    }
  }
  return proposals;
}

function field(input: unknown, key: string): unknown {
  return input !== null && typeof input === 'object' ? (input as Record<string, unknown>)[key] : undefined;
}

const asText = (value: unknown): string => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

// The summary of the "entry_proposed" event of a proposal, with "({k} more waiting)".
export function proposalSummary(proposal: Proposal, moreWaiting: number): string {
  const { input } = proposal;
  let text: string;
  switch (proposal.kind) {
    case 'ledger':
      text = `Proposed a change to ledger ${asText(field(input, 'name'))}`;
      break;
    case 'ledgers': {
      const ledgers = field(input, 'ledgers');
      const names = Array.isArray(ledgers) ? ledgers.map((ledger) => asText(field(ledger, 'name'))) : [];
      text = `Proposed ${names.length} ledgers: ${names.join(', ')}`;
      break;
    }
    case 'journal':
      text = `Proposed a Journal on ${asText(field(input, 'date'))}`;
      break;
    case 'done':
      text = `Asked to mark the task as done: ${asText(field(input, 'reason'))}`;
      break;
    default:
      text = `Proposed a Purchase entry for ${asText(field(input, 'supplierLedger'))} ${asText(field(input, 'invoiceNumber'))}`;
  }
  return moreWaiting > 0 ? `${text} (${moreWaiting} more waiting)` : text;
}

// Detecting a proposal: the first pending proposal, with the event that announces it; null
// when none is pending. The caller writes the phase.
export function firstProposal(messages: readonly AgentMessage[]): { proposal: Proposal; summary: string } | null {
  const proposals = pendingProposals(messages);
  if (proposals.length === 0) return null;
  return { proposal: proposals[0], summary: proposalSummary(proposals[0], proposals.length - 1) };
}

export function announceProposal(taskId: string, proposal: Proposal, summary: string): Promise<void> {
  return logTaskEvent(taskId, 'entry_proposed', 'agent', summary, { approvalId: proposal.approvalId, kind: proposal.kind, tool: proposal.tool });
}
