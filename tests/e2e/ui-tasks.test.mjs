// The Tasks page through `zorvane serve` in headless Chromium, signed in, with the TallyPrime
// double (ACME Traders of payable_recording_company.json) and the platform double holding
// ACME's organization:
// - "/" shows "Tasks", the ledger bar of a company whose ledgers were never synced with
//   "Open Settings", every task column "Nothing here." and the waiting column's empty text;
// - two tasks put on the platform come onto the board with the next "tasks-changed";
// - the search keeps the card whose title matches; "zzz" reads "No matching tasks." and
//   "No matching documents.";
// - "/tasks?task={id}" opens that task's sheet and drops the parameter without a history
//   entry; Escape closes it;
// - with the platform's task list failing (500) a reload shows the platform's text in the
//   message line and the cards stay;
// - a task deleted from its card (confirmed) leaves the board;
// - with a fresh ledger list there is no ledger bar; "Create tasks" takes invoice.pdf and
//   SCAN.PDF and refuses notes.docx; both rows read ("Reading…", then "Run"); invoice.pdf run
//   gives an open "Provide statement" card whose sheet (Enter on the focused card) shows the
//   statement request, and its attachment opens as its rendered first page, downloadable as
//   the file with the stored bytes; "Open with default app" downloads it too (a browser);
// - SCAN.PDF run gives a payment match with Initech's payment on account; "Record & settle"
//   records the purchase in TallyPrime, the card goes to "In progress" as "Awaiting payment";
// - "Not paid yet" on the statement task: IGST 1,802 gives the totals message and disables
//   "Record payable", 1,800 enables it; cancelled;
// - the statement task closed elsewhere: "Paid otherwise" reads "This task is already
//   closed." and the card is under Done; deleted, its document is back in "Not run yet"
//   (tasks.png); no console error and no CSP violation.
//
//   node ui-tasks.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { extraction } from './ui_assistant_support.mjs';
import { startUi, textPdf } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-tasks.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const acme = 'ACME Traders';
const organization = { id: 'org-acme', name: 'ACME Traders', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000003', tallyBooksFrom: '2024-04-01' };
const wait = { timeout: 60000 };
const fixture = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'payable_recording_company.json');

// The ledger list of the fixture's company as a sync leaves it on the platform.
const ledger = (name, parent, extra = {}) => ({ name, guid: `g-${name}`, parent, gstin: null, billWise: false, taxType: null, gstDutyHead: null, ...extra });
const books = {
  org: organization.id,
  ledgers: [
    ledger('Initech Supplies', 'Sundry Creditors', { gstin: '29AAACI1234A1Z1' }),
    ledger('Globex Gstin Only', 'Sundry Creditors', { gstin: '07AAACG1234C1Z2' }),
    ledger('Rent', 'Indirect Expenses'),
    ledger('Round Off', 'Indirect Expenses'),
    ledger('Input CGST', 'Duties & Taxes', { taxType: 'GST', gstDutyHead: 'Central Tax' }),
    ledger('Input SGST', 'Duties & Taxes', { taxType: 'GST', gstDutyHead: 'State Tax' }),
    ledger('Input IGST', 'Duties & Taxes', { taxType: 'GST', gstDutyHead: 'Integrated Tax' }),
    ledger('HDFC Bank', 'Bank Accounts'),
  ],
  groups: [
    { name: 'Current Liabilities', parent: null },
    { name: 'Sundry Creditors', parent: 'Current Liabilities' },
    { name: 'Duties & Taxes', parent: 'Current Liabilities' },
    { name: 'Indirect Expenses', parent: null },
    { name: 'Bank Accounts', parent: null },
  ],
  masterAlterId: 157,
  booksFrom: '2024-04-01',
  syncedByName: 'Ada',
  forgetLedgers: false,
};

