import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { type AppSettings, forgetSettingsStore, normalizeSettings, updateSettings } from '../frame/settings';
import { portFromField, TallyConnectionSection } from './settings-page';

let bridge: FakeBridge;
beforeEach(() => {
  forgetSettingsStore();
  bridge = new FakeBridge().install();
  for (const command of ['tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);
  bridge.answer('tally_check_status', { running: true, company: null, checked: true });
  bridge.answer('validate_tally_data_dir', { exists: true, isDirectory: true, writable: true, looksLikeDataDir: true, maxDataVersion: null, warnings: [] });
  bridge.store.set('settings', { tallyHost: 'localhost', tallyPort: 9000, tallyDataFolder: '/data' });
});
afterEach(async () => {
  await unmountAll();
  bridge.uninstall();
});

// Sets an input's value as typing would, so React sees the change.
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function renderSection(syncRunning: () => boolean) {
  const settings = normalizeSettings(bridge.store.get('settings'));
  const reload = vi.fn();
  const patch = (changes: Partial<AppSettings>) => updateSettings((loaded) => ({ ...loaded, ...changes }));
  await render(<TallyConnectionSection settings={settings} patch={patch} syncRunning={syncRunning} reload={reload} />);
  return { reload, port: document.querySelector<HTMLInputElement>('input[name="port"]')! };
}

const storedPort = () => (bridge.store.get('settings') as AppSettings).tallyPort;

describe('Tally connection while a sync runs', () => {
  it('a port change opens "Stop the running sync?"; "Cancel" keeps the old connection', async () => {
    const { reload, port } = await renderSection(() => true);
    await type(port, '9100');
    await click(buttonNamed('Save connection'));
    await waitFor(() => document.querySelector('[role="dialog"]'), 'the dialog');
    expect(document.querySelector('#stop-sync-title')?.textContent).toBe('Stop the running sync?');
    await click(buttonNamed('Cancel'));
    await settle();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(storedPort()).toBe(9000);
    expect(bridge.callsOf('tally_set_config')).toEqual([]);
    expect(reload).not.toHaveBeenCalled();
  });

  it('"Stop sync and save" saves, checks the status and reloads', async () => {
    const { reload, port } = await renderSection(() => true);
    await type(port, '9100');
    await click(buttonNamed('Save connection'));
    await waitFor(() => buttonNamed('Stop sync and save'));
    await click(buttonNamed('Stop sync and save'));
    await waitFor(() => reload.mock.calls.length === 1, 'the reload');
    expect(storedPort()).toBe(9100);
    expect(bridge.callsOf('tally_set_config')).toEqual([{ host: 'localhost', port: 9100 }]);
    expect(bridge.callsOf('tally_check_status')).toHaveLength(1);
  });

  it('changing only the data folder saves without the dialog, a status check or a reload', async () => {
    const { reload } = await renderSection(() => true);
    await type(document.querySelector<HTMLInputElement>('input[name="dataFolder"]')!, '  /other  ');
    await click(buttonNamed('Save connection'));
    await waitFor(() => (bridge.store.get('settings') as AppSettings).tallyDataFolder === '/other', 'the saved folder');
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(bridge.callsOf('tally_check_status')).toEqual([]);
    expect(reload).not.toHaveBeenCalled();
  });
});

const folderField = () => document.querySelector<HTMLInputElement>('input[name="dataFolder"]')!;
const folderNote = () => document.querySelector('[data-testid="folder-note"]')?.textContent;
const check = (changes: Record<string, unknown>) => ({ exists: true, isDirectory: true, writable: true, looksLikeDataDir: true, maxDataVersion: '900', warnings: [], ...changes });

describe('Data folder: "Browse"', () => {
  it('the chosen folder fills the field and is checked', async () => {
    bridge.answer('plugin:dialog|open', '/chosen/Data');
    await renderSection(() => false);
    await click(buttonNamed('Browse'));
    await waitFor(() => folderNote() === 'Looks like a Tally Data directory.', 'the note');
    expect(folderField().value).toBe('/chosen/Data');
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([{ options: { directory: true, multiple: false } }]);
    expect(bridge.callsOf('validate_tally_data_dir')).toEqual([{ dataDir: '/chosen/Data' }]);
  });

  it('a closed chooser changes nothing', async () => {
    bridge.answer('plugin:dialog|open', null);
    await renderSection(() => false);
    await click(buttonNamed('Browse'));
    await settle();
    expect(folderField().value).toBe('/data');
    expect(bridge.callsOf('validate_tally_data_dir')).toEqual([]);
    expect(folderNote()).toBe('Auto-read from tally.ini when possible (CrossOver / Wine / Windows).');
  });

  const notes: [string, unknown, string][] = [
    ['missing', check({ exists: false, isDirectory: false, writable: false, looksLikeDataDir: false, warnings: ['Path does not exist.'] }), 'Path must be an existing directory.'],
    ['a file', check({ isDirectory: false, writable: false, looksLikeDataDir: false, warnings: ['Path is not a directory.'] }), 'Path must be an existing directory.'],
    ['read-only', check({ writable: false, warnings: ['Directory is not writable.'] }), 'Directory is not writable.'],
    ['without companies', check({ looksLikeDataDir: false, maxDataVersion: null, warnings: ['No existing numeric company folders found.'] }), 'No existing numeric company folders found.'],
    ['without companies or warnings', check({ looksLikeDataDir: false, maxDataVersion: null }), "No numeric company folders found — allowed, but confirm this is Tally's Data path."],
  ];
  for (const [name, answer, note] of notes) {
    it(`a folder ${name}: "${note}"`, async () => {
      bridge.answer('plugin:dialog|open', ['/chosen']);
      bridge.answer('validate_tally_data_dir', answer);
      await renderSection(() => false);
      await click(buttonNamed('Browse'));
      await waitFor(() => folderNote() === note, `the note "${note}"`);
    });
  }

  it('a failed check shows its text', async () => {
    bridge.answer('plugin:dialog|open', '/chosen');
    bridge.fail('validate_tally_data_dir', 'failed to read data dir: Permission denied (os error 13)');
    await renderSection(() => false);
    await click(buttonNamed('Browse'));
    await waitFor(() => folderNote() === 'failed to read data dir: Permission denied (os error 13)', 'the failure');
    expect(folderField().value).toBe('/chosen');
  });
});

describe('Data folder: "Detect"', () => {
  it('shows "Detecting…" while it runs, then the folder and where it came from; saving stores it', async () => {
    const answer = deferred();
    bridge.answer('detect_tally_data_dir', () => answer.promise);
    await renderSection(() => false);
    await click(buttonNamed('Detect'));
    expect(buttonNamed('Detecting…')?.disabled).toBe(true);
    answer.resolve({ path: '/home/u/.wine/drive_c/users/Public/TallyPrime/Data', source: 'tally.ini (/home/u/.wine/drive_c/TallyPrime/tally.ini)', warnings: [] });
    await waitFor(() => buttonNamed('Detect'), 'the button back');
    expect(folderField().value).toBe('/home/u/.wine/drive_c/users/Public/TallyPrime/Data');
    expect(folderNote()).toBe('Detected from tally.ini (/home/u/.wine/drive_c/TallyPrime/tally.ini)');
    await click(buttonNamed('Save connection'));
    await waitFor(() => (bridge.store.get('settings') as AppSettings).tallyDataFolder === '/home/u/.wine/drive_c/users/Public/TallyPrime/Data', 'the saved folder');
    expect(bridge.callsOf('validate_tally_data_dir')).toEqual([{ dataDir: '/home/u/.wine/drive_c/users/Public/TallyPrime/Data' }]);
  });

  const outcomes: [string, () => void, string, string][] = [
    ['a folder without a source', () => bridge.answer('detect_tally_data_dir', { path: '/d', source: null, warnings: [] }), 'Auto-detected Tally Data folder.', '/d'],
    [
      'nothing found',
      () => bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: ['Could not auto-detect a Tally Data folder.', 'later'] }),
      'Could not auto-detect a Tally Data folder.',
      '/data',
    ],
    ['nothing found and no warning', () => bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] }), 'Could not find tally.ini / a Data folder automatically.', '/data'],
    ['a failure', () => bridge.fail('detect_tally_data_dir', 'the detection failed'), 'the detection failed', '/data'],
  ];
  for (const [name, script, note, field] of outcomes) {
    it(`${name}: "${note}"`, async () => {
      script();
      await renderSection(() => false);
      await click(buttonNamed('Detect'));
      await waitFor(() => folderNote() === note, `the note "${note}"`);
      expect(folderField().value).toBe(field);
      expect(buttonNamed('Detect')?.disabled).toBe(false);
    });
  }
});

describe('portFromField', () => {
  it('a cleared field, text or 0 is 9000', () => {
    expect(['', 'abc', '0', '9001'].map(portFromField)).toEqual([9000, 9000, 9000, 9001]);
  });
});
