// The Expenses page and both attachment dialogs through `zorvane serve` in headless
// Chromium, signed in, with the TallyPrime double (the posting company with an Office
// Supplies ledger and its payments OS-1 of 1,180.00 on 15/04/2024 and OS-2 of 1,180.00 on
// 20/04/2024) and a PDF whose extraction gives the platform double's default fields
// (Initech Supplies, 15/04/2024, 1,180.00):
// - "Unvouched only" with its badge 2; the bill attached to OS-1 from its row: the row
//   leaves the list, the badge says 1;
// - on the Vouchers page OS-1's document opens in the detail sheet; "Attach to expense"
//   opens on 15/02/2024 to 14/06/2024 with "Unattached only", a double click attaches OS-2
//   too; with the toggle off both show the filled mark (expenses.png).
//
//   node ui-expenses.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { seedDocument } from './ui_assistant_support.mjs';
import { invoicePdf, startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-expenses.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };

function expensesFixture() {
  const source = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');
  const fixture = JSON.parse(readFileSync(source, 'utf8'));
  const acme = fixture.companies[0];
  // First among the expense ledgers, so the page opens on it.
  acme.ledgers.unshift({ name: 'Office Supplies', parent: 'Indirect Expenses' });
  const payment = (number, date, narration) => ({
    voucher_type_name: 'Payment',
    date,
    voucher_number: number,
    narration,
    entries: [
      { ledger_name: 'Office Supplies', amount: '-1180.00' },
      { ledger_name: 'HDFC Bank', amount: '1180.00' },
    ],
  });
  acme.vouchers.push(payment('OS-1', '20240415', 'Initech Supplies stationery'), payment('OS-2', '20240420', 'Printer cartridges'));
  const folder = join(dirname(zorvane), 'e2e-artifacts');
  mkdirSync(folder, { recursive: true });
  const path = join(folder, 'expenses_company.json');
  writeFileSync(path, JSON.stringify(fixture));
  return path;
}

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture: expensesFixture(), settings: { tallyCompany: 'ACME Traders' } });
const labelsOf = async (id) => (await ui.invoke('document_get', { id })).value.links.map((link) => [link.targetLabel, link.linkMethod]).sort();

try {
  const bill = await seedDocument(ui, { filename: 'bill.pdf', mediaType: 'application/pdf', bytes: invoicePdf() });
  const page = await ui.open('/tasks');
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.locator('button[data-status="Online"]').waitFor(wait);
  // No navigation item leads to the page: its address does.
  equal(await page.getByRole('link', { name: 'Expenses' }).count(), 0, 'no sidebar entry for Expenses');
  await ui.open('/expenses');
  await page.getByRole('heading', { name: 'Expenses' }).waitFor(wait);
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.getByRole('button', { name: 'Ledger' }).filter({ hasText: 'Office Supplies' }).waitFor(wait);

  // The financial year of 2024-25.
  await page.getByLabel('From date').fill('01042024');
  await page.getByLabel('To date').fill('31032025');
  const rows = page.locator('[data-testid="expense-row"]');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="expense-row"]').length === 2, null, wait);
  equal(await page.getByTestId('unvouched-count').textContent(), '2', '"Unvouched only" carries 2');

  // Attach from OS-1's row.
  await rows.filter({ hasText: 'OS-1' }).getByRole('button', { name: 'Attach document' }).click();
  const attach = page.getByRole('dialog', { name: 'Attach document' });
  await attach.getByText('Top match: ', { exact: false }).waitFor(wait);
  equal(await attach.getByRole('radio', { name: /bill\.pdf/ }).isChecked(), true, 'the bill is preselected');
  await attach.getByRole('button', { name: 'Attach', exact: true }).click();
  await attach.waitFor({ state: 'detached', ...wait });
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="expense-row"]').length === 1, null, wait);
  equal(await rows.first().textContent().then((text) => text.includes('OS-2')), true, 'OS-1 leaves the list');
  equal(await page.getByTestId('unvouched-count').textContent(), '1', 'the badge says 1');
  equal(await labelsOf(bill), [['20240415|Payment|OS-1', 'suggested_accepted']], 'the bill is linked to OS-1');

  // The Vouchers page: OS-1's document in the detail sheet, then "Attach to expense".
  await page.getByRole('link', { name: 'Vouchers' }).click();
  await page.getByRole('heading', { name: 'Vouchers' }).waitFor(wait);
  await page.getByRole('button', { name: 'Ledger', exact: true }).click();
  await page.keyboard.type('Office Supplies');
  await page.keyboard.press('Enter');
  const os1 = page.locator('[data-testid="voucher-row"]').filter({ hasText: 'Payment OS-1' });
  await os1.getByRole('button', { name: 'View 1 attached document' }).click();
  const sheet = page.getByRole('dialog', { name: 'Attached documents' });
  await sheet.getByRole('button', { name: /^bill\.pdf/ }).click();
  const detail = page.getByRole('dialog', { name: 'bill.pdf' });
  await detail.getByRole('button', { name: 'Attach to expense' }).click();
  const dialog = page.getByRole('dialog', { name: 'Attach to expense' });
  await dialog.waitFor(wait);
  equal([await dialog.getByLabel('From').inputValue(), await dialog.getByLabel('To').inputValue()], ['15-02-2024', '14-06-2024'], 'the range is 60 days each side of the bill');
  equal(await dialog.getByRole('checkbox', { name: 'Unattached only' }).isChecked(), true, '"Unattached only" is on');
  const os2 = dialog.locator('[data-testid="expense-dialog-row"]').filter({ hasText: 'OS-2' });
  await os2.waitFor(wait);
  equal(await dialog.locator('[data-testid="expense-dialog-row"]').filter({ hasText: 'OS-1' }).count(), 0, 'OS-1, attached, is not listed');
  await os2.dblclick();
  await dialog.waitFor({ state: 'detached', ...wait });
  equal(await labelsOf(bill), [['20240415|Payment|OS-1', 'suggested_accepted'], ['20240420|Payment|OS-2', 'suggested_accepted']], 'a double click attached OS-2 as well');

  // With the toggle off both show their mark.
  await detail.getByRole('button', { name: 'Attach to expense' }).click();
  await dialog.waitFor(wait);
  await dialog.getByRole('checkbox', { name: 'Unattached only' }).uncheck();
  for (const number of ['OS-1', 'OS-2']) {
    const row = dialog.locator('[data-testid="expense-dialog-row"]').filter({ hasText: `Payment ${number}` });
    await row.waitFor(wait);
    equal(await row.getByLabel('Has documents').count(), 1, `${number} shows the filled mark`);
  }
  await ui.screenshot('expenses');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached', ...wait });
  check(true, 'the dialog closes back to the detail sheet');
  ui.checkClean('expenses page', [/frame-src/]);
} finally {
  await ui.stop();
}
