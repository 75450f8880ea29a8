import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StatementExtraction, StatementRow } from './statement-artifact';
import { onSignInRequired } from '../frame/platform';
import { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, signedInBridge, startPlatformDouble } from '../testing/platform-double';
import type { Suggestion } from './counterparty-stages';
import { gatewayModel, modelStage } from './counterparty-suggestion';
import { createResaveQueue, postingInputs } from './statement-host';

const row = (id: string, extra: Partial<StatementRow> = {}): StatementRow => ({
  id,
  date: '20240430',
  narration: `narration ${id}`,
  amount: 100,
  direction: 'dr',
  closingBalance: null,
  flagged: false,
  counterpartyLedger: null,
  ...extra,
});

const statement = (rows: StatementRow[], extra: Partial<StatementExtraction> = {}): StatementExtraction => ({
  docType: 'bank_statement',
  filename: 'hdfc.pdf',
  meta: {},
  rows,
  reconciliation: { ok: true, issues: [] },
  csvPath: '/data/hdfc.csv',
  ...extra,
});

describe('saving the open statement again', () => {
  it('keeps one save in flight and saves the newest rows last', async () => {
    const saved: string[][] = [];
    const releases: (() => void)[] = [];
    const save = vi.fn(
      (given: StatementExtraction) =>
        new Promise<StatementExtraction>((resolve) => {
          releases.push(() => {
            saved.push(given.rows.map((entry) => entry.counterpartyLedger ?? ''));
            resolve({ ...given, documentId: 'doc-1' });
          });
        }),
    );
    const answers: unknown[] = [];
    const queue = createResaveQueue({ save, onSaved: (key, value) => answers.push([key, value]), onError: (text) => answers.push(text) });
    const first = queue.schedule(statement([row('a', { counterpartyLedger: 'One' })]));
    void queue.schedule(statement([row('a', { counterpartyLedger: 'Two' })]));
    void queue.schedule(statement([row('a', { counterpartyLedger: 'Three' })]));
    expect(save).toHaveBeenCalledTimes(1);
    releases.shift()!();
    await vi.waitFor(() => expect(save).toHaveBeenCalledTimes(2));
    releases.shift()!();
    await first;
    expect(saved).toEqual([['One'], ['Three']]);
    expect(answers).toEqual([
      ['/data/hdfc.csv', { csvPath: '/data/hdfc.csv', documentId: 'doc-1' }],
      ['/data/hdfc.csv', { csvPath: '/data/hdfc.csv', documentId: 'doc-1' }],
    ]);
    expect(queue.busy('/data/hdfc.csv')).toBe(false);
  });

  it('names a failed save, and saves of two statements do not wait for each other', async () => {
    const errors: string[] = [];
    const save = vi.fn(async (given: StatementExtraction) => {
      if (given.csvPath === '/data/bad.csv') throw new Error('disk full');
      return given;
    });
    const queue = createResaveQueue({ save, onSaved: () => {}, onError: (text) => errors.push(text) });
    await Promise.all([queue.schedule(statement([row('a')], { csvPath: '/data/bad.csv' })), queue.schedule(statement([row('a')]))]);
    expect(save).toHaveBeenCalledTimes(2);
    expect(errors).toEqual(['Failed to save statement CSV: disk full']);
  });
});

