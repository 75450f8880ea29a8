// A change to the books as a bookkeeper reads it: a voucher as its company, type, date,
// ledgers in Dr and Cr columns with their totals and its narration; anything else as a short
// list of labelled values. The approval cards of the chat and the rule agent's proposal cards
// show their entries through these pieces, with the one date form and the one money form.
import type { ReactNode } from 'react';
import { displayOf, readAnyDate } from './dates';
import { formatMoney, roundMoney } from './money';
import { shownText } from './text';

export interface EntryLine {
  ledger: string;
  side: 'debit' | 'credit';
  amount: number;
  // A short remark beside the ledger (a tax rate and its base, a bill).
  note?: string;
}

// A date in any of the interface's forms as "DD-MM-YYYY"; another text as it is.
export function entryDate(value: unknown): string {
  const text = typeof value === 'string' ? value.trim() : '';
  const date = readAnyDate(text);
  return date ? displayOf(date) : text;
}

// An amount as the cards show money: rupees with lakh grouping; "—" for none.
export function entryAmount(value: number | null | undefined): string {
  return formatMoney(value, { currency: '₹', missing: '—' });
}

export function sideTotal(lines: readonly EntryLine[], side: EntryLine['side']): number {
  return roundMoney(lines.filter((line) => line.side === side).reduce((total, line) => total + (Number.isFinite(line.amount) ? line.amount : 0), 0));
}

// The ledgers in Dr and Cr columns, then the totals.
export function EntryTable({ lines, label = 'Entry' }: { lines: readonly EntryLine[]; label?: string }) {
  const notes = lines.some((line) => (line.note ?? '') !== '');
  return (
    <table className="w-full text-sm" aria-label={label} data-entry-table="">
      <thead>
        <tr className="text-left text-xs text-slate-500">
          <th className="font-medium">Ledger</th>
          {notes && <th className="font-medium">Note</th>}
          <th className="text-right font-medium">Dr</th>
          <th className="text-right font-medium">Cr</th>
        </tr>
      </thead>
      <tbody>
        {lines.map((line, index) => (
          <tr key={index} data-entry-line={line.side}>
            <td className="pr-2 break-words">{line.ledger}</td>
            {notes && <td className="pr-2 text-slate-600">{line.note ?? ''}</td>}
            <td className="text-right whitespace-nowrap tabular-nums">{line.side === 'debit' ? entryAmount(line.amount) : ''}</td>
            <td className="pl-2 text-right whitespace-nowrap tabular-nums">{line.side === 'credit' ? entryAmount(line.amount) : ''}</td>
          </tr>
        ))}
        <tr className="border-t border-slate-200 font-semibold" data-entry-total="">
          <td>Total</td>
          {notes && <td />}
          <td className="text-right whitespace-nowrap tabular-nums">{entryAmount(sideTotal(lines, 'debit'))}</td>
          <td className="pl-2 text-right whitespace-nowrap tabular-nums">{entryAmount(sideTotal(lines, 'credit'))}</td>
        </tr>
      </tbody>
    </table>
  );
}

export interface EntryField {
  label: string;
  value: string;
}

// Labelled values, one per row; an empty value is left out.
export function FieldList({ fields, label }: { fields: readonly EntryField[]; label?: string }) {
  const shown = fields.filter((field) => field.value.trim() !== '');
  if (shown.length === 0) return null;
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-0.5 text-sm" aria-label={label}>
      {shown.map((field) => (
        <div key={field.label} className="contents" data-entry-field={field.label}>
          <dt className="text-slate-500">{field.label}</dt>
          <dd className="min-w-0 break-words">{field.value}</dd>
        </div>
      ))}
    </dl>
  );
}

export interface VoucherEntry {
  company?: string | null;
  voucherType: string;
  voucherNumber?: string | null;
  // Any of the date forms; shown as "DD-MM-YYYY".
  date: string;
  lines: readonly EntryLine[];
  narration?: string | null;
  // Further lines under the heading (a GST adjustment's nature).
  remarks?: readonly string[];
}

// One voucher: "{type} {number} · {date}", the company, the remarks, the table and the
// narration. `children` come last (the rule agent's explanation).
export function VoucherView({ entry, children }: { entry: VoucherEntry; children?: ReactNode }) {
  const number = (entry.voucherNumber ?? '').trim();
  const company = (entry.company ?? '').trim();
  const narration = shownText(entry.narration ?? '').trim();
  return (
    <div className="flex flex-col gap-1.5" data-entry-voucher="">
      <div className="text-sm">
        <span className="font-semibold" data-entry="type">
          {entry.voucherType}
          {number !== '' ? ` ${number}` : ''}
        </span>
        <span className="text-slate-600"> · </span>
        <span data-entry="date">{entryDate(entry.date)}</span>
      </div>
      {company !== '' && (
        <div className="text-sm text-slate-600" data-entry="company">
          {company}
        </div>
      )}
      {(entry.remarks ?? []).map((remark) => (
        <p key={remark} className="text-sm">
          {remark}
        </p>
      ))}
      <EntryTable lines={entry.lines} />
      {narration !== '' && (
        <p className="text-sm whitespace-pre-wrap break-words" data-entry="narration">{`Narration: ${narration}`}</p>
      )}
      {children}
    </div>
  );
}

// A ledger's GST rate as TallyPrime splits it.
export const gstRateText = (rate: number | null | undefined) => (rate === null || rate === undefined ? '—' : `IGST ${rate}% · CGST ${rate / 2}% + SGST ${rate / 2}%`);

// A cess row: "Not Applicable" or "Based on Value {rate}%".
export const cessRowText = (row: { valuation?: string | null; rate?: number | null } | null | undefined) =>
  row?.valuation === 'Based on Value' ? `Based on Value ${row.rate ?? 0}%` : (row?.valuation ?? 'Not Applicable');
