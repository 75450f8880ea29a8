import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, render, unmountAll, waitFor } from '../testing/render';
import { resetApprovalState, type ReviewCardState, setAutoMode } from './approval';
import { buildChatTools, type ChatToolContext } from './chat-tools';
import { pathNotChosenText } from './chosen-path';
import { ImportCard } from './import-card';
import { fieldsByHeader, type ImportDryRunResult, type ImportExecuteResult, type ImportRequest, importCancelledText, importTools, nothingSafeText, openDialogCancelledText } from './import-tools';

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

const lineErrors = (count: number, from = 2) => Array.from({ length: count }, (_, index) => ({ row: from + index, message: `problem ${index + 1}` }));

function dryRun(counts: Partial<ImportDryRunResult>): ImportDryRunResult {
  const errors = counts.errors ?? [];
  const warnings = counts.warnings ?? [];
  return { entityType: 'ledger', totalRows: 3, willCreate: 0, willAlter: 0, warningCount: warnings.length, errorCount: errors.length, warnings, errors, ...counts };
}

const executed: ImportExecuteResult = { entityType: 'ledger', created: 2, altered: 0, errors: 1, lineErrors: [{ row: 3, message: "Ledger 'Cash' already exists!" }] };
const input = { path: ' /data/ledgers.csv ', entityType: 'ledger', mapping: { Name: 'name', Under: 'parent' } };

// One turn offering the import tools; pending cards rendered as the chat page would, results
// kept. Gated calls are allowed.
function turn(company: string | null, { present = true, abortSignal }: { present?: boolean; abortSignal?: AbortSignal } = {}) {
  const pending: ImportRequest[] = [];
  const results: unknown[] = [];
  const context: ChatToolContext = {
    company,
    attachments: [],
    abortSignal,
    onToolApprovalPending: (request) => request.resolve('approve'),
    ...(present ? { onImportPending: (request: unknown) => pending.push(request as ImportRequest) } : {}),
    onImportResult: (result) => results.push(result),
  };
  const tools = buildChatTools(context, importTools);
  const call = (name: string, args: unknown) => tools[name]!.execute!(args as never, { toolCallId: `${name}-1`, messages: [] }) as Promise<Record<string, unknown>>;
  return { pending, results, call };
}

const showPending = (request: ImportRequest) => render(<ImportCard state={{ kind: 'pending', pending: request }} />);

