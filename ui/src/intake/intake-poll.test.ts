import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore, setSelectedCompany } from '../frame/settings';
import type { FakeBridge } from '../testing/fake-bridge';
import { acmeCompany, acmeIdentity, type IntakeTables, signedInIntakeBridge } from '../testing/intake-tables';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { waitFor } from '../testing/render';
import { bytesToBase64 } from '../frame/text';
import { firstLookBackMs, forgetIntakeState, type IntakeState, intakeState, receivedTitle, startIntakePoller } from './intake-poll';
import { countdownText, intakeStatusTexts } from './intake-slots';

const acme = acmeCompany;
const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: acmeIdentity.guid, tallyBooksFrom: acmeIdentity.booksFrom };
const beta = { id: 'org-beta', name: 'Beta', booksSource: 'tally', tallyCompanyGuid: 'guid-Beta Industries', tallyBooksFrom: '2024-04-01' };

const base64 = (text: string) => Buffer.from(text).toString('base64');
const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();

describeWithPlatformDouble('the e-mail intake poll against the platform double', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let tables: IntakeTables;
  let warnings: ReturnType<typeof vi.spyOn>;
  let stopPoller: (() => void) | null = null;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    forgetIntakeState();
    forgetOrganizationMemory();
    forgetSettingsStore();
    window.localStorage.clear();
    // A fresh double state: the organizations, no inbox items left from another test.
    await platform.control('clear', {});
    await platform.control('outage', { endpoints: [] });
    await platform.control('organizations', { answer: 'normal', organizations: [organization, beta] });
    ({ bridge, tables } = signedInIntakeBridge(platform.origin, token));
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    stopPoller?.();
    stopPoller = null;
    warnings.mockRestore();
    bridge.uninstall();
  });

  // Each test gets organizations of its own on the double, so items never leak between tests.
  let orgCount = 0;
  const freshOrganization = async () => {
    orgCount += 1;
    const id = `org-acme-${orgCount}`;
    await platform.control('organizations', { organizations: [{ ...organization, id }, beta] });
    return id;
  };
  const addItems = (org: string, items: Record<string, unknown>[]) => platform.control('inbox', { org, items });
  const pollOnce = async (): Promise<IntakeState> => {
    const before = intakeState().lastAt;
    stopPoller = startIntakePoller();
    return waitFor(() => (intakeState().lastAt !== before && !intakeState().checking ? intakeState() : null), 'the poll');
  };
  const settings = () => bridge.store.get('settings') as Record<string, unknown>;
  const fileRequests = async () => (await platform.requests('inbox-file')).map((request) => decodeURIComponent(request.path.split('/')[5]!));

  it('a first poll reads the last 7 days, imports into the company and keeps the cursor per organization', async () => {
    const org = await freshOrganization();
    await addItems(org, [
      { id: 'old', receivedAt: hoursAgo(24 * 8), filename: 'old.pdf', mime: 'application/pdf', base64: base64('old') },
      { id: 'pdf', receivedAt: hoursAgo(3), sender: 'bills@vendor.example', subject: 'Invoice', filename: 'a.pdf', mime: 'application/pdf', base64: base64('%PDF-a') },
      { id: 'copy', receivedAt: hoursAgo(2), filename: 'a-again.pdf', mime: 'application/pdf', base64: base64('%PDF-a') },
      { id: 'missing', receivedAt: hoursAgo(1), filename: 'gone.pdf', mime: 'application/pdf', base64: base64('x') },
    ]);
    // The platform lost one file after listing it.
    await platform.control('script', { endpoint: 'inbox-file', status: 404, body: 'Inbox file not found', contentType: 'text/plain', bodyContains: 'missing' });
    const startedAt = Date.now();

    const state = await pollOnce();

    const [listed] = await platform.requests('inbox-items');
    const since = Date.parse(listed!.query.since!);
    expect(since).toBeGreaterThanOrEqual(startedAt - firstLookBackMs - 1000);
    expect(since).toBeLessThanOrEqual(Date.now() - firstLookBackMs);
    expect(tables.imports.map((entry) => [entry.item.id, entry.company, entry.documentId])).toEqual([
      ['pdf', acme, 'doc-1'],
      ['copy', acme, 'doc-1'],
    ]);
    expect(tables.imports[0]!.item).toEqual({
      id: 'pdf',
      runId: 'run-pdf',
      receivedAt: expect.any(String),
      sender: 'bills@vendor.example',
      subject: 'Invoice',
      filename: 'a.pdf',
      mime: 'application/pdf',
      orgId: org,
    });
    expect(tables.imports[0]!.dataBase64).toBe(base64('%PDF-a'));
    expect(tables.errors).toEqual([{ itemId: 'missing', error: 'Inbox file not found' }]);
    expect(state).toMatchObject({ enabled: true, checking: false, lastImported: 2, lastError: null });
    expect(state.nextAt! - Date.now()).toBeGreaterThan(40_000);
    expect(bridge.callsOf('plugin:notification|notify')).toEqual([{ options: { title: '2 documents received by email' } }]);
    expect(settings()).toMatchObject({ intakeOrgId: org, intakeCursor: expect.stringContaining('~missing') });
    expect(settings().intakeCursors).toEqual({ [org]: settings().intakeCursor });
    const lines = bridge.callsOf('app_log');
    expect(lines.find((line) => line.message === 'new email attachments')?.data).toMatchObject({ orgId: org, items: [{ itemId: 'pdf' }, { itemId: 'copy' }, { itemId: 'missing' }] });
    expect(lines.find((line) => line.message === 'email attachment not imported')).toMatchObject({ level: 'error', data: { itemId: 'missing', error: 'Inbox file not found' } });
  });

  it('known items are neither downloaded nor counted; the same cursor writes nothing', async () => {
    const org = await freshOrganization();
    await addItems(org, [
      { id: 'known', receivedAt: hoursAgo(2), filename: 'k.pdf', mime: 'application/pdf', base64: base64('k') },
      { id: 'new', receivedAt: hoursAgo(1), filename: 'n.pdf', mime: 'application/pdf', base64: base64('n') },
    ]);
    tables.record({ id: 'known', orgId: org }, 'doc-old', acme);
    expect((await pollOnce()).lastImported).toBe(1);
    expect(await fileRequests()).toEqual(['new']);
    stopPoller!();
    const writes = bridge.callsOf('plugin:store|set').length;

    // Nothing new: the platform answers the cursor it was given.
    const again = await pollOnce();
    expect(again.lastImported).toBe(0);
    expect(bridge.callsOf('plugin:store|set')).toHaveLength(writes);
    expect(bridge.callsOf('plugin:notification|notify')).toHaveLength(1);
    const [, second] = await platform.requests('inbox-items');
    expect(second!.query.since).toBe(settings().intakeCursor);
  });

  it('each organization keeps its own cursor; an older single cursor serves its organization', async () => {
    const org = await freshOrganization();
    bridge.store.set('settings', { tallyCompany: acme, tallyDataFolder: '/data', intakeOrgId: org, intakeCursor: '2026-01-01T00:00:00.000Z~z', intakeCursors: { [beta.id]: 'beta-cursor' } });
    await pollOnce();
    const [listed] = await platform.requests('inbox-items');
    expect(listed!.query.since).toBe('2026-01-01T00:00:00.000Z~z');
    expect(settings().intakeCursors).toEqual({ [beta.id]: 'beta-cursor', [org]: '2026-01-01T00:00:00.000Z~z' });
  });

  // Each of these ends the poll before every item was taken: nothing recorded, cursor kept.
  const interrupted: [string, (ids: string[]) => Promise<void>, string | null][] = [
    [
      'a stop after the first of three downloads',
      async () => {
        tables.beforeImport = (index) => {
          if (index === 0) stopPoller!();
        };
      },
      null,
    ],
    ['a dropped download', (ids) => platform.control('script', { endpoint: 'inbox-file', fault: 'drop', bodyContains: ids[1] }).then(() => {}), 'fetch failed'],
    [
      'a download refused with 401',
      (ids) => platform.control('script', { endpoint: 'inbox-file', status: 401, body: '{"success":false,"error":"Unauthorized"}', bodyContains: ids[1] }).then(() => {}),
      'Unauthorized',
    ],
  ];
  it.each(interrupted)('%s keeps the cursor and records nothing', async (_name, arrange, error) => {
    const org = await freshOrganization();
    const ids = ['one', 'two', 'three'].map((id) => `${id}-${org}`);
    await addItems(org, ids.map((id, index) => ({ id, receivedAt: hoursAgo(3 - index), filename: `${id}.pdf`, mime: 'application/pdf', base64: base64(id) })));
    await arrange(ids);
    const before = intakeState().lastAt;
    stopPoller = startIntakePoller();
    if (error === null) {
      await waitFor(() => !intakeState().checking && tables.imports.length === 1, 'the stop');
      await new Promise((resolve) => setTimeout(resolve, 200));
      expect(intakeState()).toMatchObject({ checking: false, nextAt: null });
    } else {
      const state = await waitFor(() => (intakeState().lastAt !== before && !intakeState().checking ? intakeState() : null), 'the poll');
      expect(state.lastError).toContain(error);
    }
    expect(tables.imports.map((entry) => entry.item.id)).toEqual([ids[0]]);
    expect(tables.errors).toEqual([]);
    expect(await fileRequests()).toEqual(ids.slice(0, error === null ? 1 : 2));
    expect(settings().intakeCursor ?? null).toBeNull();
    expect(bridge.callsOf('plugin:notification|notify')).toEqual([]);
  });

  it('a company switch mid-poll imports into the first company and writes no cursor', async () => {
    const org = await freshOrganization();
    await addItems(org, [
      { id: 's1', receivedAt: hoursAgo(2), filename: 's1.pdf', mime: 'application/pdf', base64: base64('s1') },
      { id: 's2', receivedAt: hoursAgo(1), filename: 's2.pdf', mime: 'application/pdf', base64: base64('s2') },
    ]);
    tables.beforeImport = async (index) => {
      if (index === 0) await setSelectedCompany('Beta Industries');
    };
    const state = await pollOnce();
    expect(state.lastImported).toBe(2);
    expect(tables.imports.map((entry) => entry.company)).toEqual([acme, acme]);
    expect(settings().intakeCursor ?? null).toBeNull();
  });

  it('an item over 25 MB is recorded with its refusal and never fetched', async () => {
    const org = await freshOrganization();
    await addItems(org, [{ id: 'huge', receivedAt: hoursAgo(1), filename: 'huge.pdf', mime: 'application/pdf', sizeBytes: 26_214_401 }]);
    const state = await pollOnce();
    expect(tables.errors).toEqual([{ itemId: 'huge', error: 'File exceeds 25 MB limit (26214401 bytes)' }]);
    expect(await fileRequests()).toEqual([]);
    expect(state).toMatchObject({ lastImported: 0, lastError: null });
    expect(settings().intakeCursor).toEqual(expect.stringContaining('~huge'));
  });

  it('without an organization intake is off; a failed listing keeps the cursor and shows the failure', async () => {
    bridge.store.set('settings', { tallyCompany: 'Gamma Unlinked', tallyDataFolder: '/data' });
    expect(await pollOnce()).toMatchObject({ enabled: false, lastError: null });
    stopPoller!();
    forgetSettingsStore();
    bridge.store.set('settings', { tallyCompany: acme, tallyDataFolder: '/data', intakeOrgId: 'org-acme', intakeCursor: 'c-1' });
    await platform.control('outage', { endpoints: ['inbox-items'], mode: '500' });
    const failed = await pollOnce();
    expect(failed).toMatchObject({ enabled: true, lastError: expect.any(String) });
    expect(settings().intakeCursor).toBe('c-1');
  });

  it('a notification failure is a warning and the poll stands', async () => {
    const org = await freshOrganization();
    await addItems(org, [{ id: 'n1', receivedAt: hoursAgo(1), filename: 'n1.pdf', mime: 'application/pdf', base64: base64('n1') }]);
    bridge.fail('plugin:notification|notify', 'no notification service');
    expect(await pollOnce()).toMatchObject({ lastImported: 1, lastError: null });
    expect(warnings).toHaveBeenCalledWith('[intake] notification failed', 'no notification service');
  });
});

