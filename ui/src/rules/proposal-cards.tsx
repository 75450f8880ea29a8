// The cards of a proposed entry in a rule task's agent view: the purchase card (editable,
// with the next voucher number, the job filter and the payment behind a settled bill), the
// ledgers card (editable, beside each ledger's current settings), the journal card and the
// done card. Every card only reads; the approve button is the one road to a write, and an
// edited entry is sent only when it differs from the proposal. Model text is shown as text.
import { type ReactNode, useEffect, useMemo, useState } from 'react';
import { type ListedGroup, type ListedLedger, ledgerList } from '../books/ledger-list';
import { readVoucherTypes } from '../books/books-reader';
import { invokeCommand } from '../frame/bridge';
import { DateField } from '../frame/date-field';
import { cessRowText, entryAmount, gstRateText, VoucherView, type VoucherEntry } from '../frame/entry-view';
import { compactToIso, isoToCompact, isoToDisplay } from '../frame/dates';
import { formatMoney, roundMoney } from '../frame/money';
import { errorText } from '../frame/text';
import { LedgerPicker } from '../statements/ledger-picker';
import type { TaskRecord } from '../tasks/task-types';
import type { AgentMessage, Proposal } from './agent-conversation';
import { dateToCompact, normalizedName } from './agent-read-tools';
import { jobList } from './agent-write-tools';
import { answerProposal, isExistingOnly, taskProposal } from './answer-proposal';
import { JobPicker, useJobList } from './job-picker';
import { ledgerChanges, purchaseChanges } from './proposal-changes';
import { isPurchaseType } from './proposal-checks';

// ---- Shared pieces ---------------------------------------------------------------------------------

// Sends the user's answer; a failure is shown under the card.
export type AnswerHandler = (approved: boolean, reason: string, editedInput?: unknown) => Promise<void>;

// A proposal's input as the agent stored it and the card edits it, in the shape of the tool's
// input schema.
type Loose = Record<string, unknown>;

const copyOf = <T,>(value: T): T => structuredClone(value);

// Amounts in Indian grouping with two decimals, "—" for none.
export const amountText = (value: number | null | undefined) => formatMoney(value, { grouping: 'indian', missing: '—' });

// "YYYYMMDD" as "DD-MM-YYYY"; other texts as they are.
export function dateText(compact: unknown): string {
  const text = typeof compact === 'string' ? compact.trim() : '';
  const iso = compactToIso(text);
  return iso ? isoToDisplay(iso) : text;
}

const numberOf = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const textOf = (value: unknown): string => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));
const sum = (values: readonly number[]) => roundMoney(values.reduce((total, value) => total + value, 0));

// A typed amount: commas removed, 0 when unreadable, rounded to cents.
export function readAmount(text: string): number {
  const value = Number(text.replace(/,/g, '').trim());
  return Number.isFinite(value) ? roundMoney(value) : 0;
}

function Spinner() {
  return <span aria-hidden="true" className="inline-block h-3 w-3 animate-spin rounded-full border-2 border-current border-t-transparent" />;
}

const buttonClass = 'inline-flex items-center gap-1.5 rounded-md px-3 py-1.5 text-sm font-medium disabled:opacity-50';

// The end of every card: approve, the reason field and Reject; all disabled while sending,
// the pressed one with a spinner; the answer's failure under them.
function AnswerBar({ approveText, approveDisabled = false, onApprove, onAnswer }: { approveText: string; approveDisabled?: boolean; onApprove(): unknown; onAnswer: AnswerHandler }) {
  const [reason, setReason] = useState('');
  const [sending, setSending] = useState<'approve' | 'reject' | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const send = async (which: 'approve' | 'reject', answer: () => Promise<void>) => {
    setSending(which);
    setFailure(null);
    try {
      await answer();
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setSending(null);
    }
  };
  const busy = sending !== null;
  return (
    <div className="mt-3 flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <button type="button" className={`${buttonClass} bg-emerald-700 text-white`} disabled={busy || approveDisabled} onClick={() => send('approve', async () => {
            await onApprove();
          })}>
          {sending === 'approve' && <Spinner />}
          {approveText}
        </button>
        <input
          type="text"
          className="min-w-0 flex-1 rounded-md border border-slate-300 px-2 py-1.5 text-sm"
          placeholder="What should change? (for Reject)"
          aria-label="What should change? (for Reject)"
          value={reason}
          disabled={busy}
          onChange={(event) => setReason(event.target.value)}
        />
        <button type="button" className={`${buttonClass} border border-slate-300 bg-white`} disabled={busy} onClick={() => send('reject', () => onAnswer(false, reason))}>
          {sending === 'reject' && <Spinner />}
          Reject
        </button>
      </div>
      {failure && (
        <p role="alert" className="text-sm text-red-700">
          {failure}
        </p>
      )}
    </div>
  );
}

function ChangesBadge({ count, onUndo }: { count: number; onUndo(): void }) {
  if (count === 0) return null;
  return (
    <>
      <span className="rounded bg-amber-100 px-1.5 py-0.5 text-xs text-amber-900">{`${count} ${count === 1 ? 'change' : 'changes'}`}</span>
      <button type="button" className="text-xs text-slate-600 underline" onClick={onUndo}>
        Undo changes
      </button>
    </>
  );
}

function Explanation({ text }: { text: unknown }) {
  const shown = textOf(text).trim();
  if (shown === '') return null;
  return <p className="whitespace-pre-wrap rounded bg-slate-50 px-2 py-1.5 text-sm text-slate-700">{shown}</p>;
}

function Field({ label, children, title }: { label: string; children: ReactNode; title?: string }) {
  return (
    <label className="flex min-w-0 flex-col gap-1 text-sm" title={title}>
      <span className="font-medium">{label}</span>
      {children}
    </label>
  );
}

