import { afterEach, describe, expect, it } from 'vitest';
import { optionalDate, resolvePeriod } from './report-period';

const fy2025 = { from: '20250401', to: '20260331', label: 'FY 2025-26' };

describe('resolvePeriod', () => {
  it('takes the financial year from today by the local calendar when none is named', () => {
    expect(resolvePeriod({}, new Date(2026, 2, 31, 23, 59))).toEqual(fy2025);
    expect(resolvePeriod({ financialYear: '  ' }, new Date(2026, 3, 1, 0, 1))).toEqual({ from: '20260401', to: '20270331', label: 'FY 2026-27' });
    for (const phrase of ['this', 'Current', 'This Financial Year']) {
      expect(resolvePeriod({ financialYear: phrase }, new Date(2025, 10, 5))).toEqual(fy2025);
    }
  });

  it('reads the start year of a financial-year phrase and never the second number', () => {
    for (const phrase of ['FY 2025-26', 'fy2025-26', '2025/26', '2025 \u2013 2026', 'FY2025', '2025-2027', 'for fy 2025 - 26 please']) {
      expect(resolvePeriod({ financialYear: phrase }), phrase).toEqual(fy2025);
    }
  });

  it('refuses phrases without a four-digit year, quoting the text as given', () => {
    expect(() => resolvePeriod({ financialYear: '24-25' })).toThrow('Could not resolve date range from financialYear="24-25". Use FY 2024-25 or from/to as YYYYMMDD.');
    expect(() => resolvePeriod({ financialYear: ' last year ' })).toThrow('financialYear=" last year "');
  });

  it('uses two dates when both are given, and ignores one date alone', () => {
    expect(resolvePeriod({ from: ' 20240101 ', to: '20240331', financialYear: 'FY 2020-21' })).toEqual({ from: '20240101', to: '20240331', label: '20240101_to_20240331' });
    expect(resolvePeriod({ from: '20250401' }, new Date(2027, 0, 10))).toEqual({ from: '20260401', to: '20270331', label: 'FY 2026-27' });
  });

  it('names the first date that is not eight digits', () => {
    expect(() => resolvePeriod({ from: '2025-04-01', to: '20260331' })).toThrow('from must be YYYYMMDD, got: 2025-04-01');
    expect(() => resolvePeriod({ from: '20250401', to: '31-03-2026' })).toThrow('to must be YYYYMMDD, got: 31-03-2026');
  });
});

describe('the turn of the financial year', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it('falls between the last second of 31 March and midnight of 1 April, local time', () => {
    expect(resolvePeriod({}, new Date(2026, 2, 31, 23, 59, 59))).toEqual(fy2025);
    expect(resolvePeriod({ financialYear: 'this financial year' }, new Date(2026, 3, 1, 0, 0, 0))).toEqual({ from: '20260401', to: '20270331', label: 'FY 2026-27' });
  });

  // 19:00 UTC on 31 March is half past midnight on 1 April in India.
  it.each([
    ['Asia/Kolkata', 'FY 2026-27'],
    ['UTC', 'FY 2025-26'],
  ])('the instant 2026-03-31T19:00:00Z under TZ=%s is %s', (timeZone, label) => {
    process.env.TZ = timeZone;
    expect(resolvePeriod({}, new Date('2026-03-31T19:00:00Z')).label).toBe(label);
  });
});

describe('optionalDate', () => {
  it.each([
    [undefined, null],
    [null, null],
    ['', null],
    ['   ', null],
    [' 20250401 ', '20250401'],
  ])('%j is %j', (value, expected) => {
    expect(optionalDate('from', value)).toBe(expected);
  });

  it.each([' 2025-04-01 ', '2025040', '202504011', '2025O401'])('%j fails with the trimmed value', (value) => {
    expect(() => optionalDate('to', value)).toThrow(new Error(`to must be YYYYMMDD, got: ${value.trim()}`));
  });
});
