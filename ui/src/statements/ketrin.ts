// The Ketrin evaluation: one classification request per statement row through the
// platform's gateway evaluation endpoint, three in flight, each picking one ledger from the
// chart (or "none"). The dialog shows the log and the results; nothing here touches React.
import type { AccountKind, StatementRow } from './statement-artifact';
import { platformFetch } from '../frame/platform';
import { cutText, errorText } from '../frame/text';
import type { GroupDto, LedgerDto } from './statement-matching';

export const evaluatePath = '/api/sablewick/vercel-gateway/evaluate';
export const maxOptions = 254;
export const ketrinWorkers = 3;

export type Flow = 'incoming' | 'outgoing';
export type Nature = 'income' | 'expense' | 'liability' | 'asset' | string;

const lower = (text: string | null | undefined) => (text ?? '').trim().toLowerCase();

// ---- Natures, options and keys --------------------------------------------------------------

export function ledgerNature(ledger: LedgerDto, groups: readonly GroupDto[]): Nature | null {
  const parent = lower(ledger.parent);
  if (parent === '') return null;
  const group = groups.find((entry) => lower(entry.name) === parent && lower(entry.nature) !== '');
  if (group) return lower(group.nature);
  if (parent.includes('expense') || parent.includes('purchase')) return 'expense';
  if (parent.includes('income') || parent.includes('sales')) return 'income';
  return null;
}

export function optionDescription(ledger: LedgerDto, nature: Nature | null): string {
  const parent = (ledger.parent ?? '').trim() || 'none';
  const head = `${ledger.name} (parent: ${parent}`;
  switch (nature) {
    case 'income':
      return `${head}; income). Use for money received — remittances, customer collections, consulting, export, sales, other income.`;
    case 'expense':
      return `${head}; expense). Use for money we paid.`;
    case 'liability':
      return `${head}; liability). Loan received, tax, or party credit. Not operating income.`;
    case 'asset':
      return `${head}; asset). Deposit, receivable, or inter-bank movement.`;
    default:
      return `${head}).`;
  }
}

export const noneDescription: Record<Flow, string> = {
  incoming: 'Last resort only. Do not use for ordinary NEFT/NRE/IMPS/UPI remittances or unnamed bank credits — those belong on an income or party ledger.',
  outgoing: 'Last resort only. Do not use just because the narration is a bank reference rather than a ledger name.',
};

// The option key of a ledger name: runs of other characters than letters, digits and "_"
// become "_", the ends trimmed of "_", at most 80 characters, "item" when empty.
export function baseKey(name: string): string {
  const key = name.trim().replace(/[^\p{L}\p{N}_]+/gu, '_').replace(/^_+|_+$/g, '').slice(0, 80);
  return key === '' ? 'item' : key;
}

const narrationWords = (narration: string) => narration.toLowerCase().split(/[^a-z0-9]+/).filter((word) => word.length >= 3);

export interface KetrinOptions {
  criteria: Record<string, string>;
  ledgerOfKey: Map<string, string>;
  shortlisted: boolean;
  count: number;
}

// The options of one row: at most 254 candidates (the most narration hits, ties in order),
// each under a free key, then "none".
// A candidate may carry its key base and description already made (a run makes them once
// for every row).
export interface KetrinCandidate {
  ledger: LedgerDto;
  nature: Nature | null;
  base?: string;
  description?: string;
}

export function ketrinOptions(candidates: readonly KetrinCandidate[], narration: string, flow: Flow): KetrinOptions {
  let kept = [...candidates];
  const shortlisted = kept.length > maxOptions;
  if (shortlisted) {
    const words = narrationWords(narration);
    const hits = (name: string) => {
      const text = name.toLowerCase();
      return words.filter((word) => text.includes(word)).length;
    };
    kept = kept
      .map((entry, index) => ({ entry, index, hits: hits(entry.ledger.name) }))
      .sort((a, b) => b.hits - a.hits || a.index - b.index)
      .slice(0, maxOptions)
      .sort((a, b) => a.index - b.index)
      .map(({ entry }) => entry);
  }
  const criteria: Record<string, string> = {};
  const ledgerOfKey = new Map<string, string>();
  for (const { ledger, nature, base = baseKey(ledger.name), description } of kept) {
    let key = base;
    for (let suffix = 2; key === 'none' || key in criteria; suffix += 1) key = `${base}_${suffix}`;
    criteria[key] = description ?? optionDescription(ledger, nature);
    ledgerOfKey.set(key, ledger.name);
  }
  criteria.none = noneDescription[flow];
  return { criteria, ledgerOfKey, shortlisted, count: kept.length + 1 };
}

// ---- The request ----------------------------------------------------------------------------

const flowMeaning: Record<AccountKind, Record<Flow, string>> = {
  credit_card: {
    incoming: 'Money is coming onto this card (payment, refund, or credit). Not a purchase.',
    outgoing: 'Money is leaving this card (purchase or charge). Not income or a receipt.',
  },
  bank: {
    incoming: 'Bank credit: money arrived. This is a receipt — income, a customer/party who paid us, or a liability received. Not an expense.',
    outgoing: 'Bank debit: money left. This is a payment — expense, a party we paid, or an asset we acquired. Not income.',
  },
};

