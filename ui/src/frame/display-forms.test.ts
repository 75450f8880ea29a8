// The one date form and the one money form, run with the engine's locale data out of reach:
// every Intl formatter and every toLocale… method throws while the cases run, as in a
// window whose engine lacks the Indian locale, so a helper that leans on them fails here.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { clockText, dateTimeText, dayMonthTimeText, dayMonthYearText, localDateText, monthKeyText, shownDate } from './dates';
import { countText, formatMoney, moneyWithSide, netMoney, shortMoneyText } from './money';

const localeMethods: [object, string][] = [
  [Number.prototype, 'toLocaleString'],
  [Date.prototype, 'toLocaleString'],
  [Date.prototype, 'toLocaleDateString'],
  [Date.prototype, 'toLocaleTimeString'],
];
const saved = localeMethods.map(([owner, name]) => Object.getOwnPropertyDescriptor(owner, name)!);

beforeAll(() => {
  function refuse(): never {
    throw new Error('locale data used');
  }
  vi.stubGlobal(
    'Intl',
    new Proxy({}, { get: () => refuse }),
  );
  for (const [owner, name] of localeMethods) Object.defineProperty(owner, name, { value: refuse, configurable: true, writable: true });
});

afterAll(() => {
  vi.unstubAllGlobals();
  localeMethods.forEach(([owner, name], index) => Object.defineProperty(owner, name, saved[index]!));
});

describe('the locale data is really out of reach', () => {
  it('throws from Intl and toLocaleString', () => {
    expect(() => new Intl.NumberFormat('en-IN')).toThrow('locale data used');
    expect(() => (1234).toLocaleString('en-IN')).toThrow('locale data used');
    expect(() => new Date().toLocaleDateString()).toThrow('locale data used');
  });
});

describe('money without locale data', () => {
  it.each([
    ['zero', 0, 'INR', 'Rs 0.00'],
    ['negative zero', -0, 'INR', 'Rs 0.00'],
    ['under a thousand', 999.5, '₹', 'Rs 999.50'],
    ['a lakh', 100000, 'INR', 'Rs 1,00,000.00'],
    ['lakhs', 398926, 'Rs', 'Rs 3,98,926.00'],
    ['a crore', 10000000, 'INR', 'Rs 1,00,00,000.00'],
    ['hundreds of crores', 1234567890.12, 'rs.', 'Rs 1,23,45,67,890.12'],
    ['negative lakhs', -14750, 'INR', '-Rs 14,750.00'],
    ['paise rounded half up', 1180.005, 'INR', 'Rs 1,180.01'],
    ['paise rounded half up, negative', -2.675, 'INR', '-Rs 2.68'],
    ['paise rounded down', 0.004, 'INR', 'Rs 0.00'],
    ['float noise', 0.1 + 0.2, 'INR', 'Rs 0.30'],
    ['dollars group in thousands', 1234567.5, 'USD', '$ 1,234,567.50'],
    ['other currency text', 1234.5, 'EUR', 'EUR 1,234.50'],
    ['no currency', 1234567, null, '1,234,567.00'],
  ])('%s: formatMoney(%s, %s) is %s', (_case, value, currency, text) => {
    expect(formatMoney(value, { currency })).toBe(text);
  });

  it.each([
    ['debit', 5000, true, 'Rs 5,000.00 Dr'],
    ['credit', 5000, false, 'Rs 5,000.00 Cr'],
    ['a sign never doubles the side', -1250.5, false, 'Rs 1,250.50 Cr'],
    ['crore debit', 25000000, true, 'Rs 2,50,00,000.00 Dr'],
  ])('%s: moneyWithSide(%s, %s) is %s', (_case, value, isDebit, text) => {
    expect(moneyWithSide(value, isDebit, { currency: 'INR' })).toBe(text);
  });

  it.each([
    ['debits over credits', 398926 - 118000, 'Rs 2,80,926.00 Dr'],
    ['credits over debits', -14750, 'Rs 14,750.00 Cr'],
    ['balanced', 0, 'Rs 0.00'],
    ['balanced after rounding', 0.004, 'Rs 0.00'],
    ['half a paisa is a paisa', -0.005, 'Rs 0.01 Cr'],
  ])('%s: netMoney(%s) is %s', (_case, value, text) => {
    expect(netMoney(value, { currency: 'INR' })).toBe(text);
  });

  it('writes short amounts, counts and missing amounts', () => {
    expect(shortMoneyText(118000.5, { grouping: 'indian' })).toBe('1,18,000.5');
    expect(shortMoneyText(250, { currency: 'INR' })).toBe('Rs 250');
    expect(shortMoneyText(1234.56, { grouping: 'indian' })).toBe('1,234.56');
    expect(shortMoneyText(null, { missing: '—' })).toBe('—');
    expect(moneyWithSide(Number.NaN, true, { missing: '—' })).toBe('—');
    expect(netMoney(undefined)).toBe('');
    expect(countText(50000)).toBe('50,000');
    expect(countText(1234567)).toBe('12,34,567');
    expect(countText(1234567, 'western')).toBe('1,234,567');
    expect(countText(-1500)).toBe('-1,500');
    expect(countText(0)).toBe('0');
  });
});

describe('dates without locale data', () => {
  // Built from local parts, so the cases hold in any time zone.
  const evening = new Date(2026, 11, 17, 19, 43, 21);
  const morning = new Date(2024, 3, 5, 7, 5, 0);

  it.each([
    ['localDateText', localDateText, evening, '17-12-2026'],
    ['localDateText', localDateText, morning, '05-04-2024'],
    ['dateTimeText', dateTimeText, evening, '17-12-2026 19:43'],
    ['dateTimeText', dateTimeText, morning.getTime(), '05-04-2024 07:05'],
    ['dateTimeText', dateTimeText, morning.toISOString(), '05-04-2024 07:05'],
    ['clockText', clockText, evening, '19:43'],
    ['dayMonthTimeText', dayMonthTimeText, evening, '17 Dec, 19:43'],
    ['dayMonthYearText', dayMonthYearText, morning, '05 Apr 2024'],
  ] as const)('%s(%s) is %s', (_name, helper, value, text) => {
    expect(helper(value)).toBe(text);
  });

  it('hands back a text that is no time as it is, and nothing for a number that is none', () => {
    expect(dateTimeText('soon')).toBe('soon');
    expect(localDateText('')).toBe('');
    expect(clockText(Number.NaN)).toBe('');
    expect(dayMonthYearText('2024-13-45T00:00:00')).toBe('2024-13-45T00:00:00');
  });

  it.each([
    ['2024-04', 'Apr 2024'],
    ['2026-12', 'Dec 2026'],
    ['2026-13', '2026-13'],
    ['April', 'April'],
  ])('monthKeyText(%s) is %s', (key, text) => {
    expect(monthKeyText(key)).toBe(text);
  });
});

describe('a date from the books, the model or the platform', () => {
  it.each([
    ['compact', '20240423', '23-04-2024'],
    ['ISO', '2024-04-23', '23-04-2024'],
    ['a leap day', '20240229', '29-02-2024'],
    ['no such day stays as it is', '2024-02-30', '2024-02-30'],
    ['a written date stays as it is', '23 April 2024', '23 April 2024'],
    ['empty', '', ''],
  ])('%s: %j shows as %j', (_case, given, shown) => {
    expect(shownDate(given)).toBe(shown);
  });
});
