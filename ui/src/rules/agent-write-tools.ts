// The rule agent's writing tools: ledgers, a journal, the purchase in its two forms, and
// closing the task. Each runs only after the user approved the call; the runner marks the
// approved write before it runs and never sends it twice.
import { z } from 'zod';
import { addLedgerToList } from '../books/ledger-list';
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';
import { logTaskEvent, taskResolve, taskUpdateDetail } from '../tasks/task-store';
import { type AgentToolDefinition, isUnreachable, onPurchaseRecorded, problemsGate } from './agent-tools';
import { dateToCompact, dropSupplierBills } from './agent-read-tools';

// ---- The ledger record ------------------------------------------------------------------------------

const cessRowSchema = z.object({
  valuation: z.enum(['Not Applicable', 'Based on Value']),
  rate: z.number().nullish().describe('Percent; required with Based on Value (0 is allowed)'),
});

export const ledgerRecordSchema = z.object({
  name: z.string().describe('Exact ledger name. An existing ledger is altered; a new name creates a ledger.'),
  parent: z.string().nullish().describe('Exact name of an existing group (from list_groups). Required to create a ledger; to alter, only when moving it.'),
  gst: z
    .object({
      applicableFrom: z.string().describe('YYYYMMDD date the GST details apply from, usually the start of the financial year'),
      typeOfSupply: z.enum(['Goods', 'Services']),
      taxability: z.enum(['Taxable', 'Exempt', 'Nil Rated']),
      hsnSac: z.string().nullish().describe('HSN or SAC code, 4 to 8 digits'),
      description: z.string().nullish().describe('Short HSN/SAC description'),
      rate: z.number().nullish().describe('Integrated GST rate in percent (e.g. 5 or 18); CGST and SGST get half each. Required when Taxable.'),
      reverseCharge: z.boolean().describe('true when the recipient pays the GST under reverse charge (RCM)'),
      cess: cessRowSchema
        .nullish()
        .describe(
          'Compensation cess row. Required when Taxable. Do not assume: copy it from a similar ledger (get_ledger_settings) or the company GST details (get_gst_defaults); ask the user if they do not decide it.',
        ),
      stateCess: cessRowSchema.nullish().describe('State cess row. Required when Taxable; decide it the same way as cess.'),
    })
    .nullish()
    .describe('GST details for an expense, purchase, income, sales or fixed asset ledger. Omit to leave GST unchanged.'),
  explanation: z.string().nullish().describe('One or two short lines for the approver: why this ledger or change'),
});

export type LedgerRecord = z.infer<typeof ledgerRecordSchema>;

export const saveLedgerDescription =
  "Create a ledger, or change an existing ledger's group or GST settings (taxability, HSN/SAC, GST rate, reverse charge, cess). A taxable ledger needs explicit Cess and State Cess values taken from the books. Needs the user's approval. Tally is read back after the save.";

// The command's input of one ledger.
export function saveLedgerInput(company: string, ledger: LedgerRecord) {
  const parent = (ledger.parent ?? '').trim();
  return { company, name: ledger.name, parent: parent === '' ? null : parent, gst: ledger.gst ?? null };
}

export function checkLedgerSave(company: string, ledger: LedgerRecord): Promise<string[]> {
  return invokeCommand<string[]>('tally_check_ledger_save', { input: saveLedgerInput(company, ledger) });
}

interface SavedLedger {
  action: string;
  ledger: { name: string; [key: string]: unknown };
}

export function saveLedgerInTally(company: string, ledger: LedgerRecord): Promise<SavedLedger> {
  return invokeCommand<SavedLedger>('tally_save_ledger', { input: saveLedgerInput(company, ledger) });
}

// Saves the ledger and adds it to the synced list, by the name TallyPrime answered.
async function saveAndList(company: string, ledger: LedgerRecord): Promise<SavedLedger> {
  const saved = await saveLedgerInTally(company, ledger);
  await addLedgerToList(company, saved?.ledger?.name ?? ledger.name);
  return saved;
}

