import { describe, expect, it } from 'vitest';
import { columnAligns, columnSteps, columnWidths, markdownBlocks, plainRowCells, rowCells, rowGroups, shownLength, tableOfBlock } from './markdown-blocks';

describe('markdownBlocks', () => {
  it.each([
    ['paragraphs', 'One.\n\nTwo\nlines.\n\n\nThree.', ['One.', 'Two\nlines.', 'Three.']],
    ['a fence keeps its blank lines', 'Before.\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\nAfter.', ['Before.', '```ts\nconst a = 1;\n\nconst b = 2;\n```', 'After.']],
    ['a fence still open keeps the rest', 'Before.\n\n~~~\ncode\n\nmore', ['Before.', '~~~\ncode\n\nmore']],
    ['display math keeps its blank lines', '$$\na\n\nb\n$$\n\nNext.', ['$$\na\n\nb\n$$', 'Next.']],
    ['math on one line closes itself', '$$ x^2 $$\n\nNext.', ['$$ x^2 $$', 'Next.']],
    ["a list item's indented paragraph stays with it", '- item\n\n  more of it\n- other\n\nAfter.', ['- item\n\n  more of it\n- other', 'After.']],
    ['a table is one block', 'Intro:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd.', ['Intro:', '| a | b |\n|---|---|\n| 1 | 2 |', 'End.']],
    ['nothing', '', []],
  ])('%s', (_, text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
  });

  it('joining the blocks gives back every line of text', () => {
    const text = '# Title\n\nSome *text*.\n\n| x |\n|:-:|\n| 1 |\n\n```\ncode\n```';
    expect(markdownBlocks(text).join('\n\n')).toBe(text);
  });
});

describe('tableOfBlock', () => {
  it('finds the table with what stands around it', () => {
    expect(tableOfBlock('Totals:\n| a | b |\n| :-- | --: |\n| 1 | 2 |\n| 3 | 4 |\nDone.')).toEqual({
      before: 'Totals:',
      header: '| a | b |\n| :-- | --: |',
      rows: ['| 1 | 2 |', '| 3 | 4 |'],
      after: 'Done.',
    });
  });

  it.each(['Just text | with a bar.', 'a | b\nnot a delimiter', '```\n| a |\n```'])('no table in %j', (block) => {
    expect(tableOfBlock(block)).toBeNull();
  });

  it('groups rows, the last group growing', () => {
    const rows = Array.from({ length: 85 }, (_, index) => `| ${index} |`);
    const groups = rowGroups(rows);
    expect(groups.map((group) => group.length)).toEqual([...Array(8).fill(10), 5]);
    expect(groups.flat()).toEqual(rows);
    expect(rowGroups([])).toEqual([[]]);
  });
});

describe('column widths of a long table', () => {
  it.each([
    ['outer pipes', '| a | b |', ['a', 'b']],
    ['no outer pipes', 'a | b', ['a', 'b']],
    ['an escaped pipe stays in its cell', '| a \\| b | c |', ['a \\| b', 'c']],
    ['a pipe in code still splits, as the table syntax does', '| `x | y` | z |', ['`x', 'y`', 'z']],
    ['an empty cell', '| | b |', ['', 'b']],
    ['a row still arriving', '| 12 | Ledg', ['12', 'Ledg']],
  ])('cells: %s', (_, line, cells) => {
    expect(rowCells(line)).toEqual(cells);
  });

  it.each([
    ['plain text', 'Sundry Debtors', 14],
    ['empty', '', 0],
    ['a link shows its text only', '[Ledger](https://example.com/a/long/address)', 6],
    ['emphasis and code marks take no room', '**Total** `x`', 7],
    ['wide characters count twice', '現金', 4],
  ])('shown length: %s', (_, cell, length) => {
    expect(shownLength(cell)).toBe(length);
  });

  const header = '| # | Ledger | Narration |\n| ---: | --- | --- |';
  it.each([
    ['figures: the widest rounded up to a step', ['| 1 |', '| 120 |'], { ch: 4, shared: false }],
    ['one long word: capped, not shared', ['| Sundry-Debtors-and-Creditors-of-the-North-Region |'], { ch: columnSteps[columnSteps.length - 1], shared: false }],
    ['short texts: their own width', ['| Credit Note |', '| Sales |'], { ch: 12, shared: false }],
    ['longer texts: a share', ['| Acme Retail Private Limited |'], { ch: 32, shared: true }],
    ['a narration: a share that weighs more, capped', [`| ${'word '.repeat(30)}|`], { ch: 64, shared: true }],
    ['a long header over short cells: its own width', ['| 1 |'], { ch: 8, shared: false }, '| Balance |'],
  ])('a column of %s', (_, rows, width, head = '| a |') => {
    expect(columnWidths(`${head}\n| --- |`, rows)).toEqual([width]);
  });

  it('rows arriving one by one change the widths only a few times', () => {
    const rows = Array.from({ length: 300 }, (_, index) => `| ${index + 1} | Ledger ${index + 1} | ${((index + 1) * 1234.5).toFixed(2)} |`);
    const seen = new Set(rows.map((_, at) => JSON.stringify(columnWidths(header, rows.slice(0, at + 1)))));
    expect(seen.size).toBeLessThanOrEqual(3);
  });

  it('a row with fewer cells than the header leaves the other columns as they were', () => {
    expect(columnWidths(header, ['| 1 |'])).toEqual(columnWidths(header, []));
  });
});

describe('rows drawn without the parser', () => {
  it.each([
    ['figures and names', '| 12 | Sundry Debtors | -1,234.50 |', ['12', 'Sundry Debtors', '-1,234.50']],
    ['a row still arriving', '| 12 | Ledg', ['12', 'Ledg']],
    ['spaces and tabs trimmed, other spaces kept', '|\t a  b \t| \u00a0c |  ', ['a  b', '\u00a0c']],
    ['an empty cell', '| 1 |  |', ['1', '']],
  ])('plain: %s', (_, line, cells) => {
    expect(plainRowCells(line)).toEqual(cells);
  });

  it.each([
    ['emphasis', '| **a** |'],
    ['code', '| `a` |'],
    ['an escape', '| a \\| b |'],
    ['a link', '| [a](https://x.test) |'],
    ['an address the parser links', '| see www.example.com |'],
    ['an e-mail address', '| a@b.test |'],
    ['a character reference', '| &amp; |'],
    ['HTML', '| <b>a</b> |'],
    ['math', '| $x$ |'],
    ['strike-through', '| ~a~ |'],
    ['no leading pipe', 'a | b'],
    ['nothing after the pipe yet', '|  '],
    ['a line like a delimiter row', '| --- | :-: |'],
  ])('parsed: %s', (_, line) => {
    expect(plainRowCells(line)).toBeNull();
  });

  it('alignments come from the delimiter row', () => {
    expect(columnAligns('| a | b | c | d |\n| :-- | --: | :-: | --- |')).toEqual(['left', 'right', 'center', null]);
  });
});
