// getMessages of a chat of 500 messages, 50 of them carrying 500 KB of tool calls each
// (target under 300 ms), through the fake bridge on the shell's own chat schema. The
// memory the read holds on to is printed beside the times.
//   npm --prefix ui run bench
import { afterAll, bench, describe } from 'vitest';
import { timed, verdict } from '../testing/bench-report';
import { FakeBridge } from '../testing/fake-bridge';
import { ChatStore } from './chat-store';

const bridge = new FakeBridge().install();
const store = new ChatStore();
const chat = await store.createChat('Big chat', 'Acme');
const bigOutput = 'x'.repeat(500 * 1024 - 200);
for (let index = 0; index < 500; index += 1) {
  const heavy = index % 10 === 0;
  await store.addMessage(chat.id, {
    role: index % 2 === 0 ? 'user' : 'assistant',
    content: `message ${index}`,
    createdAt: new Date(Date.UTC(2025, 3, 1, 9, 0, index)).toISOString(),
    toolCalls: heavy ? { steps: [{ toolCallId: `c${index}`, toolName: 'query_vouchers', state: 'output-available', output: bigOutput }] } : undefined,
  });
}

let largestHeapGrowth = 0;
const reads: number[] = [];
afterAll(() => {
  verdict('getMessages of 500 messages with 50 x 500 KB of tool calls, through the fake bridge, under 300 ms', reads, 300);
  console.log(`getMessages: largest heap growth across one read ${(largestHeapGrowth / 1024 / 1024).toFixed(1)} MiB (about 25 MiB of tool calls read)`);
  bridge.uninstall();
});

describe('chat store', () => {
  bench(
    'getMessages, 500 messages, 50 × 500 KB tool calls',
    async () => {
      const before = process.memoryUsage().heapUsed;
      const messages = await timed(reads, () => store.getMessages(chat.id));
      largestHeapGrowth = Math.max(largestHeapGrowth, process.memoryUsage().heapUsed - before);
      if (messages.length !== 500) throw new Error(`read ${messages.length} messages`);
    },
    { iterations: 20, time: 0 },
  );
});
