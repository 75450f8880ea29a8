// E-mail intake and the inbox page through `zorvane serve` in headless Chromium, signed in,
// with the TallyPrime double (ACME Traders) and the platform double holding ACME's
// organization and one other:
// - the double holds for ACME a PDF, a PNG, a second copy of the PDF's bytes and an item
//   whose file answers 404, and one item for the other organization; opening the app polls:
//   the sidebar shows "Checking email…", then "Next check in 0:4x" and "Last checked hh:mm
//   (3 new)"; the notification reads "3 documents received by email"; settings.json holds
//   the organization and the double's cursor; the 404 item is recorded with its error;
// - "Sync email" downloads nothing more and leaves the cursor;
// - "/settings" shows the intake address and "Copy" puts it on the clipboard;
// - "/inbox" lists four rows, searches, shows "Has a task" once the PDF's document has a
//   task, and deletes the two files without a task (inbox.png);
// - with the inbox endpoints in an outage the sidebar and the page show their failures.
//
//   node ui-inbox.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { check, equal, fail, skip, sleep, waitUntil } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-inbox.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const acme = 'ACME Traders';
const organization = { id: 'org-acme', name: 'ACME Traders', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
const other = { id: 'org-other', name: 'Other Co', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-other0000009', tallyBooksFrom: '2024-04-01' };
const inboxEndpoints = ['inbox-orgs', 'inbox-items', 'inbox-file', 'inbox-delete'];
const wait = { timeout: 60000 };

const pdf = Buffer.from(
  '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n',
).toString('base64');
const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const minutesAgo = (minutes) => new Date(Date.now() - minutes * 60_000).toISOString();
const items = [
  { id: 'mail-pdf', receivedAt: minutesAgo(40), sender: 'bills@initech.example', subject: 'Invoice 1042', filename: 'invoice-1042.pdf', mime: 'application/pdf', base64: pdf },
  { id: 'mail-png', receivedAt: minutesAgo(30), sender: 'scans@globex.example', subject: 'Receipt photo', filename: 'receipt.png', mime: 'image/png', base64: png },
  { id: 'mail-copy', receivedAt: minutesAgo(20), sender: 'bills@initech.example', subject: 'Invoice 1042 again', filename: 'invoice-1042-copy.pdf', mime: 'application/pdf', base64: pdf },
  { id: 'mail-lost', receivedAt: minutesAgo(10), sender: 'noreply@hooli.example', subject: 'Statement', filename: 'statement.pdf', mime: 'application/pdf', base64: pdf },
];

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, settings: { tallyCompany: acme } });
const page = ui.page;

async function command(name, args) {
  const answer = await ui.invoke(name, args);
  if (!answer.ok) fail(`${name}: ${answer.error}`);
  return answer.value;
}

// The commands the page sent through the serve bridge.
const invoked = [];
page.on('request', (request) => {
  if (!request.url().includes('/__zorvane/invoke')) return;
  try {
    invoked.push(JSON.parse(request.postData() ?? '{}'));
  } catch {
    // Not a command.
  }
});
// Every text the sidebar's intake line showed, in order.
await page.addInitScript(() => {
  window.__intakeTexts = [];
  new MutationObserver(() => {
    const text = document.querySelector('[data-testid="intake-status"]')?.textContent ?? null;
    if (text !== null && window.__intakeTexts[window.__intakeTexts.length - 1] !== text) window.__intakeTexts.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true });
});
const intakeTexts = () => page.evaluate(() => window.__intakeTexts);
const intakeLine = page.locator('[data-testid="intake-status"]');

