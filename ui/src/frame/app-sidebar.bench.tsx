// The sidebar with 5,000 chats: time of the first render (frame start included: settings
// push and chat list read) and of a refresh of the chat list, through the fake bridge.
//   npm --prefix ui run bench
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { bench, describe } from 'vitest';
import '../testing/app-slots';
import { FakeBridge } from '../testing/fake-bridge';
import { AuthProvider } from './auth';
import { AppLayout } from './app-layout';
import { useChatList } from './chat-list';
import { UpdaterProvider } from './updater';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const bridge = new FakeBridge().install();
for (const command of ['tally_set_config', 'tally_set_company', 'documents_set_llm_config', 'documents_clear_company_organizations']) bridge.answer(command, null);
bridge.answer('auth_session', { email: 'a@b.c', name: 'A', userId: 'u', expiresAtMs: 0, accessToken: 't', apiOrigin: 'http://127.0.0.1:9' });
bridge.answer('tally_status', { running: false, company: null, checked: false });
bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
bridge.answer('plugin:app|version', '1.0.0');
bridge.answer('plugin:updater|check', null);
bridge.answer('task_list', []);
bridge.store.set('settings', { tallyDataFolder: '/data' });
const db = String(await bridge.invoke('plugin:sql|load', { db: 'sqlite:chats.db' }));
for (let index = 0; index < 5000; index += 1) {
  const time = new Date(Date.UTC(2025, 0, 1) + index * 60_000).toISOString();
  await bridge.invoke('plugin:sql|execute', {
    db,
    query: 'INSERT INTO chats (id, title, company, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)',
    values: [`chat-${index}`, `Chat number ${index} about the books`, index % 3 === 0 ? 'ACME Traders' : '', time],
  });
}

let refresh: (() => Promise<unknown>) | null = null;
function GrabRefresh() {
  refresh = useChatList().refreshChats;
  return null;
}

// A sidebar that cannot draw its rows (the frame failed to render) ends the benchmark.
const waitForRows = async (container: HTMLElement) => {
  for (let round = 0; round < 20_000; round += 1) {
    if (container.querySelectorAll('li[data-chat-id]').length === 5000) return;
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 1));
    });
  }
  throw new Error(`the sidebar drew ${container.querySelectorAll('li[data-chat-id]').length} of 5,000 chats`);
};

describe('sidebar with 5,000 chats', () => {
  bench(
    'first render until every chat row is shown',
    async () => {
      const container = document.createElement('div');
      document.body.appendChild(container);
      const router = createMemoryRouter([{ path: '/', element: <AppLayout />, children: [{ path: '*', element: <GrabRefresh /> }, { index: true, element: <GrabRefresh /> }] }], { initialEntries: ['/'] });
      const root = createRoot(container);
      await act(async () => {
        root.render(
          <UpdaterProvider>
            <AuthProvider>
              <RouterProvider router={router} />
            </AuthProvider>
          </UpdaterProvider>,
        );
      });
      await waitForRows(container);
      await act(async () => root.unmount());
      container.remove();
    },
    { iterations: 3, time: 0 },
  );

  bench(
    'refreshChats with the sidebar shown',
    async () => {
      if (!refresh) {
        const container = document.createElement('div');
        document.body.appendChild(container);
        const router = createMemoryRouter([{ path: '/', element: <AppLayout />, children: [{ index: true, element: <GrabRefresh /> }] }], { initialEntries: ['/'] });
        await act(async () => {
          createRoot(container).render(
            <UpdaterProvider>
              <AuthProvider>
                <RouterProvider router={router} />
              </AuthProvider>
            </UpdaterProvider>,
          );
        });
        await waitForRows(container);
      }
      await act(async () => {
        await refresh!();
      });
    },
    { iterations: 10, time: 0 },
  );
});
