// Voucher lists in the chat through `zorvane serve` in headless Chromium, signed in, with
// the TallyPrime double (the posting company with 260 Office Supplies payments from ICICI
// Bank in May and June 2024) and the platform double's scripted model:
// - a ledger's May vouchers go back to the model with the request to render them all;
// - the Indirect Expenses of FY 2024-25 (261 vouchers) open in the side panel with their
//   total and period, a receipt on the two linked vouchers (one link written with a dashed
//   date), and only the counts go to the model; "Download CSV" writes the list with the
//   formula narration as text; the handle widens the panel and stores the width; the card
//   opens the closed panel again, and after a reload reads the list again
//   (voucher-table.png);
// - the expenses without receipt leave out the voucher linked by its compact key.
//
//   node ui-voucher-table.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { callTool, lastToolOutput as heardLast, modelAnswer as answer, startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-voucher-table.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const formula = '=HYPERLINK("http://example.test","x")';

// The posting company with Office Supplies and its 260 payments OS-1 … OS-260 of 100 + n.
function officeSuppliesFixture(folder) {
  const source = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');
  const fixture = JSON.parse(readFileSync(source, 'utf8'));
  const company = fixture.companies[0];
  company.ledgers.push({ name: 'Office Supplies', parent: 'Indirect Expenses' });
  for (let n = 1; n <= 260; n += 1) {
    const date = n <= 130 ? `202405${String(((n - 1) % 31) + 1).padStart(2, '0')}` : `202406${String(((n - 1) % 30) + 1).padStart(2, '0')}`;
    company.vouchers.push({
      voucher_type_name: 'Payment',
      date,
      voucher_number: `OS-${n}`,
      narration: n === 7 ? formula : `Stationery ${n}`,
      entries: [
        { ledger_name: 'Office Supplies', amount: `-${100 + n}.00` },
        { ledger_name: 'ICICI Bank', amount: `${100 + n}.00` },
      ],
    });
  }
  mkdirSync(folder, { recursive: true });
  const path = join(folder, 'voucher_table_company.json');
  writeFileSync(path, JSON.stringify(fixture));
  return path;
}

const downloads = join(tmpdir(), `zorvane-voucher-table-${process.pid}`);
mkdirSync(downloads, { recursive: true });
const csvPath = join(downloads, 'vouchers.csv');
const ui = await startUi({
  zorvane,
  fakeTally,
  fakePlatform,
  signedIn: true,
  tallyFixture: officeSuppliesFixture(join(dirname(zorvane), 'e2e-artifacts')),
  settings: { tallyCompany: 'ACME Traders' },
  env: { ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(csvPath) },
});
const script = (...answers) => ui.platform.control('model-script', { answers });
const lastToolOutput = () => heardLast(ui.platform);
const invoke = async (cmd, args) => {
  const result = await ui.invoke(cmd, args);
  if (!result.ok) fail(`${cmd}: ${result.error}`);
  return result.value;
};

