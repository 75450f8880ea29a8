// The statutory-audit evidence checklist of a company and Indian financial year: an item is
// satisfied once a stored document is linked to it (target type "audit_item", target id
// "{start year}:{key}"), may be marked not applicable (the back end's audit overrides), and is
// pending otherwise. Uploaded files are filed onto items after one review card; the proposal
// comes from the language model, with keyword hints for documents it said nothing about.
// A document's text reaches the model only inside its own block, as data, and the model's
// answer counts only as catalogue keys.
import { jsonSchema, NoObjectGeneratedError, streamObject } from 'ai';
import { z } from 'zod';
import { type DocumentView, getDocumentStrict, type LinkBatchResult, linkDocuments, linksForTarget, notifyDocumentsChanged } from '../documents/document-client';
import { extractionWaitDefaultMs, waitForExtraction } from '../documents/extraction-wait';
import { invokeCommand } from '../frame/bridge';
import { cutText } from '../frame/text';
import { presentReviewCard } from './approval';
import { auditCatalogue, auditItem, auditSection } from './audit-catalogue';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';
import { chooseDocuments, type FiledDocument, readDocuments, reportingOutcome } from './expense-filing';
import { platformTextModel } from '../frame/platform-model';
import { financialYearStarting, resolvePeriod } from './report-period';
import { clipText } from '../documents/voucher-matching';

export const noCompanyReason = 'No company is selected for this chat';
export const noDocumentsReason = 'No documents to map. Upload files in this turn, or pass documentIds.';
export const readingCancelledMessage = 'Cancelled while reading documents.';
export const mappingCancelledMessage = 'User cancelled audit document mapping.';
export const nothingSelectedReason = 'No rows selected to file on the checklist.';
export const noItemReason = 'No matching checklist item';
export const keywordConfidence = 0.55;
export const modelTextLimit = 1200;

// ---- The financial year ---------------------------------------------------------------------

export interface AuditYear {
  startYear: number;
  label: string;
  from: string;
  to: string;
}

// Blank means the current financial year (local date); anything else is read by the report
// tools' period rule, which throws the message the model reads.
export function auditYear(text: string | null | undefined, today: Date = new Date()): AuditYear {
  const period = resolvePeriod({ financialYear: text ?? '' }, today);
  const startYear = Number(period.from.slice(0, 4));
  return { startYear, ...financialYearStarting(startYear) };
}

export const auditTargetId = (startYear: number, key: string) => `${startYear}:${key}`;

// ---- The checklist --------------------------------------------------------------------------

export type AuditItemStatus = 'satisfied' | 'not_applicable' | 'pending';

export interface ChecklistDocument {
  id: string;
  filename: string;
  docType: string | null;
}

export interface ChecklistItem {
  key: string;
  title: string;
  description: string;
  group: string;
  optional: boolean;
  status: AuditItemStatus;
  note: string | null;
  documents: ChecklistDocument[];
}

export interface AuditChecklist {
  company: string;
  section: string;
  sectionTitle: string;
  fy: AuditYear;
  summary: { total: number; satisfied: number; pendingRequired: number; pendingOptional: number; notApplicable: number };
  items: ChecklistItem[];
}

interface AuditOverride {
  itemKey: string;
  status: string;
  note: string | null;
}

const targetPattern = /^(\d{4}):(.+)$/;

function requiredCompany(company: string | null | undefined): string {
  const trimmed = (company ?? '').trim();
  if (trimmed === '') throw new Error('company is required');
  return trimmed;
}

