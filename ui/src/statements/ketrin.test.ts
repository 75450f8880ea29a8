import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StatementRow } from './statement-artifact';
import { onSignInRequired } from '../frame/platform';
import { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, signedInBridge, startPlatformDouble } from '../testing/platform-double';
import { baseKey, checkOf, evaluateKetrin, ketrinOptions, ketrinPicks, ketrinRequest, ledgerNature, type KetrinResult, type LogLine, readPick, runKetrin, suspenseFallback } from './ketrin';

const row = (id: string, narration: string, direction: 'dr' | 'cr' = 'dr', extra: Partial<StatementRow> = {}): StatementRow => ({
  id,
  date: '20240430',
  narration,
  amount: 25000,
  direction,
  closingBalance: null,
  flagged: false,
  counterpartyLedger: null,
  ...extra,
});

const groups = [
  { name: 'Indirect Expenses', nature: 'expense' },
  { name: 'Indirect Incomes', nature: 'income' },
  { name: 'Sundry Creditors', nature: 'liability' },
];

describe('Ketrin options and requests', () => {
  it.each([
    ['Rent - Office', 'Rent_Office'],
    ['  Rent/Office ', 'Rent_Office'],
    ['__x__', 'x'],
    ['***', 'item'],
    ['Ünïcode Ledger', 'Ünïcode_Ledger'],
    ['a'.repeat(90), 'a'.repeat(80)],
  ])('the key of %j is %j', (name, key) => {
    expect(baseKey(name)).toBe(key);
  });

  it('keeps keys apart, "none" last and never a ledger’s', () => {
    const candidates = ['Rent - Office', 'Rent/Office', 'none', 'Bank'].map((name) => ({ ledger: { name, parent: 'Indirect Expenses' }, nature: 'expense' }));
    const options = ketrinOptions(candidates, 'rent', 'outgoing');
    expect(Object.keys(options.criteria)).toEqual(['Rent_Office', 'Rent_Office_2', 'none_2', 'Bank', 'none']);
    expect(options.criteria.Rent_Office).toBe('Rent - Office (parent: Indirect Expenses; expense). Use for money we paid.');
    expect(options.criteria.none).toBe('Last resort only. Do not use just because the narration is a bank reference rather than a ledger name.');
    expect(options.ledgerOfKey.get('none_2')).toBe('none');
    expect([options.count, options.shortlisted]).toEqual([5, false]);
  });

  it('shortlists 300 candidates to the 254 with the most narration hits', () => {
    const candidates = Array.from({ length: 300 }, (_, index) => ({ ledger: { name: index === 299 ? 'Office Rent Chennai' : `Ledger ${index}` }, nature: null }));
    const options = ketrinOptions(candidates, 'NEFT office rent chennai', 'outgoing');
    expect(options.count).toBe(255);
    expect(options.shortlisted).toBe(true);
    expect(Object.keys(options.criteria)).toContain('Office_Rent_Chennai');
    expect(Object.keys(options.criteria).at(-1)).toBe('none');
    expect(options.criteria.Ledger_0).toBe('Ledger 0 (parent: none).');
  });

  it('reads a ledger’s nature from its group, else guesses from the parent', () => {
    expect(ledgerNature({ name: 'Rent', parent: 'indirect expenses ' }, groups)).toBe('expense');
    expect(ledgerNature({ name: 'Fuel', parent: 'Car Expenses' }, groups)).toBe('expense');
    expect(ledgerNature({ name: 'Export', parent: 'Export Sales' }, groups)).toBe('income');
    expect(ledgerNature({ name: 'Odd', parent: 'Misc' }, groups)).toBeNull();
    expect(ledgerNature({ name: 'Odd' }, groups)).toBeNull();
  });

  it('writes the request as the endpoint takes it', () => {
    const request = ketrinRequest(row('r1', 'NEFT from client', 'cr'), 'credit_card', { A: 'a', none: 'n' });
    expect(request.state).toEqual({
      date: '20240430',
      narration: 'NEFT from client',
      amount: 25000,
      direction: 'cr',
      flow: 'incoming',
      flowMeaning: 'Money is coming onto this card (payment, refund, or credit). Not a purchase.',
      accountKind: 'credit_card',
      classificationHint: 'Receipt. Prefer consulting/export/sales/other income or the payer party. Bank rails (NEFT/NRE/IMPS/UPI) are not a reason to abstain.',
    });
    expect(request.questions.ledger.type).toBe('choice');
    expect(request.questions.ledger.instructions.startsWith('Incoming bank credit. Treat NEFT/NRE/IMPS/UPI/INDB')).toBe(true);
  });

  it('counts a key no option has as "none" and warns', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const options = ketrinOptions([{ ledger: { name: 'Rent' }, nature: null }], 'rent', 'outgoing');
    expect(readPick({ answers: { ledger: { choice: 'Rnt', probabilities: { Rnt: 0.7 } } } }, options)).toMatchObject({ choice: 'none', label: null, probability: 0.7 });
    expect(readPick({ answers: { ledger: { choice: 'Rent', probabilities: { Rent: 0.8 } } }, durationMs: 12, usage: { inputTokens: 40 } }, options)).toMatchObject({ choice: 'Rent', label: 'Rent', probability: 0.8, durationMs: 12, inputTokens: 40 });
    expect(readPick({}, options)).toMatchObject({ choice: null, label: null, inputTokens: 0 });
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });

  it('falls back to a Suspense ledger, a row’s Tally ledger, else the text', () => {
    expect(suspenseFallback([{ name: 'Old Suspense' }, { name: 'SUSPENSE' }], [])).toBe('SUSPENSE');
    expect(suspenseFallback([{ name: 'Rent' }], [row('a', 'x', 'dr', { counterpartyLedger: 'Suspense A/c' })])).toBe('Suspense A/c');
    expect(suspenseFallback([{ name: 'Rent' }], [])).toBe('Suspense');
  });

  it('applies done picks and checks them against Tally', () => {
    const result = (rowId: string, status: KetrinResult['status'], label: string | null, tallyLedger: string | null): KetrinResult => ({ rowId, status, error: null, tallyLedger, pick: label === null ? null : ({ label } as never) });
    const results = [result('a', 'done', 'Rent', 'rent'), result('b', 'done', 'none', null), result('c', 'error', null, 'Rent'), result('d', 'aborted', null, null)];
    expect(ketrinPicks(results, 'Suspense')).toEqual([
      { rowId: 'a', ledgerName: 'Rent' },
      { rowId: 'b', ledgerName: 'Suspense' },
    ]);
    expect(results.map(checkOf)).toEqual(['match', 'no tally', 'pending', 'no tally']);
    expect(checkOf(result('e', 'done', 'Fuel', 'Rent'))).toBe('mismatch');
  });
});

