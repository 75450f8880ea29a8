// Waiting until the back end's extraction worker has finished a set of documents: one read
// of each, then the worker's "document-status-changed" events until every document has a
// terminal status, the time runs out or the caller aborts. Never fails: a document whose
// read failed counts as unfinished.
import { listenEvent } from '../frame/bridge';
import { getDocument } from './document-client';

export interface ExtractionProgress {
  ready: number;
  failed: number;
  total: number;
}

export interface ExtractionWaitResult {
  ready: string[];
  failed: string[];
  timedOut: string[];
}

export interface ExtractionWaitOptions {
  abortSignal?: AbortSignal;
  onProgress?: (progress: ExtractionProgress) => void;
  timeoutMs?: number;
}

interface DocumentStatusEvent {
  documentId?: string;
  status?: string | null;
}

export const extractionWaitDefaultMs = 180_000;

const terminalStatuses = new Set(['ready', 'failed', 'unsupported']);

function isTerminal(status: string | undefined): boolean {
  return status !== undefined && terminalStatuses.has(status);
}

function isFailed(status: string | undefined): boolean {
  return status === 'failed' || status === 'unsupported';
}

// Trimmed, without empty ones and repeats, first occurrence kept.
function distinctIds(ids: readonly string[]): string[] {
  const seen = new Set<string>();
  for (const id of ids) {
    const trimmed = id.trim();
    if (trimmed !== '') seen.add(trimmed);
  }
  return Array.from(seen);
}

// Reads the documents in parallel; a terminal status is kept, a failed read leaves the id
// as it was. A later read never takes back a terminal status an event already reported.
async function readStatuses(ids: readonly string[], statuses: Map<string, string>): Promise<void> {
  const documents = await Promise.all(ids.map((id) => getDocument(id)));
  documents.forEach((document, index) => {
    const id = ids[index]!;
    if (!document || isTerminal(statuses.get(id))) return;
    statuses.set(id, document.status);
  });
}

export async function waitForExtraction(ids: readonly string[], options: ExtractionWaitOptions = {}): Promise<ExtractionWaitResult> {
  const wanted = distinctIds(ids);
  const statuses = new Map<string, string>();
  const progress = (): ExtractionProgress => ({
    ready: wanted.filter((id) => statuses.get(id) === 'ready').length,
    failed: wanted.filter((id) => isFailed(statuses.get(id))).length,
    total: wanted.length,
  });
  const report = () => options.onProgress?.(progress());
  const result = (): ExtractionWaitResult => ({
    ready: wanted.filter((id) => statuses.get(id) === 'ready'),
    failed: wanted.filter((id) => isFailed(statuses.get(id))),
    timedOut: wanted.filter((id) => !isTerminal(statuses.get(id))),
  });
  const allTerminal = () => wanted.every((id) => isTerminal(statuses.get(id)));

  if (wanted.length === 0) {
    report();
    return result();
  }
  await readStatuses(wanted, statuses);
  report();
  if (allTerminal()) return result();

  const signal = options.abortSignal;
  return new Promise<ExtractionWaitResult>((resolve) => {
    let finished = false;
    let removeListener: (() => void) | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = () => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', finish);
      removeListener?.();
      removeListener = null;
      report();
      resolve(result());
    };
    if (signal?.aborted) {
      finish();
      return;
    }
    timer = setTimeout(finish, options.timeoutMs ?? extractionWaitDefaultMs);
    signal?.addEventListener('abort', finish, { once: true });
    const wantedSet = new Set(wanted);
    listenEvent<DocumentStatusEvent>('document-status-changed', (event) => {
      const { documentId, status } = event.payload ?? {};
      if (finished || typeof documentId !== 'string' || !wantedSet.has(documentId) || typeof status !== 'string' || status === '') return;
      statuses.set(documentId, status);
      report();
      if (allTerminal()) finish();
    }).then(
      async (remove) => {
        if (finished) {
          remove();
          return;
        }
        removeListener = remove;
        // A document may have finished while the listener was being set up; its event
        // went nowhere, so the unfinished ones are read again.
        await readStatuses(
          wanted.filter((id) => !isTerminal(statuses.get(id))),
          statuses,
        );
        if (finished) return;
        report();
        if (allTerminal()) finish();
      },
      (failure: unknown) => console.warn('[documents] could not listen for extraction changes', failure),
    );
  });
}