describe('what the panel’s post sends', () => {
  it('takes postable rows only, with the counterparty’s parent group', () => {
    const rows = [
      row('mapped', { counterpartyLedger: ' Rent ', amount: 1.005 }),
      row('unmapped'),
      row('in-tally', { counterpartyLedger: 'Rent', duplicateOf: { date: '20240430' } }),
      row('override', { counterpartyLedger: 'Unknown', duplicateOf: { date: '20240430' }, postDespiteDuplicate: true }),
      row('posted', { counterpartyLedger: 'Rent', postStatus: 'ok' }),
      row('credit', { counterpartyLedger: 'Rent', direction: 'cr' }),
    ];
    const ledgers = [{ name: 'Rent', parent: 'Indirect Expenses' }];
    expect(postingInputs({ bankLedger: 'HDFC Bank', rows, ledgers, accountKind: 'bank' }).map((entry) => [entry.rowId, entry.counterpartyLedger, entry.counterpartyParent, entry.accountKind])).toEqual([
      ['mapped', 'Rent', 'Indirect Expenses', 'bank'],
      ['override', 'Unknown', null, 'bank'],
      ['credit', 'Rent', 'Indirect Expenses', 'bank'],
    ]);
    expect(postingInputs({ bankLedger: 'Amex', rows, ledgers, accountKind: 'credit_card' }).map((entry) => entry.rowId)).toEqual(['mapped', 'override']);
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

describeWithPlatformDouble('stage 3 through the gateway on the platform double', () => {
  let platform: PlatformDouble;
  beforeAll(async () => {
    platform = await startPlatformDouble();
  });
  afterAll(() => platform.stop());
  beforeEach(async () => {
    bridge.uninstall();
    bridge = await signedInBridge(platform);
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  const candidates = [
    { name: 'Initech Supplies', parent: 'Sundry Creditors' },
    { name: 'Office Rent', parent: 'Indirect Expenses' },
    { name: 'Suspense', parent: '' },
  ];
  const streamed = (text: string, pieces = 3, when?: string) => {
    const size = Math.ceil(text.length / pieces);
    const stream = Array.from({ length: pieces }, (_, index) => ({ delta: { content: text.slice(index * size, (index + 1) * size) } }));
    return { ...(when ? { when } : {}), stream: [...stream, { finish: 'stop' }] };
  };
  const script = (...answers: unknown[]) => platform.control('model-script', { answers });
  const stage = async (rows: StatementRow[]) => {
    const accepted = new Map<string, Suggestion>();
    const calls: number[] = [];
    const run = modelStage({
      model: await gatewayModel(),
      rows,
      candidates,
      cardMode: false,
      accept: (list) => {
        calls.push(list.length);
        for (const entry of list) accepted.set(entry.rowId, entry);
      },
    });
    return { run, accepted, calls };
  };

  it('merges elements split across chunks, ignores unknown rows and fills the rest with Suspense', async () => {
    const answer = JSON.stringify({
      elements: [
        { rowId: 'r1', ledgerName: 'Initech Supplies', reason: 'settles INV-9' },
        { rowId: 'nobody', ledgerName: 'Office Rent', reason: 'x' },
        { rowId: 'r2', ledgerName: 'Globex', reason: 'guess' },
      ],
    });
    await script(streamed(answer, 7));
    const { run, accepted, calls } = await stage([row('r1', { narration: 'NEFT INITECH SUPPLIES INV-9', amount: 500 }), row('r2'), row('r3')]);
    await run;
    expect(Object.fromEntries([...accepted].map(([id, entry]) => [id, [entry.ledgerName, entry.reason]]))).toEqual({
      r1: ['Initech Supplies', 'settles INV-9'],
      r2: ['Suspense', 'No close ledger match — using Suspense'],
      r3: ['Suspense', 'No close ledger match — using Suspense'],
    });
    // Elements arrived one by one before the closing list.
    expect(calls.length).toBeGreaterThanOrEqual(3);
    const [sent] = await platform.requests('gateway-text');
    const body = JSON.parse(sent!.body);
    expect([body.model, body.temperature, body.stream, body.response_format?.json_schema?.name, body.response_format?.json_schema?.strict]).toEqual(['sablewick', 0, true, 'counterpartySuggestions', true]);
    expect(body.messages[1].content).toContain('- id=r1 | DR 500 | NEFT INITECH SUPPLIES INV-9');
  });

  it('reads a code-fenced list by hand and names garbage', async () => {
    await script(streamed('```json\n[{"rowId":"r1","ledgerName":"Office Rent","reason":"rent"}]\n```', 2));
    const fenced = await stage([row('r1')]);
    await fenced.run;
    expect(fenced.accepted.get('r1')).toEqual({ rowId: 'r1', ledgerName: 'Office Rent', reason: 'rent' });
    const garbage = `I cannot map these ${'z'.repeat(500)}`;
    await script(streamed(garbage, 2), streamed(garbage, 2));
    const failed = await stage([row('r1')]);
    await expect(failed.run).rejects.toThrow(`Could not parse suggestion JSON: ${garbage.slice(0, 400)}`);
    expect(failed.accepted.size).toBe(0);
  });

  it('lets the other batches finish when one of four fails, and leaves the failed batch’s rows open', async () => {
    const rows = Array.from({ length: 20 }, (_, index) => row(`r${index}`));
    const batchAnswer = (first: number) => JSON.stringify({ elements: [{ rowId: `r${first}`, ledgerName: 'Office Rent', reason: `batch ${first / 5}` }] });
    const failing = { when: 'id=r5 ', status: 500, body: '{"error":{"message":"batch down"}}' };
    await script(streamed(batchAnswer(0), 2, 'id=r0 '), failing, { ...failing }, streamed(batchAnswer(10), 2, 'id=r10 '), streamed(batchAnswer(15), 2, 'id=r15 '));
    const { run, accepted } = await stage(rows);
    await expect(run).rejects.toThrow();
    expect(accepted.get('r0')?.reason).toBe('batch 0');
    expect(accepted.get('r10')?.reason).toBe('batch 2');
    expect(accepted.get('r16')?.ledgerName).toBe('Suspense');
    expect([5, 6, 7, 8, 9].some((index) => accepted.has(`r${index}`))).toBe(false);
  });

  it('without a session or with a token refused: the sign-in text and signal', async () => {
    const signals = vi.fn();
    const stop = onSignInRequired(signals);
    bridge.answer('auth_access_token', 'stale');
    const refused = await stage([row('r1')]);
    await expect(refused.run).rejects.toThrow();
    expect(signals).toHaveBeenCalled();
    bridge.answer('auth_session', null);
    const { forgetSessionRead } = await import('../frame/platform');
    forgetSessionRead();
    await expect(gatewayModel()).rejects.toThrow('Not signed in. Sign in to Zorvane to use AI.');
    stop();
  });
});
