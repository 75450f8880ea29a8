// The two suggestion stages that need no model: a debit naming a supplier with open bills
// (or a bill's reference) goes to that supplier, and a row whose narration resembles an
// earlier month's voucher on the same account ledger takes that voucher's counterparty.
// Pure functions over the inputs the run reads.
import type { TransactionRow } from '../assistant/voucher-matching';
import type { StatementRow } from '../assistant/statement-artifact';
import { formatMoney, toCents } from '../frame/money';
import { compactToSlashed } from '../frame/dates';
import { contraOf, typeDirection, voucherCounterparty } from './statement-matching';

export interface Suggestion {
  rowId: string;
  ledgerName: string | null;
  reason: string | null;
}

export interface OpenBill {
  name: string;
  date?: string | null;
  outstanding: number;
}

export interface SupplierOpenBills {
  supplier: string;
  bills: OpenBill[];
}

// ---- Stage 1: open bills ---------------------------------------------------------------------

const tokensOf = (text: string) => text.toLowerCase().replace(/[^a-z0-9]+/g, ' ').trim().split(' ').filter(Boolean);
const compactOf = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, '');

const supplierNoise = new Set([
  'pvt', 'ltd', 'private', 'limited', 'llp', 'inc', 'corp', 'co', 'company', 'india', 'the', 'and', 'of',
  'service', 'services', 'solution', 'solutions', 'technology', 'technologies', 'enterprise', 'enterprises',
]);

// Amounts in the reasons: Indian grouping, at most two decimals.
export function reasonAmount(value: number): string {
  const text = formatMoney(value, { grouping: 'indian' });
  return text.endsWith('.00') ? text.slice(0, -3) : text.replace(/(\.\d)0$/, '$1');
}

function nameHit(supplier: string, narrationTokens: ReadonlySet<string>): boolean {
  const tokens = tokensOf(supplier).filter((token) => !supplierNoise.has(token) && /[a-z]/.test(token));
  const first = tokens[0];
  if (first === undefined || first.length < 4 || !narrationTokens.has(first)) return false;
  return tokens.filter((token) => narrationTokens.has(token)).length >= Math.min(tokens.length, 2);
}

// The bills an amount settles, tolerance 1 per bill: one bill, else the shortest run of the
// first bills (two or more) whose sum lies within the tolerance.
export function settledBills(bills: readonly OpenBill[], amount: number): OpenBill[] {
  const cents = toCents(amount);
  const one = bills.find((bill) => Math.abs(toCents(bill.outstanding) - cents) <= 100);
  if (one) return [one];
  let sum = 0;
  for (let count = 1; count <= bills.length; count += 1) {
    sum += toCents(bills[count - 1]!.outstanding);
    if (count >= 2 && Math.abs(sum - cents) <= 100 * count) return bills.slice(0, count);
    if (sum - cents > 100 * count) break;
  }
  return [];
}

export function openBillSuggestions(rows: readonly StatementRow[], payables: readonly SupplierOpenBills[], candidates: readonly string[]): Suggestion[] {
  const candidateNames = new Set(candidates.map((name) => name.toLowerCase()));
  const working = payables
    .filter((entry) => candidateNames.has(entry.supplier.toLowerCase()))
    .map((entry) => ({ supplier: entry.supplier, bills: entry.bills.map((bill) => ({ ...bill })) }));
  const found: Suggestion[] = [];
  for (const row of rows) {
    if (row.direction !== 'dr') continue;
    const narrationTokens = new Set(tokensOf(row.narration));
    const compact = compactOf(row.narration);
    const hits = working
      .filter((entry) => entry.bills.length > 0)
      .map((entry, order) => {
        const reference = entry.bills.some((bill) => compactOf(bill.name).length >= 4 && compact.includes(compactOf(bill.name)));
        return { entry, order, reference, named: nameHit(entry.supplier, narrationTokens), settles: settledBills(entry.bills, row.amount) };
      })
      .filter((hit) => hit.reference || hit.named)
      .sort((a, b) => Number(b.reference) - Number(a.reference) || Number(b.settles.length > 0) - Number(a.settles.length > 0) || a.order - b.order);
    const [first, second] = hits;
    if (!first) continue;
    if (second && second.reference === first.reference && second.settles.length > 0 === first.settles.length > 0) continue;
    found.push({ rowId: row.id, ledgerName: first.entry.supplier, reason: billReason(first.entry, first.settles, row.amount) });
  }
  return found;
}

