import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import {
  type AppSettings,
  applyFontScale,
  booksSyncSettingsEvent,
  forgetSettingsStore,
  loadSettings,
  normalizeFontScale,
  normalizeSettings,
  pushSettings,
  readStoredSettings,
  saveSettings,
  setSelectedCompany,
  updateSettings,
  upsertSyncMapping,
} from './settings';

let bridge: FakeBridge;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  forgetSettingsStore();
  bridge = new FakeBridge().install();
  for (const command of ['tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
  bridge.uninstall();
});

const defaults: AppSettings = {
  tallyHost: 'localhost',
  tallyPort: 9000,
  tallyCompany: '',
  tallyDataFolder: '',
  theme: 'light',
  fontScale: 100,
  intakeOrgId: null,
  intakeCursor: null,
  intakeCursors: {},
  ledgerReadWindow: 50000,
  autoSyncEnabled: false,
  autoSyncIntervalMinutes: 10,
  booksSweepCursors: {},
  booksOpenMonths: {},
  booksTickCursors: {},
  syncMappings: [],
};

const mapping = (fields: Record<string, unknown>) => ({
  tallyCompany: 'Acme',
  tallyCompanyGuid: 'g-1',
  tallyBooksFrom: '2024-04-01',
  organizationId: 'org-1',
  ...fields,
});

