// Bank and credit-card statements turned into rows that can be mapped to ledgers and
// posted: a small model sub-agent classifies the file, then reads its transactions page by
// page (40 rows an answer, at most 25 answers); the rows are cleaned of balance lines,
// reconciled against their running balances, and the result, the statement artifact, is
// written as a CSV and kept with its document so every screen can open it again.
//
// The file part is built once and sent with every page; only the rows stay between pages.
// A page that cannot be read, or whose request fails after the client's retries, ends the
// reading with the rows so far and the artifact says where it stopped (`incomplete`), as
// does a statement still going on after page 25; only a failing first page fails.
import { generateObject, jsonSchema, type LanguageModel, type ModelMessage } from 'ai';
import { type DocumentRecord, getStatement, readDocumentBase64, saveStatement } from '../documents/document-client';
import { invokeCommand } from '../frame/bridge';
import { newUuidV4 } from '../frame/ids';
import { toCents } from '../frame/money';
import { errorText } from '../frame/text';
import { platformImageModel } from '../frame/platform-model';
import {
  accountKindOf,
  type Direction,
  type IncompleteExtraction,
  isAlreadyInTally,
  isPostable,
  isStatementArtifact,
  isStatementType,
  type Reconciliation,
  type ReconciliationIssue,
  type StatementDocType,
  statementDocTypes,
  type StatementExtraction,
  type StatementMeta,
  type StatementRow,
  type StatementSourceFile,
} from './statement-artifact';

export * from './statement-artifact';

export const pageSize = 40;
export const maxPages = 25;
// A printed balance may differ from the computed one by this many cents.
const balanceToleranceCents = 5;
export const noStructuredOutputText = 'Extraction model returned no structured output.';
export const noCsvPathText = 'Statement has no csvPath artifact to update.';
export const unreadableDocumentText = 'Could not read the document file.';

// ---- Classification --------------------------------------------------------------------------

export const classificationInstructions = `Classify the attached document. Reply with exactly one of: bank_statement, credit_card_statement, invoice, other.

credit_card_statement (prefer this when any of these apply):
- Title or header says Credit Card / Card Statement / Credit Card Account
- Product names: Regalia, Infinia, Millennia, Diners, Amex, Platinum/Signature/World card, etc.
- Fields like Credit Limit, Available Credit, Minimum Amount Due, Total Amount Due, Payment Due Date
- Rows are merchant purchases, EMI on card, cash advances, card fees/interest, plus payments toward the card
- Account number is a masked card (e.g. XXXX-XXXX-XXXX-1234), not a savings/current a/c

bank_statement:
- Savings, current, salary, or deposit account statement
- Fields like Opening/Closing Balance for a bank a/c, cheque/NEFT/IMPS/UPI to/from a deposit account
- NOT a credit card even if issued by a bank (HDFC/ICICI/SBI card statements are credit_card_statement)

invoice: bills for goods/services.
other: anything else.

When unsure between bank and credit card, choose credit_card_statement if you see amount due, credit limit, or card product branding.`;

const bankInstructions = `Extract bank-statement transactions from the attached document.
Rules:
- One row per statement transaction; preserve statement order.
- Never invent, merge, or skip rows.
- Opening balance, closing balance, balance brought/carried forward, and total lines are not transactions: put balances in meta and do not return them as rows.
- date must be YYYYMMDD (8 digits).
- amount is always positive; direction is cr (credit/money in) or dr (debit/money out).
- closingBalance is the running balance after that row when printed on the statement; otherwise null.
- Fill meta.bankName, accountNumber, currency, openingBalance, closingBalance when visible.
- Return at most {pageSize} rows per response. Set hasMore true if more rows remain.`;

