// The result cards tools leave in the conversation. Each feature registers its kind: where a
// stored message keeps its results, which live list of the running turn holds them, and how
// they look. `renderResultCards` is the one stable function the chat page hands the
// conversation view; it shows the kinds in the conversation's fixed order, whatever order
// they were registered in. The host's actions (opening an extraction or a voucher table)
// reach the cards through `ResultCardHost`.
import { createContext, Fragment, type ReactNode, useContext } from 'react';
import type { ReviewCardState } from './approval';
import type { ChatMessage, MessageToolCalls } from './chat-store';
import type { LiveLists } from './conversation-view';

export type ResultCardKind = 'exports' | 'companyImports' | 'csvImports' | 'postVouchers' | 'attachDocuments' | 'attachAuditDocuments' | 'extractions' | 'queryVoucherTables';

// Stored cards of a message, in this order (CSV imports are never stored).
export const storedCardOrder: readonly ResultCardKind[] = ['exports', 'companyImports', 'postVouchers', 'attachDocuments', 'attachAuditDocuments', 'extractions', 'queryVoucherTables'];
// Live cards of the running turn, in this order.
export const liveCardOrder: readonly ResultCardKind[] = ['exports', 'companyImports', 'csvImports', 'postVouchers', 'attachDocuments', 'attachAuditDocuments', 'extractions', 'queryVoucherTables'];
// Live kinds shown even while a stored message holds a result of their kind.
const alwaysLive = new Set<ResultCardKind>(['csvImports', 'postVouchers']);

const liveMembers: Record<ResultCardKind, keyof LiveLists> = {
  exports: 'liveExports',
  companyImports: 'liveCompanyImports',
  csvImports: 'liveCsvImports',
  postVouchers: 'livePostVouchers',
  attachDocuments: 'liveAttachDocuments',
  attachAuditDocuments: 'liveAttachAuditDocuments',
  extractions: 'liveExtractions',
  queryVoucherTables: 'liveVoucherTables',
};

export interface ResultCardRenderer {
  kind: ResultCardKind;
  // The cards of one list: a stored message's results or the running turn's live entries.
  render(entries: readonly unknown[], where: { live: boolean; messageId?: string }): ReactNode;
}

const renderers = new Map<ResultCardKind, ResultCardRenderer>();

export function registerResultCards(renderer: ResultCardRenderer): void {
  renderers.set(renderer.kind, renderer);
}

// What the host offers the cards; every action optional.
export interface ResultCardHostActions {
  openExtraction?: (artifact: unknown) => void;
  openVoucherTable?: (table: unknown) => void;
  useInstalledCompany?: (company: string) => void;
}

export const ResultCardHost = createContext<ResultCardHostActions>({});

export function useResultCardHost(): ResultCardHostActions {
  return useContext(ResultCardHost);
}

function storedEntries(toolCalls: MessageToolCalls | undefined, kind: ResultCardKind): readonly unknown[] {
  if (!toolCalls || kind === 'csvImports') return [];
  return (toolCalls[kind] as unknown[] | undefined) ?? [];
}

// Whether the answer stored for the running turn (the messages after the newest user message)
// already holds cards of the kind; earlier turns' cards never hide this turn's.
function storedHolds(messages: readonly ChatMessage[] | undefined, kind: ResultCardKind): boolean {
  const list = messages ?? [];
  const turnStart = list.findLastIndex((message) => message.role === 'user');
  return list.slice(turnStart + 1).some((message) => message.id !== 'streaming' && storedEntries(message.toolCalls, kind).length > 0);
}

function cards(order: readonly ResultCardKind[], entriesOf: (kind: ResultCardKind) => readonly unknown[], where: { live: boolean; messageId?: string }): ReactNode {
  const shown: ReactNode[] = [];
  for (const kind of order) {
    const renderer = renderers.get(kind);
    const entries = entriesOf(kind);
    if (renderer && entries.length > 0) shown.push(<Fragment key={kind}>{renderer.render(entries, where)}</Fragment>);
  }
  return shown.length > 0 ? shown : null;
}

export type ResultCardSource = { message: ChatMessage } | { live: LiveLists & { messages?: readonly ChatMessage[] } };

// The stored cards of a message, or the live cards of the running turn. A live kind other
// than the CSV imports and postings is shown only while the turn's stored answer does not
// hold its kind.
export function renderResultCards(source: ResultCardSource): ReactNode {
  if ('message' in source) {
    const { message } = source;
    return cards(storedCardOrder, (kind) => storedEntries(message.toolCalls, kind), { live: false, messageId: message.id });
  }
  const { live } = source;
  return cards(
    liveCardOrder,
    (kind) => {
      const entries = (live[liveMembers[kind]] as unknown[] | undefined) ?? [];
      return entries.length > 0 && !alwaysLive.has(kind) && storedHolds(live.messages, kind) ? [] : entries;
    },
    { live: true },
  );
}

// A list's entries as card states: the running turn's already are, a stored message's are
// results.
export function cardStates(entries: readonly unknown[], where: { live: boolean }): ReviewCardState[] {
  return where.live ? (entries as ReviewCardState[]) : entries.map((result) => ({ kind: 'result', result }));
}
