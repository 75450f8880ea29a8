import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetOrganizationMemory, organizationForCompany } from '../frame/organizations';
import { forgetSettingsStore, loadSettings, updateSettings } from '../frame/settings';
import { installBooksBridge } from '../testing/books-bridge';
import type { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { forgetLedgerListMemory } from './ledger-list';
import {
  booksSyncView,
  cancelBooksSync,
  cancelledRunText,
  forgetBooksSyncMemory,
  isBooksSyncRunning,
  ledgerGuidMap,
  ledgerGuidOf,
  monthLabel,
  noOrganizationText,
  rangeResultText,
  stoppedText,
  sweepBooks,
  sweepResultText,
  syncBooksRange,
} from './books-sync';
import { autoSyncTick, clampInterval, forgetAutoSyncMemory, mismatchText, recentMonths, upToDateText } from './auto-sync';

const acme = 'ACME Traders';
const acmeIdentity = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };
const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: acmeIdentity.guid, tallyBooksFrom: acmeIdentity.booksFrom };
const aprilToJune = { kind: 'months', from: '2024-04', to: '2024-06' } as const;

describe('the texts and the ledger map', () => {
  it.each([
    [['2024-04'], 1, 'Synced 1 month (Apr 2024 – Apr 2024): 1 new or changed voucher.'],
    [['2024-04', '2024-05', '2024-06'], 0, 'Synced 3 months (Apr 2024 – Jun 2024): 0 new or changed vouchers.'],
  ])('%j with %i sent', (months, sent, text) => {
    expect(rangeResultText(months, sent)).toBe(text);
  });

  it('sweep and stop texts', () => {
    expect(sweepResultText(1, 1, 0)).toBe('Swept 1 changed month: 1 new or changed, 0 deleted.');
    expect(sweepResultText(2, 5, 3)).toBe('Swept 2 changed months: 5 new or changed, 3 deleted.');
    expect(stoppedText('2024-05', 'Boom.', true)).toBe('Stopped at May 2024: Boom. No month was finished.');
    expect(stoppedText('2024-05', 'Boom.', false)).toBe('Stopped at May 2024: Boom. Months before it are saved.');
    expect(monthLabel('2025-01')).toBe('Jan 2025');
  });

  it('looks a ledger up by its exact name, then lower case, then trimmed lower case', () => {
    const map = ledgerGuidMap({
      ledgers: [
        { name: 'Cash', guid: 'g-cash' },
        { name: 'cash', guid: 'g-lower' },
        { name: ' Rent ', guid: 'g-rent' },
      ] as never,
    });
    expect(ledgerGuidOf(map, 'Cash')).toBe('g-cash');
    expect(ledgerGuidOf(map, 'CASH')).toBe('g-lower');
    expect(ledgerGuidOf(map, 'RENT')).toBe('g-rent');
    expect(ledgerGuidOf(map, 'Travel')).toBeUndefined();
  });
});

interface TallyVoucher {
  guid: string;
  alterId: number;
  date: string;
  ledger: string;
  deleted?: boolean;
}

const monthNumbers: Record<string, string> = { Jan: '01', Feb: '02', Mar: '03', Apr: '04', May: '05', Jun: '06', Jul: '07', Aug: '08', Sep: '09', Oct: '10', Nov: '11', Dec: '12' };

function isoFromEnvelope(text: string | undefined): string | null {
  const found = /^(\d+)-(\w{3})-(\d{4})$/.exec(text ?? '');
  return found ? `${found[3]}-${monthNumbers[found[2]]}-${found[1].padStart(2, '0')}` : null;
}

const compact = (iso: string) => iso.replace(/-/g, '');

// A TallyPrime that answers the books exports of one company: its counters, two voucher
// types, vouchers by date with AlterID filters and deleted ones on request, the sum of their
// AlterIDs and their count (a 1 summed for each) per voucher type, and ledgers by name.
class TallyBooks {
  vouchers: TallyVoucher[] = [
    { guid: 'v-apr-1', alterId: 11, date: '2024-04-02', ledger: 'Cash' },
    { guid: 'v-apr-2', alterId: 12, date: '2024-04-15', ledger: 'cash' },
    { guid: 'v-may-1', alterId: 13, date: '2024-05-03', ledger: 'Rent' },
    { guid: 'v-may-2', alterId: 14, date: '2024-05-20', ledger: 'Cash' },
    { guid: 'v-jun-1', alterId: 15, date: '2024-06-10', ledger: 'Cash' },
  ];
  ledgersByName: Record<string, string> = {};
  // Called with each request's kind and month before it is answered.
  onRequest: (kind: string, month: string | null) => void = () => {};
  // What TallyPrime answers instead, for a collection type and month: null answers as usual.
  refusal: (type: string, month: string | null) => string | null = () => null;

