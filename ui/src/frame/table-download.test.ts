import { afterEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { downloadTable, tableCells, tableToCsv, tableToMarkdown } from './table-download';

describe('table downloads', () => {
  // Each cell as it stands in the answer, then as CSV and as Markdown write it.
  const cells: [string, string, string, string][] = [
    ['plain', 'Cash', 'Cash', 'Cash'],
    ['comma', 'a, b', '"a, b"', 'a, b'],
    ['quote', 'the "best"', '"the ""best"""', 'the "best"'],
    ['line break', 'one\ntwo', '"one\ntwo"', 'one<br>two'],
    ['pipe', 'a|b', 'a|b', 'a\\|b'],
    ['backslash', 'C:\\books', 'C:\\books', 'C:\\\\books'],
    ['formula', '=SUM(A1:A9)', "'=SUM(A1:A9)", '=SUM(A1:A9)'],
    ['formula with a comma', '=HYPERLINK("x",1)', '"\'=HYPERLINK(""x"",1)"', '=HYPERLINK("x",1)'],
    ['at sign', '@cmd', "'@cmd", '@cmd'],
    ['plus text', '+91 text', "'+91 text", '+91 text'],
    ['negative number', '-1,234.50', '"-1,234.50"', '-1,234.50'],
    ['negative plain number', '-42.5', '-42.5', '-42.5'],
    ['surrounding blanks', '  Bank  ', 'Bank', 'Bank'],
  ];
  it.each(cells)('%s', (_, cell, csv, markdown) => {
    expect(tableToCsv({ header: [], rows: [[cell]] })).toBe(`\uFEFF${csv}`);
    expect(tableToMarkdown({ header: ['Cell'], rows: [[cell]] })).toBe(`| Cell |\n| --- |\n| ${markdown} |`);
  });

  it('CSV: the header first, rows joined by line feeds, the byte-order mark in front', () => {
    expect(tableToCsv({ header: ['Ledger', 'Amount'], rows: [['Cash', '10'], ['Bank', '20']] })).toBe('\uFEFFLedger,Amount\nCash,10\nBank,20');
  });

  it('Markdown: a short row is filled with empty cells; no header gives an empty file', () => {
    expect(tableToMarkdown({ header: ['A', 'B', 'C'], rows: [['1']] })).toBe('| A | B | C |\n| --- | --- | --- |\n| 1 |  |  |');
    expect(tableToMarkdown({ header: [], rows: [['1']] })).toBe('');
  });

  it('reads a rendered table, line breaks in cells kept', () => {
    const host = document.createElement('div');
    host.innerHTML = '<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>x<br>y</td><td><strong>a, b</strong></td></tr></tbody></table>';
    expect(tableCells(host.querySelector('table')!)).toEqual({ header: ['A', 'B'], rows: [['x\ny', 'a, b']] });
  });

  describe('through the save dialog', () => {
    let bridge: FakeBridge;
    afterEach(() => bridge.uninstall());
    const table = () => {
      const host = document.createElement('div');
      host.innerHTML = '<table><thead><tr><th>A</th></tr></thead><tbody><tr><td>a|b</td></tr></tbody></table>';
      return host.querySelector('table')!;
    };

    it('asks with "table" and the format, then writes the file', async () => {
      bridge = new FakeBridge().install();
      bridge.answer('plugin:dialog|save', '/home/me/table.md').answer('write_text_file', null);
      await downloadTable(table(), 'md');
      expect(bridge.callsOf('plugin:dialog|save')).toEqual([{ options: { defaultPath: 'table.md', filters: [{ name: 'Markdown', extensions: ['md'] }] } }]);
      expect(bridge.callsOf('write_text_file')).toEqual([{ destPath: '/home/me/table.md', contents: '| A |\n| --- |\n| a\\|b |' }]);
    });

    it('writes nothing when the dialog is cancelled', async () => {
      bridge = new FakeBridge().install();
      bridge.answer('plugin:dialog|save', null);
      await downloadTable(table(), 'csv');
      expect(bridge.callsOf('plugin:dialog|save')[0]).toEqual({ options: { defaultPath: 'table.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] } });
      expect(bridge.callsOf('write_text_file')).toEqual([]);
    });
  });
});
