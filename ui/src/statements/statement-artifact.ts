// The statement artifact: the rows a statement was read into, with what the card, the tools
// and the pages ask of it. Kept apart from the reading itself so that showing a stored
// artifact loads none of the model client.

export type StatementDocType = 'bank_statement' | 'credit_card_statement' | 'invoice' | 'other';
export type Direction = 'cr' | 'dr';

export const statementDocTypes: readonly StatementDocType[] = ['bank_statement', 'credit_card_statement', 'invoice', 'other'];
const statementKinds = new Set<string>(['bank_statement', 'credit_card_statement']);

export interface StatementSourceFile {
  filename: string;
  mediaType: string;
  dataBase64: string;
  documentId?: string | null;
}

export interface StatementMeta {
  bankName?: string;
  accountNumber?: string;
  currency?: string;
  openingBalance?: number;
  closingBalance?: number;
}

export interface StatementRow {
  id: string;
  date: string;
  narration: string;
  amount: number;
  direction: Direction;
  closingBalance: number | null;
  flagged: boolean;
  counterpartyLedger: string | null;
  duplicateOf?: unknown;
  postDespiteDuplicate?: boolean;
  postStatus?: 'ok' | 'error';
  postMessage?: string;
}

export interface ReconciliationIssue {
  rowIndex: number;
  expected: number;
  got: number;
  kind: 'running_balance_mismatch' | 'total_balance_mismatch';
}

export interface Reconciliation {
  ok: boolean;
  issues: ReconciliationIssue[];
}

// Where the reading stopped before the statement's end.
export interface IncompleteExtraction {
  afterPage: number;
  reason: string;
}

export interface StatementExtraction {
  docType: StatementDocType;
  filename: string;
  meta: StatementMeta;
  rows: StatementRow[];
  reconciliation: Reconciliation;
  incomplete?: IncompleteExtraction;
  company?: string;
  bankLedger?: string | null;
  documentId?: string;
  csvPath?: string;
}



// ---- Predicates ------------------------------------------------------------------------------

export function isStatementType(docType: unknown): docType is 'bank_statement' | 'credit_card_statement' {
  return typeof docType === 'string' && statementKinds.has(docType);
}

// The shape every artifact read back from a chat or a document must have.
export function isStatementArtifact(value: unknown): value is StatementExtraction {
  if (value === null || typeof value !== 'object') return false;
  const entry = value as Record<string, unknown>;
  return statementDocTypes.includes(entry.docType as StatementDocType) && Array.isArray(entry.rows) && entry.reconciliation !== null && typeof entry.reconciliation === 'object';
}

export type AccountKind = 'bank' | 'credit_card';

export function accountKindOf(artifact: Pick<StatementExtraction, 'docType'>): AccountKind {
  return artifact.docType === 'credit_card_statement' ? 'credit_card' : 'bank';
}

export function isAlreadyInTally(row: StatementRow): boolean {
  return row.duplicateOf !== undefined && row.duplicateOf !== null && row.postDespiteDuplicate !== true;
}

export function isPostable(row: StatementRow, kind: AccountKind): boolean {
  if (kind === 'credit_card' && row.direction !== 'dr') return false;
  return (row.counterpartyLedger ?? '').trim() !== '' && row.postStatus !== 'ok' && !isAlreadyInTally(row);
}

// The line an early stop adds to the tool's message and the card.
export function incompleteText(incomplete: IncompleteExtraction): string {
  return `Extraction stopped after page ${incomplete.afterPage}: ${incomplete.reason}. Later rows may be missing.`;
}
