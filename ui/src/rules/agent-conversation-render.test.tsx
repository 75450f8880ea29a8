// What a streamed run costs the conversation view: each delta should render the live item
// again and leave the stored entries alone.
import { act } from 'react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { render, unmountAll, waitFor } from '../testing/render';
import { forgetTaskMemory } from '../tasks/task-store';
import { longAgentThread } from '../testing/agent-thread';
import { forgetConversationMemory } from './agent-conversation';
import { AgentConversationView } from './agent-conversation-view';
import { appendLiveDelta, appendLiveItem, forgetLiveActivity, openLiveEntry } from './live-activity';

let bridge: FakeBridge;
let local: LocalTaskTables;

beforeEach(() => {
  forgetTaskMemory();
  forgetConversationMemory();
  forgetLiveActivity();
  bridge = new FakeBridge().install();
  bridge.answer('auth_session', null);
  local = new LocalTaskTables(bridge);
});
afterEach(async () => {
  await unmountAll();
  forgetLiveActivity();
  bridge.uninstall();
});

it('a 200-message thread receiving 100 streamed deltas renders only the live item again', { timeout: 60_000 }, async () => {
  const task = local.put({ id: 't-1', type: 'handle_document', title: 'Invoice from Sharma', detail: { phase: 'working', ruleTitle: 'Sharma stationery' } });
  local.threads.set(task.id, JSON.stringify(longAgentThread(200)));
  const renders = new Map<string, number>();
  const counted = (id: string) => renders.set(id, (renders.get(id) ?? 0) + 1);
  const shown = await render(<AgentConversationView task={task} onEntryRender={counted} />);
  await waitFor(() => shown.container.textContent?.includes('Noted 199.'), 'the stored conversation');
  const storedIds = [...renders.keys()];
  expect(storedIds.length).toBeGreaterThan(150);

  await act(async () => {
    openLiveEntry(task.id, { taskId: task.id, title: task.title, stage: 'running' });
    appendLiveItem(task.id, { kind: 'status', id: 'context', text: 'Reading the document' });
  });
  renders.clear();
  for (let delta = 0; delta < 100; delta += 1) {
    await act(async () => appendLiveDelta(task.id, 'text', 'live-1', `word${delta} `));
  }
  expect(shown.container.textContent).toContain('word0 word1');
  expect(shown.container.textContent).toContain('word99');
  // Only live items rendered again: the text at every delta, the status once (its spinner
  // stops when the text follows it); no stored entry.
  expect([...renders.keys()].sort()).toEqual(['context', 'live-1']);
  expect(renders.get('context')).toBe(1);
  expect(renders.get('live-1')).toBeGreaterThanOrEqual(100);
  expect(storedIds.filter((id) => renders.has(id))).toEqual([]);
});
