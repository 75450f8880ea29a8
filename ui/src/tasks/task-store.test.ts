import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { forgetDocumentsSignal, subscribeDocumentsChanged } from '../documents/document-client';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSessionRead } from '../frame/platform';
import { forgetSettingsStore } from '../frame/settings';
import { FakeBridge } from '../testing/fake-bridge';
import { LocalTaskTables } from '../testing/local-task-tables';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { agentRunStart, cutTraceMark } from './agent-runs';
import { dismissTask, linkTaskToVoucher, markPaidOtherwise, rejectTaskCandidates, snoozeTask, undoTaskLink } from './task-actions';
import {
  documentsWithTasks,
  forgetTaskMemory,
  knownTask,
  logTaskEvent,
  movedTaskIds,
  taskCounts,
  taskDelete,
  taskEvents,
  taskGet,
  taskList,
  taskResolve,
  taskStoreFor,
  taskThreadLoad,
  taskThreadSave,
  taskUpdateDetail,
  taskUpsert,
} from './task-store';

const acme = 'ACME Traders';
const acmeIdentity = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };
const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: acmeIdentity.guid, tallyBooksFrom: acmeIdentity.booksFrom };

describeWithPlatformDouble('the task store against the platform double', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let local: LocalTaskTables;
  let warnings: ReturnType<typeof vi.spyOn>;
  let changes: unknown[];

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  // The memory of a page opened afresh (web storage stays, as it does across restarts).
  const reloadPage = () => {
    forgetTaskMemory();
    forgetOrganizationMemory();
    forgetSessionRead();
    forgetSettingsStore();
    forgetDocumentsSignal();
  };

  beforeEach(async () => {
    reloadPage();
    window.localStorage.clear();
    await platform.control('clear', {});
    await platform.control('outage', { endpoints: [] });
    await platform.control('organizations', { answer: 'normal', organizations: [organization] });
    await platform.control('tasks', { org: organization.id, tasks: [] });
    bridge = new FakeBridge().install();
    bridge.answer('auth_session', { email: 'ada@example.com', name: 'Ada', userId: 'u', expiresAtMs: 0, accessToken: token, apiOrigin: platform.origin });
    bridge.answer('auth_access_token', token);
    bridge.answer('tally_get_company_identity', ({ company }: Record<string, unknown>) =>
      company === acme ? acmeIdentity : { guid: `guid-${String(company)}`, booksFrom: '2024-04-01' },
    );
    bridge.answer('documents_set_company_organization', null);
    bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
    bridge.answer('app_log', null);
    bridge.store.set('settings', { tallyCompany: acme });
    local = new LocalTaskTables(bridge);
    changes = [];
    await bridge.listen('tasks-changed', (event) => {
      changes.push(event.payload);
    });
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    warnings.mockRestore();
    bridge.uninstall();
  });

  const platformState = async () =>
    (await platform.control(`tasks?org=${organization.id}`)) as {
      tasks: Record<string, unknown>[];
      events: Record<string, unknown>[];
      threads: Record<string, unknown[]>;
      runs: Record<string, unknown>[];
    };
  const logLines = (message: string) => bridge.callsOf('app_log').filter((line) => line.message === message);

  it('routes a company to its store', async () => {
    await expect(taskStoreFor('  ')).resolves.toEqual({ kind: 'local' });
    await expect(taskStoreFor('Beta Industries')).resolves.toEqual({ kind: 'local' });
    await expect(taskStoreFor(` ${acme} `)).resolves.toEqual({ kind: 'platform', organizationId: organization.id, company: acme });

    const onPlatform = await taskUpsert({ company: acme, type: 'review_document', title: 'On the platform', detail: { kind: 'review_document' } });
    expect(onPlatform.company).toBe(acme);
    expect((await platformState()).tasks.map((task) => task.title)).toEqual(['On the platform']);
    expect(changes).toEqual([{ company: acme }]);
    expect(logLines('task saved')[0]?.data).toMatchObject({ taskId: onPlatform.id, company: acme, dedupeKey: null, reopen: false, status: 'open' });

    const unassigned = await taskUpsert({ company: '', type: 'review_document', title: 'Here', documentId: 'doc-1', detail: {} });
    expect(bridge.callsOf('task_upsert')).toEqual([
      { input: { company: '', type: 'review_document', title: 'Here', documentId: 'doc-1', dedupeKey: null, detail: {}, reopen: false } },
    ]);
    const beta = await taskUpsert({ company: 'Beta Industries', type: 'review_document', title: 'Beta', detail: {} });
    expect(local.tasks.get(beta.id)?.company).toBe('Beta Industries');

    // Each change goes where its task lives.
    await taskResolve(onPlatform.id, 'done', { action: 'dismissed' }, 'user');
    await taskResolve(unassigned.id, 'dismissed', null, 'chat');
    expect((await platformState()).tasks[0]).toMatchObject({ status: 'done', resolution: { action: 'dismissed' }, resolvedBy: 'user' });
    expect(bridge.callsOf('task_resolve')).toEqual([{ id: unassigned.id, status: 'dismissed', resolutionJson: null, resolvedBy: 'chat' }]);
    await taskUpdateDetail(onPlatform.id, { kind: 'review_document', message: 'changed' });
    expect((await platformState()).tasks[0]?.detail).toEqual({ kind: 'review_document', message: 'changed' });
    expect(logLines('task changed (task_update_detail)')).toHaveLength(1);
    await taskDelete(onPlatform.id);
    expect((await platformState()).tasks).toEqual([]);
    expect(knownTask(onPlatform.id)).toBeUndefined();

    bridge.answer('auth_session', null);
    reloadPage();
    await expect(taskStoreFor(acme)).rejects.toThrow("Sign in to Zorvane to see this company's tasks.");
    await expect(taskStoreFor('')).resolves.toEqual({ kind: 'local' });
  });

  it('moves local tasks once, retries a refused one after a restart, and never sends one twice', async () => {
    local.put({ id: 'local-1', company: acme, title: 'One', updatedAt: '2025-01-02T03:04:05Z', createdAt: '2025-01-01T00:00:00Z' });
    local.put({ id: 'local-2', company: acme, title: 'Two', status: 'done', resolution: { action: 'paid_otherwise' }, resolvedAt: '2025-01-03T00:00:00Z' });
    local.put({ id: 'local-3', company: acme, title: 'Three', snoozeUntil: 'not a time' });
    local.put({ id: 'other', company: 'Beta Industries' });
    local.events.set('local-1', [{ id: 'e1', taskId: 'local-1', at: '2025-01-02T03:04:06Z', kind: 'created', actor: 'email', summary: 'Email received', data: { receivedAt: 'x' } }]);
    local.threads.set('local-1', '[{"role":"user","content":"hi"}]');
    local.threads.set('local-3', '{"not":"a list"}');
    await platform.control('script', { endpoint: 'task-import', status: 500, body: '{"data":null,"error":{"message":"refused"}}', bodyContains: '"local-2"' });

    await taskList({ company: acme });
    let state = await platformState();
    expect(state.tasks.map((task) => task.id).sort()).toEqual(['local-1', 'local-3']);
    expect(state.tasks.find((task) => task.id === 'local-1')).toMatchObject({ createdAt: '2025-01-01T00:00:00.000Z', updatedAt: '2025-01-02T03:04:05.000Z', detail: {} });
    expect(state.tasks.find((task) => task.id === 'local-3')?.snoozeUntil).toBeNull();
    expect(state.events).toMatchObject([{ taskId: 'local-1', at: '2025-01-02T03:04:06.000Z', kind: 'created', data: { receivedAt: 'x' } }]);
    expect(state.threads).toEqual({ 'local-1': [{ role: 'user', content: 'hi' }] });
    expect(movedTaskIds(organization.id)).toEqual(['local-1', 'local-3']);
    expect(warnings).toHaveBeenCalledWith('[tasks] could not move task local-2 to the platform (500)', '{"data":null,"error":{"message":"refused"}}');
    expect(changes).toEqual([{ company: acme }]);
    // The local tasks stay where they were.
    expect(local.tasks.size).toBe(4);

    // Once per page: more lookups send nothing.
    await taskCounts(acme);
    await taskList({});
    expect(await platform.requests('task-import')).toHaveLength(3);

    reloadPage();
    const listed = await taskList({ company: acme });
    state = await platformState();
    expect(state.tasks.map((task) => task.id).sort()).toEqual(['local-1', 'local-2', 'local-3']);
    expect(state.tasks.find((task) => task.id === 'local-2')).toMatchObject({ status: 'done', resolution: { action: 'paid_otherwise' }, resolvedAt: '2025-01-03T00:00:00.000Z' });
    expect(listed.map((task) => task.id).sort()).toEqual(['local-1', 'local-2', 'local-3']);
    expect(listed.every((task) => task.company === acme)).toBe(true);
    expect(await platform.requests('task-import')).toHaveLength(4);
    expect(movedTaskIds(organization.id)).toEqual(['local-1', 'local-3', 'local-2']);
  });

  it('merges the selected company with the unassigned tasks, newest change first as instants', async () => {
    await platform.control('tasks', { org: organization.id, tasks: [{ id: 'p-1', type: 'review_document', title: 'Platform', updatedAt: '2025-03-01T10:00:00.500Z' }] });
    local.put({ id: 'l-late', title: 'Local, same second', updatedAt: '2025-03-01T10:00:00Z' });
    local.put({ id: 'l-early', title: 'Local, earlier', updatedAt: '2025-03-01T09:59:59Z' });
    local.put({ id: 'l-bad', title: 'Unreadable time', updatedAt: 'whenever' });
    expect((await taskList()).map((task) => task.id)).toEqual(['p-1', 'l-late', 'l-early', 'l-bad']);
    expect((await taskList({ company: '' })).map((task) => task.id).sort()).toEqual(['l-bad', 'l-early', 'l-late']);
    expect((await taskList({ statuses: ['open'], types: ['review_document'] })).map((task) => task.company)).toEqual([acme, '', '', '']);
    expect((await platform.requests('tasks-list')).at(-1)?.path).toBe(`/api/${organization.id}/sablewick/tasks`);

    bridge.store.set('settings', { tallyCompany: '' });
    forgetSettingsStore();
    expect((await taskList()).map((task) => task.id)).toEqual(['l-late', 'l-early', 'l-bad']);
  });

  it('counts open tasks and finds the documents tasks hold', async () => {
    await platform.control('tasks', {
      org: organization.id,
      tasks: [
        { id: 'p-1', type: 'confirm_match', title: 'A', documentId: 'doc-p1', detail: { priorDocumentIds: ['doc-p0'] } },
        { id: 'p-2', type: 'confirm_match', title: 'B', status: 'done' },
      ],
    });
    local.put({ id: 'l-1', documentId: 'doc-l1', detail: { priorDocumentIds: ['doc-l0'] } });
    local.put({ id: 'l-2', status: 'snoozed', snoozeUntil: '2999-01-01T00:00:00Z' });
    await expect(taskCounts(acme)).resolves.toEqual({ open: 2 });
    await expect(taskCounts('')).resolves.toEqual({ open: 1 });
    await expect(taskCounts('Beta Industries')).resolves.toEqual({ open: 1 });
    const held = await documentsWithTasks([
      { id: 'x', company: acme },
      { id: 'y', company: '' },
    ]);
    expect(Array.from(held).sort()).toEqual(['doc-l0', 'doc-l1', 'doc-p0', 'doc-p1']);
  });

  it('writes the events of one task in the order asked, a failing one logged and skipped', async () => {
    const task = local.put({ id: 'l-1' });
    let release: () => void = () => {};
    const firstHeld = new Promise<void>((resolve) => {
      release = resolve;
    });
    const written: string[] = [];
    bridge.answer('task_event_add', async (args: Record<string, unknown>) => {
      if (args.kind === 'first') await firstHeld;
      if (args.kind === 'second') throw 'Task not found: l-1';
      written.push(String(args.kind));
      return null;
    });
    const all = Promise.all([
      logTaskEvent(task.id, 'first', 'user', 'One', { n: 1 }),
      logTaskEvent(task.id, 'second', 'user', 'Two'),
      logTaskEvent(task.id, 'third', 'agent', 'Three'),
    ]);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(written).toEqual([]);
    release();
    await all;
    expect(written).toEqual(['first', 'third']);
    expect(bridge.callsOf('task_event_add')[0]).toEqual({ taskId: 'l-1', kind: 'first', actor: 'user', summary: 'One', dataJson: '{"n":1}' });
    expect(logLines('event log failed').map((line) => line.data)).toEqual([{ taskId: 'l-1', kind: 'second', error: 'Task not found: l-1' }]);
    expect(logLines('event log failed')[0]?.level).toBe('warn');

    // On the platform: in order too, and each announced.
    const remote = await taskUpsert({ company: acme, type: 'review_document', title: 'Remote', detail: {} });
    changes = [];
    await Promise.all(['a', 'b', 'c'].map((kind) => logTaskEvent(remote.id, kind, 'system', kind)));
    expect((await taskEvents(remote.id)).map((event) => event.kind)).toEqual(['a', 'b', 'c']);
    expect(changes).toHaveLength(3);
  });

  it('keeps task threads in either store', async () => {
    const here = local.put({ id: 'l-1' });
    await expect(taskThreadLoad(here.id)).resolves.toEqual([]);
    local.threads.set(here.id, 'not json');
    await expect(taskThreadLoad(here.id)).resolves.toEqual([]);
    await taskThreadSave(here.id, [{ role: 'user', content: 'x' }]);
    await expect(taskThreadLoad(here.id)).resolves.toEqual([{ role: 'user', content: 'x' }]);
    const remote = await taskUpsert({ company: acme, type: 'handle_document', title: 'R', detail: {} });
    await expect(taskThreadLoad(remote.id)).resolves.toEqual([]);
    await taskThreadSave(remote.id, [{ role: 'assistant', content: 'y' }]);
    await expect(taskThreadLoad(remote.id)).resolves.toEqual([{ role: 'assistant', content: 'y' }]);
  });

  it('records agent runs with long traces cut, the end after the start', async () => {
    const trace = Object.fromEntries(Array.from({ length: 10 }, (_, index) => [`step${index}`, String(index).repeat(50_000)]));
    const end = agentRunStart({ id: 'run-1', kind: 'rule_agent', taskId: 't-1', company: acme, trace });
    // Ended at once: the end's PATCH still waits for the start's POST.
    await end({ status: 'failed', error: 'x'.repeat(6000), outcome: 'o'.repeat(2500) });
    const [run] = (await platformState()).runs;
    expect(Object.keys(run?.trace as object)).toHaveLength(10);
    for (const value of Object.values(run?.trace as Record<string, string>)) {
      expect(value).toHaveLength(20_000 + cutTraceMark.length);
      expect(value.endsWith('\n[cut: too long to record]')).toBe(true);
    }
    expect(run).toMatchObject({ status: 'failed', taskId: 't-1' });
    expect((run?.error as string).length).toBe(5000);
    expect((run?.outcome as string).length).toBe(2000);
    expect(logLines('could not record the end of a run')).toEqual([]);
    expect(logLines('agent run ended')[0]).toMatchObject({ level: 'error', data: { runId: 'run-1', taskId: 't-1', status: 'failed' } });
    expect((logLines('agent run ended')[0]?.data as { error: string }).error).toHaveLength(2000);

    const small = { note: 'short' };
    const finish = agentRunStart({ id: 'run-2', kind: 'rule_agent', company: acme, trace: small });
    await finish({ status: 'done', taskId: 't-9' });
    const second = (await platformState()).runs[1];
    expect(second).toMatchObject({ trace: small, status: 'done', taskId: 't-9', error: null });

    // A company without organization: only the log.
    const before = (await platform.requests('run-start')).length;
    await agentRunStart({ id: 'run-3', kind: 'rule_agent', company: '' })({ status: 'done' });
    expect(await platform.requests('run-start')).toHaveLength(before);
    expect(logLines('agent run started')).toHaveLength(3);
  });

  it('puts every task id into a platform path encoded', async () => {
    await platform.control('tasks', { org: organization.id, tasks: [{ id: 'a/b?c', type: 'review_document', title: 'Odd' }] });
    await expect(taskGet('a/b?c')).resolves.toMatchObject({ id: 'a/b?c', title: 'Odd', company: acme });
    expect((await platform.requests('task-get')).map((request) => request.path)).toEqual([`/api/${organization.id}/sablewick/tasks/a%2Fb%3Fc`]);
    await logTaskEvent('a/b?c', 'note', 'user', 'Hello');
    expect((await platform.requests('task-event-add'))[0]?.path).toBe(`/api/${organization.id}/sablewick/tasks/a%2Fb%3Fc/events`);
    await expect(taskGet('missing')).resolves.toBeNull();
  });

  it('runs the task actions with their texts', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-03-10T12:00:00Z'));
    const invoice = { vendorName: '  ', documentNumber: null, totalAmount: 1180 };
    const window = { from: '2025-01-01', to: '2025-01-31' };
    local.put({
      id: 'm-1',
      type: 'confirm_match',
      title: 'Match',
      documentId: 'doc-1',
      dedupeKey: 'inv-1',
      detail: { kind: 'confirm_match', invoice, window, windowReason: 'due_date', periodWarning: null, candidates: [] },
    });
    const provide = await rejectTaskCandidates('m-1');
    expect(provide).toMatchObject({ id: 'm-1', type: 'provide_statement', title: 'Upload a bank/card statement covering 01-01-2025 – 31-01-2025 (supplier invoice)' });
    expect(provide.detail).toMatchObject({ kind: 'provide_statement', invoice, window, windowReason: 'due_date' });
    await expect(rejectTaskCandidates('m-1')).rejects.toThrow('This task has no candidates to reject.');

    const snoozed = await snoozeTask('m-1');
    expect(snoozed).toMatchObject({ status: 'snoozed', snoozeUntil: '2025-03-24T12:00:00.000Z' });
    await snoozeTask('m-1', 3, 'chat');

    local.put({ id: 'p-1', type: 'provide_statement' });
    await expect(markPaidOtherwise('p-1', '  by cash ', 'chat')).resolves.toMatchObject({ status: 'done', resolvedBy: 'chat', resolution: { action: 'paid_otherwise', note: '  by cash ' } });
    local.put({ id: 'p-2', type: 'provide_statement' });
    await markPaidOtherwise('p-2', '   ');
    local.put({ id: 'd-1' });
    await expect(dismissTask('d-1')).resolves.toMatchObject({ status: 'dismissed', resolvedBy: 'user', resolution: { action: 'dismissed' } });
    local.put({ id: 'd-2' });
    await expect(dismissTask('d-2', 'duplicate')).resolves.toMatchObject({ resolution: { action: 'dismissed', reason: 'duplicate' } });

    const summaries = (id: string) => (local.events.get(id) ?? []).map((event) => `${event.actor}: ${event.kind}: ${event.summary}`);
    expect(summaries('m-1')).toEqual([
      'user: candidates_rejected: Rejected the suggested payments',
      'user: snoozed: Snoozed until 2025-03-24',
      'chat: snoozed: Snoozed until 2025-03-13',
    ]);
    expect(summaries('p-1')).toEqual(['chat: paid_otherwise: Marked paid outside Tally: by cash']);
    expect(summaries('p-2')).toEqual(['user: paid_otherwise: Marked paid outside Tally']);
    expect(summaries('d-1')).toEqual(['user: dismissed: Dismissed']);
    expect(summaries('d-2')).toEqual(['user: dismissed: Dismissed: duplicate']);
  });

  it.each([
    { name: 'link', act: (id: string) => linkTaskToVoucher(id, 'v-1') },
    { name: 'reject candidates', act: (id: string) => rejectTaskCandidates(id) },
    { name: 'snooze', act: (id: string) => snoozeTask(id) },
    { name: 'paid otherwise', act: (id: string) => markPaidOtherwise(id, 'cash') },
    { name: 'dismiss', act: (id: string) => dismissTask(id) },
  ])('refuses to $name a task another window already closed', async ({ act }) => {
    const detail = { kind: 'confirm_match', candidates: [{ voucherId: 'v-1' }] };
    local.put({ id: 'c-done', type: 'confirm_match', documentId: 'doc-1', status: 'done', resolution: { action: 'linked', linkId: 'l' }, detail });
    local.put({ id: 'c-dismissed', type: 'confirm_match', documentId: 'doc-1', status: 'dismissed', resolution: { action: 'dismissed' }, detail });
    for (const id of ['c-done', 'c-dismissed']) {
      const before = local.tasks.get(id);
      await expect(act(id)).rejects.toThrow('This task is already closed.');
      expect(local.tasks.get(id)).toEqual(before);
      expect(local.events.get(id) ?? []).toEqual([]);
    }
  });

  it('links a match task to a voucher and undoes the link', async () => {
    let signals = 0;
    subscribeDocumentsChanged(() => {
      signals += 1;
    });
    const candidate = { voucherId: 'v-9', masterId: 9, date: '20250105', voucherType: 'Payment', voucherNumber: 'PY-2', score: 87 };
    local.put({ id: 'm-1', type: 'confirm_match', title: 'Match', documentId: 'doc-1', dedupeKey: 'inv-1', detail: { kind: 'confirm_match', candidates: [candidate] } });
    bridge.answer('document_link_batch', [{ documentId: 'doc-1', targetId: 'v-9', ok: true, message: null }]);
    bridge.answer('document_get', { id: 'doc-1', links: [{ id: 'link-7', documentId: 'doc-1', targetType: 'voucher', targetId: 'v-9' }] });
    const linked = await linkTaskToVoucher('m-1', 'v-9', 'chat');
    expect(bridge.callsOf('document_link_batch')).toEqual([
      { links: [{ documentId: 'doc-1', targetType: 'voucher', targetId: 'v-9', targetLabel: '20250105 Payment PY-2', linkMethod: 'task_confirmed', confidence: 0.87 }] },
    ]);
    expect(linked).toMatchObject({ status: 'done', resolvedBy: 'chat', resolution: { action: 'linked', voucherId: 'v-9', linkId: 'link-7', label: '20250105 Payment PY-2' } });
    expect(local.events.get('m-1')?.[0]).toMatchObject({ kind: 'linked', actor: 'chat', summary: 'Linked the invoice to 20250105 Payment PY-2', data: { voucherId: 'v-9', linkId: 'link-7' } });
    expect(signals).toBe(1);

    // Undo: unlinked, the match open again.
    bridge.answer('document_unlink', null);
    await expect(undoTaskLink('m-1')).resolves.toMatchObject({ status: 'open', type: 'confirm_match', title: 'Match' });
    expect(bridge.callsOf('document_unlink')).toEqual([{ linkId: 'link-7' }]);
    expect(local.events.get('m-1')?.at(-1)).toMatchObject({ kind: 'link_undone', actor: 'user', summary: 'Removed the link to the Tally voucher' });
    expect(signals).toBe(2);
    await expect(undoTaskLink('m-1')).rejects.toThrow('This task has no link to undo.');

    // A voucher that is no candidate: its id is the label, no confidence.
    bridge.answer('document_get', { id: 'doc-1', links: [] });
    await linkTaskToVoucher('m-1', 'v-other');
    expect(bridge.callsOf('document_link_batch')[1]).toMatchObject({ links: [{ targetLabel: 'v-other', confidence: null }] });
    expect(local.tasks.get('m-1')?.resolution).toEqual({ action: 'linked', voucherId: 'v-other', linkId: null, label: 'v-other' });

    // Refusals.
    local.put({ id: 'm-2', type: 'confirm_match', documentId: 'doc-2', detail: { kind: 'confirm_match' } });
    bridge.answer('document_link_batch', [{ documentId: 'doc-2', targetId: 'v-1', ok: false, message: 'Document not found' }]);
    await expect(linkTaskToVoucher('m-2', 'v-1')).rejects.toThrow('Document not found');
    bridge.answer('document_link_batch', []);
    await expect(linkTaskToVoucher('m-2', 'v-1')).rejects.toThrow('Could not link the document.');
    local.put({ id: 'm-3', type: 'confirm_match', documentId: null });
    await expect(linkTaskToVoucher('m-3', 'v-1')).rejects.toThrow('This task cannot be linked.');
    await expect(linkTaskToVoucher('nowhere', 'v-1')).rejects.toThrow('This task cannot be linked.');
  });

  it('undoing the link of a task that was no match unlinks, then says the match cannot be restored', async () => {
    local.put({ id: 'r-1', type: 'review_document', status: 'done', detail: { kind: 'review_document' }, resolution: { action: 'linked', linkId: 'link-1' } });
    bridge.answer('document_unlink', null);
    await expect(undoTaskLink('r-1')).rejects.toThrow('The previous match is not available to restore.');
    expect(bridge.callsOf('document_unlink')).toEqual([{ linkId: 'link-1' }]);
    expect(local.events.get('r-1')?.map((event) => event.kind)).toEqual(['link_undone']);
    expect(local.tasks.get('r-1')?.status).toBe('done');

    // A link already gone is no obstacle; any other failure stops before anything changes.
    local.put({ id: 'm-1', type: 'confirm_match', status: 'done', detail: { kind: 'confirm_match' }, resolution: { action: 'linked', linkId: 'link-2' } });
    bridge.fail('document_unlink', 'database is locked');
    await expect(undoTaskLink('m-1')).rejects.toThrow('database is locked');
    expect(local.events.get('m-1')).toBeUndefined();
    expect(local.tasks.get('m-1')?.status).toBe('done');
    bridge.fail('document_unlink', 'Link not found: link-2');
    await expect(undoTaskLink('m-1')).resolves.toMatchObject({ status: 'open' });
  });
});
