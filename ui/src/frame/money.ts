// Money as the interface compares, sends and shows it: whole cents after rounding half up
// (away from zero) from the number's shortest decimal text, so 1.005 is 1.01 as people
// read it, though its binary value lies just below; and the display rules of every page
// (two decimals, "Rs " with Indian grouping, "$ " with Western grouping, any other
// currency text before the number).

// The shortest decimal text of |value| as its digits and the position of the decimal point.
function decimalDigits(value: number): { digits: string; point: number } {
  const text = String(Math.abs(value));
  const [mantissa, exponentText] = text.split('e');
  const [whole, fraction = ''] = mantissa.split('.');
  return { digits: whole + fraction, point: whole.length + Number(exponentText ?? 0) };
}

// Whole cents, rounded half up away from zero; NaN for a value that is not finite.
export function toCents(value: number): number {
  if (!Number.isFinite(value)) return Number.NaN;
  if (value === 0) return 0;
  const { digits, point } = decimalDigits(value);
  // The digits up to the cents, then the digit that decides the rounding.
  const centsEnd = point + 2;
  const padded = centsEnd > 0 ? digits.padEnd(centsEnd + 1, '0') : '';
  const kept = centsEnd > 0 ? padded.slice(0, centsEnd) : '0';
  const next = centsEnd >= 0 ? (centsEnd === 0 ? digits[0] ?? '0' : padded[centsEnd]) : '0';
  const cents = Number(kept) + (next >= '5' ? 1 : 0);
  return value < 0 ? -cents : cents;
}

// The value rounded to cents, as a number.
export function roundMoney(value: number): number {
  const cents = toCents(value);
  return Number.isNaN(cents) ? cents : cents / 100;
}

// The amount rounded to cents with two decimals and no grouping ("1234.50", "-0.01"), as
// keys and texts for machines carry it; empty for an amount that is not finite.
export function plainMoneyText(value: number): string {
  const cents = toCents(value);
  if (Number.isNaN(cents)) return '';
  const magnitude = String(Math.abs(cents)).padStart(3, '0');
  return `${cents < 0 ? '-' : ''}${magnitude.slice(0, -2)}.${magnitude.slice(-2)}`;
}

// Two amounts compared in whole cents.
export function sameMoney(a: number, b: number): boolean {
  return toCents(a) === toCents(b);
}

export type MoneyGrouping = 'indian' | 'western';

export interface MoneyFormat {
  // The company's currency text (name or symbol); none shows the number alone.
  currency?: string | null;
  // Overrides the grouping the currency implies.
  grouping?: MoneyGrouping;
  // Shown for a missing or non-finite amount (default "").
  missing?: string;
}

const rupees = new Set(['₹', 'rs', 'rs.', 'inr']);
const dollars = new Set(['$', 'usd', 'dollar']);

// The prefix and grouping a currency text gives.
export function currencyStyle(currency: string | null | undefined): { prefix: string; grouping: MoneyGrouping } {
  const text = (currency ?? '').trim();
  const key = text.toLowerCase();
  if (rupees.has(key)) return { prefix: 'Rs ', grouping: 'indian' };
  if (dollars.has(key)) return { prefix: '$ ', grouping: 'western' };
  if (text === '') return { prefix: '', grouping: 'western' };
  return { prefix: `${text} `, grouping: 'western' };
}

function groupDigits(whole: string, grouping: MoneyGrouping): string {
  if (whole.length <= 3) return whole;
  const last = whole.slice(-3);
  let rest = whole.slice(0, -3);
  const size = grouping === 'indian' ? 2 : 3;
  const groups: string[] = [];
  while (rest.length > size) {
    groups.unshift(rest.slice(-size));
    rest = rest.slice(0, -size);
  }
  if (rest !== '') groups.unshift(rest);
  return `${groups.join(',')},${last}`;
}

// "Rs 12,34,567.50", "$ 1,234,567.50", "EUR 1,234.50", "1,234.50"; a negative amount
// puts its minus sign before the currency.
export function formatMoney(value: number | null | undefined, format: MoneyFormat = {}): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return format.missing ?? '';
  const style = currencyStyle(format.currency);
  const cents = toCents(value);
  const magnitude = String(Math.abs(cents)).padStart(3, '0');
  const whole = groupDigits(magnitude.slice(0, -2), format.grouping ?? style.grouping);
  return `${cents < 0 ? '-' : ''}${style.prefix}${whole}.${magnitude.slice(-2)}`;
}

// The amount with at most two decimals, for texts that read as sentences ("1,18,000.5",
// "Rs 250"): the trailing zeros of the paise dropped.
export function shortMoneyText(value: number | null | undefined, format: MoneyFormat = {}): string {
  const text = formatMoney(value, format);
  if (text === (format.missing ?? '')) return text;
  return text.endsWith('.00') ? text.slice(0, -3) : text.replace(/(\.\d)0$/, '$1');
}

// "Rs 5,000.00 Dr": an amount without its sign, and the side it stands on.
export function moneyWithSide(value: number | null | undefined, isDebit: boolean, format: MoneyFormat = {}): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return format.missing ?? '';
  return `${formatMoney(Math.abs(value), format)} ${isDebit ? 'Dr' : 'Cr'}`;
}

// A net of debits (positive) and credits (negative) as its size and side; a net of nothing
// has no side ("Rs 0.00").
export function netMoney(value: number | null | undefined, format: MoneyFormat = {}): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return format.missing ?? '';
  const cents = toCents(value);
  return cents === 0 ? formatMoney(0, format) : moneyWithSide(value, cents > 0, format);
}

// A whole count with its digits grouped ("50,000", "12,34,567"); Indian grouping unless
// asked otherwise.
export function countText(value: number, grouping: MoneyGrouping = 'indian'): string {
  if (!Number.isFinite(value)) return '';
  const whole = String(Math.abs(Math.round(value)));
  return `${value < 0 && Math.round(value) !== 0 ? '-' : ''}${groupDigits(whole, grouping)}`;
}
