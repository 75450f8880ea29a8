// Who answers a proposed entry, and which run sends an approved entry to TallyPrime, is
// decided on the task's event log. Every window and every computer of the organization shares
// it, and it keeps the order its events were written in; task and thread writes carry no
// condition the store would check, so the log is the one place where two claimants cannot
// both win. A claimant reads the log, and when nobody claimed the approval yet it writes its
// claim and reads the log again: the first claim for the approval wins.
import { newUuidV4 } from '../frame/ids';
import { addTaskEvent, taskEvents } from '../tasks/task-store';
import type { TaskEvent } from '../tasks/task-types';

// This page's claims carry its id, so a claim the page made earlier (an answer whose save
// failed after it) is still its own; another tab or computer has another id.
export const pageId = newUuidV4();

// The answer of a proposal is its claim: the first of these events naming the approval.
export const answerEventKinds: ReadonlySet<string> = new Set(['entry_approved', 'entry_rejected']);
// A run writes this before it sends an approved entry to TallyPrime.
export const sendingEventKind = 'entry_sending';
const sendingKinds: ReadonlySet<string> = new Set([sendingEventKind]);

export interface ClaimEvent {
  kind: string;
  actor: string;
  summary: string;
  data: Record<string, unknown>;
}

export interface ClaimResult {
  won: boolean;
  // The claim that holds the approval (this one when won).
  first: TaskEvent;
  // True when this call wrote a claim (and so left an event in the log).
  wrote: boolean;
}

function dataOf(event: TaskEvent): Record<string, unknown> {
  return event.data !== null && typeof event.data === 'object' ? (event.data as Record<string, unknown>) : {};
}

export function claimHolder(event: TaskEvent): string {
  const holder = dataOf(event).claim;
  return typeof holder === 'string' ? holder : '';
}

// The first claim of those kinds for the approval, in the log's order; none without one.
export function firstClaim(events: readonly TaskEvent[], kinds: ReadonlySet<string>, approvalId: string): TaskEvent | null {
  return events.find((event) => kinds.has(event.kind) && dataOf(event).approvalId === approvalId) ?? null;
}

async function claim(taskId: string, kinds: ReadonlySet<string>, approvalId: string, holder: string, event: ClaimEvent): Promise<ClaimResult> {
  const earlier = firstClaim(await taskEvents(taskId), kinds, approvalId);
  if (earlier) return { won: claimHolder(earlier) === holder, first: earlier, wrote: false };
  await addTaskEvent(taskId, event.kind, event.actor, event.summary, { ...event.data, approvalId, claim: holder });
  const first = firstClaim(await taskEvents(taskId), kinds, approvalId);
  if (!first) throw new Error('The claim written on the task could not be read back.');
  return { won: claimHolder(first) === holder, first, wrote: true };
}

// The answer of this page to the approval; the event is "entry_approved" or "entry_rejected".
export function claimAnswer(taskId: string, approvalId: string, event: ClaimEvent): Promise<ClaimResult> {
  return claim(taskId, answerEventKinds, approvalId, pageId, event);
}

// The holder of a run: this page and the run's id.
export function runHolder(runId: string): string {
  return `${pageId}:${runId}`;
}

// True when a holder is a run of this page (which cannot be running beside the run asking:
// one run per task and page at a time).
export function heldByThisPage(holder: string): boolean {
  return holder.startsWith(`${pageId}:`);
}

// The sending of an approved entry by one run.
export function claimSending(taskId: string, approvalId: string, holder: string, event: ClaimEvent): Promise<ClaimResult> {
  return claim(taskId, sendingKinds, approvalId, holder, event);
}

// For suites: a claim as another page would write it.
export function otherPageHolder(): string {
  return `${newUuidV4()}:${newUuidV4()}`;
}
