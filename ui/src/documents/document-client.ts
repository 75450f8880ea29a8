// The one road from the interface to the back end's document store: one operation per
// command, arguments shaped the same way everywhere, a normalised view of a document, the
// documents-changed signal pages watch to refresh link counts, and the wait for the
// extraction worker (extraction-wait.ts).
//
// Two failure conventions, each operation keeping its own: lenient operations write
// "[documents] {command} failed" as a console warning and answer a fallback, so a missing
// document and an unavailable back end look alike; strict ones reject with the command's
// message unchanged. Importing paths logs and then rejects, so the caller can say why a file
// was refused.
import { invokeCommand } from '../frame/bridge';
import { bytesToBase64, errorText, maxAttachmentBytes, oversizeText, shownName } from '../frame/text';
import { droppedMediaType } from './documents-view';

export interface DocumentRecord {
  id: string;
  company: string;
  sha256: string;
  filename: string;
  mediaType: string;
  byteSize: number;
  pageCount: number | null;
  docType: string | null;
  status: string;
  error: string | null;
  source: string;
  linkCount: number;
  createdAt: string;
  updatedAt: string;
  statementCsvPath?: string | null;
}

export interface DocumentLinkRecord {
  id: string;
  documentId: string;
  company: string;
  targetType: string;
  targetId: string;
  targetLabel: string | null;
  linkMethod: string;
  confidence: number | null;
  createdAt: string;
}

// The fields the back end's extraction reads from a document; any may be missing.
export interface ExtractedFields {
  vendorName?: string | null;
  documentNumber?: string | null;
  documentDate?: string | null;
  totalAmount?: number | null;
  currency?: string | null;
  vendorGstin?: string | null;
  [key: string]: unknown;
}

export interface DocumentView extends DocumentRecord {
  statementCsvPath: string | null;
  text: string | null;
  textMethod: string | null;
  fields: ExtractedFields | null;
  confidence: number | null;
  links: DocumentLinkRecord[];
}

export interface DocumentSearchHit {
  document: DocumentRecord;
  snippet: string;
}

export interface DeleteBatchResult {
  deleted: number;
  missing: number;
}

export interface ZipExportResult {
  path: string;
  fileCount: number;
  byteSize: number;
}

export interface StatementRecord {
  documentId: string;
  csvPath: string;
  extractionJson: string | null;
}

export interface QueueStatus {
  queued: number;
  processing: number;
  failed: number;
  message?: string | null;
}

export interface LinkInput {
  documentId: string;
  targetType: string;
  targetId: string;
  targetLabel: string;
  linkMethod: string;
  confidence?: number | null;
}

export interface LinkBatchResult {
  documentId: string;
  targetId: string;
  ok: boolean;
  message: string | null;
}

export interface DocumentListOptions {
  docType?: string;
  status?: string;
  linked?: boolean;
  dateFrom?: string;
  dateTo?: string;
  createdFrom?: string;
  createdTo?: string;
}

export interface SaveStatementInput {
  documentId?: string | null;
  company: string;
  filename?: string | null;
  csvPath: string;
  extractionJson?: string | null;
  docType?: string | null;
}

// ---- The documents-changed signal ----

let version = 0;
const changeListeners = new Set<() => void>();

export function notifyDocumentsChanged(): void {
  version += 1;
  for (const listener of Array.from(changeListeners)) listener();
}

export function subscribeDocumentsChanged(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}

export function documentsVersion(): number {
  return version;
}

// ---- Normalising a document ----

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The extracted fields from their JSON text: only a JSON object counts.
function parsedFields(text: unknown): ExtractedFields | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? (value as ExtractedFields) : null;
  } catch {
    return null;
  }
}

// A record as the interface shows it: its name without the marks that would show it as
// another name (documents stored before the back end dropped them keep them).
function shown<T extends { filename: string }>(record: T): T {
  return typeof record.filename === 'string' ? { ...record, filename: shownName(record.filename) } : record;
}

async function shownAll<T extends { filename: string }>(records: Promise<T[]>): Promise<T[]> {
  return (await records).map(shown);
}

async function shownHits(hits: Promise<DocumentSearchHit[]>): Promise<DocumentSearchHit[]> {
  return (await hits).map((hit) => ({ ...hit, document: shown(hit.document) }));
}