describe('a Ketrin run without requests', () => {
  it('answers a row with no candidate left from the fallback, and Stop leaves the rest aborted', async () => {
    const results: KetrinResult[] = [];
    const lines: Omit<LogLine, 'id' | 'time' | 'search'>[] = [];
    const controller = new AbortController();
    const evaluate = vi.fn(async () => {
      controller.abort();
      throw new Error('aborted');
    });
    await runKetrin({
      rows: [row('in', 'refund', 'cr'), row('out1', 'rent'), row('out2', 'fuel'), row('out3', 'tea'), row('out4', 'more')],
      candidates: [{ name: 'Rent', parent: 'Indirect Expenses' }],
      groups,
      accountKind: 'bank',
      abortSignal: controller.signal,
      onResult: (result) => results.push(result),
      onLog: (line) => lines.push(line),
      evaluate,
    });
    const final = new Map(results.map((result) => [result.rowId, result.status]));
    expect(final.get('in')).toBe('done');
    expect(results.find((result) => result.rowId === 'in' && result.status === 'done')?.pick?.label).toBe('Suspense');
    expect([...final.entries()].filter(([, status]) => status === 'aborted').length).toBeGreaterThanOrEqual(2);
    expect(lines[0]).toEqual({ tone: 'info', text: 'RUN    5 extracted transaction(s)', sensitive: null, rowId: null });
    expect(lines.some((line) => line.text === 'ROW    01/5  ' && line.sensitive === 'refund')).toBe(true);
    expect(lines.at(-1)?.text).toMatch(/^END {4}\d+ done · 0 error\(s\)$/);
  });
});

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

