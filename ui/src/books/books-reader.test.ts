import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import {
  booksRequest,
  buildEnvelope,
  envelopeDate,
  lineExcerpt,
  monthsBetween,
  planDayRuns,
  readAmount,
  readChangedVouchers,
  readCompanyCounters,
  readLedgerByName,
  readLedgersAndGroups,
  readVoucherSummary,
  readVoucherTypes,
  readVouchers,
  replyPreview,
  windowFormulas,
} from './books-reader';
import { cleanTallyReply } from './reply-cleaning';

let bridge: FakeBridge;
// The replies `tally_send_xml` answers, in order.
let replies: string[];

beforeEach(() => {
  replies = [];
  bridge = new FakeBridge().install();
  bridge.answer('sync_log', null);
  bridge.answer('app_log', null);
  bridge.answer('app_log_save_reply', '/logs/replies/reply.xml');
  bridge.answer('tally_send_xml', () => {
    const next = replies.shift();
    if (next === undefined) throw 'no reply scripted';
    return next;
  });
});
afterEach(() => bridge.uninstall());

const collection = (rows: string) => `<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><COLLECTION>${rows}</COLLECTION></DATA></BODY></ENVELOPE>`;

describe('cleanTallyReply', () => {
  it.each([
    ['a decimal surrogate pair becomes its one character', '<A>&#55357;&#56832;</A>', '<A>😀</A>'],
    ['a hexadecimal pair too', '<A>&#xD83D;&#Xde00;</A>', '<A>😀</A>'],
    ['a reference to character 1 is dropped', '<A>x&#1;y</A>', '<A>xy</A>'],
    ['a raw U+0001 is dropped', '<A>x\u0001y</A>', '<A>xy</A>'],
    ['a lone high reference is dropped', '<A>x&#xD800;y</A>', '<A>xy</A>'],
    ['a lone raw surrogate is dropped', '<A>x\uD800y\uDC00z</A>', '<A>xyz</A>'],
    ['allowed references stay', '<A>&#9;&#13;&#10;&#38;&#65;</A>', '<A>&#9;&#13;&#10;&#38;&#65;</A>'],
    ['U+FFFE and U+FFFF go', '<A>\uFFFEa\uFFFF</A>', '<A>a</A>'],
    ['a high reference before an unpaired one is dropped, the next pair still joins', '<A>&#55357;&#55357;&#56832;</A>', '<A>😀</A>'],
  ])('%s', (_name, reply, cleaned) => {
    expect(cleanTallyReply(reply)).toBe(cleaned);
  });

  it('declares an undeclared UDF prefix on the first element, after the declaration, a mark and a comment', () => {
    const reply = '\uFEFF<?xml version="1.0"?>\n<!-- export --><ENVELOPE><UDF:NOTE.LIST INDEX="1"><UDF:NOTE>x</UDF:NOTE></UDF:NOTE.LIST></ENVELOPE>';
    expect(cleanTallyReply(reply)).toBe(
      '\uFEFF<?xml version="1.0"?>\n<!-- export --><ENVELOPE xmlns:UDF="TallyUDF"><UDF:NOTE.LIST INDEX="1"><UDF:NOTE>x</UDF:NOTE></UDF:NOTE.LIST></ENVELOPE>',
    );
  });

  it('leaves a declared prefix alone', () => {
    const reply = '<ENVELOPE xmlns:UDF="x"><UDF:A/></ENVELOPE>';
    expect(cleanTallyReply(reply)).toBe(reply);
  });
});

