import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { forgetOrganizationMemory } from './organizations';
import { type AppSettings, forgetSettingsStore } from './settings';
import { companyStore, resetTallyStores, TallyStatusButton, tallyStatusStore, useCompanies } from './tally-status';

let bridge: FakeBridge;
let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  forgetSettingsStore();
  forgetOrganizationMemory();
  resetTallyStores();
  bridge = new FakeBridge().install();
  for (const command of ['tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  // The background organization lookup of a selected company: signed out here.
  bridge.answer('auth_session', null);
  bridge.store.set('settings', { tallyCompany: 'Acme', tallyDataFolder: 'D:\\Data' });
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  await unmountAll();
  errors.mockRestore();
  bridge.uninstall();
});

const storedCompany = () => (bridge.store.get('settings') as AppSettings).tallyCompany;

describe('CompanyStore', () => {
  it('starts with the stored company and an empty list, without asking TallyPrime', async () => {
    companyStore.start();
    await companyStore.request(false);
    await settle();
    expect(companyStore.snapshot()).toEqual({ companies: [], company: 'Acme', loading: false, error: null });
    expect(bridge.callsOf('tally_list_companies')).toEqual([]);
  });

  it('a stored company that is not open gives way to the first open company, which is saved and pushed', async () => {
    bridge.answer('tally_list_companies', ['Beta', 'Gamma']);
    await companyStore.request(true);
    expect(companyStore.snapshot()).toMatchObject({ companies: ['Beta', 'Gamma'], company: 'Beta', error: null });
    expect(storedCompany()).toBe('Beta');
    expect(bridge.callsOf('tally_set_company')).toEqual([{ company: 'Beta' }]);
  });

  it('an open stored company stays and is pushed to the back end', async () => {
    bridge.answer('tally_list_companies', ['Beta', 'Acme']);
    await companyStore.request(true);
    expect(companyStore.snapshot().company).toBe('Acme');
    expect(bridge.callsOf('plugin:store|set')).toEqual([]);
    expect(bridge.callsOf('tally_set_company')).toEqual([{ company: 'Acme' }]);
  });

  it('no open companies: the selection becomes empty, is saved, and the back end is told there is none', async () => {
    bridge.answer('tally_list_companies', []);
    await companyStore.request(true);
    expect(companyStore.snapshot()).toMatchObject({ companies: [], company: '' });
    expect(storedCompany()).toBe('');
    expect(bridge.callsOf('tally_set_company')).toEqual([{ company: null }]);
  });

  it('a pick made while the list is being read stays selected', async () => {
    const list = deferred<string[]>();
    bridge.answer('tally_list_companies', () => list.promise);
    const refresh = companyStore.request(true);
    await settle();
    expect(companyStore.snapshot().loading).toBe(true);
    await companyStore.select('Gamma');
    list.resolve(['Beta', 'Gamma']);
    await refresh;
    expect(companyStore.snapshot()).toMatchObject({ companies: ['Beta', 'Gamma'], company: 'Gamma', loading: false });
    expect(storedCompany()).toBe('Gamma');
  });

  it('a check that finds TallyPrime offline empties the list and keeps the selection', async () => {
    bridge.answer('tally_list_companies', ['Acme', 'Beta']);
    await companyStore.request(true);
    await companyStore.request(false);
    expect(companyStore.snapshot()).toEqual({ companies: [], company: 'Acme', loading: false, error: null });
  });

  it('a failed list shows its text, keeps the selection, and the same key may be asked again', async () => {
    bridge.answer('tally_list_companies', ['Acme']);
    await companyStore.request(true);
    bridge.fail('tally_list_companies', 'Connection error: Failed to connect');
    await companyStore.request(true, true);
    expect(companyStore.snapshot()).toEqual({ companies: [], company: 'Acme', loading: false, error: 'Connection error: Failed to connect' });
    bridge.answer('tally_list_companies', ['Acme']);
    await companyStore.request(true);
    expect(bridge.callsOf('tally_list_companies')).toHaveLength(3);
    expect(companyStore.snapshot().error).toBeNull();
  });

  it('requests made while a refresh runs collapse into one pending key', async () => {
    const first = deferred<string[]>();
    const answers = [first.promise, Promise.resolve(['Acme'])];
    bridge.answer('tally_list_companies', () => answers.shift());
    const running = companyStore.request(true);
    void companyStore.request(false);
    void companyStore.request(true);
    first.resolve(['Acme', 'Beta']);
    await running;
    await settle();
    // The first read, then only the latest pending key (true): one more read.
    expect(bridge.callsOf('tally_list_companies')).toHaveLength(2);
    expect(companyStore.snapshot().companies).toEqual(['Acme']);
  });
});

