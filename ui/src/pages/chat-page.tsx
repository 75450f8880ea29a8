// The assistant chat about one TallyPrime company: one stored chat (or a new one, stored
// with its first message), locked to its company. Sending stores the files as documents,
// runs the turn and shows its progress and cards; the stored messages replace the live
// view when the turn ends. Opening another chat or leaving the page stops the running turn
// and cancels its cards; callbacks of an older turn are ignored. At most one side panel is
// open at the right: a voucher table, or the active statement (which the tools read).
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useParams } from 'react-router';
import { type ChatToolStep, isAutoMode, type ReadTask, type ReviewCardState, setAutoMode, type ToolApprovalRequest } from '../assistant/approval';
import { ChatComposer, type ComposerFile } from '../assistant/chat-composer';
import { type ChatAttachment, type ChatMessage, type ChatSummary, chatStore } from '../assistant/chat-store';
import type { TurnAttachment } from '../assistant/chat-tools';
import { ConversationView, emptyLiveLists, type LiveLists, streamingMessageId } from '../assistant/conversation-view';
import { isPostedOutcome, markPostedRows } from '../statements/posting-types';
import '../assistant/result-card-set';
import { renderResultCards, ResultCardHost, type ResultCardHostActions } from '../assistant/result-cards';
import { isStatementArtifact, isStatementType, type StatementExtraction } from '../statements/statement-artifact';
import type { VoucherTable } from '../assistant/voucher-table';
import { VoucherTablePanel } from '../assistant/voucher-table-panel';
import { importDocumentBytes } from '../documents/document-client';
import { useChatList } from '../frame/chat-list';
import { preloadWhenIdle } from '../frame/preload';
import { newUuidV4, nowIso } from '../frame/ids';
import { PageHeader } from '../frame/page-header';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { cutText, errorText } from '../frame/text';
import { statementKey, useStatementHost } from '../statements/statement-host';
import { postStatementRows } from '../assistant/statement-poster';

export const chatTitleLimit = 48;

// The turn, with the model client and every feature's tools it brings, is loaded for the
// first message (fetched once the page is idle), so the page itself is small and takes text
// sooner.
const StatementPanel = lazy(() => import('../statements/statement-panel').then((module) => ({ default: module.StatementPanel })));

const loadChatTurn = () => Promise.all([import('../assistant/chat-turn'), import('../assistant/chat-tool-set')]).then(([turn]) => turn);

// The task a confirm_task_match card names, read from the task store (loaded with the tools).
const readTask: ReadTask = (id) => import('../assistant/chat-task-tools').then((tools) => tools.readTaskForTitle(id));

// The chat's title from its first message: the text, or the file names, cut to 48
// characters (on a character boundary) with "…".
export function chatTitle(text: string, fileNames: string[]): string {
  const source = text !== '' ? text : fileNames.join(', ');
  if (source === '') return 'New chat';
  return source.length > chatTitleLimit ? `${cutText(source, chatTitleLimit)}…` : source;
}

