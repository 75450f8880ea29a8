// Signing in and the TallyPrime view of the signed-in side, through `zorvane serve` in
// headless Chromium with the TallyPrime double, the platform double and the scripted
// browser:
// - a fresh data folder shows the sign-in screen (signin.png);
// - "Sign in" goes through the scripted browser and shows the signed-in side;
// - "Check Tally status" turns Online, lists the fixture's companies, selects the first
//   open company and saves it in settings.json;
// - when the platform answers 401 the dialog "Sign in again" opens over the page; signing
//   in there closes it on the same address without reloading (session-expired.png).
//
//   node ui-signin.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform PATH/TO/fake_browser
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform, fakeBrowser] = process.argv.slice(2, 6).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform, fakeBrowser].every((path) => path && existsSync(path))) {
  fail('usage: node ui-signin.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform PATH/TO/fake_browser');
}
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

// The machine may be busy with other builds: waits are generous.
const wait = { timeout: 60000 };
const ui = await startUi({ zorvane, fakeTally, fakePlatform, fakeBrowser });
const storedSettings = () => JSON.parse(readFileSync(join(ui.dataFolder, 'settings.json'), 'utf8')).settings;
try {
  const page = await ui.open('/');
  await page.getByRole('button', { name: 'Sign in', exact: true }).waitFor(wait);
  check(await page.getByText('Sign in to pick up your Tally books, tasks, and documents.').isVisible(), 'a fresh data folder shows the sign-in screen');
  check(await page.getByRole('button', { name: 'Create an account' }).isVisible(), 'the sign-in screen offers to create an account');
  await page.evaluate(() => document.fonts.ready);
  await ui.screenshot('signin');

  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await page.getByRole('button', { name: 'Check Tally status' }).waitFor(wait);
  check(existsSync(join(ui.dataFolder, 'oauth-session.json')), 'signing in through the scripted browser saved the session');
  equal(await page.getByRole('button', { name: 'Check Tally status' }).getAttribute('title'), 'Tally: Not checked. The app checks only when you click.', 'the status is not checked before the user asks');

  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.waitForFunction(() => document.querySelector('[data-status]')?.getAttribute('data-status') === 'Online', null, wait);
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-company"]')?.textContent === 'ACME Traders', null, wait);
  await page.getByRole('button', { name: 'Companies', exact: true }).click();
  const menu = page.getByRole('menu', { name: 'Companies' });
  await menu.waitFor(wait);
  equal(await menu.getByRole('menuitem').allTextContents(), ['ACME TradersActive'], "the fixture's open company is listed and active");
  await page.keyboard.press('Escape');
  await waitUntil(() => storedSettings().tallyCompany === 'ACME Traders', 30000, 'the selected company in settings.json');
  check(true, 'the first open company is selected and saved in settings.json');
  // The selection was looked up on the platform with the session's token.
  await waitUntil(async () => (await ui.platform.requests('organizations')).length > 0, 30000, 'the organization lookup');
  check((await ui.platform.requests('organizations'))[0].headers.authorization?.startsWith('Bearer '), 'the organization list was asked with the bearer token');

  // The platform stops accepting the session: the next page life's lookup gets a 401.
  await ui.platform.control('organizations', { answer: 'unauthorized' });
  await page.reload();
  const dialog = page.getByRole('dialog', { name: 'Sign in again' });
  await dialog.waitFor(wait);
  check(await dialog.getByText('Your session expired. Sign in to Zorvane to keep using AI.').isVisible(), 'a 401 from the platform opens "Sign in again"');
  await ui.screenshot('session-expired');
  const address = page.url();
  await page.evaluate(() => {
    window.__samePageLife = true;
  });
  await ui.platform.control('organizations', { answer: 'normal' });
  await dialog.getByRole('button', { name: 'Sign in', exact: true }).click();
  await dialog.waitFor({ state: 'detached', ...wait });
  equal(page.url(), address, 'signing in again closes the dialog on the same address');
  check(await page.evaluate(() => window.__samePageLife === true), 'the page was not reloaded');
  check(await page.getByRole('button', { name: 'Check Tally status' }).isVisible(), 'the signed-in page is still shown');

  // The scripted 401 is the only refusal the page may have met.
  ui.checkClean('sign-in', [/status of 401/]);
} finally {
  await ui.stop();
}
