// How a document and a TallyPrime voucher are put side by side: the names a voucher goes by
// as a link target, the count of a voucher's linked documents, and the score of how well a
// document's extracted fields (total, date, vendor) fit a voucher, with no model call. Every
// screen and tool that files documents against vouchers uses these rules.
//
// Amounts are compared in whole cents (frame/money.ts) and dates as UTC day numbers. A
// ranking prepares each voucher's words and day number once, not once per pair.
import type { DocumentLinkRecord, DocumentView, ExtractedFields } from './document-client';
import { compactDayNumber } from '../frame/dates';
import { toCents } from '../frame/money';
import { cutText } from '../frame/text';

// A voucher as the back end's transaction queries answer it.
export interface TransactionRow {
  date: string;
  voucherType: string;
  voucherNumber?: string | null;
  voucherId?: string | null;
  amount: number;
  isDebit: boolean;
  narration?: string | null;
  partyLedgerName?: string | null;
  contraLedgers?: string[] | null;
  ledger?: string | null;
  [key: string]: unknown;
}

export interface MatchFields {
  vendorName?: string | null;
  documentDate?: string | null;
  totalAmount?: number | null;
}

export interface MatchScore {
  score: number;
  reasons: string[];
}

export interface MatchCandidate<T> extends MatchScore {
  item: T;
}

export const candidateMinimum = 60;
export const confidentScore = 85;

// ---- Names of a voucher -------------------------------------------------------------------

// date|type|number, the number trimmed and empty when there is none.
export function voucherTriad(voucher: Pick<TransactionRow, 'date' | 'voucherType' | 'voucherNumber'>): string {
  return `${voucher.date}|${voucher.voucherType}|${(voucher.voucherNumber ?? '').trim()}`;
}

// The link target id: the GUID when there is one, else the triad.
export function voucherKey(voucher: TransactionRow): string {
  const guid = (voucher.voucherId ?? '').trim();
  return guid !== '' ? guid : voucherTriad(voucher);
}

// Every name a link to this voucher may carry.
export function voucherIdentities(voucher: TransactionRow): string[] {
  const guid = (voucher.voucherId ?? '').trim();
  const triad = voucherTriad(voucher);
  return guid === '' || guid === triad ? [triad] : [guid, triad];
}

const dashedTarget = /^(\d{4})-(\d{2})-(\d{2})\|/;
const compactTarget = /^(\d{4})(\d{2})(\d{2})\|/;

// A target id or label with its date written the other way too ("2024-04-30|…" and
// "20240430|…"): links written by older versions carry dashed dates.
export function keyVariants(text: string): string[] {
  const dashed = dashedTarget.exec(text);
  if (dashed) return [text, `${dashed[1]}${dashed[2]}${dashed[3]}|${text.slice(dashed[0].length)}`];
  const compact = compactTarget.exec(text);
  if (compact) return [text, `${compact[1]}-${compact[2]}-${compact[3]}|${text.slice(compact[0].length)}`];
  return [text];
}

// The key the vouchers page keeps its counts under.
export function voucherCountKey(voucher: TransactionRow): string {
  return `${voucher.date}|${voucher.voucherType}|${voucher.voucherNumber ?? ''}|${voucher.voucherId ?? ''}`;
}

// The number of different documents linked to each voucher, keyed by voucherCountKey, over
// every key variant of every identity of the voucher.
export function countLinkedDocuments(links: readonly Pick<DocumentLinkRecord, 'documentId' | 'targetId' | 'targetLabel'>[], vouchers: readonly TransactionRow[]): Map<string, number> {
  const byName = new Map<string, Set<string>>();
  const add = (name: string, documentId: string) => {
    let documents = byName.get(name);
    if (!documents) byName.set(name, (documents = new Set()));
    documents.add(documentId);
  };
  for (const link of links) {
    for (const name of keyVariants(link.targetId)) add(name, link.documentId);
    if (link.targetLabel) for (const name of keyVariants(link.targetLabel)) add(name, link.documentId);
  }
  const counts = new Map<string, number>();
  for (const voucher of vouchers) {
    const found = new Set<string>();
    for (const identity of voucherIdentities(voucher)) {
      for (const name of keyVariants(identity)) for (const documentId of byName.get(name) ?? []) found.add(documentId);
    }
    counts.set(voucherCountKey(voucher), found.size);
  }
  return counts;
}

// ---- Words of a vendor ----------------------------------------------------------------------

const companySuffixes = ['private limited', 'pvt ltd', 'ltd', 'limited', 'llp', 'india'];

