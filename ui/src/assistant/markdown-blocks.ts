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