// The files chosen in the "Create tasks" dialog's file picker: two invoices whose text the worker
// reads (each carries its number, which its scripted extraction waits for) and a Word file.
const scratch = join(dirname(zorvane), 'e2e-artifacts', 'tasks-page');
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });
const invoiceText = (supplier, number, date, lines) => [
  'TAX INVOICE',
  `${supplier}, supplier of office services to ACME Traders of Bengaluru`,
  `Invoice No. ${number}    Date ${date}`,
  'Bill to ACME Traders, 1 MG Road, Bengaluru 560001, Karnataka, India',
  'Courier and office services for the month    10,000.00',
  ...lines,
  'Total 11,800.00',
  'Payment due within 30 days of the invoice date. Thank you for your business.',
];
const picked = {
  globex: join(scratch, 'invoice.pdf'),
  initech: join(scratch, 'SCAN.PDF'),
  notes: join(scratch, 'notes.docx'),
};
writeFileSync(picked.globex, textPdf(invoiceText('Globex Gstin Only', 'GX-101', '15-04-2024', ['IGST 18%    1,800.00'])));
writeFileSync(picked.initech, textPdf(invoiceText('Initech Supplies', 'INV-501', '05-04-2025', ['CGST 9%    900.00', 'SGST 9%    900.00'])));
writeFileSync(picked.notes, 'PK not really a document');
const blank = { vendorGstin: null, dueDate: null, currency: 'INR', subtotal: 10000, taxAmount: 1800, totalAmount: 11800, hsnOrSac: [] };
const extractions = [
  {
    when: 'GX-101',
    ...extraction({
      docType: 'invoice',
      fullText: 'Globex Gstin Only invoice GX-101',
      fields: { ...blank, vendorName: 'Globex Gstin Only', vendorGstin: '07AAACG1234C1Z2', documentNumber: 'GX-101', documentDate: '20240415', taxBreakup: [{ head: 'IGST', rate: 18, amount: 1800 }] },
    }),
  },
  {
    when: 'INV-501',
    ...extraction({
      docType: 'invoice',
      fullText: 'Initech Supplies invoice INV-501',
      fields: {
        ...blank,
        vendorName: 'Initech Supplies',
        vendorGstin: '29AAACI1234A1Z1',
        documentNumber: 'INV-501',
        documentDate: '20250405',
        taxBreakup: [
          { head: 'CGST', rate: 9, amount: 900 },
          { head: 'SGST', rate: 9, amount: 900 },
        ],
      },
    }),
  },
];

const ui = await startUi({
  zorvane,
  fakeTally,
  fakePlatform,
  signedIn: true,
  tallyFixture: fixture,
  settings: { tallyCompany: acme },
});
const column = (page, label) => page.locator(`section[aria-label="${label}"]`);
const message = (page) => page.locator('[data-testid="tasks-message"]');
const cardNamed = (page, title) => page.locator(`button[data-task-id][aria-label="${title}"]`);
async function command(name, args) {
  const answer = await ui.invoke(name, args);
  if (!answer.ok) fail(`${name}: ${answer.error}`);
  return answer.value;
}
const tasksChanged = () => ui.invoke('plugin:event|emit', { event: 'tasks-changed', payload: { company: acme } });

async function typeSearch(page, text) {
  await page.getByRole('searchbox', { name: 'Search tasks and documents by title or file name' }).fill(text);
}

