// The scrolling middle of the chat page: the stored messages, the answer still arriving
// with its reasoning, the tool calls with their status, the cards waiting for the user and
// the empty state where a company is picked. A view only: every action goes back to the
// page.
import { memo, type ProfilerOnRenderCallback, type ReactElement, type ReactNode, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ArrowDown, Brain, Check, ChevronDown, Copy, FileText, Image as ImageIcon, LoaderCircle, RefreshCw } from 'lucide-react';
import type { ChatToolStep, ReviewCardState, ToolApprovalRequest } from './approval';
import type { ChatAttachment, ChatMessage } from './chat-store';
import { lazyWithPreload, preloadWhenIdle } from '../frame/preload';
import { Measured } from '../frame/measured';
import { ApprovalCard, ToolStepCard } from './tool-cards';

const { Component: Markdown, preload: loadMarkdown } = lazyWithPreload(() => import('../frame/markdown-renderer'));
const loadWarmMarkdown = () => loadMarkdown().then(() => import('../frame/markdown-renderer').then((renderer) => renderer.warmUpRenderer()));

export const streamingMessageId = 'streaming';

// The label of a file chip.
export function attachmentTypeLabel(mediaType: string): string {
  const type = mediaType.toLowerCase();
  if (type.includes('pdf')) return 'PDF';
  if (type.startsWith('image/')) return type.slice('image/'.length).toUpperCase() || 'Image';
  if (type.includes('csv') || type.includes('spreadsheet')) return 'CSV';
  if (type.startsWith('text/')) return 'Text';
  const rest = type.includes('/') ? type.slice(type.indexOf('/') + 1) : '';
  return rest.toUpperCase() || 'File';
}

export interface LiveLists {
  liveExports: ReviewCardState[];
  liveCompanyImports: ReviewCardState[];
  liveCsvImports: ReviewCardState[];
  livePostVouchers: ReviewCardState[];
  liveAttachDocuments: ReviewCardState[];
  liveAttachAuditDocuments: ReviewCardState[];
  liveExtractions: unknown[];
  liveVoucherTables: unknown[];
  liveToolSteps: ChatToolStep[];
  pendingApprovals: ToolApprovalRequest[];
}

export const emptyLiveLists: LiveLists = {
  liveExports: [],
  liveCompanyImports: [],
  liveCsvImports: [],
  livePostVouchers: [],
  liveAttachDocuments: [],
  liveAttachAuditDocuments: [],
  liveExtractions: [],
  liveVoucherTables: [],
  liveToolSteps: [],
  pendingApprovals: [],
};

export interface CompanyPickerProps {
  companies: string[];
  company: string;
  loading: boolean;
  disabled: boolean;
  error: string | null;
  onChange(company: string): void;
  onRefresh(): void;
}

export function CompanyPicker({ companies, company, loading, disabled, error, onChange, onRefresh }: CompanyPickerProps) {
  const placeholder = disabled ? 'Tally offline' : loading ? 'Loading companies…' : 'Select company';
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <select
          aria-label="Company"
          className="min-w-64 rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm disabled:opacity-60"
          value={companies.includes(company) ? company : ''}
          disabled={disabled || loading || companies.length === 0}
          onChange={(event) => event.target.value !== '' && onChange(event.target.value)}
        >
          <option value="">{placeholder}</option>
          {companies.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
        <button type="button" aria-label="Refresh companies" title="Refresh companies" className="rounded-md border border-slate-300 p-1.5 disabled:opacity-50" disabled={disabled || loading} onClick={onRefresh}>
          <RefreshCw className={`size-4 ${loading ? 'animate-spin' : ''}`} aria-hidden="true" />
        </button>
      </div>
      {error && <p className="text-sm text-red-700">{error}</p>}
    </div>
  );
}