// A `document_get` answer as the interface reads documents.
export function toDocumentView(answer: Record<string, unknown>): DocumentView {
  const textValue = answer.text;
  const textObject = isPlainObject(textValue) ? textValue : null;
  const extraction = isPlainObject(answer.extraction) ? answer.extraction : null;
  const text = typeof textValue === 'string' ? textValue : textObject ? ((textObject.content as string | null | undefined) ?? null) : null;
  const textMethod =
    'textMethod' in answer && answer.textMethod !== undefined
      ? (answer.textMethod as string | null)
      : typeof textObject?.method === 'string'
        ? textObject.method
        : null;
  const fields = 'fields' in answer && answer.fields !== undefined ? (answer.fields as ExtractedFields | null) : parsedFields(extraction?.fieldsJson);
  const confidence =
    'confidence' in answer && answer.confidence !== undefined ? (answer.confidence as number | null) : ((extraction?.confidence as number | null | undefined) ?? null);
  return {
    ...shown(answer as unknown as DocumentRecord),
    statementCsvPath: (answer.statementCsvPath as string | null | undefined) ?? null,
    text,
    textMethod,
    fields,
    confidence,
    links: Array.isArray(answer.links) ? (answer.links as DocumentLinkRecord[]) : [],
  };
}

// ---- Calling the back end ----

async function lenient<T>(command: string, args: Record<string, unknown>, fallback: T): Promise<T> {
  try {
    return await invokeCommand<T>(command, args);
  } catch (failure) {
    console.warn(`[documents] ${command} failed`, errorText(failure));
    return fallback;
  }
}

// Reports success as true, a failure as false.
async function lenientDone(command: string, args: Record<string, unknown>): Promise<boolean> {
  try {
    await invokeCommand(command, args);
    return true;
  } catch (failure) {
    console.warn(`[documents] ${command} failed`, errorText(failure));
    return false;
  }
}

// Imports raise the documents-changed signal once something came back, so a page that lists
// documents shows what another page brought in.
function announced<T>(answer: T): T {
  if (Array.isArray(answer) ? answer.length > 0 : answer !== null && answer !== undefined) notifyDocumentsChanged();
  return answer;
}

export async function importDocumentPaths(input: { company: string; paths: string[]; source: string }): Promise<DocumentRecord[]> {
  try {
    return announced(await shownAll(invokeCommand<DocumentRecord[]>('document_import_paths', input as unknown as Record<string, unknown>)));
  } catch (failure) {
    console.warn('[documents] document_import_paths failed', errorText(failure));
    throw new Error(errorText(failure));
  }
}

export async function importDocumentBytes(input: { company: string; filename: string; mediaType: string; dataBase64: string; source: string }): Promise<DocumentRecord | null> {
  return announced(await lenient<DocumentRecord | null>('document_import_bytes', input as unknown as Record<string, unknown>, null));
}

// Stores one file's bytes; rejects with the back end's text (its size limit, a bad file).
export async function importDocumentBytesStrict(input: { company: string; filename: string; mediaType: string; dataBase64: string; source: string }): Promise<DocumentRecord> {
  return announced(await invokeCommand<DocumentRecord>('document_import_bytes', input as unknown as Record<string, unknown>));
}

// Stores one file a browser handed over, dropped or chosen in its file picker (a browser
// gives no path); rejects with the reason it was not stored.
export async function importBrowserFile(input: { company: string; file: File; source: string }): Promise<DocumentRecord> {
  const { company, file, source } = input;
  if (file.size > maxAttachmentBytes) throw new Error(oversizeText(file.size));
  const dataBase64 = bytesToBase64(new Uint8Array(await file.arrayBuffer()));
  return importDocumentBytesStrict({ company, filename: file.name, mediaType: droppedMediaType(file.name, file.type), dataBase64, source });
}

export function listDocuments(company: string, options: DocumentListOptions = {}): Promise<DocumentRecord[]> {
  const filter: Record<string, unknown> = {};
  if (options.docType !== undefined) filter.docType = options.docType;
  if (options.status !== undefined) filter.status = options.status;
  if (options.linked !== undefined) filter.linked = options.linked;
  filter.createdFrom = options.dateFrom ?? options.createdFrom ?? null;
  filter.createdTo = options.dateTo ?? options.createdTo ?? null;
  return shownAll(lenient<DocumentRecord[]>('document_list', { company, filter }, []));
}

export function listDocumentsStrict(company: string, options: DocumentListOptions = {}): Promise<DocumentRecord[]> {
  const filter = {
    docType: options.docType ?? null,
    status: options.status ?? null,
    linked: options.linked ?? null,
    createdFrom: options.dateFrom ?? null,
    createdTo: options.dateTo ?? null,
  };
  return shownAll(invokeCommand<DocumentRecord[]>('document_list', { company, filter }));
}

export async function getDocument(id: string): Promise<DocumentView | null> {
  const answer = await lenient<Record<string, unknown> | null>('document_get', { id }, null);
  return answer ? toDocumentView(answer) : null;
}

export async function getDocumentStrict(id: string): Promise<DocumentView> {
  return toDocumentView(await invokeCommand<Record<string, unknown>>('document_get', { id }));
}

export function readDocumentBase64(id: string): Promise<string | null> {
  return lenient<string | null>('document_read_base64', { id }, null);
}

export async function deleteDocument(id: string): Promise<boolean> {
  const done = await lenientDone('document_delete', { id });
  if (done) notifyDocumentsChanged();
  return done;
}

