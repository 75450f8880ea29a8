// The assistant's file tools through `zorvane serve` in headless Chromium, signed in, with the
// TallyPrime double (state file kept) and the platform double's scripted model; each flow has
// its own program and its own dialog answer, as a new user would try them:
// 1. export: export_tally_data of FY 2024-25's sales, "Allow", saved to sales.csv: the card
//    shows the file, its period, rows and size and the fixture's sales; the file holds the
//    same rows; the model gets at most 5; the reopened chat shows the stored card
//    (assistant-export.png);
// 2. import: inspect_import_file picks a 3-row ledger CSV, import_to_tally shows "3 rows ·
//    create 2 · alter 1" with "Import 2 records"; the user switches the sidebar company, then
//    imports: the chat's company gets the two new ledgers, the existing one is refused and
//    listed, the other company is unchanged; the card stays after the turn (assistant-import.png);
// 3. company: auto mode on, a Data folder saved; inspect_tally_folder on a folder the user
//    never chose brings up the chooser; create_company_from_folder shows its card anyway;
//    "Create company" installs folder 10000 and waits for TallyPrime; a second install is
//    10001 and leaves 10000 as it was; a model Data folder the user never chose fails with no
//    card (assistant-company.png).
//
//   node ui-assistant-files.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { startUi, twoCompanyFixture } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-assistant-files.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const smallCompany = join(root, 'tests', 'fakes', 'fixtures', 'small_company.json');
const wait = { timeout: 60000 };
const scratch = mkdtempSync(join(tmpdir(), 'zorvane-files-'));

const text = (content) => ({ delta: { content } });
let calls = 0;
const toolCall = (name, args) => ({ delta: { tool_calls: [{ index: 0, id: `call_${++calls}`, type: 'function', function: { name, arguments: JSON.stringify(args) } }] }, finish: 'tool_calls' });
const sizeText = (bytes) => (bytes < 1024 ? `${bytes} B` : bytes < 1048576 ? `${(bytes / 1024).toFixed(1)} KB` : `${(bytes / 1048576).toFixed(1)} MB`);

// A CSV's records, with double-quote quoting.
function csvRecords(content) {
  const records = [];
  let record = [];
  let cell = '';
  let quoted = false;
  for (let at = 0; at < content.length; at += 1) {
    const char = content[at];
    if (quoted) {
      if (char === '"' && content[at + 1] === '"') {
        cell += '"';
        at += 1;
      } else if (char === '"') quoted = false;
      else cell += char;
    } else if (char === '"') quoted = true;
    else if (char === ',') {
      record.push(cell);
      cell = '';
    } else if (char === '\n') {
      record.push(cell);
      records.push(record);
      record = [];
      cell = '';
    } else if (char !== '\r') cell += char;
  }
  if (cell !== '' || record.length > 0) records.push([...record, cell]);
  return records;
}

// One program with its dialog answer; `flow(ui, page, helpers)` runs inside it.
async function withUi({ name, dialogAnswer, tallyFixture, tallyArgs = [], settings, auto = false }, flow) {
  const ui = await startUi({
    zorvane,
    fakeTally,
    fakePlatform,
    signedIn: true,
    tallyFixture,
    tallyArgs,
    settings,
    env: { ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(dialogAnswer) },
  });
  try {
    const page = await ui.open('/chat');
    const box = page.getByRole('textbox');
    await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
    if (auto) {
      await page.getByRole('button', { name: 'Auto', exact: true }).click();
      await page.waitForFunction(() => document.querySelector('button[aria-pressed="true"]')?.textContent?.includes('Auto'), null, wait);
      check(true, 'auto mode is on');
    }
    const helpers = {
      script: (...answers) => ui.platform.control('model-script', { answers }),
      async send(message) {
        await box.fill(message);
        await box.press('Enter');
      },
      finished: () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait),
      // The tool results the model's last request carried, newest last.
      async toolResults() {
        const [request] = (await ui.platform.requests('model-text')).slice(-1);
        return JSON.parse(request.body).messages.filter((message) => message.role === 'tool').map((message) => (typeof message.content === 'string' ? message.content : JSON.stringify(message.content)));
      },
    };
    await flow(ui, page, helpers);
    ui.checkClean(name);
  } finally {
    await ui.stop();
  }
}

