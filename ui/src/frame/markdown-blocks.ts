// A Markdown text cut into its top-level blocks, so a streamed answer renders each finished
// block once and only its last block again per fragment. A cut falls on a blank line outside
// fenced code and display math, where the next line does not continue the block above
// (indented: a list item's further paragraph). A long table is cut further into groups of
// rows that each carry the header and delimiter rows, so a growing table renders only its
// last group again.

const fence = /^ {0,3}(`{3,}|~{3,})/;
const mathFence = /^ {0,3}\$\$/;

export function markdownBlocks(text: string): string[] {
  const lines = text.split('\n');
  const blocks: string[] = [];
  let current: string[] = [];
  let openFence: string | null = null;
  let inMath = false;
  for (let at = 0; at < lines.length; at += 1) {
    const line = lines[at]!;
    const fenceMark = fence.exec(line)?.[1];
    if (openFence !== null) {
      if (fenceMark && fenceMark[0] === openFence[0] && fenceMark.length >= openFence.length && line.trim() === fenceMark) openFence = null;
    } else if (!inMath && fenceMark) {
      openFence = fenceMark;
    } else if (mathFence.test(line)) {
      // "$$" opens or closes display math; "$$ x $$" on one line does both.
      const marks = (line.match(/\$\$/g) ?? []).length;
      if (marks % 2 === 1) inMath = !inMath;
    }
    const blank = line.trim() === '';
    if (blank && openFence === null && !inMath && current.length > 0) {
      const next = lines.slice(at + 1).find((candidate) => candidate.trim() !== '');
      if (next === undefined || !/^\s/.test(next)) {
        blocks.push(current.join('\n'));
        current = [];
        continue;
      }
    }
    if (blank && current.length === 0) continue;
    current.push(line);
  }
  if (current.length > 0) blocks.push(current.join('\n'));
  return blocks;
}

const delimiterRow = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

export interface TableBlock {
  before: string;
  header: string;
  rows: string[];
  after: string;
}

// The table of a block (a row of cells, the delimiter row, then rows holding "|"), with what
// stands before and after it in the block; null when the block holds no table.
export function tableOfBlock(block: string): TableBlock | null {
  const lines = block.split('\n');
  const start = lines.findIndex((line, at) => line.includes('|') && at + 1 < lines.length && delimiterRow.test(lines[at + 1]!) && lines[at + 1]!.includes('-'));
  if (start < 0) return null;
  let end = start + 2;
  while (end < lines.length && lines[end]!.includes('|')) end += 1;
  return {
    before: lines.slice(0, start).join('\n'),
    header: `${lines[start]}\n${lines[start + 1]}`,
    rows: lines.slice(start + 2, end),
    after: lines.slice(end).join('\n'),
  };
}

// Small enough that the group a fragment re-parses stays a few milliseconds of work.
export const tableRowGroup = 10;

// The rows in groups of `size`; the last group is the one still growing.
export function rowGroups(rows: string[], size = tableRowGroup): string[][] {
  const groups: string[][] = [];
  for (let at = 0; at < rows.length; at += size) groups.push(rows.slice(at, at + size));
  return groups.length > 0 ? groups : [[]];
}

// The cells of a table row as written: split at each "|" that is not escaped (as the table
// syntax does, inside code spans too), the row's outer pipes dropped.
export function rowCells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|') && !text.endsWith('\\|')) text = text.slice(0, -1);
  const cells: string[] = [];
  let cell = '';
  for (let at = 0; at < text.length; at += 1) {
    const char = text[at]!;
    if (char === '\\' && at + 1 < text.length) {
      cell += char + text[at + 1]!;
      at += 1;
    } else if (char === '|') {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += char;
    }
  }
  cells.push(cell.trim());
  return cells;
}

// East Asian wide and full-width characters take about two widths of a digit.
const wideCharacter = /[\u1100-\u115f\u2e80-\u303e\u3041-\u33ff\u3400-\u4dbf\u4e00-\u9fff\ua960-\ua97f\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]|[\u{20000}-\u{3fffd}]/u;

// About how many digit widths a cell's text takes once rendered: link targets, emphasis and
// code marks and escapes left out, wide characters counted twice.
export function shownLength(cell: string): number {
  const shown = cell
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[*_~`]+/g, '')
    .replace(/\\(.)/g, '$1');
  let length = 0;
  for (const char of shown) length += wideCharacter.test(char) ? 2 : 1;
  return length;
}

// A long table's column widths in digit widths (the CSS unit "ch"): each column's widest cell
// rounded up to the next step, so that while rows stream in the widths change only a few
// times (each change lays out every row again), at most the last step. A column of single
// words (figures, dates, codes) or of short texts takes its width; a column of longer texts
// (names, narrations) takes a share of the rest of the table's width in proportion to its
// width (a longer text weighs more, up to the last shared step), its text wrapping there, and
// never less than `sharedMinimum`. The header counts one more, for its bold.
export const columnSteps = [4, 6, 8, 12, 16, 24, 32, 40];
const sharedSteps = [...columnSteps, 48, 64];
export const sharedMinimum = 12;

const stepFor = (length: number, steps: number[]) => steps.find((step) => step >= length) ?? steps[steps.length - 1]!;

export interface ColumnWidth {
  ch: number;
  shared: boolean;
}

export function columnWidths(header: string, rows: string[]): ColumnWidth[] {
  const widest = rowCells(header.split('\n')[0] ?? '').map((cell) => shownLength(cell) + 1);
  const wraps = widest.map(() => false);
  for (const row of rows) {
    const cells = rowCells(row);
    for (let column = 0; column < widest.length; column += 1) {
      const cell = cells[column] ?? '';
      widest[column] = Math.max(widest[column]!, shownLength(cell));
      if (/[ \t]/.test(cell)) wraps[column] = true;
    }
  }
  return widest.map((length, column) => {
    const shared = wraps[column]! && stepFor(length, columnSteps) > 16;
    return { ch: stepFor(length, shared ? sharedSteps : columnSteps), shared };
  });
}

export type CellAlign = 'left' | 'right' | 'center' | null;

// Each column's alignment, as the table's delimiter row (the header's second line) gives it.
export function columnAligns(header: string): CellAlign[] {
  return rowCells(header.split('\n')[1] ?? '').map((cell) => {
    const left = cell.startsWith(':');
    const right = cell.endsWith(':');
    return left && right ? 'center' : right ? 'right' : left ? 'left' : null;
  });
}

// What the Markdown parser would change in a table row: escapes, code, emphasis, links and
// images, HTML, character references, math and the addresses it turns into links.
const inlineSyntax = /[\\`*_~[\]<>&$@]|www\.|https?:|mailto:|xmpp:/i;
const tableSpace = /^[ \t]+|[ \t]+$/g;

// The cells of a body row that holds no inline syntax, as the table syntax reads them: split
// at each "|", the outer pipes dropped, spaces and tabs around each cell trimmed. Null for a
// row the parser must read (inline syntax, no leading pipe, nothing after it, or a line that
// looks like a delimiter row).
export function plainRowCells(line: string): string[] | null {
  if (!line.startsWith('|') || inlineSyntax.test(line) || delimiterRow.test(line)) return null;
  let text = line.replace(tableSpace, '').slice(1);
  if (text.replace(tableSpace, '') === '') return null;
  if (text.endsWith('|')) text = text.slice(0, -1);
  return text.split('|').map((cell) => cell.replace(tableSpace, ''));
}