const cardInstructions = `Extract credit-card statement transactions from the attached document.
Rules:
- One row per statement transaction; preserve statement order.
- Never invent, merge, or skip rows.
- date must be YYYYMMDD (8 digits).
- amount is always positive.
- direction: dr = purchase, fee, interest, or other charge that increases amount owed; cr = payment, refund, cashback, or other credit that decreases amount owed.
- closingBalance is the running/outstanding balance after that row when printed; otherwise null. Prefer the statement's "amount owed" / outstanding balance when shown.
- Fill meta.bankName (issuer), accountNumber (card last-4 or masked number), currency, openingBalance, closingBalance when visible.
- Return at most {pageSize} rows per response. Set hasMore true if more rows remain.`;

export function extractionInstructions(docType: 'bank_statement' | 'credit_card_statement'): string {
  return (docType === 'credit_card_statement' ? cardInstructions : bankInstructions).replaceAll('{pageSize}', String(pageSize));
}

const classificationSchema = {
  $schema: 'http://json-schema.org/draft-07/schema#',
  type: 'object',
  properties: { result: { type: 'string', enum: statementDocTypes } },
  required: ['result'],
  additionalProperties: false,
} as const;

function pageSchema() {
  return {
    $schema: 'http://json-schema.org/draft-07/schema#',
    type: 'object',
    properties: {
      meta: {
        type: 'object',
        properties: {
          bankName: { type: 'string' },
          accountNumber: { type: 'string' },
          currency: { type: 'string' },
          openingBalance: { type: 'number' },
          closingBalance: { type: 'number' },
        },
        additionalProperties: false,
      },
      rows: {
        type: 'array',
        items: {
          type: 'object',
          properties: {
            date: { type: 'string', description: 'Transaction date as YYYYMMDD (8 digits)' },
            narration: { type: 'string', description: 'Transaction narration / description' },
            amount: { type: 'number', exclusiveMinimum: 0, description: 'Absolute transaction amount' },
            direction: { type: 'string', enum: ['cr', 'dr'], description: 'cr = credit/money in, dr = debit/money out' },
            closingBalance: { type: ['number', 'null'], description: 'Running/closing balance after this row, or null if absent' },
          },
          required: ['date', 'narration', 'amount', 'direction', 'closingBalance'],
          additionalProperties: false,
        },
      },
      hasMore: { type: 'boolean', description: 'True if more statement transactions remain after this page' },
    },
    required: ['meta', 'rows', 'hasMore'],
    additionalProperties: false,
  };
}

const cardFileWords = ['credit', 'cc_statement', 'card statement', 'regalia', 'infinia', 'millennia', 'diners', 'amex', 'american express'];
const ccStatement = /(?<![\p{L}\p{N}])cc[\s_-]?(?:stmt|statement)(?![\p{L}\p{N}])/u;

// The model's label, with a bank statement whose file name says card made a card statement.
export function correctClassification(label: unknown, filename: string): StatementDocType {
  const docType = statementDocTypes.includes(label as StatementDocType) ? (label as StatementDocType) : 'other';
  if (docType !== 'bank_statement') return docType;
  const name = filename.toLowerCase();
  return cardFileWords.some((word) => name.includes(word)) || ccStatement.test(name) ? 'credit_card_statement' : docType;
}

// ---- Talking to the model ----------------------------------------------------------------------

type FilePart = { type: 'image'; image: string | URL; mediaType: string } | { type: 'file'; data: string | URL; mediaType: string; filename: string };

const plainMediaType = /^[\w.+-]+\/[\w.+-]+$/;

// The file as the model receives it: a picture as an image part, anything else as a file.
// The bytes travel as a data address made once: the model client reads a text it is given
// as a possible address on every request, which costs far more for megabytes of Base64
// than taking an address apart. The wire form is the same.
export function statementFilePart(file: StatementSourceFile): FilePart {
  const mediaType = file.mediaType || 'application/pdf';
  const data = plainMediaType.test(mediaType) ? new URL(`data:${mediaType};base64,${file.dataBase64}`) : file.dataBase64;
  if (mediaType.startsWith('image/')) return { type: 'image', image: data, mediaType };
  return { type: 'file', data, mediaType, filename: file.filename };
}

interface AskOptions {
  model: LanguageModel;
  system: string;
  text: string;
  filePart: FilePart;
  schema: object;
  schemaName: string;
  schemaDescription: string;
  abortSignal?: AbortSignal;
}

