// The conversation view of a rule task with a 200-message thread while its run streams: the
// time from a text delta until the view has drawn it (jsdom, so comparable only with itself).
//   npm --prefix ui run bench -- agent-conversation-view
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { bench, describe } from 'vitest';
import { longAgentThread } from '../testing/agent-thread';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { AgentConversationView } from './agent-conversation-view';
import { appendLiveDelta, openLiveEntry } from './live-activity';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const bridge = new FakeBridge().install();
bridge.answer('auth_session', null);
const local = new LocalTaskTables(bridge);
const task = local.put({ id: 't-1', type: 'handle_document', title: 'Invoice from Sharma', detail: { phase: 'working', ruleTitle: 'Sharma stationery' } });
local.threads.set(task.id, JSON.stringify(longAgentThread(200)));
const container = document.createElement('div');
document.body.appendChild(container);
await act(async () => {
  createRoot(container).render(<AgentConversationView task={task} />);
});
for (let round = 0; round < 500 && !container.textContent?.includes('Noted 199.'); round += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
if (!container.textContent?.includes('Noted 199.')) throw new Error('the thread was not drawn');
await act(async () => void openLiveEntry(task.id, { taskId: task.id, title: task.title, stage: 'running' }));
let delta = 0;

describe('a 200-message rule-task thread while its run streams', () => {
  bench('one streamed text delta, until drawn', async () => {
    delta += 1;
    await act(async () => appendLiveDelta(task.id, 'text', 'live-1', `word${delta} `));
  });
});