describe('the envelope', () => {
  it('is built in its fixed order with escaped company, compute lines and filter', () => {
    const envelope = buildEnvelope('A&B "Traders"', {
      collectionType: 'Voucher',
      fetch: 'GUID, AlterID, Date, IsDeleted',
      compute: ['X : $$A < 1'],
      includeDeleted: true,
      filter: '$AlterID > 5',
      dates: { from: '2024-04-01', to: '2024-04-30' },
    });
    expect(envelope).toBe(
      '<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>BooksSync</ID></HEADER>' +
        '<BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>A&amp;B &quot;Traders&quot;</SVCURRENTCOMPANY>' +
        '<SVFROMDATE TYPE="Date">1-Apr-2024</SVFROMDATE><SVTODATE TYPE="Date">30-Apr-2024</SVTODATE></STATICVARIABLES>' +
        '<TDL><TDLMESSAGE><COLLECTION NAME="BooksSync" ISMODIFY="No"><TYPE>Voucher</TYPE><FETCH>GUID, AlterID, Date, IsDeleted</FETCH>' +
        '<COMPUTE>X : $$A &lt; 1</COMPUTE><INCLUDEDELETED>Yes</INCLUDEDELETED><FILTER>BooksSyncFilter</FILTER></COLLECTION>' +
        '<SYSTEM TYPE="Formulae" NAME="BooksSyncFilter">$AlterID &gt; 5</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>',
    );
  });

  it('without filter or dates closes the collection at once', () => {
    expect(buildEnvelope('ACME', { collectionType: 'Group', fetch: 'Name' })).toBe(
      '<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>BooksSync</ID></HEADER>' +
        '<BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>ACME</SVCURRENTCOMPANY></STATICVARIABLES>' +
        '<TDL><TDLMESSAGE><COLLECTION NAME="BooksSync" ISMODIFY="No"><TYPE>Group</TYPE><FETCH>Name</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>',
    );
  });

  it.each(['America/New_York', 'Asia/Kolkata', 'UTC'])('writes the local calendar date under TZ=%s', (zone) => {
    const saved = process.env.TZ;
    process.env.TZ = zone;
    try {
      expect(envelopeDate(new Date(2024, 3, 1))).toBe('1-Apr-2024');
      expect(envelopeDate(new Date(2024, 11, 31, 23, 59))).toBe('31-Dec-2024');
      expect(envelopeDate('2025-03-09')).toBe('9-Mar-2025');
      expect(monthsBetween(new Date(2024, 0, 15), new Date(2024, 2, 3))).toEqual([
        { from: '2024-01-15', to: '2024-01-31' },
        { from: '2024-02-01', to: '2024-02-29' },
        { from: '2024-03-01', to: '2024-03-03' },
      ]);
    } finally {
      process.env.TZ = saved;
    }
  });
});

describe('readers of values', () => {
  it.each([
    ['-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00', -8250],
    ['1180.00', 1180],
    ['-1,180.50', -1180.5],
    ['', 0],
    ['abc', 0],
    ['= ', 0],
  ])('amount %j is %d', (text, value) => {
    expect(readAmount(text)).toBe(value);
  });

  it.each([
    [0, 50_000, ['$AlterID > 0']],
    [50_000, 50_000, ['$AlterID > 0']],
    [120_000, 50_000, ['$AlterID > 0 AND $AlterID <= 50000', '$AlterID > 50000 AND $AlterID <= 100000', '$AlterID > 100000']],
  ])('window formulas for T %d and W %d', (total, size, formulas) => {
    expect(windowFormulas(total, size)).toEqual(formulas);
  });

  it('plans the day runs of the voucher sync', () => {
    const identities = [
      ...Array.from({ length: 100 }, (_, at) => ({ guid: `a${at}`, alterId: 500 + at, date: '2024-04-01' })),
      ...Array.from({ length: 40 }, (_, at) => ({ guid: `b${at}`, alterId: 700 + at, date: '2024-04-02' })),
      ...Array.from({ length: 20 }, (_, at) => ({ guid: `c${at}`, alterId: 800 + at, date: '2024-04-03' })),
      ...Array.from({ length: 10 }, (_, at) => ({ guid: `d${at}`, alterId: 900 + at, date: '2024-04-04' })),
    ];
    expect(planDayRuns(identities, new Set(['a7', 'c3', 'd9']), 150)).toEqual([
      { from: '2024-04-01', to: '2024-04-01', minAlterId: 507 },
      { from: '2024-04-03', to: '2024-04-04', minAlterId: 803 },
    ]);
  });

  it('previews a reply from its head and counts what it did not show', () => {
    expect(replyPreview('  <A>\n\n  x  </A>  ')).toBe('<A> x </A>');
    const long = `<A>${'  word\n'.repeat(300_000)}</A>`;
    const preview = replyPreview(long);
    expect(preview.startsWith('<A> word word')).toBe(true);
    expect(preview).toMatch(/^.{600}… \(\+\d+ more chars\)$/su);
  });

  it('cuts the excerpt 120 characters each side of the column', () => {
    const line = 'x'.repeat(1000) + 'HERE' + 'y'.repeat(1000);
    const excerpt = lineExcerpt(`first\n${line}\nlast`, 2, 1001);
    expect(excerpt).toBe('x'.repeat(120) + 'HERE' + 'y'.repeat(116));
  });
});