try {
  await ui.platform.control('organizations', { organizations: [organization] });
  await ui.platform.control('tasks', { org: organization.id, tasks: [] });

  // 1. A new user's first look.
  const page = await ui.open('/');
  await page.getByRole('heading', { name: 'Tasks' }).waitFor(wait);
  for (const label of ['Open', 'In progress', 'Done']) {
    await column(page, label).getByText('Nothing here.').waitFor(wait);
  }
  check(true, 'every task column reads "Nothing here."');
  await column(page, 'Not run yet').getByText('Nothing waiting. Emailed and uploaded documents wait here until you run them.').waitFor(wait);
  check(true, '"Not run yet" reads its empty text');
  const bar = page.getByRole('alert').filter({ hasText: 'The ledgers are not synced yet. The rule agent does not run until you sync ledgers.' });
  await bar.waitFor(wait);
  await bar.getByRole('button', { name: 'Open Settings' }).waitFor(wait);
  check(true, 'the ledger bar of a company never synced, with "Open Settings"');

  // 2. Two tasks on the platform come with the next "tasks-changed".
  await ui.platform.control('tasks', {
    org: organization.id,
    tasks: [
      { id: 'platform-globex', type: 'review_document', title: 'Invoice from Globex' },
      { id: 'platform-initech', type: 'review_document', title: 'Invoice from Initech' },
    ],
  });
  await tasksChanged();
  await cardNamed(page, 'Invoice from Globex').waitFor(wait);
  await cardNamed(page, 'Invoice from Initech').waitFor(wait);
  equal(await column(page, 'Open').locator('h2').textContent(), 'Open 2', 'the open column counts both tasks');

  // 3. The search.
  await typeSearch(page, 'globex');
  await waitUntil(async () => (await page.locator('[data-testid="task-card"]').count()) === 1, 30000, 'one card for "globex"');
  check(await cardNamed(page, 'Invoice from Globex').isVisible(), 'the search keeps the card whose title matches');
  await typeSearch(page, 'zzz');
  for (const label of ['Open', 'In progress', 'Done']) await column(page, label).getByText('No matching tasks.').waitFor(wait);
  await column(page, 'Not run yet').getByText('No matching documents.').waitFor(wait);
  check(true, '"zzz" reads "No matching tasks." and "No matching documents."');
  await typeSearch(page, '');

  // 4. A task by address.
  const before = await page.evaluate(() => history.length);
  await page.evaluate(() => {
    history.pushState(null, '', `/tasks?task=platform-initech${location.search.includes('token=') ? `&${location.search.slice(1)}` : ''}`);
    dispatchEvent(new PopStateEvent('popstate'));
  });
  const sheet = page.locator('[data-testid="task-sheet"]');
  await sheet.waitFor(wait);
  equal(await sheet.getAttribute('aria-label'), 'Invoice from Initech', 'the sheet of the task named by the address');
  await waitUntil(async () => !(await page.evaluate(() => location.search)).includes('task='), 30000, 'the parameter dropped');
  equal(await page.evaluate(() => history.length), before + 1, 'the parameter went without a new history entry');
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached', ...wait });
  check(true, 'Escape closes the sheet');

  // 5. The task list failing.
  await ui.platform.control('outage', { endpoints: ['tasks-list'], mode: '500' });
  await tasksChanged();
  // The double's 500 carries its own text, which the page shows as it is.
  await waitUntil(async () => (await message(page).textContent()) === 'The platform is unavailable.', 30000, 'the failure in the message line');
  equal(await page.locator('[data-testid="task-card"]').count(), 2, 'the cards stay while the task list fails');
  await ui.platform.control('outage', { endpoints: [] });

  // 6. A task deleted from its card.
  const card = page.locator('[data-testid="task-card"]').filter({ has: cardNamed(page, 'Invoice from Globex') });
  await card.getByRole('button', { name: 'Delete' }).click();
  const confirm = page.getByRole('alertdialog', { name: 'Delete task "Invoice from Globex"?' });
  await confirm.waitFor(wait);
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await cardNamed(page, 'Invoice from Globex').waitFor({ state: 'detached', ...wait });
  await message(page).getByText('Deleted 1 task.').waitFor(wait);
  equal(await page.locator('[data-testid="task-card"]').count(), 1, 'the deleted task left the board');

  // 7. A fresh ledger list: no bar.
  await ui.platform.control('books', { ...books, syncedAt: new Date().toISOString() });
  await ui.open('/');
  await cardNamed(page, 'Invoice from Initech').waitFor(wait);
  await column(page, 'Not run yet').getByText('Nothing waiting. Emailed and uploaded documents wait here until you run them.').waitFor(wait);
  equal(await page.getByRole('alert').count(), 0, 'no ledger bar with a fresh ledger list');

  // 8. "Create tasks": two files uploaded, the Word file refused; the worker is held so the
  //    rows read "Reading…" first.
  await command('document_queue_pause', {});
  await ui.platform.control('model-script', { answers: extractions });
  await page.getByRole('button', { name: 'Create tasks' }).click();
  const create = page.getByRole('dialog', { name: 'Create tasks from documents' });
  await create.waitFor(wait);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser', wait), create.getByRole('button', { name: /Drop files here or click to choose/ }).click()]);
  check(chooser.isMultiple(), 'the browser\'s file picker takes several files');
  await chooser.setFiles([picked.globex, picked.initech, picked.notes]);
  const results = create.getByRole('list', { name: 'Upload results' });
  await results.getByText('Not a PDF or image.').waitFor(wait);
  equal(await results.locator('li').allTextContents(), ['notes.docxNot a PDF or image.'], 'the Word file is refused');
  await create.getByRole('button', { name: 'Upload 2' }).click();
  await waitUntil(async () => (await results.getByText('Uploaded. It shows in Not run yet once read.').count()) === 2, 30000, 'two "Uploaded…" notes');
  equal(
    (await results.locator('li').allTextContents()).slice(1),
    ['invoice.pdfUploaded. It shows in Not run yet once read.', 'SCAN.PDFUploaded. It shows in Not run yet once read.'],
    'both files uploaded, in order',
  );
  await create.getByRole('button', { name: 'Close' }).click();
  await create.waitFor({ state: 'detached', ...wait });
  const waiting = column(page, 'Not run yet');
  const row = (name) => waiting.locator('[data-testid="waiting-row"]').filter({ hasText: name });
  for (const name of ['invoice.pdf', 'SCAN.PDF']) await row(name).getByRole('button', { name: 'Reading…' }).waitFor(wait);
  check(true, 'both rows read "Reading…" while the worker holds them');
  await command('document_queue_resume', {});
  for (const name of ['invoice.pdf', 'SCAN.PDF']) await row(name).getByRole('button', { name: 'Run', exact: true }).waitFor(wait);
  check(true, 'both rows offer "Run" once read');

  // 9. invoice.pdf run: an open "Provide statement" card; its sheet from the keyboard.
  await row('invoice.pdf').getByRole('button', { name: 'Run', exact: true }).click();
  const globexCard = column(page, 'Open').locator('[data-testid="task-card"]').filter({ hasText: 'invoice.pdf' });
  await globexCard.waitFor(wait);
  check((await globexCard.textContent()).startsWith('Provide statement'), `the card is a "Provide statement" (${await globexCard.textContent()})`);
  await row('invoice.pdf').waitFor({ state: 'detached', ...wait });
  const globexButton = globexCard.locator('button[data-task-id]');
  const globexTitle = await globexButton.getAttribute('aria-label');
  const globexId = await globexButton.getAttribute('data-task-id');
  await globexButton.focus();
  await page.keyboard.press('Enter');
  await sheet.waitFor(wait);
  equal(await sheet.getAttribute('aria-label'), globexTitle, 'Enter on the card opens its sheet');
  await sheet.getByText(/^No payment found in Tally\. Upload a bank or card statement covering .* post it, then Refresh\.$/).waitFor(wait);
  check(true, 'the sheet asks for a statement');

  // 10. The attachment in the document sheet: its first page rendered, and "Download".
  const [globexDocument] = (await command('document_list', { company: acme, filter: {} })).filter((document) => document.filename === 'invoice.pdf');
  await sheet.getByRole('region', { name: 'Attachments' }).getByRole('button', { name: /^invoice\.pdf/ }).click();
  const detail = page.getByRole('dialog', { name: 'invoice.pdf' });
  const firstPage = detail.getByRole('img', { name: 'invoice.pdf, page 1' });
  await firstPage.waitFor(wait);
  await waitUntil(async () => (await firstPage.evaluate((image) => image.complete && image.naturalWidth)) > 0, 30000, 'the first page drawn');
  equal(await detail.getByTestId('page-count').textContent(), '1 page', 'the page count');
  check(!(await detail.locator('iframe').count()), 'no frame');
  const link = detail.getByRole('link', { name: 'Download' });
  const [download] = await Promise.all([page.waitForEvent('download', wait), link.click()]);
  equal(download.suggestedFilename(), 'invoice.pdf', '"Download" gives the file its name');
  const downloaded = readFileSync(await download.path());
  equal(downloaded.toString('base64'), await command('document_read_base64', { id: globexDocument.id }), 'the download carries the stored bytes');
  equal(downloaded.equals(readFileSync(picked.globex)), true, 'which are the bytes uploaded');
  const [opened] = await Promise.all([page.waitForEvent('download', wait), detail.getByRole('button', { name: 'Open with default app' }).click()]);
  equal(opened.suggestedFilename(), 'invoice.pdf', '"Open with default app" downloads the file in a browser');
  equal(readFileSync(await opened.path()).equals(downloaded), true, 'with the same bytes');
  await page.keyboard.press('Escape');
  await detail.waitFor({ state: 'detached', ...wait });
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached', ...wait });
  check(true, 'Escape closes the document sheet, then the task sheet');

  // 11. SCAN.PDF run: a payment match with Initech's payment on account; "Record & settle".
  await row('SCAN.PDF').getByRole('button', { name: 'Run', exact: true }).click();
  const initechCard = column(page, 'Open').locator('[data-testid="task-card"]').filter({ hasText: 'SCAN.PDF' });
  await initechCard.waitFor(wait);
  check((await initechCard.textContent()).startsWith('Confirm match'), `the card is a "Confirm match" (${await initechCard.textContent()})`);
  await initechCard.locator('button[data-task-id]').click();
  await sheet.waitFor(wait);
  const candidate = sheet.locator('tbody tr').filter({ hasText: 'PY-1' });
  await candidate.waitFor(wait);
  check((await candidate.textContent()).includes('on account'), 'the payment on account is a candidate');
  await candidate.getByRole('button', { name: 'Record & settle' }).click();
  const bill = page.getByRole('dialog', { name: 'Record bill and settle payment' });
  await bill.waitFor(wait);
  const expense = bill.getByRole('button', { name: 'Expense ledger (Dr)' });
  await expense.waitFor(wait);
  await expense.focus();
  await page.keyboard.press('Alt+ArrowDown');
  await page.keyboard.type('Rent');
  await page.keyboard.press('Enter');
  await waitUntil(async () => (await expense.textContent()).includes('Rent'), 30000, 'Rent chosen');
  await bill.getByText('Settles with Payment PY-1').waitFor(wait);
  const recordButton = bill.getByRole('button', { name: 'Record & settle' });
  await waitUntil(() => recordButton.isEnabled(), 30000, 'the draft passes its check');
  await recordButton.click();
  await bill.waitFor({ state: 'detached', ...wait });
  await waitUntil(async () => (await message(page).textContent()).startsWith('Recorded INV-501 as a payable'), 60000, "the recorder's message");
  const awaiting = column(page, 'In progress').locator('[data-testid="task-card"]').filter({ hasText: 'SCAN.PDF' });
  await awaiting.waitFor(wait);
  check((await awaiting.textContent()).startsWith('Awaiting payment'), `the card waits for payment under "In progress" (${await awaiting.textContent()})`);
  const found = await command('tally_find_vouchers', { input: { company: acme, ledger: 'Initech Supplies', reference: 'INV-501', from: '20250401', to: '20250430' } });
  equal(
    (found.vouchers ?? []).filter((voucher) => voucher.reference === 'INV-501').map((voucher) => voucher.voucherType),
    ['Purchase'],
    'TallyPrime holds the purchase with bill INV-501',
  );
  // The button that opened the form went with the candidates; the focus is the sheet's again.
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached', ...wait });

  // 12. "Not paid yet" on the statement task: the form checks the totals; left unrecorded.
  await cardNamed(page, globexTitle).click();
  await sheet.waitFor(wait);
  await sheet.getByRole('button', { name: 'Not paid yet' }).click();
  const payable = page.getByRole('dialog', { name: 'Record as payable in Tally' });
  await payable.waitFor(wait);
  await payable.getByRole('button', { name: 'Expense ledger (Dr)' }).focus();
  await page.keyboard.press('Alt+ArrowDown');
  await page.keyboard.type('Rent');
  await page.keyboard.press('Enter');
  const recordPayable = payable.getByRole('button', { name: 'Record payable' });
  await waitUntil(() => recordPayable.isEnabled(), 30000, 'the draft of 10,000 + IGST 1,800 passes');
  const igst = payable.getByRole('textbox', { name: 'GST amount 1' });
  equal(await igst.inputValue(), '1800', 'the IGST line comes from the invoice');
  await igst.fill('1802');
  await payable.getByText('Taxable + GST (11802) does not equal the invoice total (11800).').waitFor(wait);
  equal(await recordPayable.isDisabled(), true, 'a total that does not agree disables "Record payable"');
  await igst.fill('1800');
  await waitUntil(() => recordPayable.isEnabled(), 30000, 'the totals agree again');
  await payable.getByRole('button', { name: 'Cancel' }).click();
  await payable.waitFor({ state: 'detached', ...wait });

  // 13. The statement task closed on another computer: "Paid otherwise" refuses it.
  const other = await ui.platform.control('tokens', { clientId: 'client-other' });
  const resolved = await fetch(`${ui.platform.origin}/api/${organization.id}/sablewick/tasks/${globexId}/resolve`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${other.accessToken}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ status: 'done', resolution: { action: 'paid_otherwise', note: 'Paid in cash' }, resolvedBy: 'user' }),
  });
  equal(resolved.status, 200, 'the other computer closed the task');
  await sheet.getByRole('button', { name: 'Paid otherwise', exact: true }).click();
  await waitUntil(async () => (await message(page).textContent()) === 'This task is already closed.', 30000, '"This task is already closed."');
  const closed = column(page, 'Done').locator('[data-testid="task-card"]').filter({ hasText: 'invoice.pdf' });
  await closed.waitFor(wait);
  check(true, 'the closed task is under Done');
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached', ...wait });

  // 14. Deleted, its document waits in "Not run yet" again.
  await closed.getByRole('button', { name: 'Delete' }).click();
  const confirmClosed = page.getByRole('alertdialog', { name: `Delete task "${await closed.locator('button[data-task-id]').getAttribute('aria-label')}"?` });
  await confirmClosed.waitFor(wait);
  await confirmClosed.getByRole('button', { name: 'Delete' }).click();
  await closed.waitFor({ state: 'detached', ...wait });
  await row('invoice.pdf').getByRole('button', { name: 'Run', exact: true }).waitFor(wait);
  check(true, 'the deleted task\'s document is back in "Not run yet"');

  console.log(`ok - screenshot ${await ui.screenshot('tasks')}`);
  ui.checkClean('the tasks page', [/status of 500/]);
} finally {
  await ui.stop();
}
