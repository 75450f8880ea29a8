// Records of agent runs: always a line in the application log at the start and the end,
// and, for a company whose tasks live on the platform, the run's record there (its trace cut
// to a size the platform takes). The end's PATCH waits for the start's POST.
import { appLog } from '../frame/app-log';
import { cutText, errorText } from '../frame/text';
import { platformCall, runsPath, taskStoreFor } from './task-store';
import type { TaskStore } from './task-types';

export const traceLimit = 400_000;
export const cutTraceMark = '\n[cut: too long to record]';

export interface AgentRun {
  id: string;
  kind: string;
  taskId?: string | null;
  documentId?: string | null;
  company: string;
  trace?: Record<string, unknown> | null;
}

export interface AgentRunEnd {
  status: string;
  outcome?: string | null;
  error?: string | null;
  taskId?: string | null;
  trace?: Record<string, unknown> | null;
}

// A trace as the platform takes it: whole while its JSON text is at most 400,000
// characters; else every value (a text, or the JSON text of another value) longer than
// 400,000 ÷ keys ÷ 2 characters is cut to that length and marked.
export function cutTrace(trace: Record<string, unknown> | null | undefined): Record<string, unknown> | null {
  if (trace === null || trace === undefined) return null;
  if ((JSON.stringify(trace) ?? '').length <= traceLimit) return trace;
  const keys = Object.keys(trace);
  const limit = Math.floor(traceLimit / keys.length / 2);
  const cut: Record<string, unknown> = {};
  for (const key of keys) {
    const value = trace[key];
    const text = typeof value === 'string' ? value : (JSON.stringify(value) ?? '');
    cut[key] = text.length > limit ? cutText(text, limit) + cutTraceMark : value;
  }
  return cut;
}

function cutOrNull(text: string | null | undefined, limit: number): string | null {
  return text === null || text === undefined ? null : cutText(text, limit);
}

type PlatformStore = Extract<TaskStore, { kind: 'platform' }>;

// Starts recording a run; answers the function that ends it. Neither step fails its caller:
// a record the platform refuses is only logged.
export function agentRunStart(run: AgentRun): (end: AgentRunEnd) => Promise<void> {
  const startedAt = Date.now();
  appLog('info', 'task', 'agent run started', { runId: run.id, kind: run.kind, taskId: run.taskId ?? null, documentId: run.documentId ?? null, company: run.company });
  const started: Promise<PlatformStore | null> = (async () => {
    let store: TaskStore;
    try {
      store = await taskStoreFor(run.company);
    } catch {
      return null;
    }
    if (store.kind !== 'platform') return null;
    try {
      await platformCall(runsPath(store), 'POST', {
        id: run.id,
        kind: run.kind,
        taskId: run.taskId ?? null,
        documentId: run.documentId ?? null,
        trace: cutTrace(run.trace),
      });
    } catch (failure) {
      appLog('warn', 'task', 'could not record the start of a run', { runId: run.id, error: errorText(failure) });
    }
    return store;
  })();

  return async (end) => {
    appLog(end.status === 'failed' ? 'error' : 'info', 'task', 'agent run ended', {
      runId: run.id,
      kind: run.kind,
      taskId: end.taskId ?? run.taskId ?? null,
      documentId: run.documentId ?? null,
      status: end.status,
      outcome: cutOrNull(end.outcome, 500),
      error: cutOrNull(end.error, 2000),
      durationMs: Date.now() - startedAt,
    });
    const store = await started;
    if (!store) return;
    const body: Record<string, unknown> = { status: end.status, outcome: cutOrNull(end.outcome, 2000), error: cutOrNull(end.error, 5000) };
    if (end.taskId !== undefined) body.taskId = end.taskId;
    if (end.trace !== undefined) body.trace = cutTrace(end.trace);
    try {
      await platformCall(runsPath(store, run.id), 'PATCH', body);
    } catch (failure) {
      appLog('warn', 'task', 'could not record the end of a run', { runId: run.id, error: errorText(failure) });
    }
  };
}
