// How much a streamed answer costs the view: each fragment should render the streaming
// message again and leave the stored ones alone. The time per fragment of a long answer is
// printed (jsdom, so only comparable with itself).
import { act, useState } from 'react';
import { afterEach, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { render, unmountAll, waitFor } from '../testing/render';
import type { ChatMessage } from './chat-store';
import { conversationProps } from '../testing/conversation';
import { ConversationView, streamingMessageId } from './conversation-view';

afterEach(() => unmountAll());

const streaming = (content: string): ChatMessage => ({ id: streamingMessageId, role: 'assistant', content, createdAt: '' });

// The view with its messages replaced from outside, as the chat page replaces them.
async function mountView(initial: ChatMessage[], renders: Map<string, number>) {
  let replace!: (messages: ChatMessage[]) => void;
  const counted = (id: string) => renders.set(id, (renders.get(id) ?? 0) + 1);
  function Host() {
    const [messages, setMessages] = useState(initial);
    replace = setMessages;
    return (
      <ConversationView {...conversationProps({ messages, streaming: true, onMessageRender: counted })} />
    );
  }
  const rendered = await render(<Host />);
  return {
    container: rendered.container,
    async show(messages: ChatMessage[]) {
      await act(async () => replace(messages));
    },
  };
}

it('a 2,000-message chat receiving 100 streamed fragments renders only the streaming message again', { timeout: 300_000 }, async () => {
  const bridge = new FakeBridge().install();
  try {
    const stored: ChatMessage[] = Array.from({ length: 2000 }, (_, index) => ({ id: `m${index}`, role: index % 2 === 0 ? 'user' : 'assistant', content: `Message ${index}`, createdAt: '2026-01-01T00:00:00.000Z' }));
    const renders = new Map<string, number>();
    const view = await mountView([...stored, streaming('')], renders);
    await waitFor(() => view.container.querySelector('[data-message-id="m1999"] p'), 'the stored answers rendered');
    renders.clear();
    const started = performance.now();
    let answer = '';
    for (let fragment = 0; fragment < 100; fragment += 1) {
      answer += `word${fragment} `;
      await view.show([...stored, streaming(answer)]);
    }
    console.log(`100 fragments into a 2,000-message chat: ${((performance.now() - started) / 100).toFixed(1)} ms per fragment (jsdom)`);
    expect(renders.get(streamingMessageId)).toBe(100);
    expect([...renders.keys()]).toEqual([streamingMessageId]);
  } finally {
    bridge.uninstall();
  }
});

it('the cost per fragment of a 20,000-character answer with a table and two code blocks', { timeout: 300_000 }, async () => {
  const bridge = new FakeBridge().install();
  try {
    const table = `| Date | Ledger | Amount |\n| --- | --- | --- |\n${Array.from({ length: 60 }, (_, row) => `| 2025040${row % 9} | Ledger ${row} | ${(row * 101.5).toFixed(2)} |`).join('\n')}\n`;
    const code = (language: string, lines: number) => `\`\`\`${language}\n${Array.from({ length: lines }, (_, line) => `const value${line} = compute(${line}); // step ${line}`).join('\n')}\n\`\`\`\n`;
    let body = `# Summary\n\n${table}\n${code('ts', 40)}\n${code('xml', 40)}\n`;
    while (body.length < 20_000) body += 'The ledgers were reconciled against the bank statement and every difference is listed above. ';
    const fragments = 40;
    const size = Math.ceil(body.length / fragments);
    const renders = new Map<string, number>();
    const view = await mountView([streaming(body.slice(0, size))], renders);
    await waitFor(() => view.container.querySelector('table'), 'the rendered table');
    const started = performance.now();
    for (let fragment = 2; fragment <= fragments; fragment += 1) await view.show([streaming(body.slice(0, fragment * size))]);
    const perFragment = (performance.now() - started) / (fragments - 1);
    console.log(`a ${body.length}-character answer with a table and two code blocks: ${perFragment.toFixed(1)} ms per fragment (jsdom, ${fragments} fragments)`);
    expect(view.container.querySelectorAll('pre')).toHaveLength(2);
  } finally {
    bridge.uninstall();
  }
});
