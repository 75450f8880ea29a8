// The suggestion run behind "Auto-suggest" and "Auto-suggest with Vercel Gateway": open
// bills, then earlier vouchers, then the model for the rows still open, each stage taking
// only what the ones before left. Suggestions are handed to the panel as they arrive; the
// run's abort signal (the panel closed or another statement opened) stops it and drops
// whatever would still arrive.
import { createOpenAICompatible } from '@ai-sdk/openai-compatible';
import { jsonSchema, type LanguageModel, NoObjectGeneratedError, streamObject } from 'ai';
import type { StatementRow } from './statement-artifact';
import type { TransactionRow } from '../documents/voucher-matching';
import { invokeCommand } from '../frame/bridge';
import { plainMoneyText } from '../frame/money';
import { freshAccessToken, raiseSignInRequired, signedInSession } from '../frame/platform';
import { cutText, errorText } from '../frame/text';
import { runInSlices } from '../frame/page-slices';
import { earlierVoucherSteps, openBillSuggestions, type Suggestion, type SupplierOpenBills } from './counterparty-stages';
import { dayNumberToCompact, compactDayNumber } from '../frame/dates';
import type { LedgerDto } from './statement-matching';

export type SuggestRoute = 'platform' | 'gateway';
export const fallbackReason = 'No close ledger match — using Suspense';
export const matchedFromNarration = 'Matched from narration';
export const parseFailurePrefix = 'Could not parse suggestion JSON: ';
export const batchSize = 5;
export const batchesInFlight = 4;

// ---- The gateway client ----------------------------------------------------------------------

const gatewayName = 'vercel-ai-gateway';

// The fetch of the gateway client: a fresh token on every request; 401 raises the sign-in
// signal; any other failing answer is logged with its first 800 characters.
export function gatewayFetch(): typeof fetch {
  return async (input, init) => {
    const token = await freshAccessToken();
    const headers = new Headers(init?.headers);
    headers.set('Authorization', `Bearer ${token}`);
    const response = await fetch(input, { ...init, headers });
    if (response.status === 401) raiseSignInRequired();
    else if (!response.ok) {
      const address = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      const body = await response
        .clone()
        .text()
        .catch(() => '');
      console.error('[vercel-gateway] upstream error', { address, status: response.status, body: cutText(body, 800) });
    }
    return response;
  };
}

export async function gatewayModel(): Promise<LanguageModel> {
  const session = await signedInSession();
  const apiOrigin = session.apiOrigin.replace(/\/+$/, '');
  const provider = createOpenAICompatible({
    name: gatewayName,
    baseURL: `${apiOrigin}/api/sablewick/vercel-gateway`,
    fetch: gatewayFetch(),
    supportsStructuredOutputs: true,
    includeUsage: false,
  });
  return provider.chatModel('sablewick');
}

async function routeModel(route: SuggestRoute): Promise<LanguageModel> {
  if (route === 'gateway') return gatewayModel();
  const { platformTextModel } = await import('../frame/platform-model');
  return platformTextModel();
}

// ---- Stage 3's request -----------------------------------------------------------------------

export function suggestionSystemText(cardMode: boolean): string {
  const last = cardMode
    ? 'Credit-card charges (DR only): map to expense ledgers. Credits are reconciled separately and are not in this list.'
    : 'Bank rows: match parties/vendors/salary/rent/tax/charges as usual.';
  return [
    'Map each transaction to one Tally ledger. Reply ONLY with the structured array — no step-by-step analysis.',
    'Rules: ledgerName must be an exact candidate name or null; prefer null over a weak guess; one element per input id.',
    'Include reason: one short phrase citing a cue from the narration (e.g. "UPI to ACME matches ACME Pvt Ltd").',
    last,
  ].join('\n');
}

export function suggestionUserText(candidates: readonly LedgerDto[], rows: readonly Pick<StatementRow, 'id' | 'narration' | 'direction' | 'amount'>[]): string {
  const ledgerLines = candidates.map((ledger) => `- ${ledger.name}${(ledger.parent ?? '').trim() ? ` (parent: ${(ledger.parent ?? '').trim()})` : ''}`);
  const rowLines = rows.map((row) => `- id=${row.id} | ${row.direction.toUpperCase()} ${plainNumber(row.amount)} | ${row.narration}`);
  return ['Candidate ledgers:', ...ledgerLines, '', `Transactions (${rows.length}):`, ...rowLines].join('\n');
}

// The amount as a plain number: rounded to cents, no trailing zeros.
const plainNumber = (amount: number) => String(Number(plainMoneyText(amount)));

