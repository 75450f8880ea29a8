// Consent before the assistant's tools act. A tool that only reads may run unasked when
// the user switched auto mode on or answered "Always allow" for it; every other tool waits
// for its approval card. The five tools that change many things at once show a review card
// of their own instead, which always shows, whatever auto mode says. Nothing here runs
// without someone to ask: with no presenter a gated tool is denied and a card cancelled.

export type ApprovalDecision = 'approve' | 'deny' | 'always-allow';

export interface ToolApprovalRequest {
  toolCallId: string;
  toolName: string;
  title: string;
  input: unknown;
  // Whether the tool declared that it only reads; only such a tool may be always allowed.
  readOnly: boolean;
  // The turn's company, for cards that show where a call will act.
  company?: string | null;
  // Only the first call counts.
  resolve(decision: ApprovalDecision): void;
}

export interface ApprovalResolution {
  toolCallId: string;
  toolName: string;
  decision: ApprovalDecision;
}

export interface ApprovalContext {
  onToolApprovalPending?: (request: ToolApprovalRequest) => void;
  onToolApprovalResolved?: (resolution: ApprovalResolution) => void;
  abortSignal?: AbortSignal;
}

export interface DeniedResult {
  denied: true;
  message: string;
}

export function deniedResult(toolName: string): DeniedResult {
  return { denied: true, message: `User denied ${toolName}.` };
}

export function isDeniedResult(value: unknown): value is DeniedResult {
  return value !== null && typeof value === 'object' && (value as DeniedResult).denied === true && typeof (value as DeniedResult).message === 'string';
}

// The tools that show their own review card and never pass through the gate.
export const reviewCardTools: ReadonlySet<string> = new Set([
  'post_bank_vouchers',
  'create_company_from_folder',
  'attach_expense_documents',
  'attach_audit_documents',
  'import_to_tally',
]);

// ---- Auto mode and the always-allowed tools: one each for the life of the interface ------

let autoMode = false;
const alwaysAllowed = new Set<string>();

// Off when the interface starts; the chat page writes it when its toggle changes and turns
// it off again for every new chat.
export function setAutoMode(on: boolean): void {
  autoMode = on;
}

export function isAutoMode(): boolean {
  return autoMode;
}

export function isAlwaysAllowed(toolName: string): boolean {
  return alwaysAllowed.has(toolName);
}

// Whether a call of a tool would run without a card being shown, as things stand now.
export function runsUnasked(toolName: string, readOnly: boolean): boolean {
  return readOnly && (autoMode || alwaysAllowed.has(toolName));
}

// For suites: the state a freshly started interface has.
export function resetApprovalState(): void {
  autoMode = false;
  alwaysAllowed.clear();
}

// ---- Titles --------------------------------------------------------------------------------

const toolTitles: Record<string, string> = {
  list_ledgers: 'List ledgers',
  get_ledger_transactions: 'Fetch ledger transactions',
  export_tally_data: 'Export Tally data',
  query_vouchers: 'Query vouchers',
  inspect_tally_folder: 'Inspect Tally folder',
  extract_bank_statement: 'Extract statement',
  get_statement_artifact: 'Read statement mapping',
  read_tdl_reference: 'Read TDL reference',
  tally_xml: 'Run Tally XML',
  delete_voucher: 'Delete voucher',
  list_tasks: 'List tasks',
  get_task: 'Get task',
  rematch_tasks: 'Refresh task matches',
  confirm_task_match: 'Link document to voucher',
  resolve_task: 'Resolve task',
  record_payable: 'Record payable in Tally',
  undo_payable: 'Delete recorded payable',
  search_documents: 'Search documents',
  get_document: 'Get document',
  list_documents_for_voucher: 'List voucher documents',
  suggest_document_matches: 'Suggest document matches',
  attach_document: 'Attach document',
  list_groups: 'List groups',
  get_ledger_settings: 'Read ledger settings',
  get_gst_defaults: 'Read company GST details',
  save_ledger: 'Save ledger in Tally',
  record_journal: 'Record journal in Tally',
  get_group_transactions: 'Fetch group transactions',
  attach_expense_documents: 'Attach expense documents',
  get_audit_checklist: 'Get audit checklist',
  mark_audit_item: 'Mark audit item',
  attach_audit_documents: 'File audit documents',
  get_gstr1_summary: 'Fetch GSTR-1 summary',
  get_trial_balance_summary: 'Fetch Trial Balance summary',
  get_profit_and_loss_summary: 'Fetch Profit & Loss summary',
  get_balance_sheet_summary: 'Fetch Balance Sheet summary',
  inspect_import_file: 'Inspect import CSV',
  import_to_tally: 'Import CSV to Tally',
};

export function toolTitle(name: string): string {
  // The name comes from the model: only the table's own entries are titles.
  return Object.hasOwn(toolTitles, name) ? toolTitles[name]! : name.replaceAll('_', ' ');
}

// What the confirm_task_match title needs of a task; the task store hands it in.
export interface TaskForTitle {
  title?: string | null;
  confirmMatchCandidates?: { voucherId?: string | null; voucherType?: string | null; voucherNumber?: string | null; date?: string | null }[] | null;
}

export type ReadTask = (id: string) => Promise<TaskForTitle | null>;

const genericMatchTitle = 'Link document to voucher?';