describe('useCompanies', () => {
  function Companies({ running }: { running: boolean }) {
    const { companies, company } = useCompanies(running);
    return (
      <p>
        {company}: {companies.join(', ')}
      </p>
    );
  }

  it('two views mounting at once ask TallyPrime once', async () => {
    bridge.answer('tally_list_companies', ['Acme', 'Beta']);
    await render(
      <>
        <Companies running />
        <Companies running />
      </>,
    );
    await waitFor(() => document.body.textContent?.includes('Acme: Acme, Beta'));
    expect(bridge.callsOf('tally_list_companies')).toHaveLength(1);
  });
});

describe('TallyStatusStore and TallyStatusButton', () => {
  it('an event that arrives before the first status read wins over it', async () => {
    const read = deferred();
    bridge.answer('tally_status', () => read.promise);
    tallyStatusStore.start();
    await settle();
    bridge.emit('tally-status-changed', { running: true, company: 'Acme', checked: true });
    read.resolve({ running: false, company: null, checked: false });
    await settle();
    expect(tallyStatusStore.snapshot()).toEqual({ status: { running: true, company: 'Acme', checked: true }, ready: true });
  });

  it('a failed first read still makes the store ready and goes to the console', async () => {
    bridge.fail('tally_status', 'bridge gone');
    tallyStatusStore.start();
    await settle();
    expect(tallyStatusStore.snapshot().ready).toBe(true);
    expect(errors).toHaveBeenCalledWith('[tally-status] initial status failed', 'bridge gone');
  });

  it('asks for notification permission once, unless the plug-in says it is granted', async () => {
    bridge.answer('tally_status', { running: false, company: null, checked: false });
    bridge.answer('plugin:notification|is_permission_granted', false);
    bridge.answer('plugin:notification|request_permission', 'granted');
    tallyStatusStore.start();
    tallyStatusStore.start();
    await settle();
    expect(bridge.callsOf('plugin:notification|request_permission')).toHaveLength(1);
  });

  it('the button checks on click, shows "Checking…" meanwhile, and follows the status event', async () => {
    bridge.answer('tally_status', { running: false, company: null, checked: false });
    const check = deferred();
    bridge.answer('tally_check_status', () => check.promise);
    await render(<TallyStatusButton />);
    await settle();
    const button = buttonNamed('Check Tally status')!;
    expect(button.title).toBe('Tally: Not checked. The app checks only when you click.');
    await click(button);
    expect(button.textContent).toBe('Checking…');
    expect(button.disabled).toBe(true);
    bridge.emit('tally-status-changed', { running: true, company: null, checked: true });
    check.resolve({ running: true, company: null, checked: true });
    await settle();
    expect(button.textContent).toBe('Check Tally status');
    expect(button.title).toBe('Tally: Online. The app checks only when you click.');
    bridge.emit('tally-status-changed', { running: false, company: null, checked: true });
    await settle();
    expect(button.title).toBe('Tally: Offline. The app checks only when you click.');
    expect(bridge.callsOf('tally_check_status')).toHaveLength(1);
  });
});
