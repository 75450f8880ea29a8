// The record-bill form: an open invoice task's invoice booked in TallyPrime as a payable,
// alone or together with one of the task's payment candidates, which the back end then
// points at the new bill. The draft comes from the invoice, the document's fields and the
// supplier's ledger options; the user corrects it, the draft check gates the button, and
// nothing reaches TallyPrime before the button is pressed.
import { LoaderCircle } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import type { PayableLedgerOptions } from '../books/ledger-list';
import { getDocumentStrict } from '../documents/document-client';
import { displayOf, readAnyDate, readCompact } from '../frame/dates';
import { formatMoney, roundMoney, toCents } from '../frame/money';
import { Modal } from '../frame/modal';
import { errorText } from '../frame/text';
import type { InvoiceRecord } from '../rules/invoice-facts';
import { LedgerPicker } from '../statements/ledger-picker';
import type { TaskRecord } from '../tasks/task-types';
import { checkDraft, draftFromInvoice, type GstHead, gstHeads, type PayableDraft, payableAmount } from './payable-draft';
import { notAboutInvoiceText, notInvoiceTaskText, payableOptionsForTask, recordInvoicePayable } from './payables';
import type { PaymentCandidate } from './payment-matching';

export const readingLedgersText = 'Reading ledgers from Tally…';
export const notSettleableText = 'That voucher is not a settleable candidate on this task.';
const newGstLedgerText = 'Will be created under Duties & Taxes (GST).';

const invoiceTaskTypes = new Set(['confirm_match', 'provide_statement']);

// A typed amount: commas dropped, unreadable or non-finite text counts as 0, rounded to paise.
export function readAmount(text: string): number {
  const value = Number(text.replace(/,/g, '').trim());
  return Number.isFinite(value) ? roundMoney(value) : 0;
}

// Indian grouping, two decimals ("1,18,000.50").
function money(value: number): string {
  return formatMoney(value, { grouping: 'indian' });
}

function dayText(compact: string): string {
  const date = readCompact(compact);
  return date ? displayOf(date) : '—';
}

function anyDayText(text: string): string {
  const date = readAnyDate(text);
  return date ? displayOf(date) : text;
}

// What the candidate leaves between it and the payable, or "" when they agree within 1.00.
export function differenceText(candidateAmount: number, payable: number): string {
  const cents = toCents(candidateAmount) - toCents(payable);
  if (Math.abs(cents) <= 100) return '';
  const difference = money(Math.abs(cents) / 100);
  return cents < 0 ? ` ${difference} stays outstanding.` : ` The extra ${difference} stays on account.`;
}

interface Loaded {
  options: PayableLedgerOptions;
  base: PayableDraft;
}

type Loading = { kind: 'loading' } | { kind: 'failed'; message: string } | ({ kind: 'ready' } & Loaded);

interface GstRow {
  head: GstHead;
  ledger: string;
  amount: string;
}

interface Form {
  supplier: string;
  expenseLedger: string;
  taxable: string;
  gst: GstRow[];
}

function invoiceOf(task: TaskRecord): InvoiceRecord {
  const invoice = task.detail?.invoice;
  if (invoice === null || typeof invoice !== 'object') throw new Error(notAboutInvoiceText);
  return invoice as InvoiceRecord;
}

// The supplier's ledger options and the document's fields, read side by side, made a draft.
async function loadDraft(task: TaskRecord): Promise<Loaded> {
  if (!invoiceTaskTypes.has(task.type)) throw new Error(notInvoiceTaskText);
  const invoice = invoiceOf(task);
  const [options, document] = await Promise.all([
    payableOptionsForTask(task.company, invoice.supplierLedger ?? ''),
    task.documentId ? getDocumentStrict(task.documentId) : Promise.resolve(null),
  ]);
  return { options, base: draftFromInvoice(invoice, document?.fields ?? null, options) };
}

function formOf(draft: PayableDraft): Form {
  return {
    supplier: draft.supplierLedger,
    expenseLedger: draft.expenseLedger,
    taxable: String(draft.taxableAmount),
    gst: draft.gstLines.map((line) => ({ head: line.head, ledger: line.ledger, amount: String(line.amount) })),
  };
}

function draftOf(base: PayableDraft, form: Form): PayableDraft {
  return {
    ...base,
    supplierLedger: base.createSupplier ? form.supplier : base.supplierLedger,
    expenseLedger: form.expenseLedger,
    taxableAmount: readAmount(form.taxable),
    gstLines: form.gst.map((row) => ({ head: row.head, ledger: row.ledger, amount: readAmount(row.amount) })),
  };
}

