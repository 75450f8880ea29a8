// The Tasks page through `zorvane serve` in headless Chromium, signed in, with the TallyPrime
// double (ACME Traders) and the platform double holding ACME's organization:
// - "/" shows "Tasks", the ledger bar of a company whose ledgers were never synced with
//   "Open Settings", every task column "Nothing here." and the waiting column's empty text;
// - two tasks put on the platform come onto the board with the next "tasks-changed";
// - the search keeps the card whose title matches; "zzz" reads "No matching tasks." and
//   "No matching documents.";
// - "/tasks?task={id}" opens that task's sheet and drops the parameter without a history
//   entry; Escape closes it;
// - with the platform's task list failing (500) a reload shows the platform's text in the
//   message line and the cards stay;
// - a task deleted from its card (confirmed) leaves the board (tasks.png), no console error
//   and no CSP violation.
//
//   node ui-tasks.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-tasks.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const acme = 'ACME Traders';
const organization = { id: 'org-acme', name: 'ACME Traders', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
const wait = { timeout: 60000 };

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, settings: { tallyCompany: acme } });
const column = (page, label) => page.locator(`section[aria-label="${label}"]`);
const message = (page) => page.locator('[data-testid="tasks-message"]');
const cardNamed = (page, title) => page.locator(`button[data-task-id][aria-label="${title}"]`);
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

  console.log(`ok - screenshot ${await ui.screenshot('tasks')}`);
  ui.checkClean('the tasks page', [/status of 500/]);
} finally {
  await ui.stop();
}