try {
  await ui.platform.control('organizations', { organizations: [organization, other] });
  await ui.platform.control('inbox', { org: organization.id, items });
  await ui.platform.control('inbox', { org: other.id, items: [{ id: 'mail-other', receivedAt: minutesAgo(5), filename: 'other.pdf', mime: 'application/pdf', base64: pdf }] });
  await ui.platform.control('script', { endpoint: 'inbox-file', status: 404, body: 'Inbox file not found', contentType: 'text/plain', bodyContains: 'mail-lost' });

  // ---- The first poll ----
  await ui.open('/');
  await intakeLine.getByText(/^Last checked \d\d:\d\d \(3 new\)$/).waitFor(wait);
  await intakeLine.getByText(/^Next check in 0:4\d$/).waitFor(wait);
  const texts = await intakeTexts();
  check(texts.some((text) => text.startsWith('Checking email…')), `the sidebar showed "Checking email…" first (${texts.slice(0, 3).join(' | ')})`);
  check(true, 'the sidebar shows "Next check in 0:4x" and "Last checked hh:mm (3 new)"');
  const notices = invoked.filter((call) => call.cmd === 'plugin:notification|notify');
  equal(notices.map((call) => call.args.options.title), ['3 documents received by email'], 'one notification: "3 documents received by email"');

  const cursor = `${new Date(items[3].receivedAt).toISOString()}~mail-lost`;
  const stored = ui.storedSettings();
  equal([stored.intakeOrgId, stored.intakeCursor], [organization.id, cursor], 'settings.json holds the organization and the double\'s nextSince');
  const recorded = invoked.filter((call) => call.cmd === 'intake_record_error');
  equal(recorded.map((call) => [call.args.item.id, call.args.error]), [['mail-lost', 'Inbox file not found']], 'the 404 item is recorded with its error');
  equal((await command('intake_known_item_ids', { itemIds: items.map((item) => item.id) })).sort(), items.map((item) => item.id).sort(), 'the back end knows all four items');
  const records = await command('intake_items_by_ids', { itemIds: items.map((item) => item.id) });
  const documentOf = (id) => records.find((record) => record.itemId === id)?.documentId ?? null;
  equal(documentOf('mail-pdf'), documentOf('mail-copy'), 'the second copy of the PDF is the same document');
  check(documentOf('mail-png') !== null && documentOf('mail-png') !== documentOf('mail-pdf'), 'the PNG is a document of its own');
  equal(documentOf('mail-lost'), null, 'the lost item has no document');
  equal((await ui.platform.requests('inbox-file')).length, 4, 'four files were asked for');

  // ---- "Sync email" asks again: nothing more to download ----
  const listings = (await ui.platform.requests('inbox-items')).length;
  await intakeLine.getByRole('button', { name: 'Sync email' }).click();
  await waitUntil(async () => (await ui.platform.requests('inbox-items')).length > listings, 30000, 'a second listing');
  await intakeLine.getByText(/^Last checked \d\d:\d\d$/).waitFor(wait);
  equal((await ui.platform.requests('inbox-file')).length, 4, '"Sync email" downloads nothing more');
  equal(ui.storedSettings().intakeCursor, cursor, 'and leaves the cursor');

  // ---- The settings card ----
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: ui.origin });
  await ui.open('/settings');
  const card = page.getByRole('region', { name: 'Email intake' });
  await card.getByText('Forward invoices and statements to this address. They become tasks for ACME Traders while this app is open.').waitFor(wait);
  const address = card.getByRole('textbox', { name: 'Intake address' });
  await address.waitFor(wait);
  equal(await address.inputValue(), 'inbox+org-acme@example.invalid', 'the settings card shows the intake address');
  await card.getByRole('button', { name: 'Copy' }).click();
  equal(await page.evaluate(() => navigator.clipboard.readText()), 'inbox+org-acme@example.invalid', '"Copy" puts it on the clipboard');

  // ---- The inbox page ----
  await ui.open('/inbox');
  const rows = page.locator('[data-testid="inbox-row"]');
  const statuses = async () => (await rows.locator('td:last-child').allTextContents()).sort();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="inbox-row"]').length === 4, null, wait);
  equal(await statuses(), ['No task', 'No task', 'No task', 'Not on this computer'], 'four rows: three "No task" sharing two documents and one "Not on this computer"');
  await page.getByRole('searchbox', { name: 'Search emailed files' }).fill('png');
  await page.getByText('1 file', { exact: true }).waitFor(wait);
  equal(await rows.count(), 1, 'search "png" keeps one row: "1 file"');
  await page.getByRole('searchbox', { name: 'Search emailed files' }).fill('');

  await ui.platform.control('tasks', { org: organization.id, tasks: [{ type: 'review_document', title: 'Invoice 1042', documentId: documentOf('mail-pdf') }] });
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await page.waitForFunction(() => Array.from(document.querySelectorAll('[data-testid="inbox-row"] td:last-child')).filter((cell) => cell.textContent === 'Has a task').length === 2, null, wait);
  equal(await statuses(), ['Has a task', 'Has a task', 'No task', 'Not on this computer'], 'after "Refresh" the PDF\'s two rows have a task');

  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await page.getByRole('checkbox', { name: 'Select all (2)' }).check();
  await page.getByRole('button', { name: 'Delete 2', exact: true }).click();
  const dialog = page.getByRole('alertdialog', { name: 'Delete 2 files?' });
  await dialog.waitFor(wait);
  await dialog.getByText('Files without a task are deleted from Zorvane (this organization only), and their documents from this computer. Files with a task stay. You cannot undo this.').waitFor(wait);
  await dialog.getByRole('button', { name: 'Delete 2 files' }).click();
  await page.getByText('Deleted 2 files.').waitFor(wait);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="inbox-row"]').length === 2, null, wait);
  equal((await ui.platform.control(`inbox?org=${organization.id}`)).items.map((item) => item.id), ['mail-pdf', 'mail-copy'], "the double's PNG and lost files are gone, the task's files stay");
  equal((await ui.platform.control(`inbox?org=${other.id}`)).items.map((item) => item.id), ['mail-other'], "the other organization's file stays");
  const received = await command('intake_received_documents', {});
  check(!received.some((document) => document.id === documentOf('mail-png')), "the PNG's document is gone");
  check(received.some((document) => document.id === documentOf('mail-pdf')), "the task's document stays");
  equal(await statuses(), ['Has a task', 'Has a task'], 'the rows of the task stay');
  const shot = await ui.screenshot('inbox');
  console.log(`ok - screenshot ${shot}`);

  // ---- The inbox service goes away ----
  await ui.platform.control('outage', { endpoints: inboxEndpoints, mode: '500' });
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await page.getByRole('alert').first().waitFor(wait);
  const failure = await page.getByRole('alert').first().textContent();
  check(failure.trim() !== '', `the page shows its failure line: ${failure}`);
  await intakeLine.getByRole('button', { name: 'Sync email' }).click();
  await intakeLine.getByText(/^Last check failed: .+/).waitFor(wait);
  check(true, `the sidebar shows "${await intakeLine.locator('p').textContent()}"`);
  await ui.platform.control('outage', { endpoints: [] });
  await sleep(500);
  // The browser itself reports the refused requests (the lost file, the outage); the page
  // logged only warnings.
  ui.checkClean('the e-mail intake and the inbox', [/Failed to load resource: the server responded with a status of (404|500)/]);
} finally {
  await ui.stop();
}