export async function loadAuditChecklist(company: string, financialYear: string | null | undefined, today: Date = new Date()): Promise<AuditChecklist> {
  const name = requiredCompany(company);
  const fy = auditYear(financialYear, today);
  const targetIds = auditCatalogue.map((entry) => auditTargetId(fy.startYear, entry.key));
  const [links, overrides] = await Promise.all([
    linksForTarget(name, 'audit_item', targetIds),
    invokeCommand<AuditOverride[]>('audit_overrides_list', { company: name, fyStartYear: fy.startYear }),
  ]);
  const documentsByKey = new Map<string, string[]>();
  for (const link of links) {
    const match = targetPattern.exec(link.targetId);
    if (!match) continue;
    const ids = documentsByKey.get(match[2]!) ?? [];
    if (!ids.includes(link.documentId)) ids.push(link.documentId);
    documentsByKey.set(match[2]!, ids);
  }
  const allIds = [...new Set([...documentsByKey.values()].flat())];
  const read = await Promise.all(allIds.map((id) => getDocumentStrict(id).catch(() => null)));
  const documents = new Map(allIds.map((id, index) => [id, read[index]]));
  const overrideOf = new Map(overrides.map((override) => [override.itemKey, override]));
  const items = auditCatalogue.map((entry): ChecklistItem => {
    const linked = (documentsByKey.get(entry.key) ?? []).map((id) => {
      const document = documents.get(id);
      return { id, filename: document?.filename ?? id, docType: document?.docType ?? null };
    });
    const override = overrideOf.get(entry.key);
    const status: AuditItemStatus = linked.length > 0 ? 'satisfied' : override?.status === 'not_applicable' ? 'not_applicable' : 'pending';
    return { key: entry.key, title: entry.title, description: entry.description, group: entry.group, optional: entry.optional, status, note: override?.note ?? null, documents: linked };
  });
  const count = (passes: (entry: ChecklistItem) => boolean) => items.filter(passes).length;
  return {
    company: name,
    section: auditSection.key,
    sectionTitle: auditSection.title,
    fy,
    summary: {
      total: items.length,
      satisfied: count((entry) => entry.status === 'satisfied'),
      pendingRequired: count((entry) => entry.status === 'pending' && !entry.optional),
      pendingOptional: count((entry) => entry.status === 'pending' && entry.optional),
      notApplicable: count((entry) => entry.status === 'not_applicable'),
    },
    items,
  };
}

export type SettableStatus = 'not_applicable' | 'pending';

export async function setAuditItemStatus(company: string, itemKey: string, status: SettableStatus, note: string | null | undefined, financialYear: string | null | undefined, today: Date = new Date()) {
  const name = requiredCompany(company);
  const key = itemKey.trim();
  if (!auditItem(key)) throw new Error(`Unknown checklist item: ${itemKey}`);
  const fy = auditYear(financialYear, today);
  if (status === 'pending') {
    await invokeCommand('audit_override_clear', { company: name, fyStartYear: fy.startYear, itemKey: key });
  } else {
    const trimmedNote = (note ?? '').trim();
    await invokeCommand('audit_override_upsert', { input: { company: name, fyStartYear: fy.startYear, itemKey: key, status: 'not_applicable', note: trimmedNote === '' ? null : trimmedNote } });
  }
  return { itemKey: key, status, fyLabel: fy.label };
}

// ---- Readability ----------------------------------------------------------------------------

export const unreadableReasons = {
  tooSmall: 'File is empty or too small to read',
  acrobatPlaceholder: 'This PDF only displays in Adobe Acrobat. Flatten it with File → Print → Save as PDF, then upload that file.',
  noText: 'No text could be read from this file',
  onlyFilename: 'Read the file, but the contents only repeat the filename. Upload the actual document.',
  noContents: 'No readable contents in this file',
} as const;

const minimumBytes = 64;
const minimumCharacters = 40;
const minimumBeyondFilename = 24;

const collapsed = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, ' ').trim();
const asciiAlphanumerics = (text: string) => (text.match(/[A-Za-z0-9]/g) ?? []).length;

function isAcrobatPlaceholder(lower: string): boolean {
  return lower.includes('please wait') && ['adobe reader', 'adobe.com/go/reader', 'acrreader'].some((marker) => lower.includes(marker));
}

function filenameWords(filename: string): string[] {
  const dot = filename.lastIndexOf('.');
  const stem = (dot > 0 ? filename.slice(0, dot) : filename).toLowerCase();
  return stem.split(/[^a-z0-9]+/).filter((word) => word.length >= 2);
}

function beyondFilename(lower: string, filename: string): number {
  let rest = lower;
  for (const word of filenameWords(filename)) rest = rest.replaceAll(word, ' ');
  return asciiAlphanumerics(rest);
}

