import { describe, expect, it } from 'vitest';
import { byteSizeText, cutText, errorText, logText, pathFileName, plural, possessive, shownName, shownText } from './text';

describe('shownName', () => {
  it.each([
    ['a name that turns around shows what it is', 'invoice-\u202Efdp.exe', 'invoice-fdp.exe'],
    ['every mark of direction and every invisible one goes', '\uFEFFa\u200Bb\u200Ec\u200Fd\u061Ce\u202Af\u2066g\u2069h\u2060.pdf', 'abcdefgh.pdf'],
    ['the joiners Indian scripts write with stay', '\u0915\u094D\u200D\u0937.pdf', '\u0915\u094D\u200D\u0937.pdf'],
    ['a plain name is as it is', 'March statement.pdf', 'March statement.pdf'],
  ])('%s', (_name, given, shown) => {
    expect(shownName(given)).toBe(shown);
  });
});

describe('shownText', () => {
  it.each([
    ['a narration with the control character TallyPrime writes', 'Sale of two items\u0005 to Globex', 'Sale of two items to Globex'],
    ['every C0 and C1 control but tab and line breaks goes', 'a\u0000b\u0008c\u000Bd\u000Ce\u001Ff\u007Fg\u0085h\u009Fi', 'abcdefghi'],
    ['tab and line breaks stay', 'line one\r\nline\ttwo\n', 'line one\r\nline\ttwo\n'],
    ['letters of every script stay', '\u0915\u094D\u200D\u0937 ₹ 😀', '\u0915\u094D\u200D\u0937 ₹ 😀'],
  ])('%s', (_name, given, shown) => {
    expect(shownText(given)).toBe(shown);
  });

  it('a name loses control characters as well as the marks', () => {
    expect(shownName('bill\u0005\u202E.pdf')).toBe('bill.pdf');
  });
});

describe('cutText', () => {
  const clef = '\u{1D11E}'; // two UTF-16 units
  it.each([
    ['shorter than the limit', 'abc', 5, 'abc'],
    ['exactly the limit', 'abcde', 5, 'abcde'],
    ['cut inside plain text', 'abcdef', 4, 'abcd'],
    ['a cut through a pair drops its first half', `abc${clef}`, 4, 'abc'],
    ['a cut after a whole pair keeps it', `ab${clef}c`, 4, `ab${clef}`],
    ['a limit of zero', 'abc', 0, ''],
  ])('%s', (_, text, limit, expected) => {
    expect(cutText(text, limit)).toBe(expected);
  });
});

describe('errorText', () => {
  it.each([
    ['an error object gives its message', new Error('disk full'), 'disk full'],
    ['a text stays as it is', 'Command x not found', 'Command x not found'],
    ['an error-like object from another realm gives its message', { message: 'from a worker' }, 'from a worker'],
    ['a number becomes its text', 42, '42'],
    ['null becomes "null"', null, 'null'],
  ])('%s', (_, value, expected) => {
    expect(errorText(value)).toBe(expected);
  });
});

describe('logText', () => {
  it('gives an error message followed by its stack', () => {
    const error = new Error('broken');
    expect(logText(error)).toBe(`broken\n${error.stack}`);
  });
  it('writes other values as JSON, or as plain text when JSON cannot hold them', () => {
    const cycle: Record<string, unknown> = {};
    cycle.self = cycle;
    expect(logText({ a: 1 })).toBe('{"a":1}');
    expect(logText(undefined)).toBe('undefined');
    expect(logText(cycle)).toBe('[object Object]');
    expect(logText(10n)).toBe('10');
  });
});

describe('byteSizeText', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
    [12_897_485, '12.3 MB'],
  ])('%i bytes reads %s', (bytes, expected) => {
    expect(byteSizeText(bytes)).toBe(expected);
  });
});

describe('pathFileName', () => {
  it.each([
    ['/home/me/sales.csv', 'sales.csv'],
    ['C:\\Exports\\ledgers.csv', 'ledgers.csv'],
    ['plain.csv', 'plain.csv'],
    ['/ends/with/', ''],
  ])('%s gives %s', (path, expected) => {
    expect(pathFileName(path)).toBe(expected);
  });
});

describe('words about names and counts', () => {
  it.each([
    ['Globex Corp', "Globex Corp's"],
    ['ACME Traders', "ACME Traders'"],
    ['HOOLI SYSTEMS', "HOOLI SYSTEMS'"],
  ])('possessive(%s) is %s', (name, text) => {
    expect(possessive(name)).toBe(text);
  });

  it.each([
    [0, '0 ledgers'],
    [1, '1 ledger'],
    [2, '2 ledgers'],
  ])('plural(%s) is %s', (count, text) => {
    expect(plural(count, 'ledger', 'ledgers')).toBe(text);
  });
});
