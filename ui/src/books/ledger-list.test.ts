import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore } from '../frame/settings';
import { installBooksBridge } from '../testing/books-bridge';
import type { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import {
  addLedgerToList,
  ensureLedgersFresh,
  forgetLedgerListMemory,
  isLedgerSyncRunning,
  ledgerList,
  ledgerStatus,
  ledgerSyncState,
  type LedgerList,
  matchSupplier,
  normalizePartyName,
  notKeptText,
  notSyncedText,
  staleText,
  syncLedgers,
  unchangedText,
} from './ledger-list';

const acme = 'ACME Traders';
const acmeIdentity = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };
const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: acmeIdentity.guid, tallyBooksFrom: acmeIdentity.booksFrom };
const dayMs = 86_400_000;

describe('matchSupplier', () => {
  const list: Pick<LedgerList, 'ledgers' | 'groups'> = {
    groups: [
      { name: 'Sundry Creditors', parent: 'Current Liabilities', nature: 'liability' },
      { name: 'Contractors', parent: 'Sundry Creditors', nature: 'liability' },
    ],
    ledgers: [
      { name: 'Initech Supplies', parent: 'Sundry Creditors', guid: '1', gstin: null, billWise: true, taxType: null, gstDutyHead: null },
      { name: 'Initech Supplies South', parent: 'Sundry Creditors', guid: '2', gstin: '29AAACI1234A1Z1', billWise: true, taxType: null, gstDutyHead: null },
      { name: 'Sharma Traders Private Limited', parent: 'Contractors', guid: '3', gstin: null, billWise: false, taxType: null, gstDutyHead: null },
      { name: 'Globex', parent: 'Sundry Creditors', guid: '4', gstin: null, billWise: true, taxType: null, gstDutyHead: null },
      { name: 'Globex Corp', parent: 'Sundry Creditors', guid: '5', gstin: null, billWise: true, taxType: null, gstDutyHead: null },
      { name: 'Globex Corp East', parent: 'Sundry Creditors', guid: '6', gstin: null, billWise: true, taxType: null, gstDutyHead: null },
      { name: 'Acme Rent', parent: 'Indirect Expenses', guid: '7', gstin: '27AAAAA0000A1Z5', billWise: false, taxType: null, gstDutyHead: null },
    ],
  };
  it.each([
    ['a GSTIN wins over an exact name found earlier', '29-aaaci1234a1z1', 'Initech Supplies', { name: 'Initech Supplies South', matchedBy: 'gstin', gstin: '29AAACI1234A1Z1' }],
    ['an exact name', null, 'initech supplies', { name: 'Initech Supplies', matchedBy: 'name', gstin: null }],
    ['one partial match under a subgroup', null, 'Sharma Traders Pvt. Ltd.', { name: 'Sharma Traders Private Limited', matchedBy: 'name', gstin: null }],
    ['one partial match', null, 'Sharma', { name: 'Sharma Traders Private Limited', matchedBy: 'partial_name', gstin: null }],
    ['two partial matches give none', null, 'Globex Corp Ltd East Wing', null],
    ['a ledger outside the creditors is never a candidate', '27AAAAA0000A1Z5', null, null],
    ['without a name only the GSTIN is tried', null, null, null],
  ])('%s', (_name, gstin, name, expected) => {
    expect(matchSupplier(list, gstin, name)).toEqual(expected);
  });

  it('normalises company forms to the same name', () => {
    expect(normalizePartyName('ABC Private Limited')).toBe('abc');
    expect(normalizePartyName('ABC Pvt. Ltd.')).toBe('abc');
    expect(normalizePartyName('  A-B & C  LLP ')).toBe('a b c');
  });
});

// A TallyPrime that answers the books exports of one company from a few rows per type.
class TallyRows {
  masterAlterId = 157;
  loadedFrom = '';
  ledgers = [
    '<LEDGER NAME="Cash"><GUID>g-cash</GUID><PARENT>Cash-in-Hand</PARENT><ISBILLWISEON>No</ISBILLWISEON></LEDGER>',
    '<LEDGER NAME="Globex Corp"><GUID>g-globex</GUID><PARENT>Sundry Debtors</PARENT><ISBILLWISEON>Yes</ISBILLWISEON></LEDGER>',
  ];
  // Resolves a send that waits for it.
  hold: Promise<void> | null = null;

