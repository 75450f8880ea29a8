// The task store through `zorvane serve` in headless Chromium, signed in, with the
// TallyPrime double (ACME Traders) and the platform double:
// - tasks made through the serve bridge in the back end's local tables (two open and one
//   done for ACME Traders, one with events and a thread, and one open without company)
//   make the "Tasks" badge read 3 while ACME Traders has no organization;
// - once the platform holds ACME's organization with one open task, a reload moves the
//   three local tasks there (with their events and thread) and the badge reads 4
//   (task-badge.png); the moved ids are remembered, and another reload moves nothing;
// - with the task endpoints in an outage the badge goes, with no console error.
//
//   node ui-task-store.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { check, equal, fail, skip, sleep, waitUntil } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-task-store.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const acme = 'ACME Traders';
const organization = { id: 'org-acme', name: 'ACME Traders', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
const taskEndpoints = ['tasks-list', 'task-get', 'task-upsert', 'task-counts', 'task-document-ids', 'task-import', 'task-events', 'task-event-add'];
const wait = { timeout: 60000 };

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, settings: { tallyCompany: acme } });
const badge = '[data-testid="tasks-badge"]';
const badgeReads = (page, text) => page.waitForFunction((want) => document.querySelector('[data-testid="tasks-badge"]')?.textContent === want, text, wait);

async function command(name, args) {
  const answer = await ui.invoke(name, args);
  if (!answer.ok) fail(`${name}: ${answer.error}`);
  return answer.value;
}

try {
  const upsert = (company, title, dedupeKey) =>
    command('task_upsert', { input: { company, type: 'review_document', title, documentId: null, dedupeKey, detail: { kind: 'review_document', message: title }, reopen: false } });
  const withHistory = await upsert(acme, 'Invoice from Initech', 'inv-initech');
  const second = await upsert(acme, 'Invoice from Globex', 'inv-globex');
  const closed = await upsert(acme, 'Old invoice', 'inv-old');
  await upsert('', 'A file without company', null);
  await command('task_resolve', { id: closed.id, status: 'done', resolutionJson: '{"action":"paid_otherwise","note":"cash"}', resolvedBy: 'user' });
  await command('task_event_add', { taskId: withHistory.id, kind: 'created', actor: 'email', summary: 'Email received', dataJson: '{"receivedAt":"2025-01-02T03:04:05Z"}' });
  await command('task_event_add', { taskId: withHistory.id, kind: 'note', actor: 'user', summary: 'Asked the supplier', dataJson: null });
  await command('task_thread_save', { taskId: withHistory.id, messagesJson: JSON.stringify([{ role: 'user', content: 'Who sent this?' }]) });
  const localIds = [withHistory.id, second.id, closed.id].sort();

  const page = await ui.open('/');
  await page.getByRole('heading', { name: 'Tasks' }).waitFor(wait);
  await badgeReads(page, '3');
  check(true, 'without an organization the badge counts the two open ACME tasks and the unassigned one: 3');
  equal((await ui.platform.requests('task-import')).length, 0, 'nothing went to the platform without an organization');

  // ACME gets its organization, which already holds one open task.
  await ui.platform.control('organizations', { organizations: [organization] });
  await ui.platform.control('tasks', { org: organization.id, tasks: [{ id: 'platform-1', type: 'review_document', title: 'Already on the platform' }] });
  await ui.open('/');
  await badgeReads(page, '4');
  check(true, 'after the move the badge reads 4');
  const shot = await ui.screenshot('task-badge');
  console.log(`ok - screenshot ${shot}`);

  const imports = await ui.platform.requests('task-import');
  equal(imports.length, 3, 'exactly three imports arrived');
  equal(imports.map((request) => JSON.parse(request.body).task.id).sort(), localIds, 'the imports are the three ACME tasks');
  const state = await ui.platform.control(`tasks?org=${organization.id}`);
  equal(state.tasks.length, 4, 'the platform holds four tasks');
  const moved = state.tasks.find((task) => task.id === closed.id);
  equal([moved.status, moved.resolution?.action, moved.resolvedBy], ['done', 'paid_otherwise', 'user'], 'the done task kept its status and resolution');
  equal(state.events.filter((event) => event.taskId === withHistory.id).map((event) => event.summary), ['Email received', 'Asked the supplier'], 'its events came along, oldest first');
  equal(state.threads[withHistory.id], [{ role: 'user', content: 'Who sent this?' }], 'its thread came along');
  const remembered = await page.evaluate((key) => JSON.parse(window.localStorage.getItem(key) ?? '[]'), `zorvane.tasks.moved:${organization.id}`);
  equal([...remembered].sort(), localIds, '"zorvane.tasks.moved:{org}" holds the three ids');

  await ui.open('/');
  await badgeReads(page, '4');
  await sleep(1000);
  equal((await ui.platform.requests('task-import')).length, 3, 'another reload imports nothing');

  // The task service goes away: no badge, no console error.
  await ui.platform.control('outage', { endpoints: taskEndpoints, mode: 'drop' });
  const countsBefore = (await ui.platform.requests('task-counts')).length;
  await ui.open('/');
  await page.getByRole('heading', { name: 'Tasks' }).waitFor(wait);
  await waitUntil(async () => (await ui.platform.requests('task-counts')).length > countsBefore, 30000, 'a count asked of the platform in its outage');
  await sleep(1000);
  equal(await page.locator(badge).count(), 0, 'with the task endpoints in an outage the badge is gone');
  await ui.platform.control('outage', { endpoints: [] });
  // The browser itself reports the dropped requests; the page logged only warnings.
  ui.checkClean('the task store', [/Failed to load resource: net::ERR_EMPTY_RESPONSE/]);
} finally {
  await ui.stop();
}