// The model's reasoning: open while it streams, closed one second after it stopped (once).
function ReasoningBlock({ text, streaming }: { text: string; streaming: boolean }) {
  const [open, setOpen] = useState(streaming);
  const [seconds, setSeconds] = useState<number | null>(null);
  const started = useRef<number | null>(null);
  const closedOnce = useRef(false);
  useEffect(() => {
    if (streaming) {
      started.current ??= Date.now();
      setOpen(true);
      return;
    }
    if (started.current === null || closedOnce.current) return;
    setSeconds(Math.ceil((Date.now() - started.current) / 1000));
    const timer = setTimeout(() => {
      closedOnce.current = true;
      setOpen(false);
    }, 1000);
    return () => clearTimeout(timer);
  }, [streaming]);
  const header = streaming || seconds === 0 ? 'Thinking…' : seconds !== null ? `Thought for ${seconds} seconds` : 'Thought for a few seconds';
  return (
    <div className="text-sm text-slate-600" data-testid="reasoning">
      <button type="button" aria-expanded={open} className="flex items-center gap-1.5" onClick={() => setOpen((value) => !value)}>
        <Brain className="size-4" aria-hidden="true" />
        <span className={streaming ? 'animate-pulse' : ''}>{header}</span>
        <ChevronDown className={`size-4 transition-transform ${open ? 'rotate-180' : ''}`} aria-hidden="true" />
      </button>
      {open && (
        <div className="mt-1 border-l-2 border-slate-200 pl-3 text-slate-500">
          <MarkdownText text={text} />
        </div>
      )}
    </div>
  );
}

function MarkdownText({ text }: { text: string }) {
  return (
    <Suspense fallback={<div className="whitespace-pre-wrap">{text}</div>}>
      <Markdown text={text} />
    </Suspense>
  );
}

function AttachmentChip({ file }: { file: ChatAttachment }) {
  const type = file.mediaType.toLowerCase();
  const Icon = type.includes('pdf') || type.startsWith('text/') ? FileText : ImageIcon;
  return (
    <span className="inline-flex items-center gap-1.5 rounded-md border border-slate-200 bg-white px-2 py-1 text-xs">
      <Icon className="size-3.5" aria-hidden="true" />
      <span className="max-w-48 truncate">{file.filename}</span>
      <span className="rounded bg-slate-100 px-1 text-[0.7rem] font-medium text-slate-600">{attachmentTypeLabel(file.mediaType)}</span>
    </span>
  );
}

function CopyAnswer({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      className="inline-flex items-center gap-1 rounded px-1.5 py-1 text-xs text-slate-500 hover:bg-slate-100"
      onClick={() =>
        void navigator.clipboard.writeText(text).then(
          () => {
            setCopied(true);
            setTimeout(() => setCopied(false), 1500);
          },
          (failure: unknown) => console.warn('[chat] copy failed', failure),
        )
      }
    >
      {copied ? <Check className="size-3.5" aria-hidden="true" /> : <Copy className="size-3.5" aria-hidden="true" />}
      Copy
    </button>
  );
}

function queryVouchersInPanel(step: { toolName?: unknown; output?: unknown }): boolean {
  return step.toolName === 'query_vouchers' && typeof step.output === 'object' && step.output !== null && (step.output as { shownInPanel?: unknown }).shownInPanel === true;
}

interface MessageViewProps {
  message: ChatMessage;
  streaming: boolean;
  last: boolean;
  steps: ChatToolStep[];
  approvals: ToolApprovalRequest[];
  // The chat's company, which a finished write's record names.
  company?: string | null;
  onRender?: ProfilerOnRenderCallback;
}

// One message with its reasoning, cards and bubble. Memoised: while an answer streams only
// the streaming message renders again.
const MessageView = memo(function MessageView({ message, streaming, last, steps, approvals, company, onRender }: MessageViewProps) {
  const reasoning = message.role === 'assistant' ? (message.toolCalls?.reasoning ?? '') : '';
  const waiting = new Set(approvals.map((request) => request.toolCallId));
  const shownSteps = steps.filter((step) => !waiting.has(step.toolCallId) && !queryVouchersInPanel(step));
  const files = message.role === 'user' ? (message.toolCalls?.attachments ?? []) : [];
  const hasText = message.content !== '';
  return (
    <Measured id={message.id} onRender={onRender}>
    <div className="flex flex-col gap-2" data-message-id={message.id} data-role={message.role}>
      {reasoning.trim() !== '' && <ReasoningBlock text={reasoning} streaming={streaming && !hasText} />}
      {approvals.map((request) => (
        <ApprovalCard key={request.toolCallId} request={request} />
      ))}
      {shownSteps.map((step) => (
        <ToolStepCard key={step.toolCallId} step={step} company={company} />
      ))}
      {streaming && !hasText && reasoning.trim() === '' ? (
        <div className="flex items-center gap-2 text-sm text-slate-500" role="status">
          <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
          <span className="animate-pulse">Working…</span>
        </div>
      ) : (
        (hasText || files.length > 0) &&
        (message.role === 'user' ? (
          <div className="flex flex-col items-end gap-1 self-end">
            {files.length > 0 && (
              <div className="flex flex-wrap justify-end gap-1">
                {files.map((file, index) => (
                  <AttachmentChip key={`${file.filename}-${index}`} file={file} />
                ))}
              </div>
            )}
            {hasText && <div className="max-w-[80%] rounded-2xl bg-emerald-50 px-4 py-2 text-sm whitespace-pre-wrap">{message.content}</div>}
          </div>
        ) : (
          <div className={`text-sm text-slate-900 ${streaming ? 'animate-in' : ''}`}>
            <MarkdownText text={message.content} />
          </div>
        ))
      )}
      {last && message.role === 'assistant' && hasText && !streaming && (
        <div>
          <CopyAnswer text={message.content} />
        </div>
      )}
    </div>
    </Measured>
  );
});