try {
  // Receipts: OS-3 linked under its key with a dashed date, OS-4 under the compact one.
  const receipt = await invoke('document_import_bytes', { company: 'ACME Traders', filename: 'receipt.txt', mediaType: 'text/plain', dataBase64: Buffer.from('a receipt').toString('base64'), source: 'e2e' });
  for (const key of ['2024-05-03|Payment|OS-3', '20240504|Payment|OS-4']) {
    await invoke('document_link', { documentId: receipt.id, targetType: 'voucher', targetId: key, targetLabel: key, linkMethod: 'manual', confidence: null });
  }

  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  const turnEnded = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);
  const ask = async (question, input, reply) => {
    await script(callTool(`call_${Date.now()}`, 'query_vouchers', input), answer(reply));
    await box.fill(question);
    await box.press('Enter');
    await page.getByRole('region', { name: 'Approval: Query vouchers' }).waitFor(wait);
    await page.getByRole('button', { name: 'Allow', exact: true }).click();
    await page.getByText(reply).waitFor(wait);
    await turnEnded();
  };

  // 1. A named ledger's May: a short list, back to the model.
  await ask('HDFC Bank in May 2024?', { ledger: 'HDFC Bank', from: '20240501', to: '20240531' }, 'Here is HDFC Bank for May.');
  await page.waitForURL((url) => /^\/chat\/[0-9a-f-]{36}$/.test(url.pathname), wait);
  const chatId = new URL(page.url()).pathname.slice('/chat/'.length);
  equal(await page.getByRole('region', { name: 'Tool: Query vouchers' }).count(), 1, 'a short list shows its step card');
  const short = await lastToolOutput();
  check(Array.isArray(short.vouchers) && short.vouchers.length === short.count && short.count > 0, `the model gets the vouchers (${short.count})`);
  check(short.message.startsWith('Render every voucher as a markdown table (do not truncate).'), 'and the request to render them all');
  equal(await page.locator('[data-testid="voucher-table-panel"]').count(), 0, 'no panel opens');

  // 2. The Indirect Expenses of the year: the panel.
  await ask('Indirect expenses this year?', { groups: ['Indirect Expenses'], financialYear: 'FY 2024-25' }, 'The list is in the panel.');
  equal(await page.getByRole('region', { name: 'Tool: Query vouchers' }).count(), 1, 'the panel list shows no step card');
  const panel = page.locator('[data-testid="voucher-table-panel"]');
  await panel.waitFor(wait);
  equal(await panel.getByTestId('voucher-table-summary').textContent(), '261 vouchers · 84,930.00 · 01/04/2024 – 31/03/2025', 'the panel: count, total and period');
  const receipts = await panel.locator('[data-testid="voucher-row"]').evaluateAll((rows) => rows.filter((row) => row.cells[6].textContent === 'Yes').map((row) => row.cells[1].textContent));
  equal(receipts.sort(), ['Payment OS-3', 'Payment OS-4'], '"Receipt" "Yes" on OS-3 and OS-4 only');
  const card = page.locator('[data-testid="voucher-table-card"]').last();
  check((await card.textContent()).endsWith('261 vouchers · 84,930.00 · Click to open table'), `the card (${await card.textContent()})`);
  const inPanel = await lastToolOutput();
  equal([inPanel.shownInPanel, inPanel.count, 'vouchers' in inPanel], [true, 261, false], 'the model gets shownInPanel and the counts, no vouchers');
  check(inPanel.message.startsWith('Opened 261 vouchers in the right-side panel. '), 'and "Opened 261 vouchers in the right-side panel. …"');

  // The CSV.
  await panel.getByRole('button', { name: 'Download CSV' }).click();
  await waitUntil(() => existsSync(csvPath), 30000, 'the downloaded CSV');
  const csv = readFileSync(csvPath, 'utf8');
  check(csv.startsWith('\uFEFFDate,Voucher type,Voucher number,Ledger,Party,Counterparty,Amount,Dr/Cr,Narration,Receipt attached\n'), 'the CSV starts with the byte-order mark and the header');
  const lines = csv.slice(1).split('\n');
  equal([lines.length, lines.at(-1)], [263, ''], 'a header and 261 lines, each ended by a line feed');
  check(csv.includes(`"'${formula.replaceAll('"', '""')}"`), 'the formula narration is written as text');

  // The handle.
  const handle = page.getByRole('separator', { name: 'Resize voucher table panel' });
  const widthOf = () => page.locator('[data-testid="side-panel"]').evaluate((element) => element.getBoundingClientRect().width);
  const before = await widthOf();
  await handle.focus();
  await page.keyboard.press('ArrowLeft');
  equal(Math.round(await widthOf()), Math.round(before + 24), 'ArrowLeft widens the panel by 24 pixels');
  equal(await page.evaluate(() => localStorage.getItem('Vorlan.queryVouchersPanelWidth')), String(Math.round(before + 24)), 'and stores the width');

  // Closed, then opened again from its card.
  await panel.getByRole('button', { name: 'Close panel' }).click();
  await panel.waitFor({ state: 'detached', ...wait });
  await card.click();
  await panel.waitFor(wait);
  check(true, 'the card opens the table again');
  await ui.screenshot('voucher-table');

  // 3. After a reload the stored card reads the list again.
  // A reload forgets the tables kept in memory; the stored card holds only the settings.
  await ui.open(`/chat/${chatId}`);
  const stored = page.locator('[data-testid="voucher-table-card"]').last();
  await stored.waitFor(wait);
  await stored.click();
  await panel.waitFor(wait);
  equal(await panel.getByTestId('voucher-table-summary').textContent(), '261 vouchers · 84,930.00 · 01/04/2024 – 31/03/2025', 'the stored card reads the list again');

  // 4. Expenses without receipt.
  await ask('Which expenses lack a receipt?', { unattachedOnly: true, financialYear: 'FY 2024-25' }, 'These have no receipt.');
  const title = await panel.locator('h2').textContent();
  check(title.endsWith(' (no receipt)'), `the title says "(no receipt)" (${title})`);
  const numbers = await panel.locator('[data-testid="voucher-row"]').evaluateAll((rows) => rows.map((row) => row.cells[1].textContent));
  check(!numbers.includes('Payment OS-4') && numbers.includes('Payment OS-5'), 'OS-4, linked by its compact key, is left out');

  ui.checkClean('voucher-table');
} finally {
  await ui.stop();
}
