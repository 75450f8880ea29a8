// Makes a TallyPrime reply readable as XML, in one pass over the text: a pair of character
// references that spell a UTF-16 surrogate pair becomes its one character, references to
// characters XML does not allow are dropped, and so are raw control characters, U+FFFE,
// U+FFFF and unpaired surrogates. TallyPrime sends its user-defined fields as
// "<UDF:NAME>" without declaring the prefix; undeclared prefixes are declared on the first
// element, so a namespace-aware reader takes the reply and keeps the prefixed names.

const highFirst = 0xd800;
const highLast = 0xdbff;
const lowFirst = 0xdc00;
const lowLast = 0xdfff;

// Where cleaning may be needed: a reference's "&", a raw control character, a surrogate,
// U+FFFE or U+FFFF. Everything else is copied in slices.
const specialCharacter = /[&\u0000-\u0008\u000B\u000C\u000E-\u001F\uD800-\uDFFF\uFFFE\uFFFF]/g;

interface Reference {
  value: number;
  end: number;
}

// The numeric character reference starting at `at` ("&#65;", "&#x41;"), or null.
function referenceAt(text: string, at: number): Reference | null {
  if (text.charCodeAt(at) !== 0x26 || text.charCodeAt(at + 1) !== 0x23) return null;
  let index = at + 2;
  const hex = text.charCodeAt(index) === 0x78 || text.charCodeAt(index) === 0x58;
  if (hex) index += 1;
  const digitsFrom = index;
  let value = 0;
  for (; index < text.length && index - digitsFrom <= 10; index += 1) {
    const code = text.charCodeAt(index);
    const digit = code >= 48 && code <= 57 ? code - 48 : hex && code >= 97 && code <= 102 ? code - 87 : hex && code >= 65 && code <= 70 ? code - 55 : -1;
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (index === digitsFrom || text.charCodeAt(index) !== 0x3b) return null;
  return { value, end: index + 1 };
}

function isHigh(code: number): boolean {
  return code >= highFirst && code <= highLast;
}

function isLow(code: number): boolean {
  return code >= lowFirst && code <= lowLast;
}

export function isXmlCharacter(value: number): boolean {
  return (
    value === 9 ||
    value === 10 ||
    value === 13 ||
    (value >= 32 && value <= 55295) ||
    (value >= 57344 && value <= 65533) ||
    (value >= 65536 && value <= 1114111)
  );
}

// Where the first element's name ends in `text`: after a byte-order mark, white space, the
// XML declaration, processing instructions, comments and a document type; -1 when there is
// no element.
export function firstElementNameEnd(text: string): number {
  let at = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  for (;;) {
    while (at < text.length && /\s/.test(text[at])) at += 1;
    if (text.startsWith('<?', at)) at = skipPast(text, '?>', at);
    else if (text.startsWith('<!--', at)) at = skipPast(text, '-->', at);
    else if (text.startsWith('<!', at)) at = skipPast(text, '>', at);
    else break;
    if (at < 0) return -1;
  }
  if (text[at] !== '<') return -1;
  const name = /^<[^\s/>]+/.exec(text.slice(at, at + 512));
  return name ? at + name[0].length : -1;
}

function skipPast(text: string, end: string, from: number): number {
  const found = text.indexOf(end, from);
  return found < 0 ? -1 : found + end.length;
}

// Prefixes used in tag names ("<UDF:NAME", "</UDF:NAME") and prefixes declared
// ("xmlns:UDF="), found from the colons.
function tagPrefixes(text: string): { used: Set<string>; declared: Set<string> } {
  const used = new Set<string>();
  const declared = new Set<string>(['xml', 'xmlns']);
  for (let colon = text.indexOf(':'); colon >= 0; colon = text.indexOf(':', colon + 1)) {
    let start = colon;
    while (start > 0 && start > colon - 64 && /[\w.-]/.test(text[start - 1])) start -= 1;
    if (start === colon || !/[A-Za-z_]/.test(text[start])) continue;
    const before = text.charCodeAt(start - 1);
    const opened = before === 0x3c || (before === 0x2f && text.charCodeAt(start - 2) === 0x3c);
    if (opened) used.add(text.slice(start, colon));
    else if (text.startsWith('xmlns', start) && colon - start === 5) {
      const name = /^[A-Za-z_][\w.-]*/.exec(text.slice(colon + 1, colon + 65));
      if (name) declared.add(name[0]);
    }
  }
  return { used, declared };
}

// The undeclared prefixes of the reply's tag names as the declarations to put on its first
// element (" xmlns:UDF=\"TallyUDF\""), or "".
export function prefixDeclarations(reply: string): string {
  const { used, declared } = tagPrefixes(reply);
  return [...used]
    .filter((prefix) => !declared.has(prefix))
    .map((prefix) => ` xmlns:${prefix}="Tally${prefix}"`)
    .join('');
}

// The first four cleaning steps: hands the cleaned text to `emit` piece by piece, in order.
export function emitCleanedText(reply: string, emit: (piece: string) => void): void {
  let copiedTo = 0;
  const drop = (from: number, to: number, replacement = '') => {
    if (from > copiedTo) emit(reply.slice(copiedTo, from));
    if (replacement !== '') emit(replacement);
    copiedTo = to;
  };
  specialCharacter.lastIndex = 0;
  for (let found = specialCharacter.exec(reply); found !== null; found = specialCharacter.exec(reply)) {
    const at = found.index;
    const code = reply.charCodeAt(at);
    if (code === 0x26) {
      const reference = referenceAt(reply, at);
      if (reference === null || isXmlCharacter(reference.value)) continue;
      const low = isHigh(reference.value) ? referenceAt(reply, reference.end) : null;
      if (low !== null && isLow(low.value)) {
        drop(at, low.end, String.fromCodePoint((reference.value - highFirst) * 1024 + (low.value - lowFirst) + 65536));
        specialCharacter.lastIndex = low.end;
      } else {
        drop(at, reference.end);
        specialCharacter.lastIndex = reference.end;
      }
    } else if (isHigh(code) && isLow(reply.charCodeAt(at + 1))) {
      specialCharacter.lastIndex = at + 2;
    } else {
      drop(at, at + 1);
    }
  }
  if (copiedTo < reply.length) emit(copiedTo === 0 ? reply : reply.slice(copiedTo));
}

// The five steps: the reply as a namespace-aware XML reader takes it.
export function cleanTallyReply(reply: string): string {
  const pieces: string[] = [];
  emitCleanedText(reply, (piece) => pieces.push(piece));
  const cleaned = pieces.length === 1 ? pieces[0] : pieces.join('');
  const declarations = prefixDeclarations(cleaned);
  if (declarations === '') return cleaned;
  const at = firstElementNameEnd(cleaned);
  if (at < 0) return cleaned;
  return cleaned.slice(0, at) + declarations + cleaned.slice(at);
}
