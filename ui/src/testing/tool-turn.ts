// Chat tools as one turn offers them to the model, for suites that call them as the model
// would: every approval card is kept and answered with `answer` as it arrives (null leaves
// it waiting).
import { type ApprovalDecision, type ToolApprovalRequest } from '../assistant/approval';
import { buildChatTools, type ChatToolContext, type ChatToolDefinition } from '../assistant/chat-tools';

export function toolTurn(definitions: readonly ChatToolDefinition[], company: string | null, answer: ApprovalDecision | null = 'approve') {
  const cards: ToolApprovalRequest[] = [];
  const context: ChatToolContext = {
    company,
    attachments: [],
    onToolApprovalPending: (request) => {
      cards.push(request);
      if (answer) request.resolve(answer);
    },
  };
  const tools = buildChatTools(context, definitions);
  const call = (name: string, input: unknown) => tools[name]!.execute!(input as never, { toolCallId: `${name}-1`, messages: [] }) as Promise<unknown>;
  return { cards, call };
}
