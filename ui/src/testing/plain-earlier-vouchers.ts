// The earlier-vouchers suggestion worked out the plain way, every row against every voucher
// with the full Levenshtein table for every measure: slow, and easy to read against the
// rule. The fast stage must give the same answers.
import type { StatementRow } from '../statements/statement-artifact';
import type { TransactionRow } from '../documents/voucher-matching';
import { toCents } from '../frame/money';
import { compactToSlashed } from '../frame/dates';
import type { EarlierOptions, Suggestion } from '../statements/counterparty-stages';
import { contraOf, typeDirection, voucherCounterparty } from '../statements/statement-matching';

const railWords = new Set(['emi', 'upi', 'neft', 'imps', 'rtgs', 'pos', 'ach', 'nach', 'atm', 'mmt', 'ecom', 'visa', 'rupay']);
const plainWords = new Set([
  'pvt', 'ltd', 'private', 'limited', 'llp', 'inc', 'corp', 'co', 'company', 'india', 'service', 'services', 'solution', 'solutions',
  'technology', 'technologies', 'enterprise', 'enterprises', 'payment', 'payments', 'transfer', 'the', 'and', 'of', 'for', 'to', 'from', 'by',
]);

const normalise = (text: string) =>
  text
    .toLowerCase()
    .replace(/[^a-z]+/g, ' ')
    .split(' ')
    .filter((word) => word.length > 1 && !railWords.has(word))
    .join(' ');

const significant = (normalised: string) =>
  normalised
    .split(' ')
    .filter((word) => word.length > 2 && !plainWords.has(word))
    .map((word) => (word.length > 3 && word.endsWith('s') ? word.slice(0, -1) : word));

function shareWord(a: readonly string[], b: readonly string[]): boolean {
  if (a.some((word) => b.includes(word))) return true;
  const joinedA = a.join('');
  const joinedB = b.join('');
  return a.some((word) => word.length >= 4 && joinedB.includes(word)) || b.some((word) => word.length >= 4 && joinedA.includes(word));
}

// Levenshtein distance, the table kept two rows at a time.
export function plainEditDistance(a: string, b: string): number {
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i += 1) {
    const current = [i];
    for (let j = 1; j <= b.length; j += 1) {
      current[j] = Math.min(previous[j]! + 1, current[j - 1]! + 1, previous[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = current;
  }
  return previous[b.length]!;
}

const whole = (a: string, b: string) => 1 - plainEditDistance(a, b) / Math.max(a.length, b.length);

function windowed(a: string, b: string): number {
  const [shorter, longer] = a.length <= b.length ? [a, b] : [b, a];
  if (longer.includes(shorter)) return 1;
  if (shorter.length === longer.length) return whole(a, b);
  let best = 0;
  for (let start = 0; start + shorter.length <= longer.length; start += 1) {
    best = Math.max(best, 1 - plainEditDistance(shorter, longer.slice(start, start + shorter.length)) / shorter.length);
  }
  return best;
}

function overlap(a: string, b: string): number {
  const x = new Set(a.split(' ').filter((word) => word.length > 1));
  const y = new Set(b.split(' ').filter((word) => word.length > 1));
  const smaller = Math.min(x.size, y.size);
  if (smaller === 0) return 0;
  return [...x].filter((word) => y.has(word)).length / smaller;
}

export function plainNarrationSimilarity(rowText: string, voucherText: string): number {
  const a = normalise(rowText);
  const b = normalise(voucherText);
  if (a.length < 6 || b.length < 6 || !shareWord(significant(a), significant(b))) return 0;
  return Math.max(whole(a, b), windowed(a, b), overlap(a, b));
}

const daySimilarity = (a: string, b: string) => {
  const d = Math.abs(Number(a.slice(6, 8)) - Number(b.slice(6, 8)));
  return 1 - Math.min(d, 31 - d) / 31;
};

interface Kept {
  voucher: TransactionRow;
  ledger: string;
  amountMatch: boolean;
  similarity: number;
  day: number;
}

// A new voucher replaces the kept one only when it is strictly better, so the first of
// equals stays.
function better(next: Kept, kept: Kept | null): boolean {
  if (!kept) return true;
  if (next.amountMatch !== kept.amountMatch) return next.amountMatch;
  if (next.similarity !== kept.similarity) return next.similarity > kept.similarity;
  if (next.day !== kept.day) return next.day > kept.day;
  return next.voucher.date > kept.voucher.date;
}

export function plainEarlierVoucherSuggestions(rows: readonly StatementRow[], vouchers: readonly TransactionRow[], options: EarlierOptions): Suggestion[] {
  const known = new Set(options.candidates);
  const found: Suggestion[] = [];
  for (const row of rows) {
    let kept: Kept | null = null;
    for (const voucher of vouchers) {
      if (voucher.date.length !== 8 || voucher.date.slice(0, 6) === row.date.slice(0, 6)) continue;
      if (options.cardMode && options.bankLedgers.has(contraOf(voucher) ?? '')) continue;
      const direction = typeDirection(voucher.voucherType);
      if (direction !== null && direction !== row.direction) continue;
      const similarity = plainNarrationSimilarity(row.narration, voucher.narration ?? '');
      if (similarity < 0.5) continue;
      const ledger = voucherCounterparty(voucher, known);
      if (ledger === null || !known.has(ledger) || ledger.toLowerCase().includes('suspense')) continue;
      const next: Kept = {
        voucher,
        ledger,
        amountMatch: Math.abs(toCents(voucher.amount) - toCents(row.amount)) <= 10,
        similarity,
        day: row.date.length === 8 ? daySimilarity(row.date, voucher.date) : 0,
      };
      if (better(next, kept)) kept = next;
    }
    if (!kept) continue;
    const lines = [kept.similarity >= 0.95 ? 'same narration' : 'similar narration'];
    if (kept.amountMatch) lines.push('same amount');
    if (kept.day >= 0.999) lines.push('same day of month');
    else if (kept.day >= 0.95) lines.push('same day of month (±1)');
    lines.push(`prior voucher ${compactToSlashed(kept.voucher.date)}`);
    found.push({ rowId: row.id, ledgerName: kept.ledger, reason: lines.join('\n') });
  }
  return found;
}