const saveLedger: AgentToolDefinition<LedgerRecord> = {
  name: 'save_ledger',
  description: saveLedgerDescription,
  inputSchema: ledgerRecordSchema,
  gate: async (input, run) => problemsGate(await checkLedgerSave(run.company, input)),
  async execute(input, run) {
    const saved = await saveAndList(run.company, input);
    return { saved: true, action: saved.action, ledger: saved.ledger };
  },
};

interface LedgerSet {
  ledgers: LedgerRecord[];
  explanation?: string | null;
}

// Saves in list order and stops at the first failure: what was saved, what failed, and the
// ledgers after it that were not tried.
export interface LedgerSetFailure {
  saved: { name: string; action: string }[];
  failed: { name: string; error: string };
  notSaved: string[];
}

export async function saveLedgersInOrder(company: string, ledgers: readonly LedgerRecord[], save = saveAndList): Promise<{ saved: { name: string; action: string }[] } | LedgerSetFailure> {
  const saved: { name: string; action: string }[] = [];
  for (const [index, ledger] of ledgers.entries()) {
    try {
      const answer = await save(company, ledger);
      saved.push({ name: answer?.ledger?.name ?? ledger.name, action: answer.action });
    } catch (failure) {
      return { saved, failed: { name: ledger.name, error: errorText(failure) }, notSaved: ledgers.slice(index + 1).map((rest) => rest.name) };
    }
  }
  return { saved };
}

function awayText(outcome: LedgerSetFailure): string {
  const names = (list: string[]) => (list.length === 0 ? 'none' : list.join(', '));
  return `${outcome.failed.error} Saved: ${names(outcome.saved.map((entry) => entry.name))}. Not saved: ${names([outcome.failed.name, ...outcome.notSaved])}.`;
}

const saveLedgers: AgentToolDefinition<LedgerSet> = {
  name: 'save_ledgers',
  description:
    "Create ledgers, or change existing ledgers' group or GST settings, several in one call. Each ledger takes the same fields as save_ledger. The user sees all of them and approves them together. They are saved one after another; the result says which were saved and, if one failed, which were not.",
  inputSchema: z.object({
    ledgers: z.array(ledgerRecordSchema).min(1).max(20).describe('Every ledger to create or change, each with its own group and GST details'),
    explanation: z.string().nullish().describe('One or two short lines for the approver about the whole set'),
  }),
  async execute(input, run) {
    const outcome = await saveLedgersInOrder(run.company, input.ledgers);
    // TallyPrime away stops the run too: the runner learns it from the thrown error, which
    // still says what was saved before.
    if ('failed' in outcome && isUnreachable(outcome.failed.error)) throw new Error(awayText(outcome));
    return outcome;
  },
};

// ---- The journal ------------------------------------------------------------------------------------

export const journalSchema = z.object({
  date: z.string().describe('Voucher date as YYYYMMDD'),
  narration: z.string().nullish(),
  lines: z
    .array(
      z.object({
        ledger: z.string().describe('Exact ledger name from Tally'),
        side: z.enum(['debit', 'credit']),
        amount: z.number().describe('Positive amount in the base currency'),
        gstRate: z.number().nullish().describe('GST ledgers on a stat adjustment only: the rate of this head, e.g. 2.5 for CGST on a 5% supply, 5 for IGST'),
        taxableValue: z.number().nullish().describe('GST ledgers on a stat adjustment only: the taxable value the tax is on'),
      }),
    )
    .min(2)
    .describe('Debits and credits must be equal'),
  statAdjustment: z
    .object({
      nature: z
        .enum([
          'Decrease in Tax Liability',
          'Increase in Input Tax Credit',
          'Increase in Tax Liability',
          'Increase in Tax Liability & Input Tax Credit',
          'Opening Balance',
          'Reversal of Input Tax Credit',
        ])
        .describe('GST nature of adjustment. Reverse charge (RCM) liability: Increase in Tax Liability & Input Tax Credit'),
      additionalNature: z
        .enum(['Import of Services', 'Purchase from Unregistered Dealer', 'Purchase Under Reverse Charge from Registered Dealer'])
        .nullish()
        .describe('Required with Increase in Tax Liability & Input Tax Credit; omit for other natures'),
    })
    .nullish()
    .describe('GST Stat Adjustment details. Omit for an ordinary journal.'),
  explanation: z.string().nullish().describe('One or two short lines for the approver: why this entry and how the amounts were derived'),
});