describe('booksRequest', () => {
  it('sends the envelope for books_sync, logs request and response, and answers only the first collection’s direct rows', async () => {
    replies.push(
      collection('<LEDGER NAME="A"><LEDGER NAME="nested"/></LEDGER><GROUP NAME="g"/><LEDGER NAME="B"/>').replace('</ENVELOPE>', '<COLLECTION><LEDGER NAME="C"/></COLLECTION></ENVELOPE>'),
    );
    const rows = await booksRequest('ACME', { collectionType: 'Ledger', fetch: 'Name', filter: '$AlterID > 0' }, 'LEDGER');
    expect(rows.map((row) => row.attributes.NAME)).toEqual(['A', 'B']);
    expect(bridge.callsOf('tally_send_xml')[0]).toEqual({ envelope: expect.stringContaining('<ID>BooksSync</ID>'), purpose: 'books_sync' });
    const lines = bridge.callsOf('sync_log');
    expect(lines.map((line) => [line.level, line.source, line.message])).toEqual([
      ['info', 'tally-request', 'Ledger $AlterID > 0'],
      ['info', 'tally-response', 'Ledger $AlterID > 0'],
    ]);
    expect(lines[1].data).toMatchObject({ status: '1', rows: 2 });
    expect(lines[0].data).toMatchObject({ company: 'ACME', collectionType: 'Ledger', filter: '$AlterID > 0', includeDeleted: false, dates: null });
  });

  it('a failed send is logged and raised unchanged', async () => {
    bridge.fail('tally_send_xml', 'Tally is not running on localhost:9000.');
    await expect(booksRequest('ACME', { collectionType: 'Group', fetch: 'Name' }, 'GROUP')).rejects.toThrow('Tally is not running on localhost:9000.');
    expect(bridge.callsOf('sync_log')[1]).toMatchObject({ level: 'error', source: 'tally-request', message: 'Group: send failed' });
  });

  it('a LINEERROR raises its text', async () => {
    replies.push('<ENVELOPE><LINEERROR>Could not find Company</LINEERROR></ENVELOPE>');
    await expect(booksRequest('ACME', { collectionType: 'Group', fetch: 'Name' }, 'GROUP')).rejects.toThrow('Tally: Could not find Company');
  });

  // TallyPrime's refusals, as it writes them, are errors with its words; only an answer with
  // the collection asked for is read, and an empty collection is an empty answer.
  it.each([
    ['the refusal of a request it cannot serve', '<RESPONSE>Unknown Request, cannot be processed</RESPONSE>', 'Tally: Unknown Request, cannot be processed'],
    [
      'a company that is not open',
      "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>0</STATUS></HEADER><BODY><DATA><LINEERROR>Could not set 'SVCurrentCompany' to 'Globex &amp; Co'</LINEERROR></DATA></BODY></ENVELOPE>",
      '"Globex & Co" is not open in Tally.',
    ],
    ['a line error beside a collection', '<ENVELOPE><BODY><DATA><COLLECTION><GROUP NAME="A"/></COLLECTION><LINEERROR>Memory full</LINEERROR></DATA></BODY></ENVELOPE>', 'Tally: Memory full'],
    ['STATUS 0 with a collection and no words', '<ENVELOPE><HEADER><STATUS>0</STATUS></HEADER><BODY><DATA><COLLECTION></COLLECTION></DATA></BODY></ENVELOPE>', 'Tally refused the request (status 0).'],
    ['STATUS -1', '<ENVELOPE><HEADER><STATUS>-1</STATUS></HEADER><BODY><DATA><COLLECTION/></DATA></BODY></ENVELOPE>', 'Tally refused the request (status -1).'],
    ['an empty RESPONSE', '<RESPONSE/>', 'Tally refused the request.'],
    ['an envelope without a collection', '<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA></DATA></BODY></ENVELOPE>', 'Tally answered without the collection it was asked for.'],
  ])('%s is an error, logged, never an empty answer', async (_name, reply, message) => {
    replies.push(reply);
    await expect(booksRequest('ACME', { collectionType: 'Group', fetch: 'Name' }, 'GROUP')).rejects.toThrow(message);
    expect(bridge.callsOf('sync_log').at(-1)).toMatchObject({ level: 'error', source: 'tally-response', message: 'Group: could not read reply', data: { error: message } });
  });

  it.each([
    ['an empty collection', collection('')],
    ['an empty-element collection without STATUS', '<ENVELOPE><BODY><DATA><COLLECTION/></DATA></BODY></ENVELOPE>'],
  ])('%s reads as no rows', async (_name, reply) => {
    replies.push(reply);
    expect(await booksRequest('ACME', { collectionType: 'Group', fetch: 'Name' }, 'GROUP')).toEqual([]);
  });

  it('a refused read of the voucher types or of one ledger fails rather than answering none', async () => {
    replies.push('<RESPONSE>Unknown Request, cannot be processed</RESPONSE>');
    await expect(readVoucherTypes('ACME')).rejects.toThrow('Tally: Unknown Request, cannot be processed');
    replies.push("<ENVELOPE><HEADER><STATUS>0</STATUS></HEADER><BODY><DATA><LINEERROR>Could not set 'SVCurrentCompany' to 'ACME'</LINEERROR></DATA></BODY></ENVELOPE>");
    await expect(readLedgerByName('ACME', 'Rent')).rejects.toThrow('"ACME" is not open in Tally.');
  });

  it('an unclosed tag saves the reply and names the place, with at most 240 characters even on a one-line 5 MB reply', async () => {
    const reply = `<ENVELOPE><COLLECTION>${'<LEDGER NAME="x"><PARENT>y</PARENT></LEDGER>'.repeat(120_000)}<LEDGER NAME="broken"></COLLECTION></ENVELOPE>`;
    expect(reply.length).toBeGreaterThan(5_000_000);
    replies.push(reply);
    const failure = await booksRequest('ACME', { collectionType: 'Ledger', fetch: 'Name' }, 'LEDGER').catch((error: Error) => error);
    expect(failure).toBeInstanceOf(Error);
    const message = (failure as Error).message;
    expect(message.startsWith('Tally sent a reply that could not be read (Ledger). ')).toBe(true);
    expect(message.endsWith(' The reply is saved in the log folder (Settings → Open log folder).')).toBe(true);
    const near = /Near: …(.*)…/su.exec(message);
    expect(near).not.toBeNull();
    expect((near as RegExpExecArray)[1].length).toBeLessThanOrEqual(240);
    expect((near as RegExpExecArray)[1]).toContain('</COLLECTION>');
    const [saved] = bridge.callsOf('app_log_save_reply');
    expect(saved).toEqual({ name: 'Ledger', text: reply });
    const [logged] = bridge.callsOf('app_log');
    expect(logged).toMatchObject({ level: 'error', source: 'tally-reply', message: 'could not read a Tally reply (Ledger)' });
    expect(logged.data).toMatchObject({ characters: reply.length, savedAs: '/logs/replies/reply.xml' });
    expect(bridge.callsOf('sync_log').at(-1)).toMatchObject({ level: 'error', source: 'tally-response', message: 'Ledger: could not read reply' });
    // A 5 MB reply read twice (once to fail, once for the excerpt) takes time on a loaded machine.
  }, 60_000);
});

