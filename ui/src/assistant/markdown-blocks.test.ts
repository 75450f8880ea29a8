import { describe, expect, it } from 'vitest';
import { markdownBlocks, rowGroups, tableOfBlock } from './markdown-blocks';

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