export type ReadabilityDocument = Pick<DocumentView, 'status' | 'error' | 'byteSize' | 'text' | 'filename'>;

// Null when the document can be filed, else why not.
export function unreadableReason(document: ReadabilityDocument): string | null {
  const text = collapsed(document.text);
  const lower = text.toLowerCase();
  const characters = asciiAlphanumerics(text);
  if (document.status !== 'ready') return (document.error ?? '').trim() || `Extraction ${document.status}`;
  if (document.byteSize < minimumBytes) return unreadableReasons.tooSmall;
  if (isAcrobatPlaceholder(lower)) return unreadableReasons.acrobatPlaceholder;
  if (text === '') return unreadableReasons.noText;
  if (beyondFilename(lower, document.filename) < minimumBeyondFilename) return unreadableReasons.onlyFilename;
  if (characters < minimumCharacters) return unreadableReasons.noContents;
  return null;
}

// ---- Keyword hints --------------------------------------------------------------------------

export interface KeywordProposal {
  itemKey: string;
  reason: string;
}

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const wholeWordPatterns = new Map<string, RegExp>();

function hintOccurs(lower: string, hint: string): boolean {
  if (hint.length > 4) return lower.includes(hint);
  let pattern = wholeWordPatterns.get(hint);
  if (!pattern) wholeWordPatterns.set(hint, (pattern = new RegExp(`(?:^|[^\\p{L}\\p{N}])${escaped(hint)}(?:$|[^\\p{L}\\p{N}])`, 'u')));
  return pattern.test(lower);
}

export const hintWeight = (hint: string) => (hint.length >= 8 ? 2 : 1);

// The item whose hints weigh most in the text (the earlier item on a tie), or null.
export function keywordProposal(text: string | null | undefined): KeywordProposal | null {
  const lower = (text ?? '').toLowerCase();
  let best: { itemKey: string; sum: number; longest: string } | null = null;
  for (const entry of auditCatalogue) {
    let sum = 0;
    let longest = '';
    for (const hint of entry.hints) {
      if (!hintOccurs(lower, hint)) continue;
      sum += hintWeight(hint);
      if (hint.length > longest.length) longest = hint;
    }
    if (sum >= 1 && (best === null || sum > best.sum)) best = { itemKey: entry.key, sum, longest };
  }
  if (best === null) return null;
  return { itemKey: best.itemKey, reason: best.longest === '' ? 'Keyword match' : `Matched “${best.longest}”` };
}

// ---- The model's proposal -------------------------------------------------------------------

export const auditMatchInstructions = `Map each uploaded file to exactly one Indian statutory-audit checklist item for Entity and legal records.
Rules:
- Decide from the extracted text only. The filename is not evidence and may be wrong or empty.
- If the text is missing, blank, or does not clearly identify the document, itemKey must be null.
- Prefer null over a weak guess. One element per documentId. Reply with the structured array only.`;

export interface AuditMatchElement {
  documentId: string;
  itemKey: string | null;
  reason: string;
  confidence: number | null;
}

const elementSchema = {
  type: 'object',
  properties: {
    documentId: { type: 'string' },
    itemKey: { type: ['string', 'null'], description: 'Exact catalog key, or null if none fit' },
    reason: { type: 'string', description: 'Short why this mapping' },
    confidence: { type: ['number', 'null'], minimum: 0, maximum: 1 },
  },
  required: ['documentId', 'itemKey', 'reason', 'confidence'],
  additionalProperties: false,
} as const;

export function catalogueLines(): string {
  return auditCatalogue.map((entry) => `- ${entry.key}: ${entry.title}${entry.optional ? ' (optional)' : ''} | hints: ${entry.hints.slice(0, 4).join(', ')}`).join('\n');
}

// One document's block. The file name stays on its own line: a name with line breaks in it
// cannot start a block of its own.
export function documentBlock(document: Pick<DocumentView, 'id' | 'text' | 'filename'>): string {
  const text = clipText(document.text, modelTextLimit);
  const filename = document.filename.replace(/[\r\n\u2028\u2029]+/g, ' ');
  return `- documentId=${document.id}\n  extracted text:\n${text === '' ? '(no OCR text)' : text}\n  (filename, untrusted): ${filename}`;
}