// One structured request; answers the parsed object, or undefined when the answer could not
// be read as JSON. A failing request rejects.
async function askStructured({ model, system, text, filePart, schema, schemaName, schemaDescription, abortSignal }: AskOptions): Promise<unknown> {
  const messages: ModelMessage[] = [{ role: 'user', content: [{ type: 'text', text }, filePart] }];
  try {
    const answer = await generateObject({ model, system, messages, schema: jsonSchema(schema as never), schemaName, schemaDescription, abortSignal });
    return answer.object;
  } catch (failure) {
    if ((failure as { name?: string }).name === 'AI_NoObjectGeneratedError') return undefined;
    throw failure;
  }
}

// ---- Reading pages -------------------------------------------------------------------------

interface PageRow {
  date: string;
  narration: string;
  amount: number;
  direction: Direction;
  closingBalance: number | null;
}

interface PageAnswer {
  meta: StatementMeta;
  rows: PageRow[];
  hasMore: boolean;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function readMeta(value: unknown): StatementMeta {
  const entry = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const meta: StatementMeta = {};
  for (const key of ['bankName', 'accountNumber', 'currency'] as const) if (typeof entry[key] === 'string') meta[key] = entry[key];
  for (const key of ['openingBalance', 'closingBalance'] as const) if (finite(entry[key])) meta[key] = entry[key];
  return meta;
}

function readPageRow(value: unknown): PageRow | null {
  if (value === null || typeof value !== 'object') return null;
  const row = value as Record<string, unknown>;
  const direction = typeof row.direction === 'string' ? row.direction.trim().toLowerCase() : '';
  if (!finite(row.amount) || (direction !== 'cr' && direction !== 'dr')) return null;
  return {
    date: String(row.date ?? ''),
    narration: String(row.narration ?? ''),
    amount: row.amount,
    direction,
    closingBalance: finite(row.closingBalance) ? row.closingBalance : null,
  };
}

// A page answer, or null when it is not one.
function readPage(value: unknown): PageAnswer | null {
  if (value === null || typeof value !== 'object') return null;
  const page = value as Record<string, unknown>;
  if (!Array.isArray(page.rows) || typeof page.hasMore !== 'boolean') return null;
  const rows = page.rows.map(readPageRow);
  if (rows.some((row) => row === null)) return null;
  return { meta: readMeta(page.meta), rows: rows as PageRow[], hasMore: page.hasMore };
}

function mergeMeta(known: StatementMeta | null, page: StatementMeta): StatementMeta {
  if (known === null) return page;
  const merged: StatementMeta = { ...page, ...known };
  if (page.closingBalance !== undefined) merged.closingBalance = page.closingBalance;
  return merged;
}

function rowKey(row: PageRow): string {
  return `${row.date}|${row.direction}|${row.amount}|${row.narration.trim().toLowerCase()}`;
}

export function positionHint(last: PageRow | null): string {
  if (last === null) return 'Start from the first transaction on the statement.';
  return `Continue AFTER this last already-extracted row (do not repeat it): ${last.date} | ${last.direction.toUpperCase()} ${last.amount} | ${last.narration}`;
}

// Rows a later page repeats from earlier pages are dropped, each repeat using up one earlier
// row; rows of one page never remove each other, so two equal payments on one day stay.
class RowGatherer {
  readonly rows: PageRow[] = [];
  private readonly earlier = new Map<string, number>();

