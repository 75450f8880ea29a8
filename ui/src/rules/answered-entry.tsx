// A proposed entry once it was answered, as the agent view keeps it: the entry as approved
// (a journal or purchase as its voucher, ledgers as their fields, the done request as its
// reason) with what TallyPrime gave back ("Recorded in Tally as Journal 13"), the refusal
// with its reason, or the failure; the call's JSON behind "Details".
import { FieldList, type EntryLine, type VoucherEntry, VoucherView, entryDate } from '../frame/entry-view';
import { type OutcomeTexts, journalEntryOf, ledgerFieldsOf, ledgerSavedText, recordedAsText, unverifiedNote, voucherNamedIn, writeOutcome, WriteRecord } from '../frame/write-record';
import { roundMoney } from '../frame/money';
import type { TaskRecord } from '../tasks/task-types';

type Loose = Record<string, unknown>;

const record = (value: unknown): Loose => (value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Loose) : {});
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const number = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const sum = (values: readonly number[]) => roundMoney(values.reduce((total, value) => total + value, 0));

// The gated writing tools whose calls are drawn as their entries.
export const answeredEntryTools: ReadonlySet<string> = new Set(['record_purchase', 'record_purchase_existing', 'save_ledger', 'save_ledgers', 'record_journal', 'mark_task_done']);

const finishedStates: ReadonlySet<string> = new Set(['output-available', 'output-error', 'output-denied']);

export function isAnsweredEntry(toolName: string, state: string): boolean {
  return answeredEntryTools.has(toolName) && finishedStates.has(state);
}

// The purchase a task recorded, as "{type} {number}" parts: the payable it keeps, else the
// recording's answer; null when it holds neither.
export function recordedPurchaseOf(task: Pick<TaskRecord, 'detail'>): string {
  const detail = record(task.detail);
  const found = [record(detail.payable), record(record(detail.recording).answer)].find((entry) => text(entry.voucherType) !== '');
  if (!found) return '';
  return [text(found.voucherType), text(found.voucherNumber)].filter((part) => part !== '').join(' ');
}

// A purchase call's input as the voucher it writes: expense and GST lines debited, TDS
// credited, the round off on its side, the supplier credited with the rest.
export function purchaseEntryOf(input: unknown, company: string): VoucherEntry {
  const given = record(input);
  const expenses = (Array.isArray(given.expenseLines) ? given.expenseLines : []).map(record);
  const gst = (Array.isArray(given.gstLines) ? given.gstLines : []).map(record);
  const lines: EntryLine[] = [
    ...expenses.map((line): EntryLine => ({ ledger: text(line.ledger), side: 'debit', amount: number(line.amount), ...(text(line.description) !== '' ? { note: text(line.description) } : {}) })),
    ...gst.map((line): EntryLine => ({ ledger: text(line.ledger), side: 'debit', amount: number(line.amount), note: text(line.head).toUpperCase() })),
  ];
  const roundOff = text(given.roundOffLedger) !== '' ? number(given.roundOffAmount) : 0;
  if (roundOff !== 0) lines.push({ ledger: text(given.roundOffLedger), side: roundOff > 0 ? 'debit' : 'credit', amount: Math.abs(roundOff), note: 'Round off' });
  const tds = text(given.tdsLedger) !== '' ? number(given.tdsAmount) : 0;
  if (tds !== 0) lines.push({ ledger: text(given.tdsLedger), side: 'credit', amount: tds, note: 'TDS' });
  const supplier = sum([...expenses.map((line) => number(line.amount)), ...gst.map((line) => number(line.amount)), roundOff, -tds]);
  const bill = text(given.settleBill) !== '' ? `Agst Ref ${text(given.settleBill)}` : `New Ref ${text(given.invoiceNumber)}`;
  lines.push({ ledger: text(given.supplierLedger), side: 'credit', amount: supplier, note: bill });
  const voucherDate = text(given.voucherDate);
  const jobs = Array.isArray(given.jobNumbers) ? given.jobNumbers.map(text).filter((job) => job !== '') : text(given.jobNumber) !== '' ? [text(given.jobNumber)] : [];
  const remarks = [
    `Invoice ${text(given.invoiceNumber)}${voucherDate !== '' ? ` of ${entryDate(given.date)}` : ''}`,
    ...(jobs.length > 0 ? [`${jobs.length === 1 ? 'Job' : 'Jobs'} ${jobs.join(', ')}`] : []),
  ];
  return { company, voucherType: text(given.voucherType) || 'Purchase', date: voucherDate || text(given.date), lines, narration: text(given.narration), remarks };
}