const elementSchema = {
  type: 'object',
  properties: {
    rowId: { type: 'string', description: 'Transaction id from the input list' },
    ledgerName: { type: ['string', 'null'], description: 'Exact ledger name from the candidate list, or null if no match' },
    reason: {
      type: ['string', 'null'],
      description: 'One short phrase explaining the pick, citing a cue from the narration (merchant, UPI name, etc.). If ledgerName is null, say why.',
    },
  },
  required: ['rowId', 'ledgerName'],
  additionalProperties: false,
} as const;

export function fallbackLedger(candidates: readonly LedgerDto[]): string | null {
  const exact = candidates.find((ledger) => ledger.name.trim().toLowerCase() === 'suspense');
  return (exact ?? candidates.find((ledger) => ledger.name.toLowerCase().includes('suspense')))?.name ?? null;
}

// An answer's elements read by hand: a code fence removed, a list or {elements: list}.
export function parseSuggestionText(text: string): unknown[] {
  const fenced = /^\s*```(?:json)?\s*([\s\S]*?)\s*```\s*$/i.exec(text);
  const body = fenced ? fenced[1]! : text;
  const failed = () => new Error(`${parseFailurePrefix}${cutText(text, 400)}`);
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    throw failed();
  }
  const list = Array.isArray(parsed) ? parsed : (parsed as { elements?: unknown } | null)?.elements;
  if (Array.isArray(list) && list.every((entry) => entry !== null && typeof entry === 'object')) return list;
  throw failed();
}

// One element as the run accepts it; null for an element of another row or of no shape.
export function mergeElement(value: unknown, sent: ReadonlySet<string>, candidates: ReadonlySet<string>, fallback: string | null): Suggestion | null {
  if (value === null || typeof value !== 'object') return null;
  const element = value as { rowId?: unknown; ledgerName?: unknown; reason?: unknown };
  if (typeof element.rowId !== 'string' || !sent.has(element.rowId)) return null;
  const named = typeof element.ledgerName === 'string' && candidates.has(element.ledgerName);
  if (!named) return { rowId: element.rowId, ledgerName: fallback, reason: fallback === null ? null : fallbackReason };
  const reason = typeof element.reason === 'string' ? element.reason.trim() : '';
  return { rowId: element.rowId, ledgerName: element.ledgerName as string, reason: reason || matchedFromNarration };
}

export interface ModelStageInput {
  model: LanguageModel;
  rows: readonly StatementRow[];
  candidates: readonly LedgerDto[];
  cardMode: boolean;
  abortSignal?: AbortSignal;
  accept(suggestions: Suggestion[]): void;
}

// Stage 3: batches of 5, four in flight. The first failing batch's error is the stage's;
// the other workers go on. Rows of completed batches the model left out get the fallback.
export async function modelStage(input: ModelStageInput): Promise<void> {
  const rows = input.cardMode ? input.rows.filter((row) => row.direction === 'dr') : [...input.rows];
  const candidates = new Set(input.candidates.map((ledger) => ledger.name));
  const fallback = fallbackLedger(input.candidates);
  const sent = new Set(rows.map((row) => row.id));
  const merged = new Map<string, Suggestion>();
  const completed = new Set<string>();
  const take = (values: readonly unknown[]) => {
    const accepted = values.map((value) => mergeElement(value, sent, candidates, fallback)).filter((entry): entry is Suggestion => entry !== null);
    if (accepted.length === 0) return;
    for (const entry of accepted) merged.set(entry.rowId, entry);
    input.accept(accepted);
  };
  const batches: StatementRow[][] = [];
  for (let start = 0; start < rows.length; start += batchSize) batches.push(rows.slice(start, start + batchSize));
  let next = 0;
  let firstError: unknown = null;
  const system = suggestionSystemText(input.cardMode);
  const worker = async () => {
    while (next < batches.length) {
      const batch = batches[next]!;
      next += 1;
      try {
        await runBatch(batch);
        for (const row of batch) completed.add(row.id);
      } catch (failure) {
        if (firstError === null) firstError = failure;
      }
    }
  };
  const runBatch = async (batch: readonly StatementRow[]) => {
    try {
      const result = streamObject({
        model: input.model,
        output: 'array',
        schema: jsonSchema(elementSchema as never),
        schemaName: 'counterpartySuggestions',
        schemaDescription: 'Array of { rowId, ledgerName, reason } suggestions for each transaction',
        system,
        prompt: suggestionUserText(input.candidates, batch),
        temperature: 0,
        maxRetries: 1,
        abortSignal: input.abortSignal,
        onError: () => {},
      });
      for await (const element of result.elementStream) take([element]);
      take(await result.object);
    } catch (failure) {
      if (NoObjectGeneratedError.isInstance(failure) && typeof failure.text === 'string' && failure.text.trim() !== '') {
        take(parseSuggestionText(failure.text));
        return;
      }
      throw failure;
    }
  };
  await Promise.all(Array.from({ length: Math.min(batchesInFlight, batches.length) }, worker));
  if (input.abortSignal?.aborted) return;
  if (fallback !== null) {
    for (const row of rows) {
      if (completed.has(row.id) && !merged.has(row.id)) merged.set(row.id, { rowId: row.id, ledgerName: fallback, reason: fallbackReason });
    }
  }
  input.accept([...merged.values()]);
  if (firstError !== null) throw firstError;
}