export type JournalInput = z.infer<typeof journalSchema>;

export const recordJournalDescription =
  "Record a Journal voucher in Tally: balanced debit and credit lines, optionally a GST Stat Adjustment (for example the reverse charge liability: debit Input CGST/SGST, credit CGST/SGST Payable (RCM), nature 'Increase in Tax Liability & Input Tax Credit'). Needs the user's approval. Tally is read back after posting.";

export function journalCommandInput(company: string, input: JournalInput) {
  const narration = (input.narration ?? '').trim();
  return {
    company,
    date: input.date,
    narration: narration === '' ? null : narration,
    lines: input.lines.map((line) => ({ ledger: line.ledger, side: line.side, amount: line.amount, gstRate: line.gstRate ?? null, taxableValue: line.taxableValue ?? null })),
    statAdjustment: input.statAdjustment ?? null,
  };
}

export function checkJournal(company: string, input: JournalInput): Promise<string[]> {
  return invokeCommand<string[]>('tally_check_journal', { input: journalCommandInput(company, input) });
}

export async function recordJournalInTally(company: string, input: JournalInput): Promise<Record<string, unknown>> {
  const record = await invokeCommand<Record<string, unknown>>('tally_record_journal', { input: journalCommandInput(company, input) });
  return { recorded: true, ...record };
}

const recordJournal: AgentToolDefinition<JournalInput> = {
  name: 'record_journal',
  description: recordJournalDescription,
  inputSchema: journalSchema,
  gate: async (input, run) => problemsGate(await checkJournal(run.company, input)),
  execute: (input, run) => recordJournalInTally(run.company, input),
};

// ---- The purchase ------------------------------------------------------------------------------------

const gstLineSchema = z.object({
  head: z.enum(['cgst', 'sgst', 'igst']),
  ledger: z.string().describe('Input GST ledger name'),
  amount: z.number().describe('Tax in the base currency'),
});

const expenseLineBase = {
  ledger: z.string().describe('Exact expense ledger name from Tally'),
  amount: z.number().describe("Debit in the company's base currency"),
  description: z.string().nullish().describe('Which invoice charges this line covers'),
};

const purchaseTail = {
  tdsLedger: z.string().nullish(),
  tdsAmount: z.number().nullish(),
  roundOffLedger: z.string().nullish().describe('Exact round-off ledger in Tally, when the invoice total is rounded'),
  roundOffAmount: z
    .number()
    .nullish()
    .describe('Invoice round off, under 1: positive when the invoice rounds up (debit), negative when it rounds down (credit). Not part of the taxable value or TDS base.'),
};

const purchaseEnd = {
  voucherType: z.string().nullish().describe('Exact purchase voucher type named in the rule. Omit when the rule names none.'),
};

const purchaseLast = {
  voucherNumber: z.string().nullish().describe('Leave empty: the app sets the next number. Only set it when the user gives one.'),
  settleBill: z
    .string()
    .nullish()
    .describe(
      "Only when the invoice was paid before it is booked and the rule says to settle that payment: the exact name of the supplier's paid-ahead bill (from supplier_bills) that the payment opened. The supplier's line then settles that bill (Agst Ref) instead of opening a new bill named after the invoice. Leave empty otherwise.",
    ),
  currency: z.string().nullish().describe('Invoice currency when it is not the base currency'),
  exchangeRate: z.number().nullish().describe('Rate used to convert, as printed or as the user gave it'),
  foreignTotal: z.number().nullish().describe('Invoice total in the invoice currency'),
  explanation: z.string().describe('Two or three short lines for the approver: ledgers chosen and how amounts were derived'),
};

