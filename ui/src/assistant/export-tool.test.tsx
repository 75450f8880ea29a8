import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, render, unmountAll } from '../testing/render';
import { resetApprovalState, type ToolApprovalRequest } from './approval';
import type { ChatMessage } from './chat-store';
import { buildChatTools, type ChatToolContext } from './chat-tools';
import { emptyLiveLists } from './conversation-view';
import './export-card';
import { exportTallyDataTool, saveDialogCancelledText } from './export-tool';
import { renderResultCards } from './result-cards';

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

const written = (rows: string[][], extra: Record<string, unknown> = {}) => ({ path: '/home/me/out.csv', rowCount: rows.length, columns: ['date', 'voucher_type', 'amount'], byteSize: 1536, preview: rows.slice(0, 5), ...extra });

// One turn offering the export tool: every approval card allowed, the card reports kept.
function turn(company: string | null) {
  const cards: ToolApprovalRequest[] = [];
  const reported: unknown[] = [];
  const context: ChatToolContext = {
    company,
    attachments: [],
    onToolApprovalPending: (request) => {
      cards.push(request);
      request.resolve('approve');
    },
    onExportResult: (result) => reported.push(result),
  };
  const tools = buildChatTools(context, [exportTallyDataTool]);
  const call = (input: unknown) => tools.export_tally_data!.execute!(input as never, { toolCallId: 'export-1', messages: [] }) as Promise<Record<string, unknown>>;
  return { cards, reported, call };
}

describe('export_tally_data', () => {
  it.each([
    {
      name: 'ledgers: no dates, "ledgers.csv", the ledger export',
      input: { dataType: 'ledgers', financialYear: 'nonsense' },
      fileName: 'ledgers.csv',
      command: 'tally_export_ledgers',
      params: { company: 'Ashgrove Traders', columns: null, destPath: '/picked/file.csv' },
      period: { from: null, to: null },
    },
    {
      name: 'sales of FY 2025-26',
      input: { dataType: 'sales', financialYear: 'FY 2025-26', columns: ['date'] },
      fileName: 'sales_20250401_to_20260331.csv',
      command: 'tally_export_vouchers',
      params: { from: '20250401', to: '20260331', company: 'Ashgrove Traders', voucherTypes: ['Sales'], columns: ['date'], destPath: '/picked/file.csv', perItem: false },
      period: { from: '20250401', to: '20260331' },
    },
    {
      name: 'all vouchers of two dates, one row per item, the model naming another company',
      input: { dataType: 'all_vouchers', from: '20240401', to: '20240430', perItem: true, company: ' Beacon Mills ', financialYear: null },
      fileName: 'all_vouchers_20240401_to_20240430.csv',
      command: 'tally_export_vouchers',
      params: { from: '20240401', to: '20240430', company: 'Beacon Mills', voucherTypes: null, columns: null, destPath: '/picked/file.csv', perItem: true },
      period: { from: '20240401', to: '20240430' },
    },
    {
      name: 'payments with perItem null and a blank company',
      input: { dataType: 'payments', financialYear: '2024', perItem: null, company: '  ' },
      fileName: 'payments_20240401_to_20250331.csv',
      command: 'tally_export_vouchers',
      params: { from: '20240401', to: '20250331', company: 'Ashgrove Traders', voucherTypes: ['Payment'], columns: null, destPath: '/picked/file.csv', perItem: false },
      period: { from: '20240401', to: '20250331' },
    },
  ])('$name', async ({ input, fileName, command, params, period }) => {
    bridge.answer('plugin:dialog|save', '/picked/file.csv');
    bridge.answer(command, written([['20250401', 'Sales', '10']]));
    const { cards, reported, call } = turn('Ashgrove Traders');
    const result = await call(input);
    expect(cards.map((card) => card.title)).toEqual(['Export Tally data']);
    expect(bridge.callsOf('plugin:dialog|save')).toEqual([{ options: { defaultPath: fileName, filters: [{ name: 'CSV', extensions: ['csv'] }] } }]);
    expect(bridge.callsOf(command)).toEqual([{ params }]);
    expect(result).toEqual({ ...written([['20250401', 'Sales', '10']]), dataType: input.dataType, ...period });
    expect(reported).toEqual([result]);
  });

  it('a chat without a company sends the model\'s company, else null', async () => {
    bridge.answer('plugin:dialog|save', '/picked/file.csv');
    bridge.answer('tally_export_ledgers', written([]));
    await turn(null).call({ dataType: 'ledgers' });
    await turn(null).call({ dataType: 'ledgers', company: 'Beacon Mills' });
    expect(bridge.callsOf('tally_export_ledgers').map((args) => (args.params as { company: unknown }).company)).toEqual([null, 'Beacon Mills']);
  });

  it('a closed dialog is the cancelled outcome and exports nothing', async () => {
    bridge.answer('plugin:dialog|save', null);
    const { reported, call } = turn('Ashgrove Traders');
    const cancelled = { cancelled: true, message: saveDialogCancelledText };
    expect(await call({ dataType: 'sales', financialYear: 'FY 2024-25' })).toEqual(cancelled);
    expect(reported).toEqual([cancelled]);
    expect(bridge.calls.map((entry) => entry.command)).toEqual(['plugin:dialog|save']);
  });

  it.each([
    ['a year nobody can read', { dataType: 'sales', financialYear: 'last quarter' }, 'Could not resolve date range from financialYear="last quarter"'],
    ['a dashed date', { dataType: 'receipts', from: '2024-04-01', to: '20240430' }, 'from must be YYYYMMDD, got: 2024-04-01'],
  ])('%s fails before any card or dialog', async (_name, input, message) => {
    const { cards, reported, call } = turn('Ashgrove Traders');
    await expect(call(input)).rejects.toThrow(message);
    expect(cards).toEqual([]);
    expect(reported).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });

  it('the model gets at most five preview rows, whatever the back end sends', async () => {
    bridge.answer('plugin:dialog|save', '/picked/file.csv');
    const rows = Array.from({ length: 7 }, (_, index) => [`2024040${index + 1}`, 'Sales', `${index}`]);
    bridge.answer('tally_export_vouchers', { ...written(rows), rowCount: 50_000, preview: rows });
    const result = await turn('Ashgrove Traders').call({ dataType: 'sales', financialYear: 'FY 2024-25' });
    expect((result.preview as unknown[]).length).toBe(5);
    expect(result.rowCount).toBe(50_000);
  });
});