describe('normalizeSettings', () => {
  it('a missing or unreadable record takes every default', () => {
    expect(normalizeSettings(undefined)).toEqual(defaults);
    expect(normalizeSettings('text')).toEqual(defaults);
    expect(normalizeSettings([1, 2])).toEqual(defaults);
  });

  it.each<[string, Record<string, unknown>, Partial<AppSettings>]>([
    ['a port stored as text is 9000', { tallyPort: '9001' }, { tallyPort: 9000 }],
    ['a whole port in range is kept', { tallyPort: 9001 }, { tallyPort: 9001 }],
    ['port 0 is 9000', { tallyPort: 0 }, { tallyPort: 9000 }],
    ['port 70000 is 9000', { tallyPort: 70000 }, { tallyPort: 9000 }],
    ['port 9000.5 is 9000', { tallyPort: 9000.5 }, { tallyPort: 9000 }],
    ['port 65535 is kept', { tallyPort: 65535 }, { tallyPort: 65535 }],
    ['a blank host is localhost', { tallyHost: '   ' }, { tallyHost: 'localhost' }],
    ['a host is kept untrimmed', { tallyHost: ' tally.local ' }, { tallyHost: ' tally.local ' }],
    ['a company is any text', { tallyCompany: '  Acme  ' }, { tallyCompany: '  Acme  ' }],
    ['a company that is not text is empty', { tallyCompany: 7 }, { tallyCompany: '' }],
    ['theme dark is light', { theme: 'dark' }, { theme: 'light' }],
    ['text size 103 is 105', { fontScale: 103 }, { fontScale: 105 }],
    ['text size as text is 100', { fontScale: '120' }, { fontScale: 100 }],
    ['text size 300 is 150', { fontScale: 300 }, { fontScale: 150 }],
    ['a blank intake organization is null', { intakeOrgId: '  ', intakeCursor: 'c-1' }, { intakeOrgId: null, intakeCursor: 'c-1' }],
    [
      'a single intake cursor becomes its organization\'s',
      { intakeOrgId: 'org-a', intakeCursor: 'c-1', intakeCursors: { 'org-b': 'c-2', 'org-c': ' ', '': 'c-3' } },
      { intakeOrgId: 'org-a', intakeCursor: 'c-1', intakeCursors: { 'org-b': 'c-2', 'org-a': 'c-1' } },
    ],
    ['an organization\'s own cursor wins over the single one', { intakeOrgId: 'org-a', intakeCursor: 'old', intakeCursors: { 'org-a': 'new' } }, { intakeOrgId: 'org-a', intakeCursor: 'old', intakeCursors: { 'org-a': 'new' } }],
    ['ledger window 12 is 100', { ledgerReadWindow: 12 }, { ledgerReadWindow: 100 }],
    ['ledger window as text is read and rounded', { ledgerReadWindow: ' 2500.6 ' }, { ledgerReadWindow: 2501 }],
    ['ledger window above the limit is 10,000,000', { ledgerReadWindow: 1e12 }, { ledgerReadWindow: 10_000_000 }],
    ['interval "abc" is 10', { autoSyncIntervalMinutes: 'abc' }, { autoSyncIntervalMinutes: 10 }],
    ['interval 500 is 120', { autoSyncIntervalMinutes: 500 }, { autoSyncIntervalMinutes: 120 }],
    ['auto sync is on only when exactly true', { autoSyncEnabled: 'true' }, { autoSyncEnabled: false }],
    [
      'sweep cursors keep entries of two numbers',
      { booksSweepCursors: { a: { masterAlterId: '5', voucherAlterId: 7 }, b: { masterAlterId: 'x', voucherAlterId: 1 }, c: 3 } },
      { booksSweepCursors: { a: { masterAlterId: 5, voucherAlterId: 7 } } },
    ],
    [
      'open months keep year-month texts and drop emptied lists',
      { booksOpenMonths: { a: ['2024-04', '2024-4', 202405, '2024-05'], b: ['April'], c: 'x' } },
      { booksOpenMonths: { a: ['2024-04', '2024-05'] } },
    ],
    ['tick cursors keep numbers', { booksTickCursors: { a: '12', b: 'z', c: 4.5 } }, { booksTickCursors: { a: 12, c: 4.5 } }],
    ['sync mappings that are not a list read as none', { syncMappings: { a: 1 } }, { syncMappings: [] }],
    [
      'of two sync mappings with one key the first stays',
      { syncMappings: [mapping({ organizationId: 'first' }), mapping({ organizationId: 'second' })] },
      { syncMappings: [{ ...mapping({ organizationId: 'first' }), enabled: false, intervalMinutes: 10 }] },
    ],
    [
      'sync mappings are trimmed, checked and skipped when unusable',
      {
        syncMappings: [
          'not an object',
          mapping({ tallyCompany: '  ' }),
          mapping({ tallyCompanyGuid: ' ' }),
          mapping({ organizationId: undefined }),
          mapping({ tallyCompanyGuid: ' g-2 ', tallyBooksFrom: 20240401, organizationName: 'Acme Org', enabled: 'yes', intervalMinutes: 500 }),
          mapping({ tallyCompanyGuid: 'g-3', enabled: true, intervalMinutes: '15' }),
        ],
      },
      {
        syncMappings: [
          { ...mapping({ tallyCompanyGuid: 'g-2', tallyBooksFrom: '' }), organizationName: 'Acme Org', enabled: false, intervalMinutes: 120 },
          { ...mapping({ tallyCompanyGuid: 'g-3' }), enabled: true, intervalMinutes: 15 },
        ],
      },
    ],
  ])('%s', (_, stored, expected) => {
    expect(normalizeSettings(stored)).toEqual({ ...defaults, ...expected });
  });

  it('the text size rounds to steps of 5 within 90 to 150 and applies to the page root', () => {
    expect([NaN, Infinity, 87, 92.4, 92.5, 147, 152].map(normalizeFontScale)).toEqual([100, 100, 90, 90, 95, 145, 150]);
    applyFontScale(118);
    expect(document.documentElement.style.fontSize).toBe('120%');
    applyFontScale('x');
    expect(document.documentElement.style.fontSize).toBe('100%');
  });
});

