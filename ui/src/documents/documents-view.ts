// What the documents page shows and decides, apart from its views: the offered filters, the
// extraction queue bar, search snippets as text runs, the local filter of search hits, the
// import and batch messages, status patches and the pruning of the checked ids.
import type { DocumentRecord, DocumentSearchHit, QueueStatus } from './document-client';
import { dayMonthYearText } from '../frame/dates';
import { pathFileName } from '../frame/text';

export const documentTypes = ['invoice', 'receipt', 'bank_statement', 'credit_card_statement', 'challan', 'acknowledgement', 'agreement', 'kyc', 'other', 'unknown'] as const;
export const documentStatuses = ['pending', 'extracting', 'ready', 'failed', 'unsupported'] as const;

export const headerLine = 'Local store · OCR runs in the background';
export const searchPlaceholder = 'Search filename or full text…';
export const noCompanyText = 'Select a company to view documents.';
export const noMatchText = 'No matching documents.';
export const emptyText = 'No documents yet. Drop files here to import them.';
export const selectCompanyFirstText = 'Select a company before importing documents.';
export const openingStatementText = 'Opening statement…';
export const extractingStatementText = 'Extracting statement transactions…';
export const dropTitle = 'Drop to import';
export const dropHint = 'PDFs and images up to 25 MB';

