// What one list_tasks call costs and sends the model, against the platform double: 500 and
// 5,000 open payment-match tasks of one company (an invoice, a window and three candidates
// each, as the document run writes them). Each case prints the answer's size in bytes of
// JSON, the text the model receives; the summaries alone are measured beside the whole call.
// Needs the built double: ZORVANE_FAKE_PLATFORM=build/release/tests/fakes/fake_platform
//   npm --prefix ui run bench -- chat-task-tools
import { afterAll, bench } from 'vitest';
import type { ChatToolRun } from './chat-tools';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { describeWithPlatformDouble, fakePlatformPath, startPlatformDouble } from '../testing/platform-double';
import { taskSummary, taskTools } from './chat-task-tools';
import { platformCall } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';

const sizes = [500, 5000] as const;
const companyOf = (count: number) => `Company ${count}`;
const booksFrom = '2024-04-01';

const invoice = (index: number) => ({
  vendorName: `Supplier ${index % 97}`,
  vendorGstin: '29AAACI1234A1Z1',
  documentNumber: `INV-${index}`,
  documentDate: '20240415',
  dueDate: '20240515',
  currency: 'INR',
  totalAmount: 11800 + index,
  expectedAmount: 11600 + index,
  supplierLedger: `Supplier ${index % 97}`,
  tds: { applied: true, ledger: 'TDS on Contracts', rate: 0.02, amount: 200, warning: null },
});
const candidate = (index: number, n: number) => ({
  voucherId: `guid-${index}-${n}`,
  masterId: index * 10 + n,
  date: '20240420',
  voucherType: 'Payment',
  voucherNumber: `${index}-${n}`,
  amount: 11600 + index,
  ledger: 'HDFC Bank',
  partyLedgerName: `Supplier ${index % 97}`,
  narration: `Paid against INV-${index}`,
  score: 90 - n,
  reasons: ['same amount', 'date within window'],
  source: 'expense',
});
const matchTask = (index: number) => ({
  id: `t-${index}`,
  type: 'confirm_match',
  title: `Confirm payment for Supplier ${index % 97} INV-${index} (${11600 + index})`,
  documentId: `d-${index}`,
  dedupeKey: `invoice:${index}`,
  detail: {
    kind: 'confirm_match',
    invoice: invoice(index),
    window: { from: '20240505', to: '20240525' },
    windowReason: 'due_date',
    periodWarning: null,
    candidates: [0, 1, 2].map((n) => candidate(index, n)),
  },
});

const platform = fakePlatformPath ? await startPlatformDouble() : null;
afterAll(() => platform?.stop());

const bridge = new FakeBridge().install();
new LocalTaskTables(bridge);
const held = new Map<number, TaskRecord[]>();

if (platform) {
  const token = await platform.issueToken();
  bridge.answer('auth_session', { email: 'a@b.c', name: 'A', userId: 'u', expiresAtMs: 0, accessToken: token, apiOrigin: platform.origin });
  bridge.answer('auth_access_token', token);
  bridge.answer('tally_get_company_identity', ({ company }: Record<string, unknown>) => ({ guid: `guid-${String(company)}`, booksFrom }));
  for (const command of ['documents_set_company_organization', 'app_log', 'plugin:event|emit', 'tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  bridge.store.set('settings', { tallyCompany: companyOf(sizes[0]), tallyDataFolder: '/data' });
  await platform.control('organizations', {
    organizations: sizes.map((count) => ({ id: `org-${count}`, name: companyOf(count), booksSource: 'tally', tallyCompanyGuid: `guid-${companyOf(count)}`, tallyBooksFrom: booksFrom })),
  });
  for (const count of sizes) {
    await platform.control('tasks', { org: `org-${count}`, tasks: Array.from({ length: count }, (_, index) => matchTask(index)) });
    held.set(count, await platformCall<TaskRecord[]>(`/api/org-${count}/sablewick/tasks?statuses=open`));
  }
}

const listTasks = taskTools.find((tool) => tool.name === 'list_tasks')!;
const run = (count: number): ChatToolRun => ({ company: companyOf(count), attachments: [], toolCallId: 'c' });

for (const count of sizes) {
  describeWithPlatformDouble(`list_tasks over ${count.toLocaleString('en')} open match tasks`, () => {
    let reported = false;
    bench('the summaries alone', () => {
      (held.get(count) ?? []).map(taskSummary);
    });
    bench('the whole call: the platform read and the summaries', async () => {
      const answer = (await listTasks.execute({}, run(count))) as { count: number };
      if (answer.count !== count) throw new Error(`expected ${count} tasks, got ${answer.count}`);
      if (reported) return;
      reported = true;
      const text = JSON.stringify(answer);
      const read = JSON.stringify(held.get(count) ?? []);
      console.log(`list_tasks ${count}: answer ${text.length.toLocaleString('en')} bytes (${Math.round(text.length / count)} per task), the store's read ${read.length.toLocaleString('en')} bytes`);
    });
  });
}