  answer = async ({ envelope }: Record<string, unknown>) => {
    if (this.hold) await this.hold;
    const type = /<TYPE>([^<]*)<\/TYPE><FETCH>/.exec(String(envelope))?.[1];
    const rows =
      type === 'Company'
        ? `<COMPANY NAME="${acme}"><BOOKSFROM>20240401</BOOKSFROM><ALTMSTID>${this.masterAlterId}</ALTMSTID><ALTVCHID>9</ALTVCHID><LOADEDFROM>${this.loadedFrom}</LOADEDFROM></COMPANY>`
        : type === 'Group'
          ? '<GROUP NAME="Current Assets" RESERVEDNAME="Current Assets"><PARENT/></GROUP><GROUP NAME="Cash-in-Hand" RESERVEDNAME="Cash-in-Hand"><PARENT>Current Assets</PARENT></GROUP><GROUP NAME="Sundry Debtors" RESERVEDNAME="Sundry Debtors"><PARENT>Current Assets</PARENT></GROUP>'
          : // Every ledger sits in the first AlterID window.
            String(envelope).includes('$AlterID &gt; 0') || !String(envelope).includes('$AlterID')
            ? this.ledgers.join('')
            : '';
    return `<ENVELOPE><BODY><DATA><COLLECTION>${rows}</COLLECTION></DATA></BODY></ENVELOPE>`;
  };
}

