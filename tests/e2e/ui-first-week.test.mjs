// A new bookkeeper's first week, through `zorvane serve` in headless Chromium, signed in,
// with the TallyPrime double (ACME Traders, books from 01-04-2024) and the platform double
// (no organization at first):
// - Settings: before the company is connected "Active syncs" says none is matched; once the
//   connect form creates the organization it lists ACME Traders at once (no ledger sync, no
//   reload), with its books-from date as DD-MM-YYYY and without TallyPrime's GUID
//   (first-week-settings.png);
// - Documents: an invoice read by the worker shows its creation date as "DD Mon YYYY", the
//   detail sheet its total as "Rs 1,180.00", "Show in folder" (no Mac words) saying that it
//   needs the window, beside the download, and the full text without the text store's page
//   markers (first-week-document.png);
// - a browser drop of a bank statement CSV beside a PDF imports the PDF alone, counts one
//   document, and names the CSV with what is taken and that a statement comes in as its PDF;
//   nothing of the CSV reaches the store (first-week-drop.png);
// - Tasks: once the ledgers are synced, an invoice of 15-04-2024 uploaded for a task and run
//   gives a payment task whose card, sheet and audit log write its payment window as
//   "15-04-2024 – 14-06-2024", never YYYY-MM-DD or YYYYMMDD (first-week-task.png);
// - in the desktop window under Xvfb (WebKitGTK, whose number formatting lacks the Indian
//   locale): the same invoice, read by the window's worker; its row and its sheet, selected
//   with the keyboard and read through the X selection (ZORVANE_SELECTION_TEXT), show the
//   date form above and "Rs 1,180.00"
//   (first-week-window.png).
// No console error and no policy violation on any page. ZORVANE_E2E_PART=browser or window
// runs one of the two parts (ctest runs them as two tests).
//
//   node ui-first-week.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { call, check, equal, fail, skip, sqlite, waitUntil } from './e2e_support.mjs';
import { invoicePdf, startUi, startWindow, testPart, textPdf, twoCompanyFixture } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-first-week.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const runs = testPart();
const company = 'ACME Traders';
const guid = '5f2c1a7e-0000-4000-8000-acme00000001';
const artifacts = join(dirname(zorvane), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const tallyFixture = twoCompanyFixture(artifacts);
// The page's date forms: "DD Mon YYYY" for a document's day, and none of the engine's.
const dayMonthYear = /\b\d{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4}\b/;
const engineForms = [/\b\d{1,2}\/\d{1,2}\/\d{4}\b/, /\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{1,2}, \d{4}\b/, /[AP]M\b/, /₹\s?\d/, /\bINR \d/];
const refusal = 'bank-statement.csv was not imported: only PDFs and images (PNG, JPEG, WebP, HEIC) are taken. A bank or card statement comes in as its PDF.';

function noEngineForms(text, where) {
  const found = engineForms.filter((form) => form.test(text)).map(String);
  equal(found, [], `${where} shows no date or money form of the engine's locale`);
}

if (runs('browser')) {
  const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: company } });
  async function command(name, args) {
    const answer = await ui.invoke(name, args);
    if (!answer.ok) fail(`${name}: ${answer.error}`);
    return answer.value;
  }
  try {
    // ---- Settings: Active syncs follows the connection at once ----
    const page = await ui.open('/settings');
    const syncs = page.getByRole('region', { name: 'Active syncs' });
    await syncs.getByText('No companies matched yet — load a company in Tally to see it here.').waitFor(wait);
    check(true, 'before connecting, Active syncs has no company');
    const connect = page.getByRole('form', { name: 'Connect company' });
    await connect.waitFor(wait);
    await connect.getByLabel('Incorporation date').fill('01-07-2019');
    await connect.getByLabel('Address').fill('12 Market Road');
    await connect.getByLabel('City').fill('Bengaluru');
    await connect.getByLabel('PIN code').fill('560001');
    await connect.getByRole('button', { name: 'Create organization' }).click();
    await syncs.getByRole('switch', { name: `Auto-sync ${company}` }).waitFor(wait);
    check(true, 'once connected, Active syncs lists ACME Traders without a ledger sync or a reload');
    const syncsText = await syncs.innerText();
    check(syncsText.includes('Books from 01-04-2024'), `the mapping shows its books-from date as DD-MM-YYYY (${syncsText})`);
    check(!syncsText.includes(guid) && !syncsText.includes('No companies matched'), "the mapping shows no GUID, and the empty line is gone");
    equal(await page.getByRole('button', { name: /Connect company/ }).count(), 0, 'the sidebar shows the company connected');
    await syncs.scrollIntoViewIfNeeded();
    await ui.screenshot('first-week-settings');

    // ---- Documents: an invoice's dates and money, the sheet's words ----
    const invoice = await command('document_import_bytes', { company, filename: 'initech-inv-0042.pdf', mediaType: 'application/pdf', dataBase64: invoicePdf().toString('base64'), source: 'drag_drop' });
    await waitUntil(async () => (await command('document_get', { id: invoice.id })).status === 'ready', 90000, 'the invoice is read');
    await ui.open('/documents');
    const row = page.getByTestId('document-row').filter({ hasText: 'initech-inv-0042.pdf' });
    await row.waitFor(wait);
    const rowText = await row.innerText();
    check(dayMonthYear.test(rowText), `the row shows its creation date as "DD Mon YYYY" (${rowText})`);
    noEngineForms(rowText, 'the row');
    await row.getByRole('button', { name: /initech-inv-0042\.pdf/ }).click();
    const sheet = page.getByRole('dialog', { name: 'initech-inv-0042.pdf' });
    await sheet.getByText('Rs 1,180.00').waitFor(wait);
    check(true, 'the sheet shows the total as "Rs 1,180.00"');
    // A browser cannot show this computer's folders: the button says the window does it, and
    // points at the download beside it; nothing is asked of the program.
    let revealsAsked = 0;
    page.on('request', (request) => {
      if (request.url().includes('/__zorvane/invoke') && (request.postData() ?? '').includes('"document_reveal_in_dir"')) revealsAsked += 1;
    });
    const reveals = () => revealsAsked;
    const revealsBefore = reveals();
    await sheet.getByRole('button', { name: 'Show in folder' }).click();
    await sheet.getByText('Showing the file in its folder needs the Zorvane window. Use Download to save it here.').waitFor(wait);
    check(!(await sheet.innerText()).includes('Could not show the file in its folder.'), 'under serve, "Show in folder" says it needs the window rather than failing');
    equal(reveals(), revealsBefore, 'under serve, "Show in folder" asks the program for nothing');
    check(await sheet.getByRole('link', { name: 'Download' }).isVisible(), 'the download it points at is beside it');
    const sheetText = await sheet.innerText();
    check(!/Finder/.test(sheetText), 'no Mac word in the sheet');
    const fullText = await sheet.locator('pre').textContent();
    check(fullText.startsWith('TAX INVOICE') && !fullText.includes('<!--'), `the full text starts with the document's own text (${fullText.slice(0, 40)})`);
    noEngineForms(sheetText, 'the sheet');
    await ui.screenshot('first-week-document');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached', ...wait });

    // ---- A statement CSV dropped beside a PDF ----
    const transfer = await page.evaluateHandle((files) => {
      const data = new DataTransfer();
      for (const file of files) data.items.add(new File([Uint8Array.from(atob(file.base64), (character) => character.charCodeAt(0))], file.name, { type: file.type }));
      return data;
    }, [
      { name: 'receipt-may.pdf', type: 'application/pdf', base64: textPdf(['Receipt for May', 'Received with thanks from ACME Traders of Bengaluru the sum of twenty five thousand', 'only by bank transfer towards the premises at MG Road for the month of May 2024.', 'Signed for Sons and Company, landlords.']).toString('base64') },
      { name: 'bank-statement.csv', type: 'text/csv', base64: Buffer.from('Date,Narration,Amount\n01-05-2024,NEFT RENT,25000.00\n').toString('base64') },
    ]);
    const list = '[data-testid="document-list"]';
    await page.dispatchEvent(list, 'dragenter', { dataTransfer: transfer });
    await page.dispatchEvent(list, 'dragover', { dataTransfer: transfer });
    await page.dispatchEvent(list, 'drop', { dataTransfer: transfer });
    await page.getByTestId('documents-info').getByText('Imported 1 document.').waitFor(wait);
    equal(await page.getByTestId('documents-error').textContent(), refusal, 'the CSV is refused with what is taken and how a statement comes in');
    const stored = (await command('document_list', { company, filter: {} })).map((document) => document.filename).sort();
    equal(stored, ['initech-inv-0042.pdf', 'receipt-may.pdf'], 'the PDF is stored and the CSV is not');
    await ui.screenshot('first-week-drop');

    // ---- A task's title and timeline carry the payment window as DD-MM-YYYY ----
    await ui.open('/settings');
    const ledgerSection = page.getByRole('region', { name: 'Ledgers for the rule agent' });
    await ledgerSection.getByRole('button', { name: 'Sync ledgers' }).click();
    await ledgerSection.getByRole('button', { name: 'Syncing…' }).waitFor({ state: 'detached', ...wait });
    const ledgerText = await ledgerSection.innerText();
    check(/Synced \d+ ledgers and \d+ groups\./.test(ledgerText), `the ledgers are synced (${ledgerText.replaceAll('\n', ' | ')})`);
    // Initech's invoice INV-0042 of 15-04-2024, uploaded for a task: its payment window runs
    // from the invoice date for 60 days.
    const upload = await command('document_import_bytes', { company, filename: 'initech-task.pdf', mediaType: 'application/pdf', dataBase64: invoicePdf('task copy').toString('base64'), source: 'task_upload' });
    await waitUntil(async () => (await command('document_get', { id: upload.id })).status === 'ready', 90000, 'the uploaded invoice is read');
    await ui.open('/');
    const waitingRow = page.locator('section[aria-label="Not run yet"] [data-testid="waiting-row"]').filter({ hasText: 'initech-task.pdf' });
    await waitingRow.getByRole('button', { name: 'Run', exact: true }).click();
    const taskCard = page.locator('section[aria-label="Open"] [data-testid="task-card"]').filter({ hasText: 'initech-task.pdf' });
    await taskCard.waitFor(wait);
    const cardText = await taskCard.innerText();
    const isoOrCompact = /\b\d{4}-\d{2}-\d{2}\b|\b20\d{6}\b/;
    check(!isoOrCompact.test(cardText), `the card shows no YYYY-MM-DD or YYYYMMDD date (${cardText})`);
    await taskCard.locator('button[data-task-id]').click();
    const taskSheet = page.locator('[data-testid="task-sheet"]');
    const auditLog = taskSheet.getByRole('region', { name: 'Audit Log' });
    await auditLog.getByText(/15-04-2024 – 14-06-2024/).first().waitFor(wait);
    const taskSheetText = await taskSheet.innerText();
    check(!isoOrCompact.test(taskSheetText), `the task sheet and its audit log write the window as DD-MM-YYYY only (${taskSheetText.replaceAll('\n', ' | ')})`);
    await ui.screenshot('first-week-task');
    await page.keyboard.press('Escape');
    await taskSheet.waitFor({ state: 'detached', ...wait });
    ui.checkClean('the first week in Chromium');
  } finally {
    await ui.stop();
  }
}

