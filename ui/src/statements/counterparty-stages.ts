// The two suggestion stages that need no model: a debit naming a supplier with open bills
// (or a bill's reference) goes to that supplier, and a row whose narration resembles an
// earlier month's voucher on the same account ledger takes that voucher's counterparty.
// Pure functions over the inputs the run reads.
import type { TransactionRow } from '../documents/voucher-matching';
import type { StatementRow } from './statement-artifact';
import { shortMoneyText, toCents } from '../frame/money';
import { compactToSlashed } from '../frame/dates';
import { runAtOnce } from '../frame/page-slices';
import { contraOf, typeDirection, voucherCounterparty } from './statement-matching';
import { editDistance, lcsLength, patternOf, substringDistances, symbolsOf, type Pattern } from './narration-distance';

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
  return shortMoneyText(value, { grouping: 'indian' });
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
// Every row is measured against every voucher it may take, and the answers are exactly those
// of doing so in full; what makes it quick is that a voucher is measured only as far as it
// could still win. A bound from the word overlap and the common subsequence (one bit-parallel
// pass) ranks the vouchers; the best so far sets a floor; distances stop once past it.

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

function shareWord(a: readonly string[], inA: ReadonlySet<string>, joinedA: string, b: readonly string[], joinedB: string): boolean {
  if (b.some((word) => inA.has(word))) return true;
  return a.some((word) => word.length >= 4 && joinedB.includes(word)) || b.some((word) => word.length >= 4 && joinedA.includes(word));
}

function wordOverlap(x: ReadonlySet<string>, y: ReadonlySet<string>): number {
  const smaller = Math.min(x.size, y.size);
  if (smaller === 0) return 0;
  const [few, many] = x.size <= y.size ? [x, y] : [y, x];
  let shared = 0;
  for (const word of few) if (many.has(word)) shared += 1;
  return shared / smaller;
}

// A normalised narration with what the measures read, each worked out once.
interface Narration {
  text: string;
  symbols: Uint8Array;
  // Distinct words (the overlap) and significant words with their set and their join.
  words: Set<string>;
  significant: string[];
  significantSet: Set<string>;
  joined: string;
  pattern: Pattern | null;
}

// `text` is already normalised.
function narrationOf(text: string): Narration {
  const significant = significantWords(text);
  return {
    text,
    symbols: symbolsOf(text),
    words: new Set(text.split(' ').filter((word) => word.length > 1)),
    significant,
    significantSet: new Set(significant),
    joined: significant.join(''),
    pattern: null,
  };
}

const patternFor = (narration: Narration) => (narration.pattern ??= patternOf(narration.symbols));

// The whole-text measure: 1 − distance / length of the longer.
const wholeOf = (distance: number, longer: number) => 1 - distance / longer;
// A window's measure: 1 − distance / length of the shorter.
const windowOf = (distance: number, shorter: number) => 1 - distance / shorter;

// The largest distance whose measure still reaches `floor` (−1 when none does), worked out by
// the same expression as the measure so rounding cannot tell them apart.
function distanceLimit(floor: number, length: number, measure: (distance: number, length: number) => number): number {
  let limit = Math.min(length, Math.floor((1 - floor) * length) + 1);
  while (limit >= 0 && measure(limit, length) < floor) limit -= 1;
  return limit;
}

let windowEnds = new Int32Array(256);

// The best window measure of the shorter text against every stretch of the longer as long as
// it, when it reaches `floor`; otherwise −1. Stretches are skipped when even the best match of
// the shorter text ending at the same place is too far.
function windowAtLeast(shorter: Narration, longer: Narration, floor: number): number {
  const length = shorter.text.length;
  let limit = distanceLimit(floor, length, windowOf);
  if (limit < 0) return -1;
  const pattern = patternFor(shorter);
  if (windowEnds.length <= longer.symbols.length) windowEnds = new Int32Array(longer.symbols.length * 2 + 1);
  substringDistances(pattern, longer.symbols, windowEnds);
  let best = -1;
  for (let start = 0; start + length <= longer.symbols.length; start += 1) {
    if (windowEnds[start + length]! > limit) continue;
    const distance = editDistance(pattern, longer.symbols, start, start + length, limit);
    if (distance > limit) continue;
    best = distance;
    limit = distance - 1;
    if (limit < 0) break;
  }
  return best < 0 ? -1 : windowOf(best, length);
}

