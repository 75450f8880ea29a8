// A long table is rendered as a header and groups of rows, the plain groups straight from
// their cells: every row must come out as the Markdown parser draws the whole table.
import { afterEach, describe, expect, it } from 'vitest';
import { render, unmountAll } from '../testing/render';
import MarkdownText, { parsedMarkdown } from './markdown-renderer';

afterEach(unmountAll);

const rowsOf = (table: Element | null) => Array.from(table?.querySelectorAll('tr') ?? [], (row) => row.outerHTML);

async function bothWays(text: string) {
  const ours = await render(<MarkdownText text={text} />);
  const parsed = await render(<>{parsedMarkdown(text)}</>);
  return { ours: ours.container.querySelector('table'), parsed: parsed.container.querySelector('table') };
}

const header = '| # | Ledger | Note | Balance |\n| ---: | :--- | :-: | --- |';
const plainRows = [
  '| 1 | Cash | Opening (April) | -1,234.50 |',
  '| 2 | Sundry Debtors | 01-04-2025 | ₹ 12,345.00 |',
  '| 3 | 現金 | 10% on 5/4 | 0 |',
  '| 4 |   spaced   out   | tab\there | 7 |',
  '| 5 | \u00a0kept\u00a0 | | 8 |',
  '| 6 | fewer |',
  '| 7 | more | cells | than | the header |',
  '| 8 | no closing pipe | x | 9',
  '|   |   |   |   |',
  '| 10 | # not a heading | - not a list | 1. not a list |',
];
const syntaxRows = ['| 11 | **bold** | `code` | [link](https://example.com) |', '| 12 | a \\| b | &amp; | $x^2$ |', '| 13 | www.example.com | mail@example.com | _under_ |', '| 14 | <b>html</b> | ~~gone~~ | ![img](x.png) |'];

describe('a long table, group by group', () => {
  it.each([
    ['plain rows only', [...plainRows, ...plainRows, ...plainRows]],
    ['rows with inline syntax among plain ones', [...plainRows, ...syntaxRows, ...plainRows]],
    ['one group', plainRows.slice(0, 5)],
  ])('%s come out as the parser draws them', async (_, rows) => {
    const text = `Before.\n\n${header}\n${rows.join('\n')}\n\nAfter.`;
    const { ours, parsed } = await bothWays(text);
    expect(rowsOf(ours).length).toBe(rows.length + 1);
    expect(rowsOf(ours)).toEqual(rowsOf(parsed));
  });

  it('a table past one group lays out by column widths taken from its text', async () => {
    const rows = Array.from({ length: 25 }, (_, index) => `| ${index + 1} | Ledger ${index + 1} of the North Region | ${index % 2 ? 'Paid in cash for the rent of the office in April' : 'x'} | ${(index * 1234.5).toFixed(2)} |`);
    const long = await render(<MarkdownText text={`${header}\n${rows.join('\n')}`} />);
    const table = long.container.querySelector('table')!;
    expect(table.className).toContain('table-fixed');
    expect(Array.from(table.querySelectorAll('col'), (col) => col.style.width)).toEqual(['calc(4ch + 1rem)', '40%', '60%', 'calc(8ch + 1rem)']);
    expect(table.style.minWidth).toBe('calc(36ch + 4rem)');
    expect(table.querySelectorAll('tbody')).toHaveLength(3);
    const short = await render(<MarkdownText text={`${header}\n${rows.slice(0, 3).join('\n')}`} />);
    expect(short.container.querySelector('table')!.className).not.toContain('table-fixed');
    expect(short.container.querySelector('col')).toBeNull();
  });
});
