import { describe, expect, it } from 'vitest';
import { plainEditDistance } from '../testing/plain-earlier-vouchers';
import { editDistance, lcsLength, patternOf, substringDistances, symbolsOf } from './narration-distance';

function plainCommon(a: string, b: string): number {
  let previous = new Array<number>(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i += 1) {
    const current = [0];
    for (let j = 1; j <= b.length; j += 1) current[j] = a[i - 1] === b[j - 1] ? previous[j - 1]! + 1 : Math.max(previous[j]!, current[j - 1]!);
    previous = current;
  }
  return previous[b.length]!;
}

const distance = (a: string, b: string, limit?: number) => editDistance(patternOf(symbolsOf(a)), symbolsOf(b), 0, b.length, limit);
const common = (a: string, b: string) => lcsLength(patternOf(symbolsOf(a)), symbolsOf(b), 0, b.length);

// Seeded, so a failure names the same strings on every run.
function randomTexts(seed: number) {
  let state = seed;
  const random = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
  return (length: number, letters: number) => Array.from({ length }, () => ' abcdefghijklmnopqrstuvwxyz'[Math.floor(random() * letters)]).join('');
}

describe('bit-parallel measures', () => {
  const long = 'office rent for the head office at sunrise estates paid by neft'; // 63 characters, two words of bits
  it.each([
    ['kitten', 'sitting', 3, 4],
    ['', 'abc', 3, 0],
    ['abc', '', 3, 0],
    ['same text', 'same text', 0, 9],
    ['a'.repeat(32), 'a'.repeat(31) + 'b', 1, 31],
    ['a'.repeat(33), 'b' + 'a'.repeat(33), 1, 33],
    [long, long.replace('sunrise', 'sunset'), 3, long.length - 2],
    [long + long, (long + long).split('').reverse().join(''), plainEditDistance(long + long, (long + long).split('').reverse().join('')), plainCommon(long + long, (long + long).split('').reverse().join(''))],
  ])('%s against %s: distance %d, common %d', (a, b, edits, shared) => {
    expect(distance(a, b)).toBe(edits);
    expect(common(a, b)).toBe(shared);
  });

  it('equals the plain tables on random texts across word boundaries, alphabets small and large', () => {
    const text = randomTexts(5);
    for (let trial = 0; trial < 600; trial += 1) {
      const letters = 2 + (trial % 26);
      const a = text(trial % 140, letters);
      const b = text((trial * 7) % 150, letters);
      expect([a, b, distance(a, b), common(a, b)]).toEqual([a, b, plainEditDistance(a, b), plainCommon(a, b)]);
    }
  });

  it('stops past a limit, answering one more than it', () => {
    const text = randomTexts(9);
    for (let trial = 0; trial < 300; trial += 1) {
      const a = text(20 + (trial % 90), 6);
      const b = text(20 + ((trial * 3) % 90), 6);
      const limit = trial % 60;
      const exact = plainEditDistance(a, b);
      expect(distance(a, b, limit)).toBe(exact <= limit ? exact : limit + 1);
    }
  });

  it('gives, for every end of the text, the least distance to a stretch ending there', () => {
    const text = randomTexts(13);
    for (let trial = 0; trial < 60; trial += 1) {
      const pattern = text(1 + (trial % 70), 5);
      const longer = text(40 + trial, 5);
      const ends = new Int32Array(longer.length + 1);
      substringDistances(patternOf(symbolsOf(pattern)), symbolsOf(longer), ends);
      const plain = Array.from({ length: longer.length + 1 }, (_, end) => Math.min(...Array.from({ length: end + 1 }, (_, start) => plainEditDistance(pattern, longer.slice(start, end)))));
      expect([...ends]).toEqual(plain);
    }
    // Every stretch measured the plain way: slow by design.
  }, 60000);
});