export interface ConversationViewProps extends LiveLists {
  messages: ChatMessage[];
  company: string;
  streaming: boolean;
  needsCompany: boolean;
  companies: string[];
  companiesLoading: boolean;
  companiesError: string | null;
  pickerDisabled: boolean;
  onSelectCompany(company: string): void;
  onRefreshCompanies(): void;
  // The result cards of the tools that leave them; their features fill this in.
  renderResultCards?: (source: { message: ChatMessage } | { live: LiveLists }) => ReactNode;
  // Measures each message's renders (React's Profiler, id = the message id); for suites.
  onMessageRender?: ProfilerOnRenderCallback;
}

function hasLiveCards(live: LiveLists): boolean {
  return (
    live.liveExports.length + live.liveCompanyImports.length + live.liveCsvImports.length + live.livePostVouchers.length + live.liveAttachDocuments.length + live.liveAttachAuditDocuments.length + live.liveExtractions.length + live.liveVoucherTables.length + live.pendingApprovals.length >
    0
  );
}

const noSteps: ChatToolStep[] = [];
const noApprovals: ToolApprovalRequest[] = [];
const storedSteps = new WeakMap<ChatMessage, ChatToolStep[]>();

function stepsOf(message: ChatMessage): ChatToolStep[] {
  if (message.role !== 'assistant' || !message.toolCalls?.steps) return noSteps;
  let steps = storedSteps.get(message);
  if (!steps) {
    steps = message.toolCalls.steps as unknown as ChatToolStep[];
    storedSteps.set(message, steps);
  }
  return steps;
}