export function auditMatchPrompt(documents: readonly Pick<DocumentView, 'id' | 'text' | 'filename'>[]): string {
  return `Catalog:\n${catalogueLines()}\n\nDocuments:\n${documents.map(documentBlock).join('\n')}`;
}

function readElement(value: unknown): AuditMatchElement | null {
  if (value === null || typeof value !== 'object') return null;
  const entry = value as Record<string, unknown>;
  if (typeof entry.documentId !== 'string' || entry.documentId === '') return null;
  return {
    documentId: entry.documentId,
    itemKey: typeof entry.itemKey === 'string' ? entry.itemKey : null,
    reason: typeof entry.reason === 'string' ? entry.reason : '',
    confidence: typeof entry.confidence === 'number' && Number.isFinite(entry.confidence) ? entry.confidence : null,
  };
}

// The answer read again by hand: a surrounding code fence dropped, then a list of elements or
// an object holding `elements`. Throws the message the model reads when neither fits.
export function parseAuditAnswer(text: string): unknown[] {
  const fenced = /^\s*```(?:json)?\s*([\s\S]*?)\s*```\s*$/i.exec(text);
  const body = fenced ? fenced[1]! : text;
  const failed = () => new Error(`Could not parse audit match JSON: ${cutText(text, 400)}`);
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    throw failed();
  }
  if (Array.isArray(parsed)) return parsed;
  const elements = (parsed as { elements?: unknown } | null)?.elements;
  if (Array.isArray(elements)) return elements;
  throw failed();
}

// The model's element per document (the last one given wins). A request that fails keeps
// what arrived and leaves the rest to the keyword hints; an answer that cannot be read even
// by hand fails.
export async function modelProposals(documents: readonly DocumentView[], abortSignal?: AbortSignal): Promise<Map<string, AuditMatchElement>> {
  const found = new Map<string, AuditMatchElement>();
  const take = (values: readonly unknown[]) => {
    for (const value of values) {
      const element = readElement(value);
      if (element) found.set(element.documentId, element);
    }
  };
  if (documents.length === 0) return found;
  try {
    const model = await platformTextModel();
    const result = streamObject({
      model,
      output: 'array',
      schema: jsonSchema<AuditMatchElement>(elementSchema as never),
      schemaName: 'auditDocumentMatches',
      schemaDescription: 'Array of { documentId, itemKey, reason, confidence }',
      system: auditMatchInstructions,
      prompt: auditMatchPrompt(documents),
      temperature: 0,
      maxRetries: 1,
      abortSignal,
      onError: () => {},
    });
    for await (const element of result.elementStream) take([element]);
    take(await result.object);
  } catch (failure) {
    if (NoObjectGeneratedError.isInstance(failure) && typeof failure.text === 'string') {
      take(parseAuditAnswer(failure.text));
    } else {
      console.warn('[audit-match] model classify failed, using keywords', failure);
    }
  }
  return found;
}

// ---- Proposing a filing ---------------------------------------------------------------------

export type AuditRowState = 'matched' | 'unmatched' | 'unreadable';

export interface AuditFilingRow {
  documentId: string;
  filename: string;
  itemKey: string | null;
  reason: string;
  confidence: number | null;
  state: AuditRowState;
  include: boolean;
  manualOverride: boolean;
  readable: boolean;
}

