import { act } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { MemoryRouter } from 'react-router';
import { companyStore, resetTallyStores } from '../frame/tally-status';
import { forgetSessionRead, loadPlatformOrigins } from '../frame/platform';
import type { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, signedInBridge, startPlatformDouble } from '../testing/platform-double';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import RulesPage, { editRulesText, loadingRulesText, noCompanyText, rulesNote, unlinkedText, updatedLine } from './rules-page';

const acme = { guid: 'guid-acme', booksFrom: '2024-04-01' };
const acmeOrganization = { id: 'org-acme', name: 'Acme Org', booksSource: 'tally', tallyCompanyGuid: acme.guid, tallyBooksFrom: acme.booksFrom };
const otherOrganization = { id: 'org-other', name: 'Other Org', booksSource: 'tally', tallyCompanyGuid: 'guid-other', tallyBooksFrom: '2024-04-01' };

const threeRules = [
  { id: 'r1', title: 'Freight bills', body: 'Book freight to **Freight Inward**.', enabled: true, updatedAt: '2026-03-04T10:15:00Z', updatedByName: 'Asha' },
  { id: 'r2', title: 'Old rent rule', body: '', enabled: false, updatedAt: '2026-02-01T08:00:00Z' },
  { id: 'r3', title: 'Risky', body: 'Hi <img src=x onerror="window.__hit=1"> and [click](javascript:alert(1)) and [docs](https://example.com/d)', enabled: true, updatedAt: '2026-01-01T00:00:00Z' },
];

const text = () => document.body.textContent ?? '';
const ruleHeader = (title: string) => Array.from(document.querySelectorAll('button[aria-expanded]')).find((button) => button.textContent?.includes(title)) as HTMLButtonElement | undefined;
const openTitles = () => Array.from(document.querySelectorAll('button[aria-expanded="true"]')).map((button) => button.textContent);