  get voucherAlterId() {
    return Math.max(0, ...this.vouchers.map((voucher) => voucher.alterId));
  }

  alter(guid: string) {
    const voucher = this.vouchers.find((candidate) => candidate.guid === guid)!;
    voucher.alterId = this.voucherAlterId + 1;
  }

  remove(guid: string) {
    const voucher = this.vouchers.find((candidate) => candidate.guid === guid)!;
    voucher.deleted = true;
    voucher.alterId = this.voucherAlterId + 1;
  }

  // Gone without a trace, no deletion with a higher AlterID left behind (as when the company is
  // restored from an older backup).
  drop(guid: string) {
    this.vouchers = this.vouchers.filter((voucher) => voucher.guid !== guid);
  }

  move(guid: string, date: string) {
    this.alter(guid);
    this.vouchers.find((candidate) => candidate.guid === guid)!.date = date;
  }

  add(guid: string, date: string, alterId = this.voucherAlterId + 1) {
    this.vouchers.push({ guid, alterId, date, ledger: 'Cash' });
  }

  // The vouchers of the range within the filter's AlterID bound, deleted ones on request.
  private select(filter: string, deleted: boolean, from: string | null, to: string | null) {
    const bound = /\$AlterID (&gt;=?|&lt;=) (\d+)/.exec(filter);
    const within = (alterId: number) => {
      if (!bound) return true;
      const limit = Number(bound[2]);
      return bound[1] === '&gt;' ? alterId > limit : bound[1] === '&gt;=' ? alterId >= limit : alterId <= limit;
    };
    return this.vouchers.filter((voucher) => (deleted || !voucher.deleted) && (!from || voucher.date >= from) && (!to || voucher.date <= to) && within(voucher.alterId));
  }

  answer = ({ envelope }: Record<string, unknown>) => {
    const text = String(envelope);
    const type = /<TYPE>([^<]*)<\/TYPE><FETCH>/.exec(text)?.[1];
    const from = isoFromEnvelope(/<SVFROMDATE[^>]*>([^<]*)</.exec(text)?.[1]);
    const to = isoFromEnvelope(/<SVTODATE[^>]*>([^<]*)</.exec(text)?.[1]);
    const filter = /NAME="BooksSyncFilter">([^<]*)</.exec(text)?.[1] ?? '';
    const refusal = this.refusal(type ?? '', from?.slice(0, 7) ?? null);
    if (refusal !== null) return refusal;
    const deleted = text.includes('<INCLUDEDELETED>Yes');
    let rows = '';
    if (type === 'Company') {
      const last = this.vouchers.filter((voucher) => !voucher.deleted).map((voucher) => voucher.date).sort().at(-1) ?? '';
      rows = `<COMPANY NAME="${acme}"><BOOKSFROM>20240401</BOOKSFROM><ENDINGAT>${compact(last)}</ENDINGAT><ALTMSTID>40</ALTMSTID><ALTVCHID>${this.voucherAlterId}</ALTVCHID><LOADEDFROM>20240401</LOADEDFROM><LOADEDTO>20250331</LOADEDTO></COMPANY>`;
    } else if (type === 'VoucherType') {
      rows = '<VOUCHERTYPE NAME="Payment" RESERVEDNAME="Payment"><PARENT>Payment</PARENT></VOUCHERTYPE>';
    } else if (type === 'Ledger') {
      const name = /\$Name = &quot;([^&]*)&quot;/.exec(filter)?.[1] ?? '';
      const guid = this.ledgersByName[name];
      if (guid) rows = `<LEDGER NAME="${name}"><GUID>${guid}</GUID><PARENT>Indirect Expenses</PARENT></LEDGER>`;
    } else if (type === 'Voucher' && text.includes('<AGGRCOMPUTE>AlterIds : Sum : $AlterID</AGGRCOMPUTE>')) {
      // Every voucher here is a Payment: one row for the type.
      this.onRequest('summary', from?.slice(0, 7) ?? null);
      const chosen = this.select(filter, deleted, from, to);
      const count = text.includes('<AGGRCOMPUTE>Vouchers : Sum : 1</AGGRCOMPUTE>') ? `<VOUCHERS>${chosen.length}.00</VOUCHERS>` : '';
      if (chosen.length > 0) rows = `<VOUCHER><VCHTYPE>Payment</VCHTYPE><ALTERIDS>${chosen.reduce((sum, voucher) => sum + voucher.alterId, 0)}.00</ALTERIDS>${count}</VOUCHER>`;
    } else if (type === 'Voucher') {
      this.onRequest(text.includes('VoucherTypeName') ? 'vouchers' : deleted ? 'changed' : 'identities', from?.slice(0, 7) ?? null);
      rows = this.select(filter, deleted, from, to)
        .map(
          (voucher) =>
            `<VOUCHER><GUID>${voucher.guid}</GUID><ALTERID>${voucher.alterId}</ALTERID><DATE>${compact(voucher.date)}</DATE><ISDELETED>${voucher.deleted ? 'Yes' : 'No'}</ISDELETED>` +
            `<VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><VOUCHERNUMBER>${voucher.guid}</VOUCHERNUMBER>` +
            `<ALLLEDGERENTRIES.LIST><LEDGERNAME>${voucher.ledger}</LEDGERNAME><AMOUNT>-100.00</AMOUNT></ALLLEDGERENTRIES.LIST>` +
            '<ALLLEDGERENTRIES.LIST><LEDGERNAME>Bank</LEDGERNAME><AMOUNT>100.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>',
        )
        .join('');
    }
    return `<ENVELOPE><BODY><DATA><COLLECTION>${rows}</COLLECTION></DATA></BODY></ENVELOPE>`;
  };
}