export function vendorWords(text: string | null | undefined): Set<string> {
  let folded = (text ?? '').toLowerCase().replace(/[^\p{L}\p{N}\s]/gu, ' ');
  for (const suffix of companySuffixes) folded = folded.replaceAll(suffix, ' ');
  const words = folded.replace(/\s+/g, ' ').trim().split(' ');
  return new Set(words.filter((word) => [...word].length >= 2));
}

// ---- Scoring -------------------------------------------------------------------------------

// A voucher with what scoring needs of it worked out once.
export interface PreparedVoucher<T extends TransactionRow = TransactionRow> {
  voucher: T;
  cents: number;
  day: number | null;
  partyWords: Set<string>;
  narrationWords: Set<string>;
  contraWords: Set<string>;
  hasParty: boolean;
}

export interface PreparedFields {
  cents: number | null;
  day: number | null;
  words: Set<string>;
}

export function prepareVoucher<T extends TransactionRow>(voucher: T): PreparedVoucher<T> {
  return {
    voucher,
    cents: Math.abs(toCents(voucher.amount)),
    day: compactDayNumber(voucher.date ?? ''),
    partyWords: vendorWords(voucher.partyLedgerName),
    narrationWords: vendorWords(voucher.narration),
    contraWords: vendorWords((voucher.contraLedgers ?? []).join(' ')),
    hasParty: (voucher.partyLedgerName ?? '').trim() !== '',
  };
}

export function prepareFields(fields: MatchFields | null | undefined): PreparedFields {
  const total = fields?.totalAmount;
  return {
    cents: typeof total === 'number' && Number.isFinite(total) ? Math.abs(toCents(total)) : null,
    day: compactDayNumber(fields?.documentDate ?? ''),
    words: vendorWords(fields?.vendorName),
  };
}

// The match fields of a document's extraction.
export function matchFieldsOf(document: { fields: ExtractedFields | null }): MatchFields {
  const fields = document.fields;
  return { vendorName: fields?.vendorName ?? null, documentDate: fields?.documentDate ?? null, totalAmount: fields?.totalAmount ?? null };
}

// Points and reason of the amounts; null when they differ too much for a candidate.
function amountPart(document: number | null, voucher: number): [number, string] | null {
  if (document === null) return [0, 'Amount unknown'];
  const difference = Math.abs(document - voucher);
  if (difference === 0) return [55, 'Amount exact'];
  if (difference <= 100) return [45, 'Amount within 1.00'];
  if (voucher > 0 && difference * 100 <= voucher) return [30, 'Amount within 1%'];
  return null;
}

const apart = (days: number) => (days === 1 ? '1 day apart' : `${days} days apart`);

function datePart(document: number | null, voucher: number | null): [number, string] {
  if (document === null || voucher === null) return [0, 'Date unavailable'];
  const days = Math.abs(document - voucher);
  if (days === 0) return [25, 'Same day'];
  if (days <= 3) return [18, apart(days)];
  if (days <= 7) return [12, apart(days)];
  if (days <= 30) return [5, apart(days)];
  return [0, apart(days)];
}

function share(words: Set<string>, among: Set<string>): number {
  if (among.size === 0) return 0;
  let found = 0;
  for (const word of words) if (among.has(word)) found += 1;
  return found / words.size;
}

function vendorPart(words: Set<string>, voucher: PreparedVoucher): [number, string] {
  if (words.size === 0) return [0, 'Vendor unknown'];
  const party = share(words, voucher.partyWords);
  const narration = share(words, voucher.narrationWords);
  const contra = share(words, voucher.contraWords);
  const best = Math.max(party, narration, contra);
  if (best === 0) return [0, 'Vendor unmatched'];
  const points = Math.round(best * 20);
  const place =
    narration >= party && narration >= contra ? 'narration' : contra >= party && contra >= narration ? 'contra ledger' : voucher.hasParty ? 'party ledger' : 'ledger';
  return [points, points >= 16 ? `Vendor matched on ${place}` : `Vendor partial match on ${place}`];
}

// The score of prepared fields against a prepared voucher; null when the amounts rule the
// pair out.
export function scorePrepared(fields: PreparedFields, voucher: PreparedVoucher): MatchScore | null {
  const amount = amountPart(fields.cents, voucher.cents);
  if (amount === null) return null;
  const date = datePart(fields.day, voucher.day);
  const vendor = vendorPart(fields.words, voucher);
  const shown = [amount[1], date[1], vendor[1]].filter((reason) => !reason.endsWith('unknown') && reason !== 'Date unavailable');
  return { score: amount[0] + date[0] + vendor[0], reasons: shown.length > 0 ? shown : [amount[1]] };
}

