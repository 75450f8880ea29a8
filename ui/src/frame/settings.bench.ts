// Time per call of loadSettings and saveSettings on a large record (100 sync mappings and
// 1,000 open months), through the fake bridge, so what is measured is the interface's own
// normalising, copying and queueing.
//   npm --prefix ui run bench
import { bench, describe } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { loadSettings, normalizeSettings, saveSettings } from './settings';

const bridge = new FakeBridge().install();
for (const command of ['tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);

const months = Array.from({ length: 1000 }, (_, index) => `${2000 + Math.floor(index / 12)}-${String((index % 12) + 1).padStart(2, '0')}`);
const stored = {
  tallyHost: 'tally.local',
  tallyPort: 9000,
  tallyCompany: 'Company 7',
  tallyDataFolder: 'C:\\TallyPrime\\Data',
  fontScale: 110,
  syncMappings: Array.from({ length: 100 }, (_, index) => ({
    tallyCompany: `Company ${index}`,
    tallyCompanyGuid: `5f2c1a7e-0000-4000-8000-${String(index).padStart(12, '0')}`,
    tallyBooksFrom: '2024-04-01',
    organizationId: `org-${index}`,
    organizationName: `Organization ${index}`,
    enabled: index % 2 === 0,
    intervalMinutes: 15,
  })),
  // 1,000 open months in all, over ten companies.
  booksOpenMonths: Object.fromEntries(Array.from({ length: 10 }, (_, index) => [`org-${index}`, months.slice(index * 100, index * 100 + 100)])),
  booksSweepCursors: Object.fromEntries(Array.from({ length: 100 }, (_, index) => [`org-${index}`, { masterAlterId: index, voucherAlterId: index * 2 }])),
};
bridge.store.set('settings', stored);
const record = normalizeSettings(stored);

describe('settings with 100 sync mappings and 1,000 open months', () => {
  bench('loadSettings', async () => {
    await loadSettings();
  });
  bench('saveSettings', async () => {
    await saveSettings(record);
  });
});