const supplierFields = {
  supplierLedger: z.string().describe('Exact supplier ledger name in Tally, or the name to create'),
};

const supplierTail = {
  supplierGstin: z.string().nullish(),
  supplierState: z.string().nullish().describe("Supplier's state from the invoice address (e.g. Maharashtra). Needed when the supplier has no GSTIN; GST returns need it."),
};

export const purchaseSchema = z.object({
  date: z.string().describe('Invoice date as YYYYMMDD'),
  invoiceNumber: z.string().describe("Supplier's invoice number; becomes the bill reference"),
  ...supplierFields,
  createSupplier: z.boolean().describe('true only when no supplier ledger exists yet'),
  ...supplierTail,
  expenseLines: z
    .array(
      z.object({
        ...expenseLineBase,
        newLedgerGroup: z
          .string()
          .nullish()
          .describe(
            'Only for a ledger that does not exist yet: the exact name of an existing Tally group (from list_groups) to create it under. The ledger is created when the user approves the entry.',
          ),
      }),
    )
    .min(1),
  gstLines: z.array(gstLineSchema),
  ...purchaseTail,
  entryMode: z
    .enum(['voucher', 'invoice'])
    .nullish()
    .describe('How the voucher is keyed in Tally: voucher (default) or invoice (Accounting Invoice mode), only when the rule says so.'),
  narration: z.string(),
  ...purchaseEnd,
  jobNumber: z.string().nullish().describe('Job number written on the bill, only when the rule asks for one.'),
  ...purchaseLast,
});

export type PurchaseInput = z.infer<typeof purchaseSchema>;

const notFoundJob = 'N.A.';

export const existingPurchaseSchema = z.object({
  date: z.string().describe("Supplier's invoice date as printed on the invoice, YYYYMMDD. Tally keeps it as the invoice (reference) date; it is not the voucher date."),
  voucherDate: z
    .string()
    .nullish()
    .describe(
      'Voucher date in Tally, YYYYMMDD. Leave empty: it defaults to today (the day the user approves the entry). Do not copy the invoice date here; set it only when the user or the rule gives a voucher date.',
    ),
  invoiceNumber: z.string().describe("Supplier's invoice number; becomes the bill reference"),
  ...supplierFields,
  ...supplierTail,
  expenseLines: z
    .array(
      z.object({
        ...expenseLineBase,
        jobs: z
          .array(z.object({ jobNumber: z.string(), amount: z.number() }))
          .nullish()
          .describe('Only when the bill covers several jobs and this line is not shared equally: the line\'s amount per job, adding up to the line amount. Omit to split the line equally across jobNumbers.'),
      }),
    )
    .min(1),
  gstLines: z.array(gstLineSchema),
  ...purchaseTail,
  narration: z.string(),
  ...purchaseEnd,
  jobNumbers: z
    .array(z.string())
    .nullish()
    .describe(
      `Job numbers the bill is for, as the rule says to find them. One job: a one-item list. Several jobs: all of them, the main job first; each expense line is then split across them. When the bill's job number is not found, pass ["${notFoundJob}"] (or leave it empty, which means the same): do not ask the user for it; they pick the job in the approval card.`,
    ),
  ...purchaseLast,
});

export type ExistingPurchaseInput = z.infer<typeof existingPurchaseSchema>;

// The job list: the given numbers trimmed, empty and repeated ones dropped (first kept); else
// the single job number; else "N.A.".
export function jobList(jobNumbers: readonly string[] | null | undefined, jobNumber?: string | null): string[] {
  const jobs: string[] = [];
  for (const job of jobNumbers ?? []) {
    const trimmed = job.trim();
    if (trimmed !== '' && !jobs.includes(trimmed)) jobs.push(trimmed);
  }
  if (jobs.length > 0) return jobs;
  const single = (jobNumber ?? '').trim();
  return [single === '' ? notFoundJob : single];
}