// The reason for the first candidate; changes the working copy of its bills.
function billReason(entry: SupplierOpenBills, settles: readonly OpenBill[], amount: number): string {
  const firstBill = entry.bills[0]!;
  if (settles.length > 0) {
    entry.bills = entry.bills.filter((bill) => !settles.includes(bill));
    const names = settles.map((bill) => bill.name).join(', ');
    return `settles ${names}\nopen bill${settles.length > 1 ? 's' : ''} with ${entry.supplier}`;
  }
  if (toCents(amount) < toCents(firstBill.outstanding) - 100) {
    const before = firstBill.outstanding;
    firstBill.outstanding = (toCents(before) - toCents(amount)) / 100;
    return `part-pays ${firstBill.name} (${reasonAmount(amount)} of ${reasonAmount(before)})\n${reasonAmount(firstBill.outstanding)} stays outstanding`;
  }
  const sum = entry.bills.reduce((total, bill) => total + toCents(bill.outstanding), 0) / 100;
  const count = entry.bills.length;
  return `${entry.supplier} has ${count} open bill${count === 1 ? '' : 's'} (${reasonAmount(sum)})\namount matches no bill: posts on account`;
}

// ---- Stage 2: earlier vouchers ---------------------------------------------------------------

const railWords = new Set(['emi', 'upi', 'neft', 'imps', 'rtgs', 'pos', 'ach', 'nach', 'atm', 'mmt', 'ecom', 'visa', 'rupay']);
const plainWords = new Set([
  'pvt', 'ltd', 'private', 'limited', 'llp', 'inc', 'corp', 'co', 'company', 'india', 'service', 'services', 'solution', 'solutions',
  'technology', 'technologies', 'enterprise', 'enterprises', 'payment', 'payments', 'transfer', 'the', 'and', 'of', 'for', 'to', 'from', 'by',
]);

export function normaliseNarration(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z]+/g, ' ')
    .split(' ')
    .filter((word) => word.length > 1 && !railWords.has(word))
    .join(' ');
}

function significantWords(normalised: string): string[] {
  return normalised
    .split(' ')
    .filter((word) => word.length > 2 && !plainWords.has(word))
    .map((word) => (word.length > 3 && word.endsWith('s') ? word.slice(0, -1) : word));
}

function shareWord(a: readonly string[], b: readonly string[]): boolean {
  const inB = new Set(b);
  if (a.some((word) => inB.has(word))) return true;
  const joinedA = a.join('');
  const joinedB = b.join('');
  return a.some((word) => word.length >= 4 && joinedB.includes(word)) || b.some((word) => word.length >= 4 && joinedA.includes(word));
}

// Levenshtein distance in two rows.
export function editDistance(a: string, b: string): number {
  if (a === b) return 0;
  if (a.length === 0) return b.length;
  if (b.length === 0) return a.length;
  let previous = Array.from({ length: b.length + 1 }, (_, index) => index);
  let current = new Array<number>(b.length + 1);
  for (let i = 1; i <= a.length; i += 1) {
    current[0] = i;
    const code = a.charCodeAt(i - 1);
    for (let j = 1; j <= b.length; j += 1) {
      const cost = code === b.charCodeAt(j - 1) ? 0 : 1;
      current[j] = Math.min(previous[j]! + 1, current[j - 1]! + 1, previous[j - 1]! + cost);
    }
    [previous, current] = [current, previous];
  }
  return previous[b.length]!;
}

const wholeSimilarity = (a: string, b: string) => 1 - editDistance(a, b) / Math.max(a.length, b.length);

function windowSimilarity(a: string, b: string): number {
  const [shorter, longer] = a.length <= b.length ? [a, b] : [b, a];
  if (longer.includes(shorter)) return 1;
  if (shorter.length === longer.length) return wholeSimilarity(a, b);
  let best = 0;
  for (let start = 0; start + shorter.length <= longer.length; start += 1) {
    best = Math.max(best, 1 - editDistance(shorter, longer.slice(start, start + shorter.length)) / shorter.length);
  }
  return best;
}