describe('import_to_tally', () => {
  it.each([false, true])('errors and nothing to create return without a card (auto mode %s)', async (auto) => {
    setAutoMode(auto);
    const found = dryRun({ errors: lineErrors(3) });
    bridge.answer('import_dryrun', found);
    const { pending, results, call } = turn('Ashgrove Traders');
    expect(await call('import_to_tally', input)).toEqual({ cancelled: false, dryRun: found, imported: false, message: nothingSafeText });
    expect(pending).toEqual([]);
    expect(results).toEqual([]);
    expect(bridge.callsOf('import_execute')).toEqual([]);
  });

  it('sends the trimmed path, the mapping as fields and the chat company; confirm false is ignored; a blank voucher type is null', async () => {
    bridge.answer('import_dryrun', dryRun({ willCreate: 2, willAlter: 1 }));
    bridge.answer('import_execute', executed);
    const { pending, results, call } = turn('Ashgrove Traders');
    const running = call('import_to_tally', { ...input, voucherType: '  ', confirm: false });
    const request = await waitFor(() => pending[0], 'the pending card');
    expect(request.path).toBe('/data/ledgers.csv');
    const params = { path: '/data/ledgers.csv', mapping: { fields: { name: 'Name', parent: 'Under' } }, entityType: 'ledger', voucherType: null };
    expect(bridge.callsOf('import_dryrun')).toEqual([{ params, company: 'Ashgrove Traders' }]);
    request.resolve('confirm');
    expect(await running).toEqual({ cancelled: false, dryRun: request.dryRun, imported: true, summary: executed });
    expect(bridge.callsOf('import_execute')).toEqual([{ params: { ...params, confirm: true }, company: 'Ashgrove Traders' }]);
    expect(results).toEqual([executed]);
  });

  it('the mapping goes to the back end from each field to its header, the first header of a field counting', () => {
    expect(fieldsByHeader({ 'Txn Date': 'date', Dr: 'debit_ledger', Cr: 'credit_ledger', Value: 'amount', 'Posting Date': 'date' })).toEqual({
      date: 'Txn Date',
      debit_ledger: 'Dr',
      credit_ledger: 'Cr',
      amount: 'Value',
    });
    expect(fieldsByHeader({ constructor: 'name', toString: 'parent' })).toEqual({ name: 'constructor', parent: 'toString' });
  });

  it('a voucher type is sent trimmed', async () => {
    bridge.answer('import_dryrun', dryRun({ errors: lineErrors(1) }));
    await turn(null).call('import_to_tally', { ...input, entityType: 'voucher', voucherType: ' Journal ' });
    expect(bridge.callsOf('import_dryrun')).toEqual([{ params: { path: '/data/ledgers.csv', mapping: { fields: { name: 'Name', parent: 'Under' } }, entityType: 'voucher', voucherType: 'Journal' }, company: null }]);
  });

  it.each([
    ['a cancel on the card', (request: ImportRequest) => request.resolve('cancel'), {}],
    ['a stop while the card waits', (_request: ImportRequest, stop: AbortController) => stop.abort(), {}],
  ])('%s cancels and writes nothing', async (_name, answer) => {
    bridge.answer('import_dryrun', dryRun({ willCreate: 1 }));
    const stop = new AbortController();
    const { pending, results, call } = turn('Ashgrove Traders', { abortSignal: stop.signal });
    const running = call('import_to_tally', input);
    answer(await waitFor(() => pending[0], 'the pending card'), stop);
    expect(await running).toMatchObject({ cancelled: true, message: importCancelledText });
    expect(results).toEqual([{ cancelled: true }]);
    expect(bridge.callsOf('import_execute')).toEqual([]);
  });

  it('with nobody to show the card it cancels, also in auto mode', async () => {
    setAutoMode(true);
    bridge.answer('import_dryrun', dryRun({ willCreate: 1 }));
    expect(await turn('Ashgrove Traders', { present: false }).call('import_to_tally', input)).toMatchObject({ cancelled: true });
    expect(bridge.callsOf('import_execute')).toEqual([]);
  });

  it('a blank path fails before the dry run; a refused path fails with the refusal and opens no dialog', async () => {
    await expect(turn('Ashgrove Traders').call('import_to_tally', { ...input, path: '  ' })).rejects.toThrow('path is required');
    bridge.fail('import_dryrun', pathNotChosenText);
    await expect(turn('Ashgrove Traders').call('import_to_tally', input)).rejects.toThrow(pathNotChosenText);
    expect(bridge.calls.map((entry) => entry.command)).toEqual(['import_dryrun']);
  });
});