// A money field: free text while typing, the amount read when the field is left.
function AmountField({ value, onCommit, label }: { value: unknown; onCommit(amount: number): void; label: string }) {
  const shown = value === null || value === undefined ? '' : String(value);
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  return (
    <input
      type="text"
      inputMode="decimal"
      aria-label={label}
      className="w-28 rounded-md border border-slate-300 px-2 py-1 text-right text-sm"
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={() => {
        const amount = readAmount(text);
        setText(String(amount));
        onCommit(amount);
      }}
    />
  );
}

function GrowingText({ value, onChange, placeholder, label }: { value: string; onChange(text: string): void; placeholder?: string; label: string }) {
  return (
    <textarea
      aria-label={label}
      rows={Math.min(8, Math.max(1, value.split('\n').length))}
      className="w-full resize-none rounded-md border border-slate-300 px-2 py-1 text-sm"
      placeholder={placeholder}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

function CopyText({ text }: { text: string }) {
  return (
    <button type="button" className="underline decoration-dotted" title="Click to copy" onClick={() => void navigator.clipboard?.writeText(text).catch(() => {})}>
      {text}
    </button>
  );
}

// The synced ledgers and groups of the company; empty lists until read or when the read fails.
function useSyncedList(company: string): { ledgers: ListedLedger[]; groups: ListedGroup[] } {
  const [list, setList] = useState<{ ledgers: ListedLedger[]; groups: ListedGroup[] }>({ ledgers: [], groups: [] });
  useEffect(() => {
    let current = true;
    ledgerList(company).then(
      (read) => current && setList({ ledgers: read.ledgers, groups: read.groups }),
      (failure) => console.warn('[agent] could not read the ledger list', errorText(failure)),
    );
    return () => {
      current = false;
    };
  }, [company]);
  return list;
}

// ---- The purchase card -------------------------------------------------------------------------------

const notFoundJob = 'N.A.';

// The job filter of an existing-ledgers entry: jobs Tally does not list are dropped (Tally's
// spelling kept); none kept leaves "N.A."; split lines lose their split when fewer than two
// jobs stay or one of theirs went.
export function filterJobs(entry: Loose, tallyJobs: readonly string[]): { entry: Loose; dropped: string[] } {
  const byKey = new Map(tallyJobs.map((job) => [job.toLowerCase(), job]));
  const wanted = jobList(entry.jobNumbers as readonly string[] | undefined, entry.jobNumber as string | null | undefined);
  const dropped = wanted.filter((job) => !byKey.has(job.toLowerCase()));
  if (dropped.length === 0) return { entry, dropped };
  const kept = Array.from(new Set(wanted.map((job) => byKey.get(job.toLowerCase())).filter((job): job is string => job !== undefined)));
  const jobs = kept.length > 0 ? kept : [notFoundJob];
  const keptKeys = new Set(kept.map((job) => job.toLowerCase()));
  const lines = (Array.isArray(entry.expenseLines) ? entry.expenseLines : []).map((line: Loose) => {
    const split = Array.isArray(line?.jobs) ? (line.jobs as Loose[]) : [];
    if (split.length === 0) return line;
    const lost = kept.length < 2 || split.some((part) => !keptKeys.has(textOf(part?.jobNumber).trim().toLowerCase()));
    return lost ? { ...line, jobs: null } : line;
  });
  return { entry: { ...entry, jobNumbers: jobs, jobNumber: jobs[0], expenseLines: lines }, dropped };
}

export function jobNoteText(dropped: readonly string[], firstKept: string): string {
  return `Agent suggested ${dropped.join(', ')}, not a Job No in Tally for this year${firstKept === notFoundJob ? `, so ${notFoundJob} is used` : ''}. Pick the job here.`;
}

type NextNumber = { state: 'reading' } | { state: 'failed' } | { state: 'known'; number: string } | { state: 'empty' };

function useNextNumber(company: string, voucherType: string, date: string): NextNumber {
  const [next, setNext] = useState<NextNumber>({ state: 'reading' });
  useEffect(() => {
    if (!/^\d{8}$/.test(date)) {
      setNext({ state: 'failed' });
      return;
    }
    let current = true;
    setNext({ state: 'reading' });
    const type = voucherType.trim();
    invokeCommand<{ number?: unknown } | null>('tally_next_voucher_number', { company, voucherType: type === '' ? null : type, date }).then(
      (answer) => {
        if (!current) return;
        const number = textOf(answer?.number).trim();
        setNext(number === '' ? { state: 'empty' } : { state: 'known', number });
      },
      () => current && setNext({ state: 'failed' }),
    );
    return () => {
      current = false;
    };
  }, [company, voucherType, date]);
  return next;
}

export interface BillPayment {
  number: string | null;
  date: string;
  amount: number;
}

// The payment that opened a paid-ahead bill: the bill among the supplier's bills, then the
// vouchers of its date; the first line of the supplier with an allocation of that bill that is
// not "Agst Ref" gives the voucher number and the allocation's amount. Null when the bill is
// not found.
export async function billPayment(company: string, supplier: string, bill: string): Promise<BillPayment | null> {
  const wanted = bill.trim().toLowerCase();
  const listed = await invokeCommand<{ ledgerBills?: Loose[] | null }>('tally_find_vouchers', { input: { company, ledger: supplier, reference: bill, limit: 1, billsOnly: true } });
  const found = (listed?.ledgerBills ?? []).find((entry) => textOf(entry?.name).trim().toLowerCase() === wanted);
  if (!found) return null;
  const date = textOf(found.date);
  const vouchers = await invokeCommand<{ vouchers?: Loose[] | null }>('tally_find_vouchers', { input: { company, ledger: supplier, reference: bill, from: date, to: date, limit: 5 } });
  const supplierKey = normalizedName(supplier);
  for (const voucher of vouchers?.vouchers ?? []) {
    for (const line of Array.isArray(voucher?.lines) ? voucher.lines : []) {
      if (normalizedName(textOf(line?.ledger)) !== supplierKey) continue;
      const allocation = (Array.isArray(line?.bills) ? line.bills : []).find((entry: Loose) => textOf(entry?.name).trim().toLowerCase() === wanted && textOf(entry?.billType) !== 'Agst Ref');
      if (allocation) return { number: textOf(voucher.voucherNumber).trim() || null, date, amount: numberOf(allocation.amount) };
    }
  }
  return { number: null, date, amount: numberOf(found.outstanding) };
}

type PaymentState = { state: 'none' } | { state: 'reading' } | { state: 'found'; payment: BillPayment } | { state: 'missing' };

function usePayment(company: string, supplier: string, bill: string): PaymentState {
  const [payment, setPayment] = useState<PaymentState>({ state: 'none' });
  useEffect(() => {
    if (supplier.trim() === '' || bill.trim() === '') {
      setPayment({ state: 'none' });
      return;
    }
    let current = true;
    setPayment({ state: 'reading' });
    billPayment(company, supplier.trim(), bill.trim()).then(
      (found) => current && setPayment(found ? { state: 'found', payment: found } : { state: 'missing' }),
      () => current && setPayment({ state: 'missing' }),
    );
    return () => {
      current = false;
    };
  }, [company, supplier, bill]);
  return payment;
}

function usePurchaseTypes(company: string): string[] {
  const [types, setTypes] = useState<string[]>([]);
  useEffect(() => {
    let current = true;
    readVoucherTypes(company).then(
      (read) =>
        current &&
        setTypes(
          read
            .filter(isPurchaseType)
            .map((type) => type.name)
            .sort((a, b) => a.localeCompare(b)),
        ),
      (failure) => console.warn('[agent] could not read the voucher types', errorText(failure)),
    );
    return () => {
      current = false;
    };
  }, [company]);
  return types;
}

export interface PurchaseCardProps {
  company: string;
  proposal: Proposal;
  existingOnly: boolean;
  onAnswer: AnswerHandler;
}

export function PurchaseProposalCard({ company, proposal, existingOnly, onAnswer }: PurchaseCardProps) {
  const stored = useMemo(() => copyOf((proposal.input ?? {}) as Loose), [proposal]);
  const [base, setBase] = useState<Loose>(stored);
  const [entry, setEntry] = useState<Loose>(() => copyOf(stored));
  const [dropped, setDropped] = useState<string[]>([]);
  const [filtered, setFiltered] = useState(false);
  useEffect(() => {
    setBase(stored);
    setEntry(copyOf(stored));
    setDropped([]);
    setFiltered(false);
  }, [stored]);

  const { ledgers } = useSyncedList(company);
  const purchaseTypes = usePurchaseTypes(company);
  const known = useMemo(() => new Set(ledgers.map((ledger) => normalizedName(ledger.name))), [ledgers]);
  const inList = (name: unknown) => known.has(normalizedName(textOf(name)));

  const postingDate = existingOnly ? textOf(entry.voucherDate).trim() || dateToCompact(new Date()) : textOf(entry.date).trim();
  const next = useNextNumber(company, textOf(entry.voucherType), postingDate);
  const jobsOfDate = useJobList(company, existingOnly ? postingDate : null);

  // The job filter, once Tally's jobs are known: it changes the proposal the card works on.
  useEffect(() => {
    if (!existingOnly || filtered || !jobsOfDate.jobs || jobsOfDate.jobs.length === 0) return;
    const tallyJobs = jobsOfDate.jobs;
    setFiltered(true);
    const result = filterJobs(stored, tallyJobs);
    if (result.dropped.length === 0) return;
    setDropped(result.dropped);
    setBase(result.entry);
    setEntry((working) => filterJobs(working, tallyJobs).entry);
  }, [existingOnly, filtered, jobsOfDate.jobs, stored]);

  const settledBill = textOf(stored.settleBill).trim();
  const payment = usePayment(company, settledBill === '' ? '' : textOf(stored.supplierLedger), settledBill);

  const change = (fields: Loose) => setEntry((working) => ({ ...working, ...fields }));
  const lines: Loose[] = Array.isArray(entry.expenseLines) ? entry.expenseLines : [];
  const gstLines: Loose[] = Array.isArray(entry.gstLines) ? entry.gstLines : [];
  const changeLine = (index: number, fields: Loose) => change({ expenseLines: lines.map((line, at) => (at === index ? { ...line, ...fields } : line)) });
  const changeGst = (index: number, fields: Loose) => change({ gstLines: gstLines.map((line, at) => (at === index ? { ...line, ...fields } : line)) });

  const jobs = jobList(entry.jobNumbers as readonly string[] | undefined, entry.jobNumber as string | null | undefined);
  const expenses = sum(lines.map((line) => numberOf(line.amount)));
  const gst = sum(gstLines.map((line) => numberOf(line.amount)));
  const tds = textOf(entry.tdsLedger).trim() === '' ? 0 : numberOf(entry.tdsAmount);
  const roundOff = numberOf(entry.roundOffAmount);
  const roundOffCounted = textOf(entry.roundOffLedger).trim() === '' ? 0 : roundOff;
  const supplierAmount = roundMoney(expenses + gst + roundOffCounted - tds);
  const debit = roundMoney(expenses + gst + Math.max(roundOff, 0));
  const credit = roundMoney(supplierAmount + tds + (roundOff < 0 ? -roundOff : 0));

  const changeCount = purchaseChanges(base, entry).length;
  const edited = purchaseChanges(stored, entry).length > 0;
  const typeChoices = Array.from(
    new Map(['Purchase', ...purchaseTypes, textOf(entry.voucherType).trim()].filter((name) => name !== '').map((name) => [name.toLowerCase(), name] as const)).values(),
  );
  const settleBill = textOf(entry.settleBill).trim();
  const invoiceNumber = textOf(entry.invoiceNumber);

  const numberPlaceholder = next.state === 'reading' ? 'Reading…' : next.state === 'known' ? `${next.number} (next free)` : next.state === 'empty' ? 'Set by Tally' : '';
  const currency = textOf(entry.currency).trim();
  const rate = entry.exchangeRate;

  return (
    <section aria-label="Proposed purchase" className="flex flex-col gap-3 rounded-lg border border-slate-200 bg-white p-3">
      <header className="flex flex-wrap items-center gap-2">
        <h3 className="font-semibold">Proposed purchase</h3>
        <ChangesBadge count={changeCount} onUndo={() => setEntry(copyOf(base))} />
      </header>

      <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
        <Field label="Voucher type">
          <select
            className="rounded-md border border-slate-300 px-2 py-1 text-sm"
            value={textOf(entry.voucherType).trim() || 'Purchase'}
            onChange={(event) => change({ voucherType: event.target.value === 'Purchase' ? null : event.target.value })}
          >
            {typeChoices.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Voucher No.">
          <input
            type="text"
            className="rounded-md border border-slate-300 px-2 py-1 text-sm"
            placeholder={numberPlaceholder}
            value={textOf(entry.voucherNumber)}
            onChange={(event) => change({ voucherNumber: event.target.value === '' ? null : event.target.value })}
          />
        </Field>
        <DateField label={existingOnly ? 'Invoice date' : 'Date'} value={compactToIso(textOf(entry.date)) ?? ''} onChange={(iso) => change({ date: iso === '' ? '' : isoToCompact(iso) })} />
        {existingOnly && (
          <div title="The day the voucher is posted on in Tally. The invoice date is kept as the bill's date.">
            <DateField label="Voucher date" value={compactToIso(textOf(entry.voucherDate)) ?? ''} onChange={(iso) => change({ voucherDate: iso === '' ? null : isoToCompact(iso) })} />
          </div>
        )}
        <Field label="Invoice number (bill)">
          <input type="text" className="rounded-md border border-slate-300 px-2 py-1 text-sm" value={invoiceNumber} onChange={(event) => change({ invoiceNumber: event.target.value })} />
        </Field>
        <div className="flex min-w-0 flex-col gap-1 text-sm">
          <span className="font-medium">{existingOnly ? 'Job numbers' : 'Job number'}</span>
          {existingOnly ? (
            <JobPicker company={company} date={postingDate} value={jobs} multiple label="Job numbers" onChange={(chosen) => change({ jobNumbers: chosen, jobNumber: chosen[0] ?? null })} />
          ) : (
            <JobPicker
              company={company}
              date={textOf(entry.date)}
              value={textOf(entry.jobNumber).trim() === '' ? [] : [textOf(entry.jobNumber).trim()]}
              multiple={false}
              label="Job number"
              onChange={(chosen) => change({ jobNumber: chosen[0] ?? null })}
            />
          )}
          {dropped.length > 0 && <p className="text-xs text-amber-800">{jobNoteText(dropped, textOf((base.jobNumbers as readonly string[] | undefined)?.[0]))}</p>}
        </div>
      </div>

      <p className="text-xs text-slate-600">
        {next.state === 'failed' ? 'Next number not available. ' : ''}
        Leave the voucher number empty to take the next free number when you approve.
        {currency !== '' && rate !== null && rate !== undefined ? ` Invoice in ${currency} ${textOf(entry.foreignTotal)} @ ${textOf(rate)}.` : ''}
      </p>

      <div className="flex flex-col gap-2">
        <h4 className="text-sm font-semibold">
          Expense lines (Dr) <span className="font-normal">{amountText(expenses)}</span>
        </h4>
        {lines.map((line, index) => (
          <div key={index} className="flex flex-col gap-1 border-l-2 border-slate-200 pl-2">
            <div className="flex items-center gap-2">
              <span className="w-5 text-xs text-slate-500">{index + 1}</span>
              <div className="min-w-0 flex-1">
                <LedgerPicker mode="ranked" ledgers={ledgers} value={textOf(line.ledger) || null} clearable={false} label={`Expense ledger ${index + 1}`} onChange={(name) => changeLine(index, { ledger: name ?? '', newLedgerGroup: null })} />
              </div>
              <AmountField label={`Amount of line ${index + 1}`} value={line.amount} onCommit={(amount) => changeLine(index, { amount, jobs: null })} />
              <button type="button" aria-label="Remove line" title="Remove line" disabled={lines.length <= 1} onClick={() => change({ expenseLines: lines.filter((_, at) => at !== index) })}>
                ×
              </button>
            </div>
            {Array.isArray(line.jobs) && line.jobs.length > 0 ? (
              <p className="text-xs text-slate-600">By job: {line.jobs.map((part: Loose) => `${textOf(part?.jobNumber)} ${amountText(numberOf(part?.amount))}`).join(' · ')}</p>
            ) : (
              existingOnly && jobs.length >= 2 && <p className="text-xs text-slate-600">Shared equally across the jobs</p>
            )}
            {textOf(line.ledger).trim() !== '' && ledgers.length > 0 && !inList(line.ledger) && (
              <p className="text-xs text-amber-800">{textOf(line.newLedgerGroup).trim() !== '' ? `New ledger under ${textOf(line.newLedgerGroup)}` : 'Not in the ledger list'}</p>
            )}
            <GrowingText label={`Note of line ${index + 1}`} placeholder="Note: which charges this line covers" value={textOf(line.description)} onChange={(text) => changeLine(index, { description: text })} />
          </div>
        ))}
        <button type="button" className="self-start text-sm text-slate-700" onClick={() => change({ expenseLines: [...lines, { ledger: '', amount: 0, description: '' }] })}>
          <span aria-hidden="true">+</span> Expense line
        </button>
      </div>

      <div className="flex flex-col gap-2">
        <h4 className="text-sm font-semibold">
          GST (Dr) <span className="font-normal">{amountText(gst)}</span>
        </h4>
        {gstLines.map((line, index) => (
          <div key={index} className="flex items-center gap-2">
            <select aria-label={`GST head ${index + 1}`} className="rounded-md border border-slate-300 px-1 py-1 text-sm" value={textOf(line.head) || 'igst'} onChange={(event) => changeGst(index, { head: event.target.value })}>
              <option value="cgst">CGST</option>
              <option value="sgst">SGST</option>
              <option value="igst">IGST</option>
            </select>
            <div className="min-w-0 flex-1">
              <LedgerPicker mode="ranked" ledgers={ledgers} value={textOf(line.ledger) || null} clearable={false} label={`GST ledger ${index + 1}`} onChange={(name) => changeGst(index, { ledger: name ?? '' })} />
            </div>
            <AmountField label={`GST amount ${index + 1}`} value={line.amount} onCommit={(amount) => changeGst(index, { amount })} />
            <button type="button" aria-label="Remove GST line" title="Remove GST line" onClick={() => change({ gstLines: gstLines.filter((_, at) => at !== index) })}>
              ×
            </button>
          </div>
        ))}
        <button type="button" className="self-start text-sm text-slate-700" onClick={() => change({ gstLines: [...gstLines, { head: 'igst', ledger: '', amount: 0 }] })}>
          <span aria-hidden="true">+</span> GST line
        </button>
      </div>

      <OptionalLedger
        title="TDS (Cr)"
        placeholder="No TDS"
        ledgers={ledgers}
        ledger={entry.tdsLedger}
        amount={entry.tdsAmount}
        onLedger={(name) => change(name === null ? { tdsLedger: null, tdsAmount: null } : { tdsLedger: name })}
        onAmount={(amount) => change({ tdsAmount: amount })}
      />
      <OptionalLedger
        title="Round off (+ Dr / − Cr)"
        placeholder="No round off"
        ledgers={ledgers}
        ledger={entry.roundOffLedger}
        amount={entry.roundOffAmount}
        onLedger={(name) => change(name === null ? { roundOffLedger: null, roundOffAmount: null } : { roundOffLedger: name })}
        onAmount={(amount) => change({ roundOffAmount: amount })}
      />

      <div className="flex flex-col gap-2">
        <h4 className="text-sm font-semibold">
          {`Supplier (Cr) · ${settleBill !== '' ? `settles bill ${settleBill} (Agst Ref)` : `new bill ${invoiceNumber}`}`} <span className="font-normal">{amountText(supplierAmount)}</span>
        </h4>
        <LedgerPicker
          mode="ranked"
          ledgers={ledgers}
          value={textOf(entry.supplierLedger) || null}
          clearable={false}
          label="Supplier ledger"
          onChange={(name) => change({ supplierLedger: name ?? '', createSupplier: !inList(name) })}
        />
        {entry.createSupplier === true && (
          <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
            <p className="text-xs text-amber-800 sm:col-span-3">New supplier ledger</p>
            <Field label="GSTIN">
              <input type="text" className="rounded-md border border-slate-300 px-2 py-1 text-sm" value={textOf(entry.supplierGstin)} onChange={(event) => change({ supplierGstin: event.target.value })} />
            </Field>
            <Field label="State">
              <input type="text" className="rounded-md border border-slate-300 px-2 py-1 text-sm" value={textOf(entry.supplierState)} onChange={(event) => change({ supplierState: event.target.value })} />
            </Field>
          </div>
        )}
        {settledBill !== '' && (
          <div className="flex items-start gap-2 text-sm">
            <input type="checkbox" aria-label={`Settle bill ${settledBill}`} checked={settleBill !== ''} onChange={(event) => change({ settleBill: event.target.checked ? stored.settleBill : null })} />
            <p>
              Settle bill <CopyText text={settledBill} />
              <PaymentText payment={payment} />
              {`. Untick to open a new bill ${invoiceNumber} instead.`}
            </p>
          </div>
        )}
      </div>

      <p className="text-sm font-semibold">
        Total <span className="font-normal">{`Dr ${amountText(debit)} · Cr ${amountText(credit)}`}</span>
      </p>

      <Field label="Narration">
        <GrowingText label="Narration" value={textOf(entry.narration)} onChange={(text) => change({ narration: text })} />
      </Field>
      <Explanation text={entry.explanation} />

      <AnswerBar
        approveText={changeCount > 0 ? 'Approve with changes & record in Tally' : 'Approve & record in Tally'}
        onAnswer={onAnswer}
        onApprove={() => (edited ? onAnswer(true, '', copyOf(entry)) : onAnswer(true, ''))}
      />
    </section>
  );
}

function PaymentText({ payment }: { payment: PaymentState }) {
  if (payment.state === 'reading') return <>, reading the payment from Tally…</>;
  if (payment.state === 'missing') return <>, which a payment opened before this invoice was booked (paid ahead)</>;
  if (payment.state !== 'found') return null;
  const { number, date, amount } = payment.payment;
  return (
    <>
      , opened by payment {number ? <CopyText text={number} /> : '(number not found)'} on <CopyText text={dateText(date)} /> for ₹<CopyText text={amountText(amount)} />
    </>
  );
}

function OptionalLedger({
  title,
  placeholder,
  ledgers,
  ledger,
  amount,
  onLedger,
  onAmount,
}: {
  title: string;
  placeholder: string;
  ledgers: readonly ListedLedger[];
  ledger: unknown;
  amount: unknown;
  onLedger(name: string | null): void;
  onAmount(amount: number): void;
}) {
  const chosen = textOf(ledger).trim();
  return (
    <div className="flex flex-col gap-1">
      <h4 className="text-sm font-semibold">{title}</h4>
      <div className="flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <LedgerPicker mode="ranked" ledgers={ledgers} value={chosen || null} placeholder={placeholder} label={title} onChange={onLedger} />
        </div>
        {chosen !== '' && <AmountField label={`${title} amount`} value={amount} onCommit={onAmount} />}
      </div>
    </div>
  );
}

// ---- The ledgers card --------------------------------------------------------------------------------

interface CessRow {
  valuation: 'Not Applicable' | 'Based on Value';
  rate?: number | null;
}

interface GstDetails {
  applicableFrom: string;
  typeOfSupply: 'Goods' | 'Services';
  taxability: 'Taxable' | 'Exempt' | 'Nil Rated';
  hsnSac?: string | null;
  description?: string | null;
  rate?: number | null;
  reverseCharge: boolean;
  cess?: CessRow | null;
  stateCess?: CessRow | null;
}

interface LedgerSettings {
  name: string;
  parent: string | null;
  gst: {
    applicableFrom?: string | null;
    rates?: { head: string; valuation: string; rate: number | null }[] | null;
    typeOfSupply?: string | null;
    taxability?: string | null;
    hsnSac?: string | null;
    description?: string | null;
    rate?: number | null;
    reverseCharge?: boolean | null;
  } | null;
}

function currentRow(settings: LedgerSettings | null | undefined, head: string): CessRow {
  const row = settings?.gst?.rates?.find((entry) => entry.head === head);
  return row?.valuation === 'Based on Value' ? { valuation: 'Based on Value', rate: row.rate ?? 0 } : { valuation: 'Not Applicable' };
}

// A ledger's current GST details in the form the proposal takes.
export function currentDetails(settings: LedgerSettings | null | undefined): GstDetails {
  const gst = settings?.gst;
  const taxability = gst?.taxability === 'Exempt' || gst?.taxability === 'Nil Rated' ? gst.taxability : 'Taxable';
  return {
    applicableFrom: textOf(gst?.applicableFrom),
    typeOfSupply: gst?.typeOfSupply === 'Goods' ? 'Goods' : 'Services',
    taxability,
    hsnSac: gst?.hsnSac ?? null,
    description: gst?.description ?? null,
    rate: gst?.rate ?? null,
    reverseCharge: gst?.reverseCharge === true,
    cess: currentRow(settings, 'Cess'),
    stateCess: currentRow(settings, 'State Cess'),
  };
}

const rateText = gstRateText;
const rowText = cessRowText;

// Settings read per trimmed name: undefined while reading, null for a new ledger.
function useLedgerSettings(company: string, names: readonly string[]): Map<string, LedgerSettings | null> {
  const [settings, setSettings] = useState<Map<string, LedgerSettings | null>>(new Map());
  const [asked] = useState(() => new Set<string>());
  const key = names.join('\u0000');
  useEffect(() => {
    for (const name of names) {
      if (name === '' || asked.has(name)) continue;
      asked.add(name);
      invokeCommand<LedgerSettings | null>('tally_ledger_settings', { company, name }).then(
        (read) => setSettings((known) => new Map(known).set(name, read ?? null)),
        (failure) => {
          asked.delete(name);
          console.warn('[agent] could not read the ledger settings', errorText(failure));
        },
      );
    }
    // The names' text is the dependency.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [company, key]);
  return settings;
}

export interface LedgersCardProps {
  company: string;
  proposal: Proposal;
  onAnswer: AnswerHandler;
}

export function LedgersProposalCard({ company, proposal, onAnswer }: LedgersCardProps) {
  const single = proposal.kind === 'ledger';
  const proposed = useMemo((): Loose[] => {
    const input = (proposal.input ?? {}) as Loose;
    return copyOf(single ? [input] : Array.isArray(input.ledgers) ? input.ledgers : []);
  }, [proposal, single]);
  const [copy, setCopy] = useState<Loose[]>(() => copyOf(proposed));
  useEffect(() => setCopy(copyOf(proposed)), [proposed]);
  const { groups } = useSyncedList(company);
  const groupItems = useMemo(() => groups.map((group) => ({ name: group.name, parent: group.parent })), [groups]);
  const names = Array.from(new Set(copy.map((ledger) => textOf(ledger.name).trim()).filter((name) => name !== '')));
  const settings = useLedgerSettings(company, names);
  const settingsOf = (ledger: Loose) => settings.get(textOf(ledger.name).trim());

  const fresh = copy.filter((ledger) => settingsOf(ledger) === null).length;
  const existing = copy.filter((ledger) => settingsOf(ledger)).length;
  const counts = [fresh > 0 ? `${fresh} new` : '', existing > 0 ? `${existing} changed` : ''].filter((text) => text !== '').join(' · ');
  const changes = ledgerChanges(proposed, copy).length;
  const change = (index: number, fields: Loose) => setCopy((list) => list.map((ledger, at) => (at === index ? { ...ledger, ...fields } : ledger)));
  const edited = single ? copy[0] : { ledgers: copy, explanation: ((proposal.input ?? {}) as Loose).explanation };
  const approveText = changes > 0 ? 'Approve with changes & save in Tally' : copy.length === 1 ? 'Approve & save in Tally' : `Approve all ${copy.length} & save in Tally`;

  return (
    <section aria-label="Proposed ledgers" className="flex flex-col gap-3 rounded-lg border border-slate-200 bg-white p-3">
      <header className="flex flex-wrap items-center gap-2">
        <h3 className="font-semibold">{proposed.length === 1 ? 'Proposed ledger' : `Proposed ledgers (${proposed.length})`}</h3>
        {counts !== '' && <span className="text-sm text-slate-600">{counts}</span>}
        <ChangesBadge count={changes} onUndo={() => setCopy(copyOf(proposed))} />
      </header>
      {copy.map((ledger, index) => (
        <LedgerEditor
          key={index}
          index={index}
          ledger={ledger}
          settings={settingsOf(ledger)}
          proposedGst={((proposed.find((entry) => textOf(entry.name).trim() === textOf(ledger.name).trim()) ?? proposed[index])?.gst as GstDetails | undefined) ?? null}
          groups={groupItems}
          removable={copy.length > 1}
          many={copy.length > 1}
          onChange={(fields) => change(index, fields)}
          onRemove={() => setCopy((list) => list.filter((_, at) => at !== index))}
          onUseForAll={() => setCopy((list) => list.map((other) => ({ ...other, gst: ledger.gst ? copyOf(ledger.gst) : null })))}
        />
      ))}
      <Explanation text={((proposal.input ?? {}) as Loose).explanation} />
      <AnswerBar approveText={approveText} approveDisabled={copy.length === 0} onAnswer={onAnswer} onApprove={() => (changes > 0 ? onAnswer(true, '', copyOf(edited)) : onAnswer(true, ''))} />
    </section>
  );
}

function Now({ text, differs }: { text: string; differs: boolean }) {
  return <span className={`text-xs ${differs ? 'rounded bg-amber-100 px-1 text-amber-900' : 'text-slate-500'}`}>{`Now: ${text}`}</span>;
}

function LedgerEditor({
  index,
  ledger,
  settings,
  proposedGst,
  groups,
  removable,
  many,
  onChange,
  onRemove,
  onUseForAll,
}: {
  index: number;
  ledger: Loose;
  settings: LedgerSettings | null | undefined;
  // The details the agent proposed for this ledger, where setting details starts.
  proposedGst: GstDetails | null;
  groups: { name: string; parent: string | null }[];
  removable: boolean;
  many: boolean;
  onChange(fields: Loose): void;
  onRemove(): void;
  onUseForAll(): void;
}) {
  const exists = settings !== null && settings !== undefined;
  const badge = settings === undefined ? 'Reading Tally…' : exists ? 'Change existing' : 'New ledger';
  const gst = (ledger.gst ?? null) as GstDetails | null;
  const now = exists ? currentDetails(settings) : null;
  const parent = textOf(ledger.parent).trim();
  const setGst = (fields: Partial<GstDetails>) => onChange({ gst: { ...(gst as GstDetails), ...fields } });
  const differs = (value: unknown, current: unknown) => exists && textOf(value) !== textOf(current);

  return (
    <div className="flex flex-col gap-2 border-l-2 border-slate-200 pl-2">
      <div className="flex items-center gap-2">
        <span className="w-5 text-xs text-slate-500">{index + 1}</span>
        <input type="text" aria-label={`Ledger name ${index + 1}`} className="min-w-0 flex-1 rounded-md border border-slate-300 px-2 py-1 text-sm" value={textOf(ledger.name)} onChange={(event) => onChange({ name: event.target.value })} />
        <span className="rounded bg-slate-100 px-1.5 py-0.5 text-xs">{badge}</span>
        {removable && (
          <button type="button" aria-label="Remove ledger" title="Remove ledger" onClick={onRemove}>
            ×
          </button>
        )}
      </div>
      <div className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Group</span>
        <LedgerPicker
          mode="ranked"
          noun="group"
          ledgers={groups}
          value={parent || null}
          placeholder={exists ? '(unchanged)' : 'Select group…'}
          clearable={exists}
          label={`Group of ${textOf(ledger.name)}`}
          onChange={(name) => onChange({ parent: name })}
        />
        {exists && <Now text={settings?.parent ?? '—'} differs={parent !== '' && parent !== (settings?.parent ?? '')} />}
      </div>
      <div className="flex flex-col gap-1 text-sm">
        <span className="font-medium">GST details</span>
        <select
          aria-label={`GST details of ${textOf(ledger.name)}`}
          className="self-start rounded-md border border-slate-300 px-2 py-1"
          value={gst ? 'set' : 'leave'}
          onChange={(event) => onChange({ gst: event.target.value === 'set' ? copyOf(proposedGst ?? now ?? currentDetails(null)) : null })}
        >
          <option value="leave">{exists ? 'Leave as they are' : 'None'}</option>
          <option value="set">Set these details</option>
        </select>
      </div>
      {gst ? (
        <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
          <div className="flex flex-col gap-1">
            <DateField label="Applicable from" value={compactToIso(textOf(gst.applicableFrom)) ?? ''} onChange={(iso) => setGst({ applicableFrom: iso === '' ? '' : (isoToCompact(iso) ?? '') })} />
            {now && <Now text={dateText(now.applicableFrom) || '—'} differs={differs(gst.applicableFrom, now.applicableFrom)} />}
          </div>
          <Choice label="Type of supply" value={gst.typeOfSupply} options={['Services', 'Goods']} now={now?.typeOfSupply} onChange={(value) => setGst({ typeOfSupply: value as GstDetails['typeOfSupply'] })} />
          <Choice label="Taxability" value={gst.taxability} options={['Taxable', 'Exempt', 'Nil Rated']} now={now?.taxability} onChange={(value) => setGst({ taxability: value as GstDetails['taxability'] })} />
          <Text label="HSN/SAC" value={gst.hsnSac} now={now ? textOf(now.hsnSac) || '—' : null} differs={differs(gst.hsnSac ?? '', now?.hsnSac ?? '')} onChange={(text) => setGst({ hsnSac: text })} />
          <Text label="HSN/SAC description" value={gst.description} now={now ? textOf(now.description) || '—' : null} differs={differs(gst.description ?? '', now?.description ?? '')} onChange={(text) => setGst({ description: text })} />
          <div className="flex flex-col gap-1 text-sm">
            <span className="font-medium">GST rate (IGST %)</span>
            <input
              type="text"
              inputMode="decimal"
              aria-label="GST rate (IGST %)"
              className="rounded-md border border-slate-300 px-2 py-1"
              disabled={gst.taxability !== 'Taxable'}
              placeholder={gst.taxability === 'Taxable' ? 'e.g. 18' : '—'}
              value={gst.rate === null || gst.rate === undefined ? '' : String(gst.rate)}
              onChange={(event) => setGst({ rate: event.target.value.trim() === '' ? null : readAmount(event.target.value) })}
            />
            <span className="text-xs text-slate-500">{rateText(gst.rate)}</span>
            {now && <Now text={rateText(now.rate)} differs={differs(gst.rate ?? '', now.rate ?? '')} />}
          </div>
          <Choice
            label="Reverse charge"
            value={gst.reverseCharge ? 'Yes' : 'No'}
            options={['No', 'Yes']}
            now={now ? (now.reverseCharge ? 'Yes' : 'No') : undefined}
            onChange={(value) => setGst({ reverseCharge: value === 'Yes' })}
          />
          {gst.taxability === 'Taxable' && (
            <>
              <CessEditor label="Cess" row={gst.cess} now={now?.cess} onChange={(row) => setGst({ cess: row })} />
              <CessEditor label="State Cess" row={gst.stateCess} now={now?.stateCess} onChange={(row) => setGst({ stateCess: row })} />
            </>
          )}
          {many && (
            <button type="button" className="self-start text-sm text-slate-700 underline" onClick={onUseForAll}>
              Use for all ledgers
            </button>
          )}
        </div>
      ) : (
        <p className="text-sm text-slate-600">{exists ? 'GST settings stay as they are.' : 'No GST details.'}</p>
      )}
    </div>
  );
}

function Choice({ label, value, options, now, onChange }: { label: string; value: string; options: string[]; now?: string; onChange(value: string): void }) {
  return (
    <div className="flex flex-col gap-1 text-sm">
      <span className="font-medium">{label}</span>
      <select aria-label={label} className="rounded-md border border-slate-300 px-2 py-1" value={value} onChange={(event) => onChange(event.target.value)}>
        {options.map((option) => (
          <option key={option}>{option}</option>
        ))}
      </select>
      {now !== undefined && <Now text={now} differs={now !== value} />}
    </div>
  );
}

function Text({ label, value, now, differs, onChange }: { label: string; value: unknown; now: string | null; differs: boolean; onChange(text: string): void }) {
  return (
    <div className="flex flex-col gap-1 text-sm">
      <span className="font-medium">{label}</span>
      <input type="text" aria-label={label} className="rounded-md border border-slate-300 px-2 py-1" value={textOf(value)} onChange={(event) => onChange(event.target.value)} />
      {now !== null && <Now text={now} differs={differs} />}
    </div>
  );
}

function CessEditor({ label, row, now, onChange }: { label: string; row: CessRow | null | undefined; now?: CessRow | null; onChange(row: CessRow): void }) {
  const valuation = row?.valuation ?? 'Not Applicable';
  return (
    <div className="flex flex-col gap-1 text-sm">
      <span className="font-medium">{label}</span>
      <div className="flex gap-2">
        <select
          aria-label={label}
          className="rounded-md border border-slate-300 px-2 py-1"
          value={valuation}
          onChange={(event) => onChange(event.target.value === 'Based on Value' ? { valuation: 'Based on Value', rate: row?.rate ?? 0 } : { valuation: 'Not Applicable' })}
        >
          <option>Not Applicable</option>
          <option>Based on Value</option>
        </select>
        {valuation === 'Based on Value' && (
          <input type="text" inputMode="decimal" aria-label={`${label} rate`} className="w-20 rounded-md border border-slate-300 px-2 py-1" value={String(row?.rate ?? 0)} onChange={(event) => onChange({ valuation, rate: readAmount(event.target.value) })} />
        )}
      </div>
      {now && <Now text={rowText(now)} differs={rowText(now) !== rowText(row)} />}
    </div>
  );
}

// ---- The journal and done cards -------------------------------------------------------------------

export function JournalProposalCard({ company, proposal, onAnswer }: { company?: string; proposal: Proposal; onAnswer: AnswerHandler }) {
  const journal = (proposal.input ?? {}) as Loose;
  const lines: Loose[] = Array.isArray(journal.lines) ? journal.lines : [];
  const adjustment = journal.statAdjustment as Loose | null | undefined;
  const entry: VoucherEntry = {
    company,
    voucherType: 'Journal',
    date: textOf(journal.date),
    lines: lines.map((line) => ({
      ledger: textOf(line?.ledger),
      side: line?.side === 'credit' ? 'credit' : 'debit',
      amount: numberOf(line?.amount),
      ...(line?.gstRate !== null && line?.gstRate !== undefined && line?.taxableValue !== null && line?.taxableValue !== undefined
        ? { note: `${line.gstRate}% on ${entryAmount(numberOf(line.taxableValue))}` }
        : {}),
    })),
    narration: textOf(journal.narration),
    remarks: adjustment ? [`GST stat adjustment: ${textOf(adjustment.nature)}${textOf(adjustment.additionalNature).trim() !== '' ? ` · ${textOf(adjustment.additionalNature)}` : ''}`] : [],
  };
  return (
    <section aria-label="Proposed journal" className="flex flex-col gap-2 rounded-lg border border-slate-200 bg-white p-3">
      <VoucherView entry={entry}>
        <Explanation text={journal.explanation} />
      </VoucherView>
      <AnswerBar approveText="Approve & record in Tally" onAnswer={onAnswer} onApprove={() => onAnswer(true, '')} />
    </section>
  );
}

export function DoneProposalCard({ proposal, onAnswer }: { proposal: Proposal; onAnswer: AnswerHandler }) {
  return (
    <section aria-label="Mark this task as done" className="flex flex-col gap-2 rounded-lg border border-slate-200 bg-white p-3">
      <h3 className="font-semibold">Mark this task as done</h3>
      <p className="whitespace-pre-wrap text-sm">{textOf(((proposal.input ?? {}) as Loose).reason)}</p>
      <p className="text-sm text-slate-600">Nothing is written to Tally.</p>
      <AnswerBar approveText="Mark as done" onAnswer={onAnswer} onApprove={() => onAnswer(true, '')} />
    </section>
  );
}

// ---- The card of a task ---------------------------------------------------------------------------

export interface ProposalCardProps {
  task: TaskRecord;
  conversation: AgentMessage[];
  // Sends the answer; without one the card answers through `answerProposal`.
  onAnswer?: AnswerHandler;
}

// The card of the task's proposal: journal, done, ledgers (one or several), else purchase,
// in existing-ledgers mode when the proposal's tool is record_purchase_existing.
export function ProposalCard({ task, conversation, onAnswer }: ProposalCardProps) {
  const proposal = useMemo(() => taskProposal(task), [task]);
  if (!proposal) return null;
  const answer: AnswerHandler = onAnswer ?? ((approved, reason, editedInput) => answerProposal(task.id, approved, reason, editedInput, { task, conversation }));
  const company = task.company.trim();
  switch (proposal.kind) {
    case 'journal':
      return <JournalProposalCard company={company} proposal={proposal} onAnswer={answer} />;
    case 'done':
      return <DoneProposalCard proposal={proposal} onAnswer={answer} />;
    case 'ledger':
    case 'ledgers':
      return <LedgersProposalCard company={company} proposal={proposal} onAnswer={answer} />;
    default:
      return <PurchaseProposalCard company={company} proposal={proposal} existingOnly={isExistingOnly(proposal, conversation)} onAnswer={answer} />;
  }
}
