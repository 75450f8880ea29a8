// The assistant's export of a year of vouchers on the product's own road: `zorvane serve`
// with the TallyPrime double serving a generated company of 50,000 vouchers over FY 2024-25,
// the platform double's scripted model asking for export_tally_data (all vouchers), and
// Debian's Chromium clicking "Allow" on its card; the save dialog answers a file in a fresh
// folder.
//
// Printed per run: the time from the click on "Allow" to the export card, the rows and bytes
// of the file, and the bytes of the tool result the model received. Target: the model's
// result stays under 2 KB, whatever the size of the file.
//
// Run after the Release build:
//   node bench/ui/export_bench.mjs [--vouchers 50000] [--runs 3]
//     [--zorvane P] [--fake-tally P] [--fake-platform P]
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { ms, report } from './report.mjs';

const options = benchOptions({ vouchers: '50000', runs: '3' });
const programs = benchPrograms(options);
const company = 'Generated Company';
const folder = mkdtempSync(join(tmpdir(), 'zorvane-export-bench-'));
const destination = join(folder, 'all_vouchers.csv');
const wait = { timeout: 1_800_000 };
const bytes = (value) => `${value} B`;

const ui = await startUi({
  ...programs,
  signedIn: true,
  settings: { tallyCompany: company },
  tallyArgs: ['--generate-ledgers', '200', '--generate-vouchers', options.vouchers, '--months', '12'],
  env: { ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(destination) },
});
try {
  const page = await ui.open('/chat');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  const box = page.getByRole('textbox');
  const toCard = [];
  const resultBytes = [];
  let rows = 0;
  for (let run = 1; run <= Number(options.runs); run += 1) {
    const call = { delta: { tool_calls: [{ index: 0, id: `call_${run}`, type: 'function', function: { name: 'export_tally_data', arguments: JSON.stringify({ dataType: 'all_vouchers', financialYear: 'FY 2024-25' }) } }] }, finish: 'tool_calls' };
    await ui.platform.control('model-script', { answers: [{ stream: [call] }, { stream: [{ delta: { content: `Export ${run} ready.` } }, { finish: 'stop' }] }] });
    await box.fill(`Export every voucher of FY 2024-25 (${run})`);
    await box.press('Enter');
    const approval = page.locator('section[aria-label="Approval: Export Tally data"]');
    await approval.waitFor(wait);
    const before = await page.locator('[data-testid="export-card"]').count();
    const started = performance.now();
    await approval.getByRole('button', { name: 'Allow', exact: true }).click();
    await page.locator('[data-testid="export-card"]').nth(before).waitFor(wait);
    toCard.push(performance.now() - started);
    await page.getByText(`Export ${run} ready.`).waitFor(wait);
    await page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);
    const [request] = (await ui.platform.requests('model-text')).slice(-1);
    const result = JSON.parse(request.body).messages.filter((message) => message.role === 'tool').at(-1);
    const content = typeof result.content === 'string' ? result.content : JSON.stringify(result.content);
    resultBytes.push(Buffer.byteLength(content));
    rows = JSON.parse(content).rowCount ?? rows;
  }
  report(`export_tally_data of ${options.vouchers} generated vouchers (${options.runs} runs, load ${(await import('node:os')).loadavg()[0].toFixed(1)})`, [
    ['"Allow" to the export card', toCard, ms],
    ['rows in the file', rows, String],
    ['file size', statSync(destination).size, bytes],
    ["the model's tool result", resultBytes, bytes],
  ]);
  if (Math.max(...resultBytes) >= 2048) {
    console.error(`the model's result is ${Math.max(...resultBytes)} bytes, over 2 KB`);
    process.exitCode = 1;
  }
} finally {
  await ui.stop();
  rmSync(folder, { recursive: true, force: true });
}
