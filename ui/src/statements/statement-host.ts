// What a page does for the statement panel it shows (the chat page now, the documents page
// later): it keeps the open statement, saves it again when the panel changes its rows or its
// account ledger, and posts the panel's rows through the confirmation card.
//
// Saves: one in flight per statement; changes made meanwhile are coalesced and the newest
// rows are saved last. A save's answer gives the open statement only its CSV path and
// document id, so edits made during the save are kept.
//
// Posting: never without the card; a second post while one waits is ignored; the vouchers
// go to the statement's company (else the page's), named in the post itself as well as
// selected first, so a company change while the card waits cannot move them.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PostingOptions, PostingOutcome, PostingRowInput, PostVoucherInput, PostVoucherResult, PostVouchersRequest } from './posting-types';
import { isPostedOutcome } from './posting-types';
import { type AccountKind, isPostable, type StatementExtraction, type StatementRow } from './statement-artifact';
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';
import type { LedgerDto } from './statement-matching';

export const saveFailedPrefix = 'Failed to save statement CSV: ';
export const noMappedRowsText = 'No mapped rows to post. Select a counterparty on at least one transaction.';

// What the panel hands its host to post.
export interface PanelPostRequest {
  bankLedger: string;
  rows: StatementRow[];
  ledgers: LedgerDto[];
  accountKind: AccountKind;
}

// The statement a save or an answer belongs to.
export const statementKey = (statement: Pick<StatementExtraction, 'documentId' | 'csvPath' | 'filename'>) => statement.csvPath || statement.documentId || statement.filename;

type SaveFn = (statement: StatementExtraction) => Promise<StatementExtraction>;

async function defaultSave(statement: StatementExtraction): Promise<StatementExtraction> {
  const { resaveStatementArtifact, saveStatementArtifact } = await import('./statement-extraction');
  return statement.csvPath ? resaveStatementArtifact(statement) : saveStatementArtifact(statement);
}

// One save in flight per statement key; a change meanwhile waits, and only the newest
// waiting one is saved.
export function createResaveQueue(options: { save?: SaveFn; onSaved(key: string, saved: Pick<StatementExtraction, 'csvPath' | 'documentId'>): void; onError(text: string): void }) {
  const save = options.save ?? defaultSave;
  const lanes = new Map<string, { waiting: StatementExtraction | null; running: Promise<void> }>();
  const run = async (key: string, statement: StatementExtraction): Promise<void> => {
    try {
      const saved = await save(statement);
      options.onSaved(key, { csvPath: saved.csvPath, documentId: saved.documentId });
    } catch (failure) {
      options.onError(`${saveFailedPrefix}${errorText(failure)}`);
    }
    const lane = lanes.get(key);
    const next = lane?.waiting ?? null;
    if (lane && next) {
      lane.waiting = null;
      // A saved CSV path carries over to the waiting rows (the first save of a statement
      // without one creates it).
      lane.running = run(key, next);
      return lane.running;
    }
    lanes.delete(key);
  };
  return {
    schedule(statement: StatementExtraction): Promise<void> {
      const key = statementKey(statement);
      const lane = lanes.get(key);
      if (lane) {
        lane.waiting = statement;
        return lane.running;
      }
      const entry = { waiting: null as StatementExtraction | null, running: Promise.resolve() };
      lanes.set(key, entry);
      entry.running = run(key, statement);
      return entry.running;
    },
    // Lets a waiting save take the path the running one produced.
    amendWaiting(key: string, change: (statement: StatementExtraction) => StatementExtraction) {
      const lane = lanes.get(key);
      if (lane?.waiting) lane.waiting = change(lane.waiting);
    },
    busy: (key: string) => lanes.has(key),
  };
}

// The rows as `tally_post_vouchers` takes them: only the postable ones, each with its
// counterparty's parent group from the ledger list.
export function postingInputs(request: PanelPostRequest): PostVoucherInput[] {
  const parentOf = new Map(request.ledgers.map((ledger) => [ledger.name, (ledger.parent ?? '').trim() || null]));
  return request.rows
    .filter((row) => isPostable(row, request.accountKind))
    .map((row) => {
      const counterpartyLedger = (row.counterpartyLedger ?? '').trim();
      return {
        rowId: row.id,
        date: row.date,
        bankLedger: request.bankLedger,
        counterpartyLedger,
        amount: row.amount,
        direction: row.direction,
        narration: row.narration,
        counterpartyParent: parentOf.get(counterpartyLedger) ?? null,
        accountKind: request.accountKind,
      };
    });
}