describe('saveSettings', () => {
  const commands = () => bridge.calls.map((call) => call.command).filter((command) => !command.startsWith('plugin:store|load'));

  it('stores the record, then pushes connection, company and model settings, in that order', async () => {
    await saveSettings({ ...defaults, tallyHost: ' ', tallyPort: 9001, tallyCompany: ' Acme ' });
    expect(commands()).toEqual(['plugin:store|set', 'plugin:store|save', 'tally_set_config', 'tally_set_company', 'documents_set_llm_config']);
    expect(bridge.callsOf('tally_set_config')).toEqual([{ host: 'localhost', port: 9001 }]);
    expect(bridge.callsOf('tally_set_company')).toEqual([{ company: 'Acme' }]);
    // The file keeps what was saved.
    expect((bridge.store.get('settings') as AppSettings).tallyHost).toBe(' ');
  });

  it('a blank company is pushed as none', async () => {
    await saveSettings({ ...defaults, tallyCompany: '   ' });
    expect(bridge.callsOf('tally_set_company')).toEqual([{ company: null }]);
  });

  it('stops at the first failure, which reaches the caller after the file was written', async () => {
    bridge.fail('tally_set_config', 'port must be between 1 and 65535');
    await expect(saveSettings({ ...defaults, tallyCompany: 'Acme' })).rejects.toBe('port must be between 1 and 65535');
    expect(commands()).toEqual(['plugin:store|set', 'plugin:store|save', 'tally_set_config']);
    expect((bridge.store.get('settings') as AppSettings).tallyCompany).toBe('Acme');
  });

  it('a failed save does not stop the next one', async () => {
    bridge.fail('tally_set_company', 'busy');
    await expect(saveSettings(defaults)).rejects.toBe('busy');
    bridge.answer('tally_set_company', null);
    await expect(setSelectedCompany('Acme')).resolves.toMatchObject({ tallyCompany: 'Acme' });
  });
});

describe('loadSettings', () => {
  it('detects a blank data folder, then saves it and pushes the connection', async () => {
    bridge.store.set('settings', { tallyPort: 9005 });
    bridge.answer('detect_tally_data_dir', { path: 'C:\\TallyPrime\\Data', source: 'registry', warnings: [] });
    const settings = await loadSettings();
    expect(settings.tallyDataFolder).toBe('C:\\TallyPrime\\Data');
    expect((bridge.store.get('settings') as AppSettings).tallyDataFolder).toBe('C:\\TallyPrime\\Data');
    expect(bridge.callsOf('tally_set_config')).toEqual([{ host: 'localhost', port: 9005 }]);
    bridge.calls.length = 0;
    await loadSettings();
    expect(bridge.callsOf('detect_tally_data_dir')).toEqual([]);
  });

  it('nothing detected leaves the file alone, and the search is not repeated in the same run', async () => {
    await loadSettings();
    await expect(loadSettings()).resolves.toEqual(defaults);
    expect(bridge.callsOf('detect_tally_data_dir')).toHaveLength(1);
    expect(bridge.callsOf('plugin:store|set')).toEqual([]);
  });

  it('a failing detection is written to the console once and leaves the file alone', async () => {
    bridge.fail('detect_tally_data_dir', 'Command detect_tally_data_dir not found');
    await expect(loadSettings()).resolves.toEqual(defaults);
    await expect(loadSettings()).resolves.toEqual(defaults);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[settings] auto-detect Tally Data folder failed', 'Command detect_tally_data_dir not found');
    expect(bridge.callsOf('detect_tally_data_dir')).toHaveLength(1);
    expect(bridge.callsOf('plugin:store|set')).toEqual([]);
  });
});

describe('the start-up reads', () => {
  it('the frame pushes the stored record once, not again after a save pushed the same record', async () => {
    bridge.store.set('settings', { tallyCompany: 'Acme', tallyDataFolder: '/data' });
    await pushSettings();
    await pushSettings();
    expect(bridge.callsOf('tally_set_company')).toEqual([{ company: 'Acme' }]);
    await setSelectedCompany('Beta');
    await pushSettings();
    expect(bridge.callsOf('tally_set_company')).toEqual([{ company: 'Acme' }, { company: 'Beta' }]);
  });

  it('the text size at the start reads the file without looking for a Data folder', async () => {
    bridge.store.set('settings', { fontScale: 120 });
    await expect(readStoredSettings()).resolves.toMatchObject({ fontScale: 120, tallyDataFolder: '' });
    expect(bridge.callsOf('detect_tally_data_dir')).toEqual([]);
  });
});