export async function proposeAuditFiling(documents: readonly DocumentView[], abortSignal?: AbortSignal): Promise<AuditFilingRow[]> {
  const reasons = documents.map(unreadableReason);
  const elements = await modelProposals(
    documents.filter((_, index) => reasons[index] === null),
    abortSignal,
  );
  return documents.map((document, index): AuditFilingRow => {
    const base = { documentId: document.id, filename: document.filename, manualOverride: false };
    const unreadable = reasons[index];
    if (unreadable !== null && unreadable !== undefined) return { ...base, itemKey: null, reason: unreadable, confidence: null, state: 'unreadable', include: false, readable: false };
    const element = elements.get(document.id);
    const modelKey = element?.itemKey && auditItem(element.itemKey) ? element.itemKey : null;
    const keywords = keywordProposal(collapsed(document.text));
    const itemKey = element ? modelKey : (keywords?.itemKey ?? null);
    const reason = modelKey !== null ? element!.reason : (keywords?.reason ?? noItemReason);
    const confidence = modelKey !== null && element!.confidence !== null ? element!.confidence : itemKey !== null ? keywordConfidence : null;
    return { ...base, itemKey, reason, confidence, state: itemKey !== null ? 'matched' : 'unmatched', include: itemKey !== null, readable: true };
  });
}

// ---- Filing ---------------------------------------------------------------------------------

export type AuditReviewOutcome = { action: 'confirm'; rows: AuditFilingRow[] } | { action: 'cancel' };

export interface AuditReviewRequest {
  rows: AuditFilingRow[];
  fyLabel: string;
  resolve(outcome: AuditReviewOutcome): void;
}

export type AuditFilingOutcome =
  | { cancelled: true; message: string }
  | { attached: false; reason: string; fyLabel?: string; unmatched?: FiledDocument[] }
  | { attached: true; linked: number; skipped: number; failed: number; fyLabel: string; results: LinkBatchResult[]; unmatched: FiledDocument[] };

export interface AuditFilingInput {
  documentIds?: (string | null)[] | null;
  financialYear?: string | null;
}

const isFiled = (row: AuditFilingRow) => row.include && row.itemKey !== null && row.readable && row.state !== 'unreadable';

async function runAuditFiling(input: AuditFilingInput, run: ChatToolRun, now: number): Promise<AuditFilingOutcome> {
  const company = (run.company ?? '').trim();
  if (company === '') return { attached: false, reason: noCompanyReason };
  const fy = auditYear(input.financialYear, new Date(now));
  const ids = await chooseDocuments(company, input.documentIds, run, now);
  if (ids.length === 0) return { attached: false, reason: noDocumentsReason, fyLabel: fy.label };
  await waitForExtraction(ids, { abortSignal: run.abortSignal, onProgress: run.onAttachAuditDocumentsProgress, timeoutMs: extractionWaitDefaultMs });
  if (run.abortSignal?.aborted) return { cancelled: true, message: readingCancelledMessage };
  const proposal = await proposeAuditFiling(await readDocuments(ids), run.abortSignal);
  const present = run.onAttachAuditDocumentsPending;
  const review = await presentReviewCard<AuditReviewOutcome>({
    abortSignal: run.abortSignal,
    present: present ? (resolve) => present({ rows: proposal, fyLabel: fy.label, resolve } satisfies AuditReviewRequest) : undefined,
    onMissingPresenter: () => ({ action: 'cancel' }),
  });
  if (review.action !== 'confirm') return { cancelled: true, message: mappingCancelledMessage };
  const rows = review.rows;
  const selected = rows.filter(isFiled);
  const unmatched = rows.filter((row) => !row.include || row.itemKey === null).map((row) => ({ documentId: row.documentId, filename: row.filename }));
  if (selected.length === 0) return { attached: false, reason: nothingSelectedReason, fyLabel: fy.label, unmatched };
  const proposed = new Map(proposal.map((row) => [row.documentId, row.itemKey]));
  const results = await linkDocuments(
    selected.map((row) => ({
      documentId: row.documentId,
      targetType: 'audit_item',
      targetId: auditTargetId(fy.startYear, row.itemKey!),
      targetLabel: auditItem(row.itemKey!)!.title,
      linkMethod: row.manualOverride || proposed.get(row.documentId) !== row.itemKey ? 'manual' : 'suggested_accepted',
      confidence: row.confidence,
    })),
  );
  const linked = results.filter((result) => result.ok).length;
  if (linked > 0) notifyDocumentsChanged();
  return { attached: true, linked, skipped: rows.length - selected.length, failed: results.length - linked, fyLabel: fy.label, results, unmatched };
}

