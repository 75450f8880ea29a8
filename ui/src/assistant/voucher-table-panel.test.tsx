import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { clampPanelWidth, initialPanelWidth } from '../frame/side-panel';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, render, settle, unmountAll, waitFor } from '../testing/render';
import { ResultCardHost } from './result-cards';
import { cardSummary, panelSummary, periodText, safeFileName, type VoucherRow, type VoucherTable, voucherTableCsv } from './voucher-table';
import { VoucherTableCard, VoucherTablePanel, voucherPanelWidthKey } from './voucher-table-panel';

const row = (fields: Partial<VoucherRow> = {}): VoucherRow => ({
  date: '20240503',
  voucherType: 'Payment',
  voucherNumber: 'OS-3',
  voucherId: 'g-3',
  ledger: 'Office Supplies',
  partyLedgerName: 'Office Supplies',
  counterparty: 'ICICI Bank',
  extras: [],
  amount: 103,
  isDebit: true,
  narration: 'Paper',
  receiptAttached: true,
  ...fields,
});
const table = (fields: Partial<VoucherTable> = {}): VoucherTable => ({
  id: 't1',
  company: 'ACME Traders',
  title: 'Indirect Expenses',
  ledger: null,
  groups: ['Indirect Expenses'],
  resolvedGroups: ['Indirect Expenses'],
  ledgerCount: 2,
  from: '20240401',
  to: '20250331',
  unattachedOnly: false,
  attachedOnly: false,
  truncated: false,
  matchedCount: 2,
  count: 2,
  totalAmount: 25103,
  vouchers: [row(), row({ date: '20240430', voucherNumber: 'P-1', voucherId: null, ledger: 'Rent', partyLedgerName: 'Rent', counterparty: 'HDFC Bank', extras: ['TDS', 'Cess'], amount: 25000, isDebit: false, narration: null, receiptAttached: false })],
  ...fields,
});

describe('the side panel width', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    ['a stored 100 is raised to the least width', '100', 1600, 352],
    ['no stored width: 45% of the window', null, 1600, 720],
    ['a stored width beyond 85% of the window is cut', '5000', 1000, 850],
    ['a stored width that is no number: 45%', 'wide', 1000, 450],
    ['a stored width of 0: 45%', '0', 1000, 450],
  ])('%s', (_, stored, windowWidth, width) => {
    if (stored !== null) localStorage.setItem(voucherPanelWidthKey, stored);
    expect(initialPanelWidth(voucherPanelWidthKey, windowWidth)).toBe(width);
  });

  it('rounds, and never goes below 352 or beyond 85% (rounded down)', () => {
    expect([clampPanelWidth(400.6, 1000), clampPanelWidth(10, 1000), clampPanelWidth(900, 999)]).toEqual([401, 352, 849]);
  });
});

describe('the voucher table texts', () => {
  it.each([
    ['Rent & Travel (no receipt)', 'Rent_Travel_no_receipt'],
    ['()', 'vouchers'],
    ['Office Supplies.2024-25', 'Office_Supplies.2024-25'],
    ['x'.repeat(70), 'x'.repeat(60)],
    [`${'a'.repeat(59)} b`, 'a'.repeat(59)],
  ])('%s is saved as %s', (title, name) => {
    expect(safeFileName(title)).toBe(name);
  });

  it.each([
    ['20240401', '20250331', '01/04/2024 – 31/03/2025'],
    ['20240401', '', 'from 01/04/2024'],
    ['', '20250331', 'to 31/03/2025'],
    ['', '', null],
  ])('period %s–%s', (from, to, text) => {
    expect(periodText(from, to)).toBe(text);
  });

  it('summaries', () => {
    expect(panelSummary(table())).toBe('2 vouchers · 25,103.00 · 01/04/2024 – 31/03/2025');
    expect(panelSummary(table({ count: 1, truncated: true, matchedCount: 900, from: '', to: '' }))).toBe('1 voucher of 900 · 25,103.00');
    expect(cardSummary(table({ truncated: true }), true)).toBe('2 vouchers · 25,103.00 · truncated · Click to open table');
    expect(cardSummary(table(), false)).toBe('2 vouchers · 25,103.00');
  });

  it('writes the CSV the golden file holds', () => {
    const rows = [...table().vouchers, row({ voucherNumber: 'OS-9', narration: '=HYPERLINK("http://example.test","x")', counterparty: null, partyLedgerName: null, ledger: null, amount: 1000.005 })];
    expect(voucherTableCsv(rows)).toBe(readFileSync(resolve('src/assistant/testdata/voucher-table.csv'), 'utf8'));
  });
});