// The existing-ledgers entry as it is checked and recorded: no new supplier, invoice mode,
// the company's job fields, the voucher dated today unless a date was given, the job list.
export function completeExistingPurchase(input: ExistingPurchaseInput & { jobNumber?: string | null }, now = new Date()): Record<string, unknown> {
  const voucherDate = (input.voucherDate ?? '').trim();
  const jobNumbers = jobList(input.jobNumbers, input.jobNumber);
  return {
    ...input,
    createSupplier: false,
    entryMode: 'invoice',
    fieldProfile: 'morvex',
    voucherDate: voucherDate === '' ? dateToCompact(now) : voucherDate,
    jobNumbers,
    jobNumber: jobNumbers[0],
  };
}

const recordPurchase: AgentToolDefinition<PurchaseInput> = {
  name: 'record_purchase',
  description:
    'Record the invoice in Tally as a purchase voucher: the supplier is credited with a bill named after the invoice number (or, with settleBill, against the paid-ahead bill a payment opened); expense and GST ledgers are debited. When the invoice total is rounded, pass roundOffLedger and roundOffAmount (signed, under 1); the supplier gets the rounded total. Pass voucherType and jobNumber only when the rule asks for them. Needs the user\'s approval.',
  inputSchema: purchaseSchema,
  execute: (input, run) => run.recordPurchase({ ...input }),
};

const recordPurchaseExisting: AgentToolDefinition<ExistingPurchaseInput> = {
  name: 'record_purchase_existing',
  description: `Record the invoice in Tally as a purchase voucher, like record_purchase, but only with ledgers that already exist: the supplier and every expense line must be an exact existing ledger name. It cannot create a supplier or an expense ledger. Posts in Accounting Invoice mode with the company's job fields. It has two dates: date is the supplier's invoice date from the document; leave voucherDate empty so the voucher is dated today. Pass settleBill only when the rule says to settle a payment made before the invoice. Pass jobNumbers (one or several jobs) and voucherType as the rule says; when the job number is not found, pass ["${notFoundJob}"] and do not ask the user for it (they can pick the job in the approval card). Needs the user's approval.`,
  inputSchema: existingPurchaseSchema,
  proposalInput: (input) => completeExistingPurchase(input),
  execute: (input, run) => run.recordPurchase(completeExistingPurchase(input)),
};

// ---- Closing the task -----------------------------------------------------------------------------

export const nothingMoreText = 'Nothing more to record.';

const markTaskDone: AgentToolDefinition<{ reason: string }> = {
  name: 'mark_task_done',
  description:
    'Close this task as done without a new entry in Tally. Use it when the document needs nothing more, for example the invoice is already recorded in Tally. Needs the user\'s approval.',
  inputSchema: z.object({
    reason: z.string().describe('One short line for the approver and the task record: why nothing more is needed, e.g. the bill that is already in Tally'),
  }),
  async execute(input, run) {
    const reason = input.reason.trim() === '' ? nothingMoreText : input.reason.trim();
    await taskUpdateDetail(run.taskId, { ...(run.task.detail ?? {}), phase: 'done', question: null, proposal: null, error: null });
    await taskResolve(run.taskId, 'done', { action: 'closed_by_agent', reason }, 'user');
    run.markClosed();
    await logTaskEvent(run.taskId, 'agent_closed', 'agent', `Marked the task as done: ${reason}`);
    return { done: true };
  },
};

export const agentWriteTools: AgentToolDefinition[] = [saveLedger, saveLedgers, recordJournal, recordPurchase, recordPurchaseExisting, markTaskDone];

// A recorded purchase makes the cached bills of its supplier and invoice stale.
onPurchaseRecorded((company, supplier, invoiceNumber) => dropSupplierBills(company, supplier, invoiceNumber));
