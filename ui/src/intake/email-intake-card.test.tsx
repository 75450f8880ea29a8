import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { buttonNamed, click, render, unmountAll, waitFor } from '../testing/render';
import { EmailIntakeCard, intakeDescription, syncingShownMs } from './email-intake-card';
import { intakePollEvent } from './intake-poll';

const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: 'g', tallyBooksFrom: '2024-04-01' };

describeWithPlatformDouble('the "Email intake" card against the platform double', () => {
  let platform: PlatformDouble;
  let bridge: FakeBridge;
  let warnings: ReturnType<typeof vi.spyOn>;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    const token = await platform.issueToken();
    bridge = new FakeBridge();
    bridge.answer('auth_session', { email: 'a@b.c', name: 'A', userId: 'u', expiresAtMs: 0, accessToken: token, apiOrigin: platform.origin });
    bridge.answer('auth_access_token', token);
  });
  afterAll(() => platform.stop());
  beforeEach(async () => {
    bridge.install();
    await platform.control('outage', { endpoints: [] });
    await platform.control('organizations', { organizations: [organization] });
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(async () => {
    await unmountAll();
    warnings.mockRestore();
    bridge.uninstall();
  });

  const text = () => document.body.textContent ?? '';

  it('shows the address, copies it, and "Sync email" asks for a poll and reads "Syncing…" for 800 ms', async () => {
    const copied: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (value: string) => void copied.push(value) }, configurable: true });
    const polls: unknown[] = [];
    bridge.listen(intakePollEvent, (event) => void polls.push(event.payload));
    expect(intakeDescription('ACME')).toBe('Forward invoices and statements to this address. They become tasks for ACME while this app is open.');
    await render(<EmailIntakeCard organization={organization} />);
    expect(text()).toContain('Loading the address…');
    const field = await waitFor(() => document.querySelector<HTMLInputElement>('input[aria-label="Intake address"]'), 'the address');
    expect([field.value, field.readOnly]).toEqual(['inbox+org-acme@example.invalid', true]);
    await click(buttonNamed('Copy'));
    expect(copied).toEqual(['inbox+org-acme@example.invalid']);

    const pressed = Date.now();
    await click(buttonNamed('Sync email'));
    expect(buttonNamed('Syncing…')!.disabled).toBe(true);
    expect(polls).toEqual([null]);
    await waitFor(() => buttonNamed('Sync email'), 'the button back');
    expect(Date.now() - pressed).toBeGreaterThanOrEqual(syncingShownMs - 20);
  });

  it.each([
    ['an organization the list does not name', async () => {}, false],
    ['a failed lookup', () => platform.control('outage', { endpoints: ['inbox-orgs'], mode: '500' }).then(() => {}), true],
  ])('%s reads "Could not load the address for this organization."', async (_name, arrange, warned) => {
    await arrange();
    await render(<EmailIntakeCard organization={{ ...organization, id: warned ? organization.id : 'org-unknown' }} />);
    await waitFor(() => text().includes('Could not load the address for this organization.'), 'the failure line');
    expect(document.querySelector('input[aria-label="Intake address"]')).toBeNull();
    expect(warnings.mock.calls.some(([first]) => first === '[intake] could not load the intake address')).toBe(warned);
  });
});
