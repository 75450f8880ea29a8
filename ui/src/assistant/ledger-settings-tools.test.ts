import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { toolTurn } from '../testing/tool-turn';
import { resetApprovalState, setAutoMode } from './approval';
import { chatToolRegistry, isReadOnly } from './chat-tools';
import './chat-tool-set';
import { ledgerSettingsTools, selectCompanyText } from './ledger-settings-tools';

let bridge: FakeBridge;
beforeEach(() => {
  resetApprovalState();
  bridge = new FakeBridge().install();
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  resetApprovalState();
  bridge.uninstall();
  vi.restoreAllMocks();
});

const acme = 'ACME Traders';
const journal = { date: '20251201', narration: ' RCM ', lines: [{ ledger: 'Input CGST', side: 'debit', amount: 9 }, { ledger: 'CGST Payable (RCM)', side: 'credit', amount: 9 }] };
const ledger = { name: 'Courier Charges', parent: 'Indirect Expenses' };

describe("the chat's ledger settings, GST details, ledger save and journal tools", () => {
  it('are in the chat registry, the two reads without changes, their own field descriptions', () => {
    const names = chatToolRegistry.map((tool) => tool.name);
    expect(names.indexOf('get_ledger_settings')).toBe(names.indexOf('get_balance_sheet_summary') + 1);
    expect(names.slice(names.indexOf('get_ledger_settings'), names.indexOf('get_ledger_settings') + 4)).toEqual(['get_ledger_settings', 'get_gst_defaults', 'save_ledger', 'record_journal']);
    expect(ledgerSettingsTools.map((tool) => [tool.name, isReadOnly(tool)])).toEqual([
      ['get_ledger_settings', true],
      ['get_gst_defaults', true],
      ['save_ledger', false],
      ['record_journal', false],
    ]);
    const descriptionOf = (index: number, field: string) => (ledgerSettingsTools[index]!.inputSchema as any).shape[field].description;
    expect(descriptionOf(0, 'name')).toBe('Exact ledger name from list_ledgers');
    expect(descriptionOf(1, 'group')).toBe('Exact group name, e.g. the group for a new ledger');
  });

  it('read on the turn\'s company', async () => {
    bridge.answer('tally_ledger_settings', null).answer('tally_gst_defaults', { source: 'group' });
    const { call, cards } = toolTurn(ledgerSettingsTools, acme);
    setAutoMode(true);
    expect(await call('get_ledger_settings', { name: 'Nothing' })).toEqual({ found: false });
    expect(await call('get_gst_defaults', { group: ' Indirect Expenses ' })).toEqual({ source: 'group' });
    expect(cards).toHaveLength(0);
    expect(bridge.callsOf('tally_gst_defaults')).toEqual([{ company: acme, group: 'Indirect Expenses' }]);
  });

  it('record_journal waits for the approval card even in auto mode, checks, then records', async () => {
    bridge.answer('tally_check_journal', []).answer('tally_record_journal', { masterId: '9', voucherNumber: '4', date: '20251201', total: 9, taxAdjustment: null, verified: true, message: 'ok' });
    setAutoMode(true);
    const { call, cards } = toolTurn(ledgerSettingsTools, acme, null);
    const answer = call('record_journal', journal);
    await vi.waitFor(() => expect(cards).toHaveLength(1));
    expect(bridge.callsOf('tally_check_journal')).toEqual([]);
    expect(bridge.callsOf('tally_record_journal')).toEqual([]);
    cards[0]!.resolve('approve');
    expect(await answer).toMatchObject({ recorded: true, masterId: '9' });
    expect(bridge.callsOf('tally_record_journal')).toEqual([{ input: expect.objectContaining({ company: acme, narration: 'RCM' }) }]);
  });

  it.each([
    ['record_journal', journal, 'tally_check_journal', 'tally_record_journal', { recorded: false, problems: ['Debits and credits differ by 1.00.'] }],
    ['save_ledger', ledger, 'tally_check_ledger_save', 'tally_save_ledger', { saved: false, problems: ['Debits and credits differ by 1.00.'] }],
  ])('%s with problems answers them without writing', async (name, input, check, write, expected) => {
    bridge.answer(check, ['Debits and credits differ by 1.00.']).answer(write, {});
    const { call, cards } = toolTurn(ledgerSettingsTools, acme);
    expect(await call(name, input)).toEqual(expected);
    expect(cards).toHaveLength(1);
    expect(bridge.callsOf(write)).toEqual([]);
  });

  it('save_ledger saves after a clean check and leaves the synced list alone', async () => {
    bridge.answer('tally_check_ledger_save', []).answer('tally_save_ledger', { action: 'created', ledger: { name: 'Courier Charges' } });
    const { call } = toolTurn(ledgerSettingsTools, acme);
    expect(await call('save_ledger', ledger)).toEqual({ saved: true, action: 'created', ledger: { name: 'Courier Charges' } });
    expect(bridge.callsOf('tally_save_ledger')).toEqual([{ input: { company: acme, name: 'Courier Charges', parent: 'Indirect Expenses', gst: null } }]);
    expect(bridge.calls.map((entry) => entry.command)).toEqual(['tally_check_ledger_save', 'tally_save_ledger']);
  });

  // The check comes first: a call that cannot run shows no approval card.
  it.each<[string, unknown]>([
    ['get_ledger_settings', { name: 'X' }],
    ['get_gst_defaults', { group: 'X' }],
    ['save_ledger', ledger],
    ['record_journal', journal],
  ])('%s without a company asks for one, before any card', async (name, input) => {
    const { call, cards } = toolTurn(ledgerSettingsTools, null, null);
    await expect(call(name, input)).rejects.toThrow(selectCompanyText);
    expect(cards).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });
});
