import { describe, expect, it } from 'vitest';
import { currencyStyle, formatMoney, roundMoney, sameMoney, toCents } from './money';

describe('money', () => {
  it.each([
    [1.005, 101],
    [2.675, 268],
    [-0.005, -1],
    [0.004, 0],
    [-2.675, -268],
    [1000.004, 100000],
    [1000, 100000],
    [0, 0],
    [1e-7, 0],
    [123456789.125, 12345678913],
    [0.1 + 0.2, 30],
  ])('toCents(%s) is %s, half up away from zero from the shortest decimal text', (value, cents) => {
    expect(toCents(value)).toBe(cents);
  });

  it('answers NaN for values that are not finite, and rounds to cents as a number', () => {
    expect(toCents(Number.NaN)).toBeNaN();
    expect(toCents(Number.POSITIVE_INFINITY)).toBeNaN();
    expect(roundMoney(1.005)).toBe(1.01);
    expect(roundMoney(-2.675)).toBe(-2.68);
    expect(sameMoney(0.1 + 0.2, 0.3)).toBe(true);
  });

  it.each([
    [1234567.5, 'INR', 'Rs 12,34,567.50'],
    [1234567.5, '₹', 'Rs 12,34,567.50'],
    [1234567.5, 'rs.', 'Rs 12,34,567.50'],
    [1234567.5, 'USD', '$ 1,234,567.50'],
    [1234567.5, 'Dollar', '$ 1,234,567.50'],
    [1234.5, 'EUR', 'EUR 1,234.50'],
    [1234.5, null, '1,234.50'],
    [-1234.5, 'INR', '-Rs 1,234.50'],
    [0.5, undefined, '0.50'],
    [999, '', '999.00'],
    [100000, 'INR', 'Rs 1,00,000.00'],
  ])('formatMoney(%s, %s) is %s', (value, currency, text) => {
    expect(formatMoney(value, { currency })).toBe(text);
  });

  it('shows the missing text for no amount, and takes a grouping over the currency', () => {
    expect(formatMoney(null, { missing: '—' })).toBe('—');
    expect(formatMoney(Number.NaN)).toBe('');
    expect(formatMoney(1234567, { grouping: 'indian' })).toBe('12,34,567.00');
    expect(currencyStyle(' inr ')).toEqual({ prefix: 'Rs ', grouping: 'indian' });
  });
});
