// The user's answer to a proposed entry: approve (possibly edited) or reject with a reason.
// The answer is stored in the agent's conversation once, then the next waiting proposal is
// shown, or the agent runs on with the answer: the approved tool writes the (edited) entry,
// a rejection reaches the model with its reason. Only an approval leads to a write, and an
// edited entry passes its check again first. Every tab and computer of the organization sees
// the same task: the answer reads the task and its thread afresh, claims the approval on the
// task's event log, and refuses an entry already answered with what became of it.
import { appLog } from '../frame/app-log';
import { errorText, plural } from '../frame/text';
import { logTaskEvent, taskGet } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import {
  type AgentMessage,
  alreadyAnsweredText,
  announceProposal,
  approvalResponses,
  assistantParts,
  loadConversation,
  pendingProposals,
  type Proposal,
  type ProposalKind,
  proposalSummary,
  saveConversation,
  type ToolOutput,
  toolParts,
} from './agent-conversation';
import { claimAnswer } from './approval-claims';
import { runAgent, updatePhase } from './agent-run';
import { isRunning } from './live-activity';
import { checkLedgerSave, completeExistingPurchase, type ExistingPurchaseInput, type LedgerRecord } from './agent-write-tools';
import { type Change, editKinds, ledgerChanges, purchaseChanges, sameValue } from './proposal-changes';
import { purchaseCheck, setCheck } from './proposal-checks';

export const noProposalText = 'There is no proposed entry to answer.';
export const lostCallText = "The proposed entry is not in the agent's conversation any more. Start over.";

const proposalKinds: readonly ProposalKind[] = ['purchase', 'ledger', 'ledgers', 'journal', 'done'];

// The proposal a task's record holds, its kind "purchase" when none is given; null without one.
export function taskProposal(task: TaskRecord | null | undefined): Proposal | null {
  const stored = task?.detail?.proposal;
  if (stored === null || typeof stored !== 'object') return null;
  const proposal = stored as Partial<Proposal>;
  if (typeof proposal.approvalId !== 'string' || typeof proposal.toolCallId !== 'string') return null;
  const kind = proposalKinds.includes(proposal.kind as ProposalKind) ? (proposal.kind as ProposalKind) : 'purchase';
  return { approvalId: proposal.approvalId, toolCallId: proposal.toolCallId, kind, tool: typeof proposal.tool === 'string' ? proposal.tool : '', input: proposal.input };
}

// The tool call a proposal stands for, in the conversation.
function proposalCall(messages: readonly AgentMessage[], toolCallId: string) {
  for (const message of messages) for (const part of assistantParts(message)) if (part.type === 'tool-call' && part.toolCallId === toolCallId) return part;
  return null;
}

export function isExistingOnly(proposal: Proposal, messages: readonly AgentMessage[]): boolean {
  return (proposalCall(messages, proposal.toolCallId)?.toolName ?? proposal.tool) === 'record_purchase_existing';
}

// What an answer names: "change to ledger Rent", "2 ledgers", "journal", "entry"...
export function answeredWhat(proposal: Proposal): string {
  const input = (proposal.input ?? {}) as Record<string, unknown>;
  switch (proposal.kind) {
    case 'ledger':
      return `change to ledger ${String(input.name ?? '')}`;
    case 'ledgers':
      return plural(Array.isArray(input.ledgers) ? input.ledgers.length : 0, 'ledger', 'ledgers');
    case 'journal':
      return 'journal';
    case 'done':
      return 'request to mark the task as done';
    default:
      return 'entry';
  }
}

export function changesOf(proposal: Proposal, edited: unknown): Change[] {
  return proposal.kind === 'purchase' ? purchaseChanges(proposal.input, edited) : ledgerChanges(proposal.input, edited);
}

// The edited entry's problems, checked as the gate checked the proposal.
async function editProblems(company: string, proposal: Proposal, edited: unknown, messages: readonly AgentMessage[]): Promise<string[]> {
  if (proposal.kind === 'ledger') return checkLedgerSave(company, edited as LedgerRecord);
  if (proposal.kind === 'ledgers') return setCheck(company, ((edited ?? {}) as { ledgers?: LedgerRecord[] }).ledgers ?? []);
  const existingOnly = isExistingOnly(proposal, messages);
  const entry = existingOnly ? completeExistingPurchase(edited as ExistingPurchaseInput) : (edited as Record<string, unknown>);
  return purchaseCheck(company, entry, existingOnly);
}