function wordOverlap(a: string, b: string): number {
  const x = new Set(a.split(' ').filter((word) => word.length > 1));
  const y = new Set(b.split(' ').filter((word) => word.length > 1));
  const smaller = Math.min(x.size, y.size);
  if (smaller === 0) return 0;
  let shared = 0;
  for (const word of x) if (y.has(word)) shared += 1;
  return shared / smaller;
}

// The similarity of two narrations, 0 to 1.
export function narrationSimilarity(rowText: string, voucherText: string): number {
  const a = normaliseNarration(rowText);
  const b = normaliseNarration(voucherText);
  return similarityOfNormalised(a, significantWords(a), b, significantWords(b));
}

function similarityOfNormalised(a: string, wordsA: readonly string[], b: string, wordsB: readonly string[]): number {
  if (a.length < 6 || b.length < 6 || !shareWord(wordsA, wordsB)) return 0;
  return Math.max(wholeSimilarity(a, b), windowSimilarity(a, b), wordOverlap(a, b));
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

function better(next: Kept, kept: Kept | null): boolean {
  if (!kept) return true;
  if (next.amountMatch !== kept.amountMatch) return next.amountMatch;
  if (next.similarity !== kept.similarity) return next.similarity > kept.similarity;
  if (next.day !== kept.day) return next.day > kept.day;
  return next.voucher.date > kept.voucher.date;
}

export interface EarlierOptions {
  cardMode: boolean;
  bankLedgers: ReadonlySet<string>;
  candidates: readonly string[];
}

// Each prepared once: the voucher's normalised narration and significant words.
interface PreparedVoucher {
  voucher: TransactionRow;
  normalised: string;
  words: string[];
  direction: ReturnType<typeof typeDirection>;
  ledger: string | null;
}

export function earlierVoucherSuggestions(rows: readonly StatementRow[], vouchers: readonly TransactionRow[], options: EarlierOptions): Suggestion[] {
  const known = new Set(options.candidates);
  const prepared: PreparedVoucher[] = vouchers
    .filter((voucher) => voucher.date.length === 8 && !(options.cardMode && options.bankLedgers.has(contraOf(voucher) ?? '')))
    .map((voucher) => {
      const normalised = normaliseNarration(voucher.narration ?? '');
      const ledger = voucherCounterparty(voucher, known);
      return { voucher, normalised, words: significantWords(normalised), direction: typeDirection(voucher.voucherType), ledger };
    })
    .filter((entry) => entry.ledger !== null && known.has(entry.ledger) && !entry.ledger.toLowerCase().includes('suspense'));
  const found: Suggestion[] = [];
  for (const row of rows) {
    const text = normaliseNarration(row.narration);
    const words = significantWords(text);
    const month = row.date.slice(0, 6);
    let kept: Kept | null = null;
    for (const entry of prepared) {
      if (entry.voucher.date.slice(0, 6) === month || (entry.direction !== null && entry.direction !== row.direction)) continue;
      const similarity = similarityOfNormalised(text, words, entry.normalised, entry.words);
      if (similarity < 0.5) continue;
      const next: Kept = {
        voucher: entry.voucher,
        ledger: entry.ledger!,
        amountMatch: Math.abs(toCents(entry.voucher.amount) - toCents(row.amount)) <= 10,
        similarity,
        day: row.date.length === 8 ? daySimilarity(row.date, entry.voucher.date) : 0,
      };
      if (better(next, kept)) kept = next;
    }
    if (kept) found.push({ rowId: row.id, ledgerName: kept.ledger, reason: earlierReason(kept) });
  }
  return found;
}

function earlierReason(kept: Kept): string {
  const lines = [kept.similarity >= 0.95 ? 'same narration' : 'similar narration'];
  if (kept.amountMatch) lines.push('same amount');
  if (kept.day >= 0.999) lines.push('same day of month');
  else if (kept.day >= 0.95) lines.push('same day of month (±1)');
  lines.push(`prior voucher ${compactToSlashed(kept.voucher.date)}`);
  return lines.join('\n');
}