const classificationHint: Record<Flow, string> = {
  incoming: 'Receipt. Prefer consulting/export/sales/other income or the payer party. Bank rails (NEFT/NRE/IMPS/UPI) are not a reason to abstain.',
  outgoing: 'Payment. Prefer the expense or party we paid.',
};

const instructions: Record<Flow, string> = {
  incoming:
    'Incoming bank credit. Treat NEFT/NRE/IMPS/UPI/INDB plus a payer name as a receipt, even when the ledger name is not in the narration. Prefer an income ledger (consulting, export, sales, other income) or the party who paid us. Pick none only if every listed ledger is clearly wrong — not because the text looks like a bank reference.',
  outgoing: 'Outgoing bank debit. Pick the expense, party, or asset we paid. Bank rails are not ledger names. Pick none only if every listed ledger is clearly wrong.',
};

export const flowOf = (row: Pick<StatementRow, 'direction'>): Flow => (row.direction === 'cr' ? 'incoming' : 'outgoing');

export function ketrinRequest(row: StatementRow, accountKind: AccountKind, criteria: Record<string, string>) {
  const flow = flowOf(row);
  return {
    state: {
      date: row.date,
      narration: row.narration,
      amount: row.amount,
      direction: row.direction,
      flow,
      flowMeaning: flowMeaning[accountKind][flow],
      accountKind,
      classificationHint: classificationHint[flow],
    },
    questions: { ledger: { type: 'choice', instructions: instructions[flow], criteria } },
  };
}

export interface KetrinAnswer {
  answers?: { ledger?: { type?: string; choice?: string; probabilities?: Record<string, number> } };
  durationMs?: number;
  usage?: { inputTokens?: number };
}

// One evaluation; a failing answer fails with its error.message, else its first 400
// characters, else "Ketrin evaluate failed ({status})".
export async function evaluateKetrin(request: unknown, abortSignal?: AbortSignal): Promise<KetrinAnswer> {
  const response = await platformFetch(evaluatePath, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(request),
    signal: abortSignal,
  });
  if (response.ok) return (await response.json()) as KetrinAnswer;
  const text = await response.text().catch(() => '');
  let message: unknown;
  try {
    message = (JSON.parse(text) as { error?: { message?: unknown } })?.error?.message;
  } catch {
    message = undefined;
  }
  if (typeof message === 'string' && message !== '') throw new Error(message);
  throw new Error(text !== '' ? cutText(text, 400) : `Ketrin evaluate failed (${response.status})`);
}

// ---- The run --------------------------------------------------------------------------------

export interface KetrinPick {
  choice: string | null;
  label: string | null;
  probability: number | null;
  confidence: number | null;
  probabilities: Record<string, number>;
  durationMs: number | null;
  inputTokens: number;
  optionCount: number;
  shortlisted: boolean;
}

export type KetrinStatus = 'pending' | 'running' | 'done' | 'error' | 'aborted';

export interface KetrinResult {
  rowId: string;
  status: KetrinStatus;
  error: string | null;
  tallyLedger: string | null;
  pick: KetrinPick | null;
}

export type Tone = 'info' | 'muted' | 'ok' | 'warn' | 'err';

export interface LogLine {
  id: number;
  time: number;
  tone: Tone;
  text: string;
  sensitive: string | null;
  rowId: string | null;
  search: string;
}

export function tallyLedgerOf(row: StatementRow): string | null {
  const contra = (row.duplicateOf as { contraLedger?: unknown } | null | undefined)?.contraLedger;
  const text = (typeof contra === 'string' ? contra.trim() : '') || (row.counterpartyLedger ?? '').trim();
  return text || null;
}

export function suspenseFallback(candidates: readonly LedgerDto[], rows: readonly StatementRow[]): string {
  const exact = candidates.find((ledger) => lower(ledger.name) === 'suspense');
  const named = exact ?? candidates.find((ledger) => lower(ledger.name).includes('suspense'));
  if (named) return named.name;
  return rows.map(tallyLedgerOf).find((name) => name !== null && name.toLowerCase().includes('suspense')) ?? 'Suspense';
}

const percent = (value: number | null) => (value === null ? '—' : `${Math.round(value * 100)}%`);

// A key no option has counts as "none": the row takes the suspense fallback.
export function readPick(answer: KetrinAnswer, options: KetrinOptions): KetrinPick {
  const ledger = answer.answers?.ledger;
  const base = { probabilities: ledger?.probabilities ?? {}, durationMs: answer.durationMs ?? null, inputTokens: answer.usage?.inputTokens ?? 0, optionCount: options.count, shortlisted: options.shortlisted };
  if (!ledger || typeof ledger.choice !== 'string') return { ...base, choice: null, label: null, probability: null, confidence: null };
  const probability = typeof ledger.probabilities?.[ledger.choice] === 'number' ? ledger.probabilities[ledger.choice]! : null;
  const known = options.ledgerOfKey.get(ledger.choice);
  if (ledger.choice !== 'none' && known === undefined) console.warn('[ketrin] answer named an unknown option; using the suspense fallback', ledger.choice);
  return { ...base, choice: known === undefined ? 'none' : ledger.choice, label: known ?? null, probability, confidence: probability };
}