describe('the voucher table panel and card', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
    localStorage.clear();
  });
  afterEach(async () => {
    await unmountAll();
    bridge.uninstall();
  });

  it('shows the table and downloads its CSV where the user picked', async () => {
    bridge.answer('plugin:dialog|save', '/tmp/out.csv');
    bridge.answer('write_text_file', null);
    let closed = 0;
    const { container } = await render(<VoucherTablePanel table={table()} onClose={() => (closed += 1)} />);
    expect(container.querySelector('[data-testid="voucher-table-summary"]')?.textContent).toBe('2 vouchers · 25,103.00 · 01/04/2024 – 31/03/2025');
    expect(container.textContent).toContain('ACME Traders · 2 ledgers');
    const cells = Array.from(container.querySelectorAll('[data-testid="voucher-row"]')).map((tr) => Array.from(tr.querySelectorAll('td')).map((td) => td.textContent));
    expect(cells).toEqual([
      ['03/05/2024', 'Payment OS-3', 'Office Supplies', 'Office Supplies', 'ICICI Bank', 'Paper', 'Yes', '103.00 Dr'],
      ['30/04/2024', 'Payment P-1', 'Rent', 'Rent', 'HDFC BankAlso TDS, Cess', '—', 'No', '25,000.00 Cr'],
    ]);
    await click(buttonNamed('Download CSV'));
    await settle();
    expect(bridge.callsOf('plugin:dialog|save')).toEqual([{ options: { defaultPath: 'Indirect_Expenses.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] } }]);
    expect(bridge.callsOf('write_text_file')).toEqual([{ destPath: '/tmp/out.csv', contents: voucherTableCsv(table().vouchers) }]);
    await click(container.querySelector('button[aria-label="Close panel"]'));
    expect(closed).toBe(1);
  });

  it('writes nothing when the dialog is cancelled, and shows a failed write', async () => {
    bridge.answer('plugin:dialog|save', null);
    const { container } = await render(<VoucherTablePanel table={table({ truncated: true, matchedCount: 900 })} onClose={() => {}} />);
    expect(container.textContent).toContain('Truncated');
    expect(container.textContent).toContain('Showing the first 2 matching vouchers. Narrow the dates or pick a ledger for a complete list.');
    await click(buttonNamed('Download CSV'));
    await settle();
    expect(bridge.callsOf('write_text_file')).toEqual([]);
    bridge.answer('plugin:dialog|save', '/tmp/out.csv');
    bridge.fail('write_text_file', 'Permission denied');
    await click(buttonNamed('Download CSV'));
    await waitFor(() => container.querySelector('[role="alert"]')?.textContent === 'Permission denied', 'the failure');
    expect(container.querySelectorAll('[data-testid="voucher-row"]')).toHaveLength(2);
  });

  it('an empty table says so and offers no download', async () => {
    const { container } = await render(<VoucherTablePanel table={table({ vouchers: [], count: 0, totalAmount: 0 })} onClose={() => {}} />);
    expect(container.textContent).toContain('No vouchers in this result.');
    expect(buttonNamed('Download CSV')?.disabled).toBe(true);
  });

  it('the handle widens by 24 pixels on ArrowLeft and stores the width', async () => {
    const { container } = await render(<VoucherTablePanel table={table()} onClose={() => {}} />);
    const panel = container.querySelector<HTMLElement>('[data-testid="side-panel"]')!;
    const before = parseFloat(panel.style.width);
    const handle = container.querySelector('[role="separator"]')!;
    await act(async () => {
      handle.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    });
    expect(parseFloat(panel.style.width)).toBe(Math.min(before + 24, Math.floor(window.innerWidth * 0.85)));
    expect(localStorage.getItem(voucherPanelWidthKey)).toBe(String(parseFloat(panel.style.width)));
  });

  it.each([
    ['opens with a host and vouchers', true, 2, true],
    ['cannot open without a host', false, 2, false],
    ['cannot open a table of no vouchers', true, 0, false],
  ])('the card %s', async (_, withHost, count, openable) => {
    const opened: unknown[] = [];
    const shown = table({ count, vouchers: [] });
    const { container } = await render(
      <ResultCardHost.Provider value={withHost ? { openVoucherTable: (value) => opened.push(value) } : {}}>
        <VoucherTableCard table={shown} />
      </ResultCardHost.Provider>,
    );
    const card = container.querySelector('[data-testid="voucher-table-card"]')!;
    expect(card.textContent?.endsWith('Click to open table')).toBe(openable);
    await click(card);
    expect(opened).toEqual(openable ? [shown] : []);
  });
});
