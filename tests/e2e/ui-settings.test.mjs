// The settings page through `zorvane serve` in headless Chromium, signed in, with the
// TallyPrime double (two open companies, Beta Industries in another country) and the
// platform double (no organizations):
// - the connect form prefills from the double's company, sends organizationType "company"
//   and countryCode "IN", and "Connect company" leaves the sidebar without a restart;
//   a company in another country cannot be sent (settings.png);
// - changing only the data folder saves without a reload or a status check;
// - "Detect" finds the Data folder a Wine prefix's tally.ini names (the program's HOME is a
//   home of the test's own), shows where it came from, and saving checks and stores it;
// - a cleared port field shows 9000;
// - moving the text size and leaving the page at once still saves the size;
// - changing the port reloads on "/settings" with the new port in settings.json, and the
//   line under the form says that nothing answers there;
// - at 1024x700, and at 150 % text size, no field or text of the settings page lies outside
//   its card and the chat page's header holds its buttons (settings-1024.png,
//   settings-150.png, chat-150.png);
// - a host with a space is refused before saving; "Browse" and "Open log folder" say in one
//   line what to do in the browser.
//
//   node ui-settings.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { layoutProblems, startUi, twoCompanyFixture } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-settings.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 60000 };
const tallyFixture = twoCompanyFixture(join(dirname(zorvane), 'e2e-artifacts'));
// A home whose Wine prefix holds TallyPrime: its tally.ini names the Public Data folder in
// Windows's letter case, the prefix has it as "users/Public/TallyPrime/Data".
const wineHome = mkdtempSync(join(tmpdir(), 'zorvane-e2e-home-'));
const wineDrive = join(wineHome, '.wine', 'drive_c');
const wineData = join(wineDrive, 'users', 'Public', 'TallyPrime', 'Data');
const wineIni = join(wineDrive, 'TallyPrime', 'tally.ini');
mkdirSync(join(wineData, '10000'), { recursive: true });
mkdirSync(dirname(wineIni), { recursive: true });
writeFileSync(wineIni, '[Tally.INI]\r\nData = "C:\\Users\\Public\\TallyPrime\\data"\r\n');
const ui = await startUi({
  zorvane,
  fakeTally,
  fakePlatform,
  signedIn: true,
  tallyFixture,
  settings: { tallyCompany: 'ACME Traders', tallyDataFolder: '/srv/tally/Data' },
  env: { HOME: wineHome, WINEPREFIX: '' },
});
const path = (page) => new URL(page.url()).pathname;
const marked = (page) => page.evaluate(() => window.__samePageLife === true);
try {
  const page = await ui.open('/settings');
  const connect = page.getByRole('form', { name: 'Connect company' });
  await connect.waitFor(wait);

  // A small window: every card holds its fields.
  await page.setViewportSize({ width: 1024, height: 700 });
  await page.waitForTimeout(300);
  equal(await layoutProblems(page, 'main section[aria-label], main header'), [], 'at 1024x700 nothing lies outside its card');
  await ui.screenshot('settings-1024');
  await page.setViewportSize({ width: 1100, height: 720 });
  check(await page.getByText('Connect ACME Traders to Zorvane').isVisible(), 'the connect form is shown for a company without organization');
  check(await page.getByRole('button', { name: /Connect company/ }).isVisible(), 'the sidebar asks to connect the company');
  await page.waitForFunction(() => [...document.querySelectorAll('label')].some((label) => label.textContent?.startsWith('State') && label.querySelector('input')?.value === 'Karnataka'), null, wait);
  check(true, "the form prefills the state from the double's company");
  equal(await connect.getByLabel('Organization name').inputValue(), 'ACME Traders', 'the organization name starts as the company name');
  check(await page.getByText(/^Still needed: incorporation date, address, city, PIN code\.$/).isVisible(), 'the missing fields are named in order');
  await connect.getByLabel('Incorporation date').fill('01-07-2019');
  await connect.getByLabel('Address').fill('12 Market Road');
  await connect.getByLabel('City').fill('Bengaluru');
  await connect.getByLabel('PIN code').fill('560001');
  await ui.screenshot('settings');
  await connect.getByRole('button', { name: 'Create organization' }).click();
  // Connected: the company's "Email intake" card shows the new organization's address.
  await page.getByText(/^Forward invoices and statements to this address\. They become tasks for ACME Traders while this app is open\.$/).waitFor(wait);
  await page.getByRole('textbox', { name: 'Intake address' }).waitFor(wait);
  const [created] = await ui.platform.requests('create-organization');
  const body = JSON.parse(created.body);
  equal([body.organizationType, body.countryCode, body.addressState, body.tallyCompanyGuid], ['company', 'IN', 'Karnataka', '5f2c1a7e-0000-4000-8000-acme00000001'], 'the organization is created for India with the company identity');
  await page.getByRole('button', { name: /Connect company/ }).waitFor({ state: 'detached', ...wait });
  check(true, '"Connect company" leaves the sidebar without a restart');

  // A company in another country cannot be connected.
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-state"]')?.textContent === 'Connected', null, wait);
  await page.getByRole('button', { name: 'Companies', exact: true }).click();
  await page.getByRole('menu', { name: 'Companies' }).getByRole('menuitem', { name: 'Beta Industries' }).click();
  await page.getByText('Tally lists this company in United States. Only companies in India can be connected for now.').waitFor(wait);
  const beta = page.getByRole('form', { name: 'Connect company' });
  await beta.getByLabel('Incorporation date').fill('01-01-2020');
  await beta.getByLabel('Address').fill('1 Main St');
  await beta.getByLabel('City').fill('Austin');
  await beta.getByLabel('State').fill('Texas');
  await beta.getByLabel('PIN code').fill('73301');
  check(await beta.getByRole('button', { name: 'Create organization' }).isDisabled(), 'a company in another country cannot be sent');

  // Only the data folder: saved, no reload, no status check.
  await page.evaluate(() => {
    window.__samePageLife = true;
  });
  const checksBefore = (await ui.invoke('tally_status')).value;
  await page.fill('input[name="dataFolder"]', '');
  await page.getByRole('button', { name: 'Save connection' }).click();
  await page.getByRole('button', { name: 'Saved' }).waitFor(wait);
  equal(ui.storedSettings().tallyDataFolder, '', 'the emptied data folder is saved');
  check(await marked(page), 'saving only the folder does not reload');
  equal((await ui.invoke('tally_status')).value, checksBefore, 'and does not check the status');

  // "Detect", then the detected folder saved: the back end accepts it as one it answered.
  await page.getByRole('button', { name: 'Detect' }).click();
  await page.waitForFunction((folder) => document.querySelector('input[name="dataFolder"]')?.value === folder, wineData, wait);
  equal(await page.getByTestId('folder-note').textContent(), `Detected from tally.ini (${wineIni})`, '"Detect" names the tally.ini it read');
  await page.getByRole('button', { name: 'Save connection' }).click();
  await page.getByRole('button', { name: 'Saved' }).waitFor(wait);
  equal(ui.storedSettings().tallyDataFolder, wineData, 'the detected folder is checked and saved');
  check(await marked(page), 'saving the detected folder does not reload');

  // A host with a space is refused before anything is saved.
  await page.fill('input[name="host"]', 'tally host');
  await page.getByRole('button', { name: 'Save connection' }).click();
  equal(await page.getByTestId('connection-error').textContent(), '"tally host" is not a host name: it contains a space.', 'a host with a space is refused with its line');
  equal(ui.storedSettings().tallyHost, '127.0.0.1', 'and not saved');
  await page.fill('input[name="host"]', '127.0.0.1');

  // What the desktop would do, the browser says in one line.
  await page.getByRole('button', { name: 'Browse' }).click();
  equal(await page.getByTestId('folder-note').textContent(), "Not available in the browser: type the folder's path yourself", '"Browse" says what to do in the browser');
  await page.getByRole('button', { name: 'Open log folder' }).click();
  const logLine = await page.getByTestId('log-folder-error').textContent();
  check(logLine === `Not available in the browser: open ${join(ui.dataFolder, 'logs')} yourself`, `"Open log folder" names the folder to open (${logLine})`);

  // A cleared port field shows 9000.
  await page.fill('input[name="port"]', '');
  await page.locator('input[name="host"]').focus();
  equal(await page.inputValue('input[name="port"]'), '9000', 'a cleared port field shows 9000');
  await page.fill('input[name="port"]', String(ui.tallyPort));

  // Text size: moved, then the page left at once.
  await page.locator('input[name="fontScale"]').fill('120');
  await page.getByRole('link', { name: 'Tasks' }).click();
  await waitUntil(() => ui.storedSettings().fontScale === 120, 20000, 'the text size in settings.json');
  check(true, 'a size still waiting is saved when the page is left');

  // At 150 % text size the cards still hold their fields, and the chat page's header its
  // buttons, with a long title cut.
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.locator('input[name="fontScale"]').waitFor(wait);
  await page.locator('input[name="fontScale"]').fill('150');
  await page.waitForTimeout(300);
  equal(await layoutProblems(page, 'main section[aria-label], main header'), [], 'at 150 % text size nothing lies outside its card');
  await ui.screenshot('settings-150');
  const long = await ui.invoke('plugin:sql|execute', {
    db: (await ui.invoke('plugin:sql|load', { db: 'sqlite:chats.db' })).value,
    query: 'INSERT INTO chats (id, title, company, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)',
    values: ['chat-long', 'Reconcile the sundry creditors of the last quarter against their open bills', 'ACME Traders', '2025-01-01T00:00:00.000Z'],
  });
  equal(long.ok, true, 'a chat with a long title stored');
  await waitUntil(() => ui.storedSettings().fontScale === 150, 20000, 'the text size 150 in settings.json');
  await ui.open('/chat/chat-long');
  const title = page.getByRole('heading', { level: 1 });
  await page.waitForFunction(() => document.querySelector('h1')?.textContent?.startsWith('Reconcile'), null, wait);
  const header = await page.locator('main header').boundingBox();
  const titleBox = await title.boundingBox();
  check(titleBox.height < 2.2 * 16 * 1.5, `the long title stays on one line (${Math.round(titleBox.height)} px high)`);
  equal(await title.getAttribute('title'), 'Reconcile the sundry creditors of the last quarter against their open bills', 'its tooltip holds it whole');
  const status = await page.getByRole('button', { name: 'Check Tally status' }).boundingBox();
  check(status.y >= header.y && status.y + status.height <= header.y + header.height + 1, 'the status button sits in the header row');
  equal(await layoutProblems(page, 'main header, form[aria-label="Message"]'), [], 'at 150 % the chat header and the composer hold their parts');
  await ui.screenshot('chat-150');
  await ui.open('/settings');
  await page.locator('input[name="fontScale"]').waitFor(wait);
  await page.locator('input[name="fontScale"]').fill('100');
  await page.evaluate(() => {
    window.__samePageLife = true;
  });

  // The port: saved, checked, and the interface reloads on "/settings".
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.locator('input[name="port"]').waitFor(wait);
  const newPort = ui.tallyPort === 65535 ? 65534 : ui.tallyPort + 1;
  await page.fill('input[name="port"]', String(newPort));
  await page.getByRole('button', { name: 'Save connection' }).click();
  await waitUntil(async () => !(await marked(page).catch(() => true)), 60000, 'the reload');
  await page.locator('input[name="port"]').waitFor(wait);
  equal(path(page), '/settings', 'the reload lands on "/settings"');
  equal(await page.inputValue('input[name="port"]'), String(newPort), 'the page shows the new port');
  equal(ui.storedSettings().tallyPort, newPort, 'settings.json holds the new port');
  equal(await page.getByTestId('connection-error').textContent(), `Saved, but Tally does not answer at 127.0.0.1:${newPort}. Start Tally there, or check the host and port.`, 'the line under the form says nothing answers on the new port');

  ui.checkClean('settings');
} finally {
  await ui.stop();
  rmSync(wineHome, { recursive: true, force: true });
}
