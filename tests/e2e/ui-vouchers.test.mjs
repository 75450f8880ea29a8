// The Vouchers page through `zorvane serve` in headless Chromium, signed in, with the
// TallyPrime double (the posting company: ACME Traders and "Other Co" both loaded, each with
// Contra C-1 of 02/05/2024 from HDFC Bank to ICICI Bank; ACME also a Journal without number
// whose narration is a spreadsheet formula, and a Payment P-15 of 1,180.00 to Initech
// Supplies on 15/04/2024) and a PDF whose extraction gives the platform double's default
// fields (Initech Supplies, 15/04/2024, 1,180.00):
// - TallyPrime's status checked, Vouchers from the sidebar: the period loads; "HDFC Bank"
//   picked by keyboard; the Party filter narrows the counts under "Voucher", all values
//   again is no filter; the unnumbered row cannot be chosen and says why;
// - the "Bank" group: C-1 chosen gives "Delete 1" and its dialog line; with the back end
//   switched to "Other Co" meanwhile, the delete still takes ACME's C-1 only;
// - a counter party moved with the row's picker: the list is read again with it;
// - CSV: a browser download named vouchers.csv: byte-order mark, header, the formula
//   narration as text, amounts plain; the page says what was downloaded;
// - Docs: "Attach a document" shows "Top match: …" preselected, Attach gives the count 1,
//   the sheet opens the document's detail sheet and back, Unlink leaves "—"
//   (vouchers.png);
// - the double stopped and the status checked: "Start TallyPrime and select a company to
//   query vouchers.".
//
//   node ui-vouchers.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { seedDocument } from './ui_assistant_support.mjs';
import { invoicePdf, startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-vouchers.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const formula = '=HYPERLINK("http://x")';

const contra = { voucher_type_name: 'Contra', date: '20240502', voucher_number: 'C-1', narration: 'Cash moved', entries: [{ ledger_name: 'ICICI Bank', amount: '-5000.00' }, { ledger_name: 'HDFC Bank', amount: '5000.00' }] };

function vouchersFixture() {
  const source = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');
  const fixture = JSON.parse(readFileSync(source, 'utf8'));
  const [acme, other] = fixture.companies;
  acme.vouchers.push(
    contra,
    { voucher_type_name: 'Journal', date: '20240503', narration: formula, entries: [{ ledger_name: 'Rent', amount: '-300.00' }, { ledger_name: 'HDFC Bank', amount: '300.00' }] },
    {
      voucher_type_name: 'Payment',
      date: '20240415',
      voucher_number: 'P-15',
      party_ledger_name: 'Initech Supplies',
      narration: 'Initech Supplies bill',
      entries: [{ ledger_name: 'Initech Supplies', amount: '-1180.00', is_party_ledger: true }, { ledger_name: 'HDFC Bank', amount: '1180.00' }],
    },
  );
  Object.assign(other, {
    guid: '5f2c1a7e-0000-4000-8000-other0000001',
    currency_name: acme.currency_name,
    state_name: acme.state_name,
    country_name: acme.country_name,
    books_from: '20240401',
    starting_from: '20240401',
    loaded: true,
    groups: acme.groups,
    ledgers: acme.ledgers.filter((ledger) => ['HDFC Bank', 'ICICI Bank'].includes(ledger.name)),
    vouchers: [contra],
  });
  const folder = join(dirname(zorvane), 'e2e-artifacts');
  mkdirSync(folder, { recursive: true });
  const path = join(folder, 'vouchers_company.json');
  writeFileSync(path, JSON.stringify(fixture));
  return path;
}

const ui = await startUi({
  zorvane,
  fakeTally,
  fakePlatform,
  signedIn: true,
  tallyFixture: vouchersFixture(),
  settings: { tallyCompany: 'ACME Traders' },
});
const numbersIn = async (company, ledger) => {
  const result = await ui.invoke('tally_get_ledger_transactions', { ledger, from: '20240401', to: '20240630', company });
  if (!result.ok) fail(`tally_get_ledger_transactions: ${result.error}`);
  return result.value.map((row) => row.voucherNumber);
};

try {
  const bill = await seedDocument(ui, { filename: 'bill.pdf', mediaType: 'application/pdf', bytes: invoicePdf() });
  const page = await ui.open('/tasks');
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.locator('button[data-status="Online"]').waitFor(wait);
  await page.getByRole('link', { name: 'Vouchers' }).click();
  await page.getByRole('heading', { name: 'Vouchers' }).waitFor(wait);
  await page.getByText('Query Tally vouchers by ledger, group, date, and narration · ACME Traders').waitFor(wait);

  // 1. The period loads by itself.
  const rows = page.locator('[data-testid="voucher-row"]');
  const badge = page.getByTestId('vouchers-badge');
  await badge.waitFor(wait);
  equal(await badge.textContent(), '9', 'the period: nine vouchers');
  equal(await page.getByRole('table', { name: 'Vouchers' }).getAttribute('aria-rowcount'), '10', 'the table counts its header and nine rows');

  // "HDFC Bank" by keyboard.
  await page.getByRole('button', { name: 'Ledger', exact: true }).focus();
  await page.keyboard.press('Enter');
  await page.keyboard.type('HDFC');
  // The pickers' ledgers are read after the first rows.
  await page.getByRole('option', { name: 'HDFC Bank' }).first().waitFor(wait);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('[data-testid="table-bar"]')?.textContent?.startsWith('HDFC Bank'), null, wait);
  await page.waitForFunction(() => document.querySelector('[data-testid="vouchers-badge"]')?.textContent === '6', null, wait);
  check(true, 'HDFC Bank picked by keyboard: six lines');

  // The Party filter: only "HDFC Bank" (the lines without a party).
  const popover = (label) => page.getByRole('dialog', { name: `Filter ${label}` });
  const valueLines = (label) => popover(label).locator('label').evaluateAll((labels) => labels.map((label) => label.textContent));
  await page.getByRole('button', { name: 'Filter Party' }).click();
  equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Search parties…', 'the focus moves into the popover');
  equal(await valueLines('Party'), ['(Select All)3/3', 'Globex Corp1', 'HDFC Bank3', 'Initech Supplies2'], 'the party values with their counts');
  await popover('Party').getByRole('checkbox', { name: '(Select All)' }).uncheck();
  await popover('Party').getByRole('checkbox', { name: 'HDFC Bank' }).check();
  await page.keyboard.press('Escape');
  await popover('Party').waitFor({ state: 'detached' });
  equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Filter Party', 'Escape returns the focus to the filter button');
  equal(await badge.textContent(), '3 / 6', 'three of six shown');
  await page.getByRole('button', { name: 'Filter Voucher' }).click();
  equal(await valueLines('Voucher'), ['(Select All)3/3', 'Contra1', 'Journal1', 'Payment1'], 'the Voucher counts follow the Party filter');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Filter Party' }).click();
  await popover('Party').getByRole('checkbox', { name: '(Select All)' }).check();
  await page.keyboard.press('Escape');
  equal(await badge.textContent(), '6', 'every value chosen: no filter');
  equal(await page.getByRole('button', { name: 'Clear column filters' }).count(), 0, '"Clear column filters" is gone');

  // The unnumbered journal.
  const journalBox = page.getByRole('checkbox', { name: 'Select Journal', exact: true });
  equal([await journalBox.isDisabled(), await journalBox.getAttribute('title')], [true, 'This voucher has no number, so Tally cannot delete it.'], 'the unnumbered row cannot be chosen and says why');

  // 2. The "Bank" group: both lines of C-1.
  await page.getByRole('button', { name: 'Bank', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid="table-bar"]')?.textContent?.startsWith('Bank Accounts'), null, wait);
  // The group listing answers one line per voucher; two lines of one voucher are the
  // delete plan's table case.
  await page.getByRole('checkbox', { name: 'Select Contra C-1' }).check();
  const deleteButton = page.getByRole('button', { name: 'Delete 1', exact: true });
  await deleteButton.click();
  const confirm = page.getByRole('alertdialog', { name: 'Delete 1 voucher from Tally?' });
  await confirm.waitFor(wait);
  equal(await confirm.getByRole('list', { name: 'Vouchers to delete' }).locator('li').allTextContents(), ['02/05/2024 · Contra C-1 · Rs 5,000.00'], 'the dialog lists the voucher once');
  equal((await ui.invoke('tally_set_company', { company: 'Other Co' })).ok, true, 'the back end is switched to Other Co');
  await confirm.getByRole('button', { name: 'Delete 1' }).click();
  await confirm.waitFor({ state: 'detached', ...wait });
  await page.waitForFunction(() => !document.querySelector('input[aria-label="Select Contra C-1"]'), null, wait);
  equal(await numbersIn('ACME Traders', 'ICICI Bank'), [], 'C-1 is gone from ACME');
  equal(await numbersIn('Other Co', 'ICICI Bank'), ['C-1'], 'and still in Other Co');
  equal((await ui.invoke('tally_set_company', { company: 'ACME Traders' })).ok, true, 'the back end is back on ACME');

  // 3. P-1's counter party moved from Rent to Purchases.
  await page.getByRole('button', { name: 'Counter party: Rent' }).first().click();
  await page.keyboard.type('Purchases');
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Counter party: Purchases' }).first().waitFor(wait);
  check((await numbersIn('ACME Traders', 'Purchases')).includes('P-1'), 'P-1 now posts to Purchases, and the list was read again');

  // 4. CSV.
  const [download] = await Promise.all([page.waitForEvent('download', wait), page.getByRole('button', { name: 'CSV', exact: true }).click()]);
  equal(download.suggestedFilename(), 'vouchers.csv', 'the browser downloads vouchers.csv');
  const csv = readFileSync(await download.path(), 'utf8');
  equal(await page.getByTestId('csv-saved').textContent(), 'Downloaded vouchers.csv', 'the page says what was downloaded');
  check(csv.startsWith('\uFEFFDate,Voucher type,Voucher number,Party,Counter party,Narration,Documents,Amount,Dr/Cr\n'), 'the CSV starts with the byte-order mark and the header');
  check(csv.includes(`,"'=HYPERLINK(""http://x"")",`), 'the formula narration is written as text');
  check(csv.includes('20240415,Payment,P-15,Initech Supplies,HDFC Bank,Initech Supplies bill,No,1180.00,'), `amounts are plain numbers (${csv.split('\n').find((line) => line.includes('P-15'))})`);
  check(csv.endsWith('\n'), 'and a final line feed');

  // 5. Docs: attach the bill to P-15.
  const p15 = rows.filter({ hasText: 'Payment P-15' });
  await p15.getByRole('button', { name: 'Attach a document' }).click();
  const attach = page.getByRole('dialog', { name: 'Attach document' });
  await attach.getByText('Top match: Amount exact, Same day, Vendor matched on ', { exact: false }).waitFor(wait);
  equal(await attach.getByRole('radio', { name: /bill\.pdf/ }).isChecked(), true, 'the bill is preselected');
  await attach.getByRole('button', { name: 'Attach', exact: true }).click();
  await attach.waitFor({ state: 'detached', ...wait });
  await p15.getByRole('button', { name: 'View 1 attached document' }).waitFor(wait);
  equal(await p15.getByTestId('docs-cell').textContent(), '1', 'the count is 1');
  const link = (await ui.invoke('document_get', { id: bill })).value.links[0];
  equal([link.targetLabel, link.linkMethod, link.confidence], ['20240415|Payment|P-15', 'suggested_accepted', 1], 'linked as suggested at 100');
  await ui.screenshot('vouchers');

  await p15.getByRole('button', { name: 'View 1 attached document' }).click();
  const sheet = page.getByRole('dialog', { name: 'Attached documents' });
  await sheet.getByText('Suggested · 100%').waitFor(wait);
  await sheet.getByRole('button', { name: /^bill\.pdf/ }).click();
  const detail = page.getByRole('dialog', { name: 'bill.pdf' });
  await detail.waitFor(wait);
  await page.keyboard.press('Escape');
  await sheet.waitFor(wait);
  check(true, 'the detail sheet closes back to the attached documents');
  await sheet.getByRole('button', { name: 'Unlink bill.pdf' }).click();
  await sheet.getByText('Nothing attached to this voucher yet.').waitFor(wait);
  await page.keyboard.press('Escape');
  await p15.getByRole('button', { name: 'Attach a document' }).waitFor(wait);
  equal(await p15.getByTestId('docs-cell').textContent(), '—', 'unlinked: "—"');
  await page.getByRole('button', { name: 'Filter Docs' }).click();
  check((await valueLines('Docs')).every((text) => !text.startsWith('Attached')), 'no row is "Attached"');
  await page.keyboard.press('Escape');

  // 6. TallyPrime gone.
  await ui.stopTally();
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.getByText('Start TallyPrime and select a company to query vouchers.').waitFor(wait);
  equal(await page.getByRole('button', { name: 'Fetch' }).isDisabled(), true, 'Fetch is disabled');
  ui.checkClean('vouchers page');
} finally {
  await ui.stop();
}