describeWithPlatformDouble('the voucher sync against the platform double', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let tally: TallyBooks;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    forgetBooksSyncMemory();
    forgetAutoSyncMemory();
    forgetLedgerListMemory();
    forgetOrganizationMemory();
    forgetSettingsStore();
    window.localStorage.clear();
    await platform.control('clear', {});
    await platform.control('outage', { endpoints: [] });
    await platform.control('organizations', { answer: 'normal', organizations: [organization] });
    await platform.control('books', {
      org: organization.id,
      forgetCopy: true,
      masterAlterId: 40,
      ledgers: [
        { name: 'Cash', guid: 'g-cash' },
        { name: 'Bank', guid: 'g-bank' },
      ],
    });
    bridge = installBooksBridge(platform, token, acmeIdentity, { tallyCompany: acme });
    tally = new TallyBooks();
    bridge.answer('tally_send_xml', tally.answer);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    bridge.uninstall();
  });

  interface Dump {
    vouchers: { guid: string; alterId: number; baseType: string | null; lines: { ledgerGuid: string }[] }[];
    months: { month: string; vouchers: number }[];
  }
  const dump = async () => (await platform.control(`books?org=${organization.id}`)) as Dump;
  const finishes = async () => (await platform.requests('books-months-finish')).map((request) => (JSON.parse(request.body) as { from: string }).from.slice(0, 7));
  const openMonths = async () => (await loadSettings()).booksOpenMonths[acme];
  const syncLines = () => bridge.callsOf('sync_log');

  it('syncs three months with ledger GUIDs, then finds nothing to do', async () => {
    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme)).toMatchObject({ phase: 'idle', message: 'Synced 3 months (Apr 2024 – Jun 2024): 5 new or changed vouchers.' });
    const held = await dump();
    expect(held.vouchers.map((voucher) => voucher.guid)).toEqual(['v-apr-1', 'v-apr-2', 'v-may-1', 'v-may-2', 'v-jun-1']);
    // "cash" by lower case; "Rent" is in neither the list nor TallyPrime.
    expect(held.vouchers.map((voucher) => voucher.lines[0].ledgerGuid)).toEqual(['g-cash', 'g-cash', 'unknown:Rent', 'g-cash', 'g-cash']);
    expect(held.vouchers[0]).toMatchObject({ baseType: 'Payment' });
    expect(await finishes()).toEqual(['2024-04', '2024-05', '2024-06']);
    expect(booksSyncView(acme).months.map((month) => month.month)).toEqual(['2024-04', '2024-05', '2024-06']);
    expect(booksSyncView(acme).state).toMatchObject({ voucherCount: 5 });
    expect(await openMonths()).toBeUndefined();
    expect(syncLines().find((line) => line.source === 'ledger' && line.message === 'named ledger not found in Tally')?.data).toEqual({ company: acme, name: 'Rent' });
    // Request and response lines for every call but "sync" and "months".
    const cloud = syncLines().filter((line) => String(line.source).startsWith('cloud-'));
    expect(cloud.some((line) => String(line.message).includes('/sync') || String(line.message).endsWith('/months'))).toBe(false);
    expect(cloud.find((line) => String(line.message).startsWith('POST') && String(line.message).endsWith('/months/finish'))?.data).toEqual({ month: '2024-04', guids: 2 });

    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme).message).toBe('Synced 3 months (Apr 2024 – Jun 2024): 0 new or changed vouchers.');
    expect(await finishes()).toHaveLength(3);
  });

  it('a found ledger is added to the list; a deletion alone finishes the month with the rest', async () => {
    tally.ledgersByName.Rent = 'g-rent';
    await syncBooksRange(acme, aprilToJune);
    expect((await dump()).vouchers.find((voucher) => voucher.guid === 'v-may-1')?.lines[0].ledgerGuid).toBe('g-rent');
    expect(await platform.requests('books-ledger-one')).toHaveLength(1);

    tally.remove('v-may-2');
    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme).message).toBe('Synced 3 months (Apr 2024 – Jun 2024): 0 new or changed vouchers.');
    expect(await finishes()).toEqual(['2024-04', '2024-05', '2024-06', '2024-05']);
    const held = await dump();
    expect(held.vouchers.map((voucher) => voucher.guid)).not.toContain('v-may-2');
    expect(held.months.find((month) => month.month === '2024-05')?.vouchers).toBe(1);
  });

  // After a first sync of April to June, one change in TallyPrime and the months synced again.
  // A month is compared by its summary where the copy is complete and current, voucher by
  // voucher otherwise; either way the run sends, finishes and leaves in the copy what comparing
  // every voucher would. Rows: the change, the months finished again, vouchers sent, how each
  // month was compared.
  it.each([
    ['nothing', () => {}, [], 0, ['summary', 'summary', 'summary']],
    ['an April voucher altered', (books: TallyBooks) => books.alter('v-apr-1'), ['2024-04'], 1, ['summary', 'summary', 'summary']],
    ['a June voucher created', (books: TallyBooks) => books.add('v-jun-2', '2024-06-20'), ['2024-06'], 1, ['summary', 'summary', 'summary']],
    ['a May voucher deleted', (books: TallyBooks) => books.remove('v-may-2'), ['2024-05'], 0, ['summary', 'summary', 'summary']],
    // Every voucher May's copy holds changed: nothing is left to sum, May is read in full.
    ['both May vouchers changed', (books: TallyBooks) => (books.alter('v-may-1'), books.remove('v-may-2')), ['2024-05'], 1, ['summary', 'identities', 'summary']],
    // April's copy still holds it: April is read in full and drops it, May sends it.
    ['an April voucher moved to May', (books: TallyBooks) => books.move('v-apr-2', '2024-05-25'), ['2024-04', '2024-05'], 1, ['identities', 'summary', 'summary']],
    // TallyPrime has a voucher below the copy's highest AlterID that the copy lacks.
    ['a June voucher the copy never got', (books: TallyBooks) => books.add('v-jun-0', '2024-06-05', 10), ['2024-06'], 1, ['summary', 'summary', 'identities']],
    // A May voucher gone without a trace, and two the copy never got whose AlterIDs add up to
    // its own: the sums agree, the counts do not.
    [
      'a May voucher gone and two the copy lacks with the same AlterID sum',
      (books: TallyBooks) => (books.drop('v-may-2'), books.add('v-may-0', '2024-05-01', 4), books.add('v-may-3', '2024-05-10', 10)),
      ['2024-05'],
      2,
      ['summary', 'identities', 'summary'],
    ],
  ])('after %s', async (_name, change, finished, sent, compared) => {
    await syncBooksRange(acme, aprilToJune);
    const before = (await finishes()).length;
    change(tally);
    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme).message).toBe(rangeResultText(['2024-04', '2024-05', '2024-06'], sent));
    expect((await finishes()).slice(before)).toEqual(finished);
    const monthLines = syncLines().filter((line) => String(line.message).endsWith(': compared Tally and the copy'));
    expect(monthLines.slice(3).map((line) => (line.data as { compared: string }).compared)).toEqual(compared);
    const copy = (await dump()).vouchers.map((voucher) => [voucher.guid, voucher.alterId]).sort();
    const inTally = tally.vouchers.filter((voucher) => !voucher.deleted).map((voucher) => [voucher.guid, voucher.alterId]).sort();
    expect(copy).toEqual(inTally);
  });

  it('a voucher the platform leaves out is sent again by either comparison', async () => {
    tally.add('v-jun-0', '2024-06-05', 10);
    tally.add('v-jun-2', '2024-06-20');
    await platform.control('books', { org: organization.id, skip: [{ guid: 'v-jun-0', label: 'J-0', reason: 'Period locked.' }, { guid: 'v-jun-2', label: 'J-2', reason: 'Period locked.' }] });
    try {
      await syncBooksRange(acme, { kind: 'months', from: '2024-06', to: '2024-06' });
      tally.remove('v-jun-0');
      await syncBooksRange(acme, { kind: 'months', from: '2024-06', to: '2024-06' });
      // Held: v-jun-1 only. v-jun-0's tombstone is above it; v-jun-2 is above it too.
      expect(booksSyncView(acme).message).toBe(rangeResultText(['2024-06'], 1));
      expect(syncLines().filter((line) => String(line.message).endsWith(': compared Tally and the copy')).map((line) => (line.data as { compared: string }).compared)).toEqual(['identities', 'summary']);
      expect((await dump()).vouchers.map((voucher) => voucher.guid)).toEqual(['v-jun-1']);
    } finally {
      await platform.control('books', { org: organization.id, skip: [] });
    }
  });

  it('a failed finish stops the run and leaves the month open; the next run finishes it unchanged', async () => {
    await platform.control('script', { endpoint: 'books-months-finish', bodyContains: '2024-05-01', status: 500, body: '{"data":null,"error":{"message":"Copy store unavailable."}}' });
    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme).phase).toBe('error');
    expect(booksSyncView(acme).message).toMatch(/^Stopped at May 2024: .*Months before it are saved\.$/);
    expect(await openMonths()).toEqual(['2024-05']);
    expect((await dump()).months.map((month) => month.month)).toEqual(['2024-04']);

    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme).message).toBe('Synced 3 months (Apr 2024 – Jun 2024): 1 new or changed voucher.');
    expect(await openMonths()).toBeUndefined();
    expect((await loadSettings()).booksOpenMonths).toEqual({});
  });

  // TallyPrime refusing May's reads, as it writes its refusals: the run stops at May with
  // TallyPrime's words; April stays finished, May is neither finished nor emptied.
  it.each([
    ['a request it cannot serve', '<RESPONSE>Unknown Request, cannot be processed</RESPONSE>', 'Tally: Unknown Request, cannot be processed'],
    [
      'the company closed',
      `<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>0</STATUS></HEADER><BODY><DATA><LINEERROR>Could not set 'SVCurrentCompany' to '${acme}'</LINEERROR></DATA></BODY></ENVELOPE>`,
      `"${acme}" is not open in Tally.`,
    ],
  ])('a refusal of May (%s) stops the run there and stores nothing for May', async (_name, refusal, reason) => {
    await syncBooksRange(acme, aprilToJune);
    const before = await finishes();
    tally.alter('v-apr-1');
    tally.refusal = (type, month) => (type === 'Voucher' && month === '2024-05' ? refusal : null);
    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme)).toMatchObject({ phase: 'error', message: stoppedText('2024-05', reason, false) });
    expect((await finishes()).slice(before.length)).toEqual(['2024-04']);
    const held = await dump();
    expect(held.vouchers.filter((voucher) => voucher.guid.startsWith('v-may-')).map((voucher) => voucher.guid)).toEqual(['v-may-1', 'v-may-2']);
    expect(held.months.find((month) => month.month === '2024-05')?.vouchers).toBe(2);
  });

  // Each row asks for the stop at one moment of May's month and names the check that sees it.
  it.each([
    ['while May is compared (before it is opened)', (kind: string, month: string | null) => kind === 'identities' && month === '2024-05', undefined],
    ['while a day run of May is read (before its batch)', (kind: string, month: string | null) => kind === 'vouchers' && month === '2024-05', ['2024-05']],
  ])('a cancel %s keeps April and leaves May unfinished', async (_name, when, open) => {
    tally.onRequest = (kind, month) => {
      if (when(kind, month)) cancelBooksSync(acme);
    };
    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme)).toMatchObject({ phase: 'idle', message: cancelledRunText });
    expect(await finishes()).toEqual(['2024-04']);
    expect(await openMonths()).toEqual(open);
    expect(syncLines().filter((line) => line.source === 'run' && line.level === 'warn').map((line) => line.message)).toEqual(['cancel requested', 'cancelled']);
  });

  it.each([
    ['before May is finished', (line: Record<string, unknown>) => line.source === 'cloud-response' && String(line.message).endsWith('/vouchers') && (line.data as { vouchers: number }).vouchers === 2 && finishedCount === 1, ['2024-05'], ['2024-04']],
    ['between months', (line: Record<string, unknown>) => line.message === '2024-05: finished', undefined, ['2024-04', '2024-05']],
  ])('a cancel %s', async (_name, when, open, finished) => {
    finishedCount = 0;
    bridge.answer('sync_log', (line: Record<string, unknown>) => {
      if (String(line.message).endsWith(': finished')) finishedCount += 1;
      if (when(line)) cancelBooksSync(acme);
      return null;
    });
    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme).message).toBe(cancelledRunText);
    expect(await finishes()).toEqual(finished);
    expect(await openMonths()).toEqual(open);
  });
  let finishedCount = 0;

  it('two starts run once, and the frame sees the run', async () => {
    const first = syncBooksRange(acme, { kind: 'books' });
    const second = syncBooksRange(acme, { kind: 'books' });
    expect(second).toBe(first);
    expect(isBooksSyncRunning()).toBe(true);
    await Promise.all([first, second]);
    expect(isBooksSyncRunning()).toBe(false);
    expect(bridge.callsOf('app_log').filter((line) => line.message === 'started')).toHaveLength(1);
    expect(booksSyncView(acme).message).toBe('Synced 3 months (Apr 2024 – Jun 2024): 5 new or changed vouchers.');
    const settings = await loadSettings();
    expect(settings.booksSweepCursors[acme]).toEqual({ masterAlterId: 40, voucherAlterId: 15 });
    expect(settings.booksTickCursors[acme]).toBe(15);
  });

  it('the sweep finds the backdated change and syncs only its month', async () => {
    await syncBooksRange(acme, { kind: 'books' });
    await sweepBooks(acme);
    expect(booksSyncView(acme).message).toBe('Swept the whole books: no backdated change. The copy is current.');
    tally.alter('v-apr-1');
    await sweepBooks(acme);
    expect(booksSyncView(acme).message).toBe(sweepResultText(1, 1, 0));
    expect((await finishes()).at(-1)).toBe('2024-04');
    expect((await loadSettings()).booksSweepCursors[acme]).toEqual({ masterAlterId: 40, voucherAlterId: 16 });
  });

  it('a company without an organization ends idle with the text', async () => {
    await platform.control('organizations', { answer: 'normal', organizations: [] });
    await syncBooksRange(acme, aprilToJune);
    expect(booksSyncView(acme)).toMatchObject({ phase: 'idle', message: noOrganizationText });
  });

  it('a failed state read shows its failure and never replaces the run message', async () => {
    await platform.control('outage', { endpoints: ['books-sync'], mode: '500' });
    await syncBooksRange(acme, { kind: 'months', from: '2024-04', to: '2024-04' });
    expect(booksSyncView(acme).message).toBe('Synced 1 month (Apr 2024 – Apr 2024): 2 new or changed vouchers.');
    expect(booksSyncView(acme).stateFailure).not.toBeNull();
  });

  it('an open-month write and an intake-cursor write started together both survive', async () => {
    tally.onRequest = (kind, month) => {
      if (kind === 'identities' && month === '2024-04') void updateSettings((settings) => ({ ...settings, intakeCursor: 'cursor-7' }));
    };
    await platform.control('script', { endpoint: 'books-months-finish', status: 500, body: '{"data":null,"error":{"message":"No."}}' });
    await syncBooksRange(acme, { kind: 'months', from: '2024-04', to: '2024-04' });
    const settings = await loadSettings();
    expect(settings.intakeCursor).toBe('cursor-7');
    expect(settings.booksOpenMonths[acme]).toEqual(['2024-04']);
  });

  describe('the auto-sync tick', () => {
    const mapping = { tallyCompany: acme, tallyCompanyGuid: acmeIdentity.guid, tallyBooksFrom: acmeIdentity.booksFrom, organizationId: organization.id, enabled: true, intervalMinutes: 10 };
    const platformCalls = async () => (await platform.requests('books-vouchers-state')).length + (await platform.requests('books-months-finish')).length;

    it('the first tick syncs the recent months; unchanged within the hour it is up to date and asks the platform nothing', async () => {
      await platform.control('books', { org: organization.id, masterAlterId: 40, ledgers: [{ name: 'Cash', guid: 'g-cash' }] });
      const first = await autoSyncTick(acme, mapping);
      expect(first).toBe('Auto-sync: 3 new or changed vouchers in the recent months.');
      expect(await finishes()).toEqual(['2024-05', '2024-06']);
      expect((await loadSettings()).booksTickCursors[acme]).toBe(15);
      const before = await platformCalls();
      expect(await autoSyncTick(acme, mapping)).toBe(upToDateText);
      expect(await platformCalls()).toBe(before);
      expect(syncLines().filter((line) => line.source === 'tick' && line.message === 'gate').at(-1)?.data).toMatchObject({ mastersChanged: false, vouchersChanged: false, recheckDue: false, tickCursor: 15 });
    });

    it('a company replaced in Tally under the same name fails the tick and sends nothing', async () => {
      // The organization lookup remembers the identity it read for the page's life.
      await organizationForCompany(acme);
      bridge.answer('tally_get_company_identity', () => ({ guid: 'another-company', booksFrom: acmeIdentity.booksFrom }));
      await expect(autoSyncTick(acme, mapping)).rejects.toThrow(mismatchText(acme));
      expect(await platformCalls()).toBe(0);
      expect(syncLines().find((line) => line.message === 'row does not match the company')).toMatchObject({ level: 'error', source: 'poller' });
    });

    it('TallyPrime not answering the identity fails the tick with its message', async () => {
      await organizationForCompany(acme);
      bridge.fail('tally_get_company_identity', 'Tally is not running on localhost:9000.');
      await expect(autoSyncTick(acme, mapping)).rejects.toThrow('Tally is not running on localhost:9000.');
    });

    it.each([
      ['', 'No company selected.'],
      ['Nobody Ltd', 'This company is not connected to an organization.'],
    ])('%j answers %j', async (name, text) => {
      bridge.answer('tally_get_company_identity', () => ({ guid: 'nobody', booksFrom: '2024-04-01' }));
      expect(await autoSyncTick(name)).toBe(text);
    });

    it('a run in progress answers at once', async () => {
      const run = syncBooksRange(acme, aprilToJune);
      expect(await autoSyncTick(acme, mapping)).toBe('A sync is already running.');
      await run;
    });

    it('recent months and intervals', () => {
      expect(recentMonths({ booksFrom: '2024-04-01', lastEntry: '2024-06-10' })).toEqual([
        { from: '2024-05-01', to: '2024-05-31' },
        { from: '2024-06-01', to: '2024-06-30' },
      ]);
      expect(recentMonths({ booksFrom: '2024-04-01', lastEntry: '2024-04-02' })).toEqual([{ from: '2024-04-01', to: '2024-04-30' }]);
      expect(recentMonths({ booksFrom: '2023-04-01', lastEntry: '2024-01-05' })[0]).toEqual({ from: '2023-12-01', to: '2023-12-31' });
      expect([0, 500, 7.4, Number.NaN].map(clampInterval)).toEqual([1, 120, 7, 10]);
    });
  });
});