export function ConversationView(props: ConversationViewProps) {
  const { messages, company, streaming, needsCompany, renderResultCards } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  const storedElements = useRef(new WeakMap<ChatMessage, { last: boolean; onRender?: ProfilerOnRenderCallback; cards?: ConversationViewProps['renderResultCards']; element: ReactElement }>());
  const [awayFromEnd, setAwayFromEnd] = useState(false);
  const followFrame = useRef(0);
  // The last scroll position seen. Only a move up leaves the end: the event of the view's own
  // scroll can arrive after more content came in (a step, then a card), and the browser moves
  // the list down itself to keep what is shown in place while content above it grows.
  const lastTop = useRef(0);
  // The streaming answer's key, and the keys it handed on: when the stored answer replaces
  // the streamed one with the same text, it takes the streamed one's element, so the end of
  // a turn does not build the whole answer again.
  const liveTurn = useRef(0);
  const liveText = useRef<string | null>(null);
  const handedKeys = useRef(new Map<string, string>());

  // The first answer neither waits for the renderer nor pays its evaluation and first parse
  // while it streams.
  useEffect(() => preloadWhenIdle(loadWarmMarkdown), []);
  useEffect(() => () => cancelAnimationFrame(followFrame.current), []);

  const scrollToEnd = useCallback(() => {
    const element = scroller.current;
    if (element) {
      element.scrollTop = element.scrollHeight;
      lastTop.current = element.scrollTop;
    }
    atEnd.current = true;
    setAwayFromEnd(false);
  }, []);

  // A new last user message jumps to the end; other new content is followed while the user
  // stays at the end.
  const lastUserId = [...messages].reverse().find((message) => message.role === 'user')?.id;
  useLayoutEffect(() => {
    scrollToEnd();
  }, [lastUserId, scrollToEnd]);
  // Following the end waits for the next frame: reading the height right after each
  // fragment would lay out the whole growing answer once per fragment instead of per frame.
  useLayoutEffect(() => {
    if (!atEnd.current || followFrame.current !== 0) return;
    followFrame.current = requestAnimationFrame(() => {
      followFrame.current = 0;
      const element = scroller.current;
      if (element && atEnd.current) {
        element.scrollTop = element.scrollHeight;
        lastTop.current = element.scrollTop;
      }
    });
  });

  const liveMessage = messages.find((message) => message.id === streamingMessageId);
  if (liveMessage) {
    liveText.current = liveMessage.content;
  } else if (liveText.current !== null) {
    const answer = messages[messages.length - 1];
    if (answer?.role === 'assistant' && answer.content === liveText.current) handedKeys.current.set(answer.id, `${streamingMessageId}-${liveTurn.current}`);
    liveTurn.current += 1;
    liveText.current = null;
  }
  const keyOf = (message: ChatMessage) => (message.id === streamingMessageId ? `${streamingMessageId}-${liveTurn.current}` : (handedKeys.current.get(message.id) ?? message.id));

  const empty = messages.length === 0 && !hasLiveCards(props);
  return (
    <div className="relative min-h-0 flex-1">
      <div
        ref={scroller}
        className="h-full overflow-y-auto px-6 py-4"
        data-testid="conversation"
        onScroll={(event) => {
          const element = event.currentTarget;
          const end = element.scrollHeight - element.scrollTop - element.clientHeight < 24;
          const movedUp = element.scrollTop < lastTop.current;
          lastTop.current = element.scrollTop;
          if (!end && atEnd.current && !movedUp) {
            element.scrollTop = element.scrollHeight;
            lastTop.current = element.scrollTop;
            return;
          }
          atEnd.current = end;
          setAwayFromEnd(!end);
        }}
      >
        {empty ? (
          <div className="mx-auto flex max-w-xl flex-col items-center gap-3 pt-24 text-center">
            {needsCompany ? (
              <>
                <h2 className="font-serif text-3xl">Choose a company</h2>
                <p className="text-sm text-slate-600">Pick a Tally company below to start chatting and querying your books.</p>
                <CompanyPicker
                  companies={props.companies}
                  company={company}
                  loading={props.companiesLoading}
                  disabled={props.pickerDisabled}
                  error={props.companiesError}
                  onChange={props.onSelectCompany}
                  onRefresh={props.onRefreshCompanies}
                />
              </>
            ) : (
              <>
                <h2 className="font-serif text-3xl">Ask about your books</h2>
                <p className="text-sm text-slate-600">Querying {company}. Ask about ledgers, attach a bank or credit card statement PDF, export CSV, or create a company from a folder.</p>
              </>
            )}
          </div>
        ) : (
          <div className="mx-auto flex max-w-3xl flex-col gap-4">
            {messages.map((message, index) => {
              const live = message.id === streamingMessageId;
              const last = index === messages.length - 1;
              // A stored message keeps its element while nothing it shows changed, so a
              // streamed fragment costs one message, not the whole chat.
              const known = live ? undefined : storedElements.current.get(message);
              if (known && known.last === last && known.onRender === props.onMessageRender && known.cards === renderResultCards) return known.element;
              const element = (
                <div key={keyOf(message)} className="flex flex-col gap-2">
                  <MessageView
                    message={message}
                    streaming={live && streaming}
                    last={last}
                    steps={live ? props.liveToolSteps : stepsOf(message)}
                    approvals={live ? props.pendingApprovals : noApprovals}
                    company={props.company}
                    onRender={props.onMessageRender}
                  />
                  {!live && renderResultCards?.({ message })}
                </div>
              );
              if (!live) storedElements.current.set(message, { last, onRender: props.onMessageRender, cards: renderResultCards, element });
              return element;
            })}
            {renderResultCards?.({ live: props })}
          </div>
        )}
      </div>
      {awayFromEnd && (
        <button type="button" aria-label="Scroll to end" title="Scroll to end" className="absolute bottom-3 left-1/2 -translate-x-1/2 rounded-full border border-slate-300 bg-white p-2 shadow" onClick={scrollToEnd}>
          <ArrowDown className="size-4" aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
