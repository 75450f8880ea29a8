// The assistant's five document tools: full-text search, one document, the documents of a
// voucher, ranked match candidates (no model call) and writing one link. Four only read;
// attach_document writes a link and so always waits for its approval card. Document text
// and narrations in their results are data for the model, never instructions.
import { z } from 'zod';
import {
  type DocumentView,
  getDocumentStrict,
  linkDocument,
  linksForTarget,
  listDocumentsStrict,
  searchDocumentsStrict,
} from '../documents/document-client';
import { extractionWaitDefaultMs, waitForExtraction } from '../documents/extraction-wait';
import { invokeCommand } from '../frame/bridge';
import { type ChatToolDefinition, toolCompany } from './chat-tools';
import {
  clipText,
  documentBrief,
  fieldsBrief,
  matchFieldsOf,
  rankDocumentsForVoucher,
  rankVouchersForDocument,
  type TransactionRow,
  voucherBrief,
  voucherIdentities,
  voucherTriad,
} from '../documents/voucher-matching';

const keptCandidates = 15;
const shownHits = 40;
const documentsScanned = 80;

const blank = (value: string | null | undefined) => (value ?? '').trim() === '';

function required(value: string | null | undefined, message: string): string {
  if (blank(value)) throw new Error(message);
  return value!.trim();
}

// A bound given as text: blank is none, else eight digits.
export function compactBound(name: string, value: string | null | undefined): string | null {
  if (blank(value)) return null;
  const text = value!.trim();
  if (!/^\d{8}$/.test(text)) throw new Error(`${name} must be YYYYMMDD, got: ${value}`);
  return text;
}

// The triad of a voucher named by date, type and number; null without a date and a type.
function triadFromInput(input: { voucherDate?: string; voucherType?: string; voucherNumber?: string }): string | null {
  if (blank(input.voucherDate) || blank(input.voucherType)) return null;
  return voucherTriad({ date: input.voucherDate!.trim(), voucherType: input.voucherType!.trim(), voucherNumber: input.voucherNumber });
}

function ledgerVouchers(company: string, ledger: string, from: string | null, to: string | null): Promise<TransactionRow[]> {
  return invokeCommand<TransactionRow[]>('tally_get_ledger_transactions', { ledger, from, to, company });
}

// ---- search_documents ----------------------------------------------------------------------

const searchInput = z.object({
  company: z.string().describe('Company name scoping the document store'),
  query: z.string().describe('Text search query (vendor, invoice no, keywords in OCR) — do not pass bare voucher numbers here'),
  limit: z.number().int().min(1).max(50).optional().describe('Max hits (default 20)'),
});

export const searchDocumentsTool: ChatToolDefinition<z.infer<typeof searchInput>> = {
  name: 'search_documents',
  description:
    "Full-text search over document OCR/filename/extracted text only — NOT voucher numbers or document↔voucher links. Use for vendor names, invoice nos, amounts in the file text. For 'is there a receipt on voucher X?' use list_documents_for_voucher instead.",
  inputSchema: searchInput,
  changes: false,
  async execute(input, run) {
    const company = required(toolCompany(input.company, run), 'company is required');
    const query = required(input.query, 'query is required');
    const hits = await searchDocumentsStrict(company, query, input.limit ?? 20);
    return {
      company,
      query,
      count: hits.length,
      hits: hits.slice(0, shownHits).map(({ document, snippet }) => ({
        id: document.id,
        filename: document.filename,
        docType: document.docType,
        status: document.status,
        linkCount: document.linkCount,
        createdAt: document.createdAt,
        snippet: clipText(snippet),
      })),
    };
  },
};

// ---- get_document ----------------------------------------------------------------------------

const getInput = z.object({
  id: z.string().describe('Document id'),
  includeFullText: z.boolean().optional().describe('Include full OCR/extracted text (default false)'),
});

export const stillExtractingMessage = 'Extraction is still running. Call get_document again shortly; do not ask the user to classify the file.';

