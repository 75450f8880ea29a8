import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, render, settle, unmountAll, waitFor } from '../testing/render';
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

describe('portFromField', () => {
  it('a cleared field, text or 0 is 9000', () => {
    expect(['', 'abc', '0', '9001'].map(portFromField)).toEqual([9000, 9000, 9000, 9001]);
  });
});
