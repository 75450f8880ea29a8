// A table of an answer saved as a file: the user picks the place in the save dialog, the
// back end writes the text. CSV opens in a spreadsheet, so a cell that would start a formula
// there is written as text; Markdown keeps a cell's line breaks as "<br>" so a row stays one
// line.
import { invokeCommand } from './bridge';

export interface TableCells {
  header: string[];
  rows: string[][];
}

export type TableFormat = 'csv' | 'md';

// A cell's text with its line breaks (<br>) kept.
function cellText(cell: Element): string {
  let text = '';
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) text += node.textContent ?? '';
    else if (node.nodeName === 'BR') text += '\n';
    else node.childNodes.forEach(walk);
  };
  walk(cell);
  return text;
}

export function tableCells(table: HTMLTableElement): TableCells {
  const rowCells = (row: Element) => Array.from(row.children).filter((cell) => cell.tagName === 'TH' || cell.tagName === 'TD').map(cellText);
  const headerRow = table.tHead?.rows[0];
  const bodyRows = Array.from(table.tBodies).flatMap((body) => Array.from(body.rows));
  return { header: headerRow ? rowCells(headerRow) : [], rows: bodyRows.map(rowCells) };
}

const plainNumber = /^[+-]?(?:\d[\d,]*(?:\.\d+)?|\.\d+)(?:[eE][+-]?\d+)?$/;
const formulaStart = /^[=+\-@\t\r]/;

// One cell of a CSV line: trimmed, a formula start written as text, quoted when it holds a
// double quote, a comma or a line break.
export function csvCell(raw: string): string {
  let cell = raw.trim();
  if (formulaStart.test(cell) && !plainNumber.test(cell)) cell = `'${cell}`;
  if (cell.includes('"')) return `"${cell.replaceAll('"', '""')}"`;
  if (/[,\n\r]/.test(cell)) return `"${cell}"`;
  return cell;
}

export function tableToCsv({ header, rows }: TableCells): string {
  const lines = [...(header.length > 0 ? [header] : []), ...rows].map((cells) => cells.map(csvCell).join(','));
  return `\uFEFF${lines.join('\n')}`;
}

function markdownCell(raw: string): string {
  return raw.trim().replaceAll('\\', '\\\\').replaceAll('|', '\\|').replace(/\r?\n/g, '<br>');
}

export function tableToMarkdown({ header, rows }: TableCells): string {
  if (header.length === 0) return '';
  const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
  const width = header.length;
  const filled = (cells: string[]) => [...cells, ...Array(Math.max(0, width - cells.length)).fill('')].map(markdownCell);
  return [line(header.map(markdownCell)), line(header.map(() => '---')), ...rows.map((row) => line(filled(row)))].join('\n');
}

// Asks where to save, then writes; nothing is written when the dialog is cancelled. A
// failure is left to the error capture (the application log), not shown.
export async function downloadTable(table: HTMLTableElement, format: TableFormat): Promise<void> {
  const filter = format === 'md' ? { name: 'Markdown', extensions: ['md'] } : { name: 'CSV', extensions: ['csv'] };
  const destPath = await invokeCommand<string | null>('plugin:dialog|save', { options: { defaultPath: `table.${format}`, filters: [filter] } });
  if (!destPath) return;
  const cells = tableCells(table);
  await invokeCommand('write_text_file', { destPath, contents: format === 'md' ? tableToMarkdown(cells) : tableToCsv(cells) });
}
