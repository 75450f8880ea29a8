// The user's answer to a proposed entry: approve (possibly edited) or reject with a reason.
// The answer is stored in the agent's conversation once, then the next waiting proposal is
// shown, or the agent runs on with the answer: the approved tool writes the (edited) entry,
// a rejection reaches the model with its reason. Only an approval leads to a write, and an
// edited entry passes its check again first.
import { appLog } from '../frame/app-log';
import { errorText, plural } from '../frame/text';
import { knownTask, logTaskEvent, newerTask, taskGet } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import {
  type AgentMessage,
  announceProposal,
  approvalResponses,
  assistantParts,
  cachedConversation,
  loadConversation,
  pendingProposals,
  type Proposal,
  type ProposalKind,
  proposalSummary,
  saveConversation,
} from './agent-conversation';
import { runAgent, updatePhase } from './agent-run';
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

async function sendAnswer(taskId: string, approved: boolean, reason: string, editedInput: unknown, given: AnswerContext, startedAt: number): Promise<void> {
  // 1. The task and conversation as the caller has them while they still agree, else fetched
  // again. The conversation the window saved last is newer than any a card was given.
  let task = newerTask(given.task ?? undefined, knownTask(taskId)) ?? null;
  let messages = cachedConversation(taskId) ?? (given.conversation ? structuredClone(given.conversation) : null);
  if (!holdsPending(messages, taskProposal(task))) {
    [task, messages] = await Promise.all([taskGet(taskId), loadConversation(taskId)]);
  }
  const proposal = task?.type === 'handle_document' ? taskProposal(task) : null;
  if (!task || !proposal || !messages) throw new Error(noProposalText);

  // An answer already stored (the window closed before its run): the run resumes with it.
  const recorded = approvalResponses(messages).get(proposal.approvalId);
  if (recorded) {
    await continueAfter(taskId, task, messages, recorded.approved, startedAt);
    return;
  }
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

  // 4. The review log line and the edit event.
  const kinds = editKinds(changes);
  const trimmedReason = reason.trim();
  const detail = task.detail ?? {};
  appLog('info', 'agent-review', 'proposal answered', {
    taskId,
    ruleId: detail.ruleId ?? null,
    ruleTitle: detail.ruleTitle ?? null,
    kind: proposal.kind,
    approved,
    edited: changes.length > 0,
    editCount: changes.length,
    editKinds: kinds,
    edits: changes,
    reason: trimmedReason === '' ? null : trimmedReason,
  });
  if (changes.length > 0) {
    await logTaskEvent(taskId, 'entry_edited', 'user', `Changed ${changes.length} ${changes.length === 1 ? 'value' : 'values'} before approving: ${kinds.join(', ')}`, {
      ruleId: detail.ruleId ?? null,
      edits: changes,
    });
  }

  // 5. The approval response, stored in the conversation.
  const response = { type: 'tool-approval-response' as const, approvalId: proposal.approvalId, approved, ...(trimmedReason === '' ? {} : { reason: trimmedReason }) };
  const last = messages.at(-1);
  if (last?.role === 'tool') last.content.push(response);
  else messages.push({ role: 'tool', content: [response] });
  await saveConversation(taskId, messages);

  // 6. The answer's event.
  const what = answeredWhat(proposal);
  const edited = changes.length > 0;
  if (approved) await logTaskEvent(taskId, 'entry_approved', 'user', `Approved the proposed ${what}${edited ? ' with changes' : ''}`, { kind: proposal.kind, edited, editKinds: kinds });
  else await logTaskEvent(taskId, 'entry_rejected', 'user', `Rejected the proposed ${what}${trimmedReason === '' ? '' : `: ${trimmedReason}`}`, { kind: proposal.kind, edited, editKinds: kinds });

  // 7. The next waiting proposal, or the run.
  await continueAfter(taskId, task, messages, approved, startedAt);
}

async function continueAfter(taskId: string, task: TaskRecord, messages: AgentMessage[], approved: boolean, startedAt: number): Promise<void> {
  const waiting = pendingProposals(messages);
  if (waiting.length > 0) {
    const [next] = waiting;
    const updated = await updatePhase(taskId, { phase: 'proposed', question: null, error: null, proposal: next }, task);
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