// Posts rows through the confirmation card and answers the outcome.
export type StatementPoster = (rows: readonly PostingRowInput[], bankLedger: string, options: PostingOptions) => Promise<PostingOutcome>;

export interface StatementHostOptions {
  // The open statement as the page holds it now.
  current(): StatementExtraction | null;
  // Replaces the open statement.
  replace(statement: StatementExtraction): void;
  // The page's company when the statement names none (the chat's, else the selected one).
  fallbackCompany: string;
  // The page's card list: the confirmation card and its outcome.
  onPostVouchersPending(request: PostVouchersRequest): void;
  onPostVouchersResult(outcome: PostingOutcome): void;
  // The posted results: marks the rows, saves the statement and closes its review task.
  applyPosting(results: PostVoucherResult[]): void;
  // The post itself: the assistant's, whose review card it shows (`postStatementRows`).
  postRows: StatementPoster;
}

export interface StatementHost {
  posting: boolean;
  error: string | null;
  clearError(): void;
  rowsChanged(rows: StatementRow[]): void;
  ledgerChanged(ledger: string | null): void;
  post(request: PanelPostRequest): Promise<void>;
  // Answers a waiting card "cancel" (the panel closed, the page left).
  cancelPost(): void;
}

export function useStatementHost(options: StatementHostOptions): StatementHost {
  const [posting, setPosting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(options);
  latest.current = options;
  const postingNow = useRef(false);
  const postAbort = useRef<AbortController | null>(null);
  const queue = useRef<ReturnType<typeof createResaveQueue> | null>(null);
  if (queue.current === null) {
    queue.current = createResaveQueue({
      onSaved: (key, saved) => {
        queue.current?.amendWaiting(key, (waiting) => ({ ...waiting, csvPath: waiting.csvPath ?? saved.csvPath, documentId: waiting.documentId ?? saved.documentId }));
        const open = latest.current.current();
        if (!open || statementKey(open) !== key) return;
        if (open.csvPath === saved.csvPath && open.documentId === saved.documentId) return;
        latest.current.replace({ ...open, csvPath: open.csvPath ?? saved.csvPath, documentId: open.documentId ?? saved.documentId });
      },
      onError: setError,
    });
  }

  const change = useCallback((edit: (statement: StatementExtraction) => StatementExtraction) => {
    const open = latest.current.current();
    if (!open) return;
    const next = edit(open);
    latest.current.replace(next);
    void queue.current!.schedule(next);
  }, []);

  const rowsChanged = useCallback((rows: StatementRow[]) => change((statement) => ({ ...statement, rows })), [change]);
  const ledgerChanged = useCallback((ledger: string | null) => change((statement) => ({ ...statement, bankLedger: ledger })), [change]);

  const cancelPost = useCallback(() => postAbort.current?.abort(), []);
  useEffect(() => () => postAbort.current?.abort(), []);

  const post = useCallback(async (request: PanelPostRequest) => {
    if (postingNow.current) return;
    const open = latest.current.current();
    if (!open) return;
    postingNow.current = true;
    const controller = new AbortController();
    postAbort.current = controller;
    setPosting(true);
    setError(null);
    try {
      const company = (open.company ?? '').trim() || latest.current.fallbackCompany.trim();
      const rows = postingInputs(request);
      if (rows.length === 0) {
        setError(noMappedRowsText);
        return;
      }
      if (company) await invokeCommand('tally_set_company', { company });
      const outcome = await latest.current.postRows(rows, request.bankLedger, {
        accountKind: request.accountKind,
        abortSignal: controller.signal,
        company,
        onPostVouchersPending: (pending) => latest.current.onPostVouchersPending(pending),
        onPostVouchersResult: (result) => latest.current.onPostVouchersResult(result),
      });
      if (isPostedOutcome(outcome)) latest.current.applyPosting(outcome.results);
      else if ('posted' in outcome && outcome.posted === false) setError(outcome.reason);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      if (postAbort.current === controller) postAbort.current = null;
      postingNow.current = false;
      setPosting(false);
    }
  }, []);

  const clearError = useCallback(() => setError(null), []);
  return { posting, error, clearError, rowsChanged, ledgerChanged, post, cancelPost };
}