// Deletes one document; rejects with the back end's text.
export async function deleteDocumentStrict(id: string): Promise<void> {
  await invokeCommand('document_delete', { id });
  notifyDocumentsChanged();
}

export async function deleteDocuments(ids: string[]): Promise<DeleteBatchResult> {
  const result = await invokeCommand<DeleteBatchResult>('document_delete_batch', { ids });
  if (result.deleted > 0) notifyDocumentsChanged();
  return result;
}

export function exportDocumentsZip(ids: string[], destPath: string): Promise<ZipExportResult> {
  return invokeCommand<ZipExportResult>('document_export_zip', { ids, destPath });
}

export function revealDocument(id: string): Promise<boolean> {
  return lenientDone('document_reveal', { id });
}

export function revealDocumentInFolder(id: string): Promise<boolean> {
  return lenientDone('document_reveal_in_dir', { id });
}

export function searchDocuments(company: string, query: string, limit = 50): Promise<DocumentSearchHit[]> {
  return shownHits(lenient<DocumentSearchHit[]>('document_search', { company, query, limit }, []));
}

export function searchDocumentsStrict(company: string, query: string, limit = 20): Promise<DocumentSearchHit[]> {
  return shownHits(invokeCommand<DocumentSearchHit[]>('document_search', { company, query, limit }));
}

// The caller raises the documents-changed signal.
export function unlinkDocument(linkId: string): Promise<boolean> {
  return lenientDone('document_unlink', { linkId });
}

// Strict form of unlinking, for callers that must tell a failure apart.
export function unlinkDocumentStrict(linkId: string): Promise<void> {
  return invokeCommand<void>('document_unlink', { linkId });
}

export function retryDocumentExtraction(id: string): Promise<boolean> {
  return lenientDone('document_retry', { id });
}

export function saveStatement(input: SaveStatementInput): Promise<DocumentRecord | null> {
  return lenient<DocumentRecord | null>(
    'document_save_statement',
    {
      documentId: input.documentId ?? null,
      company: input.company,
      filename: input.filename ?? null,
      csvPath: input.csvPath,
      extractionJson: input.extractionJson ?? null,
      docType: input.docType ?? null,
    },
    null,
  );
}

export function getStatement(id: string): Promise<StatementRecord | null> {
  return lenient<StatementRecord | null>('document_get_statement', { id }, null);
}

export function syncStatementExtracts(company: string): Promise<DocumentRecord[]> {
  return lenient<DocumentRecord[]>('document_sync_statement_extracts', { company }, []);
}

export function documentQueueStatus(): Promise<QueueStatus> {
  return lenient<QueueStatus>('document_queue_status', {}, { queued: 0, processing: 0, failed: 0 });
}

export async function linksForTarget(company: string, targetType: string, targetIds: string[]): Promise<DocumentLinkRecord[]> {
  if (targetIds.length === 0) return [];
  return invokeCommand<DocumentLinkRecord[]>('document_links_for_target', { company, targetType, targetIds });
}

// Ids per `document_links_for_target` call: the back end binds two values per id in one
// statement, and SQLite caps the values of a statement.
export const linkLookupChunk = 5_000;

// The links of any number of targets: the ids asked for in chunks of `linkLookupChunk`, one
// call after the other, the answers merged by link id.
export async function linksForTargets(company: string, targetType: string, targetIds: readonly string[]): Promise<DocumentLinkRecord[]> {
  const byId = new Map<string, DocumentLinkRecord>();
  for (let start = 0; start < targetIds.length; start += linkLookupChunk) {
    for (const link of await linksForTarget(company, targetType, targetIds.slice(start, start + linkLookupChunk))) byId.set(link.id, link);
  }
  return [...byId.values()];
}

export function linkedTargetIds(company: string, targetType: string): Promise<string[]> {
  return invokeCommand<string[]>('document_linked_target_ids', { company, targetType });
}

export async function linkDocument(input: LinkInput): Promise<DocumentLinkRecord> {
  const link = await invokeCommand<DocumentLinkRecord>('document_link', {
    documentId: input.documentId,
    targetType: input.targetType,
    targetId: input.targetId,
    targetLabel: input.targetLabel,
    linkMethod: input.linkMethod,
    confidence: input.confidence ?? null,
  });
  notifyDocumentsChanged();
  return link;
}

// Several links in one call; each input gets its own result, in order. The caller raises
// the documents-changed signal when one was written.
export function linkDocuments(links: LinkInput[]): Promise<LinkBatchResult[]> {
  return invokeCommand<LinkBatchResult[]>('document_link_batch', {
    links: links.map((link) => ({ ...link, confidence: link.confidence ?? null })),
  });
}

// For test suites: the memory of a fresh page.
export function forgetDocumentsSignal(): void {
  version = 0;
  changeListeners.clear();
}
