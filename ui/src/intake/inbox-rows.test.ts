import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore } from '../frame/settings';
import { forgetTaskMemory } from '../tasks/task-store';
import type { FakeBridge } from '../testing/fake-bridge';
import { acmeCompany, acmeIdentity, type IntakeTables, signedInIntakeBridge } from '../testing/intake-tables';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { deletePlatformFile, oldServerDeleteText } from './inbox-client';
import { allPlatformItems, buildInboxRows, deleteEmailedDocument, deleteInboxRows, type InboxRow } from './inbox-rows';

const acme = acmeCompany;
const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: acmeIdentity.guid, tallyBooksFrom: acmeIdentity.booksFrom };
const other = { id: 'org-other', name: 'Other', booksSource: 'tally', tallyCompanyGuid: 'guid-other', tallyBooksFrom: '2024-04-01' };

describeWithPlatformDouble('the inbox rows against the platform double', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let tables: IntakeTables;
  let warnings: ReturnType<typeof vi.spyOn>;
  let orgCount = 0;
  let org = '';

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    forgetOrganizationMemory();
    forgetSettingsStore();
    forgetTaskMemory();
    window.localStorage.clear();
    orgCount += 1;
    // An organization of its own per test: the double keeps inbox items for the whole suite.
    org = `org-acme-${orgCount}`;
    await platform.control('clear', {});
    await platform.control('outage', { endpoints: [] });
    await platform.control('inbox', { deleteAnswer: 'normal' });
    await platform.control('organizations', { answer: 'normal', organizations: [{ ...organization, id: org }, other] });
    await platform.control('tasks', { org, tasks: [] });
    ({ bridge, tables } = signedInIntakeBridge(platform.origin, token));
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    warnings.mockRestore();
    bridge.uninstall();
  });

  const item = (id: string, receivedAt: string, extra: Record<string, unknown> = {}) => ({
    id,
    receivedAt,
    sender: `${id}@vendor.example`,
    subject: `About ${id}`,
    filename: `${id}.pdf`,
    mime: 'application/pdf',
    sizeBytes: 10,
    ...extra,
  });
  // A local record of an item: stored as a document of a company.
  const stored = (id: string, documentId: string, receivedAt: string, itemOrg = org, company = acme) => {
    tables.record({ id, orgId: itemOrg, filename: `${id}.pdf`, receivedAt, sender: `${id}@vendor.example`, subject: `About ${id}` }, documentId, company);
    tables.documents.set(documentId, { id: documentId, company, status: 'ready' });
  };
  const platformIds = async (organizationId = org) =>
    ((await platform.control(`inbox?org=${organizationId}`)) as { items: { id: string }[] }).items.map((entry) => entry.id);
  const stateOf = (rows: InboxRow[]) => rows.map((row) => [row.id, row.state, row.documentId]);

  it('one fixture gives the four states, newest first', async () => {
    await platform.control('inbox', {
      org,
      items: [item('has-task', '2026-12-01T10:00:00Z'), item('no-task', '2026-12-02T10:00:00Z'), item('not-here', '2026-12-03T10:00:00Z')],
    });
    stored('has-task', 'doc-a', '2026-12-01T10:00:00Z');
    stored('no-task', 'doc-b', '2026-12-02T10:00:00Z');
    stored('local-only', 'doc-c', '2026-12-04T10:00:00Z');
    stored('local-task', 'doc-d', '2026-11-30T10:00:00Z');
    // Still being read, and another company's: neither listed.
    stored('pending', 'doc-e', '2026-12-05T10:00:00Z');
    tables.documents.set('doc-e', { id: 'doc-e', company: acme, status: 'pending' });
    stored('elsewhere', 'doc-f', '2026-12-05T10:00:00Z', org, 'Beta Industries');
    await platform.control('tasks', { org, tasks: [{ type: 'review_document', title: 'A', documentId: 'doc-a' }, { type: 'review_document', title: 'D', documentId: 'doc-d' }] });

    const rows = await buildInboxRows(` ${acme} `, org);
    expect(stateOf(rows)).toEqual([
      ['local-only', 'local_only', 'doc-c'],
      ['not-here', 'not_here', null],
      ['no-task', 'no_task', 'doc-b'],
      ['has-task', 'task', 'doc-a'],
      ['local-task', 'task', 'doc-d'],
    ]);
    expect(rows[0]).toMatchObject({ runId: '', mime: null, sizeBytes: null, serverDocType: null, filename: 'local-only.pdf', sender: 'local-only@vendor.example' });
    expect(rows[1]).toMatchObject({ sizeBytes: 10, mime: 'application/pdf', orgId: org, runId: 'run-not-here' });
  });

  it('60 items of one time are all listed', async () => {
    const items = Array.from({ length: 60 }, (_, index) => item(`same-${String(index).padStart(2, '0')}`, '2026-12-01T10:00:00.000Z'));
    await platform.control('inbox', { org, items });
    const listed = await allPlatformItems(org);
    expect(listed).toHaveLength(60);
    expect(new Set(listed.map((entry) => entry.id)).size).toBe(60);
    const pages = await platform.requests('inbox-items');
    expect(pages).toHaveLength(2);
    expect(pages[0]!.query.since).toBeUndefined();
  });

  it('two rows of one document delete it once, with both platform files', async () => {
    await platform.control('inbox', { org, items: [item('first', '2026-12-01T10:00:00Z'), item('again', '2026-12-02T10:00:00Z')] });
    stored('first', 'doc-a', '2026-12-01T10:00:00Z');
    stored('again', 'doc-a', '2026-12-02T10:00:00Z');
    const rows = await buildInboxRows(acme, org);
    expect(await deleteInboxRows(rows, org)).toBe('Deleted 2 files.');
    expect(bridge.callsOf('document_delete')).toEqual([{ id: 'doc-a' }]);
    expect(await platformIds()).toEqual([]);
    expect(bridge.callsOf('app_log').filter((line) => line.message === 'cloud file deleted')).toHaveLength(2);
    expect(bridge.callsOf('app_log').find((line) => line.message === 'document deleted')).toMatchObject({ source: 'documents', data: { documentId: 'doc-a' } });
  });

  it("another organization's file of the same document is kept", async () => {
    await platform.control('inbox', { org, items: [item('mine', '2026-12-01T10:00:00Z')] });
    await platform.control('inbox', { org: other.id, items: [item('theirs', '2026-12-01T10:00:00Z')] });
    stored('mine', 'doc-a', '2026-12-01T10:00:00Z');
    stored('theirs', 'doc-a', '2026-12-01T10:00:00Z', other.id);
    await deleteEmailedDocument('doc-a', org, 'mine.pdf');
    expect(await platformIds()).toEqual([]);
    expect(await platformIds(other.id)).toEqual(['theirs']);
    expect(bridge.callsOf('app_log').find((line) => line.message === 'cloud file of another organization kept')?.data).toEqual({
      itemId: 'theirs',
      itemOrgId: other.id,
      orgId: org,
      documentId: 'doc-a',
      filename: 'theirs.pdf',
    });
    expect(tables.documents.has('doc-a')).toBe(false);
  });

  // How the platform answers a delete, and what the caller sees.
  const outcomes: [string, () => Promise<void>, string | null][] = [
    ['404 "Inbox file not found" counts as gone', async () => {}, null],
    ['404 from an older platform', () => platform.control('inbox', { deleteAnswer: 'old_server' }).then(() => {}), oldServerDeleteText],
    ['500 with an empty body', () => platform.control('script', { endpoint: 'inbox-delete', status: 500, body: '' }).then(() => {}), 'Delete failed (500)'],
    ['success false', () => platform.control('script', { endpoint: 'inbox-delete', status: 200, body: '{"success":false,"error":"Locked by a run"}' }).then(() => {}), 'Locked by a run'],
  ];
  it.each(outcomes)('a delete answered %s', async (_name, arrange, failure) => {
    await arrange();
    const deleting = deletePlatformFile({ itemId: 'never-there', filename: 'x.pdf' });
    if (failure === null) {
      await expect(deleting).resolves.toBeUndefined();
      expect(bridge.callsOf('app_log').map((line) => line.message)).toContain('cloud file already gone');
    } else {
      await expect(deleting).rejects.toThrow(failure);
      expect(bridge.callsOf('app_log').find((line) => line.message === 'cloud file not deleted')).toMatchObject({ level: 'error', data: { itemId: 'never-there', error: failure } });
    }
  });

  it('deleting rows reports the failures with the first one; rows with a task are skipped', async () => {
    await platform.control('inbox', { org, items: [item('a', '2026-12-01T10:00:00Z'), item('b', '2026-12-02T10:00:00Z'), item('c', '2026-12-03T10:00:00Z'), item('t', '2026-12-04T10:00:00Z')] });
    stored('c', 'doc-c', '2026-12-03T10:00:00Z');
    stored('t', 'doc-t', '2026-12-04T10:00:00Z');
    await platform.control('tasks', { org, tasks: [{ type: 'review_document', title: 'T', documentId: 'doc-t' }] });
    await platform.control('script', { endpoint: 'inbox-delete', status: 500, body: '{"success":false,"error":"Storage unavailable"}', bodyContains: 'items/a' });
    const rows = await buildInboxRows(acme, org);
    expect(rows.find((row) => row.id === 't')?.state).toBe('task');
    const chosen = rows.filter((row) => ['a', 'b', 'c'].includes(row.id));
    expect(await deleteInboxRows(chosen, org)).toBe('1 of 3 not deleted. a.pdf: Storage unavailable');
    // A row with a task that reaches the delete (the page never offers one) is skipped.
    await deleteInboxRows(rows.filter((row) => row.id === 't'), org);
    expect(await deleteInboxRows(rows.filter((row) => row.id === 'a'), org)).toBe('Deleted 1 file.');
    expect(await platformIds()).toEqual(['t']);
    expect(tables.documents.has('doc-c')).toBe(false);
    expect(tables.documents.has('doc-t')).toBe(true);
  });
});
