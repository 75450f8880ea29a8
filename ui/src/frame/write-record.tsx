// What a finished write left behind, as a bookkeeper reads it: one line saying whether it was
// written (with what TallyPrime gave back: "Recorded in Tally as Journal 13"), refused (with
// the reason) or failed, the entry as it was approved, and the call's parameters and result as
// JSON behind a closed "Details". The chat's step cards and the rule agent's answered entries
// draw every finished write through `WriteRecord`, and build their journals and ledgers with
// `journalEntryOf` and `ledgerFieldsOf`.
import type { ReactNode } from 'react';
import { type EntryField, type EntryLine, type VoucherEntry, cessRowText, entryAmount, entryDate, gstRateText } from './entry-view';
import { JsonBlock } from './json-block';

type Loose = Record<string, unknown>;

const record = (value: unknown): Loose => (value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Loose) : {});
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : typeof value === 'number' && Number.isFinite(value) ? String(value) : '');
const amount = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : Number.NaN);
const yesNo = (value: unknown): string => (value === true ? 'Yes' : value === false ? 'No' : '');

// ---- The entries ------------------------------------------------------------------------------------

// A journal call's input as the voucher it writes; `voucherNumber` once TallyPrime gave one.
export function journalEntryOf(input: unknown, company: string | null | undefined, voucherNumber?: string | null): VoucherEntry {
  const given = record(input);
  const lines: EntryLine[] = (Array.isArray(given.lines) ? given.lines : []).map((raw) => {
    const line = record(raw);
    const rate = line.gstRate;
    const base = line.taxableValue;
    const note = typeof rate === 'number' && typeof base === 'number' ? `${rate}% on ${entryAmount(base)}` : undefined;
    return { ledger: text(line.ledger), side: line.side === 'credit' ? 'credit' : 'debit', amount: amount(line.amount), ...(note ? { note } : {}) };
  });
  const adjustment = record(given.statAdjustment);
  const nature = text(adjustment.nature);
  const further = text(adjustment.additionalNature);
  const remarks = nature !== '' ? [`GST stat adjustment: ${nature}${further !== '' ? ` · ${further}` : ''}`] : [];
  return { company, voucherType: 'Journal', voucherNumber: voucherNumber ?? null, date: text(given.date), lines, narration: text(given.narration), remarks };
}

// A ledger save's input as labelled values: name, group, and the GST details when it sets them.
export function ledgerFieldsOf(input: unknown): EntryField[] {
  const given = record(input);
  const fields: EntryField[] = [
    { label: 'Ledger', value: text(given.name) },
    { label: 'Group', value: text(given.parent) || 'Unchanged' },
  ];
  const gst = given.gst;
  if (gst === null || gst === undefined || typeof gst !== 'object') return [...fields, { label: 'GST', value: 'Unchanged' }];
  const details = record(gst);
  return [
    ...fields,
    { label: 'GST from', value: entryDate(details.applicableFrom) },
    { label: 'Type of supply', value: text(details.typeOfSupply) },
    { label: 'Taxability', value: text(details.taxability) },
    { label: 'HSN/SAC', value: text(details.hsnSac) },
    { label: 'Description', value: text(details.description) },
    { label: 'GST rate', value: typeof details.rate === 'number' ? gstRateText(details.rate) : '' },
    { label: 'Reverse charge', value: yesNo(details.reverseCharge) },
    { label: 'Cess', value: details.cess ? cessRowText(record(details.cess)) : '' },
    { label: 'State cess', value: details.stateCess ? cessRowText(record(details.stateCess)) : '' },
  ];
}

// ---- What TallyPrime gave back ----------------------------------------------------------------------

// "Recorded in Tally as Journal 13"; without a number, "Recorded in Tally as a Journal".
export function recordedAsText(voucherType: string, voucherNumber: unknown): string {
  const number = text(voucherNumber);
  return number !== '' ? `Recorded in Tally as ${voucherType} ${number}` : `Recorded in Tally as a ${voucherType}`;
}

// A ledger save's answer: "Created ledger Office Rent in Tally" / "Changed ledger … in Tally".
export function ledgerSavedText(action: unknown, name: unknown): string {
  const verb = action === 'created' ? 'Created' : action === 'altered' ? 'Changed' : 'Saved';
  const shown = text(name);
  return `${verb} ledger${shown !== '' ? ` ${shown}` : ''} in Tally`;
}

// A voucher named in one of the back end's answers, "(Purchase 42, MasterID 77)", as
// {voucherType, voucherNumber}; null when the answer names none.
export function voucherNamedIn(message: unknown): { voucherType: string; voucherNumber: string } | null {
  const found = /\(([A-Za-z][^(),]*?) ([^\s(),]+), MasterID [^)]*\)/.exec(typeof message === 'string' ? message : '');
  return found ? { voucherType: found[1]!.trim(), voucherNumber: found[2]! } : null;
}

// ---- The outcome -------------------------------------------------------------------------------------

export type WriteOutcomeKind = 'written' | 'refused' | 'failed' | 'cancelled';

export interface WriteOutcome {
  kind: WriteOutcomeKind;
  // One line: what happened.
  text: string;
  // Why it was not written, as TallyPrime or the check said it; empty when written.
  reasons: string[];
  // A line under a written entry (TallyPrime could not read it back).
  note?: string;
}

// A call that ended, in the states the chat and the rule agent share.
export interface FinishedCall {
  state: string;
  output?: unknown;
  errorText?: string;
}