async function confirmMatchTitle(input: unknown, readTask: ReadTask | undefined): Promise<string> {
  const { id, voucherId } = (input ?? {}) as { id?: unknown; voucherId?: unknown };
  if (typeof id !== 'string' || id === '' || typeof voucherId !== 'string' || voucherId === '' || !readTask) return genericMatchTitle;
  try {
    const task = await readTask(id);
    if (!task) return genericMatchTitle;
    const name = (task.title ?? '').replace(/^confirm payment for /i, '').trim() || 'document';
    const candidate = (task.confirmMatchCandidates ?? []).find((entry) => entry.voucherId === voucherId);
    let described = voucherId;
    if (candidate) {
      const number = candidate.voucherNumber ? ` ${candidate.voucherNumber}` : '';
      described = `${candidate.voucherType ?? ''}${number} on ${candidate.date ?? ''}`;
    }
    return `Link ${name} to ${described}?`;
  } catch (failure) {
    console.warn('[approval] could not read the task for the title', failure);
    return genericMatchTitle;
  }
}

// The title an approval card shows for a call.
export function approvalTitle(toolName: string, input: unknown, readTask?: ReadTask): Promise<string> {
  if (toolName === 'confirm_task_match') return confirmMatchTitle(input, readTask);
  return Promise.resolve(toolTitle(toolName));
}

// ---- The gate ----------------------------------------------------------------------------

// Waits for the user's decision on one call. Auto mode and "Always allow" pass only tools
// that declared themselves read-only; "always-allow" on any other tool counts as a plain
// approval. An abort while waiting answers "deny".
export function awaitToolApproval(
  context: ApprovalContext,
  call: { toolCallId: string; toolName: string; title: string; input: unknown; readOnly: boolean; company?: string | null },
): Promise<ApprovalDecision> {
  const { toolCallId, toolName, readOnly } = call;
  if (readOnly && (autoMode || alwaysAllowed.has(toolName))) {
    const reason = autoMode ? 'auto-mode' : 'always-allow';
    console.info('[approval] auto-approved', { toolCallId, toolName, reason });
    context.onToolApprovalResolved?.({ toolCallId, toolName, decision: 'approve' });
    return Promise.resolve('approve');
  }
  const signal = context.abortSignal;
  if (signal?.aborted || !context.onToolApprovalPending) {
    context.onToolApprovalResolved?.({ toolCallId, toolName, decision: 'deny' });
    return Promise.resolve('deny');
  }
  return firstAnswer<ApprovalDecision>(signal, () => 'deny', (answer) => context.onToolApprovalPending!({ ...call, resolve: answer })).then((decision) => {
    if (decision === 'always-allow' && readOnly) alwaysAllowed.add(toolName);
    console.info('[approval] resolved', { toolCallId, toolName, decision });
    context.onToolApprovalResolved?.({ toolCallId, toolName, decision });
    return decision === 'always-allow' ? 'approve' : decision;
  });
}

// The first of the asked answer and an abort; every later answer is ignored.
function firstAnswer<D>(signal: AbortSignal | undefined, onAbort: () => D, ask: (answer: (decision: D) => void) => void): Promise<D> {
  return new Promise<D>((resolve) => {
    let answered = false;
    const settle = (decision: D) => {
      if (answered) return;
      answered = true;
      signal?.removeEventListener('abort', aborted);
      resolve(decision);
    };
    const aborted = () => settle(onAbort());
    signal?.addEventListener('abort', aborted, { once: true });
    ask(settle);
  });
}

// ---- Review cards ------------------------------------------------------------------------

export interface ReviewCardOptions<D> {
  abortSignal?: AbortSignal;
  present?: (resolve: (decision: D) => void) => void;
  onMissingPresenter: () => D;
  onAbort?: () => D;
}

// Shows a review card and waits for its decision. Auto mode never answers a card: a change
// of many things at once is always shown.
export function presentReviewCard<D>({ abortSignal, present, onMissingPresenter, onAbort = onMissingPresenter }: ReviewCardOptions<D>): Promise<D> {
  if (!present) return Promise.resolve(onMissingPresenter());
  if (abortSignal?.aborted) return Promise.resolve(onAbort());
  return firstAnswer(abortSignal, onAbort, present);
}

export type ReviewDecision = 'confirm' | 'cancel';

export function confirmReviewCard({ abortSignal, present }: { abortSignal?: AbortSignal; present?: (resolve: (decision: ReviewDecision) => void) => void }): Promise<ReviewDecision> {
  return presentReviewCard<ReviewDecision>({ abortSignal, present, onMissingPresenter: () => 'cancel', onAbort: () => 'cancel' });
}

// ---- Steps -------------------------------------------------------------------------------

export type ChatToolStepState =
  | 'input-streaming'
  | 'input-available'
  | 'approval-requested'
  | 'approval-responded'
  | 'output-available'
  | 'output-error'
  | 'output-denied';

export interface ChatToolStep {
  toolCallId: string;
  toolName: string;
  input: unknown;
  output?: unknown;
  errorText?: string;
  state: ChatToolStepState;
}

export const stepStatusLabels: Record<ChatToolStepState, string> = {
  'input-streaming': 'Pending',
  'input-available': 'Running',
  'approval-requested': 'Awaiting Approval',
  'approval-responded': 'Responded',
  'output-available': 'Completed',
  'output-error': 'Error',
  'output-denied': 'Denied',
};

// The review-card states the chat page keeps per card kind.
export type ReviewCardState<P = unknown, R = unknown> =
  | { kind: 'pending'; pending: P }
  | { kind: 'extracting'; progress: unknown }
  | { kind: 'result'; result: R };
