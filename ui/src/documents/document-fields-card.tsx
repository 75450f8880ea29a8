// The fields the extraction read from a document, as rows in a fixed order, with the
// extraction's confidence and text method under them.
import { compactToIso } from '../frame/dates';
import { formatMoney } from '../frame/money';
import { shownText } from '../frame/text';
import type { ExtractedFields } from './document-client';

export interface FieldRow {
  label: string;
  value: string;
}

// "20250305" → "2025-03-05"; any other text as it is.
export function fieldDate(value: unknown): string {
  const text = String(value);
  return compactToIso(text) ?? text;
}

// An amount in the document's currency (trimmed; none is rupees), through the interface's one
// money form: "Rs 14,750.00", "$ 1,234.00", "EUR 1,234.50".
export function fieldAmount(amount: unknown, currency: unknown): string {
  if (typeof amount !== 'number' || !Number.isFinite(amount)) return String(amount);
  const text = typeof currency === 'string' ? currency.trim() : '';
  return formatMoney(amount, { currency: text === '' ? 'INR' : text });
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined;
}

export function fieldRows(fields: ExtractedFields | null): FieldRow[] {
  if (!fields) return [];
  const rows: FieldRow[] = [];
  const text = (label: string, value: unknown) => {
    if (present(value)) rows.push({ label, value: shownText(String(value)) });
  };
  const amount = (label: string, value: unknown) => {
    if (present(value)) rows.push({ label, value: fieldAmount(value, fields.currency) });
  };
  text('Vendor', fields.vendorName);
  text('GSTIN', fields.vendorGstin);
  text('Number', fields.documentNumber);
  if (present(fields.documentDate)) rows.push({ label: 'Date', value: fieldDate(fields.documentDate) });
  amount('Total', fields.totalAmount);
  amount('Tax', fields.taxAmount);
  amount('Subtotal', fields.subtotal);
  if (present(fields.periodFrom) || present(fields.periodTo)) {
    const bound = (value: unknown) => (present(value) ? fieldDate(value) : '—');
    rows.push({ label: 'Period', value: `${bound(fields.periodFrom)} · ${bound(fields.periodTo)}` });
  }
  const codes = fields.hsnOrSac;
  if (Array.isArray(codes)) {
    if (codes.length > 0) rows.push({ label: 'HSN/SAC', value: codes.map(String).join(', ') });
  } else if (present(codes)) {
    rows.push({ label: 'HSN/SAC', value: String(codes) });
  }
  return rows;
}

// "Confidence 88% · native pdf", or null without a confidence.
export function confidenceLine(confidence: number | null | undefined, textMethod: string | null | undefined): string | null {
  if (typeof confidence !== 'number' || !Number.isFinite(confidence)) return null;
  const method = textMethod ? ` · ${textMethod.replaceAll('_', ' ')}` : '';
  return `Confidence ${Math.round(confidence * 100)}%${method}`;
}

export function DocumentFieldsCard({ fields, confidence, textMethod }: { fields: ExtractedFields | null; confidence?: number | null; textMethod?: string | null }) {
  const rows = fieldRows(fields);
  const footer = confidenceLine(confidence, textMethod);
  return (
    <div className="rounded-lg border border-slate-200 p-3 text-sm">
      {rows.length === 0 ? (
        <p className="text-slate-500">No extracted fields yet.</p>
      ) : (
        <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1">
          {rows.map((row) => (
            <div key={row.label} className="contents">
              <dt className="text-slate-500">{row.label}</dt>
              <dd className="min-w-0 break-words">{row.value}</dd>
            </div>
          ))}
        </dl>
      )}
      {footer && <p className="mt-2 border-t border-slate-100 pt-2 text-xs text-slate-500">{footer}</p>}
    </div>
  );
}
