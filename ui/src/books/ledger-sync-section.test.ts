import { describe, expect, it } from 'vitest';
import { statusLine, windowFromField } from './ledger-sync-section';

describe('the window size field', () => {
  it.each([
    ['12,345x', 12345],
    ['50', 100],
    ['', 100],
    ['abc', 100],
    ['99999999999', 10_000_000],
    [' 2 500 ', 2500],
    ['1e5', 100],
    ['123456', 123456],
  ])('%j becomes %d', (typed, value) => {
    expect(windowFromField(typed)).toBe(value);
  });
});

describe('the status line', () => {
  it('names the user only when one is given', () => {
    const status = { syncedAt: '2024-06-01T10:30:00.000Z', ledgerCount: 13, groupCount: 12, masterAlterId: 25 };
    expect(statusLine({ ...status, syncedByName: 'Ada' })).toMatch(/^Synced .+ by Ada · 13 ledgers · 12 groups$/);
    expect(statusLine(status)).toMatch(/^Synced [^b]+ · 13 ledgers · 12 groups$/);
  });
});