describeWithPlatformDouble('Ketrin against the platform double', () => {
  let platform: PlatformDouble;
  beforeAll(async () => {
    platform = await startPlatformDouble();
  });
  afterAll(() => platform.stop());
  beforeEach(async () => {
    bridge.uninstall();
    bridge = await signedInBridge(platform);
  });
  const script = (answers: unknown[], extra: Record<string, unknown> = {}) => platform.control('evaluate-script', { answers, ...extra });
  const request = ketrinRequest(row('r1', 'rent'), 'bank', { Rent: 'Rent (parent: none).', none: 'n' });

  it('posts the request with the token and reads the answer', async () => {
    const answer = await evaluateKetrin(request);
    expect(answer.answers?.ledger?.choice).toBe('Rent');
    const [sent] = await platform.requests('gateway-evaluate');
    expect(JSON.parse(sent!.body)).toEqual(request);
    expect(sent!.headers['content-type']).toBe('application/json');
    expect(sent!.headers.authorization).toMatch(/^Bearer /);
  });

  it.each([
    [{ status: 502, body: '{"error":{"message":"Gateway timed out"}}' }, 'Gateway timed out'],
    [{ status: 500, body: `plain ${'x'.repeat(500)}`, contentType: 'text/plain' }, `plain ${'x'.repeat(394)}`],
    [{ status: 503, body: '' }, 'Ketrin evaluate failed (503)'],
  ])('fails with the answer’s message: %o', async (answer, message) => {
    await script([answer]);
    await expect(evaluateKetrin(request)).rejects.toThrow(message);
  });

  it('raises the sign-in signal on 401 and without a session', async () => {
    const signals = vi.fn();
    const stop = onSignInRequired(signals);
    bridge.answer('auth_access_token', 'not-a-token');
    await expect(evaluateKetrin(request)).rejects.toThrow('Unauthorized');
    bridge.answer('auth_session', null);
    const { forgetSessionRead } = await import('../frame/platform');
    forgetSessionRead();
    await expect(evaluateKetrin(request)).rejects.toThrow('Not signed in. Sign in to Zorvane to use AI.');
    expect(signals).toHaveBeenCalledTimes(2);
    stop();
  });

  it('runs every row, three at a time, and Stop cancels what is in flight', async () => {
    const rows = Array.from({ length: 7 }, (_, index) => row(`r${index}`, index === 0 ? 'NEFT office rent' : `misc ${index}`));
    await script([], { defaultDelayMs: 150 });
    const results = new Map<string, KetrinResult>();
    const controller = new AbortController();
    // Stop once three rows are done: what is in flight is cancelled, the rest never starts.
    await runKetrin({
      rows,
      candidates: [{ name: 'Office Rent', parent: 'Indirect Expenses' }, { name: 'Suspense' }],
      groups,
      accountKind: 'bank',
      abortSignal: controller.signal,
      onResult: (result) => {
        results.set(result.rowId, result);
        if ([...results.values()].filter((entry) => entry.status === 'done').length === 3) controller.abort();
      },
      onLog: () => {},
    });
    const statuses = rows.map((entry) => results.get(entry.id)?.status);
    expect(statuses.filter((status) => status === 'done')).toHaveLength(3);
    expect(statuses.filter((status) => status === 'aborted')).toHaveLength(4);
    for (const result of results.values()) {
      if (result.status === 'done') expect(result.pick?.label).toBe(result.rowId === 'r0' ? 'Office Rent' : 'Suspense');
    }
    expect((await platform.requests('gateway-evaluate')).length).toBeLessThanOrEqual(6);
  });
});
