// Long rule-agent conversations for the view's render suite and benchmark.
import type { AgentMessage } from '../rules/agent-conversation';

// A stored conversation of `count` messages after the document message: replies and answers
// in turn, each answer with a tool call and its result.
export function longAgentThread(count: number): AgentMessage[] {
  const messages: AgentMessage[] = [{ role: 'user', content: 'The document: invoice 12 from Sharma' }];
  for (let index = 0; index < count; index += 1) {
    if (index % 4 === 0) messages.push({ role: 'user', content: `Reply ${index}` });
    else if (index % 4 === 1) messages.push({ role: 'assistant', content: [{ type: 'text', text: `Answer **${index}**` }, { type: 'tool-call', toolCallId: `c${index}`, toolName: 'calculate', input: { expressions: [`${index} * 2`] } }] });
    else if (index % 4 === 2) messages.push({ role: 'tool', content: [{ type: 'tool-result', toolCallId: `c${index - 1}`, toolName: 'calculate', output: { type: 'json', value: { results: [{ value: (index - 1) * 2 }] } } }] });
    else messages.push({ role: 'assistant', content: `Noted ${index}.` });
  }
  return messages;
}
