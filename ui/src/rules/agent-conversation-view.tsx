// One rule task's conversation with its agent: the stored messages and the live run's
// unsaved items, the controls of the task's phase (the proposal card, the reply box, Retry),
// "Start over" and "Copy as JSON". Only the newest load of the conversation applies; each
// entry is its own memoised row, so a streamed delta re-renders only the live items.
import { Bot, ChevronRight, LoaderCircle, User } from 'lucide-react';
import { lazy, memo, type ProfilerOnRenderCallback, type ReactNode, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Measured } from '../frame/measured';
import { Modal } from '../frame/modal';
import { errorText } from '../frame/text';
import { taskEvents } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { toolTitle } from './activity-text';
import { type AgentMessage, alreadyAnsweredText, loadConversation, taskThreadChangedEvent } from './agent-conversation';
import { AnsweredEntry, isAnsweredEntry, recordedPurchaseOf } from './answered-entry';
import { storedEntries, unsavedItems, type ViewEntry } from './conversation-entries';
import { useLiveEntries } from './rule-activity-button';

// The agent's run and the rule routing bring the model SDK: they load when the user acts here,
// not with the sheet that shows the conversation.
const loadAgentRun = () => import('./agent-run');
const loadRuleRouting = () => import('./rule-routing');
const loadAnswers = () => import('./answer-proposal');

const MarkdownText = lazy(() => import('../frame/markdown-renderer'));

// The approval card of a proposed entry, loaded with the first one shown.
const ProposalCard = lazy(() => import('./proposal-cards').then((module) => ({ default: module.ProposalCard })));

export const startOverTitle = "Clear this conversation and run the agent again with the rule's current text";
export const startOverQuestion = "Clear the agent's conversation for this task and run it again?";
export const stoppedText = 'The agent stopped before finishing (the app may have closed).';

// True for Ctrl+Enter or ⌘+Enter, never while an input method is composing.
export function sendsReply(event: { key: string; ctrlKey: boolean; metaKey: boolean; isComposing?: boolean; keyCode?: number }): boolean {
  if (event.isComposing || event.keyCode === 229) return false;
  return event.key === 'Enter' && (event.ctrlKey || event.metaKey);
}

function phaseOf(task: TaskRecord): string | null {
  const phase = task.detail?.phase;
  return typeof phase === 'string' ? phase : null;
}

function detailText(task: TaskRecord, key: string): string | null {
  const value = task.detail?.[key];
  return typeof value === 'string' && value !== '' ? value : null;
}

export function canStartOver(task: TaskRecord): boolean {
  if (task.status === 'done' || task.status === 'dismissed') return false;
  return task.type === 'handle_document' || (task.type === 'awaiting_payment' && Boolean(task.documentId));
}

export interface AgentConversationViewProps {
  task: TaskRecord;
  onConversation?: (messages: AgentMessage[]) => void;
  // Measures each entry's renders (React's Profiler, id = the entry's id); for suites.
  onEntryRender?: ProfilerOnRenderCallback;
}

