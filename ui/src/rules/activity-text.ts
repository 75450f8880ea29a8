// The short texts the rule-activity views show: what a run is doing now, how long it has
// run, the titles of the agent's tool calls, and why a task waits for the person.
import type { TaskRecord } from '../tasks/task-types';
import type { LiveEntry } from './live-activity';

const spaced = (name: string) => name.replaceAll('_', ' ');

// What the entry's last item says it is doing.
export function activityText(entry: Pick<LiveEntry, 'stage' | 'items'>): string {
  const last = entry.items[entry.items.length - 1];
  if (!last) return entry.stage === 'routing' ? 'Choosing a rule' : 'Starting';
  switch (last.kind) {
    case 'status':
      return last.text;
    case 'reasoning':
      return 'Thinking';
    case 'text':
      return Array.from(last.text).slice(-80).join('');
    case 'tool':
      return last.toolName === 'ask_user' ? 'Asking you a question' : `Running ${spaced(last.toolName)}`;
  }
}

// Whole seconds since the start: "42s", "3m 5s".
export function elapsedText(startedAt: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - startedAt) / 1000));
  return seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

const toolLabels: Record<string, string> = {
  list_ledgers: 'Look up ledgers',
  find_supplier_ledger: 'Find supplier ledger',
  payable_options: 'Check purchase ledgers',
  find_vouchers: 'Search vouchers in Tally',
  supplier_bills: "Check the supplier's open bills",
  calculate: 'Calculate',
  list_groups: 'Look up groups',
  record_purchase: 'Record purchase in Tally',
  record_purchase_existing: 'Record purchase in Tally',
  get_ledger_settings: 'Read ledger settings',
  get_gst_defaults: 'Read company GST details',
  save_ledger: 'Save ledger in Tally',
  save_ledgers: 'Save ledgers in Tally',
  record_journal: 'Record journal in Tally',
  mark_task_done: 'Mark task as done',
};

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

// The title of a tool call in the conversation.
export function toolTitle(toolName: string, input: unknown): string {
  // The name comes from the model: only the table's own entries are labels.
  const label = Object.hasOwn(toolLabels, toolName) ? toolLabels[toolName]! : spaced(toolName);
  const fields = input !== null && typeof input === 'object' ? (input as Record<string, unknown>) : {};
  if (toolName === 'calculate') {
    const expressions = texts(fields.expressions);
    if (expressions.length > 0) return `Calculate ${expressions.join('; ')}`;
  }
  if (toolName === 'list_ledgers' || toolName === 'list_groups') {
    const searches = texts(fields.searches);
    if (searches.length > 0) return `${label}: ${searches.map((search) => `"${search}"`).join(', ')}`;
  }
  if (toolName === 'save_ledgers') {
    const ledgers = Array.isArray(fields.ledgers) ? fields.ledgers : [];
    const names = ledgers.map((ledger) => (ledger !== null && typeof ledger === 'object' ? (ledger as Record<string, unknown>).name : null)).filter((name): name is string => typeof name === 'string');
    if (names.length > 0) return `${label}: ${names.join(', ')}`;
  }
  return label;
}

export function taskPhase(task: TaskRecord): string | null {
  const phase = task.detail?.phase;
  return typeof phase === 'string' ? phase : null;
}

// Why an open rule task waits for the person.
export function waitingText(phase: string | null): string {
  switch (phase) {
    case 'needs_input':
      return 'Has a question for you';
    case 'proposed':
      return 'Entry ready for approval';
    case 'failed':
      return 'Failed';
    default:
      return 'Stopped';
  }
}

// The open rule tasks that wait for the person: not working, and no run going on.
export function waitingTasks(tasks: readonly TaskRecord[], running: readonly LiveEntry[]): TaskRecord[] {
  const busy = new Set(running.map((entry) => entry.taskId).filter((id): id is string => id !== null));
  return tasks.filter((task) => task.type === 'handle_document' && task.status === 'open' && taskPhase(task) !== 'working' && !busy.has(task.id));
}
