// What the task sheet says: the agent's proposal read from its conversation, the audit log
// merged from events and e-mail records, and the texts of each kind's details. Pure.
import type { IntakeRecord } from '../documents/intake-records';
import type { AgentMessage } from '../rules/agent-conversation';
import { amountText, closedStateLabel, compareTimes, dateText } from '../tasks/task-board';
import type { TaskEvent, TaskRecord } from '../tasks/task-types';
import { plural } from '../frame/text';

// ---- The agent's proposal ----

export interface ProposedLedger {
  name: string;
  isNew: boolean;
}

export interface DerivedProposal {
  supplierLedger: ProposedLedger | null;
  gstin: string | null;
  expenseLedgers: ProposedLedger[];
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function applyPurchase(state: DerivedProposal, input: Record<string, unknown>): DerivedProposal {
  let next = state;
  const supplier = text(input.supplierLedger);
  if (supplier !== '') {
    const same = state.supplierLedger !== null && state.supplierLedger.name.toLowerCase() === supplier.toLowerCase();
    next = { ...next, supplierLedger: { name: supplier, isNew: input.createSupplier === true }, gstin: same ? state.gstin : null };
  }
  const lines = Array.isArray(input.expenseLines) ? input.expenseLines.map(record) : [];
  const ledgers: ProposedLedger[] = [];
  for (const line of lines) {
    const name = text(line.ledger);
    if (name === '' || ledgers.some((ledger) => ledger.name.toLowerCase() === name.toLowerCase())) continue;
    ledgers.push({ name, isNew: text(line.newLedgerGroup) !== '' });
  }
  if (ledgers.length > 0) next = { ...next, expenseLedgers: ledgers };
  return next;
}

function parsedOutput(output: { type: string; value?: unknown }): Record<string, unknown> | null {
  if (output.type === 'json') return record(output.value);
  if (output.type === 'text' && typeof output.value === 'string') {
    try {
      return record(JSON.parse(output.value));
    } catch {
      return {};
    }
  }
  return null;
}

// The supplier ledger, GSTIN and expense ledgers the agent proposed: its tool calls in order
// (calls whose result was an error or refusal skipped), then the task's stored proposal.
export function deriveProposal(messages: readonly AgentMessage[] | null, stored: unknown): DerivedProposal | null {
  if (messages === null && (stored === null || stored === undefined)) return null;
  const results = new Map<string, Record<string, unknown> | null>();
  for (const message of messages ?? []) {
    if (message.role !== 'tool') continue;
    for (const part of message.content) if (part.type === 'tool-result') results.set(part.toolCallId, parsedOutput(part.output));
  }
  let state: DerivedProposal = { supplierLedger: null, gstin: null, expenseLedgers: [] };
  for (const message of messages ?? []) {
    if (message.role !== 'assistant' || typeof message.content === 'string') continue;
    for (const part of message.content) {
      if (part.type !== 'tool-call') continue;
      const result = results.get(part.toolCallId);
      if (!result) continue;
      if (part.toolName === 'find_supplier_ledger') {
        const name = text(result.name);
        if (name !== '') state = { ...state, supplierLedger: { name, isNew: false }, gstin: text(result.gstin) || null };
      } else if (part.toolName === 'record_purchase' || part.toolName === 'record_purchase_existing') {
        state = applyPurchase(state, record(part.input));
      }
    }
  }
  const proposal = record(stored);
  if (Object.keys(proposal).length > 0 && (proposal.kind === undefined || proposal.kind === 'purchase')) {
    state = applyPurchase(state, record(proposal.input ?? proposal));
  }
  return state;
}

// ---- The audit log ----

export interface AuditEntry {
  at: string;
  actor: string;
  summary: string;
}

const actorNames: Record<string, string> = { email: 'Email', system: 'System', agent: 'Agent', user: 'You', chat: 'Chat' };

export function actorName(actor: string): string {
  return actorNames[actor] ?? actor;
}

export function emailSummary(record: Pick<IntakeRecord, 'sender' | 'subject' | 'filename'>): string {
  const sender = record.sender?.trim() ? ` from ${record.sender.trim()}` : '';
  const subject = record.subject?.trim() ? ` ("${record.subject.trim()}")` : '';
  return `Email received${sender}${subject} with ${record.filename}`;
}

// Oldest first: the events, the e-mail records no event already tells of, and for a task
// without events its creation and closing.
export function auditLog(task: TaskRecord, events: readonly TaskEvent[], records: readonly IntakeRecord[]): AuditEntry[] {
  const told = new Set(events.map((event) => text(record(event.data).receivedAt)).filter((at) => at !== ''));
  const entries: AuditEntry[] = events.map((event) => ({ at: event.at, actor: event.actor, summary: event.summary }));
  for (const each of records) if (!told.has(each.receivedAt)) entries.push({ at: each.receivedAt, actor: 'email', summary: emailSummary(each) });
  if (events.length === 0) {
    entries.push({ at: task.createdAt, actor: 'system', summary: 'Task created' });
    if (task.resolvedAt) {
      const by = task.resolvedBy === 'chat' || task.resolvedBy === 'system' ? task.resolvedBy : 'user';
      entries.push({ at: task.resolvedAt, actor: by, summary: `Closed: ${closedStateLabel(task) ?? task.status}` });
    }
  }
  return entries.map((entry, index) => ({ entry, index })).sort((a, b) => compareTimes(a.entry.at, b.entry.at) || a.index - b.index).map(({ entry }) => entry);
}

// ---- Details ----

export function provideStatementText(detail: Record<string, unknown>): string {
  const window = record(detail.window);
  const reason = detail.windowReason === 'due_date' ? 'around the due date' : 'from the invoice date';
  return `No payment found in Tally. Upload a bank or card statement covering ${dateText(window.from)} – ${dateText(window.to)} (${reason}), post it, then Refresh.`;
}

// A statement review's line. The document run stores `extractionReady`, `rowCount` and, when
// the rows have dates, `period` {from, to} (YYYY-MM-DD).
export function statementLine(detail: Record<string, unknown>): string {
  const rows = detail.rowCount;
  if (detail.extractionReady !== true || typeof rows !== 'number') return 'Extracting statement…';
  const period = record(detail.period);
  const from = text(period.from);
  const to = text(period.to);
  return from !== '' && to !== '' ? `${plural(rows, 'row', 'rows')} · ${dateText(from)} – ${dateText(to)}` : plural(rows, 'row', 'rows');
}

interface Settlement {
  paymentMasterId?: string;
  paymentDate?: string;
  voucherType?: string;
  voucherNumber?: string | null;
  applied?: number;
  movedFromLedger?: string | null;
}

export function settlementText(settlement: Settlement): string {
  const number = settlement.voucherNumber || settlement.paymentMasterId || '';
  const head = `Settled with ${settlement.voucherType ?? ''} ${number} on ${dateText(settlement.paymentDate ?? '')} (${amountText(settlement.applied)})`;
  return settlement.movedFromLedger ? `${head}; its debit moved from ${settlement.movedFromLedger}.` : `${head}; was on account.`;
}

// The lines of an awaiting-payment task's details.
export function awaitingPaymentLines(task: TaskRecord): string[] {
  const payable = record(task.detail?.payable);
  if (Object.keys(payable).length === 0) return [];
  const type = text(payable.voucherType) || 'Purchase';
  const number = text(payable.voucherNumber) || text(payable.masterId);
  const job = text(payable.jobNumber) ? `, job ${text(payable.jobNumber)}` : '';
  const lines = [
    `Recorded in Tally as ${type} ${number}: ${text(payable.supplierLedger)} Cr ${amountText(payable.partyAmount)}, bill ${text(payable.billRef)}${job}, Dr ${text(payable.expenseLedger)}.`,
  ];
  const settlements = Array.isArray(payable.settlements) ? (payable.settlements as Settlement[]) : [];
  for (const settlement of settlements) lines.push(settlementText(settlement));
  const created = Array.isArray(payable.createdLedgers) ? payable.createdLedgers.filter((name): name is string => typeof name === 'string') : [];
  if (created.length > 0) lines.push(`Created ledgers: ${created.join(', ')}`);
  const resolution = record(task.resolution);
  const bill = text(payable.billRef);
  if (task.status === 'done' && resolution.action === 'paid') {
    const payments = Array.isArray(resolution.payments) ? resolution.payments.map(record) : [];
    lines.push(
      payments.length > 0
        ? `Paid by ${payments.map((payment) => `${text(payment.voucherType)} ${text(payment.masterId)} on ${dateText(payment.date)} (${amountText(payment.amount)})`).join(', ')}`
        : `Tally shows bill ${bill} fully paid.`,
    );
  } else if (task.status === 'open' || task.status === 'snoozed') {
    lines.push(`Closes once a payment settles bill ${bill} (Refresh).`);
  }
  return lines;
}

export function openDocumentWord(task: TaskRecord): string {
  if (task.type === 'review_statement') return 'statement';
  if (task.detail?.invoice !== null && typeof task.detail?.invoice === 'object') return 'invoice';
  return 'document';
}

