// A 10,000-row table of an answer saved as CSV and as Markdown: reading the rendered table,
// building the text, and the write through the fake bridge (the dialog answered at once).
//   npm --prefix ui run bench
import { afterAll, bench, describe } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { downloadTable } from './table-download';

const bridge = new FakeBridge().install();
bridge.answer('plugin:dialog|save', (args: { options: { defaultPath: string } }) => `/tmp/${args.options.defaultPath}`);
let written = 0;
bridge.answer('write_text_file', (args: { contents: string }) => {
  written = args.contents.length;
  return null;
});

const host = document.createElement('div');
const rows = Array.from({ length: 10_000 }, (_, row) => `<tr><td>2025-04-${String((row % 28) + 1).padStart(2, '0')}</td><td>Payment</td><td>${row}</td><td>Ledger ${row % 300}, Mumbai</td><td>-${(row * 12.5).toFixed(2)}</td><td>Paid "in full"</td></tr>`).join('');
host.innerHTML = `<table><thead><tr><th>Date</th><th>Type</th><th>No.</th><th>Ledger</th><th>Amount</th><th>Narration</th></tr></thead><tbody>${rows}</tbody></table>`;
const table = host.querySelector('table')!;

afterAll(() => {
  console.log(`last file written: ${(written / 1024).toFixed(0)} KiB of text`);
  bridge.uninstall();
});

describe('table download, 10,000 rows', () => {
  bench('as CSV', () => downloadTable(table, 'csv'), { iterations: 2, time: 0, warmupIterations: 0, warmupTime: 0 });
  bench('as Markdown', () => downloadTable(table, 'md'), { iterations: 2, time: 0, warmupIterations: 0, warmupTime: 0 });
});