// ---- The run ---------------------------------------------------------------------------------

export interface SuggestionRunInput {
  route: SuggestRoute;
  company: string | null;
  accountLedger: string;
  rows: readonly StatementRow[];
  candidates: readonly LedgerDto[];
  cardMode: boolean;
  bankLedgers: ReadonlySet<string>;
  abortSignal: AbortSignal;
  // The accepted suggestions so far, row id to suggestion, after each merge.
  onAccepted(accepted: ReadonlyMap<string, Suggestion>): void;
  today?: Date;
}

function localToday(today: Date): string {
  const pad = (value: number, width: number) => String(value).padStart(width, '0');
  return `${pad(today.getFullYear(), 4)}${pad(today.getMonth() + 1, 2)}${pad(today.getDate(), 2)}`;
}

async function earlierVouchers(input: SuggestionRunInput): Promise<TransactionRow[] | null> {
  const dated = input.rows.map((row) => row.date).filter((date) => date.length === 8 && compactDayNumber(date) !== null);
  if (dated.length === 0) return null;
  const earliest = Math.min(...dated.map((date) => compactDayNumber(date)!));
  const latest = dated.reduce((a, b) => (a > b ? a : b));
  const today = localToday(input.today ?? new Date());
  try {
    return await invokeCommand<TransactionRow[]>('tally_get_ledger_transactions', {
      company: input.company,
      ledger: input.accountLedger,
      from: dayNumberToCompact(earliest - 425),
      to: today > latest ? today : latest,
    });
  } catch (failure) {
    console.warn('[suggest] earlier vouchers could not be read', errorText(failure));
    return null;
  }
}

async function openPayables(company: string | null): Promise<SupplierOpenBills[]> {
  if (!company) return [];
  try {
    return await invokeCommand<SupplierOpenBills[]>('tally_open_payables', { company });
  } catch (failure) {
    console.warn('[suggest] open payables could not be read', errorText(failure));
    return [];
  }
}

// The whole run; fails with stage 3's error (the suggestions accepted before it stay).
export async function runSuggestion(input: SuggestionRunInput): Promise<void> {
  const accepted = new Map<string, Suggestion>();
  const account = input.accountLedger.trim().toLowerCase();
  const accept = (list: readonly Suggestion[]) => {
    if (input.abortSignal.aborted) return;
    for (const entry of list) {
      const ledger = (entry.ledgerName ?? '').trim();
      if (ledger === '' || ledger.toLowerCase() === account) continue;
      accepted.set(entry.rowId, { rowId: entry.rowId, ledgerName: entry.ledgerName, reason: (entry.reason ?? '').trim() || null });
    }
    input.onAccepted(new Map(accepted));
  };
  if (input.rows.length === 0) return;
  const names = input.candidates.map((ledger) => ledger.name);
  const open = () => input.rows.filter((row) => !accepted.has(row.id));
  accept(openBillSuggestions(input.rows, await openPayables(input.company), names));
  if (input.abortSignal.aborted) return;
  const vouchers = await earlierVouchers(input);
  if (input.abortSignal.aborted) return;
  if (vouchers) {
    // A large statement against a long ledger takes a while: worked out in slices, the
    // page keeps answering meanwhile.
    const earlier = await runInSlices(earlierVoucherSteps(open(), vouchers, { cardMode: input.cardMode, bankLedgers: input.bankLedgers, candidates: names }), { signal: input.abortSignal });
    if (earlier === null) return;
    accept(earlier);
  }
  const left = open();
  if (left.length === 0 || input.abortSignal.aborted) return;
  const model = await routeModel(input.route);
  await modelStage({ model, rows: left, candidates: input.candidates, cardMode: input.cardMode, abortSignal: input.abortSignal, accept });
}