// The similarity of two prepared narrations when it reaches `floor`, else −1. `overlap` is
// their word overlap and `common` the length of their longest common subsequence: a distance
// is at least a length less it, so a measure that could not beat what is already known is
// never worked out.
function similarityAtLeast(a: Narration, b: Narration, floor: number, overlap: number, common: number): number {
  const [shorter, longer] = a.text.length <= b.text.length ? [a, b] : [b, a];
  if (longer.text.includes(shorter.text)) return 1;
  let best = overlap;
  const longest = longer.text.length;
  // Distance is at least the longer length less the common subsequence.
  if (wholeOf(longest - common, longest) > best && wholeOf(longest - common, longest) >= floor) {
    const limit = distanceLimit(Math.max(floor, best), longest, wholeOf);
    const distance = editDistance(patternFor(a), b.symbols, 0, b.symbols.length, limit);
    if (distance <= limit) best = Math.max(best, wholeOf(distance, longest));
  }
  if (shorter.text.length !== longest) {
    const shortest = shorter.text.length;
    if (windowOf(shortest - common, shortest) > best && windowOf(shortest - common, shortest) >= floor) {
      best = Math.max(best, windowAtLeast(shorter, longer, Math.max(floor, best)));
    }
  }
  return best >= floor ? best : -1;
}

// The similarity of two narrations, 0 to 1.
export function narrationSimilarity(rowText: string, voucherText: string): number {
  const a = narrationOf(normaliseNarration(rowText));
  const b = narrationOf(normaliseNarration(voucherText));
  if (!comparable(a, b)) return 0;
  return Math.max(0, similarityAtLeast(a, b, 0, wordOverlap(a.words, b.words), lcsLength(patternFor(a), b.symbols, 0, b.symbols.length)));
}

const comparable = (a: Narration, b: Narration) =>
  a.text.length >= 6 && b.text.length >= 6 && shareWord(a.significant, a.significantSet, a.joined, b.significant, b.joined);

const daySimilarity = (a: string, b: string) => {
  const d = Math.abs(Number(a.slice(6, 8)) - Number(b.slice(6, 8)));
  return 1 - Math.min(d, 31 - d) / 31;
};

interface Kept {
  voucher: TransactionRow;
  order: number;
  ledger: string;
  amountMatch: boolean;
  similarity: number;
  day: number;
}

// The order in which the vouchers of a row compete: a matching amount, then the narration,
// then the day of the month, then the later date; the earlier voucher of the answer keeps a
// full tie.
function better(next: Kept, kept: Kept | null): boolean {
  if (!kept) return true;
  if (next.amountMatch !== kept.amountMatch) return next.amountMatch;
  if (next.similarity !== kept.similarity) return next.similarity > kept.similarity;
  if (next.day !== kept.day) return next.day > kept.day;
  if (next.voucher.date !== kept.voucher.date) return next.voucher.date > kept.voucher.date;
  return next.order < kept.order;
}

export interface EarlierOptions {
  cardMode: boolean;
  bankLedgers: ReadonlySet<string>;
  candidates: readonly string[];
}

// Each voucher prepared once; vouchers whose narrations normalise alike share one narration.
interface PreparedVoucher {
  voucher: TransactionRow;
  order: number;
  month: number;
  cents: number;
  // Index of the narration among the distinct ones.
  text: number;
  direction: ReturnType<typeof typeDirection>;
  ledger: string;
}

interface PreparedVouchers {
  vouchers: PreparedVoucher[];
  narrations: Narration[];
}

function* prepareVouchers(vouchers: readonly TransactionRow[], options: EarlierOptions): Generator<void, PreparedVouchers> {
  const known = new Set(options.candidates);
  const textIndex = new Map<string, number>();
  const narrations: Narration[] = [];
  const prepared: PreparedVoucher[] = [];
  for (let order = 0; order < vouchers.length; order += 1) {
    if (order % 256 === 255) yield;
    const voucher = vouchers[order]!;
    if (voucher.date.length !== 8 || (options.cardMode && options.bankLedgers.has(contraOf(voucher) ?? ''))) continue;
    const ledger = voucherCounterparty(voucher, known);
    if (ledger === null || !known.has(ledger) || ledger.toLowerCase().includes('suspense')) continue;
    const normalised = normaliseNarration(voucher.narration ?? '');
    if (normalised.length < 6) continue;
    let text = textIndex.get(normalised);
    if (text === undefined) {
      text = narrations.push(narrationOf(normalised)) - 1;
      textIndex.set(normalised, text);
    }
    const month = Number(voucher.date.slice(0, 6));
    prepared.push({ voucher, order, month, cents: toCents(voucher.amount), text, direction: typeDirection(voucher.voucherType), ledger });
  }
  return { vouchers: prepared, narrations };
}

// What a row learns of each distinct voucher narration, worked out the first time a voucher
// the row may take carries it: the word overlap, the common subsequence's length, and the
// upper bound of the similarity they give (−1 when the texts share no significant word).
// One set of arrays serves every row in turn.
class RowMeasures {
  readonly overlap: Float64Array;
  readonly common: Int32Array;
  readonly bound: Float64Array;
  private readonly seen: Int32Array;
  private row = 0;