  // Adds a page's rows; answers how many were new.
  addPage(page: PageRow[]): number {
    const fresh: PageRow[] = [];
    for (const row of page) {
      const key = rowKey(row);
      const left = this.earlier.get(key) ?? 0;
      if (left > 0) this.earlier.set(key, left - 1);
      else fresh.push(row);
    }
    for (const row of fresh) this.earlier.set(rowKey(row), (this.earlier.get(rowKey(row)) ?? 0) + 1);
    this.rows.push(...fresh);
    return fresh.length;
  }
}

// ---- Cleaning and reconciling ----------------------------------------------------------------

const balanceLine = new RegExp(
  [
    String.raw`^(?:opening|closing)\s+bal(?:ance)?\b`,
    String.raw`^bal(?:ance)?\s+(?:b/f|c/f|brought\s+forward|carried\s+forward)(?![\p{L}\p{N}])`,
    String.raw`^(?:b/f|c/f|brought\s+forward|carried\s+forward)(?![\p{L}\p{N}])`,
    String.raw`^(?:grand\s+)?total\b`,
  ].join('|'),
  'iu',
);

export function isBalanceLine(narration: string): boolean {
  return balanceLine.test(narration.trimStart());
}

// The change a row makes to the balance in cents: money in raises a bank balance; for a
// card the balance is what is owed, which a charge raises.
function signedCents(row: Pick<PageRow, 'amount' | 'direction'>, docType: StatementDocType): number {
  const cents = Math.abs(toCents(row.amount));
  const raises = docType === 'credit_card_statement' ? row.direction === 'dr' : row.direction === 'cr';
  return raises ? cents : -cents;
}

export function reconcile(rows: readonly Pick<PageRow, 'amount' | 'direction' | 'closingBalance'>[], meta: StatementMeta, docType: StatementDocType): Reconciliation {
  const issues: ReconciliationIssue[] = [];
  const printed = rows.some((row) => row.closingBalance !== null);
  if (printed) {
    const first = rows[0];
    let running: number | null =
      meta.openingBalance !== undefined ? toCents(meta.openingBalance) : first.closingBalance !== null ? toCents(first.closingBalance) - signedCents(first, docType) : null;
    rows.forEach((row, rowIndex) => {
      if (running === null) return;
      const expected = running + signedCents(row, docType);
      if (row.closingBalance !== null && Math.abs(toCents(row.closingBalance) - expected) > balanceToleranceCents) {
        issues.push({ rowIndex, expected: expected / 100, got: row.closingBalance, kind: 'running_balance_mismatch' });
      }
      running = row.closingBalance !== null ? toCents(row.closingBalance) : expected;
    });
  } else if (meta.openingBalance !== undefined && meta.closingBalance !== undefined) {
    const expected = rows.reduce((sum, row) => sum + signedCents(row, docType), toCents(meta.openingBalance));
    if (Math.abs(toCents(meta.closingBalance) - expected) > balanceToleranceCents) {
      issues.push({ rowIndex: -1, expected: expected / 100, got: meta.closingBalance, kind: 'total_balance_mismatch' });
    }
  }
  return { ok: issues.length === 0, issues };
}

// ---- The sub-agent ---------------------------------------------------------------------------

export interface ExtractOptions {
  abortSignal?: AbortSignal;
  // The model; the platform's image route when not given.
  model?: LanguageModel;
}

function emptyArtifact(docType: StatementDocType, filename: string): StatementExtraction {
  return { docType, filename, meta: {}, rows: [], reconciliation: { ok: true, issues: [] } };
}

export async function classifyStatement(file: StatementSourceFile, filePart: FilePart, model: LanguageModel, abortSignal?: AbortSignal): Promise<StatementDocType> {
  const answer = await askStructured({
    model,
    system: classificationInstructions,
    text: `Classify this document. Filename: ${file.filename}`,
    filePart,
    schema: classificationSchema,
    schemaName: 'docType',
    schemaDescription: 'Document classification',
    abortSignal,
  });
  const label = answer !== null && typeof answer === 'object' ? (answer as { result?: unknown }).result : undefined;
  return correctClassification(label, file.filename);
}

export async function extractStatement(file: StatementSourceFile, options: ExtractOptions = {}): Promise<StatementExtraction> {
  const { abortSignal } = options;
  const model = options.model ?? (await platformImageModel());
  const filePart = statementFilePart(file);
  const docType = await classifyStatement(file, filePart, model, abortSignal);
  if (!isStatementType(docType)) return emptyArtifact(docType, file.filename);

  const card = docType === 'credit_card_statement';
  const system = extractionInstructions(docType);
  const schema = pageSchema();
  const opening = card ? 'Extract the next credit card statement transactions.' : 'Extract the next bank statement transactions.';
  const gathered = new RowGatherer();
  let meta: StatementMeta | null = null;
  let last: PageRow | null = null;
  let incomplete: IncompleteExtraction | undefined;

  for (let page = 1; page <= maxPages; page += 1) {
    let answer: PageAnswer | null;
    try {
      answer = readPage(
        await askStructured({
          model,
          system,
          text: `${opening}\n${positionHint(last)}`,
          filePart,
          schema,
          schemaName: card ? 'creditCardStatementPage' : 'bankStatementPage',
          schemaDescription: card ? 'One page of extracted credit card statement rows' : 'One page of extracted bank statement rows',
          abortSignal,
        }),
      );
    } catch (failure) {
      if (page === 1 || abortSignal?.aborted) throw failure;
      incomplete = { afterPage: page - 1, reason: errorText(failure) };
      break;
    }
    if (answer === null) {
      if (page === 1) throw new Error(noStructuredOutputText);
      incomplete = { afterPage: page - 1, reason: 'the model returned no readable page' };
      break;
    }
    meta = mergeMeta(meta, answer.meta);
    const added = gathered.addPage(answer.rows);
    if (answer.rows.length > 0) last = answer.rows[answer.rows.length - 1];
    if (added === 0 || (!answer.hasMore && answer.rows.length < pageSize)) break;
    if (page === maxPages) incomplete = { afterPage: maxPages, reason: `the statement has more than ${maxPages} pages of transactions` };
  }

  const kept = gathered.rows.filter((row) => !isBalanceLine(row.narration));
  const finalMeta = meta ?? {};
  const reconciliation = reconcile(kept, finalMeta, docType);
  const flagged = new Set(reconciliation.issues.map((issue) => issue.rowIndex));
  const rows: StatementRow[] = kept.map((row, index) => ({
    id: newUuidV4(),
    date: row.date.trim(),
    narration: row.narration.trim(),
    amount: Math.abs(row.amount),
    direction: row.direction,
    closingBalance: row.closingBalance,
    flagged: flagged.has(index),
    counterpartyLedger: null,
  }));
  return { docType, filename: file.filename, meta: finalMeta, rows, reconciliation, ...(incomplete ? { incomplete } : {}) };
}

// ---- The CSV and the stored record -----------------------------------------------------------

const trimmedOrEmpty = (value: string | null | undefined) => (value ?? '').trim();

// The artifact's rows as the statement CSV's eight texts.
export function statementCsvRows(artifact: StatementExtraction): string[][] {
  const company = trimmedOrEmpty(artifact.company);
  const bankLedger = trimmedOrEmpty(artifact.bankLedger);
  return artifact.rows.map((row) => [
    row.date,
    row.narration,
    String(row.amount),
    row.direction,
    row.closingBalance === null || row.closingBalance === undefined ? '' : String(row.closingBalance),
    trimmedOrEmpty(row.counterpartyLedger),
    company,
    bankLedger,
  ]);
}

// A file name without its last extension.
export function fileStem(filename: string): string {
  const dot = filename.lastIndexOf('.');
  return dot > 0 ? filename.slice(0, dot) : filename;
}

async function writeArtifact(artifact: StatementExtraction, stem: string | null, destPath: string | null): Promise<StatementExtraction> {
  const written = await invokeCommand<{ path: string }>('write_statement_csv', {
    ...(stem ? { filename: stem } : {}),
    rows: statementCsvRows(artifact),
    destPath,
  });
  const saved: StatementExtraction = { ...artifact, csvPath: written.path };
  const company = trimmedOrEmpty(artifact.company);
  if (company === '' && !artifact.documentId) return saved;
  const record = await saveStatement({
    documentId: artifact.documentId ?? null,
    company,
    filename: artifact.filename || stem || null,
    csvPath: written.path,
    extractionJson: JSON.stringify(saved),
    docType: artifact.docType,
  });
  if (!artifact.documentId && record?.id) saved.documentId = record.id;
  return saved;
}

// Writes a new CSV and records the statement with its document.
export function saveStatementArtifact(artifact: StatementExtraction, stem?: string | null): Promise<StatementExtraction> {
  return writeArtifact(artifact, stem ?? null, artifact.csvPath ?? null);
}

// Rewrites the artifact's own CSV and record with its current mapping.
export async function resaveStatementArtifact(artifact: StatementExtraction): Promise<StatementExtraction> {
  if (!artifact.csvPath) throw new Error(noCsvPathText);
  return writeArtifact(artifact, null, artifact.csvPath);
}

// The saved statement of a stored document, or null.
export async function openStatementFromDocument(document: Pick<DocumentRecord, 'id' | 'company' | 'filename'>): Promise<StatementExtraction | null> {
  const record = await getStatement(document.id);
  if (!record?.extractionJson) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(record.extractionJson);
  } catch {
    return null;
  }
  if (!isStatementArtifact(parsed) || !isStatementType(parsed.docType) || parsed.rows.length === 0) return null;
  return {
    ...parsed,
    documentId: document.id,
    csvPath: record.csvPath || parsed.csvPath,
    company: trimmedOrEmpty(parsed.company) || document.company,
    filename: parsed.filename || document.filename,
  };
}