export function AgentConversationView({ task, onConversation, onEntryRender }: AgentConversationViewProps) {
  const [messages, setMessages] = useState<AgentMessage[]>([]);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [reply, setReply] = useState('');
  const loadNumber = useRef(0);
  const latestCallback = useRef(onConversation);
  latestCallback.current = onConversation;
  const live = useLiveEntries().find((entry) => entry.key === task.id);

  const load = useCallback(async () => {
    const number = ++loadNumber.current;
    try {
      const loaded = await loadConversation(task.id);
      if (number !== loadNumber.current) return;
      setLoadError(null);
      setMessages(loaded);
      latestCallback.current?.(loaded);
    } catch (failure) {
      if (number === loadNumber.current) setLoadError(`Could not load the agent's conversation: ${errorText(failure)}`);
    }
  }, [task.id]);

  useEffect(() => {
    void load();
    const changed = (event: Event) => {
      if ((event as CustomEvent<unknown>).detail === task.id) void load();
    };
    window.addEventListener(taskThreadChangedEvent, changed);
    return () => {
      loadNumber.current += 1;
      window.removeEventListener(taskThreadChangedEvent, changed);
    };
  }, [task.id, load]);

  // The stored entries are made once per load, so a live change leaves their rows alone.
  const stored = useMemo(() => storedEntries(messages), [messages]);
  const entries = useMemo(() => [...stored, ...unsavedItems(live, messages.length)], [stored, live, messages.length]);
  const running = live !== undefined;
  // What an answered entry names besides its call: texts, so the rows stay memoised.
  const company = task.company.trim();
  const recordedPurchase = recordedPurchaseOf(task);
  const lastLive = live?.items[live.items.length - 1];

  const act = async (action: () => Promise<void>) => {
    setBusy(true);
    setActionError(null);
    try {
      await action();
    } catch (failure) {
      setActionError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  // An answer the card sends. One refused because another tab or computer answered the entry
  // first is shown here with what became of it, so it stays when the card gives way, and the
  // conversation is read again.
  const answerCard = async (approved: boolean, reason: string, editedInput?: unknown) => {
    setActionError(null);
    try {
      await (await loadAnswers()).answerProposal(task.id, approved, reason, editedInput, { task, conversation: messages });
    } catch (failure) {
      const text = errorText(failure);
      if (!text.startsWith(alreadyAnsweredText)) throw failure;
      setActionError(text);
      void load();
    }
  };

  const startOver = () =>
    act(async () => {
      setConfirming(false);
      if (task.type === 'awaiting_payment') {
        const handed = await (await loadRuleRouting()).handleTaskWithRules(task);
        if (!handed.matched) throw new Error(handed.reason);
        return;
      }
      await (await loadAgentRun()).restartAgent(task.id);
    });

  const copyJson = async () => {
    try {
      const events = await taskEvents(task.id);
      const { id, company, type, status, title, documentId, detail, resolution, createdAt, updatedAt } = task;
      const record = {
        exportedAt: new Date().toISOString(),
        task: { id, company, type, status, title, documentId, detail, resolution, createdAt, updatedAt },
        events,
        messages,
        liveRun: live ?? null,
      };
      await navigator.clipboard.writeText(JSON.stringify(record, null, 2));
      setCopied('Copied');
      setTimeout(() => setCopied(null), 1500);
    } catch (failure) {
      setCopied(`Could not copy: ${errorText(failure)}`);
    }
  };

  const send = () => {
    const text = reply.trim();
    if (text === '' || busy) return;
    void act(async () => {
      await (await loadAgentRun()).replyToAgent(task.id, text);
      setReply('');
    });
  };

  const phase = phaseOf(task);
  const ruleTitle = detailText(task, 'ruleTitle');
  const routeReason = detailText(task, 'routeReason');
  const question = typeof task.detail?.question === 'string' ? task.detail.question : (entries.findLast((entry) => entry.kind === 'question')?.text ?? '');
  const questionShown = entries.some((entry) => entry.kind === 'question' && entry.text === question);

  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <h3 className="min-w-0 flex-1 truncate text-sm font-semibold">{ruleTitle ? `Rule: ${ruleTitle}` : 'Rule agent activity for this task'}</h3>
        {canStartOver(task) && (
          <button type="button" title={startOverTitle} disabled={running || busy} onClick={() => setConfirming(true)} className="rounded-md border border-slate-300 px-2 py-1 text-xs hover:bg-slate-50 disabled:opacity-50">
            Start over
          </button>
        )}
        <button type="button" onClick={() => void copyJson()} className="rounded-md border border-slate-300 px-2 py-1 text-xs hover:bg-slate-50">
          Copy as JSON
        </button>
        {copied && <span className="text-xs text-slate-500">{copied}</span>}
      </div>
      {ruleTitle && routeReason && <p className="text-xs text-slate-500">{routeReason}</p>}
      {loadError && <p className="text-sm text-red-600">{loadError}</p>}
      <ol className="flex flex-col gap-2">
        {entries.map((entry) => (
          <EntryRow key={entry.id} entry={entry} spinning={running && entry === lastLive && entry.kind === 'status'} company={company} recordedPurchase={recordedPurchase} onRender={onEntryRender} />
        ))}
      </ol>
      {running ? (
        <p className="flex items-center gap-2 text-sm text-slate-600">
          <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
          {live.stage === 'routing' ? 'Choosing a rule…' : 'Agent is working…'}
        </p>
      ) : (
        <PhaseControls
          task={task}
          phase={phase}
          messages={messages}
          question={questionShown ? null : question}
          reply={reply}
          setReply={setReply}
          busy={busy}
          onSend={send}
          onRetry={() => void act(async () => (await loadAgentRun()).retryAgent(task.id))}
          onAnswer={answerCard}
        />
      )}
      {actionError && (
        <p className="text-sm text-red-600" role="alert">
          {actionError}
        </p>
      )}
      {confirming && (
        <Modal role="alertdialog" title="Start over?" description={startOverQuestion} onClose={() => setConfirming(false)}>
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-md border border-slate-300 px-3 py-1.5 text-sm" onClick={() => setConfirming(false)}>
              Cancel
            </button>
            <button type="button" className="rounded-md bg-slate-900 px-3 py-1.5 text-sm text-white" onClick={() => void startOver()}>
              Start over
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}

function PhaseControls(props: {
  task: TaskRecord;
  phase: string | null;
  messages: AgentMessage[];
  question: string | null;
  reply: string;
  setReply: (text: string) => void;
  busy: boolean;
  onSend: () => void;
  onRetry: () => void;
  onAnswer: (approved: boolean, reason: string, editedInput?: unknown) => Promise<void>;
}): ReactNode {
  const { task, phase, messages, question, reply, setReply, busy, onSend, onRetry, onAnswer } = props;
  if (phase === 'proposed') {
    return (
      <Suspense fallback={<LoaderCircle aria-label="Loading the entry" className="h-4 w-4 animate-spin" />}>
        <ProposalCard task={task} conversation={messages} onAnswer={onAnswer} />
      </Suspense>
    );
  }
  if (phase === 'done') return <p className="text-sm text-slate-600">The agent marked this task as done.</p>;
  if (phase === 'needs_input') {
    return (
      <div className="flex flex-col gap-2">
        {question && <Markdown text={question} />}
        <textarea
          aria-label="Reply to the agent"
          placeholder="Reply to the agent (⌘↵ to send)"
          value={reply}
          onChange={(event) => setReply(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (sendsReply({ key: event.key, ctrlKey: event.ctrlKey, metaKey: event.metaKey, isComposing: event.nativeEvent.isComposing, keyCode: event.keyCode })) {
              event.preventDefault();
              onSend();
            }
          }}
          rows={3}
          className="w-full rounded-md border border-slate-300 p-2 text-sm"
        />
        <div className="flex justify-end">
          <button type="button" disabled={busy || reply.trim() === ''} onClick={onSend} className="rounded-md bg-slate-900 px-3 py-1.5 text-sm text-white disabled:opacity-50">
            Send
          </button>
        </div>
      </div>
    );
  }
  if (phase === 'failed' || phase === 'working') {
    const error = phase === 'working' ? stoppedText : typeof task.detail?.error === 'string' ? task.detail.error : '';
    return (
      <div className="flex items-center gap-3">
        {error && <p className="min-w-0 flex-1 text-sm text-red-600">{error}</p>}
        <button type="button" disabled={busy} onClick={onRetry} className="rounded-md border border-slate-300 px-3 py-1.5 text-sm disabled:opacity-50">
          Retry
        </button>
      </div>
    );
  }
  return null;
}

function Markdown({ text }: { text: string }) {
  return (
    <Suspense fallback={<p className="text-sm whitespace-pre-wrap">{text}</p>}>
      <div className="min-w-0 text-sm">
        <MarkdownText text={text} />
      </div>
    </Suspense>
  );
}

const plain = (value: unknown) => (typeof value === 'string' ? value : JSON.stringify(value, null, 2));

interface EntryProps {
  entry: ViewEntry;
  spinning: boolean;
  company: string;
  recordedPurchase: string;
}

const EntryRow = memo(function EntryRow({ onRender, ...props }: EntryProps & { onRender?: ProfilerOnRenderCallback }) {
  return (
    <Measured id={props.entry.id} onRender={onRender}>
      <Entry {...props} />
    </Measured>
  );
});

function Entry({ entry, spinning, company, recordedPurchase }: EntryProps) {
  switch (entry.kind) {
    case 'status':
      return (
        <li className={`flex items-center gap-2 text-sm ${entry.tone === 'error' ? 'text-red-600' : 'text-slate-600'}`}>
          {spinning && <LoaderCircle className="size-3.5 animate-spin" aria-hidden="true" />}
          {entry.text}
        </li>
      );
    case 'reasoning':
      return (
        <li>
          <details open={entry.streaming} className="rounded-md bg-slate-50 px-2 py-1 text-xs text-slate-600">
            <summary className="cursor-pointer">Reasoning</summary>
            <p className="mt-1 whitespace-pre-wrap">{entry.text}</p>
          </details>
        </li>
      );
    case 'tool':
      if (isAnsweredEntry(entry.toolName, entry.state)) {
        return (
          <li>
            <AnsweredEntry
              toolName={entry.toolName}
              title={toolTitle(entry.toolName, entry.input)}
              state={entry.state}
              input={entry.input}
              output={entry.output}
              errorText={entry.errorText}
              company={company}
              recordedPurchase={entry.toolName.startsWith('record_purchase') ? recordedPurchase : ''}
            />
          </li>
        );
      }
      return (
        <li>
          <details className="rounded-md border border-slate-200 px-2 py-1 text-xs">
            <summary className="flex cursor-pointer items-center gap-1">
              <ChevronRight className="size-3" aria-hidden="true" />
              <span className="font-medium">{entry.toolName === 'ask_user' ? plain((entry.input as { question?: unknown } | null)?.question ?? '') : toolTitle(entry.toolName, entry.input)}</span>
              <span className="text-slate-500">{entry.state}</span>
            </summary>
            <pre className="mt-1 overflow-auto whitespace-pre-wrap">{plain(entry.input)}</pre>
            {entry.errorText !== undefined ? (
              <pre className="mt-1 whitespace-pre-wrap text-red-600">{entry.errorText}</pre>
            ) : entry.output !== undefined ? (
              <pre className="mt-1 max-h-64 overflow-auto whitespace-pre-wrap">{plain(entry.output)}</pre>
            ) : null}
          </details>
        </li>
      );
    default: {
      const person = entry.kind === 'user';
      return (
        <li className="flex gap-2">
          {person ? <User className="mt-0.5 size-4 shrink-0 text-slate-500" aria-label="You" /> : <Bot className="mt-0.5 size-4 shrink-0 text-slate-500" aria-label="Agent" />}
          <Markdown text={entry.text} />
        </li>
      );
    }
  }
}
