// Reads the rows of a TallyPrime collection export with a streaming XML reader that behaves
// the same in Node and in the page: only the first COLLECTION's direct children of one tag
// are kept, each as a small tree, and each is handed to `readRow` as it closes, so a reply of
// tens of megabytes never becomes a document tree. The first STATUS text and the first
// LINEERROR text anywhere are noted on the way, with whether a COLLECTION came at all and the
// text of a bare RESPONSE root (TallyPrime's refusal of a request it cannot serve).
import { SaxesParser, type SaxesTagPlain } from 'saxes';

export interface XmlNode {
  name: string;
  attributes: Record<string, string>;
  text: string;
  children: XmlNode[];
}

export interface CollectionRows<T> {
  rows: T[];
  status: string | null;
  lineError: string | null;
  // A COLLECTION element came (empty or not): the answer is the collection export asked for.
  collection: boolean;
  // The text of the root element when it is RESPONSE, else null.
  response: string | null;
}

// A parse failure with the reader's line and column (both from 1).
export class XmlReadError extends Error {
  constructor(
    readonly reason: string,
    readonly line: number,
    readonly column: number,
  ) {
    super(`${reason} (line ${line} at column ${column})`);
  }
}

function nodeOf(tag: SaxesTagPlain): XmlNode {
  return { name: tag.name, attributes: tag.attributes, text: '', children: [] };
}

// `write` hands the document to the reader in pieces (one call of `feed` per piece).
export function readCollectionRows<T>(xml: string | ((feed: (piece: string) => void) => void), rowTag: string, readRow: (row: XmlNode) => T): CollectionRows<T> {
  // Prefixed names ("UDF:NAME") are kept as written; the cleaning declared their prefixes.
  const parser = new SaxesParser({ xmlns: false, position: true });
  const rows: T[] = [];
  let status: string | null = null;
  let lineError: string | null = null;
  let response: string | null = null;
  let collection = false;
  // Depth of the open element; the COLLECTION's depth once found (-1 before, -2 after it closed).
  let depth = 0;
  let collectionDepth = -1;
  // The row being built: its open elements, innermost last.
  const open: XmlNode[] = [];
  // Text of a STATUS or LINEERROR element being read.
  let noted: { name: 'STATUS' | 'LINEERROR'; depth: number; text: string } | null = null;

  parser.on('opentag', (tag) => {
    depth += 1;
    if (open.length > 0) {
      const node = nodeOf(tag);
      open[open.length - 1].children.push(node);
      open.push(node);
    } else if (collectionDepth > 0 && depth === collectionDepth + 1 && tag.name === rowTag) {
      open.push(nodeOf(tag));
    } else if (collectionDepth === -1 && tag.name === 'COLLECTION') {
      collectionDepth = depth;
      collection = true;
    }
    if (depth === 1 && tag.name === 'RESPONSE') response = '';
    if (noted === null && ((tag.name === 'STATUS' && status === null) || (tag.name === 'LINEERROR' && lineError === null))) {
      noted = { name: tag.name, depth, text: '' };
    }
  });
  parser.on('text', (text) => {
    if (open.length > 0) open[open.length - 1].text += text;
    if (response !== null && depth === 1) response += text;
    if (noted !== null) noted.text += text;
  });
  parser.on('cdata', (text) => {
    if (open.length > 0) open[open.length - 1].text += text;
    if (response !== null && depth === 1) response += text;
    if (noted !== null) noted.text += text;
  });
  parser.on('closetag', () => {
    if (noted !== null && noted.depth === depth) {
      if (noted.name === 'STATUS') status = noted.text.trim();
      else lineError = noted.text;
      noted = null;
    }
    if (open.length > 0) {
      const node = open.pop() as XmlNode;
      if (open.length === 0) rows.push(readRow(node));
    } else if (depth === collectionDepth) {
      collectionDepth = -2;
    }
    depth -= 1;
  });
  try {
    if (typeof xml === 'string') parser.write(xml);
    else xml((piece) => parser.write(piece));
    parser.close();
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure);
    // The reader puts "line:column: " in front of its message.
    const reason = message.replace(/^[^:]*?\d+:\d+:\s*/, '').replace(/\s+/g, ' ').trim();
    throw new XmlReadError(reason, parser.line, parser.column);
  }
  return { rows, status, lineError, collection, response: response === null ? null : (response as string).trim() };
}

// The trimmed text of the first direct child named `name`, else "".
export function childText(node: XmlNode, name: string): string {
  for (const child of node.children) if (child.name === name) return child.text.trim();
  return '';
}

export function childNode(node: XmlNode, name: string): XmlNode | null {
  for (const child of node.children) if (child.name === name) return child;
  return null;
}

export function childNodes(node: XmlNode, name: string): XmlNode[] {
  return node.children.filter((child) => child.name === name);
}
