// A rule task's stored conversation as the view shows it: the person's replies and
// decisions, the agent's reasoning, texts, questions and tool calls with their outcomes,
// then the live items of a run that are not stored yet.
import { type AgentMessage, type ApprovalRequestPart, assistantParts, type ToolOutput, type ToolResultPart, toolParts } from './agent-conversation';
import type { LiveEntry, LiveItem, ToolState } from './live-activity';

export type ViewEntry = LiveItem | { kind: 'user'; id: string; text: string } | { kind: 'question'; id: string; text: string };

function outcome(output: ToolOutput): { state: ToolState; output?: unknown; errorText?: string } {
  switch (output.type) {
    case 'execution-denied':
      return { state: 'output-denied', errorText: output.reason ?? '' };
    case 'error-text':
      return { state: 'output-error', errorText: output.value };
    case 'error-json':
      return { state: 'output-error', errorText: JSON.stringify(output.value) };
    default:
      return { state: 'output-available', output: output.value };
  }
}

function userText(content: unknown): string {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content
    .filter((part): part is { type: 'text'; text: string } => part !== null && typeof part === 'object' && part.type === 'text' && typeof part.text === 'string')
    .map((part) => part.text)
    .join('');
}

export function storedEntries(messages: readonly AgentMessage[]): ViewEntry[] {
  const results = new Map<string, ToolResultPart>();
  const requests = new Map<string, ApprovalRequestPart>();
  const answered = new Set<string>();
  for (const message of messages) {
    for (const part of toolParts(message)) {
      if (part.type === 'tool-result') results.set(part.toolCallId, part);
      else answered.add(part.approvalId);
    }
    for (const part of assistantParts(message)) if (part.type === 'tool-approval-request') requests.set(part.approvalId, part);
  }
  const waitingApproval = new Set(Array.from(requests.values()).filter((request) => !answered.has(request.approvalId)).map((request) => request.toolCallId));

  const entries: ViewEntry[] = [];
  let seenDocumentMessage = false;
  messages.forEach((message, index) => {
    const id = (suffix: string | number) => `m${index}-${suffix}`;
    if (message.role === 'system') return;
    if (message.role === 'user') {
      if (!seenDocumentMessage) {
        seenDocumentMessage = true;
        return;
      }
      entries.push({ kind: 'user', id: id('user'), text: userText(message.content) });
      return;
    }
    if (message.role === 'assistant') {
      if (typeof message.content === 'string') {
        if (message.content.trim() !== '') entries.push({ kind: 'text', id: id('text'), text: message.content, streaming: false });
        return;
      }
      message.content.forEach((part, partIndex) => {
        if (part.type === 'reasoning' && part.text.trim() !== '') entries.push({ kind: 'reasoning', id: id(partIndex), text: part.text, streaming: false });
        else if (part.type === 'text' && part.text.trim() !== '') entries.push({ kind: 'text', id: id(partIndex), text: part.text, streaming: false });
        else if (part.type === 'tool-call' && part.toolName === 'ask_user') {
          const question = (part.input as { question?: unknown } | null)?.question;
          entries.push({ kind: 'question', id: part.toolCallId, text: typeof question === 'string' ? question : '' });
        } else if (part.type === 'tool-call') {
          const result = results.get(part.toolCallId);
          const state: { state: ToolState; output?: unknown; errorText?: string } = result
            ? outcome(result.output)
            : { state: waitingApproval.has(part.toolCallId) ? 'approval-requested' : 'input-available' };
          entries.push({ kind: 'tool', id: part.toolCallId, toolName: part.toolName, input: part.input, ...state });
        }
      });
      return;
    }
    toolParts(message).forEach((part, partIndex) => {
      if (part.type === 'tool-result') {
        if (part.toolName === 'ask_user' && part.output.type === 'text') entries.push({ kind: 'user', id: id(partIndex), text: part.output.value });
        return;
      }
      const request = requests.get(part.approvalId);
      if (request?.isAutomatic) {
        if (!part.approved) entries.push({ kind: 'status', id: id(partIndex), text: `Automatic check: ${part.reason || 'entry refused'}`, tone: 'error' });
        return;
      }
      const text = part.approved ? 'Approved the entry.' : `Rejected the entry${part.reason ? `: ${part.reason}` : '.'}`;
      entries.push({ kind: 'user', id: id(partIndex), text });
    });
  });
  return entries;
}

// The live items of the task's run that the stored conversation does not hold yet.
export function unsavedItems(live: LiveEntry | undefined, storedCount: number): LiveItem[] {
  if (!live) return [];
  return live.items.filter((item) => item.savedAt === undefined || item.savedAt > storedCount);
}

export function conversationEntries(messages: readonly AgentMessage[], live: LiveEntry | undefined): ViewEntry[] {
  return [...storedEntries(messages), ...unsavedItems(live, messages.length)];
}