describe('the intake texts', () => {
  const at = new Date(2026, 11, 17, 9, 5).getTime();
  const base: IntakeState = { enabled: true, checking: false, nextAt: null, lastAt: null, lastImported: 0, lastError: null };
  const cases: [string, Partial<IntakeState>, number, string, string | null][] = [
    ['off', { enabled: false }, at, 'Email intake off', 'Connect this company in Settings'],
    ['checking', { checking: true }, at, 'Checking email…', null],
    ['counting down, rounded up', { nextAt: at + 44_001, lastAt: at }, at, 'Next check in 0:45', 'Last checked 09:05'],
    ['counting down past a minute', { nextAt: at + 61_000, lastAt: at, lastImported: 3 }, at, 'Next check in 1:01', 'Last checked 09:05 (3 new)'],
    ['never below zero', { nextAt: at - 5_000, lastAt: at }, at, 'Next check in 0:00', 'Last checked 09:05'],
    ['failed', { nextAt: at + 10_000, lastAt: at, lastError: 'Request failed (500)' }, at, 'Next check in 0:10', 'Last check failed: Request failed (500)'],
    ['stopped after a poll', { lastAt: at }, at, 'Waiting for sign-in', 'Last checked 09:05'],
  ];
  it.each(cases)('%s', (_name, change, now, status, detail) => {
    expect(intakeStatusTexts({ ...base, ...change }, now)).toMatchObject({ status, detail });
  });

  it('counts, notifications and Base64 in chunks', () => {
    expect(countdownText(1_000, 0)).toBe('0:01');
    expect(receivedTitle(1)).toBe('1 document received by email');
    expect(receivedTitle(4)).toBe('4 documents received by email');
    const bytes = new Uint8Array(100_000).map((_, index) => index % 251);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});
