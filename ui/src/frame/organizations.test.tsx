import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { render, unmountAll, waitFor } from '../testing/render';
import { AuthProvider } from './auth';
import { useCompanyNeedsConnect } from './use-company-needs-connect';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import {
  clearOrganizationLinks,
  companyIdentity,
  companyIdentityStorageKey,
  createOrganization,
  forgetOrganizationMemory,
  linkCompanyInBackground,
  listOrganizations,
  onOrganizationLinksChanged,
  organizationForCompany,
} from './organizations';
import { forgetSessionRead, onSignInRequired, raiseSignInRequired } from './platform';
import { type AppSettings, forgetSettingsStore } from './settings';

const acme = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };
const acmeOrganization = {
  id: 'org-acme',
  name: 'Acme Org',
  booksSource: 'tally',
  tallyCompanyGuid: acme.guid,
  tallyBooksFrom: acme.booksFrom,
};

describeWithPlatformDouble('company identity and organizations against the platform double', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let warnings: ReturnType<typeof vi.spyOn>;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    forgetSettingsStore();
    forgetOrganizationMemory();
    window.localStorage.clear();
    await platform.control('clear', {});
    await platform.control('organizations', {
      answer: 'normal',
      organizations: [
        { id: 'org-other', name: 'Other', booksSource: 'tally', tallyCompanyGuid: acme.guid, tallyBooksFrom: '2023-04-01' },
        { id: 'org-manual', name: 'Manual', booksSource: 'manual', tallyCompanyGuid: acme.guid, tallyBooksFrom: acme.booksFrom },
        acmeOrganization,
      ],
    });
    bridge = new FakeBridge().install();
    bridge.answer('auth_session', { email: 'ada@example.com', name: 'Ada', userId: 'u', expiresAtMs: 0, accessToken: token, apiOrigin: platform.origin });
    bridge.answer('auth_access_token', token);
    bridge.answer('tally_get_company_identity', ({ company }: Record<string, unknown>) =>
      company === 'ACME Traders' ? { guid: ` ${acme.guid} `, booksFrom: acme.booksFrom } : { guid: `guid-${String(company)}`, booksFrom: '2024-04-01' },
    );
    for (const command of [
      'documents_set_company_organization',
      'documents_clear_company_organizations',
      'tally_set_config',
      'tally_set_company',
      'documents_set_llm_config',
    ])
      bridge.answer(command, null);
    bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(async () => {
    await unmountAll();
    warnings.mockRestore();
    vi.restoreAllMocks();
    bridge.uninstall();
  });

  const listRequests = async () => (await platform.requests('organizations')).length;

  it('finds the organization by GUID and books-from date, tells the back end and records the mapping', async () => {
    let heard = 0;
    const listen = () => (heard += 1);
    window.addEventListener('books-sync-settings', listen);
    await expect(organizationForCompany('  ACME Traders ')).resolves.toEqual(acmeOrganization);
    window.removeEventListener('books-sync-settings', listen);
    const requests = await platform.requests('organizations');
    expect(requests.map((request) => request.headers.authorization)).toEqual([`Bearer ${token}`]);
    await vi.waitFor(() => expect(bridge.callsOf('documents_set_company_organization')).toEqual([{ company: 'ACME Traders', organizationId: 'org-acme' }]));
    expect((bridge.store.get('settings') as AppSettings).syncMappings).toEqual([
      { tallyCompany: 'ACME Traders', tallyCompanyGuid: acme.guid, tallyBooksFrom: acme.booksFrom, organizationId: 'org-acme', organizationName: 'Acme Org', enabled: false, intervalMinutes: 10 },
    ]);
    expect(heard).toBe(1);
    // Known from memory now: the link is shared again, the list is not asked.
    await organizationForCompany('ACME Traders');
    expect(await listRequests()).toBe(1);
    await vi.waitFor(() => expect(bridge.callsOf('documents_set_company_organization')).toHaveLength(2));
  });

  it('a company without an organization answers null and nothing is remembered', async () => {
    await expect(organizationForCompany('Beta Industries')).resolves.toBeNull();
    await expect(organizationForCompany('')).resolves.toBeNull();
    expect(bridge.callsOf('documents_set_company_organization')).toEqual([]);
  });

  it('one company selected twice starts one lookup; after a failed lookup another', async () => {
    linkCompanyInBackground('ACME Traders');
    linkCompanyInBackground(' ACME Traders ');
    await vi.waitFor(() => expect(bridge.callsOf('documents_set_company_organization')).toHaveLength(1));
    expect(bridge.callsOf('tally_get_company_identity')).toHaveLength(1);
    expect(await listRequests()).toBe(1);

    // A company whose lookup fails is tried again at its next selection.
    bridge.fail('tally_get_company_identity', 'Connection error: Failed to connect');
    linkCompanyInBackground('Beta Industries');
    await vi.waitFor(() => expect(bridge.callsOf('tally_get_company_identity')).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    linkCompanyInBackground('Beta Industries');
    await vi.waitFor(() => expect(bridge.callsOf('tally_get_company_identity')).toHaveLength(3));
  });

  it('signed out, the background lookup asks nothing of TallyPrime and forgets the name', async () => {
    bridge.answer('auth_session', null);
    linkCompanyInBackground('ACME Traders');
    await vi.waitFor(() => expect(bridge.callsOf('auth_session')).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    // The name was forgotten, so the lookup runs again; the session read is shared.
    linkCompanyInBackground('ACME Traders');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(bridge.callsOf('auth_session')).toHaveLength(1);
    expect(bridge.callsOf('tally_get_company_identity')).toEqual([]);
    // After the sign-in-required signal the session is read afresh.
    raiseSignInRequired();
    linkCompanyInBackground('ACME Traders');
    await vi.waitFor(() => expect(bridge.callsOf('auth_session')).toHaveLength(2));
    expect(bridge.callsOf('tally_get_company_identity')).toEqual([]);
  });

  it('an empty GUID fails with the GUID message and nothing is stored', async () => {
    bridge.answer('tally_get_company_identity', { guid: '   ', booksFrom: '2024-04-01' });
    await expect(companyIdentity('Hollow Co')).rejects.toThrow('Tally did not return a GUID for "Hollow Co".');
    expect(window.localStorage.getItem(`${companyIdentityStorageKey}:Hollow Co`)).toBeNull();
    await expect(companyIdentity('Hollow Co')).rejects.toThrow();
    expect(bridge.callsOf('tally_get_company_identity')).toHaveLength(2);
  });

  it('with TallyPrime closed, an identity stored in an earlier run still finds the organization', async () => {
    await companyIdentity('ACME Traders');
    expect(JSON.parse(window.localStorage.getItem(`${companyIdentityStorageKey}:ACME Traders`)!)).toEqual(acme);
    // A new page life: memory is gone, web storage stays.
    forgetOrganizationMemory();
    bridge.fail('tally_get_company_identity', 'Connection error: Failed to connect');
    await expect(organizationForCompany('ACME Traders')).resolves.toEqual(acmeOrganization);
    // Unusable stored values do not serve.
    window.localStorage.setItem(`${companyIdentityStorageKey}:Broken`, '{"guid":7,"booksFrom":"x"}');
    await expect(companyIdentity('Broken')).rejects.toBe('Connection error: Failed to connect');
  });

  it('lookups within 60 s share one list request; later ones ask again', async () => {
    const now = vi.spyOn(Date, 'now');
    now.mockReturnValue(1_000_000);
    await Promise.all([organizationForCompany('Beta'), organizationForCompany('Gamma'), listOrganizations()]);
    now.mockReturnValue(1_000_000 + 59_999);
    await organizationForCompany('Delta');
    expect(await listRequests()).toBe(1);
    now.mockReturnValue(1_000_000 + 60_000);
    await organizationForCompany('Delta');
    expect(await listRequests()).toBe(2);
  });

  it.each([
    ['server_error_empty', 'Request failed (500)'],
    ['bad_request_multiline', 'The request could not be read.'],
  ])('a failed list (%s) is not kept: the next caller asks again', async (answer, message) => {
    await platform.control('organizations', { answer });
    await expect(listOrganizations()).rejects.toThrow(message);
    await platform.control('organizations', { answer: 'normal' });
    await expect(listOrganizations()).resolves.toHaveLength(3);
    expect(await listRequests()).toBe(2);
  });

  it('a list answered with data null reads as no organizations', async () => {
    await platform.control('organizations', { answer: 'null_data' });
    await expect(organizationForCompany('ACME Traders')).resolves.toBeNull();
  });

  it('a 401 from the platform raises the sign-in signal and fails the lookup', async () => {
    let signals = 0;
    const stop = onSignInRequired(() => (signals += 1));
    await platform.control('organizations', { answer: 'unauthorized' });
    await expect(organizationForCompany('ACME Traders')).rejects.toThrow('Unauthorized');
    stop();
    expect(signals).toBe(1);
  });

  it('creating an organization sends the company\'s identity, keeps the answer and tells the listeners', async () => {
    let told = 0;
    const stop = onOrganizationLinksChanged(() => (told += 1));
    await platform.control('organizations', { organizations: [] });
    await listOrganizations();
    const form = {
      name: 'ACME Traders',
      incorporationDate: '2019-07-01',
      addressLine1: '12 Market Road',
      addressCity: 'Pune',
      addressState: 'Maharashtra',
      addressPostalCode: '411001',
    };
    const created = await createOrganization({ company: acme, ...form });
    stop();
    expect(created).toMatchObject({ name: 'ACME Traders', role: 'owner', tallyCompanyGuid: acme.guid });
    const [sent] = await platform.requests('create-organization');
    expect(JSON.parse(sent!.body)).toEqual({
      ...form,
      tallyCompanyGuid: acme.guid,
      tallyBooksFrom: acme.booksFrom,
      organizationType: 'company',
      countryCode: 'IN',
    });
    expect(told).toBe(1);
    // Answered from memory, and the list was dropped, so the next list asks afresh.
    await expect(organizationForCompany('ACME Traders')).resolves.toMatchObject({ id: created.id });
    // The connected company has its sync mapping at once, without a list lookup or a sync.
    expect((bridge.store.get('settings') as AppSettings).syncMappings).toEqual([
      expect.objectContaining({ tallyCompany: 'ACME Traders', tallyCompanyGuid: acme.guid, organizationId: created.id, organizationName: 'ACME Traders' }),
    ]);
    await listOrganizations();
    expect(await listRequests()).toBe(2);
  });

  it('clearing the links drops them and the list, keeps identities and tells the back end', async () => {
    await organizationForCompany('ACME Traders');
    clearOrganizationLinks();
    expect(bridge.callsOf('documents_clear_company_organizations')).toHaveLength(1);
    await organizationForCompany('ACME Traders');
    expect(await listRequests()).toBe(2);
    expect(bridge.callsOf('tally_get_company_identity')).toHaveLength(1);
  });

  it('a company needs connecting exactly while signed in without an organization, until one is created', async () => {
    function NeedsConnect({ company }: { company: string }) {
      return <p data-company={company}>{String(useCompanyNeedsConnect(company))}</p>;
    }
    const shown = (company: string) => document.querySelector(`[data-company="${company}"]`)?.textContent;
    await platform.control('organizations', { organizations: [] });
    await render(
      <AuthProvider>
        <NeedsConnect company="ACME Traders" />
        <NeedsConnect company="  " />
      </AuthProvider>,
    );
    await waitFor(() => shown('ACME Traders') === 'true', '"ACME Traders" to need connecting');
    expect(shown('  ')).toBe('false');
    await createOrganization({ company: acme, name: 'ACME Traders', incorporationDate: '2019-07-01', addressLine1: 'a', addressCity: 'b', addressState: 'c', addressPostalCode: '1' });
    await waitFor(() => shown('ACME Traders') === 'false', 'the connect prompt to go away without a restart');
  });

  it('signed out or with TallyPrime unreachable nothing needs connecting', async () => {
    function NeedsConnect() {
      return <p data-testid="needs">{String(useCompanyNeedsConnect('Beta Industries'))}</p>;
    }
    bridge.fail('tally_get_company_identity', 'Connection error: Failed to connect');
    await render(
      <AuthProvider>
        <NeedsConnect />
      </AuthProvider>,
    );
    await waitFor(() => bridge.callsOf('tally_get_company_identity').length === 1, 'the lookup');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(document.querySelector('[data-testid="needs"]')?.textContent).toBe('false');
    await unmountAll();
    // A new page life: the session is read again.
    forgetSessionRead();
    bridge.answer('auth_session', null);
    bridge.answer('tally_get_company_identity', acme);
    await render(
      <AuthProvider>
        <NeedsConnect />
      </AuthProvider>,
    );
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(document.querySelector('[data-testid="needs"]')?.textContent).toBe('false');
    expect(bridge.callsOf('tally_get_company_identity')).toHaveLength(1);
  });
});
