// The cost of sending a chat's history with every turn: building the model's messages from
// chats of 50, 200 and 500 stored messages (every fourth answer with tool steps of about
// 20 KB, and so cut to the 4,000-character block), and the size of the request body the
// model client sends for them. The body is caught by the client's fetch; nothing leaves
// the process.
//   npm --prefix ui run bench
import { createOpenAICompatible } from '@ai-sdk/openai-compatible';
import { streamText } from 'ai';
import { afterAll, bench, describe } from 'vitest';
import type { ChatMessage } from './chat-store';
import { toModelHistory } from './chat-turn';
import { buildChatSystemPrompt } from './system-prompt';

function chat(size: number): ChatMessage[] {
  const output = { rows: Array.from({ length: 200 }, (_, row) => ({ date: '20250401', ledger: `Ledger ${row}`, amount: row * 10.5, narration: 'Paid by bank transfer' })) };
  return Array.from({ length: size }, (_, index) => {
    const user = index % 2 === 0;
    return {
      id: `m${index}`,
      role: user ? 'user' : 'assistant',
      content: user ? `Question ${index}: what did we pay to the suppliers last month, and which bills are still open?` : `Answer ${index}. ${'The payments were made as listed. '.repeat(12)}`,
      toolCalls: !user && index % 8 === 1 ? { steps: [{ toolCallId: `c${index}`, toolName: 'get_ledger_transactions', input: { ledger: 'Sundry Creditors' }, output, state: 'output-available' }] } : undefined,
      createdAt: new Date(Date.UTC(2025, 3, 1, 9, 0, index)).toISOString(),
    } satisfies ChatMessage;
  });
}

const done = 'data: {"id":"x","object":"chat.completion.chunk","created":0,"model":"m","choices":[{"index":0,"delta":{"content":"ok"},"finish_reason":"stop"}]}\n\ndata: [DONE]\n\n';
const bodySizes = new Map<number, number>();

async function requestBodySize(messages: ChatMessage[]): Promise<number> {
  let size = 0;
  const provider = createOpenAICompatible({
    name: 'bench',
    baseURL: 'http://127.0.0.1:9/api',
    fetch: async (_input, init) => {
      size = new TextEncoder().encode(String(init?.body ?? '')).length;
      return new Response(done, { headers: { 'content-type': 'text/event-stream' } });
    },
  });
  const result = streamText({ model: provider.chatModel('bench'), system: buildChatSystemPrompt('Acme', { currencyName: 'INR', currencyLabel: '₹' }), messages: toModelHistory(messages) });
  await result.consumeStream();
  return size;
}

const chats = new Map([50, 200, 500].map((size) => [size, chat(size)]));
for (const [size, messages] of chats) bodySizes.set(size, await requestBodySize(messages));

afterAll(() => {
  for (const [size, bytes] of bodySizes) console.log(`request body for a chat of ${size} messages: ${(bytes / 1024).toFixed(1)} KiB`);
});

describe('history for the model', () => {
  for (const [size, messages] of chats) {
    bench(`toModelHistory, ${size} messages`, () => {
      if (toModelHistory(messages).length !== size) throw new Error('messages lost');
    });
  }
});