describeWithPlatformDouble('the ledger list against the platform double', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let tally: TallyRows;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    forgetLedgerListMemory();
    forgetOrganizationMemory();
    forgetSettingsStore();
    window.localStorage.clear();
    await platform.control('clear', {});
    await platform.control('outage', { endpoints: [] });
    await platform.control('organizations', { answer: 'normal', organizations: [organization] });
    await platform.control('books', { org: organization.id, ledgers: null, forgetLedgers: false });
    bridge = installBooksBridge(platform, token, acmeIdentity, { tallyCompany: acme, ledgerReadWindow: 100 });
    tally = new TallyRows();
    bridge.answer('tally_send_xml', tally.answer);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    bridge.uninstall();
  });

  const held = async () => ((await platform.control(`books?org=${organization.id}`)) as { ledgerList: LedgerList | null }).ledgerList;
  const count = async (endpoint: string) => ((await platform.requests(endpoint)) as unknown[]).length;
  const ledgerLines = () => bridge.callsOf('app_log').filter((line) => line.source === 'ledger-sync');

  it('syncs in windows, then finds nothing changed and sends nothing', async () => {
    await syncLedgers(acme);
    expect(ledgerSyncState(acme)).toMatchObject({ syncing: false, message: 'Synced 2 ledgers and 3 groups.', status: { ledgerCount: 2, groupCount: 3, masterAlterId: 157, syncedByName: 'Ada Lovelace' } });
    const list = await held();
    expect(list?.ledgers.map((ledger) => [ledger.name, ledger.guid, ledger.reservedGroup])).toEqual([
      ['Cash', 'g-cash', 'Cash-in-Hand'],
      ['Globex Corp', 'g-globex', 'Sundry Debtors'],
    ]);
    expect(list?.booksFrom).toBe('2024-04-01');
    // Window 100 over counter 157: two ledger requests.
    const ledgerRequests = bridge.callsOf('tally_send_xml').filter((call) => String(call.envelope).includes('<TYPE>Ledger</TYPE>'));
    expect(ledgerRequests).toHaveLength(2);
    expect(ledgerLines().map((line) => line.message)).toEqual(['reading ledgers', 'read', 'saved']);
    expect(ledgerLines()[0].data).toEqual({ company: acme, masterAlterId: 157, ledgerReadWindow: 100 });
    expect(await count('books-ledgers-confirm')).toBe(0);

    await syncLedgers(acme);
    expect(ledgerSyncState(acme).message).toBe(unchangedText);
    expect(await count('books-ledgers-confirm')).toBe(1);
    expect(await count('books-ledgers-put')).toBe(1);
    expect(ledgerLines().at(-1)).toMatchObject({ message: 'unchanged', data: { company: acme, masterAlterId: 157 } });

    tally.masterAlterId = 158;
    tally.ledgers.push('<LEDGER NAME="Rent"><GUID>g-rent</GUID><PARENT>Indirect Expenses</PARENT></LEDGER>');
    await syncLedgers(acme);
    expect(ledgerSyncState(acme).message).toBe('Synced 3 ledgers and 3 groups.');
    expect(await count('books-ledgers-put')).toBe(2);
  });

  it('a second sync while one runs does nothing, and the frame sees it running', async () => {
    let release = () => {};
    tally.hold = new Promise((resolve) => (release = resolve));
    const first = syncLedgers(acme);
    await vi.waitFor(() => expect(bridge.callsOf('tally_send_xml')).toHaveLength(1));
    expect(isLedgerSyncRunning()).toBe(true);
    expect(ledgerSyncState(acme)).toMatchObject({ syncing: true, message: 'Asking Tally what changed' });
    await syncLedgers(acme);
    tally.hold = null;
    release();
    await first;
    expect(isLedgerSyncRunning()).toBe(false);
    expect(bridge.callsOf('tally_send_xml').filter((call) => String(call.envelope).includes('<TYPE>Company</TYPE>'))).toHaveLength(1);
  });

  it('a held list with a ledger whose billWise is null is read again in full', async () => {
    await platform.control('books', { org: organization.id, masterAlterId: 157, ledgers: [{ name: 'Cash', guid: 'g-cash', billWise: null }] });
    await syncLedgers(acme);
    expect(await count('books-ledgers-confirm')).toBe(0);
    expect(await count('books-ledgers-put')).toBe(1);
    expect(ledgerSyncState(acme).message).toBe('Synced 2 ledgers and 3 groups.');
  });

  it.each([
    ['a loaded period after the books begin', (t: TallyRows) => (t.loadedFrom = '20250401'), /^This company's books begin 2024-04-01, but Tally has the period from 2025-04-01 loaded\./],
    ['a failed send', () => bridge.fail('tally_send_xml', 'Tally is not running on localhost:9000.'), /^Tally is not running on localhost:9000\.$/],
  ])('%s fails the sync with its message in the store', async (_name, arrange, message) => {
    arrange(tally);
    await expect(syncLedgers(acme)).rejects.toThrow(message);
    expect(ledgerSyncState(acme).syncing).toBe(false);
    expect(ledgerSyncState(acme).message).toMatch(message);
    expect(ledgerLines().at(-1)).toMatchObject({ level: 'error', message: 'failed' });
    expect(await count('books-ledgers-put')).toBe(0);
  });

  it('a list the platform did not keep says so', async () => {
    await platform.control('books', { org: organization.id, forgetLedgers: true });
    await syncLedgers(acme);
    expect(ledgerSyncState(acme)).toMatchObject({ status: null, message: notKeptText });
  });

  it('a company without an organization cannot sync', async () => {
    await platform.control('organizations', { answer: 'normal', organizations: [] });
    await expect(syncLedgers(acme)).rejects.toThrow('Connect this company to an organization first.');
  });

  it('reads the list with cleaned names, caches it for 60 s and fails when nothing is held', async () => {
    await expect(ledgerList(acme)).rejects.toThrow(notSyncedText);
    await expect(ledgerStatus(acme)).resolves.toBeNull();
    await platform.control('books', { org: organization.id, ledgers: [{ name: ' Cash\u0007 ', guid: 'g', parent: 'Cash-in-Hand\u0001' }], groups: [{ name: 'Cash-in-Hand\t', parent: null }] });
    const list = await ledgerList(acme);
    expect(list.ledgers[0]).toMatchObject({ name: 'Cash', parent: 'Cash-in-Hand' });
    expect(list.groups[0]).toMatchObject({ name: 'Cash-in-Hand', parent: null });
    await ledgerList(acme);
    expect(await count('books-ledgers')).toBe(2);
  });

  it('freshness: 6 days 23 hours is fresh and asked again after at most 300 s; 8 days is stale', async () => {
    const synced = new Date(Date.now() - 6 * dayMs - 23 * 3_600_000).toISOString();
    await platform.control('books', { org: organization.id, ledgers: [{ name: 'Cash', guid: 'g' }], syncedAt: synced });
    await ensureLedgersFresh(acme);
    await ensureLedgersFresh(acme);
    expect(await count('books-ledgers-status')).toBe(1);
    const start = Date.now();
    vi.useFakeTimers({ toFake: ['Date'], now: start + 300_001 });
    await ensureLedgersFresh(acme);
    expect(await count('books-ledgers-status')).toBe(2);
    vi.setSystemTime(start + 3_600_001);
    await expect(ensureLedgersFresh(acme)).rejects.toThrow('more than 7 days ago');
    vi.useRealTimers();

    const old = new Date(Date.now() - 8 * dayMs).toISOString();
    await platform.control('books', { org: organization.id, ledgers: [{ name: 'Cash', guid: 'g' }], syncedAt: old });
    await expect(ensureLedgersFresh(acme)).rejects.toThrow(staleText(old));
  });

  it('adds one ledger read from Tally to the list', async () => {
    await platform.control('books', { org: organization.id, ledgers: [{ name: 'Cash', guid: 'g-cash' }] });
    tally.ledgers = ['<LEDGER NAME="Rent"><GUID>g-rent</GUID><PARENT>Indirect Expenses</PARENT><ISBILLWISEON>No</ISBILLWISEON></LEDGER>'];
    await addLedgerToList(acme, 'Rent');
    expect((await held())?.ledgers.map((ledger) => ledger.name)).toEqual(['Cash', 'Rent']);
  });
});