// A data address's Base64 part, or the Base64 of what another address holds.
async function base64Of(url: string): Promise<string> {
  if (url.startsWith('data:')) return url.slice(url.indexOf(',') + 1);
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

type CardKind = 'companyImports' | 'csvImports' | 'postVouchers' | 'attachDocuments' | 'attachAuditDocuments';
const cardLists: Record<CardKind, keyof LiveLists> = {
  companyImports: 'liveCompanyImports',
  csvImports: 'liveCsvImports',
  postVouchers: 'livePostVouchers',
  attachDocuments: 'liveAttachDocuments',
  attachAuditDocuments: 'liveAttachAuditDocuments',
};
const cancelAnswers: Record<CardKind, unknown> = {
  companyImports: 'cancel',
  csvImports: 'cancel',
  postVouchers: 'cancel',
  attachDocuments: { action: 'cancel' },
  attachAuditDocuments: { action: 'cancel' },
};

const statementTypes = new Set(['bank_statement', 'credit_card_statement']);

// The one side panel of the page: a voucher table, or the statement mapping panel of the
// open statement (the one the tools read).
export type OpenPanel = { kind: 'statement'; statement: StatementExtraction } | { kind: 'voucherTable'; table: VoucherTable } | null;
// What stays on screen once a turn has ended, until the next message or another chat: the
// finished CSV imports and the closed save dialogs, which the stored answer does not keep.
export function afterTurn(live: LiveLists): LiveLists {
  const isResult = (entry: ReviewCardState) => entry.kind === 'result';
  const cancelled = (entry: ReviewCardState) => isResult(entry) && (entry.result as { cancelled?: unknown } | null)?.cancelled === true;
  return { ...emptyLiveLists, liveCsvImports: live.liveCsvImports.filter(isResult), liveExports: live.liveExports.filter(cancelled) };
}

export default function ChatPage() {
  const { chatId } = useParams();
  const navigate = useNavigate();
  const location = useLocation();
  const { chats, refreshChats } = useChatList();
  const { status } = useTallyStatus();
  const companies = useCompanies(status.running);
  const store = chatStore();

  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [draft, setDraft] = useState('');
  const [pendingCompany, setPendingCompany] = useState('');
  const [busy, setBusy] = useState(false);
  const [streamingText, setStreamingText] = useState<string | null>(null);
  const [reasoningText, setReasoningText] = useState('');
  const [live, setLive] = useState<LiveLists>(emptyLiveLists);
  const [error, setError] = useState<string | null>(null);
  const [autoMode, setAuto] = useState(isAutoMode);
  const [optimistic, setOptimistic] = useState<ChatMessage | null>(null);
  // Raised whenever a chat is opened or started: the composer takes the keyboard.
  const [focusRequest, setFocusRequest] = useState(0);

  // The running turn: its controller, and a token that older turns' callbacks no longer
  // match once another chat is opened.
  const turn = useRef<{ controller: AbortController; token: number } | null>(null);
  const turnToken = useRef(0);
  const skipNextLoad = useRef(false);
  // Pending cards and approvals, mirrored so a cancel reaches them at once.
  const pendingCards = useRef<Record<CardKind, { resolve(decision: unknown): void }[]>>({ companyImports: [], csvImports: [], postVouchers: [], attachDocuments: [], attachAuditDocuments: [] });
  const pendingApprovals = useRef<ToolApprovalRequest[]>([]);
  // The open panel, mirrored so the tools and late callbacks read the current one.
  const [panel, setPanelState] = useState<OpenPanel>(null);
  const panelRef = useRef<OpenPanel>(null);
  const showPanel = useCallback((next: OpenPanel) => {
    panelRef.current = next;
    setPanelState(next);
  }, []);
  const activeStatement = () => (panelRef.current?.kind === 'statement' ? panelRef.current.statement : null);
  const turnDocumentIds = useRef<string[]>([]);

  // The chat as the list has it, else as read when it was opened (a chat made elsewhere, as
  // "Discuss in chat" does, before the list is read again).
  const [openedChat, setOpenedChat] = useState<ChatSummary | null>(null);
  const chatRecord = chats.find((entry) => entry.id === chatId) ?? (openedChat !== null && openedChat.id === chatId ? openedChat : null);
  const chatCompany = (chatRecord?.company.trim() ? chatRecord.company : '') || pendingCompany.trim() || (!chatId ? companies.company : '') || '';
  const needsCompany = chatCompany.trim() === '';
  const mismatch = chatCompany !== '' && companies.company !== '' && chatCompany.toLowerCase() !== companies.company.toLowerCase();
  // A turn waiting for the user's answer on a card offers Stop, as a streaming one does.
  const waitsForUser = live.pendingApprovals.length > 0 || (Object.values(cardLists) as (keyof LiveLists)[]).some((list) => (live[list] as ReviewCardState[]).some((entry) => entry.kind === 'pending'));
  const composerStatus = busy ? ((streamingText !== null && streamingText !== '') || waitsForUser ? 'streaming' : 'submitted') : 'ready';

  const changeAutoMode = useCallback((on: boolean) => {
    setAuto(on);
    setAutoMode(on);
  }, []);

  const cancelPending = useCallback(() => {
    for (const kind of Object.keys(pendingCards.current) as CardKind[]) {
      for (const card of pendingCards.current[kind]) card.resolve(cancelAnswers[kind]);
      pendingCards.current[kind] = [];
    }
    for (const request of pendingApprovals.current) request.resolve('deny');
    pendingApprovals.current = [];
  }, []);

  // Stops the running turn and forgets it: its late callbacks are ignored.
  const abandonTurn = useCallback(() => {
    turnToken.current += 1;
    turn.current?.controller.abort();
    turn.current = null;
    cancelPending();
  }, [cancelPending]);

  useEffect(() => () => abandonTurn(), [abandonTurn]);
  useEffect(() => preloadWhenIdle(loadChatTurn), []);

  // Opening a chat, whenever the chat id changes.
  useEffect(() => {
    if (skipNextLoad.current) {
      skipNextLoad.current = false;
      return;
    }
    abandonTurn();
    setFocusRequest((value) => value + 1);
    setBusy(false);
    setError(null);
    setPendingCompany('');
    setDraft('');
    setStreamingText(null);
    setReasoningText('');
    setLive(emptyLiveLists);
    setOptimistic(null);
    showPanel(null);
    setPanelPostings([]);
    const handedDraft = (location.state as { draft?: unknown } | null)?.draft;
    if (typeof handedDraft === 'string') setDraft(handedDraft);
    if (!chatId) {
      setMessages([]);
      changeAutoMode(false);
      return;
    }
    let current = true;
    setMessages([]);
    (async () => {
      const chat = await store.getChat(chatId);
      if (!current) return;
      setOpenedChat(chat);
      if (chat && chat.company.trim() !== '') await companies.selectCompany(chat.company);
      const loaded = await store.getMessages(chatId);
      if (current) setMessages(loaded);
    })().catch((failure: unknown) => current && setError(errorText(failure)));
    return () => {
      current = false;
    };
    // Only a change of chat opens it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId]);

  const pickCompany = async (company: string) => {
    setError(null);
    setPendingCompany(company);
    const picked = await companies.selectCompany(company).then(
      () => true,
      (failure: unknown) => {
        setError(`Could not switch to ${company}: ${errorText(failure)}`);
        return false;
      },
    );
    if (!picked) return;
    if (chatId && chatRecord && chatRecord.company.trim() === '') {
      await store.setChatCompany(chatId, company).catch((failure: unknown) => setError(errorText(failure)));
      await refreshChats().catch(() => {});
    }
  };

  // A posting's results mark the open statement's rows at once (so the next call does not
  // offer them again); then the statement is saved and its review task closed when nothing
  // is left to post. The statement panel's own post applies its outcome here too.
  const applyPosting = useCallback(
    (results: Parameters<typeof markPostedRows>[1]) => {
      const open = panelRef.current;
      if (open?.kind !== 'statement') return;
      const marked = markPostedRows(open.statement, results);
      if (marked === open.statement) return;
      showPanel({ kind: 'statement', statement: marked });
      void import('../assistant/statement-posting')
        .then(({ storePostedStatement }) => storePostedStatement(marked))
        .then(({ statement, error: failure }) => {
          const now = panelRef.current;
          if (now?.kind === 'statement' && now.statement === marked) showPanel({ kind: 'statement', statement });
          if (failure !== null) setError(failure);
        });
    },
    [showPanel],
  );

  // The statement panel's host: its saves and its post, whose confirmation card joins the
  // conversation's cards.
  const [panelPostings, setPanelPostings] = useState<ReviewCardState[]>([]);
  const statementHost = useStatementHost({
    current: activeStatement,
    replace: (statement) => showPanel({ kind: 'statement', statement }),
    fallbackCompany: chatCompany || companies.company,
    onPostVouchersPending: (request) => setPanelPostings((list) => [...list, { kind: 'pending', pending: request }]),
    onPostVouchersResult: (result) => setPanelPostings((list) => [...list.filter((entry) => entry.kind === 'result'), { kind: 'result', result }]),
    applyPosting,
    postRows: postStatementRows,
  });
  // Another statement, the panel closed or the page left: a waiting card is answered "cancel".
  const openStatementKey = panel?.kind === 'statement' ? statementKey(panel.statement) : null;
  const { cancelPost } = statementHost;
  useEffect(() => () => cancelPost(), [openStatementKey, cancelPost]);
  const openStatement = useCallback(
    (artifact: unknown) => {
      if (isStatementArtifact(artifact) && isStatementType(artifact.docType) && artifact.rows.length > 0) showPanel({ kind: 'statement', statement: artifact });
    },
    [showPanel],
  );

  // A table card opens its table again (read again when only its settings were stored).
  const openVoucherTable = useCallback(
    async (value: unknown) => {
      try {
        const { reopenVoucherTable } = await import('../assistant/voucher-list');
        const table = await reopenVoucherTable(value as VoucherTable);
        if (table.vouchers.length > 0) showPanel({ kind: 'voucherTable', table });
      } catch (failure) {
        setError(errorText(failure));
      }
    },
    [showPanel],
  );

  const send = async ({ text: rawText, files }: { text: string; files: ComposerFile[] }) => {
    const text = rawText.trim();
    if ((text === '' && files.length === 0) || busy) return;
    setError(null);
    setBusy(true);
    setDraft('');
    const controller = new AbortController();
    const token = ++turnToken.current;
    turn.current = { controller, token };
    const mine = () => turnToken.current === token;
    const company = chatCompany.trim();
    let id = chatId ?? null;
    try {
      const read = await Promise.all(
        files.map(async (file) => ({ filename: file.name || 'attachment', mediaType: file.type || 'application/octet-stream', dataBase64: await base64Of(file.url) })),
      );
      const attachments: TurnAttachment[] = read.filter((file) => file.dataBase64 !== '');
      turnDocumentIds.current = [];
      if (company !== '' && attachments.length > 0) {
        await Promise.all(
          attachments.map(async (file) => {
            const record = await importDocumentBytes({ company, filename: file.filename, mediaType: file.mediaType, dataBase64: file.dataBase64, source: 'chat_attachment' });
            if (record) file.documentId = record.id;
          }),
        );
        turnDocumentIds.current = attachments.flatMap((file) => (file.documentId ? [file.documentId] : []));
      }
      const records: ChatAttachment[] = attachments.map((file) => ({ filename: file.filename, mediaType: file.mediaType, ...(file.documentId ? { documentId: file.documentId } : {}) }));
      const title = chatTitle(text, attachments.map((file) => file.filename));
      if (id) {
        if (chatRecord && chatRecord.company.trim() === '' && company !== '') await store.setChatCompany(id, company);
        if (messages.length === 0) await store.renameChat(id, title);
        await refreshChats();
      } else {
        const created = await store.createChat(title, company);
        id = created.id;
        setPendingCompany('');
        skipNextLoad.current = true;
        await refreshChats();
        navigate(`/chat/${created.id}`, { replace: true });
      }
      if (company !== '') await companies.selectCompany(company).catch((failure: unknown) => console.error('[chat] could not select the company', failure));
      if (!mine()) return;
      setOptimistic({ id: newUuidV4(), role: 'user', content: text, createdAt: nowIso(), ...(records.length > 0 ? { toolCalls: { attachments: records } } : {}) });
      setStreamingText('');
      setReasoningText('');
      setLive(emptyLiveLists);

      const guard =
        <A extends unknown[]>(handler: (...args: A) => void) =>
        (...args: A) => {
          if (mine()) handler(...args);
        };
      const appendCard = (kind: CardKind) => (request: unknown) => {
        const entry = request as { resolve(decision: unknown): void };
        pendingCards.current[kind].push(entry);
        if (mine()) setLive((state) => ({ ...state, [cardLists[kind]]: [...(state[cardLists[kind]] as ReviewCardState[]), { kind: 'pending', pending: request }] }));
      };
      const cardResult = (kind: CardKind) =>
        guard((result: unknown) => {
          pendingCards.current[kind] = [];
          setLive((state) => ({ ...state, [cardLists[kind]]: [...(state[cardLists[kind]] as ReviewCardState[]).filter((entry) => entry.kind === 'result'), { kind: 'result', result }] }));
        });
      const cardProgress = (kind: CardKind) =>
        guard((progress: unknown) => {
          setLive((state) => ({ ...state, [cardLists[kind]]: [...(state[cardLists[kind]] as ReviewCardState[]).filter((entry) => entry.kind === 'result'), { kind: 'extracting', progress }] }));
        });

      const { runChatTurn } = await loadChatTurn();
      await runChatTurn({
        chatId: id,
        content: text,
        company,
        store,
        attachments,
        attachmentMeta: records,
        getActiveStatement: activeStatement,
        getTurnDocumentIds: () => turnDocumentIds.current,
        readTask,
        abortSignal: controller.signal,
        onAssistantDelta: guard((answer: string) => setStreamingText(answer)),
        onReasoningDelta: guard((reasoning: string) => setReasoningText(reasoning)),
        onToolStep: guard((steps: ChatToolStep[]) => setLive((state) => ({ ...state, liveToolSteps: steps }))),
        onExportResult: guard((result: unknown) => setLive((state) => ({ ...state, liveExports: [...state.liveExports, { kind: 'result', result }] }))),
        onCompanyImportPending: appendCard('companyImports'),
        onCompanyImportResult: cardResult('companyImports'),
        onCsvImportPending: appendCard('csvImports'),
        onCsvImportResult: cardResult('csvImports'),
        onPostVouchersPending: appendCard('postVouchers'),
        onPostVouchersResult: (outcome: unknown) => {
          cardResult('postVouchers')(outcome);
          if (mine() && isPostedOutcome(outcome)) applyPosting(outcome.results);
        },
        onAttachDocumentsPending: appendCard('attachDocuments'),
        onAttachDocumentsProgress: cardProgress('attachDocuments'),
        onAttachDocumentsResult: cardResult('attachDocuments'),
        onAttachAuditDocumentsPending: appendCard('attachAuditDocuments'),
        onAttachAuditDocumentsProgress: cardProgress('attachAuditDocuments'),
        onAttachAuditDocumentsResult: cardResult('attachAuditDocuments'),
        onExtractionResult: guard((extraction: unknown) => {
          // A statement with rows becomes the active one; any other artifact is shown as a
          // notice only. A later save of the same CSV replaces its card.
          const entry = extraction as { docType?: string; rows?: unknown[]; csvPath?: string };
          if (statementTypes.has(entry.docType ?? '') && entry.rows?.length) showPanel({ kind: 'statement', statement: extraction as StatementExtraction });
          const replaces = (known: unknown) => entry.csvPath !== undefined && (known as { csvPath?: string }).csvPath === entry.csvPath;
          setLive((state) => ({ ...state, liveExtractions: [...state.liveExtractions.filter((known) => !replaces(known)), extraction] }));
        }),
        onVoucherTable: guard((table: unknown) => {
          showPanel({ kind: 'voucherTable', table: table as VoucherTable });
          setLive((state) => ({ ...state, liveVoucherTables: [...state.liveVoucherTables, table] }));
        }),
        onToolApprovalPending: (request: ToolApprovalRequest) => {
          const entry: ToolApprovalRequest = {
            ...request,
            resolve: (decision) => {
              pendingApprovals.current = pendingApprovals.current.filter((known) => known !== entry);
              if (mine()) setLive((state) => ({ ...state, pendingApprovals: state.pendingApprovals.filter((known) => known !== entry) }));
              request.resolve(decision);
            },
          };
          pendingApprovals.current = [...pendingApprovals.current, entry];
          if (mine()) setLive((state) => ({ ...state, pendingApprovals: [...state.pendingApprovals, entry] }));
        },
      });
      if (!mine()) return;
      const stored = await store.getMessages(id);
      if (!mine()) return;
      setMessages(stored);
      setOptimistic(null);
      setStreamingText(null);
      await refreshChats().catch(() => {});
    } catch (failure) {
      if (!mine()) return;
      cancelPending();
      if (id) {
        const stored = await store.getMessages(id).catch(() => null);
        if (stored && mine()) {
          setMessages(stored);
          setOptimistic(null);
        }
      }
      // A failure the user's own stop caused is not shown.
      if (!controller.signal.aborted) setError(errorText(failure));
    } finally {
      if (mine()) {
        setStreamingText(null);
        setReasoningText('');
        setLive(afterTurn);
        setOptimistic(null);
        setBusy(false);
        turn.current = null;
      }
    }
  };

  const stop = () => turn.current?.controller.abort();

  // What the result cards may ask of the page: a stored voucher table opened again, and an
  // installed company found in TallyPrime becoming the selected company, in a new chat.
  const { selectCompany, refreshCompanies } = companies;
  const cardHost = useMemo<ResultCardHostActions>(
    () => ({
      openVoucherTable: (table) => void openVoucherTable(table),
      openExtraction: openStatement,
      useInstalledCompany: (company: string) => {
        abandonTurn();
        setBusy(false);
        setLive(emptyLiveLists);
        showPanel(null);
        setMessages([]);
        setDraft('');
        setPendingCompany(company);
        void selectCompany(company)
          .then(() => refreshCompanies())
          .catch((failure: unknown) => setError(`Could not switch to ${company}: ${errorText(failure)}`));
        if (chatId) navigate('/chat');
      },
    }),
    [openVoucherTable, openStatement, abandonTurn, showPanel, selectCompany, refreshCompanies, chatId, navigate],
  );

  // The loaded messages, the user's message at once, and the answer while it arrives. The
  // stored messages keep their identity, so only the streaming message renders again.
  const shown = useMemo(() => {
    const list = optimistic ? [...messages, optimistic] : messages;
    if (streamingText === null) return list;
    const streaming: ChatMessage = { id: streamingMessageId, role: 'assistant', content: streamingText, createdAt: '', ...(reasoningText ? { toolCalls: { reasoning: reasoningText } } : {}) };
    return [...list, streaming];
  }, [messages, optimistic, streamingText, reasoningText]);

  return (
    <div className="flex h-full min-h-0">
      <div className="flex h-full min-h-0 min-w-0 flex-1 flex-col">
        <PageHeader title={chatRecord?.title ?? 'New chat'} page="Chat">
          <span className="truncate text-sm text-slate-500" data-testid="chat-company">
            {chatCompany || 'No company selected (folder install still works)'}
          </span>
        </PageHeader>
        <ResultCardHost.Provider value={cardHost}>
          <ConversationView
            messages={shown}
            company={chatCompany}
            streaming={streamingText !== null}
            needsCompany={needsCompany}
            companies={companies.companies}
            companiesLoading={companies.loading}
            companiesError={companies.error}
            pickerDisabled={!status.running}
            onSelectCompany={(company) => void pickCompany(company)}
            onRefreshCompanies={() => void companies.refreshCompanies()}
            renderResultCards={renderResultCards}
            {...live}
            livePostVouchers={panelPostings.length > 0 ? [...live.livePostVouchers, ...panelPostings] : live.livePostVouchers}
          />
        </ResultCardHost.Provider>
        {error !== null && (
          <p className="mx-auto w-full max-w-3xl px-2 pb-2 text-sm text-red-700" role="alert">
            {error}
          </p>
        )}
        {mismatch && (
          <p className="mx-auto w-full max-w-3xl px-2 pb-2 text-sm text-amber-800" data-testid="company-mismatch">
            Chat is locked to <strong>{chatCompany}</strong>; sidebar is <strong>{companies.company}</strong>. Tool queries use the chat company.
          </p>
        )}
        <div className="px-4">
          <ChatComposer
            company={chatCompany || 'No company'}
            draft={draft}
            status={composerStatus}
            disabled={needsCompany}
            autoMode={autoMode}
            onAutoModeChange={changeAutoMode}
            onDraftChange={setDraft}
            onSubmit={(message) => void send(message)}
            onStop={stop}
            focusRequest={focusRequest}
          />
        </div>
      </div>
      {panel?.kind === 'statement' && (
        <Suspense fallback={null}>
          <StatementPanel
            key={openStatementKey ?? ''}
            statement={panel.statement}
            posting={statementHost.posting}
            hostError={statementHost.error}
            onClose={() => {
              statementHost.cancelPost();
              statementHost.clearError();
              showPanel(null);
            }}
            onRowsChanged={statementHost.rowsChanged}
            onLedgerChanged={statementHost.ledgerChanged}
            onPost={(request) => void statementHost.post(request)}
          />
        </Suspense>
      )}
      {panel?.kind === 'voucherTable' && <VoucherTablePanel table={panel.table} onClose={() => showPanel(null)} />}
    </div>
  );
}