// 1. Export.
const salesFile = join(scratch, 'exports', 'sales.csv');
mkdirSync(dirname(salesFile), { recursive: true });
await withUi({ name: 'the export flow', dialogAnswer: salesFile, tallyFixture: smallCompany, settings: { tallyCompany: 'ACME Traders' } }, async (ui, page, { script, send, finished, toolResults }) => {
  await script({ stream: [toolCall('export_tally_data', { dataType: 'sales', financialYear: 'FY 2024-25' })] }, { stream: [text('Your sales are in sales.csv.'), { finish: 'stop' }] });
  await send('Export this year’s sales for FY 2024-25');
  const approval = page.locator('section[aria-label="Approval: Export Tally data"]');
  await approval.waitFor(wait);
  const allowed = Date.now();
  await approval.getByRole('button', { name: 'Allow', exact: true }).click();
  const card = page.locator('[data-testid="export-card"]');
  await card.waitFor(wait);
  console.log(`# from "Allow" to the export card: ${Date.now() - allowed} ms`);
  await page.getByText('Your sales are in sales.csv.').waitFor(wait);
  await finished();

  const records = csvRecords(readFileSync(salesFile, 'utf8'));
  const [columns, ...rows] = records;
  equal(rows.map((row) => row[columns.indexOf('voucher_number')]), ['S-1', 'S-2', 'S-3', 'S-4', 'S-5'], "the file holds the fixture's five sales of the year");
  equal(await card.locator('header .truncate').first().textContent(), 'sales.csv', 'the card names the file');
  equal(await card.locator('header div.text-xs').textContent(), `sales · 20240401 → 20250331 · 5 rows · ${sizeText(statSync(salesFile).size)}`, 'with its type, period, rows and size');
  const shown = await card.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => Array.from(tr.querySelectorAll('td')).map((td) => td.textContent)));
  equal(shown, rows, 'the preview shows the rows the file holds');
  equal(await card.locator('thead th').allTextContents(), columns, 'under the file\'s columns');
  const answer = JSON.parse((await toolResults()).at(-1));
  check(answer.rowCount === 5 && answer.preview.length <= 5 && answer.path === salesFile, `the model gets the metadata and at most 5 rows (${answer.preview.length})`);
  await ui.screenshot('assistant-export');

  const chatId = new URL(page.url()).pathname.slice('/chat/'.length);
  await ui.open(`/chat/${chatId}`);
  const stored = page.locator('[data-testid="export-card"]');
  await stored.waitFor(wait);
  equal(await stored.locator('header div.text-xs').textContent(), `sales · 20240401 → 20250331 · 5 rows · ${sizeText(statSync(salesFile).size)}`, 'the reopened chat shows the stored card');
});