export interface KetrinRunInput {
  rows: readonly StatementRow[];
  candidates: readonly LedgerDto[];
  groups: readonly GroupDto[];
  accountKind: AccountKind;
  abortSignal: AbortSignal;
  onResult(result: KetrinResult): void;
  onLog(line: Omit<LogLine, 'id' | 'time' | 'search'>): void;
  evaluate?: typeof evaluateKetrin;
}

export async function runKetrin(input: KetrinRunInput): Promise<void> {
  const evaluate = input.evaluate ?? evaluateKetrin;
  const fallback = suspenseFallback(input.candidates, input.rows);
  const natured = input.candidates.map((ledger): KetrinCandidate => {
    const nature = ledgerNature(ledger, input.groups);
    return { ledger, nature, base: baseKey(ledger.name), description: optionDescription(ledger, nature) };
  });
  // Money received never goes to an expense ledger, money paid never to an income one.
  const byFlow: Record<Flow, KetrinCandidate[]> = { incoming: natured.filter((entry) => entry.nature !== 'expense'), outgoing: natured.filter((entry) => entry.nature !== 'income') };
  const total = input.rows.length;
  let done = 0;
  let errors = 0;
  const log = (tone: Tone, text: string, sensitive: string | null = null, rowId: string | null = null) => input.onLog({ tone, text, sensitive, rowId });
  log('info', `RUN    ${total} extracted transaction(s)`);
  let next = 0;
  const one = async (row: StatementRow, index: number) => {
    const tallyLedger = tallyLedgerOf(row);
    const result = (status: KetrinStatus, pick: KetrinPick | null = null, error: string | null = null) => input.onResult({ rowId: row.id, status, error, tallyLedger, pick });
    if (input.abortSignal.aborted) return result('aborted');
    result('running');
    log('muted', `ROW    ${String(index + 1).padStart(2, '0')}/${total}  `, row.narration, row.id);
    const flow = flowOf(row);
    const candidates = byFlow[flow];
    if (candidates.length === 0) {
      done += 1;
      log('ok', `DONE   ${fallback}`, null, row.id);
      return result('done', { choice: 'none', label: fallback, probability: null, confidence: null, probabilities: {}, durationMs: null, inputTokens: 0, optionCount: 1, shortlisted: false });
    }
    const options = ketrinOptions(candidates, row.narration, flow);
    log('info', `LEDGER →  ${flow}  ${options.count} options${options.shortlisted ? ' (shortlisted)' : ''}`, null, row.id);
    try {
      const answer = await evaluate(ketrinRequest(row, input.accountKind, options.criteria), input.abortSignal);
      const pick = readPick(answer, options);
      log(pick.label ? 'ok' : 'warn', `LEDGER ←  ${pick.label ?? 'none'}  ${percent(pick.probability)}  ${pick.durationMs ?? 0}ms  in=${pick.inputTokens}`, null, row.id);
      const label = pick.label && pick.label.toLowerCase() !== 'none' && pick.choice !== 'none' ? pick.label : fallback;
      done += 1;
      log('ok', `DONE   ${label}`, null, row.id);
      return result('done', { ...pick, label });
    } catch (failure) {
      if (input.abortSignal.aborted) return result('aborted');
      errors += 1;
      log('err', 'ERROR  ', errorText(failure), row.id);
      return result('error', null, errorText(failure));
    }
  };
  const worker = async () => {
    while (next < input.rows.length) {
      const index = next;
      next += 1;
      await one(input.rows[index]!, index);
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.min(ketrinWorkers, total) }, worker));
    log(errors > 0 ? 'warn' : 'ok', `END    ${done} done · ${errors} error(s)`);
  } catch (failure) {
    log('err', `ERROR  ${errorText(failure)}`);
  }
}

// The picks Apply hands the panel: every done row's label, else the fallback.
export function ketrinPicks(results: readonly KetrinResult[], fallback: string): { rowId: string; ledgerName: string }[] {
  return results
    .filter((result) => result.status === 'done')
    .map((result) => {
      const label = result.pick?.label ?? '';
      return { rowId: result.rowId, ledgerName: label !== '' && label.toLowerCase() !== 'none' ? label : fallback };
    });
}

export function checkOf(result: KetrinResult): 'match' | 'mismatch' | 'pending' | 'no tally' {
  const pick = lower(result.pick?.label);
  const tally = lower(result.tallyLedger);
  if (pick !== '' && tally !== '') return pick === tally ? 'match' : 'mismatch';
  return tally !== '' ? 'pending' : 'no tally';
}
