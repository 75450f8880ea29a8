// Bit-parallel string measures for narrations normalised to lower-case letters and single
// blanks. A pattern's characters are the bits of 32-bit words (one word per 32 characters);
// each character of the text is one step over those words, so a whole column of the dynamic
// programming table costs a few operations per word instead of one per cell.

export const symbolCount = 27;

// Blank is 0, "a" to "z" are 1 to 26; any other character counts as a blank.
export function symbolsOf(text: string): Uint8Array {
  const symbols = new Uint8Array(text.length);
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index) - 96;
    symbols[index] = code >= 1 && code <= 26 ? code : 0;
  }
  return symbols;
}

export interface Pattern {
  length: number;
  blocks: number;
  // For each symbol, the words whose bits mark where the pattern holds it: peq[symbol × blocks + block].
  peq: Int32Array;
}

export function patternOf(symbols: Uint8Array): Pattern {
  const blocks = Math.max(1, Math.ceil(symbols.length / 32));
  const peq = new Int32Array(symbolCount * blocks);
  for (let index = 0; index < symbols.length; index += 1) {
    peq[symbols[index]! * blocks + (index >>> 5)]! |= 1 << (index & 31);
  }
  return { length: symbols.length, blocks, peq };
}

// Working words shared by the calls below (none of them re-enters another).
let first = new Int32Array(8);
let second = new Int32Array(8);
function scratch(blocks: number): void {
  if (first.length >= blocks) return;
  first = new Int32Array(blocks * 2);
  second = new Int32Array(blocks * 2);
}

function popcount(word: number): number {
  let bits = word - ((word >>> 1) & 0x55555555);
  bits = (bits & 0x33333333) + ((bits >>> 2) & 0x33333333);
  return (((bits + (bits >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
}

// The length of the longest common subsequence of the pattern and text[from, to).
export function lcsLength(pattern: Pattern, text: Uint8Array, from: number, to: number): number {
  const { blocks, peq, length } = pattern;
  if (length === 0) return 0;
  scratch(blocks);
  const v = first;
  v.fill(-1, 0, blocks);
  for (let column = from; column < to; column += 1) {
    const base = text[column]! * blocks;
    let carry = 0;
    for (let block = 0; block < blocks; block += 1) {
      const word = v[block]!;
      const match = peq[base + block]!;
      const sum = (word >>> 0) + ((word & match) >>> 0) + carry;
      carry = sum > 0xffffffff ? 1 : 0;
      v[block] = sum | (word & ~match);
    }
  }
  let zeros = 0;
  for (let block = 0; block < blocks; block += 1) {
    const rows = Math.min(32, length - block * 32);
    const mask = rows === 32 ? -1 : (1 << rows) - 1;
    zeros += rows - popcount(v[block]! & mask);
  }
  return zeros;
}

// One column of the edit-distance table over all blocks; `top` is the step entering the
// first row (1 when the text's own prefix counts, 0 when the match may start anywhere).
// Returns the step of the pattern's last row.
function advance(pattern: Pattern, pv: Int32Array, mv: Int32Array, symbol: number, top: number): number {
  const { blocks, peq, length } = pattern;
  const base = symbol * blocks;
  let carry = top;
  for (let block = 0; block < blocks; block += 1) {
    let eq = peq[base + block]!;
    const vp = pv[block]!;
    const vm = mv[block]!;
    const xv = eq | vm;
    if (carry < 0) eq |= 1;
    const xh = ((((eq & vp) + vp) | 0) ^ vp) | eq;
    let hp = vm | ~(xh | vp);
    let hm = vp & xh;
    const last = block === blocks - 1 ? 1 << ((length - 1) & 31) : 1 << 31;
    const out = hp & last ? 1 : hm & last ? -1 : 0;
    hp <<= 1;
    hm <<= 1;
    if (carry < 0) hm |= 1;
    else if (carry > 0) hp |= 1;
    pv[block] = hm | ~(xv | hp);
    mv[block] = hp & xv;
    carry = out;
  }
  return carry;
}

// The Levenshtein distance of the pattern and text[from, to); once it is sure to exceed
// `limit` it stops and answers limit + 1.
export function editDistance(pattern: Pattern, text: Uint8Array, from: number, to: number, limit = Number.POSITIVE_INFINITY): number {
  const { blocks, length } = pattern;
  if (length === 0) return Math.min(to - from, limit + 1);
  if (Math.abs(length - (to - from)) > limit) return limit + 1;
  scratch(blocks);
  const pv = first;
  const mv = second;
  pv.fill(-1, 0, blocks);
  mv.fill(0, 0, blocks);
  let score = length;
  for (let column = from; column < to; column += 1) {
    score += advance(pattern, pv, mv, text[column]!, 1);
    // Each column left can lower the last row by one at most.
    if (score - (to - column - 1) > limit) return limit + 1;
  }
  return score;
}

// For every end position e of the text (1 to text.length), the least distance of the pattern
// to any stretch of the text that ends there, into ends[e].
export function substringDistances(pattern: Pattern, text: Uint8Array, ends: Int32Array): void {
  const { blocks, length } = pattern;
  scratch(blocks);
  const pv = first;
  const mv = second;
  pv.fill(-1, 0, blocks);
  mv.fill(0, 0, blocks);
  let score = length;
  ends[0] = score;
  for (let column = 0; column < text.length; column += 1) {
    if (length > 0) score += advance(pattern, pv, mv, text[column]!, 0);
    ends[column + 1] = score;
  }
}
