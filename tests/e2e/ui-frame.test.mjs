// The application frame through `zorvane serve` in headless Chromium, signed in, with the
// TallyPrime double (two open companies) and the platform double:
// - "/" and "/nope" show the tasks page, and Back does not return to "/nope";
// - the frame's start pushes the stored company to the back end;
// - the token leaves the address once the page holds it, and a reload still works;
// - the switcher shows the stored company at once, and it and the footer tell the same
//   status: "not checked" until a call reaches TallyPrime; the start's identity read moves
//   both to online; picking the other company writes it to settings.json; the company menu
//   works by keyboard; the window is titled after the page; the build's files go out
//   compressed and named-by-content ones are cached;
// - deleting the chat on screen moves to the newest remaining chat, deleting the last one
//   to "/chat" (frame.png).
//
//   node ui-frame.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform PATH/TO/fake_browser
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi, twoCompanyFixture } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-frame.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 60000 };
const tallyFixture = twoCompanyFixture(join(dirname(zorvane), 'e2e-artifacts'));
const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: 'ACME Traders' } });
const path = (page) => new URL(page.url()).pathname;
try {
  // The back end holds another company until the frame starts and pushes the stored one.
  equal((await ui.invoke('tally_set_company', { company: 'Somebody Else' })).ok, true, 'the back end was given another company');
  const page = await ui.open('/');
  await page.getByRole('heading', { name: 'Tasks' }).waitFor(wait);
  equal(path(page), '/tasks', '"/" goes on to the tasks page');
  await page.waitForFunction(() => document.title === 'Tasks · ACME Traders · Zorvane', null, wait);
  check(true, 'the window is titled after the page and the company');

  // The build's files: compressed for a browser that takes it; named by content, kept a year.
  const script = ui.answers.find((answer) => /\/assets\/index-[^/]+\.js$/.test(new URL(answer.url).pathname));
  check(script !== undefined, 'the main script was served');
  equal([script.headers['content-encoding'], script.headers['cache-control'], script.headers.vary], ['gzip', 'public, max-age=31536000, immutable', 'Accept-Encoding'], 'the main script goes out gzip-compressed, cached for a year');
  const start = ui.answers.find((answer) => new URL(answer.url).pathname === '/');
  equal(start?.headers['cache-control'], 'no-store', 'the start page is asked afresh every time');
  const plain = await page.request.get(script.url, { headers: { 'Accept-Encoding': 'identity' } });
  const plainBody = await plain.body();
  equal([plain.status(), plain.headers()['content-encoding'] ?? null, plainBody.length > 0 && plainBody.subarray(0, 2).toString('hex') !== '1f8b'], [200, null, true], 'a client without gzip gets the plain file');
  await waitUntil(async () => (await ui.invoke('tally_status')).value?.company === 'ACME Traders', 30000, 'the stored company in the back end');
  check(true, "the frame's start pushed the stored company to the back end");

  // The stored company at once; the switcher and the footer tell the same status all along:
  // "not checked" until a call reaches TallyPrime, then (the company's identity is read at
  // the start, no check pressed) online.
  equal(await page.textContent('[data-testid="switcher-company"]'), 'ACME Traders', 'the switcher shows the stored company');
  const shownStatus = () =>
    page.evaluate(() => [document.querySelector('[data-testid="switcher-state"]')?.textContent, document.querySelector('[data-testid="company-dot"]')?.getAttribute('data-status'), document.querySelector('[data-testid="sidebar-status"]')?.textContent]);
  const agreeing = [
    ['Not checked', 'Not checked', 'Tally not checked'],
    ['Connected', 'Online', 'Tally online'],
  ].map((row) => JSON.stringify(row));
  const first = await shownStatus();
  check(agreeing.includes(JSON.stringify(first)), `the switcher and the footer agree (${first.join(', ')})`);
  await waitUntil(async () => JSON.stringify(await shownStatus()) === agreeing[1], 30000, 'the status moved by the start-up read of TallyPrime');
  check(true, "a call that reached TallyPrime moved both to online without a check");
  await page.getByRole('button', { name: 'Companies', exact: true }).click();
  await page.getByRole('menu', { name: 'Companies' }).getByRole('menuitem', { name: 'Beta Industries' }).waitFor(wait);
  check(true, 'the companies are listed once TallyPrime is known to run');
  await page.keyboard.press('Escape');

  await page.getByRole('link', { name: 'Documents' }).click();
  await page.getByRole('heading', { name: 'Documents' }).waitFor(wait);

  await ui.open('/nope');
  await page.getByRole('heading', { name: 'Tasks' }).waitFor(wait);
  equal(path(page), '/tasks', 'an unknown address goes on to the tasks page');
  await page.goBack();
  await page.waitForTimeout(500);
  check(path(page) !== '/nope', `Back does not return to "/nope" (it went to ${path(page)})`);

  // After a check: pick the other company.
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-state"]')?.textContent === 'Connected', null, wait);

  // The company menu by keyboard: arrows open it and move between the companies that can be
  // chosen, Escape closes it and gives the focus back, Tab closes it.
  const trigger = page.getByRole('button', { name: 'Companies', exact: true });
  const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');
  await trigger.focus();
  await page.keyboard.press('ArrowDown');
  await page.getByRole('menu', { name: 'Companies' }).waitFor(wait);
  await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem', null, wait);
  equal(await focused(), 'Beta Industries', 'ArrowDown opens the menu on the first company that can be chosen');
  await page.keyboard.press('ArrowDown');
  equal(await focused(), 'Beta Industries', 'the active company is passed over; the arrows wrap');
  await page.keyboard.press('Escape');
  await page.getByRole('menu', { name: 'Companies' }).waitFor({ state: 'detached', ...wait });
  equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Companies', 'Escape closes the menu and the focus returns to it');
  await page.keyboard.press('Enter');
  await page.getByRole('menu', { name: 'Companies' }).waitFor(wait);
  await page.keyboard.press('Tab');
  await page.getByRole('menu', { name: 'Companies' }).waitFor({ state: 'detached', ...wait });
  check(true, 'Tab leaves the menu closed behind it');
  await page.getByRole('button', { name: 'Companies', exact: true }).click();
  const menu = page.getByRole('menu', { name: 'Companies' });
  await menu.getByRole('menuitem', { name: 'Beta Industries' }).click();
  await waitUntil(() => ui.storedSettings().tallyCompany === 'Beta Industries', 30000, 'the picked company in settings.json');
  check(true, 'picking another company writes it to settings.json');
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-company"]')?.textContent === 'Beta Industries', null, wait);

  // Three chats, made through the shell's SQL plug-in as the chat page would.
  const db = (await ui.invoke('plugin:sql|load', { db: 'sqlite:chats.db' })).value;
  for (const [id, title, updated] of [['chat-old', 'Oldest chat', '2025-01-01T00:00:00.000Z'], ['chat-mid', 'Middle chat', '2025-02-01T00:00:00.000Z'], ['chat-new', 'Newest chat', '2025-03-01T00:00:00.000Z']]) {
    const made = await ui.invoke('plugin:sql|execute', { db, query: 'INSERT INTO chats (id, title, company, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)', values: [id, title, 'ACME Traders', updated] });
    equal(made.ok, true, `chat ${title} stored`);
  }
  await ui.open('/chat/chat-mid');
  await page.getByRole('heading', { name: 'Middle chat' }).waitFor(wait);
  const chatList = page.getByRole('list', { name: 'Chat list' });
  equal(await chatList.locator('li[data-chat-id]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-chat-id'))), ['chat-new', 'chat-mid', 'chat-old'], 'the chats are listed newest first');
  await ui.screenshot('frame');

  const remove = async (title) => {
    await page.getByRole('button', { name: `Chat actions for ${title}` }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
  };
  await remove('Middle chat');
  await page.waitForURL((url) => url.pathname === '/chat/chat-new', wait);
  check(true, 'deleting the chat on screen moves to the newest remaining chat');
  await remove('Newest chat');
  await page.waitForURL((url) => url.pathname === '/chat/chat-old', wait);
  await remove('Oldest chat');
  await page.waitForURL((url) => url.pathname === '/chat', wait);
  await page.getByText('No chats yet').waitFor(wait);
  check(true, 'deleting the last chat moves to "/chat"');

  // The token leaves the address once the page holds it; a reload still works (the page's
  // files through the cookie, the commands with the token the page kept).
  await ui.open('/documents?view=all');
  await page.getByRole('heading', { name: 'Documents' }).waitFor(wait);
  await page.waitForFunction(() => !window.location.search.includes('token='), null, wait);
  const kept = new URL(page.url());
  equal([kept.pathname, kept.searchParams.get('token'), kept.searchParams.get('view')], ['/documents', null, 'all'], 'the address keeps its route and other parameters, without the token');
  await page.reload();
  await page.getByRole('heading', { name: 'Documents' }).waitFor(wait);
  // Online again: the start's commands reached the back end with the token the page kept.
  await page.waitForFunction(() => document.querySelector('[data-testid="sidebar-status"]')?.textContent === 'Tally online', null, wait);
  check(!page.url().includes('token='), 'after a reload the page works (its commands reach TallyPrime), and the address still has no token');

  ui.checkClean('frame');
} finally {
  await ui.stop();
}
