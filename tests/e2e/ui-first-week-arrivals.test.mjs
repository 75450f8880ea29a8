// A new user's first week, part two: pages that stay open follow what arrives. Through
// `zorvane serve` in headless Chromium, signed in, with the TallyPrime double (ACME Traders)
// and the platform double (ACME Traders connected, an e-mail inbox, one open task):
// 1. the Documents page, open and empty before e-mail intake imports two files, lists both
//    once the intake has taken them, without leaving the page (first-week-arrived.png);
// 2. a file dropped on the Documents page of another tab reaches the open page;
// 3. the Tasks page, open, moves the task to "Done" when another tab dismisses it;
// 4. in the desktop window under Xvfb (read through the X selection, ZORVANE_SELECTION_TEXT),
//    the Documents page opened before the intake's poll lists the two e-mailed files once the
//    poll imported them, without leaving the page (first-week-window-arrived.png).
// No console error and no policy violation on any page.
//
//   node ui-first-week-arrivals.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi, startWindow, textPdf } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-first-week-arrivals.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const company = 'ACME Traders';
const organization = { id: 'org-acme', name: company, booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
const artifacts = join(dirname(zorvane), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const minutesAgo = (minutes) => new Date(Date.now() - minutes * 60_000).toISOString();
const pdf = (lines) => textPdf(lines).toString('base64');
const mailed = [
  { id: 'mail-rent', receivedAt: minutesAgo(3), sender: 'accounts@landlord.example', subject: 'Rent for May', filename: 'rent-may.pdf', mime: 'application/pdf', base64: pdf(['Rent invoice for May 2024', 'Premises at MG Road, Bengaluru']) },
  { id: 'mail-power', receivedAt: minutesAgo(2), sender: 'billing@power.example', subject: 'Power bill', filename: 'power-may.pdf', mime: 'application/pdf', base64: pdf(['Electricity bill for May 2024', 'Consumer 4417, MG Road']) },
];

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, settings: { tallyCompany: company } });
try {
  await ui.platform.control('organizations', { organizations: [organization] });
  await ui.platform.control('tasks', { org: organization.id, tasks: [{ id: 'task-globex', type: 'review_document', title: 'Invoice from Globex' }] });

  // ---- 1. E-mail intake reaches the open Documents page ----
  const page = await ui.open('/documents');
  await page.getByTestId('documents-empty').waitFor(wait);
  check(true, 'the Documents page opens empty');
  // A mark the page keeps for as long as it is not loaded again.
  await page.evaluate(() => {
    window.__stayed = true;
  });
  await ui.platform.control('inbox', { org: organization.id, items: mailed });
  // The intake polls when asked, as the inbox's own button asks it.
  const asked = await ui.invoke('plugin:event|emit', { event: 'intake-poll-now', payload: null });
  if (!asked.ok) fail(`intake-poll-now: ${asked.error}`);
  for (const item of mailed) await page.getByTestId('document-row').filter({ hasText: item.filename }).waitFor(wait);
  check(true, 'both e-mailed files are listed on the open page');
  equal(await page.evaluate(() => window.__stayed === true && location.pathname), '/documents', 'the page was neither left nor loaded again');
  await ui.screenshot('first-week-arrived');

  // ---- 2. A drop on another tab reaches the open page ----
  const other = await page.context().newPage();
  await other.goto(`${ui.origin}/documents?token=${ui.token}`);
  const list = other.getByTestId('document-list');
  await list.waitFor(wait);
  const transfer = await other.evaluateHandle((file) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(atob(file.base64), (character) => character.charCodeAt(0))], file.name, { type: 'application/pdf' }));
    return data;
  }, { name: 'courier-may.pdf', base64: pdf(['Courier charges for May 2024', 'Docket 88213']) });
  for (const type of ['dragenter', 'dragover', 'drop']) await other.dispatchEvent('[data-testid="document-list"]', type, { dataTransfer: transfer });
  await other.getByTestId('documents-info').getByText('Imported 1 document.').waitFor(wait);
  await page.getByTestId('document-row').filter({ hasText: 'courier-may.pdf' }).waitFor(wait);
  check(true, 'the file dropped on the other tab is listed on the open page');
  equal(await page.evaluate(() => window.__stayed === true), true, 'the open page still was not loaded again');

  // ---- 3. A task change reaches the open Tasks page ----
  await page.getByRole('link', { name: 'Tasks' }).first().click();
  const open = page.locator('[data-column="open"]');
  const done = page.locator('[data-column="done"]');
  await open.getByTestId('task-card').filter({ hasText: 'Invoice from Globex' }).waitFor(wait);
  await other.goto(`${ui.origin}/tasks?task=task-globex&token=${ui.token}`);
  const sheet = other.locator('[data-testid="task-sheet"]');
  await sheet.waitFor(wait);
  await sheet.getByRole('button', { name: 'Dismiss' }).click();
  await done.getByTestId('task-card').filter({ hasText: 'Invoice from Globex' }).waitFor(wait);
  equal(await open.getByTestId('task-card').filter({ hasText: 'Invoice from Globex' }).count(), 0, 'the dismissed task left "Open" on the page that stayed open');
  equal(await page.evaluate(() => window.__stayed === true), true, 'the board followed without being loaded again');
  await other.close();

  ui.checkClean('arrivals in Chromium');
} finally {
  await ui.stop();
}

// ---- 4. In the desktop window, under Xvfb ----
const window = await startWindow({
  zorvane,
  fakeTally,
  fakePlatform,
  settings: { tallyCompany: company },
  prepare: async ({ platform }) => {
    await platform.control('organizations', { organizations: [organization] });
  },
});
if (window) {
  try {
    const { click, selected } = window;
    // The sidebar's "Documents", where the page draws it.
    await waitUntil(() => {
      click(77, 80);
      return window.title().startsWith('Documents');
    }, 60000, 'the Documents page in the window');
    await waitUntil(() => selected().includes('No documents yet'), 60000, 'the empty Documents page in the window');
    check(true, 'in the window, the Documents page opens empty');
    // The files arrive by e-mail after the page opened; the intake's next poll (every 45 s)
    // takes them.
    await window.platform.control('inbox', { org: organization.id, items: mailed });
    let lastRead = '';
    await waitUntil(
      () => {
        lastRead = selected();
        return mailed.every((item) => lastRead.includes(item.filename));
      },
      180000,
      'the e-mailed files on the open Documents page in the window',
    ).catch(() => fail(`the window's Documents page did not list the e-mailed files; it read: ${JSON.stringify(lastRead.slice(0, 400))}`));
    check(window.title().startsWith('Documents'), 'in the window, both e-mailed files are listed on the page that stayed open');
    check(!lastRead.includes('No documents yet'), 'in the window, the empty line is gone');
    const shot = join(window.home.folder, 'arrived.png');
    window.shot(shot);
    copyFileSync(shot, join(artifacts, 'first-week-window-arrived.png'));
    console.log(`ok - screenshot ${join(artifacts, 'first-week-window-arrived.png')}`);
    equal(window.consoleProblems(), [], 'the window printed no console error and no policy refusal');
  } finally {
    await window.stop();
  }
}
