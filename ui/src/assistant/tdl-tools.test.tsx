import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, render, unmountAll } from '../testing/render';
import { toolTurn } from '../testing/tool-turn';
import { type ApprovalDecision, resetApprovalState, setAutoMode } from './approval';
import { noCompanyNamed, summarizeTallyXml } from './tally-xml-summary';
import { tdlReferenceKeys, tdlTools } from './tdl-tools';
import { ApprovalCard } from './tool-cards';

let bridge: FakeBridge;
beforeEach(() => {
  resetApprovalState();
  bridge = new FakeBridge().install();
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(async () => {
  bridge.uninstall();
  await unmountAll();
  vi.restoreAllMocks();
});

// The three tools as one turn offers them, with the cards they ask for kept; `answer` decides
// every card as it arrives.
const turn = (company: string | null, answer: ApprovalDecision | null = 'approve') => toolTurn(tdlTools, company, answer);

const documentFile = (key: string) => readFileSync(resolve('src/assistant/tdl-reference', `${key}.md`), 'utf8');

describe('read_tdl_reference', () => {
  it.each(tdlReferenceKeys)('%s answers its whole file, calls nothing and needs no company', async (key) => {
    setAutoMode(true);
    const { cards, call } = turn(null, null);
    expect(await call('read_tdl_reference', { doc: key })).toEqual({ doc: key, content: documentFile(key) });
    expect(cards).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });
});

describe('tally_xml', () => {
  const envelope = '<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></HEADER></ENVELOPE>';
  // 262,143 bytes of UTF-8: one byte short of 256 KiB, mostly two-byte characters.
  const nearlyFull = `<ENVELOPE>${'é'.repeat(131_061)}</ENVELOPE>`;

  it.each([
    ['an empty envelope', '', 'envelope is required'],
    ['spaces and line breaks', '  \n\t ', 'envelope is required'],
    ['256 KiB and one byte', `${nearlyFull}xy`, 'envelope is larger than 256 KiB'],
  ])('%s fails before any card and sends nothing', async (_name, text, message) => {
    const { cards, call } = turn('Ashgrove Traders');
    await expect(call('tally_xml', { envelope: text })).rejects.toThrow(message);
    expect(cards).toEqual([]);
    expect(bridge.callsOf('tally_send_xml')).toEqual([]);
  });

  it('256 KiB exactly is sent, trimmed, with its purpose and the chat company', async () => {
    const body = nearlyFull;
    expect(new TextEncoder().encode(body).length).toBe(256 * 1024 - 1);
    bridge.answer('tally_send_xml', '<ENVELOPE><STATUS>1</STATUS></ENVELOPE>');
    const { call } = turn('Ashgrove Traders');
    await call('tally_xml', { envelope: `  ${body}x\n` });
    expect(bridge.callsOf('tally_send_xml')).toEqual([{ envelope: `${body}x`, purpose: 'tdl_tool', company: 'Ashgrove Traders' }]);
  });

  it('a chat without a company sends company null', async () => {
    bridge.answer('tally_send_xml', '<ENVELOPE/>');
    await turn(null).call('tally_xml', { envelope });
    expect(bridge.callsOf('tally_send_xml')).toEqual([{ envelope, purpose: 'tdl_tool', company: null }]);
  });

  it("TallyPrime's refusal is an ordinary response", async () => {
    const refusal = '<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>0</STATUS></HEADER><BODY><DATA><LINEERROR>Could not find Report &apos;List of Companies&apos;!</LINEERROR></DATA></BODY></ENVELOPE>';
    bridge.answer('tally_send_xml', refusal);
    expect(await turn('Ashgrove Traders').call('tally_xml', { envelope })).toEqual({ response: refusal });
  });

  it('a 300,000-character answer is cut at 100,000 on a code-point boundary, with the total and a note', async () => {
    // An emoji takes two UTF-16 units; the first one starts at 99,999, so the cut falls inside it.
    const answer = `${'a'.repeat(99_999)}😀${'b'.repeat(300_000 - 100_001)}`;
    expect(answer.length).toBe(300_000);
    bridge.answer('tally_send_xml', answer);
    const result = (await turn('Ashgrove Traders').call('tally_xml', { envelope })) as Record<string, unknown>;
    expect(result).toEqual({
      response: 'a'.repeat(99_999),
      truncated: true,
      totalChars: 300_000,
      note: 'The answer was cut at 100,000 of 300000 characters. Narrow the request (a date range, a FILTER, fewer FETCH fields) and run it again.',
    });
  });

  it('a failed call is a tool failure with the back end message', async () => {
    bridge.fail('tally_send_xml', 'Tally is not running on localhost:9000.');
    await expect(turn('Ashgrove Traders').call('tally_xml', { envelope })).rejects.toThrow('Tally is not running on localhost:9000.');
  });

  it('a refused card answers the denial and sends nothing', async () => {
    expect(await turn('Ashgrove Traders', 'deny').call('tally_xml', { envelope })).toEqual({ denied: true, message: 'User denied tally_xml.' });
    expect(bridge.callsOf('tally_send_xml')).toEqual([]);
  });
});

describe('delete_voucher', () => {
  it.each([
    ['a dashed date, before the type is looked at', { date: ' 2026-02-04 ', voucherType: '', voucherNumber: '' }, 'date must be YYYYMMDD, got: 2026-02-04'],
    ['seven digits', { date: '2026020', voucherType: 'Payment', voucherNumber: '7' }, 'date must be YYYYMMDD, got: 2026020'],
    ['a missing date', { voucherType: 'Payment', voucherNumber: '7' }, 'date must be YYYYMMDD, got: '],
    ['a blank type, before the number', { date: '20260204', voucherType: '  ', voucherNumber: '' }, 'voucherType is required'],
    ['a blank number', { date: '20260204', voucherType: 'Payment', voucherNumber: ' ' }, 'voucherNumber is required'],
  ])('%s fails before any card', async (_name, input, message) => {
    const { cards, call } = turn('Ashgrove Traders');
    await expect(call('delete_voucher', input)).rejects.toThrow(new Error(message));
    expect(cards).toEqual([]);
    expect(bridge.callsOf('tally_delete_voucher')).toEqual([]);
  });

  it("sends the trimmed triad with the chat's company and answers the result unchanged, ok false included", async () => {
    const refused = { ok: false, message: 'Voucher does not exist!', deleted: 0, lastVoucherId: null };
    bridge.answer('tally_delete_voucher', refused);
    const result = await turn('Ashgrove Traders').call('delete_voucher', { date: ' 20260204', voucherType: 'Payment ', voucherNumber: ' 17 ' });
    expect(result).toEqual(refused);
    expect(bridge.callsOf('tally_delete_voucher')).toEqual([{ params: { date: '20260204', voucherType: 'Payment', voucherNumber: '17' }, company: 'Ashgrove Traders' }]);
  });
});

describe('the write tools always ask', () => {
  it.each(['tally_xml', 'delete_voucher'])('%s shows its card in auto mode, without "Always allow"', async (name) => {
    setAutoMode(true);
    bridge.answer('tally_send_xml', '<ENVELOPE/>').answer('tally_delete_voucher', { ok: true });
    const { cards, call } = turn('Ashgrove Traders', null);
    const running = call(name, { envelope: '<ENVELOPE/>', date: '20260204', voucherType: 'Payment', voucherNumber: '1' });
    await vi.waitFor(() => expect(cards).toHaveLength(1));
    expect(cards[0]).toMatchObject({ toolName: name, readOnly: false, company: 'Ashgrove Traders' });
    const { container } = await render(<ApprovalCard request={cards[0]!} />);
    expect(Array.from(container.querySelectorAll('button')).map((button) => button.textContent)).toEqual(['Cancel', 'Allow']);
    // An "Always allow" answered anyway counts once and leaves the next call asking.
    cards[0]!.resolve('always-allow');
    await running;
    void call(name, { envelope: '<ENVELOPE/>', date: '20260204', voucherType: 'Payment', voucherNumber: '1' });
    await vi.waitFor(() => expect(cards).toHaveLength(2));
    cards[1]!.resolve('deny');
  });
});

const exportCollection = `<ENVELOPE>
 <HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>Bank ledgers</ID></HEADER>
 <BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>Ashgrove Traders</SVCURRENTCOMPANY></STATICVARIABLES>
 <TDL><TDLMESSAGE><COLLECTION NAME="Bank ledgers" ISMODIFY="No"><TYPE>Ledger</TYPE></COLLECTION></TDLMESSAGE></TDL></DESC></BODY>
</ENVELOPE>`;
const exportData = '<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY><EXPORTDATA><REQUESTDESC><REPORTNAME>Day Book</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>ashgrove traders</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC></EXPORTDATA></BODY></ENVELOPE>';
const importTwoDeletes = `<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>
<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>Brookfield &amp; Sons</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC>
<REQUESTDATA><TALLYMESSAGE><VOUCHER DATE="20250410" TAGNAME="Voucher Number" TAGVALUE="3" VCHTYPE="Payment" ACTION="Delete"/></TALLYMESSAGE>
<TALLYMESSAGE><VOUCHER VCHTYPE="Receipt" ACTION="Delete" DATE="20250411" TAGNAME="Voucher Number" TAGVALUE="4"/></TALLYMESSAGE>
<TALLYMESSAGE><LEDGER NAME="Quay Street Rent" ACTION='Create'><PARENT>Indirect Expenses</PARENT></LEDGER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>`;

describe('the tally_xml card', () => {
  it.each([
    ['an Export of a Collection', exportCollection, 'Ashgrove Traders', { request: 'Export · Collection · Bank ledgers', company: 'Ashgrove Traders', actions: [] }, false],
    ['an Export Data report, the company in other case', exportData, 'Ashgrove Traders', { request: 'Export Data · Day Book', company: 'ashgrove traders', actions: [] }, false],
    ['an Import with two Deletes and a Create, in another company', importTwoDeletes, 'Ashgrove Traders', { request: 'Import Data · Vouchers', company: 'Brookfield & Sons', actions: ['VOUCHER Delete × 2', 'LEDGER Create × 1'] }, true],
    ['no company named', '<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Function</TYPE><ID>$$SysName:XML</ID></HEADER></ENVELOPE>', 'Ashgrove Traders', { request: 'Export · Function · $$SysName:XML', company: null, actions: [] }, false],
    [
      'a "&#4;" in the envelope',
      '<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>Odd&#4; names</ID></HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>Ashgrove&#4; Traders</SVCURRENTCOMPANY></STATICVARIABLES></DESC></BODY></ENVELOPE>',
      'Ashgrove Traders',
      { request: 'Export · Collection · Odd&#4; names', company: 'Ashgrove&#4; Traders', actions: [] },
      true,
    ],
  ])('%s', async (_name, envelope, chatCompany, summary, other) => {
    expect(summarizeTallyXml(envelope)).toEqual(summary);
    const { container } = await render(
      <ApprovalCard request={{ toolCallId: 'c', toolName: 'tally_xml', title: 'Run Tally XML', input: { envelope }, readOnly: false, company: chatCompany, resolve: vi.fn() }} />,
    );
    const part = (name: string) => Array.from(container.querySelectorAll(`[data-xml-summary="${name}"]`)).map((node) => node.textContent);
    expect(part('request')).toEqual([summary.request]);
    expect(part('company')).toEqual([summary.company ?? noCompanyNamed]);
    expect(part('action')).toEqual(summary.actions);
    expect(part('envelope')).toEqual([envelope]);
    expect(container.querySelector('[data-other-company]') !== null).toBe(other);
    expect(buttonNamed('Allow', container)).toBeTruthy();
  });
});
