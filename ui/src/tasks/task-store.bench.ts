// The task store against the platform double (local tables through the fake bridge):
// - taskList without a company merging 2,000 platform tasks of ACME Traders with 500
//   unassigned local ones, each with a 2 KB detail, beside the same two reads alone (the
//   difference is the store's own work: caching, company, merge and order);
// - the move of 500 local tasks with 10 events each to a fresh organization, with the
//   number of requests and commands it took.
// Needs the built double: ZORVANE_FAKE_PLATFORM=build/test/tests/fakes/fake_platform
//   npm --prefix ui run bench -- task-store
import { afterAll, bench } from 'vitest';
import { forgetOrganizationMemory } from '../frame/organizations';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { describeWithPlatformDouble, fakePlatformPath, startPlatformDouble } from '../testing/platform-double';
import { byNewestChange, forgetTaskMemory, platformCall, taskList } from './task-store';
import type { TaskRecord } from './task-types';

const acme = 'ACME Traders';
const identity = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };
const organizations = [
  { id: 'org-list', name: 'List', booksSource: 'tally', tallyCompanyGuid: identity.guid, tallyBooksFrom: identity.booksFrom },
  { id: 'org-move', name: 'Move', booksSource: 'tally', tallyCompanyGuid: 'guid-Mover Ltd', tallyBooksFrom: identity.booksFrom },
];
const detail = { kind: 'review_document', message: 'x'.repeat(2048) };
const time = (index: number) => new Date(Date.UTC(2025, 0, 1) + index * 1000).toISOString();

const platform = fakePlatformPath ? await startPlatformDouble() : null;
afterAll(() => platform?.stop());

const bridge = new FakeBridge().install();
const local = new LocalTaskTables(bridge);
let commands = 0;
// The answers of both reads, for the store's own work measured apart from the requests.
let answers: [TaskRecord[], TaskRecord[]] = [[], []];

if (platform) {
  const token = await platform.issueToken();
  bridge.answer('auth_session', { email: 'a@b.c', name: 'A', userId: 'u', expiresAtMs: 0, accessToken: token, apiOrigin: platform.origin });
  bridge.answer('auth_access_token', token);
  bridge.answer('tally_get_company_identity', ({ company }: Record<string, unknown>) => (company === acme ? identity : { guid: `guid-${String(company)}`, booksFrom: identity.booksFrom }));
  for (const command of ['documents_set_company_organization', 'app_log', 'plugin:event|emit', 'tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  bridge.store.set('settings', { tallyCompany: acme, tallyDataFolder: '/data' });
  await platform.control('organizations', { organizations });
  await platform.control('tasks', {
    org: 'org-list',
    tasks: Array.from({ length: 2000 }, (_, index) => ({ id: `p-${index}`, type: 'review_document', title: `Platform ${index}`, detail, updatedAt: time(index * 2) })),
  });
  for (let index = 0; index < 500; index += 1) local.put({ id: `l-${index}`, title: `Local ${index}`, detail, updatedAt: `${time(index * 7).slice(0, 19)}Z` });
  for (let index = 0; index < 500; index += 1) {
    local.put({ id: `m-${index}`, company: 'Mover Ltd', title: `To move ${index}`, detail });
    local.events.set(
      `m-${index}`,
      Array.from({ length: 10 }, (_, event) => ({ id: `e-${index}-${event}`, taskId: `m-${index}`, at: time(event), kind: 'note', actor: 'user', summary: `Event ${event}`, data: { event } })),
    );
  }
  answers = await Promise.all([
    platformCall<TaskRecord[]>('/api/org-list/sablewick/tasks'),
    bridge.invoke('task_list', { company: '', statuses: null, types: null }) as Promise<TaskRecord[]>,
  ]);
  const invoke = bridge.invoke.bind(bridge);
  bridge.invoke = (command, args) => {
    commands += 1;
    return invoke(command, args);
  };
}

describeWithPlatformDouble('tasks: 2,000 on the platform and 500 local, 2 KB details each', () => {
  bench('the merge alone: company set, newest change first', () => {
    const [remote, here] = answers;
    byNewestChange([...remote.map((task) => ({ ...task, company: acme })), ...here]);
  });
  bench('the two reads alone', async () => {
    await Promise.all([platformCall('/api/org-list/sablewick/tasks'), bridge.invoke('task_list', { company: '', statuses: null, types: null })]);
  });
  bench('taskList merging both', async () => {
    const tasks = await taskList();
    if (tasks.length !== 2500) throw new Error(`expected 2,500 tasks, got ${tasks.length}`);
  });
});

describeWithPlatformDouble('the move of 500 local tasks with 10 events each', () => {
  bench(
    'move to a fresh organization',
    async () => {
      if (!platform) return;
      await platform.control('tasks', { org: 'org-move', tasks: [] });
      await platform.control('clear', {});
      window.localStorage.clear();
      forgetTaskMemory();
      forgetOrganizationMemory();
      commands = 0;
      const started = performance.now();
      await taskList({ company: 'Mover Ltd' });
      const took = performance.now() - started;
      const requests = (await platform.control('requests')) as { endpoint: string }[];
      const imports = requests.filter((request) => request.endpoint === 'task-import').length;
      console.log(`move: ${imports} imports, ${requests.length} platform requests, ${commands} commands, ${took.toFixed(0)} ms`);
    },
    { iterations: 3, time: 0, warmupIterations: 0 },
  );
});
