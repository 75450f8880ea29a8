// A new user's first week with the assistant's approvals, through `zorvane serve` in headless
// Chromium, signed in, with the TallyPrime double on Larkspur Textiles (the TDL reference
// company) and the platform double's scripted model and tasks:
// 1. record_journal waits on a card that reads as the journal: the company, "Journal",
//    30-04-2024, the ledgers in Dr and Cr with totals in lakh grouping, the narration; the
//    parameters are behind a closed "Details"; while it waits the composer offers Stop, not
//    the spinner (first-week-journal.png); Cancel writes nothing;
// 2. delete_voucher of PY-0 shows the voucher it removes, read from TallyPrime: its ledgers
//    and amounts (first-week-delete.png); Cancel leaves the voucher in place;
// 3. "Discuss in chat" from a task opens a chat on Larkspur Textiles whose draft names the
//    task by its title, and a second click opens that same chat;
// 4. with the platform's task list failing, "/tasks?task={id}" still shows the task's sheet.
//
//   node ui-first-week-approvals.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-first-week-approvals.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const wait = { timeout: 60000 };
const company = 'Larkspur Textiles';
const organization = { id: 'org-larkspur', name: company, booksSource: 'tally', tallyCompanyGuid: '7a1d0c44-0000-4000-8000-1a4c5f000001', tallyBooksFrom: '2024-04-01' };
const scratch = mkdtempSync(join(tmpdir(), 'zorvane-first-week-'));
const journal = join(scratch, 'journal.jsonl');
const state = join(scratch, 'state.json');
const ui = await startUi({
  zorvane,
  fakeTally,
  fakePlatform,
  signedIn: true,
  tallyFixture: join(root, 'tests', 'fakes', 'fixtures', 'tdl_reference_company.json'),
  tallyArgs: ['--journal', journal, '--state-out', state],
  settings: { tallyCompany: company },
});
const text = (content) => ({ delta: { content } });
let calls = 0;
const toolCall = (name, args) => ({ delta: { tool_calls: [{ index: 0, id: `call_${++calls}`, type: 'function', function: { name, arguments: JSON.stringify(args) } }] }, finish: 'tool_calls' });
const script = (...answers) => ui.platform.control('model-script', { answers });
const imports = () => (existsSync(journal) ? readFileSync(journal, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []).filter((line) => JSON.stringify(line).includes('Import'));
const vouchersOf = () => JSON.parse(readFileSync(state, 'utf8')).companies.find((entry) => entry.name === company).vouchers.map((voucher) => voucher.voucher_number);

try {
  await ui.platform.control('organizations', { organizations: [organization] });
  await ui.platform.control('tasks', { org: organization.id, tasks: [{ id: 'task-globex', type: 'review_document', title: 'Invoice from Globex' }] });

  const page = await ui.open('/chat');
  await page.setViewportSize({ width: 1440, height: 900 });
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  const send = async (message) => {
    await box.fill(message);
    await box.press('Enter');
  };
  const finished = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);

  // 1. A journal as a bookkeeper reads it.
  const lines = [
    { ledger: 'Office Rent', side: 'debit', amount: 150000 },
    { ledger: 'Electricity', side: 'debit', amount: 2500.5 },
    { ledger: 'Canara Current A/c', side: 'credit', amount: 152500.5 },
  ];
  await script({ stream: [toolCall('record_journal', { date: '20240430', narration: 'April rent and power', lines })] }, { stream: [text('Not recorded.'), { finish: 'stop' }] });
  const importsBefore = imports().length;
  await send('Record April rent and power from Canara');
  const card = page.locator('section[aria-label="Approval: Record journal in Tally"]');
  await card.waitFor(wait);
  const entry = (name) => card.locator(`[data-entry="${name}"]`).textContent();
  equal([await entry('type'), await entry('date'), await entry('company'), await entry('narration')], ['Journal', '30-04-2024', company, 'Narration: April rent and power'], 'the card names the voucher type, the date, the company and the narration');
  const rows = await card.locator('[data-entry-table] tr').evaluateAll((found) => found.map((row) => Array.from(row.children, (cell) => cell.textContent.trim())));
  equal(rows[0], ['Ledger', 'Dr', 'Cr'], 'the table has Dr and Cr columns');
  equal(rows.slice(1, 4).map((row) => [row[0], row[1] !== '' ? 'Dr' : 'Cr']), [['Office Rent', 'Dr'], ['Electricity', 'Dr'], ['Canara Current A/c', 'Cr']], 'each ledger on its side');
  check(rows[1][1].includes('1,50,000.00') && rows[3][2].includes('1,52,500.50'), `the amounts in lakh grouping (${rows[1][1]}, ${rows[3][2]})`);
  equal(rows[4][0], 'Total', 'the last row is the total');
  check(rows[4][1] === rows[4][2] && rows[4][1].includes('1,52,500.50'), `both sides total 1,52,500.50 (${rows[4][1]} / ${rows[4][2]})`);
  const details = card.locator('details[data-approval-details]');
  equal(await details.evaluate((element) => element.open), false, 'the parameters are behind a closed "Details"');
  check((await details.locator('pre').textContent()).includes('"side": "debit"'), 'the JSON is kept behind "Details"');
  const stop = page.locator('button[aria-label="Stop"]');
  await stop.waitFor(wait);
  equal(await stop.locator('.animate-spin').count(), 0, 'while the card waits the composer offers Stop, not the spinner');
  await ui.screenshot('first-week-journal');
  await card.getByRole('button', { name: 'Cancel' }).click();
  await page.getByText('Not recorded.').waitFor(wait);
  await finished();
  equal(imports().length, importsBefore, 'a cancelled journal sends nothing to TallyPrime');

  // 2. A deletion as the voucher it removes.
  await script({ stream: [toolCall('delete_voucher', { date: '20241115', voucherType: 'Payment', voucherNumber: 'PY-0' })] }, { stream: [text('Kept it.'), { finish: 'stop' }] });
  await send('Delete the November rent payment');
  const deletion = page.locator('section[aria-label="Approval: Delete voucher"]');
  await deletion.waitFor(wait);
  const voucher = deletion.locator('[data-entry-voucher]');
  await voucher.waitFor(wait);
  equal([await voucher.locator('[data-entry="type"]').textContent(), await voucher.locator('[data-entry="date"]').textContent()], ['Payment PY-0', '15-11-2024'], 'the card names the voucher and its date');
  const deleted = await voucher.locator('tr').evaluateAll((found) => found.map((row) => Array.from(row.children, (cell) => cell.textContent.trim())));
  equal(deleted.slice(1, 3).map((row) => [row[0], row[1] !== '' ? 'Dr' : 'Cr']), [['Office Rent', 'Dr'], ['Canara Current A/c', 'Cr']], 'the ledgers the deletion removes, on their sides');
  check(deleted[1][1].includes('9,000.00'), `with their amounts (${deleted[1][1]})`);
  await ui.screenshot('first-week-delete');
  await deletion.getByRole('button', { name: 'Cancel' }).click();
  await page.getByText('Kept it.').waitFor(wait);
  await finished();
  check(vouchersOf().includes('PY-0'), 'a cancelled deletion leaves the voucher in TallyPrime');

  // 3. "Discuss in chat" from a task, twice.
  const discuss = async () => {
    await ui.open('/tasks?task=task-globex');
    const sheet = page.locator('[data-testid="task-sheet"]');
    await sheet.waitFor(wait);
    await sheet.getByRole('button', { name: 'Discuss in chat' }).click();
    await page.waitForFunction(() => location.pathname.startsWith('/chat/'), null, wait);
    await page.locator('[data-testid="chat-company"]').filter({ hasText: company }).waitFor(wait);
    return new URL(page.url()).pathname;
  };
  const first = await discuss();
  check(true, 'the chat opened from the task is on the task\'s company');
  equal(await box.inputValue(), 'Help me resolve the task "Invoice from Globex".', 'the draft names the task by its title');
  equal(await discuss(), first, 'a second click opens the same chat');

  // 4. A task by address while the board cannot be read.
  await ui.platform.control('outage', { endpoints: ['tasks-list'], mode: '500' });
  await ui.open('/tasks?task=task-globex');
  const sheet = page.locator('[data-testid="task-sheet"]');
  await sheet.waitFor(wait);
  equal(await sheet.getAttribute('aria-label'), 'Invoice from Globex', 'the task named by the address is shown though the board failed');
  await ui.platform.control('outage', { endpoints: [] });

  ui.checkClean('first week approvals', [/status of 500/, /Failed to load resource/]);
} finally {
  await ui.stop();
}