// A type or status as shown: underscores as spaces.
export function typeLabel(value: string): string {
  return value.replaceAll('_', ' ');
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export interface DocumentFilter {
  docType: string | null;
  status: string | null;
  linked: boolean | null;
  dateFrom: string | null;
  dateTo: string | null;
}

export const noFilter: DocumentFilter = { docType: null, status: null, linked: null, dateFrom: null, dateTo: null };

// A date field's text as the filter keeps it: trimmed, none when empty.
export function dateBound(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

// ---- The extraction queue bar ----

export interface QueueBar {
  spinner: boolean;
  texts: { text: string; failed: boolean }[];
  // The progress bar's value, or null when no bar is shown.
  progress: number | null;
}

// Null when the queue is empty.
export function queueBar(queue: Pick<QueueStatus, 'queued' | 'processing' | 'failed'>): QueueBar | null {
  const { queued, processing, failed } = queue;
  if (queued + processing + failed === 0) return null;
  const texts: QueueBar['texts'] = [];
  if (processing > 0) texts.push({ text: `Extracting ${plural(processing, 'document')}`, failed: false });
  if (queued > 0) texts.push({ text: `${queued} queued`, failed: false });
  if (failed > 0) texts.push({ text: `${failed} failed`, failed: true });
  const total = Math.max(queued + processing + failed, 1);
  const progress = queued + processing > 0 ? Math.round((100 * (total - queued)) / total) : null;
  return { spinner: processing > 0, texts, progress };
}

// ---- Search snippets ----

export interface SnippetRun {
  text: string;
  bold: boolean;
}

const entities: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };

// The five entities the back end writes, decoded in one pass ("&amp;lt;" stays "&lt;").
export function decodeEntities(text: string): string {
  return text.replace(/&(?:amp|lt|gt|quot|#39);/g, (entity) => entities[entity] ?? entity);
}

// The text store begins each page of a PDF's text with a "<!-- Page N -->" line, which the
// search's excerpts keep: whole, or the part of one that a cut left ("…Page 2 -->" at the
// start, "<!-- Page 2…" at the end). None of it is the document's own text.
const pageMarkers = [/<!--[ \t]*Page[ \t]+\d+[ \t]*-->\s*/gi, /(?<=^…)[ \t]*(?:Page[ \t]+)?\d+[ \t]*-->\s*/gi, /<!--(?:[ \t]*Page(?:[ \t]+\d+)?)?(?=…$)/gi];

// The runs without the characters from `start` to `end` of each range of their joined text.
function cutRuns(runs: SnippetRun[], ranges: [number, number][]): SnippetRun[] {
  const kept: SnippetRun[] = [];
  let offset = 0;
  for (const run of runs) {
    let text = '';
    for (let at = 0; at < run.text.length; at += 1) {
      const position = offset + at;
      if (!ranges.some(([start, end]) => position >= start && position < end)) text += run.text[at];
    }
    offset += run.text.length;
    const last = kept[kept.length - 1];
    if (text === '') continue;
    if (last && last.bold === run.bold) last.text += text;
    else kept.push({ text, bold: run.bold });
  }
  return kept;
}

// A document's stored text as the reader sees it: the text store's page markers dropped, the
// pages parted by a blank line.
export function readableFullText(text: string): string {
  return text
    .split(/^[ \t]*<!--[ \t]*Page[ \t]+\d+[ \t]*-->[ \t]*$/gim)
    .map((page) => page.replace(/^\s*\n|\s+$/g, ''))
    .filter((page) => page !== '')
    .join('\n\n');
}

// A snippet as runs of plain text: the back end escapes the document's text and adds only
// "<b>" and "</b>" around hits, so those two markers are the only markup; everything else,
// entities decoded, is text, less the page markers of the text store. A stray "</b>" is
// dropped; an unclosed "<b>" runs to the end.
export function snippetRuns(snippet: string): SnippetRun[] {
  const runs: SnippetRun[] = [];
  let depth = 0;
  for (const piece of snippet.split(/(<b>|<\/b>)/)) {
    if (piece === '<b>') depth += 1;
    else if (piece === '</b>') depth = Math.max(0, depth - 1);
    else if (piece !== '') {
      const text = decodeEntities(piece);
      const bold = depth > 0;
      const last = runs[runs.length - 1];
      if (last && last.bold === bold) last.text += text;
      else runs.push({ text, bold });
    }
  }
  const joined = runs.map((run) => run.text).join('');
  const ranges: [number, number][] = [];
  for (const marker of pageMarkers) for (const match of joined.matchAll(marker)) ranges.push([match.index, match.index + match[0].length]);
  return ranges.length === 0 ? runs : cutRuns(runs, ranges);
}

// ---- The list ----

// The rows of a list: the documents, and each search hit's snippet in step with them (null
// when the list is not a search's).
export interface ListRows {
  documents: DocumentRecord[];
  snippets: string[] | null;
}

// Search hits kept by the filter, as the back end cannot filter a search.
export function passesFilter(document: DocumentRecord, filter: DocumentFilter): boolean {
  if (filter.docType !== null && document.docType !== filter.docType) return false;
  if (filter.status !== null && document.status !== filter.status) return false;
  if (filter.linked === true && !(document.linkCount > 0)) return false;
  if (filter.linked === false && document.linkCount !== 0) return false;
  const day = (document.createdAt ?? '').slice(0, 10);
  if (filter.dateFrom !== null && day < filter.dateFrom) return false;
  if (filter.dateTo !== null && day > filter.dateTo) return false;
  return true;
}

export function hitRows(hits: readonly DocumentSearchHit[], filter: DocumentFilter): ListRows {
  const kept = hits.filter((hit) => passesFilter(hit.document, filter));
  return { documents: kept.map((hit) => hit.document), snippets: kept.map((hit) => hit.snippet) };
}

// Each listed document's position by id. A map of 100,000 ids costs more than drawing the
// first rows, so it is filled a slice at a time after they are drawn (`fillSome`), and whole
// by the first question asked before that.
export class Positions {
  private readonly map = new Map<string, number>();
  private filled = 0;

  constructor(private readonly documents: readonly Pick<DocumentRecord, 'id'>[]) {}

  get complete(): boolean {
    return this.filled === this.documents.length;
  }

  // Adds up to `count` more documents; true once every one is in.
  fillSome(count: number): boolean {
    const end = Math.min(this.documents.length, this.filled + count);
    for (let at = this.filled; at < end; at += 1) this.map.set(this.documents[at]!.id, at);
    this.filled = end;
    return this.complete;
  }

  get(id: string): number | undefined {
    if (!this.complete) this.fillSome(Infinity);
    return this.map.get(id);
  }

  has(id: string): boolean {
    return this.get(id) !== undefined;
  }
}

export interface StatusEvent {
  documentId: string;
  status: string;
  docType: string | null;
  error: string | null;
}

// The document with the event's status, and its type and error when the event has them.
export function patchedDocument<T extends DocumentRecord>(document: T, event: StatusEvent): T {
  return {
    ...document,
    status: event.status,
    docType: event.docType ?? document.docType,
    error: event.error ?? document.error,
  };
}

// The documents with each event's document patched, found by its position; the same list
// when none of them is listed.
export function patchDocuments(documents: DocumentRecord[], positions: Positions, events: readonly StatusEvent[]): DocumentRecord[] {
  let next: DocumentRecord[] | null = null;
  for (const event of events) {
    const at = positions.get(event.documentId);
    const document = at === undefined ? undefined : (next ?? documents)[at];
    if (at === undefined || !document || document.id !== event.documentId) continue;
    next ??= documents.slice();
    next[at] = patchedDocument(document, event);
  }
  return next ?? documents;
}

// ---- Row heights ----

export const rowBaseHeight = 64;
export const rowExtraLine = 36;

// A row's height: two more lines for a snippet, two for a failure's text.
export function rowHeight(document: DocumentRecord, snippet: string | null | undefined): number {
  const failed = document.status === 'failed' && (document.error ?? '') !== '';
  return rowBaseHeight + (snippet != null ? rowExtraLine : 0) + (failed ? rowExtraLine : 0);
}

// The top of every row, and the list's height last.
export function rowOffsets({ documents, snippets }: ListRows): Float64Array {
  const offsets = new Float64Array(documents.length + 1);
  for (let at = 0; at < documents.length; at += 1) offsets[at + 1] = offsets[at]! + rowHeight(documents[at]!, snippets?.[at]);
  return offsets;
}

// The offsets after patched rows changed height: the same array when no height changed. One
// pass from the first row that changed, whatever the number of events.
export function patchedOffsets(offsets: Float64Array, before: ListRows, after: readonly DocumentRecord[], positions: Positions, events: readonly StatusEvent[]): Float64Array {
  if (before.documents === after) return offsets;
  const deltas = new Map<number, number>();
  for (const event of events) {
    const at = positions.get(event.documentId);
    if (at === undefined || deltas.has(at) || before.documents[at] === after[at]) continue;
    const snippet = before.snippets?.[at];
    deltas.set(at, rowHeight(after[at]!, snippet) - rowHeight(before.documents[at]!, snippet));
  }
  const changed = [...deltas].filter(([, delta]) => delta !== 0).sort((left, right) => left[0] - right[0]);
  if (changed.length === 0) return offsets;
  const next = offsets.slice();
  let shift = 0;
  let taken = 0;
  for (let at = changed[0]![0] + 1; at < next.length; at += 1) {
    while (taken < changed.length && changed[taken]![0] < at) shift += changed[taken++]![1];
    next[at]! += shift;
  }
  return next;
}

// The checked ids still listed; the same set when none went.
export function prunedChecked(checked: ReadonlySet<string>, positions: Pick<Positions, 'has'>): ReadonlySet<string> {
  let gone = false;
  for (const id of checked) {
    if (!positions.has(id)) {
      gone = true;
      break;
    }
  }
  if (!gone) return checked;
  return new Set([...checked].filter((id) => positions.has(id)));
}

// ---- Messages ----

// What an import reports, comparing the answered documents with those listed before it.
export function importMessage(answered: readonly Pick<DocumentRecord, 'id'>[], listedIds: { has(id: string): boolean }): string {
  if (answered.length === 0) return 'No documents imported.';
  const old = answered.filter((document) => listedIds.has(document.id)).length;
  const fresh = answered.length - old;
  if (fresh === 0) return old === 1 ? 'Already imported — showing existing document.' : `All ${old} files were already imported.`;
  if (old > 0) return `Imported ${fresh} new; ${old} already on file.`;
  return fresh === 1 ? 'Imported 1 document.' : `Imported ${fresh} documents.`;
}

export const zipMessage = (fileCount: number) => `Downloaded ${plural(fileCount, 'file')} as zip.`;
export const deleteQuestion = (n: number) => `Delete ${plural(n, 'document')}? Links to expenses will be removed.`;
export const deletedMessage = (n: number) => (n === 1 ? 'Deleted 1 document.' : `Deleted ${n} documents.`);

// "documents-YYYY-MM-DD.zip" for today in UTC.
export function zipFileName(now: Date = new Date()): string {
  return `documents-${now.toISOString().slice(0, 10)}.zip`;
}

// ---- Row texts ----

// The creation date as a local date, or the raw text when it is not a date.
export function createdText(createdAt: string): string {
  const time = new Date(createdAt);
  return Number.isNaN(time.getTime()) ? createdAt : dayMonthYearText(time);
}

export type MediaKind = 'image' | 'pdf' | 'other';

export function mediaKind(mediaType: string): MediaKind {
  if (mediaType.startsWith('image/')) return 'image';
  if (mediaType === 'application/pdf') return 'pdf';
  return 'other';
}

// A dropped file's media type: the browser's, else by its extension.
const extensionTypes: Record<string, string> = {
  pdf: 'application/pdf',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  heic: 'image/heic',
  heif: 'image/heif',
  csv: 'text/csv',
};

export function droppedMediaType(name: string, given: string): string {
  if (given !== '') return given;
  const extension = name.toLowerCase().split('.').pop() ?? '';
  return extensionTypes[extension] ?? 'application/octet-stream';
}

// ---- What an import takes ----

// The kinds the document store reads; anything else would be kept unread.
const readableTypes = new Set(['application/pdf', 'image/png', 'image/jpeg', 'image/webp', 'image/heic', 'image/heif']);

// Whether the import takes a file: a PDF or an image by its name's extension. A name without
// one is judged by the browser's media type for a dropped file (`given`), and left to the
// store, which reads a path's first bytes, for a path (no `given`).
export function importable(name: string, given?: string): boolean {
  const base = pathFileName(name);
  const dot = base.lastIndexOf('.');
  if (dot > 0) return readableTypes.has(extensionTypes[base.slice(dot + 1).toLowerCase()] ?? '');
  return given === undefined || readableTypes.has(given.toLowerCase());
}

// The line for the files an import refused: which they are, what is taken, and where a
// statement's rows come in.
export function refusedText(names: readonly string[]): string {
  if (names.length === 0) return '';
  const shown = names.length <= 3 ? names.join(', ') : `${names.slice(0, 3).join(', ')} and ${names.length - 3} more`;
  const verb = names.length === 1 ? 'was' : 'were';
  return `${shown} ${verb} not imported: only PDFs and images (PNG, JPEG, WebP, HEIC) are taken. A bank or card statement comes in as its PDF.`;
}