// 2. Import.
const importFile = join(scratch, 'imports', 'ledgers.csv');
mkdirSync(dirname(importFile), { recursive: true });
writeFileSync(importFile, 'Ledger Name,Under Group\nCourier Charges,Indirect Expenses\nCash,Cash-in-Hand\nStationery,Indirect Expenses\n');
const importState = join(scratch, 'import-state.json');
const ledgersOf = (company) => JSON.parse(readFileSync(importState, 'utf8')).companies.find((entry) => entry.name === company).ledgers.map((ledger) => ledger.name);
await withUi(
  { name: 'the import flow', dialogAnswer: importFile, tallyFixture: twoCompanyFixture(join(scratch, 'fixture')), tallyArgs: ['--state-out', importState], settings: { tallyCompany: 'ACME Traders' } },
  async (ui, page, { script, send, finished, toolResults }) => {
    const betaBefore = ledgersOf('Beta Industries');
    await script(
      { stream: [toolCall('inspect_import_file', {})] },
      { stream: [toolCall('import_to_tally', { path: importFile, entityType: 'ledger', mapping: { 'Ledger Name': 'name', 'Under Group': 'parent' }, confirm: true })] },
      { stream: [text('Two ledgers were created.'), { finish: 'stop' }] },
    );
    await send('Import the ledgers from my CSV');
    const approval = page.locator('section[aria-label="Approval: Inspect import CSV"]');
    await approval.waitFor(wait);
    await approval.getByRole('button', { name: 'Allow', exact: true }).click();
    const pending = page.locator('[data-testid="import-pending"]');
    await pending.waitFor(wait);
    equal(await pending.locator('[data-testid="import-counts"] p').allTextContents(), ['3 rows · create 2 · alter 1', '1 warnings'], 'the card counts the dry run');
    equal(await pending.locator('[data-testid="import-warnings"] li').allTextContents(), ["Row 3: ledger 'Cash' already exists (would Alter if action=Alter)"], 'and lists its warning');
    check(await pending.getByRole('button', { name: 'Import 2 records' }).isEnabled(), 'and offers "Import 2 records"');
    const preview = JSON.parse((await toolResults()).at(-1));
    equal(preview.headers, ['Ledger Name', 'Under Group'], 'the model read the picked file\'s headers');

    await page.getByRole('button', { name: 'Companies', exact: true }).click();
    await page.getByRole('menu', { name: 'Companies' }).getByRole('menuitem', { name: 'Beta Industries' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="company-mismatch"]') !== null, null, wait);
    check(true, 'the user switches the sidebar to Beta Industries while the card waits');
    await pending.getByRole('button', { name: 'Import 2 records' }).click();
    const result = page.locator('[data-testid="import-result"]');
    await result.waitFor(wait);
    equal(await result.locator('p').first().textContent(), 'created 2 · altered 0 · errors 1', 'the import counts');
    equal(await result.locator('[data-testid="import-errors"] li').allTextContents(), ["Row 3: Ledger 'Cash' already exists!"], 'the refused row is listed');
    await page.getByText('Two ledgers were created.').waitFor(wait);
    await finished();
    equal(await page.locator('[data-testid="import-result"] p').first().textContent(), 'created 2 · altered 0 · errors 1', 'the import card stays once the turn has ended');
    await ui.screenshot('assistant-import');
    const acme = ledgersOf('ACME Traders');
    check(acme.includes('Courier Charges') && acme.includes('Stationery'), "the new ledgers are in the chat's company");
    equal(ledgersOf('Beta Industries'), betaBefore, 'the other company is unchanged');
  },
);

// 3. Company folders.
const source = join(scratch, 'downloads', '10000');
mkdirSync(source, { recursive: true });
for (const [file, content] of [['COMPANY.900', 'company'], ['MANAGER.900', 'manager'], ['TRANMGR.900', 'tranmgr'], ['0001.TSF', 'tsf']]) writeFileSync(join(source, file), `${content}\n`.repeat(64));
const dataFolder = join(scratch, 'tally-data');
const otherFolder = join(scratch, 'other-data');
mkdirSync(dataFolder);
mkdirSync(otherFolder);
const folderDigest = (folder) => readdirSync(folder).sort().map((file) => `${file}:${createHash('sha256').update(readFileSync(join(folder, file))).digest('hex')}`);
await withUi(
  { name: 'the company flow', dialogAnswer: source, tallyFixture: smallCompany, settings: { tallyCompany: 'ACME Traders', tallyDataFolder: dataFolder }, auto: true },
  async (ui, page, { script, send, finished, toolResults }) => {
    equal((await ui.invoke('inspect_tally_folder', { sourcePath: source })).error, 'this path was not chosen in this session', 'the folder was never chosen');
    const install = async (message) => {
      await script(
        { stream: [toolCall('inspect_tally_folder', { path: source })] },
        { stream: [toolCall('create_company_from_folder', { sourcePath: source })] },
        { stream: [text(message), { finish: 'stop' }] },
      );
      await send('Install the company folder from my downloads');
      const pending = page.locator('[data-testid="company-pending"]');
      await pending.waitFor(wait);
      return pending;
    };

    const pending = await install('Installed it.');
    const inspected = JSON.parse((await toolResults()).at(-1));
    check(inspected.isTallyFolder === true && inspected.path === source && inspected.version === '900', `the chooser's pick was inspected (${JSON.stringify(inspected)})`);
    check((await pending.locator('header').textContent()).includes(`${source} · v900 · #10000 · 4 files`), 'the card shows anyway in auto mode, with the folder summary');
    await pending.getByRole('button', { name: 'Create company' }).click();
    const installed = page.locator('[data-testid="company-installed"]');
    await installed.waitFor(wait);
    equal(await installed.locator('header .truncate').first().textContent(), 'Installed as folder 10000', 'installed as folder 10000');
    await installed.getByText('Waiting for you to open it in Tally…').waitFor(wait);
    check(true, 'and waits for TallyPrime');
    await ui.screenshot('assistant-company');
    await page.getByText('Installed it.').waitFor(wait);
    await finished();
    const first = folderDigest(join(dataFolder, '10000'));
    equal(first, folderDigest(source), 'folder 10000 holds the copy');

    const again = await install('Installed again.');
    await again.getByRole('button', { name: 'Create company' }).click();
    await page.locator('[data-testid="company-installed"] header', { hasText: 'Installed as folder 10001' }).waitFor(wait);
    check(true, 'the second install is folder 10001');
    await page.getByText('Installed again.').waitFor(wait);
    await finished();
    equal(folderDigest(join(dataFolder, '10000')), first, 'folder 10000 is byte-identical');

    const cards = await page.locator('[data-testid="company-pending"]').count();
    await script({ stream: [toolCall('create_company_from_folder', { sourcePath: source, dataDir: otherFolder })] }, { stream: [text('That folder is not allowed.'), { finish: 'stop' }] });
    await send('Install it into the other folder');
    await page.getByText('That folder is not allowed.').waitFor(wait);
    await finished();
    check((await toolResults()).at(-1).includes('this path was not chosen in this session'), 'a model Data folder the user never chose fails the tool');
    equal(await page.locator('[data-testid="company-pending"]').count(), cards, 'with no card');
    equal(readdirSync(otherFolder), [], 'and nothing is written there');
  },
);