describeWithPlatformDouble('the Rules page against the platform double', () => {
  let platform: PlatformDouble;
  let bridge: FakeBridge;
  let errors: ReturnType<typeof vi.spyOn>;

  beforeAll(async () => {
    platform = await startPlatformDouble();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    resetTallyStores();
    forgetSessionRead();
    window.localStorage.clear();
    bridge = await signedInBridge(platform);
    bridge.answer('tally_get_company_identity', ({ company }: Record<string, unknown>) => {
      if (company === 'ACME Traders') return acme;
      if (company === 'Other Co') return { guid: 'guid-other', booksFrom: '2024-04-01' };
      return { guid: `guid-${String(company)}`, booksFrom: '2024-04-01' };
    });
    bridge.answer('tally_status', { running: false, company: null, checked: true });
    bridge.answer('tally_get_company_details', null);
    bridge.answer('plugin:notification|is_permission_granted', true);
    bridge.answer('plugin:event|listen', 1);
    bridge.answer('plugin:app|platform_origins', { appOrigin: 'https://app.example.test/', apiOrigin: platform.origin });
    bridge.store.set('settings', { tallyCompany: 'ACME Traders' });
    await platform.control('organizations', { answer: 'normal', organizations: [acmeOrganization, otherOrganization] });
    await platform.control('rules', { organization: 'org-acme', rules: threeRules });
    await platform.control('rules', { organization: 'org-other', rules: [] });
    errors = vi.spyOn(console, 'error');
  });
  afterEach(async () => {
    await unmountAll();
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
    bridge.uninstall();
  });

  const rulesRequests = async () => (await platform.requests('rules')).length;

  it('linked: the note, the badge, the first rule open; one open at a time; "On"/"Off"; the empty body in italics', async () => {
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => ruleHeader('Freight bills'), 'the rules');
    expect(text()).toContain(rulesNote);
    expect(document.querySelector('[data-testid="organization-badge"]')?.textContent).toBe('Acme Org');
    expect(buttonNamed(editRulesText)).toBeDefined();
    expect(openTitles()).toEqual(['Freight billsOn']);
    expect(ruleHeader('Old rent rule')?.textContent).toBe('Old rent ruleOff');
    await waitFor(() => document.querySelector('strong')?.textContent === 'Freight Inward', 'the Markdown body');
    expect(text()).toContain(updatedLine(threeRules[0]!)!);
    expect(updatedLine(threeRules[0]!)).toMatch(/^Last updated .+ by Asha$/);

    await click(ruleHeader('Old rent rule'));
    expect(openTitles()).toEqual(['Old rent ruleOff']);
    await waitFor(() => document.querySelector('em')?.textContent === 'Nothing written yet.', 'the empty body');
    expect(text()).toContain(updatedLine(threeRules[1]!)!);
    expect(updatedLine(threeRules[1]!)).not.toContain(' by ');

    await click(ruleHeader('Old rent rule'));
    expect(openTitles()).toEqual([]);
    expect(await rulesRequests()).toBe(1);
  });

  it('a rule body never becomes HTML: no image, no javascript: link, https links only', async () => {
    await platform.control('rules', { organization: 'org-acme', rules: [threeRules[2]] });
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => document.querySelector('a[href^="https:"]'), 'the https link');
    expect(document.querySelector('img')).toBeNull();
    expect(Array.from(document.querySelectorAll('a')).map((link) => link.getAttribute('href'))).toEqual(['https://example.com/d']);
    expect((window as { __hit?: number }).__hit).toBeUndefined();
  });

  it('no company: the hint and no platform request', async () => {
    bridge.store.set('settings', { tallyCompany: '' });
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => text().includes(noCompanyText), 'the hint');
    expect(await platform.requests('organizations')).toEqual([]);
    expect(await rulesRequests()).toBe(0);
  });

  it('a company without organization: the connect form and no rules request', async () => {
    bridge.store.set('settings', { tallyCompany: 'Beta Industries' });
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => document.querySelector('form[aria-label="Connect company"]'), 'the connect form');
    expect(text()).toContain(unlinkedText);
    expect(document.querySelector('[data-testid="organization-badge"]')).toBeNull();
    expect(buttonNamed(editRulesText)).toBeUndefined();
    expect(await rulesRequests()).toBe(0);
  });

  it('a failed organization lookup: "Could not load rules: …" and "Try again", which finds the organization', async () => {
    await platform.control('organizations', { answer: 'server_error_empty' });
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => text().includes('Could not load rules: Request failed (500)'), 'the failure');
    expect(buttonNamed('Try again')).toBeDefined();
    await platform.control('organizations', { answer: 'normal', organizations: [acmeOrganization] });
    await click(buttonNamed('Try again'));
    await waitFor(() => ruleHeader('Freight bills'), 'the rules');
  });

  it('TallyPrime down with no stored identity: "Could not load rules: {message}" and "Try again"', async () => {
    bridge.fail('tally_get_company_identity', 'Tally is not reachable at localhost:9000');
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => text().includes('Could not load rules: Tally is not reachable at localhost:9000'), 'the failure');
    expect(buttonNamed('Try again')).toBeDefined();
  });

  it('a failed rules read shows its message, is not kept, and is read again on coming back', async () => {
    await platform.control('rules', { organization: 'org-acme', answer: 'server_error_empty' });
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => text().includes('Could not load rules: Request failed (500)'), 'the failure');
    expect(buttonNamed('Try again')).toBeUndefined();
    await platform.control('rules', { organization: 'org-acme', answer: 'normal', rules: threeRules });
    await act(() => companyStore.select('Other Co'));
    await waitFor(() => text().includes('No rules yet for Other Org.'), 'the other organization');
    await act(() => companyStore.select('ACME Traders'));
    await waitFor(() => ruleHeader('Freight bills'), 'the rules read again');
    expect(await rulesRequests()).toBe(3);
  });

  it('rules are read once per organization while the page is shown', async () => {
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => ruleHeader('Freight bills'), 'the rules');
    await act(() => companyStore.select('Other Co'));
    await waitFor(() => text().includes('No rules yet for Other Org.'), 'the other organization');
    expect(buttonNamed(editRulesText)).toBeDefined();
    await act(() => companyStore.select('ACME Traders'));
    await waitFor(() => ruleHeader('Freight bills'), 'the rules again');
    expect(await rulesRequests()).toBe(2);
  });

  it('a late answer for the previous company is ignored', async () => {
    const slow = deferred<typeof acme>();
    bridge.answer('tally_get_company_identity', ({ company }: Record<string, unknown>) =>
      company === 'ACME Traders' ? slow.promise : { guid: `guid-${String(company)}`, booksFrom: '2024-04-01' },
    );
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await waitFor(() => text().includes(loadingRulesText), 'the loading line');
    await act(() => companyStore.select('Beta Industries'));
    await waitFor(() => document.querySelector('form[aria-label="Connect company"]'), 'the connect form');
    slow.resolve(acme);
    await settle();
    expect(document.querySelector('form[aria-label="Connect company"]')).not.toBeNull();
    expect(ruleHeader('Freight bills')).toBeUndefined();
    expect(await rulesRequests()).toBe(0);
  });

  it('"Edit rules in Zorvane" opens the platform\'s rules page; a refusal shows under the button', async () => {
    await loadPlatformOrigins();
    bridge.answer('plugin:opener|open_url', null);
    await render(<MemoryRouter><RulesPage /></MemoryRouter>);
    await click(await waitFor(() => buttonNamed(editRulesText), 'the edit button'));
    await settle();
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://app.example.test/dashboard/Sablewick/agent-rules' }]);
    expect(document.querySelector('[role="alert"]')).toBeNull();
    bridge.fail('plugin:opener|open_url', 'Not allowed to open url https://app.example.test/dashboard/Sablewick/agent-rules');
    await click(buttonNamed(editRulesText));
    await waitFor(() => document.querySelector('[role="alert"]')?.textContent?.includes('Not allowed to open url'), 'the refusal');
  });
});