// The edited entry as the call stores it. A blank voucher date of an existing-ledgers purchase
// reached the card as the day it was proposed; the user leaving that date as it was keeps it
// blank, so the voucher is dated on the day of approval, as an unedited entry is.
function editedCallInput(proposal: Proposal, original: unknown, edited: unknown, messages: readonly AgentMessage[]): unknown {
  const input = structuredClone(edited);
  if (proposal.kind !== 'purchase' || !isExistingOnly(proposal, messages) || input === null || typeof input !== 'object') return input;
  const entry = input as Record<string, unknown>;
  const modelDate = (original as { voucherDate?: unknown } | null)?.voucherDate;
  const filledDate = (proposal.input as { voucherDate?: unknown } | null)?.voucherDate;
  if (sameValue(modelDate, null) && sameValue(entry.voucherDate, filledDate)) entry.voucherDate = null;
  return entry;
}

export interface AnswerContext {
  task?: TaskRecord | null;
  conversation?: AgentMessage[] | null;
}

// One answer per task at a time: a second answer while one is being sent joins it.
const answering = new Map<string, Promise<void>>();

export function answerProposal(taskId: string, approved: boolean, reason: string, editedInput?: unknown, given: AnswerContext = {}): Promise<void> {
  const running = answering.get(taskId);
  if (running) return running;
  const answer = sendAnswer(taskId, approved, reason, editedInput, given, Date.now()).finally(() => {
    if (answering.get(taskId) === answer) answering.delete(taskId);
  });
  answering.set(taskId, answer);
  return answer;
}

const holdsPending = (messages: readonly AgentMessage[] | null | undefined, proposal: Proposal | null) =>
  !!messages && !!proposal && pendingProposals(messages).some((pending) => pending.approvalId === proposal.approvalId);

// ---- An entry already answered ---------------------------------------------------------------

function toolResultOf(messages: readonly AgentMessage[], toolCallId: string): ToolOutput | null {
  for (const message of messages) for (const part of toolParts(message)) if (part.type === 'tool-result' && part.toolCallId === toolCallId) return part.output;
  return null;
}

function outputText(output: ToolOutput): string {
  switch (output.type) {
    case 'text':
      return output.value;
    case 'json': {
      const message = (output.value as { message?: unknown } | null)?.message;
      return typeof message === 'string' && message.trim() !== '' ? message : JSON.stringify(output.value);
    }
    case 'error-text':
      return `it failed: ${output.value}`;
    case 'error-json':
      return `it failed: ${JSON.stringify(output.value)}`;
    default:
      return `it was not run${output.reason ? `: ${output.reason}` : ''}`;
  }
}

// What became of an answered proposal, from the task and its thread as stored now, and the
// claim that answered it when known: "approved; the result: …".
export function answeredOutcome(task: TaskRecord | null, messages: readonly AgentMessage[], proposal: Proposal, claimSummary?: string): string {
  const parts: string[] = [];
  const response = approvalResponses(messages).get(proposal.approvalId);
  if (response) parts.push(response.approved ? 'approved' : `rejected${response.reason ? ` (${response.reason})` : ''}`);
  else if (claimSummary) parts.push(claimSummary);
  const result = toolResultOf(messages, proposal.toolCallId);
  const payable = task?.type === 'awaiting_payment' ? (task.detail?.payable as { voucherType?: unknown; voucherNumber?: unknown; masterId?: unknown } | undefined) : undefined;
  if (result) parts.push(`the result: ${outputText(result)}`);
  else if (payable) parts.push(`recorded in Tally as ${String(payable.voucherType ?? 'Purchase')} ${String(payable.voucherNumber ?? payable.masterId ?? '')}`.trim());
  else if (response?.approved) parts.push('the agent is writing it now');
  if (task && (task.status === 'done' || task.status === 'dismissed')) parts.push('the task is closed');
  else if (!response && !claimSummary && !result && !payable && task?.type === 'handle_document') parts.push(`the task has moved on (${String(task.detail?.phase ?? 'unknown')})`);
  return parts.join('; ');
}

export { alreadyAnsweredText };

export function alreadyAnswered(outcome: string): Error {
  return new Error(outcome === '' ? `${alreadyAnsweredText}.` : `${alreadyAnsweredText}: ${outcome}.`);
}

// ---- The answer --------------------------------------------------------------------------------