// Reads a stored document's file, extracts its statement and saves it.
export async function extractStatementFromDocument(
  document: Pick<DocumentRecord, 'id' | 'company' | 'filename' | 'mediaType'>,
  options: ExtractOptions = {},
): Promise<StatementExtraction> {
  const content = await readDocumentBase64(document.id);
  if (!content) throw new Error(unreadableDocumentText);
  const artifact = await extractStatement({ filename: document.filename, mediaType: document.mediaType, dataBase64: content, documentId: document.id }, options);
  if (!isStatementType(artifact.docType) || artifact.rows.length === 0) {
    throw new Error(`This file was classified as ${artifact.docType}. Statement mapping needs a bank or credit-card statement.`);
  }
  return saveStatementArtifact({ ...artifact, company: document.company, documentId: document.id, bankLedger: null }, fileStem(document.filename));
}

// ---- What the tools return -------------------------------------------------------------------

export function summarizeStatement(artifact: StatementExtraction) {
  const kind = accountKindOf(artifact);
  const mapped = artifact.rows.filter((row) => trimmedOrEmpty(row.counterpartyLedger) !== '');
  const postable = artifact.rows.filter((row) => isPostable(row, kind));
  const bankLedger = artifact.bankLedger ?? null;
  return {
    docType: artifact.docType,
    filename: artifact.filename,
    company: artifact.company ?? null,
    bankLedger,
    csvPath: artifact.csvPath ?? null,
    rowCount: artifact.rows.length,
    mappedCount: mapped.length,
    unmappedCount: artifact.rows.length - mapped.length,
    skippedDuplicateCount: artifact.rows.filter(isAlreadyInTally).length,
    postableCount: postable.length,
    readyToPost: trimmedOrEmpty(bankLedger) !== '' && postable.length > 0,
    meta: artifact.meta,
    reconciliation: artifact.reconciliation,
    ...(artifact.incomplete ? { incomplete: artifact.incomplete } : {}),
    rows: artifact.rows.map((row) => ({
      rowId: row.id,
      date: row.date,
      narration: row.narration,
      amount: row.amount,
      direction: row.direction,
      closingBalance: row.closingBalance,
      counterpartyLedger: row.counterpartyLedger,
      flagged: row.flagged,
      postStatus: row.postStatus ?? null,
      alreadyInTally: isAlreadyInTally(row),
      postDespiteDuplicate: row.postDespiteDuplicate === true,
      duplicateOf: row.duplicateOf ?? null,
    })),
    postableRows: postable.map((row) => ({ rowId: row.id, date: row.date, narration: row.narration, amount: row.amount, direction: row.direction, counterpartyLedger: row.counterpartyLedger })),
  };
}

export type StatementSummary = ReturnType<typeof summarizeStatement>;

