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

// Numeric references; raw control characters, U+FFFE and U+FFFF; a high surrogate not
// followed by a low one; a low surrogate without a high one before it; a prefixed tag name;
// a prefix declaration.
const cleaningPattern =
  /&#(?:(\d{1,10})|[xX]([0-9a-fA-F]{1,8}));|[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]|<\/?([A-Za-z_][\w.-]*):|xmlns:([A-Za-z_][\w.-]*)\s*=/g;

// A reference right after another, read from its start.
const followingReference = /&#(?:(\d{1,10})|[xX]([0-9a-fA-F]{1,8}));/y;

function referenceValue(decimal: string | undefined, hex: string | undefined): number {
  return decimal !== undefined ? Number(decimal) : parseInt(hex ?? '', 16);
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

export function cleanTallyReply(reply: string): string {
  const used = new Set<string>();
  const declared = new Set<string>(['xml', 'xmlns']);
  // The end of a reference that was joined with the one before it.
  let joinedUntil = -1;
  const cleaned = reply.replace(
    cleaningPattern,
    (match: string, decimal: string | undefined, hex: string | undefined, prefix: string | undefined, declaration: string | undefined, offset: number) => {
      if (prefix !== undefined) {
        used.add(prefix);
        return match;
      }
      if (declaration !== undefined) {
        declared.add(declaration);
        return match;
      }
      if (match.charCodeAt(0) !== 0x26) return '';
      if (offset < joinedUntil) return '';
      const value = referenceValue(decimal, hex);
      if (value >= highFirst && value <= highLast) {
        followingReference.lastIndex = offset + match.length;
        const next = followingReference.exec(reply);
        const low = next ? referenceValue(next[1], next[2]) : -1;
        if (next && low >= lowFirst && low <= lowLast) {
          joinedUntil = followingReference.lastIndex;
          return String.fromCodePoint((value - highFirst) * 1024 + (low - lowFirst) + 65536);
        }
        return '';
      }
      return isXmlCharacter(value) ? match : '';
    },
  );
  const undeclared = [...used].filter((prefix) => !declared.has(prefix));
  if (undeclared.length === 0) return cleaned;
  const at = firstElementNameEnd(cleaned);
  if (at < 0) return cleaned;
  const declarations = undeclared.map((prefix) => ` xmlns:${prefix}="Tally${prefix}"`).join('');
  return cleaned.slice(0, at) + declarations + cleaned.slice(at);
}