async function sendAnswer(taskId: string, approved: boolean, reason: string, editedInput: unknown, given: AnswerContext, startedAt: number): Promise<void> {
  // 1. The task and its thread as the store holds them now: a card may show a copy that
  // another tab or computer answered since. The card names the approval it answers.
  const [task, messages] = await Promise.all([taskGet(taskId), loadConversation(taskId)]);
  const base = structuredClone(messages);
  const current = task?.type === 'handle_document' ? taskProposal(task) : null;
  const shown = taskProposal(given.task) ?? current;
  if (!task || !shown) throw new Error(noProposalText);
  const open = task.status === 'open' || task.status === 'snoozed';
  if (!open || current?.approvalId !== shown.approvalId || approvalResponses(messages).has(shown.approvalId)) {
    if (open && current?.approvalId === shown.approvalId && !isRunning(taskId)) {
      // Answered, but the run after it never began (the window that answered closed first):
      // the task shows it stopped, and Retry goes on from the stored answer.
      await updatePhase(taskId, { phase: 'working', question: null, proposal: null, error: null }, (fresh) => taskProposal(fresh)?.approvalId === shown.approvalId).catch(() => null);
    }
    throw alreadyAnswered(answeredOutcome(task, messages, shown));
  }
  const proposal = current;
  if (!holdsPending(messages, proposal)) throw new Error(noProposalText);

  // 2-3. Edits count only for an approved purchase or ledger proposal, and pass the check again.
  const editable = approved && editedInput !== undefined && editedInput !== null && proposal.kind !== 'journal' && proposal.kind !== 'done';
  const changes = editable ? changesOf(proposal, editedInput) : [];
  const company = task.company.trim();
  if (changes.length > 0) {
    const problems = await editProblems(company, proposal, editedInput, messages);
    if (problems.length > 0) throw new Error(`Fix before approving: ${problems.join(' ')}`);
    const call = proposalCall(messages, proposal.toolCallId);
    if (!call) throw new Error(lostCallText);
    call.input = editedCallInput(proposal, call.input, editedInput, messages);
  }

  // 4. The review log line.
  const kinds = editKinds(changes);
  const trimmedReason = reason.trim();
  const detail = task.detail ?? {};
  const edited = changes.length > 0;
  appLog('info', 'agent-review', 'proposal answered', {
    taskId,
    ruleId: detail.ruleId ?? null,
    ruleTitle: detail.ruleTitle ?? null,
    kind: proposal.kind,
    approved,
    edited,
    editCount: changes.length,
    editKinds: kinds,
    edits: changes,
    reason: trimmedReason === '' ? null : trimmedReason,
  });

  // 5. The answer's event is its claim: the first answer written for the approval holds it,
  // whichever tab or computer wrote it; a later one is refused and leaves the entry alone.
  const what = answeredWhat(proposal);
  const claim = await claimAnswer(taskId, proposal.approvalId, {
    kind: approved ? 'entry_approved' : 'entry_rejected',
    actor: 'user',
    summary: approved ? `Approved the proposed ${what}${edited ? ' with changes' : ''}` : `Rejected the proposed ${what}${trimmedReason === '' ? '' : `: ${trimmedReason}`}`,
    data: { kind: proposal.kind, edited, editKinds: kinds },
  });
  if (!claim.won) {
    if (claim.wrote) await logTaskEvent(taskId, 'answer_not_used', 'user', 'This answer was not used: the entry was already answered');
    const [now, stored] = await Promise.all([taskGet(taskId).catch(() => task), loadConversation(taskId).catch(() => messages)]);
    throw alreadyAnswered(answeredOutcome(now, stored, proposal, claim.first.summary));
  }
  if (edited) {
    await logTaskEvent(taskId, 'entry_edited', 'user', `Changed ${changes.length} ${changes.length === 1 ? 'value' : 'values'} before approving: ${kinds.join(', ')}`, {
      ruleId: detail.ruleId ?? null,
      edits: changes,
    });
  }

  // 6. The approval response, stored in the conversation as it was read above.
  const response = { type: 'tool-approval-response' as const, approvalId: proposal.approvalId, approved, ...(trimmedReason === '' ? {} : { reason: trimmedReason }) };
  const last = messages.at(-1);
  if (last?.role === 'tool') last.content.push(response);
  else messages.push({ role: 'tool', content: [response] });
  await saveConversation(taskId, messages, { base });

  // 7. The next waiting proposal, or the run.
  await continueAfter(taskId, task, messages, approved, startedAt);
}

async function continueAfter(taskId: string, task: TaskRecord, messages: AgentMessage[], approved: boolean, startedAt: number): Promise<void> {
  const waiting = pendingProposals(messages);
  if (waiting.length > 0) {
    const [next] = waiting;
    const updated = await updatePhase(taskId, { phase: 'proposed', question: null, error: null, proposal: next });
    if (taskProposal(task)?.approvalId !== next.approvalId) await announceProposal(taskId, next, proposalSummary(next, waiting.length - 1));
    if (!updated) appLog('warn', 'agent-review', 'the task is no rule task any more', { taskId });
    return;
  }
  try {
    await runAgent(taskId, { task, messages, trigger: approved ? 'approve' : 'reject', startedAt });
  } catch (failure) {
    // The run records its own failures on the task; this only keeps the answer from failing.
    appLog('warn', 'agent-review', 'the run after the answer failed', { taskId, error: errorText(failure) });
  }
}