describe('the export card', () => {
  const outcome = { ...written([['20240402', 'Sales'], ['20240403', 'Sales', '250.00', 'extra']]), path: '/home/me/exports/sales.csv', dataType: 'sales', from: '20240401', to: '20250331' };
  const stored: ChatMessage = { id: 'm1', role: 'assistant', content: 'Export ready.', createdAt: '2025-01-01T00:00:00.000Z', toolCalls: { exports: [outcome] } };

  it.each([
    ['live', { live: { ...emptyLiveLists, liveExports: [{ kind: 'result', result: outcome }] } }],
    ['stored', { message: stored }],
  ] as const)('%s: the file, its summary, the columns and the rows by position', async (_where, source) => {
    const { container } = await render(<>{renderResultCards(source as never)}</>);
    const card = container.querySelector('[data-testid="export-card"]')!;
    expect(card.querySelector('header')!.textContent).toContain('sales.csv');
    expect(card.querySelector('header .text-xs')!.textContent).toBe('sales · 20240401 → 20250331 · 2 rows · 1.5 KB');
    expect(card.textContent).toContain('Columns: date, voucher_type, amount');
    const cells = Array.from(card.querySelectorAll('tbody tr')).map((row) => Array.from(row.querySelectorAll('td')).map((cell) => cell.textContent));
    expect(cells).toEqual([
      ['20240402', 'Sales', ''],
      ['20240403', 'Sales', '250.00'],
    ]);
    bridge.answer('plugin:opener|reveal_item_in_dir', null);
    await click(buttonNamed('Reveal', card));
    expect(bridge.callsOf('plugin:opener|reveal_item_in_dir')).toEqual([{ paths: ['/home/me/exports/sales.csv'] }]);
  });

  it('ledgers show no period, 0 rows no table, a cancelled export its note', async () => {
    const ledgers = { ...written([]), columns: ['name', 'parent'], byteSize: 12, path: 'C:\\out\\ledgers.csv', dataType: 'ledgers', from: null, to: null };
    const live = { ...emptyLiveLists, liveExports: [{ kind: 'result', result: ledgers }, { kind: 'result', result: { cancelled: true, message: saveDialogCancelledText } }] };
    const { container } = await render(<>{renderResultCards({ live } as never)}</>);
    const card = container.querySelector('[data-testid="export-card"]')!;
    expect(card.querySelector('header .text-sm')!.textContent).toBe('ledgers.csv');
    expect(card.querySelector('header .text-xs')!.textContent).toBe('ledgers · 0 rows · 12 B');
    expect(card.querySelector('table')).toBeNull();
    expect(container.textContent).toContain('Export cancelled.');
  });
});