const groupsReply = collection(
  [
    '<GROUP NAME="Current Assets" RESERVEDNAME="Current Assets"><PARENT/><ISREVENUE>No</ISREVENUE><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE></GROUP>',
    '<GROUP NAME="Sundry Debtors" RESERVEDNAME=""><RESERVEDNAME>Sundry Debtors</RESERVEDNAME><PARENT>Current Assets</PARENT><ISREVENUE>No</ISREVENUE><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE></GROUP>',
    '<GROUP NAME="North Debtors" RESERVEDNAME=""><PARENT>Sundry Debtors</PARENT></GROUP>',
    '<GROUP NAME="Odd Costs" RESERVEDNAME=""><PARENT>Primary</PARENT><ISREVENUE>Yes</ISREVENUE><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE></GROUP>',
  ].join(''),
);

const ledgerReply = (rows: string) => `<?xml version="1.0"?>\n${collection(rows)}`;

describe('readLedgersAndGroups', () => {
  it("gives each reserved primary group the nature TallyPrime's own flags give it", async () => {
    // TallyPrime's group answer for its fifteen reserved groups, shared with the C++ group tree's tests.
    const fixture = JSON.parse(readFileSync(resolve('../tests/fixtures/reserved_groups.json'), 'utf8')) as {
      answer: string;
      groups: { name: string; ISREVENUE: string; ISDEEMEDPOSITIVE: string }[];
    };
    replies.push(fixture.answer, ledgerReply('<LEDGER NAME="Head Office"><GUID>g-1</GUID><PARENT>Branch / Divisions</PARENT></LEDGER>'));
    const { groups } = await readLedgersAndGroups('ACME', 1, 100);
    const byFlags = (revenue: boolean, deemedPositive: boolean) => (revenue ? (deemedPositive ? 'expense' : 'income') : deemedPositive ? 'asset' : 'liability');
    expect(groups.map((group) => [group.name, group.parent, group.nature])).toEqual(
      fixture.groups.map((group) => [group.name, null, byFlags(group.ISREVENUE === 'Yes', group.ISDEEMEDPOSITIVE === 'Yes')]),
    );
    expect(groups.find((group) => group.name === 'Branch / Divisions')?.nature).toBe('liability');
  });

  it('reads ledgers in windows with groups, party, bills and custom fields', async () => {
    replies.push(
      groupsReply,
      ledgerReply(
        '<LEDGER NAME="Globex Corp"><GUID>g-1</GUID><PARENT>North Debtors</PARENT><OPENINGBALANCE>-1500.00</OPENINGBALANCE><PARTYGSTIN>29AAACG1234A1Z5</PARTYGSTIN>' +
          '<ISBILLWISEON>Yes</ISBILLWISEON><LEDGERSTATENAME> Karnataka </LEDGERSTATENAME><COUNTRYNAME>India</COUNTRYNAME><PINCODE></PINCODE><GSTREGISTRATIONTYPE>Unknown</GSTREGISTRATIONTYPE>' +
          '<ADDRESS.LIST TYPE="String"><ADDRESS>12 MG Road</ADDRESS><ADDRESS>  </ADDRESS><ADDRESS>Bengaluru&#1;</ADDRESS></ADDRESS.LIST>' +
          '<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLDATE>20240315</BILLDATE><OPENINGBALANCE>-1500.00</OPENINGBALANCE><BILLCREDITPERIOD JD="45397" P="30 Days">30 Days</BILLCREDITPERIOD></BILLALLOCATIONS.LIST>' +
          '<BILLALLOCATIONS.LIST><NAME></NAME></BILLALLOCATIONS.LIST>' +
          '<UDF:SALESMAN.LIST DESC="`Salesman`" INDEX="30"><UDF:SALESMAN DESC="`Salesman`">Ravi</UDF:SALESMAN></UDF:SALESMAN.LIST>' +
          '<UDF:SALESMAN.LIST DESC="`Salesman`" INDEX="30"><UDF:SALESMAN>Meera</UDF:SALESMAN></UDF:SALESMAN.LIST>' +
          '<UDF:_UDF_805306373.LIST DESC="" INDEX="5"><UDF:CONTACT.LIST DESC="" INDEX="6"><UDF:CONTACT>Asha</UDF:CONTACT></UDF:CONTACT.LIST></UDF:_UDF_805306373.LIST>' +
          '<UDF:EMPTY.LIST DESC="`Empty`" INDEX="7"><UDF:EMPTY> </UDF:EMPTY></UDF:EMPTY.LIST>' +
          '</LEDGER>',
      ),
      ledgerReply('<LEDGER NAME="Stray"><GUID>g-2</GUID><PARENT>Missing Group</PARENT></LEDGER>'),
    );
    const { ledgers, groups } = await readLedgersAndGroups('ACME', 120, 100);
    expect(bridge.callsOf('tally_send_xml').map((call) => /NAME="BooksSyncFilter">([^<]*)</.exec(String(call.envelope))?.[1] ?? null)).toEqual([
      null,
      '$AlterID &gt; 0 AND $AlterID &lt;= 100',
      '$AlterID &gt; 100',
    ]);
    expect(ledgers[0]).toEqual({
      guid: 'g-1',
      name: 'Globex Corp',
      reservedGroup: 'Sundry Debtors',
      ungrouped: false,
      isRevenue: false,
      isDeemedPositive: false,
      openingBalance: -1500,
      parent: 'North Debtors',
      gstin: '29AAACG1234A1Z5',
      billWise: true,
      taxType: null,
      gstDutyHead: null,
      openingBills: [{ name: 'INV-1', billDate: '2024-03-15', dueDate: '2024-04-16', amount: -1500, customFields: [] }],
      party: { state: 'Karnataka', country: 'India', pinCode: null, address: ['12 MG Road', 'Bengaluru'], incomeTaxNumber: null, gstRegistrationType: null },
      customFields: [
        { index: 30, name: 'Salesman', values: ['Ravi', 'Meera'], rows: [] },
        { index: 5, name: null, values: [], rows: [[{ index: 6, name: 'CONTACT', values: ['Asha'], rows: [] }]] },
      ],
    });
    expect(ledgers[1]).toMatchObject({ name: 'Stray', ungrouped: true, reservedGroup: '', isRevenue: false, isDeemedPositive: false });
    expect(groups).toEqual([
      { name: 'Current Assets', parent: null, isPrimary: true, nature: 'asset', ledgerCount: 0 },
      { name: 'Sundry Debtors', parent: 'Current Assets', isPrimary: false, nature: 'asset', ledgerCount: 0 },
      { name: 'North Debtors', parent: 'Sundry Debtors', isPrimary: false, nature: 'asset', ledgerCount: 1 },
      { name: 'Odd Costs', parent: null, isPrimary: true, nature: 'expense', ledgerCount: 0 },
    ]);
  });

  it.each([
    ['no ledgers', '', 'Tally sent no ledgers. The sync stopped.'],
    ['a ledger without GUID', '<LEDGER NAME="Cash"></LEDGER>', 'Tally sent a ledger with no name or GUID.'],
  ])('%s stops the read', async (_name, rows, message) => {
    replies.push(groupsReply, ledgerReply(rows));
    await expect(readLedgersAndGroups('ACME', 0, 50_000)).rejects.toThrow(message);
  });
});