export function scoreDocumentVoucher(fields: MatchFields, voucher: TransactionRow): MatchScore | null {
  return scorePrepared(prepareFields(fields), prepareVoucher(voucher));
}

// Highest score first; equal scores keep the input order (Array.prototype.sort is stable).
function ranked<T>(candidates: MatchCandidate<T>[]): MatchCandidate<T>[] {
  return candidates.sort((a, b) => b.score - a.score);
}

// The vouchers a document may belong to, best first.
export function rankVouchersForDocument<T extends TransactionRow>(fields: MatchFields, vouchers: readonly T[] | readonly PreparedVoucher<T>[], minimum = candidateMinimum): MatchCandidate<T>[] {
  const prepared = prepareFields(fields);
  const candidates: MatchCandidate<T>[] = [];
  for (const entry of vouchers) {
    const voucher = 'partyWords' in entry ? (entry as PreparedVoucher<T>) : prepareVoucher(entry as T);
    const score = scorePrepared(prepared, voucher);
    if (score && score.score >= minimum) candidates.push({ item: voucher.voucher, ...score });
  }
  return ranked(candidates);
}

// The documents that may support a voucher, best first.
export function rankDocumentsForVoucher<D>(voucher: TransactionRow, documents: readonly D[], fieldsOf: (document: D) => MatchFields, minimum = candidateMinimum): MatchCandidate<D>[] {
  const prepared = prepareVoucher(voucher);
  const candidates: MatchCandidate<D>[] = [];
  for (const document of documents) {
    const score = scorePrepared(prepareFields(fieldsOf(document)), prepared);
    if (score && score.score >= minimum) candidates.push({ item: document, ...score });
  }
  return ranked(candidates);
}

// The first candidate when it is confident and alone at its score.
export function confidentPick<T>(candidates: readonly MatchCandidate<T>[]): MatchCandidate<T> | null {
  const [first, second] = candidates;
  if (!first || first.score < confidentScore) return null;
  return second && second.score === first.score ? null : first;
}

// ---- Shaping for the chat model ----------------------------------------------------------

// The trimmed text, cut to `limit` characters with "…" as the last when longer.
export function clipText(text: string | null | undefined, limit = 280): string {
  const trimmed = (text ?? '').trim();
  return trimmed.length > limit ? `${cutText(trimmed, limit - 1)}…` : trimmed;
}

export function fieldsBrief(fields: ExtractedFields | null) {
  if (!fields) return null;
  const pick = <K extends keyof ExtractedFields>(key: K) => fields[key] ?? null;
  return {
    vendorName: pick('vendorName'),
    documentNumber: pick('documentNumber'),
    documentDate: pick('documentDate'),
    totalAmount: pick('totalAmount'),
    currency: pick('currency'),
    vendorGstin: pick('vendorGstin'),
  };
}

export function documentBrief(document: DocumentView, { fullText = false }: { fullText?: boolean } = {}) {
  return {
    id: document.id,
    filename: document.filename,
    docType: document.docType,
    status: document.status,
    error: document.error,
    mediaType: document.mediaType,
    byteSize: document.byteSize,
    pageCount: document.pageCount,
    linkCount: document.linkCount,
    createdAt: document.createdAt,
    fields: fieldsBrief(document.fields),
    confidence: document.confidence,
    textMethod: document.textMethod,
    ...(fullText ? { fullText: document.text ?? '' } : { textSnippet: clipText(document.text) }),
    links: document.links.map((link) => ({
      id: link.id,
      targetType: link.targetType,
      targetId: link.targetId,
      targetLabel: link.targetLabel,
      linkMethod: link.linkMethod,
      confidence: link.confidence,
    })),
  };
}

export function voucherBrief(voucher: TransactionRow) {
  const guid = (voucher.voucherId ?? '').trim();
  return {
    date: voucher.date,
    voucherType: voucher.voucherType,
    voucherNumber: voucher.voucherNumber ?? null,
    voucherId: guid === '' ? null : guid,
    targetId: voucherKey(voucher),
    targetLabel: voucherTriad(voucher),
    amount: voucher.amount,
    isDebit: voucher.isDebit,
    partyLedgerName: voucher.partyLedgerName ?? null,
    narration: clipText(voucher.narration, 160),
  };
}