describe('the import card', () => {
  const request = (found: ImportDryRunResult) => ({ path: '/data/imports/ledgers.csv', entityType: 'ledger' as const, dryRun: found, resolve: vi.fn() });

  it.each([
    { name: 'nothing but alterations: the button disabled', found: dryRun({ willAlter: 2, totalRows: 2 }), counts: ['2 rows · create 0 · alter 2'], button: 'Import 0 records', disabled: true },
    { name: 'one record', found: dryRun({ willCreate: 1 }), counts: ['3 rows · create 1 · alter 0'], button: 'Import 1 record', disabled: false },
    { name: 'two records', found: dryRun({ willCreate: 2, willAlter: 1 }), counts: ['3 rows · create 2 · alter 1'], button: 'Import 2 records', disabled: false },
    {
      name: 'errors and warnings counted',
      found: dryRun({ totalRows: 20, willCreate: 4, errors: lineErrors(12), warnings: lineErrors(4, 30) }),
      counts: ['20 rows · create 4 · alter 0', '12 errors', '4 warnings'],
      button: 'Import 4 records',
      disabled: false,
    },
  ])('$name', async ({ found, counts, button, disabled }) => {
    const { container } = await showPending(request(found));
    expect(container.querySelector('header')!.textContent).toBe('Import CSV to Tally' + 'ledgers.csv · ledger');
    expect(Array.from(container.querySelectorAll('[data-testid="import-counts"] p')).map((box) => box.textContent)).toEqual(counts);
    expect(buttonNamed(button, container)!.disabled).toBe(disabled);
  });

  it('shows the first 5 errors and 3 warnings', async () => {
    const { container } = await showPending(request(dryRun({ willCreate: 1, errors: lineErrors(12), warnings: lineErrors(4, 30) })));
    const lines = (id: string) => Array.from(container.querySelectorAll(`[data-testid="${id}"] li`)).map((line) => line.textContent);
    expect(lines('import-errors')).toEqual(['Row 2: problem 1', 'Row 3: problem 2', 'Row 4: problem 3', 'Row 5: problem 4', 'Row 6: problem 5']);
    expect(lines('import-warnings')).toEqual(['Row 30: problem 1', 'Row 31: problem 2', 'Row 32: problem 3']);
  });

  it('answers once; the buttons stay as they were', async () => {
    const pending = request(dryRun({ willCreate: 2 }));
    const { container } = await showPending(pending);
    await click(buttonNamed('Import 2 records', container));
    await click(buttonNamed('Import 2 records', container));
    await click(buttonNamed('Cancel', container));
    expect(pending.resolve.mock.calls).toEqual([['confirm']]);
    expect(buttonNamed('Import 2 records', container)!.disabled).toBe(false);
  });

  it.each([
    ['cancelled', { cancelled: true }, 'Import cancelled.'],
    ['cancelled with a message', { cancelled: true, message: 'Tally went away' }, 'Import cancelled — Tally went away'],
  ])('%s', async (_name, result, text) => {
    const { container } = await render(<ImportCard state={{ kind: 'result', result } as ReviewCardState} />);
    expect(container.textContent).toBe(text);
  });

  it('a finished import shows its counts and the first 8 refused rows', async () => {
    const result: ImportExecuteResult = { entityType: 'voucher', created: 10, altered: 0, errors: 30, lineErrors: lineErrors(30) };
    const { container } = await render(<ImportCard state={{ kind: 'result', result }} />);
    expect(container.querySelector('header')!.textContent).toBe('Import complete' + 'voucher');
    expect(container.querySelector('p')!.textContent).toBe('created 10 · altered 0 · errors 30');
    expect(container.querySelectorAll('[data-testid="import-errors"] li')).toHaveLength(8);
  });
});

describe('inspect_import_file', () => {
  const preview = { path: '/picked/ledgers.csv', headers: ['Name'], sampleRows: [['Cash']], totalRows: 1 };
  const csvFilters = [{ name: 'CSV', extensions: ['csv'] }];

  it('without a path opens the CSV dialog and previews the pick', async () => {
    bridge.answer('plugin:dialog|open', '/picked/ledgers.csv');
    bridge.answer('preview_csv', preview);
    expect(await turn(null).call('inspect_import_file', { path: '  ' })).toEqual(preview);
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([{ options: { multiple: false, filters: csvFilters } }]);
    expect(bridge.callsOf('preview_csv')).toEqual([{ path: '/picked/ledgers.csv' }]);
  });

  it.each([null, ['/a.csv', '/b.csv']])('a dialog answering %j is the cancelled outcome and reads nothing', async (answer) => {
    bridge.answer('plugin:dialog|open', answer);
    expect(await turn(null).call('inspect_import_file', {})).toEqual({ cancelled: true, message: openDialogCancelledText });
    expect(bridge.callsOf('preview_csv')).toEqual([]);
  });

  it('a chosen path is previewed at once; a refused one opens the dialog there and previews the pick', async () => {
    bridge.answer('preview_csv', (args: { path: string }) => {
      if (args.path === '/model/guess.csv') throw pathNotChosenText;
      return preview;
    });
    bridge.answer('plugin:dialog|open', '/picked/ledgers.csv');
    expect(await turn(null).call('inspect_import_file', { path: ' /picked/ledgers.csv ' })).toEqual(preview);
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([]);
    expect(await turn(null).call('inspect_import_file', { path: '/model/guess.csv' })).toEqual(preview);
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([{ options: { multiple: false, filters: csvFilters, defaultPath: '/model/guess.csv' } }]);
    expect(bridge.callsOf('preview_csv').map((args) => args.path)).toEqual(['/picked/ledgers.csv', '/model/guess.csv', '/picked/ledgers.csv']);
  });

  it('other failures reach the model as they are', async () => {
    bridge.fail('preview_csv', 'CSV has no headers');
    await expect(turn(null).call('inspect_import_file', { path: '/picked/empty.csv' })).rejects.toThrow('CSV has no headers');
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([]);
  });
});
