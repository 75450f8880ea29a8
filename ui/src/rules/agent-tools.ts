// The rule agent's tool registry. Each tool is a definition: its name, the description and
// input schema the model sees, the step that runs it, and, for the six writing tools, the
// gate that answers before the user sees a proposal: "ask" (the user approves) or "deny"
// with the reason the agent reads. The tools register themselves here; the runner offers the
// model those that the company's tool settings leave on, in the fixed order below.
import type { z } from 'zod';
import type { TaskRecord } from '../tasks/task-types';
import type { ToolSetting } from './rules-client';

export const agentToolNames = [
  'list_ledgers',
  'list_groups',
  'find_supplier_ledger',
  'find_vouchers',
  'supplier_bills',
  'payable_options',
  'calculate',
  'ask_user',
  'get_ledger_settings',
  'get_gst_defaults',
  'save_ledger',
  'save_ledgers',
  'record_journal',
  'record_purchase',
  'record_purchase_existing',
  'mark_task_done',
] as const;

export type AgentToolName = (typeof agentToolNames)[number];

// Never turned off by the settings.
export const alwaysOnTools: ReadonlySet<string> = new Set(['list_ledgers', 'find_supplier_ledger', 'find_vouchers', 'ask_user', 'mark_task_done', 'calculate']);
// Off unless the settings turn them on.
export const offByDefaultTools: ReadonlySet<string> = new Set(['record_purchase_existing']);
// Every call stops at an approval gate.
export const gatedTools: ReadonlySet<string> = new Set(['record_purchase', 'record_purchase_existing', 'save_ledger', 'save_ledgers', 'record_journal', 'mark_task_done']);
// The gated tools that write to TallyPrime: an approved call runs at most once.
export const tallyWriterTools: ReadonlySet<string> = new Set(['record_purchase', 'record_purchase_existing', 'save_ledger', 'save_ledgers', 'record_journal']);
export const purchaseTools: ReadonlySet<string> = new Set(['record_purchase', 'record_purchase_existing']);

export const unreachableText = 'Tally is not responding. Open Tally, check the company is loaded, then click Retry.';
export const notRunText = `Not run. ${unreachableText}`;

const unreachablePatterns = [/\bConnection error:/i, /\bTally relay:/i, /Tally closed the connection/i, /HTTP error: (?:request or response body error|error decoding response body)/i];

// Whether an error text says TallyPrime could not be reached.
export function isUnreachable(text: string): boolean {
  return unreachablePatterns.some((pattern) => pattern.test(text));
}

export type GateAnswer = { kind: 'ask' } | { kind: 'deny'; reason: string };

export const askUser: GateAnswer = { kind: 'ask' };

// A check's problems as a gate's answer: "Fix before proposing: …" when there are any.
export function problemsGate(problems: readonly string[]): GateAnswer {
  return problems.length === 0 ? askUser : { kind: 'deny', reason: `Fix before proposing: ${problems.join(' ')}` };
}

// What the purchase tools hand the runner once the user approved the entry; the runner
// records it and answers {recorded: true, message}.
export interface RecordedPurchase {
  recorded: true;
  message: string;
}

// What a tool's step and gate receive besides the input.
export interface AgentToolRun {
  company: string;
  taskId: string;
  // The task as last seen by the run.
  task: TaskRecord;
  runId: string;
  toolCallId: string;
  // The run's recording of an approved purchase entry (record_purchase and
  // record_purchase_existing call it with the entry as it is to be recorded).
  recordPurchase(entry: Record<string, unknown>): Promise<RecordedPurchase>;
  // mark_task_done tells the run the task was closed.
  markClosed(): void;
}

export interface AgentToolDefinition<Input = unknown> {
  name: AgentToolName;
  description: string;
  inputSchema: z.ZodType<Input>;
  // None only for ask_user, whose call stays without result until the user replies.
  execute?(input: Input, run: AgentToolRun): Promise<unknown>;
  // The gated tools' check; without one the gate asks the user. mark_task_done always asks.
  gate?(input: Input, run: AgentToolRun): Promise<GateAnswer>;
  // The input a proposal stores (record_purchase_existing completes its job list); the
  // call's input when not given.
  proposalInput?(input: Input): unknown;
}

const registry = new Map<string, AgentToolDefinition>();

// Adds (or replaces) tool definitions; the model's order is always `agentToolNames`.
export function registerAgentTools(definitions: readonly AgentToolDefinition[]): void {
  for (const definition of definitions) registry.set(definition.name, definition);
}

export function agentToolDefinition(name: string): AgentToolDefinition | undefined {
  return registry.get(name);
}

// The checks of the gated tools may come apart from the tools: a gate set here answers for
// its tool before the definition's own.
type Gate = NonNullable<AgentToolDefinition['gate']>;
const gates = new Map<string, Gate>();

export function setAgentToolGate(name: AgentToolName, gate: Gate): void {
  gates.set(name, gate);
}

export function agentToolGate(name: string): Gate | undefined {
  return gates.get(name) ?? registry.get(name)?.gate;
}

// For suites: no tool registered, no gate set.
export function forgetAgentTools(): void {
  registry.clear();
  gates.clear();
}

// Whether the settings leave a tool on: the six always-on tools always; others as their
// setting says, on without one, except record_purchase_existing, off without one.
export function toolIsOn(name: string, settings: readonly ToolSetting[]): boolean {
  if (alwaysOnTools.has(name)) return true;
  const setting = settings.find((entry) => entry.name === name);
  if (setting) return setting.enabled;
  return !offByDefaultTools.has(name);
}

// The names of the tools that are on, in the model's order (registered or not).
export function enabledToolNames(settings: readonly ToolSetting[]): AgentToolName[] {
  return agentToolNames.filter((name) => toolIsOn(name, settings));
}

// The registered definitions of the tools that are on, in the model's order.
export function effectiveTools(settings: readonly ToolSetting[]): AgentToolDefinition[] {
  return enabledToolNames(settings)
    .map((name) => registry.get(name))
    .filter((definition): definition is AgentToolDefinition => definition !== undefined);
}

// ---- Hooks of later features ------------------------------------------------------------

// Told after a purchase was recorded, so a cache of the supplier's bills drops its entry.
type PurchaseRecordedHook = (company: string, supplierLedger: string, invoiceNumber: string) => void;
const purchaseRecordedHooks = new Set<PurchaseRecordedHook>();

export function onPurchaseRecorded(hook: PurchaseRecordedHook): () => void {
  purchaseRecordedHooks.add(hook);
  return () => {
    purchaseRecordedHooks.delete(hook);
  };
}

export function announcePurchaseRecorded(company: string, supplierLedger: string, invoiceNumber: string): void {
  for (const hook of Array.from(purchaseRecordedHooks)) {
    try {
      hook(company, supplierLedger, invoiceNumber);
    } catch (failure) {
      console.warn('[agent] a purchase-recorded hook failed', failure);
    }
  }
}
