// The "Rule agent" section of the Parse PDF page: stores the page's PDF as a document of the
// selected company, waits until the extraction worker has read it and hands it to the rules;
// then shows the task the rules made (or already had) with its agent conversation. A run
// belongs to its PDF: choosing another file, or leaving the page, drops whatever the earlier
// run still answers.
import { LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { waitForExtraction } from '../documents/extraction-wait';
import { importBrowserFile, importDocumentPaths } from '../documents/document-client';
import { useEventListener } from '../frame/use-event-listener';
import { errorText } from '../frame/text';
import { idChipText, idChipTitle } from '../tasks/task-board';
import { taskGet, tasksChangedEvent } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { AgentConversationView } from './agent-conversation-view';
import { documentKey, type LiveEntry } from './live-activity';
import { useLiveEntries } from './rule-activity-button';
import { handleDocumentWithRules } from './rule-routing';
import { dayMonthTimeText } from '../frame/dates';

export type SectionState =
  | { kind: 'idle' }
  | { kind: 'working'; step: string; documentId: string | null }
  | { kind: 'task'; task: TaskRecord; isNew: boolean }
  | { kind: 'none'; reason: string }
  | { kind: 'error'; message: string };

export const savingStep = 'Saving to Documents';
export const readingStep = 'Reading the document';
export const choosingStep = 'Choosing a rule';
export const noCompanyError = 'Select a Tally company first.';
export const notSavedError = 'The PDF was not saved.';
export const readTooLongError = 'Reading the document took too long. Try again.';
export const noRuleText = 'No rule applies.';
export const noCompanyNote = 'Select a Tally company to run the agent.';

export function companyNote(company: string): string {
  return company === ''
    ? noCompanyNote
    : `Saves this PDF to Documents for ${company} and sends its text to the AI model. Nothing goes to Tally until you approve it.`;
}

// What the working state shows: the text of the last status item of the document's routing
// run while there is one, else the section's own step.
export function workingText(step: string, live: LiveEntry | undefined): string {
  const status = live?.items.findLast((item) => item.kind === 'status');
  return status?.text ?? step;
}

// Local time, 2-digit day, short month, 2-digit hour and minute; an unreadable time as it is.
export function createdText(time: string): string {
  const at = Date.parse(time);
  return Number.isNaN(at) ? time : dayMonthTimeText(at);
}

// The steps of one run; `current` tells whether the run still belongs to the section.
export async function runSection(
  pdf: string | File,
  company: string,
  show: (state: SectionState) => void,
  current: () => boolean,
  signal: AbortSignal,
): Promise<void> {
  if (company === '') {
    show({ kind: 'error', message: noCompanyError });
    return;
  }
  show({ kind: 'working', step: savingStep, documentId: null });
  // The window's path, or the file a browser handed over.
  const document = typeof pdf === 'string' ? (await importDocumentPaths({ company, paths: [pdf], source: 'upload' }))[0] : await importBrowserFile({ company, file: pdf, source: 'upload' });
  if (!current()) return;
  if (!document) {
    show({ kind: 'error', message: notSavedError });
    return;
  }
  show({ kind: 'working', step: readingStep, documentId: document.id });
  const waited = await waitForExtraction([document.id], { abortSignal: signal });
  if (!current()) return;
  if (waited.timedOut.includes(document.id)) {
    show({ kind: 'error', message: readTooLongError });
    return;
  }
  show({ kind: 'working', step: choosingStep, documentId: document.id });
  const handled = await handleDocumentWithRules(document.id);
  if (!current()) return;
  if (handled.task) show({ kind: 'task', task: handled.task, isNew: handled.isNew });
  else show({ kind: 'none', reason: handled.reason ?? noRuleText });
}

export function RuleAgentSection({ pdf, company }: { pdf: string | File; company: string }) {
  const [state, setState] = useState<SectionState>({ kind: 'idle' });
  const run = useRef(0);
  const abort = useRef<AbortController | null>(null);

  // Another PDF, or the page gone: the earlier run's answers no longer apply.
  useEffect(() => {
    setState({ kind: 'idle' });
    return () => {
      run.current += 1;
      abort.current?.abort();
    };
  }, [pdf]);

  const start = useCallback(() => {
    const mine = ++run.current;
    abort.current?.abort();
    const controller = new AbortController();
    abort.current = controller;
    const current = () => mine === run.current;
    const show = (next: SectionState) => {
      if (current()) setState(next);
    };
    runSection(pdf, company, show, current, controller.signal).catch((failure: unknown) => show({ kind: 'error', message: errorText(failure) }));
  }, [pdf, company]);

  // The task is read again on every change of the tasks; the newest read applies and a failed
  // one keeps what is shown.
  const taskId = state.kind === 'task' ? state.task.id : null;
  const reads = useRef(0);
  useEventListener(tasksChangedEvent, () => {
    if (taskId === null) return;
    const mine = ++reads.current;
    taskGet(taskId).then(
      (task) => {
        if (mine !== reads.current || !task) return;
        setState((shown) => (shown.kind === 'task' && shown.task.id === task.id ? { ...shown, task } : shown));
      },
      (failure: unknown) => console.warn('[rules] could not read the task again', errorText(failure)),
    );
  });

  return (
    <section className="flex flex-col gap-2 rounded-lg border border-slate-200 p-3 text-sm" aria-label="Rule agent">
      <h2 className="font-medium">Rule agent</h2>
      {state.kind === 'working' ? (
        <Working step={state.step} documentId={state.documentId} />
      ) : state.kind === 'task' ? (
        <TaskShown task={state.task} isNew={state.isNew} />
      ) : (
        <>
          {state.kind === 'none' && <p className="text-slate-700">{state.reason}</p>}
          {state.kind === 'error' && (
            <p className="text-red-700" role="alert">
              {state.message}
            </p>
          )}
          <button type="button" disabled={company === ''} onClick={start} className="self-start rounded-md bg-slate-900 px-3 py-1.5 text-sm text-white disabled:opacity-50">
            {state.kind === 'idle' ? 'Handle with rules' : 'Try again'}
          </button>
          <p className="text-xs text-slate-500">{companyNote(company)}</p>
        </>
      )}
    </section>
  );
}

function Working({ step, documentId }: { step: string; documentId: string | null }) {
  const entries = useLiveEntries();
  const live = documentId === null ? undefined : entries.find((entry) => entry.key === documentKey(documentId));
  return (
    <p className="flex items-center gap-2 text-slate-700" role="status">
      <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
      <span>{`${workingText(step, live)}…`}</span>
    </p>
  );
}

function TaskChip({ id }: { id: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = () => {
    navigator.clipboard.writeText(id).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), 1500);
      },
      (failure: unknown) => console.warn('[rules] could not copy the task id', errorText(failure)),
    );
  };
  return (
    <>
      <button type="button" title={idChipTitle(id)} onClick={copy} className="rounded bg-slate-100 px-1 font-mono text-xs text-slate-700 hover:bg-slate-200">
        {idChipText(id)}
      </button>
      {copied && <span className="text-xs text-emerald-700"> Copied</span>}
    </>
  );
}

function TaskShown({ task, isNew }: { task: TaskRecord; isNew: boolean }) {
  const created = createdText(task.createdAt);
  return (
    <div className="flex flex-col gap-3">
      {isNew ? (
        <p className="text-slate-700" data-testid="rule-agent-task">
          New task <TaskChip id={task.id} /> · created {created}
        </p>
      ) : (
        <p className="rounded-md border border-amber-200 bg-amber-50 p-2 text-amber-900" data-testid="rule-agent-task">
          This document already has a task. This is existing task <TaskChip id={task.id} />, created {created}. The agent did not run again. To run it again, use Start
          over.
        </p>
      )}
      <AgentConversationView task={task} />
    </div>
  );
}