describe('one queue for every change', () => {
  it('a company pick, a sync mapping and a cursor write started together all survive', async () => {
    bridge.store.set('settings', { tallyCompany: 'Old', tallyDataFolder: 'D:\\Data' });
    // Reads and pushes answer late, so unqueued read-modify-writes would overlap.
    const stored = bridge.store;
    const later = () => new Promise((resolve) => setTimeout(resolve, 5));
    bridge.answer('plugin:store|get', async ({ key }: Record<string, unknown>) => {
      const answer = [stored.get(String(key)) ?? null, stored.has(String(key))];
      await later();
      return answer;
    });
    bridge.answer('tally_set_config', later);
    await Promise.all([
      setSelectedCompany('Acme'),
      upsertSyncMapping({ tallyCompany: 'Acme', tallyCompanyGuid: 'g-1', tallyBooksFrom: '2024-04-01', organizationId: 'org-1', organizationName: 'Acme Org' }),
      updateSettings((settings) => ({ ...settings, intakeCursor: 'cursor-9' })),
    ]);
    const saved = stored.get('settings') as AppSettings;
    expect(saved.tallyCompany).toBe('Acme');
    expect(saved.intakeCursor).toBe('cursor-9');
    expect(saved.syncMappings.map((entry) => entry.organizationId)).toEqual(['org-1']);
  });
});

describe('upsertSyncMapping', () => {
  const link = { tallyCompany: 'Acme', tallyCompanyGuid: 'g-1', tallyBooksFrom: '2024-04-01', organizationId: 'org-1', organizationName: 'Acme Org' };
  let events = 0;
  const count = () => (events += 1);
  beforeEach(() => {
    events = 0;
    window.addEventListener(booksSyncSettingsEvent, count);
    bridge.store.set('settings', { tallyDataFolder: 'D:\\Data' });
  });
  afterEach(() => window.removeEventListener(booksSyncSettingsEvent, count));

  it('with unchanged names answers false, saves nothing and sends no event', async () => {
    await expect(upsertSyncMapping(link)).resolves.toBe(true);
    expect(events).toBe(1);
    bridge.calls.length = 0;
    await expect(upsertSyncMapping({ ...link })).resolves.toBe(false);
    expect(bridge.callsOf('plugin:store|set')).toEqual([]);
    expect(events).toBe(1);
  });

  it('a changed name replaces the three fields and keeps the switch and interval', async () => {
    bridge.store.set('settings', { tallyDataFolder: 'D:\\Data', syncMappings: [{ ...link, enabled: true, intervalMinutes: 30 }] });
    await expect(upsertSyncMapping({ ...link, tallyCompany: 'Acme Renamed', organizationName: 'New Org' })).resolves.toBe(true);
    expect((bridge.store.get('settings') as AppSettings).syncMappings).toEqual([
      { ...link, tallyCompany: 'Acme Renamed', organizationName: 'New Org', enabled: true, intervalMinutes: 30 },
    ]);
    expect(events).toBe(1);
  });

  it('the older auto-sync switch moves into the new mapping of the selected company', async () => {
    bridge.store.set('settings', { tallyDataFolder: 'D:\\Data', tallyCompany: ' Acme ', autoSyncEnabled: true, autoSyncIntervalMinutes: 25 });
    await upsertSyncMapping(link);
    await upsertSyncMapping({ ...link, tallyCompany: 'Other', tallyCompanyGuid: 'g-2' });
    const saved = bridge.store.get('settings') as AppSettings;
    expect(saved.autoSyncEnabled).toBe(false);
    expect(saved.syncMappings.map((entry) => [entry.tallyCompany, entry.enabled, entry.intervalMinutes])).toEqual([
      ['Acme', true, 25],
      ['Other', false, 10],
    ]);
  });
});