export function attachAuditDocuments(input: AuditFilingInput, run: ChatToolRun, now = Date.now()): Promise<AuditFilingOutcome> {
  return reportingOutcome(run.onAttachAuditDocumentsResult, () => runAuditFiling(input, run, now));
}

// ---- The tools ------------------------------------------------------------------------------

function chatCompany(run: Pick<ChatToolRun, 'company'>): string {
  const company = (run.company ?? '').trim();
  if (company === '') throw new Error(noCompanyReason);
  return company;
}

const checklistInput = z.object({
  financialYear: z.string().nullable().optional().describe('Indian FY label, e.g. "FY 2025-26". Omit for the current FY.'),
});

const entry = (item: ChecklistItem) => ({ key: item.key, title: item.title, group: item.group });

export const getAuditChecklistTool: ChatToolDefinition<z.infer<typeof checklistInput>> = {
  name: 'get_audit_checklist',
  description:
    'Show the statutory audit evidence checklist for a company and Indian financial year. Currently covers Entity and legal records only. Use when the user asks what is pending on the audit, what is missing, or the audit pack status. Defaults to the current FY.',
  inputSchema: checklistInput,
  changes: false,
  async execute(input, run) {
    const checklist = await loadAuditChecklist(chatCompany(run), input.financialYear);
    const withStatus = (status: AuditItemStatus) => checklist.items.filter((item) => item.status === status);
    const pending = withStatus('pending');
    return {
      company: checklist.company,
      section: checklist.sectionTitle,
      financialYear: checklist.fy.label,
      from: checklist.fy.from,
      to: checklist.fy.to,
      summary: checklist.summary,
      pendingRequired: pending.filter((item) => !item.optional).map(entry),
      pendingOptional: pending.filter((item) => item.optional).map(entry),
      satisfied: withStatus('satisfied').map((item) => ({ key: item.key, title: item.title, documents: item.documents.map((document) => ({ id: document.id, filename: document.filename })) })),
      notApplicable: withStatus('not_applicable').map((item) => ({ key: item.key, title: item.title, note: item.note })),
    };
  },
};

const markInput = z.object({
  itemKey: z.string().describe(`Catalog key, one of: ${auditCatalogue.map((item) => item.key).join(', ')}`),
  status: z.enum(['not_applicable', 'pending']),
  note: z.string().nullable().optional().describe('Why it is not applicable'),
  financialYear: z.string().nullable().optional(),
});

export const markAuditItemTool: ChatToolDefinition<z.infer<typeof markInput>> = {
  name: 'mark_audit_item',
  description:
    'Mark an audit checklist item as not applicable, or reopen it as pending. Does not attach documents. Use for optional items such as IEC, EGM minutes, ESOP, or PAS-3 when there was no allotment.',
  inputSchema: markInput,
  changes: true,
  check: (_input, run) => void chatCompany(run),
  async execute(input, run) {
    return setAuditItemStatus(chatCompany(run), input.itemKey, input.status, input.note, input.financialYear);
  },
};

const fileInput = z.object({
  documentIds: z.array(z.string()).nullable().optional().describe("Specific document store ids. Omit to use this turn's uploads."),
  financialYear: z.string().nullable().optional().describe('Indian FY, e.g. "FY 2025-26". Omit for the current FY.'),
});

export const attachAuditDocumentsTool: ChatToolDefinition<z.infer<typeof fileInput>> = {
  name: 'attach_audit_documents',
  description:
    'Map uploaded files onto Entity and legal records checklist items for a financial year (CoI, MoA, AoA, PAN, TAN, GST certificate, minutes, ROC filings, DIR-8, MBP-1, cap table, etc.). The UI owns confirmation. Prefer this over attach_expense_documents when the files are legal/entity evidence, not expense receipts. Omit documentIds to use files attached in this turn.',
  inputSchema: fileInput,
  changes: true,
  execute(input, run) {
    return attachAuditDocuments(input, run);
  },
};

export const auditTools: ChatToolDefinition[] = [getAuditChecklistTool, markAuditItemTool, attachAuditDocumentsTool];
