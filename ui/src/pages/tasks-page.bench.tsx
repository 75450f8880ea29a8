// The tasks page with 5,000 tasks (4,000 open, 500 snoozed, 500 done) over 1,000 documents,
// half of them e-mailed, through the fake bridge: the page until the board is drawn, a search
// keystroke until drawn, and a "tasks-changed" reload until applied.
//   npm --prefix ui run bench
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { bench, describe } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import TasksPage from './tasks-page';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const bridge = new FakeBridge().install();
for (const command of ['app_log', 'tally_set_config', 'tally_set_company', 'documents_set_llm_config', 'documents_set_company_organization']) bridge.answer(command, null);
bridge.answer('auth_session', null);
bridge.answer('tally_check_status', { running: false, company: null, checked: true });
bridge.answer('tally_list_companies', []);
bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
bridge.store.set('settings', { tallyCompany: '' });
const local = new LocalTaskTables(bridge);
for (let index = 0; index < 5000; index += 1) {
  const status = index < 4000 ? 'open' : index < 4500 ? 'snoozed' : 'done';
  local.put({
    id: `task-${index}`,
    title: `Invoice ${index} from Supplier ${index % 97}`,
    status,
    documentId: `doc-${index % 1000}`,
    snoozeUntil: status === 'snoozed' ? '2099-04-01T09:00:00Z' : null,
    resolvedAt: status === 'done' ? '2026-03-01T00:00:00Z' : null,
  });
}
const records = Array.from({ length: 500 }, (_, index) => ({
  itemId: `item-${index}`,
  orgId: null,
  documentId: `doc-${index}`,
  company: '',
  sender: 'bills@example.in',
  subject: `Invoice ${index}`,
  filename: `mail-${index}.pdf`,
  receivedAt: '2026-03-01T00:00:00Z',
}));
bridge.answer('intake_items_for_documents', ({ documentIds }: Record<string, unknown>) => {
  const wanted = new Set(documentIds as string[]);
  return records.filter((record) => wanted.has(record.documentId));
});
bridge.answer('intake_received_documents', []);
bridge.answer('document_list', Array.from({ length: 1000 }, (_, index) => ({ id: `doc-${index}`, company: '', filename: `upload-${index}.pdf`, status: 'ready', createdAt: '' })));
bridge.answer('document_get', null);

// The board is drawn when the open column counts all its tasks and shows its first cards.
const boardDrawn = (container: HTMLElement) =>
  container.querySelector('section[aria-label="Open"] h2')?.textContent === 'Open 4000' && container.querySelector('section[aria-label="Open"] [data-testid="task-card"]') !== null;

async function until(probe: () => boolean): Promise<void> {
  while (!probe()) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

const container = document.createElement('div');
document.body.appendChild(container);
const root = createRoot(container);

describe('tasks page, 5,000 tasks', () => {
  bench(
    'first render until the board is drawn',
    async () => {
      await act(async () => root.render(<div />));
      await act(async () =>
        root.render(
          <MemoryRouter initialEntries={['/tasks']}>
            <TasksPage />
          </MemoryRouter>,
        ),
      );
      await until(() => boardDrawn(container));
    },
    { iterations: 3, warmupIterations: 0 },
  );

  bench(
    'a search keystroke until drawn',
    async () => {
      const field = container.querySelector<HTMLInputElement>('input[type="search"]')!;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      await act(async () => {
        setValue.call(field, field.value === 'supplier 5' ? 'supplier 50' : 'supplier 5');
        field.dispatchEvent(new Event('input', { bubbles: true }));
      });
    },
    { iterations: 20, warmupIterations: 0 },
  );

  bench(
    'a "tasks-changed" reload until applied',
    async () => {
      const before = bridge.callsOf('intake_received_documents').length;
      act(() => bridge.emit('tasks-changed', { company: '' }));
      await until(() => bridge.callsOf('intake_received_documents').length > before);
      await act(async () => {
        await new Promise((resolve) => setTimeout(resolve, 0));
      });
    },
    { iterations: 5, warmupIterations: 0 },
  );
});