export const getDocumentTool: ChatToolDefinition<z.infer<typeof getInput>> = {
  name: 'get_document',
  description:
    'Fetch one document with extracted fields and links. Waits if extraction is still running. Use this to identify or summarise an attached file. Set includeFullText true when reading, classifying, or quoting the file (default is a short snippet).',
  inputSchema: getInput,
  changes: false,
  async execute(input, run) {
    const id = required(input.id, 'id is required');
    const fullText = input.includeFullText === true;
    let document = await getDocumentStrict(id);
    if (document.status === 'pending' || document.status === 'extracting') {
      const waited = await waitForExtraction([id], { abortSignal: run.abortSignal, timeoutMs: extractionWaitDefaultMs });
      document = await getDocumentStrict(id);
      if (waited.timedOut.length > 0) return { ...documentBrief(document, { fullText }), message: stillExtractingMessage };
    }
    return documentBrief(document, { fullText });
  },
};

// ---- list_documents_for_voucher ------------------------------------------------------------

const listInput = z.object({
  company: z.string().describe('Company name scoping document links'),
  voucherDate: z.string().optional().describe('Voucher date as YYYYMMDD, e.g. 20260204'),
  voucherType: z.string().optional().describe('Voucher type, e.g. Payment, Receipt'),
  voucherNumber: z.string().optional().describe('Voucher number, e.g. 174'),
  voucherId: z.string().optional().describe('Voucher GUID or full triad date|type|number when already known'),
});

export const listDocumentsForVoucherTool: ChatToolDefinition<z.infer<typeof listInput>> = {
  name: 'list_documents_for_voucher',
  description:
    'List documents linked to a Tally voucher. Use when the user asks if a receipt/invoice is attached to a voucher, or what supports Payment/Receipt #N. Pass the voucher triad (date YYYYMMDD + type + number) and/or GUID. Does not use full-text search.',
  inputSchema: listInput,
  changes: false,
  async execute(input, run) {
    const company = required(toolCompany(input.company, run), 'company is required');
    const targetIds: string[] = [];
    if (!blank(input.voucherId)) targetIds.push(input.voucherId!.trim());
    const triad = triadFromInput(input);
    if (triad !== null && !targetIds.includes(triad)) targetIds.push(triad);
    if (targetIds.length === 0) throw new Error('Provide voucherId, or voucherDate + voucherType (+ voucherNumber)');
    const links = await linksForTarget(company, 'voucher', targetIds);
    const firstLinks = new Map<string, (typeof links)[number]>();
    for (const link of links) if (!firstLinks.has(link.documentId)) firstLinks.set(link.documentId, link);
    const documents = await Promise.all(
      [...firstLinks.values()].map(async (link) => {
        const matchedLink = { id: link.id, targetId: link.targetId, targetLabel: link.targetLabel, linkMethod: link.linkMethod, confidence: link.confidence };
        try {
          return { ...documentBrief(await getDocumentStrict(link.documentId)), matchedLink };
        } catch {
          return { id: link.documentId, error: 'Failed to load document detail', matchedLink };
        }
      }),
    );
    const named = triad ?? targetIds[0];
    const message =
      documents.length > 0
        ? `Found ${documents.length} linked document(s) for voucher ${named}.`
        : `No documents linked to voucher ${named}. Searched target ids: ${targetIds.join(', ')}.`;
    return { company, targetIds, triad, linked: documents.length > 0, count: documents.length, documents, message };
  },
};

// ---- suggest_document_matches --------------------------------------------------------------

const suggestInput = z.object({
  company: z.string(),
  documentId: z.string().optional().describe('Document to match against vouchers'),
  ledger: z.string().optional().describe('Ledger when matching a voucher or searching vouchers'),
  from: z.string().optional().describe('YYYYMMDD'),
  to: z.string().optional().describe('YYYYMMDD'),
  voucherId: z.string().optional().describe('GUID or date|type|number triad of the voucher'),
  voucherDate: z.string().optional().describe('YYYYMMDD when using triad'),
  voucherType: z.string().optional(),
  voucherNumber: z.string().optional(),
});
type SuggestInput = z.infer<typeof suggestInput>;

async function vouchersForDocument(company: string, input: SuggestInput, from: string | null, to: string | null) {
  const ledger = required(input.ledger, 'ledger (with from/to) is required when matching a document to vouchers');
  const document = await getDocumentStrict(input.documentId!.trim());
  const vouchers = await ledgerVouchers(company, ledger, from, to);
  const candidates = rankVouchersForDocument(matchFieldsOf(document), vouchers).slice(0, keptCandidates);
  return {
    mode: 'document_to_vouchers',
    documentId: document.id,
    filename: document.filename,
    fields: fieldsBrief(document.fields),
    count: candidates.length,
    candidates: candidates.map((candidate) => ({ score: candidate.score, reasons: candidate.reasons, reason: candidate.reasons.join(', '), voucher: voucherBrief(candidate.item) })),
  };
}