// "Saved in Tally: Office Rent (created), Travel (changed)".
function savedNames(saved: unknown): string {
  return (Array.isArray(saved) ? saved.map(record) : [])
    .map((entry) => `${text(entry.name)}${entry.action === 'created' ? ' (created)' : entry.action === 'altered' ? ' (changed)' : ''}`)
    .join(', ');
}

// What the answered call did, in the outcome's words.
export function answeredTexts(toolName: string, input: unknown, output: unknown, errorText: string | undefined, recordedPurchase: string): OutcomeTexts {
  const answer = record(output);
  const checked = /^Fix before/.test((errorText ?? '').trim());
  const cancelled = checked ? 'Refused by the check before it was proposed. Nothing was written to Tally.' : 'Rejected. Nothing was written to Tally.';
  switch (toolName) {
    case 'record_journal':
      return { written: recordedAsText('Journal', answer.voucherNumber), cancelled, refused: 'Not recorded in Tally.', note: unverifiedNote(output) };
    case 'save_ledger':
      return { written: ledgerSavedText(answer.action, record(answer.ledger).name ?? record(input).name), cancelled, refused: 'Not saved in Tally.' };
    case 'save_ledgers': {
      const saved = savedNames(answer.saved);
      const failed = record(answer.failed);
      const notSaved = [text(failed.name), ...(Array.isArray(answer.notSaved) ? answer.notSaved.map(text) : [])].filter((name) => name !== '');
      return { written: `Saved in Tally: ${saved}`, cancelled, refused: `${saved !== '' ? `Saved in Tally: ${saved}. ` : ''}Not saved: ${notSaved.join(', ') || 'none'}.` };
    }
    case 'mark_task_done':
      return { written: 'Marked the task as done. Nothing was written to Tally.', cancelled: 'Rejected. The task stays open.' };
    default: {
      const named = voucherNamedIn(answer.message);
      const shown = recordedPurchase !== '' ? recordedPurchase : named ? `${named.voucherType} ${named.voucherNumber}` : '';
      return { written: shown !== '' ? `Recorded in Tally as ${shown}` : 'Recorded in Tally as a Purchase', cancelled, refused: 'Not recorded in Tally.' };
    }
  }
}

function EntryOf({ toolName, input, company }: { toolName: string; input: unknown; company: string }) {
  const given = record(input);
  switch (toolName) {
    case 'record_journal':
      return <VoucherView entry={journalEntryOf(input, company)} />;
    case 'save_ledger':
      return <FieldList fields={ledgerFieldsOf(input)} label="Ledger" />;
    case 'save_ledgers':
      return (
        <div className="flex flex-col gap-2">
          {(Array.isArray(given.ledgers) ? given.ledgers : []).map((ledger, index) => (
            <FieldList key={index} fields={ledgerFieldsOf(ledger)} label={`Ledger ${index + 1}`} />
          ))}
        </div>
      );
    case 'mark_task_done':
      return <p className="text-sm whitespace-pre-wrap break-words">{text(given.reason)}</p>;
    default:
      return <VoucherView entry={purchaseEntryOf(input, company)} />;
  }
}

export interface AnsweredEntryProps {
  toolName: string;
  title: string;
  state: string;
  input: unknown;
  output?: unknown;
  errorText?: string;
  company: string;
  // The purchase the task recorded ("Purchase 42"), for a purchase call; empty otherwise.
  recordedPurchase: string;
}

// One answered entry, open: the outcome, the entry, "Details".
export function AnsweredEntry({ toolName, title, state, input, output, errorText, company, recordedPurchase }: AnsweredEntryProps) {
  const outcome = writeOutcome({ state, output, errorText }, answeredTexts(toolName, input, output, errorText, recordedPurchase));
  if (!outcome) return null;
  const number = outcome.kind === 'written' && toolName === 'record_journal' ? text(record(output).voucherNumber) : '';
  return (
    <details open className="rounded-md border border-slate-200 px-2 py-1 text-xs" data-answered-entry={toolName}>
      <summary className="flex cursor-pointer items-center gap-1">
        <span className="font-medium">{title}</span>
      </summary>
      <div className="mt-1 text-sm">
        <WriteRecord outcome={outcome} input={input} output={output} errorText={errorText}>
          {number !== '' ? <VoucherView entry={journalEntryOf(input, company, number)} /> : <EntryOf toolName={toolName} input={input} company={company} />}
        </WriteRecord>
      </div>
    </details>
  );
}