// TallyPrime's own refusal of an import, as the back end words it ("Tally did not create the
// Journal: …", "Tally rejected the voucher (…"): the call reached TallyPrime, which said no.
export function refusedByTally(error: string): boolean {
  return /^Tally (did not (create|save|delete|edit|alter)|rejected|refused)\b/.test(error.trim());
}

const flags = ['recorded', 'saved', 'ok', 'undone', 'linked', 'attached', 'done'] as const;

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string' && item.trim() !== '').map((item) => item.trim()) : [];
}

// The reasons an answer gives for not writing: its problems, its reason, its message, the one
// that failed in a set.
function refusalReasons(answer: Loose): string[] {
  const failed = record(answer.failed);
  const reasons = [...texts(answer.problems), ...[answer.reason, answer.error, failed.error].map(text).filter((reason) => reason !== '')];
  if (reasons.length === 0 && text(answer.message) !== '') reasons.push(text(answer.message));
  return reasons;
}

// True when a finished answer says nothing was written: a flag set to false, problems listed,
// or one of a set that failed.
export function isRefusal(output: unknown): boolean {
  const answer = record(output);
  if (flags.some((flag) => answer[flag] === false)) return true;
  if (Object.keys(record(answer.failed)).length > 0) return true;
  return texts(answer.problems).length > 0 && !flags.some((flag) => answer[flag] === true);
}

export interface OutcomeTexts {
  // What was written ("Recorded in Tally as Journal 13").
  written: string;
  // What a refusal says before its reasons (default "Not written to Tally.").
  refused?: string;
  // A cancelled or rejected call (default "Cancelled. Nothing was written to Tally.").
  cancelled?: string;
  note?: string;
}

// The outcome of a finished call; null while it has not finished.
export function writeOutcome(call: FinishedCall, texts: OutcomeTexts): WriteOutcome | null {
  const error = (call.errorText ?? '').trim();
  switch (call.state) {
    case 'output-denied':
      return { kind: 'cancelled', text: texts.cancelled ?? 'Cancelled. Nothing was written to Tally.', reasons: error !== '' ? [error] : [] };
    case 'output-error':
      return refusedByTally(error)
        ? { kind: 'refused', text: 'Tally refused it. Nothing was written.', reasons: [error] }
        : { kind: 'failed', text: 'Failed. Check Tally before trying again.', reasons: error !== '' ? [error] : [] };
    case 'output-available': {
      if (record(call.output).denied === true) return { kind: 'cancelled', text: texts.cancelled ?? 'Cancelled. Nothing was written to Tally.', reasons: [] };
      if (isRefusal(call.output)) return { kind: 'refused', text: texts.refused ?? 'Not written to Tally.', reasons: refusalReasons(record(call.output)) };
      return { kind: 'written', text: texts.written, reasons: [], ...(texts.note ? { note: texts.note } : {}) };
    }
    default:
      return null;
  }
}

// "Tally could not read it back" under a journal or purchase whose answer says unverified.
export function unverifiedNote(output: unknown): string | undefined {
  return record(output).verified === false ? 'Tally did not read it back to verify it; check it in Tally.' : undefined;
}

// ---- The view ---------------------------------------------------------------------------------------

const outcomeColours: Record<WriteOutcomeKind, string> = {
  written: 'border-emerald-200 bg-emerald-50 text-emerald-900',
  refused: 'border-amber-200 bg-amber-50 text-amber-900',
  failed: 'border-red-200 bg-red-50 text-red-900',
  cancelled: 'border-slate-200 bg-slate-50 text-slate-700',
};

export function OutcomeLine({ outcome }: { outcome: WriteOutcome }) {
  return (
    <div className={`rounded-md border px-2 py-1.5 text-sm ${outcomeColours[outcome.kind]}`} data-write-outcome={outcome.kind}>
      <p className="font-medium" data-write-outcome-text="">
        {outcome.text}
      </p>
      {outcome.reasons.map((reason, index) => (
        <p key={index} className="whitespace-pre-wrap break-words" data-write-reason="">
          {reason}
        </p>
      ))}
      {outcome.note && <p data-write-note="">{outcome.note}</p>}
    </div>
  );
}

// The record of one finished write: the outcome, the entry (children) and, behind "Details",
// the parameters and the result or error as written.
export function WriteRecord({ outcome, input, output, errorText, children }: { outcome: WriteOutcome; input: unknown; output?: unknown; errorText?: string; children?: ReactNode }) {
  return (
    <div className="flex flex-col gap-2" data-write-record={outcome.kind}>
      <OutcomeLine outcome={outcome} />
      {children}
      <details className="text-sm" data-write-details="">
        <summary className="cursor-pointer text-slate-600">Details</summary>
        <div className="mt-1 flex flex-col gap-2">
          <div>
            <div className="mb-1 text-xs font-medium uppercase text-slate-500">Parameters</div>
            <JsonBlock value={input ?? {}} />
          </div>
          {(output !== undefined || errorText !== undefined) && (
            <div>
              <div className="mb-1 text-xs font-medium uppercase text-slate-500">{errorText !== undefined ? 'Error' : 'Result'}</div>
              {errorText !== undefined && <pre className="overflow-x-auto rounded-md bg-red-50 p-2 text-xs whitespace-pre-wrap text-red-800">{errorText}</pre>}
              {output !== undefined && (typeof output === 'string' ? <pre className="overflow-x-auto rounded-md bg-slate-50 p-2 text-xs whitespace-pre-wrap">{output}</pre> : <JsonBlock value={output} />)}
            </div>
          )}
        </div>
      </details>
    </div>
  );
}