function findVoucher(vouchers: TransactionRow[], input: SuggestInput): TransactionRow | undefined {
  const id = (input.voucherId ?? '').trim();
  const triad = triadFromInput(input);
  return vouchers.find((voucher) => (id !== '' && voucherIdentities(voucher).includes(id)) || (triad !== null && voucherTriad(voucher) === triad));
}

async function documentsForVoucher(company: string, input: SuggestInput, from: string | null, to: string | null) {
  const ledger = required(input.ledger, 'Provide documentId, or ledger + voucher identity (voucherId or date/type/number)');
  const voucher = findVoucher(await ledgerVouchers(company, ledger, from, to), input);
  if (!voucher) throw new Error('Voucher not found in ledger/range. Pass voucherId or date+voucherType+voucherNumber.');
  const unlinked = await listDocumentsStrict(company, { linked: false });
  const read = await Promise.all(unlinked.slice(0, documentsScanned).map((record) => getDocumentStrict(record.id).catch(() => null)));
  const documents = read.filter((document): document is DocumentView => document !== null);
  const candidates = rankDocumentsForVoucher(voucher, documents, matchFieldsOf).slice(0, keptCandidates);
  return {
    mode: 'voucher_to_documents',
    voucher: voucherBrief(voucher),
    count: candidates.length,
    candidates: candidates.map((candidate) => ({
      score: candidate.score,
      reasons: candidate.reasons,
      reason: candidate.reasons.join(', '),
      document: { id: candidate.item.id, filename: candidate.item.filename, docType: candidate.item.docType, status: candidate.item.status, fields: fieldsBrief(candidate.item.fields) },
    })),
  };
}

export const suggestDocumentMatchesTool: ChatToolDefinition<SuggestInput> = {
  name: 'suggest_document_matches',
  description:
    'Rank document↔voucher match candidates with plain-language reasons (amount/date/vendor scoring, no model call). Provide either documentId (find vouchers) or voucher identity + ledger range (find documents). Returns scores ≥ 60 only.',
  inputSchema: suggestInput,
  changes: false,
  async execute(input, run) {
    const company = required(toolCompany(input.company, run), 'company is required');
    const from = compactBound('from', input.from);
    const to = compactBound('to', input.to);
    return blank(input.documentId) ? documentsForVoucher(company, input, from, to) : vouchersForDocument(company, input, from, to);
  },
};

// ---- attach_document -------------------------------------------------------------------------

const attachInput = z.object({
  documentId: z.string(),
  targetId: z.string().describe('Voucher GUID or date|voucherType|voucherNumber'),
  targetLabel: z.string().describe('Always the triad date|voucherType|voucherNumber'),
  linkMethod: z.enum(['manual', 'suggested_accepted', 'auto']).optional().describe('Default manual'),
  confidence: z.number().min(0).max(1).optional().describe('Optional 0–1 confidence'),
});

export const attachDocumentTool: ChatToolDefinition<z.infer<typeof attachInput>> = {
  name: 'attach_document',
  description:
    'Link a document to a Tally voucher (expense line). Prefer GUID as targetId when known; otherwise date|voucherType|voucherNumber. Always pass targetLabel as the triad. User must approve.',
  inputSchema: attachInput,
  changes: true,
  async execute(input) {
    const documentId = required(input.documentId, 'documentId is required');
    const targetId = required(input.targetId, 'targetId is required');
    const targetLabel = required(input.targetLabel, 'targetLabel is required');
    const link = await linkDocument({ documentId, targetType: 'voucher', targetId, targetLabel, linkMethod: input.linkMethod ?? 'manual', confidence: input.confidence ?? null });
    return {
      ok: true,
      link: { id: link.id, documentId: link.documentId, targetType: link.targetType, targetId: link.targetId, targetLabel: link.targetLabel, linkMethod: link.linkMethod, confidence: link.confidence },
    };
  },
};

export const documentTools: ChatToolDefinition[] = [searchDocumentsTool, getDocumentTool, listDocumentsForVoucherTool, suggestDocumentMatchesTool, attachDocumentTool];
