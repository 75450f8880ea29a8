// What the user changed in a proposed entry before approving it: the purchase compared field
// by field in a fixed order and its lines by position, ledger proposals compared recursively.
// Values are compared as people read them: a list by its JSON text (empty counts as absent),
// a text trimmed (empty counts as absent), a number rounded to cents, absent as null.
import { roundMoney } from '../frame/money';

export interface Change {
  field: string;
  from: unknown;
  to: unknown;
}

export function comparableValue(value: unknown): unknown {
  if (value === undefined || value === null) return null;
  if (Array.isArray(value)) return value.length === 0 ? null : JSON.stringify(value);
  if (typeof value === 'string') {
    const text = value.trim();
    return text === '' ? null : text;
  }
  if (typeof value === 'number') return roundMoney(value);
  return value;
}

export function sameValue(a: unknown, b: unknown): boolean {
  const left = comparableValue(a);
  const right = comparableValue(b);
  if (left !== null && typeof left === 'object') return right !== null && typeof right === 'object' && JSON.stringify(left) === JSON.stringify(right);
  return Object.is(left, right) || left === right;
}

const asRecord = (value: unknown): Record<string, unknown> => (value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {});
const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const present = (value: unknown) => (value === undefined ? null : value);

export const purchaseFields = [
  'date',
  'voucherDate',
  'invoiceNumber',
  'supplierLedger',
  'createSupplier',
  'supplierGstin',
  'supplierState',
  'voucherType',
  'jobNumber',
  'jobNumbers',
  'voucherNumber',
  'settleBill',
  'tdsLedger',
  'tdsAmount',
  'roundOffLedger',
  'roundOffAmount',
  'entryMode',
  'narration',
] as const;

const expenseLineFields = ['ledger', 'amount', 'description', 'newLedgerGroup', 'jobs'] as const;
const gstLineFields = ['head', 'ledger', 'amount'] as const;

function lineChanges(list: string, from: unknown, to: unknown, fields: readonly string[], changes: Change[]): void {
  const before = asList(from);
  const after = asList(to);
  for (let index = 0; index < Math.max(before.length, after.length); index += 1) {
    if (index >= before.length || index >= after.length) {
      changes.push({ field: `${list}[${index}]`, from: present(before[index]), to: present(after[index]) });
      continue;
    }
    const old = asRecord(before[index]);
    const now = asRecord(after[index]);
    for (const field of fields) if (!sameValue(old[field], now[field])) changes.push({ field: `${list}[${index}].${field}`, from: present(old[field]), to: present(now[field]) });
  }
}

export function purchaseChanges(proposed: unknown, edited: unknown): Change[] {
  const from = asRecord(proposed);
  const to = asRecord(edited);
  const changes: Change[] = [];
  for (const field of purchaseFields) if (!sameValue(from[field], to[field])) changes.push({ field, from: present(from[field]), to: present(to[field]) });
  lineChanges('expenseLines', from.expenseLines, to.expenseLines, expenseLineFields, changes);
  lineChanges('gstLines', from.gstLines, to.gstLines, gstLineFields, changes);
  return changes;
}

// An empty list counts as absent here as everywhere else.
const absent = (value: unknown) => value === undefined || value === null || (Array.isArray(value) && value.length === 0);
const isObject = (value: unknown) => value !== null && typeof value === 'object';

// Lists by position, objects by the union of their keys but "explanation", other values by
// their comparable value.
export function ledgerChanges(proposed: unknown, edited: unknown, path = ''): Change[] {
  const at = (key: string) => (path === '' ? key : `${path}.${key}`);
  if (absent(proposed) && absent(edited)) return [];
  if (Array.isArray(proposed) && Array.isArray(edited)) {
    const changes: Change[] = [];
    for (let index = 0; index < Math.max(proposed.length, edited.length); index += 1) {
      const field = `${path}[${index}]`;
      if (index >= proposed.length || index >= edited.length) changes.push({ field, from: present(proposed[index]), to: present(edited[index]) });
      else changes.push(...ledgerChanges(proposed[index], edited[index], field));
    }
    return changes;
  }
  const objects = [proposed, edited].filter(isObject).length;
  if (objects === 2 && Array.isArray(proposed) === Array.isArray(edited)) {
    const from = proposed as Record<string, unknown>;
    const to = edited as Record<string, unknown>;
    const keys = Array.from(new Set([...Object.keys(from), ...Object.keys(to)])).filter((key) => key !== 'explanation');
    return keys.flatMap((key) => ledgerChanges(from[key], to[key], at(key)));
  }
  if (objects > 0) return [{ field: path, from: present(proposed), to: present(edited) }];
  return sameValue(proposed, edited) ? [] : [{ field: path, from: present(proposed), to: present(edited) }];
}

// The distinct fields with every "[n]" removed, in order of first appearance.
export function editKinds(changes: readonly Change[]): string[] {
  return Array.from(new Set(changes.map((change) => change.field.replace(/\[\d+\]/g, ''))));
}