export function RecordBillDialog({
  task,
  candidate,
  onRecorded,
  onClose,
}: {
  task: TaskRecord;
  candidate: PaymentCandidate | null;
  // The recorder's message; the page reloads its tasks.
  onRecorded: (message: string) => void;
  onClose: () => void;
}) {
  const [loading, setLoading] = useState<Loading>({ kind: 'loading' });
  const [form, setForm] = useState<Form | null>(null);
  const [recording, setRecording] = useState(false);
  const [recordError, setRecordError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    setLoading({ kind: 'loading' });
    setForm(null);
    loadDraft(task).then(
      (loaded) => {
        if (!current) return;
        setLoading({ kind: 'ready', ...loaded });
        setForm(formOf(loaded.base));
      },
      (failure: unknown) => {
        if (current) setLoading({ kind: 'failed', message: errorText(failure) });
      },
    );
    return () => {
      current = false;
    };
  }, [task]);

  const draft = loading.kind === 'ready' && form ? draftOf(loading.base, form) : null;
  const problems = draft ? checkDraft(draft) : [];
  // Settling needs the payment's master id; without it the payment would stay where it is.
  if (draft && candidate && candidate.masterId === null) problems.push(notSettleableText);

  const record = async () => {
    if (!draft || problems.length > 0 || recording) return;
    setRecording(true);
    setRecordError(null);
    try {
      const done = await recordInvoicePayable(task.id, draft, 'user', candidate?.masterId == null ? null : String(candidate.masterId));
      onRecorded(done.message);
      onClose();
    } catch (failure) {
      setRecordError(errorText(failure));
      setRecording(false);
    }
  };

  const title = candidate ? 'Record bill and settle payment' : 'Record as payable in Tally';
  const description = candidate
    ? 'Posts a Purchase voucher for this invoice, then points the existing payment at its bill so the supplier nets to zero.'
    : 'Posts a Purchase voucher crediting the supplier with a bill for this invoice, so it shows under Sundry Creditors and Outstandings → Payables until it is paid.';

  return (
    <Modal title={title} description={description} busy={recording} onClose={onClose}>
      {loading.kind === 'loading' && (
        <p className="flex items-center gap-2 text-sm text-slate-600">
          <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
          {readingLedgersText}
        </p>
      )}
      {loading.kind === 'failed' && (
        <p role="alert" className="text-sm text-red-700">
          {loading.message}
        </p>
      )}
      {loading.kind === 'ready' && form && draft && (
        <BillForm options={loading.options} draft={draft} form={form} setForm={setForm} candidate={candidate} disabled={recording} />
      )}
      {problems.length > 0 && (
        <ul aria-live="polite" aria-label="Problems" className="mt-3 list-disc space-y-0.5 pl-5 text-sm text-red-700">
          {problems.map((problem) => (
            <li key={problem}>{problem}</li>
          ))}
        </ul>
      )}
      {recordError !== null && (
        <p role="alert" className="mt-3 text-sm text-red-700">
          {recordError}
        </p>
      )}
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 hover:bg-slate-50 disabled:opacity-50" disabled={recording} onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="flex items-center gap-2 rounded-md bg-slate-900 px-3 py-1.5 text-sm text-white hover:bg-slate-800 disabled:opacity-50"
          disabled={!draft || problems.length > 0 || recording}
          onClick={() => void record()}
        >
          {recording && <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />}
          {candidate ? 'Record & settle' : 'Record payable'}
        </button>
      </div>
    </Modal>
  );
}