if (runs('window')) {
  // ---- In the desktop window, under Xvfb ----
  const window = await startWindow({
    zorvane,
    fakeTally,
    fakePlatform,
    tallyFixture,
    settings: { tallyCompany: company },
    // The invoice, stored before the window starts, as an earlier drop would have left it; the
    // window's worker reads it.
    prepare: async ({ home, platform }) => {
      const stored = call(zorvane, { XDG_DATA_HOME: home.folder, ZORVANE_PLATFORM_ORIGIN: platform.origin }, 'document_import_bytes', { company, filename: 'initech-inv-0042.pdf', mediaType: 'application/pdf', dataBase64: invoicePdf().toString('base64'), source: 'drag_drop' });
      if (stored.code !== 0) fail(`document_import_bytes in the window's folder: ${stored.stderr}`);
    },
  });
  if (window) {
    try {
      const { click, selected, x } = window;
      const shot = join(window.home.folder, 'window.png');
      const status = () => sqlite(join(window.home.dataFolder, 'documents', 'documents.db'), "SELECT status FROM documents WHERE filename = 'initech-inv-0042.pdf'").trim();
      await waitUntil(() => status() === 'ready', 90000, 'the invoice is read by the window');
      // The sidebar's "Documents", where the page draws it.
      await waitUntil(() => {
        click(77, 80);
        return window.title().startsWith('Documents');
      }, 60000, 'the Documents page in the window');
      const listText = await waitUntil(() => {
        const text = selected();
        return text.includes('initech-inv-0042.pdf') ? text : false;
      }, 60000, 'the invoice row in the window');
      const listShot = join(window.home.folder, 'list.png');
      window.shot(listShot);
      check(dayMonthYear.test(listText), 'in the window, the row shows its creation date as "DD Mon YYYY"');
      noEngineForms(listText, "the window's list");
      // The list's one row, found from below: the empty list under it takes clicks harmlessly,
      // and the sheet a click on the row opens names the file a second time.
      const names = (text) => text.split('initech-inv-0042.pdf').length - 1;
      const inList = names(listText);
      let opened = false;
      for (let y = 860; y >= 120 && !opened; y -= 16) {
        click(560, y);
        // A click that opened nothing shows so within a few reads of the page.
        for (let read = 0; read < 10 && !opened; read += 1) opened = names(selected()) > inList;
      }
      if (!opened) fail('no click on the list opened the invoice sheet in the window');
      let lastRead = '';
      const sheetText = await waitUntil(() => {
        // The sheet's title takes the focus back from the PDF's frame, should a click have left
        // it there.
        click(760, 34);
        lastRead = selected();
        return lastRead.includes('Rs 1,180.00') ? lastRead : false;
      }, 60000, "the invoice's fields in the window").catch(() => fail(`the window's sheet did not show the total; it read: ${JSON.stringify(lastRead)}`));
      check(sheetText.includes('Rs 1,180.00'), 'in the window, the sheet shows the total as "Rs 1,180.00" with grouping');
      noEngineForms(sheetText, 'the window\'s sheet');
      // The picture with the sheet: the window's frame once it differs from the list's.
      await waitUntil(() => {
        window.shot(shot);
        return Number(x('compare', ['-metric', 'AE', listShot, shot, 'null:']).stderr.trim().split(' ')[0]) > 10000;
      }, 30000, "the window's frame with the sheet");
      copyFileSync(shot, join(artifacts, 'first-week-window.png'));
      console.log(`ok - screenshot ${join(artifacts, 'first-week-window.png')}`);
      equal(window.consoleProblems(), [], 'the window printed no console error and no policy refusal');
    } finally {
      await window.stop();
    }
  }
}