describe('the other reads', () => {
  it('reads the company counters of the named company', async () => {
    replies.push(
      collection(
        '<COMPANY NAME="Other"><ALTMSTID>1</ALTMSTID></COMPANY><COMPANY NAME=" acme traders "><BOOKSFROM>20240401</BOOKSFROM><ENDINGAT>20240630</ENDINGAT>' +
          '<ALTMSTID> 57</ALTMSTID><ALTVCHID>84</ALTVCHID><LOADEDFROM>20250401</LOADEDFROM><LOADEDTO></LOADEDTO></COMPANY>',
      ),
    );
    expect(await readCompanyCounters('ACME Traders')).toEqual({
      masterAlterId: 57,
      voucherAlterId: 84,
      booksFrom: '2024-04-01',
      lastEntry: '2024-06-30',
      loadedFrom: '2025-04-01',
      loadedTo: null,
    });
    expect(String(bridge.callsOf('tally_send_xml')[0].envelope)).toContain('<COMPUTE>LoadedFrom : $$SystemPeriodFrom</COMPUTE><COMPUTE>LoadedTo : $$SystemPeriodTo</COMPUTE>');
  });

  it.each([
    ['no matching company', '<COMPANY NAME="Other"/>', '"ACME" is not open in Tally.'],
    ['no counters', '<COMPANY NAME="ACME"><BOOKSFROM>20240401</BOOKSFROM><ALTMSTID>x</ALTMSTID></COMPANY>', 'Tally did not report its change counters.'],
    ['a bad books date', '<COMPANY NAME="ACME"><BOOKSFROM>1-Apr-2024</BOOKSFROM><ALTMSTID>1</ALTMSTID><ALTVCHID>1</ALTVCHID></COMPANY>', 'Tally sent an unreadable date: "1-Apr-2024".'],
  ])('counters: %s', async (_name, rows, message) => {
    replies.push(collection(rows));
    await expect(readCompanyCounters('ACME')).rejects.toThrow(message);
  });

  it('reads each posting of an invoice once in every form TallyPrime writes it, as the C++ reader does', async () => {
    // The answer and its postings, shared with the C++ voucher reader's tests.
    const fixture = JSON.parse(readFileSync(resolve('../tests/fixtures/invoice_postings.json'), 'utf8')) as {
      answer: string;
      vouchers: { guid: string; postings: { ledger: string; amount: string }[] }[];
    };
    replies.push(fixture.answer);
    const vouchers = await readVouchers('ACME', { from: '2024-07-10', to: '2024-07-10' }, null);
    const read = vouchers.map((voucher) => ({ guid: voucher.guid, postings: voucher.lines.map((line) => `${line.ledgerName} ${line.amount.toFixed(2)}`).sort() }));
    const wanted = fixture.vouchers.map((voucher) => ({ guid: voucher.guid, postings: voucher.postings.map((posting) => `${posting.ledger} ${posting.amount}`).sort() }));
    expect(read).toEqual(wanted);
    for (const voucher of vouchers) {
      // Every voucher balances, and the raw control character in its narration never fails the reply.
      expect(voucher.lines.reduce((sum, line) => sum + Math.round(line.amount * 100), 0)).toBe(0);
      expect(voucher.narration).toBe('Dispatch by road');
    }
  });

  it('reads vouchers: lines of either view, inventory allocations, bills and a forex amount', async () => {
    replies.push(
      collection(
        '<VOUCHER><GUID>v-1</GUID><ALTERID> 12</ALTERID><DATE>20240405</DATE><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>S-1</VOUCHERNUMBER><NARRATION></NARRATION>' +
          '<ISCANCELLED>No</ISCANCELLED><ISOPTIONAL>Yes</ISOPTIONAL><REFERENCE>PO 9</REFERENCE><REFERENCEDATE>20240401</REFERENCEDATE>' +
          '<ALLLEDGERENTRIES.LIST><LEDGERNAME>Globex Corp </LEDGERNAME><AMOUNT>-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00</AMOUNT>' +
          '<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLTYPE>New Ref</BILLTYPE><AMOUNT>-8250.00</AMOUNT><BILLCREDITPERIOD JD="0"/></BILLALLOCATIONS.LIST>' +
          '<BILLALLOCATIONS.LIST><NAME></NAME><BILLTYPE>On Account</BILLTYPE><AMOUNT>-1.00</AMOUNT></BILLALLOCATIONS.LIST>' +
          '<BILLALLOCATIONS.LIST><NAME></NAME><BILLTYPE>Agst Ref</BILLTYPE><AMOUNT>-2.00</AMOUNT></BILLALLOCATIONS.LIST>' +
          '</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME> </LEDGERNAME><AMOUNT>1</AMOUNT></ALLLEDGERENTRIES.LIST>' +
          '<LEDGERENTRIES.LIST><LEDGERNAME>Ignored</LEDGERNAME></LEDGERENTRIES.LIST></VOUCHER>' +
          '<VOUCHER><GUID>v-2</GUID><ALTERID>13</ALTERID><DATE>20240406</DATE><ALLINVENTORYENTRIES.LIST><ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales</LEDGERNAME><AMOUNT>500.00</AMOUNT></ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST></VOUCHER>' +
          '<VOUCHER><GUID>v-3</GUID><ALTERID>14</ALTERID><DATE>20240407</DATE><LEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>-5</AMOUNT></LEDGERENTRIES.LIST></VOUCHER>',
      ),
    );
    const vouchers = await readVouchers('ACME', { from: '2024-04-01', to: '2024-04-30' }, 12);
    expect(String(bridge.callsOf('tally_send_xml')[0].envelope)).toContain('$AlterID &gt;= 12');
    expect(vouchers[0]).toEqual({
      guid: 'v-1',
      alterId: 12,
      date: '2024-04-05',
      voucherType: 'Sales',
      voucherNumber: 'S-1',
      narration: null,
      cancelled: false,
      optional: true,
      reference: 'PO 9',
      referenceDate: '2024-04-01',
      lines: [
        {
          ledgerName: 'Globex Corp ',
          amount: -8250,
          bills: [
            { name: 'INV-1', type: 'New Ref', amount: -8250, dueDate: null, customFields: [] },
            { name: '', type: 'On Account', amount: -1, dueDate: null, customFields: [] },
          ],
          customFields: [],
        },
      ],
      customFields: [],
    });
    expect(vouchers[1].lines).toEqual([{ ledgerName: 'Sales', amount: 500, bills: [], customFields: [] }]);
    expect(vouchers[2].lines.map((line) => line.ledgerName)).toEqual(['Cash']);
  });

  it('reads changed vouchers with tombstones and skips rows without GUID or date', async () => {
    replies.push(
      collection(
        '<VOUCHER><GUID>v-1</GUID><ALTERID>20</ALTERID><DATE>20240405</DATE><ISDELETED>Yes</ISDELETED></VOUCHER><VOUCHER><ALTERID>21</ALTERID><DATE>20240405</DATE></VOUCHER><VOUCHER><GUID>v-3</GUID><DATE>1-Apr</DATE></VOUCHER>',
      ),
    );
    expect(await readChangedVouchers('ACME', { from: '2024-04-01', to: '2024-04-30' }, 19)).toEqual([{ guid: 'v-1', alterId: 20, date: '2024-04-05', isDeleted: true }]);
    const envelope = String(bridge.callsOf('tally_send_xml')[0].envelope);
    expect(envelope).toContain('<INCLUDEDELETED>Yes</INCLUDEDELETED>');
    expect(envelope).toContain('$AlterID &gt; 19');
  });

  it('adds up the AlterID sums and voucher counts TallyPrime gives per voucher type, up to an AlterID', async () => {
    replies.push(
      collection(
        '<VOUCHER><VCHTYPE>Sales</VCHTYPE><ALTERIDS> 1,23,456.00</ALTERIDS><VOUCHERS> 1,200.00</VOUCHERS></VOUCHER>' +
          '<VOUCHER><VCHTYPE>Payment</VCHTYPE><ALTERIDS>44</ALTERIDS><VOUCHERS>2</VOUCHERS></VOUCHER>',
      ),
      collection(''),
    );
    expect(await readVoucherSummary('ACME', { from: '2024-04-01', to: '2024-04-30' }, 900)).toEqual({ alterIdSum: 123500, vouchers: 1202 });
    expect(await readVoucherSummary('ACME', { from: '2024-04-01', to: '2024-04-30' }, 900)).toEqual({ alterIdSum: 0, vouchers: 0 });
    expect(String(bridge.callsOf('tally_send_xml')[0].envelope)).toContain(
      '<TYPE>Voucher</TYPE><FETCH>VoucherTypeName</FETCH><BY>VchType : $VoucherTypeName</BY><AGGRCOMPUTE>AlterIds : Sum : $AlterID</AGGRCOMPUTE>' +
        '<AGGRCOMPUTE>Vouchers : Sum : 1</AGGRCOMPUTE>' +
        '<FILTER>BooksSyncFilter</FILTER></COLLECTION><SYSTEM TYPE="Formulae" NAME="BooksSyncFilter">$AlterID &lt;= 900</SYSTEM>',
    );
  });

  it('reads voucher types with their base type', async () => {
    replies.push(
      collection(
        '<VOUCHERTYPE NAME="Purchase" RESERVEDNAME="Purchase"><PARENT>Purchase</PARENT></VOUCHERTYPE><VOUCHERTYPE NAME="Local Purchase" RESERVEDNAME=""><PARENT>Purchase</PARENT></VOUCHERTYPE><VOUCHERTYPE NAME="Loose" RESERVEDNAME=""><PARENT>Primary</PARENT></VOUCHERTYPE>',
      ),
    );
    expect(await readVoucherTypes('ACME')).toEqual([
      { name: 'Purchase', parent: null, baseType: 'Purchase' },
      { name: 'Local Purchase', parent: 'Purchase', baseType: 'Purchase' },
      { name: 'Loose', parent: null, baseType: null },
    ]);
  });

  it('reads one ledger by name, without quotes in the filter', async () => {
    replies.push(collection('<LEDGER NAME="Rent"><GUID>g-9</GUID><PARENT>Indirect Expenses</PARENT><ISBILLWISEON>No</ISBILLWISEON></LEDGER>'), collection(''));
    expect(await readLedgerByName('ACME', ' "rent" ')).toEqual({ guid: 'g-9', name: 'Rent', parent: 'Indirect Expenses', gstin: null, billWise: false, taxType: null, gstDutyHead: null });
    expect(String(bridge.callsOf('tally_send_xml')[0].envelope)).toContain('$Name = &quot;rent&quot;');
    expect(await readLedgerByName('ACME', 'Nobody')).toBeNull();
    expect(await readLedgerByName('ACME', '""')).toBeNull();
  });
});