function BillForm({
  options,
  draft,
  form,
  setForm,
  candidate,
  disabled,
}: {
  options: PayableLedgerOptions;
  draft: PayableDraft;
  form: Form;
  setForm: (change: (form: Form | null) => Form | null) => void;
  candidate: PaymentCandidate | null;
  disabled: boolean;
}) {
  const change = (patch: Partial<Form>) => setForm((previous) => (previous ? { ...previous, ...patch } : previous));
  const changeGst = (index: number, patch: Partial<GstRow>) =>
    setForm((previous) => (previous ? { ...previous, gst: previous.gst.map((row, at) => (at === index ? { ...row, ...patch } : row)) } : previous));
  const bill = draft.invoiceNumber.trim() === '' ? '—' : draft.invoiceNumber;
  const expenseLedgers = useMemo(() => options.expenseLedgers.map((name) => ({ name, parent: 'Expenses' })), [options.expenseLedgers]);
  const knownGst = useMemo(
    () => new Set(Object.values(options.gstLedgers).flatMap((name) => (name === null ? [] : [name.toLowerCase()]))),
    [options.gstLedgers],
  );
  const suggestion = options.suggestedExpenseLedger;
  const payable = payableAmount(draft);
  const supplierShown = draft.supplierLedger.trim() === '' ? 'supplier' : draft.supplierLedger;

  return (
    <div className="space-y-4 text-sm">
      <dl className="grid grid-cols-3 gap-2">
        <div>
          <dt className="text-xs text-slate-500">Invoice</dt>
          <dd>{bill}</dd>
        </div>
        <div>
          <dt className="text-xs text-slate-500">Date</dt>
          <dd>{dayText(draft.date)}</dd>
        </div>
        <div>
          <dt className="text-xs text-slate-500">Invoice total</dt>
          <dd>{money(draft.totalAmount)}</dd>
        </div>
      </dl>

      <div>
        <p className="text-xs text-slate-500">Supplier (Cr, bill {bill})</p>
        {draft.createSupplier ? (
          <>
            <input
              aria-label="Supplier name"
              className="mt-1 w-full rounded-md px-2 py-1 ring-1 ring-slate-300"
              value={form.supplier}
              disabled={disabled}
              onChange={(event) => change({ supplier: event.target.value })}
            />
            <p className="mt-1 text-xs text-slate-600">
              New ledger under Sundry Creditors, bill-wise on
              {draft.supplierGstin ? `, GSTIN ${draft.supplierGstin}` : ''}
              {draft.supplierState ? `, ${draft.supplierState}` : ''}.
            </p>
          </>
        ) : (
          <p className="mt-1">
            {draft.supplierLedger}
            {draft.supplierBillwise ? '' : ' · bill-wise will be turned on'}
          </p>
        )}
      </div>

      <div className="grid grid-cols-[1fr_8rem] gap-2">
        <div>
          <p className="text-xs text-slate-500">Expense ledger (Dr)</p>
          <LedgerPicker
            ledgers={expenseLedgers}
            value={form.expenseLedger === '' ? null : form.expenseLedger}
            onChange={(name) => {
              if (name !== null) change({ expenseLedger: name });
            }}
            placeholder="Pick an expense ledger"
            clearable={false}
            disabled={disabled}
            label="Expense ledger (Dr)"
          />
          {suggestion && (
            <p className="mt-1 text-xs text-slate-600">{form.expenseLedger === suggestion ? 'Used for this supplier before.' : `Used for this supplier before: ${suggestion}`}</p>
          )}
        </div>
        <label className="text-xs text-slate-500">
          Taxable
          <input
            aria-label="Taxable"
            inputMode="decimal"
            className="mt-1 w-full rounded-md px-2 py-1 text-sm text-slate-900 ring-1 ring-slate-300"
            value={form.taxable}
            disabled={disabled}
            onChange={(event) => change({ taxable: event.target.value })}
          />
        </label>
      </div>

      {form.gst.map((row, index) => (
        <div key={index}>
          <div className="grid grid-cols-[5rem_1fr_8rem] gap-2">
            <select
              aria-label={`GST head ${index + 1}`}
              className="rounded-md px-1 py-1 ring-1 ring-slate-300"
              value={row.head}
              disabled={disabled}
              onChange={(event) => changeGst(index, { head: event.target.value as GstHead })}
            >
              {gstHeads.map((head) => (
                <option key={head} value={head}>
                  {head.toUpperCase()}
                </option>
              ))}
            </select>
            <input
              aria-label={`GST ledger ${index + 1}`}
              className="rounded-md px-2 py-1 ring-1 ring-slate-300"
              value={row.ledger}
              disabled={disabled}
              onChange={(event) => changeGst(index, { ledger: event.target.value })}
            />
            <input
              aria-label={`GST amount ${index + 1}`}
              inputMode="decimal"
              className="rounded-md px-2 py-1 ring-1 ring-slate-300"
              value={row.amount}
              disabled={disabled}
              onChange={(event) => changeGst(index, { amount: event.target.value })}
            />
          </div>
          {!knownGst.has(row.ledger.trim().toLowerCase()) && <p className="mt-1 text-xs text-amber-700">{newGstLedgerText}</p>}
        </div>
      ))}

      {draft.tdsAmount > 0 && draft.tdsLedger && (
        <p>
          TDS (Cr) {draft.tdsLedger} {money(draft.tdsAmount)}
        </p>
      )}

      <p className="font-medium">
        Payable to {supplierShown} {money(payable)}
      </p>

      {candidate && (
        <div className="rounded-md bg-slate-50 p-2 ring-1 ring-slate-200">
          <p>
            Settles with {candidate.voucherType}
            {candidate.voucherNumber ? ` ${candidate.voucherNumber}` : ''} on {anyDayText(candidate.date)} ({money(candidate.amount)})
          </p>
          <p className="mt-1 text-xs text-slate-600">
            {candidate.source === 'on_account'
              ? `Its on-account amount with ${supplierShown} is applied to bill ${bill}.`
              : `Its debit moves from ${candidate.ledger ?? ''} to ${supplierShown}, against bill ${bill}, so the expense is not counted twice.`}
            {differenceText(candidate.amount, payable)}
          </p>
        </div>
      )}
    </div>
  );
}