  constructor(size: number) {
    this.overlap = new Float64Array(size);
    this.common = new Int32Array(size);
    this.bound = new Float64Array(size);
    this.seen = new Int32Array(size);
  }

  nextRow(): void {
    this.row += 1;
  }

  boundOf(row: Narration, text: number, other: Narration): number {
    if (this.seen[text] === this.row) return this.bound[text]!;
    this.seen[text] = this.row;
    if (!comparable(row, other)) return (this.bound[text] = -1);
    const overlap = wordOverlap(row.words, other.words);
    const common = lcsLength(patternFor(row), other.symbols, 0, other.symbols.length);
    const shorter = Math.min(row.text.length, other.text.length);
    const longer = Math.max(row.text.length, other.text.length);
    // The distance is at least the longer length less the common subsequence; a window's
    // is at least the shorter length less it.
    const bound = Math.max(overlap, wholeOf(longer - common, longer), shorter === longer ? 0 : windowOf(shorter - common, shorter));
    this.overlap[text] = overlap;
    this.common[text] = common;
    return (this.bound[text] = bound);
  }
}

function bestVoucher(row: StatementRow, prepared: PreparedVouchers, measures: RowMeasures, rank: Float64Array): Kept | null {
  const narration = narrationOf(normaliseNarration(row.narration));
  if (narration.text.length < 6) return null;
  measures.nextRow();
  const month = Number(row.date.slice(0, 6));
  const cents = toCents(row.amount);
  const { vouchers, narrations } = prepared;
  // The vouchers the row may take whose bound reaches 0.5, ranked: matching amounts first,
  // then by falling bound (the answer's order among equals), so the floor rises early and
  // the rest can be left once under it.
  const contenders: number[] = [];
  vouchers.forEach((entry, index) => {
    if (entry.month === month || (entry.direction !== null && entry.direction !== row.direction)) return;
    const bound = measures.boundOf(narration, entry.text, narrations[entry.text]!);
    if (bound < 0.5) return;
    contenders.push(index);
    rank[index] = Math.abs(entry.cents - cents) <= 10 ? 2 + bound : bound;
  });
  contenders.sort((a, b) => rank[b]! - rank[a]! || a - b);
  let kept: Kept | null = null;
  for (const index of contenders) {
    const entry = vouchers[index]!;
    const amountMatch = rank[index]! >= 2;
    if (kept && kept.amountMatch && !amountMatch) break;
    const floor = kept && kept.amountMatch === amountMatch ? kept.similarity : 0.5;
    if (measures.bound[entry.text]! < floor) {
      if (amountMatch) continue;
      break;
    }
    const similarity = similarityAtLeast(narration, narrations[entry.text]!, floor, measures.overlap[entry.text]!, measures.common[entry.text]!);
    if (similarity < 0.5) continue;
    const next: Kept = {
      voucher: entry.voucher,
      order: entry.order,
      ledger: entry.ledger,
      amountMatch,
      similarity,
      day: row.date.length === 8 ? daySimilarity(row.date, entry.voucher.date) : 0,
    };
    if (better(next, kept)) kept = next;
  }
  return kept;
}

// The stage's steps: it yields after each row (and every few hundred vouchers while they
// are prepared), so a caller on the page's thread can run it in slices.
export function* earlierVoucherSteps(rows: readonly StatementRow[], vouchers: readonly TransactionRow[], options: EarlierOptions): Generator<void, Suggestion[]> {
  const prepared = yield* prepareVouchers(vouchers, options);
  const measures = new RowMeasures(prepared.narrations.length);
  const rank = new Float64Array(prepared.vouchers.length);
  const found: Suggestion[] = [];
  for (const row of rows) {
    const kept = bestVoucher(row, prepared, measures, rank);
    if (kept) found.push({ rowId: row.id, ledgerName: kept.ledger, reason: earlierReason(kept) });
    yield;
  }
  return found;
}

export function earlierVoucherSuggestions(rows: readonly StatementRow[], vouchers: readonly TransactionRow[], options: EarlierOptions): Suggestion[] {
  return runAtOnce(earlierVoucherSteps(rows, vouchers, options));
}

function earlierReason(kept: Kept): string {
  const lines = [kept.similarity >= 0.95 ? 'same narration' : 'similar narration'];
  if (kept.amountMatch) lines.push('same amount');
  if (kept.day >= 0.999) lines.push('same day of month');
  else if (kept.day >= 0.95) lines.push('same day of month (±1)');
  lines.push(`prior voucher ${compactToSlashed(kept.voucher.date)}`);
  return lines.join('\n');
}
