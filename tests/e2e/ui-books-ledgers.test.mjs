// "Ledgers for the rule agent" on the settings page through `zorvane serve` in headless
// Chromium, signed in, with the TallyPrime double serving the books company (ACME Traders and
// Beta Books) and the platform double holding both companies' organizations:
// - before a sync: "Not synced yet." and the not-synced warning;
// - "Sync ledgers" reads "Syncing…", then the counts and the status line with the user's
//   name; the double holds every ledger with its GUID, opening bills, party details,
//   reserved group and custom fields, every text free of control characters
//   (books-ledgers.png);
// - again: nothing changed in TallyPrime, and no PUT; a ledger saved in TallyPrime through
//   the serve bridge: the next sync sends one ledger more;
// - "Window size": "12,345x" saves 12345, "50" shows and saves 100;
// - TallyPrime stopped: the client's text under the button, the status line unchanged;
// - the ledger endpoints in an outage: the failure in the status line, no not-synced warning;
// - Beta Books, loaded a year after its books begin, gets the loaded-period text.
// No console error beyond the outage's own refused requests.
//
//   node ui-books-ledgers.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-books-ledgers.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 60000 };
const tallyFixture = fileURLToPath(new URL('../fakes/fixtures/books_company.json', import.meta.url));
const acme = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
const beta = { id: 'org-beta', name: 'Beta', booksSource: 'tally', tallyCompanyGuid: 'b7e40000-2222-4a2b-9c3d-000000000201', tallyBooksFrom: '2023-04-01' };
const notSyncedWarning = 'The ledgers are not synced yet. Sync ledgers before the rule agent can run.';
const ledgerCount = 13;
const groupCount = 12;

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: 'ACME Traders' } });
try {
  await ui.platform.control('organizations', { organizations: [acme, beta] });
  const page = await ui.open('/settings');
  const section = page.getByRole('region', { name: 'Ledgers for the rule agent' });
  const statusLine = section.getByRole('status');
  const syncButton = section.getByRole('button', { name: /^(Sync ledgers|Syncing…)$/ });
  const windowField = section.getByRole('textbox', { name: 'Window size' });
  const sectionText = () => section.textContent();
  await statusLine.filter({ hasText: 'Not synced yet.' }).waitFor(wait);
  check((await sectionText()).includes(notSyncedWarning), 'before a sync: "Not synced yet." and the not-synced warning');

  // Every text the button showed, so a short "Syncing…" is not missed.
  await page.evaluate(() => {
    window.__syncLabels = [];
    const watch = () => {
      const button = [...document.querySelectorAll('section[aria-label="Ledgers for the rule agent"] button')][0];
      if (button && window.__syncLabels.at(-1) !== button.textContent) window.__syncLabels.push(button.textContent);
    };
    new MutationObserver(watch).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const sync = async (message) => {
    await syncButton.click();
    await section.getByText(message, { exact: true }).waitFor(wait);
    await section.getByRole('button', { name: 'Sync ledgers' }).waitFor(wait);
  };
  await sync(`Synced ${ledgerCount} ledgers and ${groupCount} groups.`);
  check((await page.evaluate(() => window.__syncLabels)).includes('Syncing…'), 'the button read "Syncing…" while the sync ran');
  const synced = await statusLine.textContent();
  check(new RegExp(`^Synced .+ by Ada Lovelace · ${ledgerCount} ledgers · ${groupCount} groups$`).test(synced), `the status line names the user and the counts (${synced})`);
  check(!(await sectionText()).includes(notSyncedWarning), 'the warning went');
  console.log(`ok - screenshot ${await ui.screenshot('books-ledgers')}`);

  const { ledgerList } = await ui.platform.control(`books?org=${acme.id}`);
  equal(ledgerList.ledgers.length, ledgerCount, 'the double holds every ledger');
  check(ledgerList.ledgers.every((ledger) => typeof ledger.guid === 'string' && ledger.guid !== ''), 'every ledger has its GUID');
  check(!/[\u0000-\u001f\u007f]|\\u00[01][0-9a-f]/i.test(JSON.stringify(ledgerList)), 'no text holds a control character');
  const byName = Object.fromEntries(ledgerList.ledgers.map((ledger) => [ledger.name, ledger]));
  const globex = byName['Globex Corp'];
  equal(globex.guid, '3c9e1b2a-1111-4a2b-9c3d-000000000101', "Globex Corp's GUID is TallyPrime's");
  equal([globex.reservedGroup, globex.parent, globex.gstin, globex.billWise, globex.openingBalance], ['Sundry Debtors', 'North Debtors', '29AAACG1234A1Z5', true, -1500], "Globex Corp's group, GSTIN, bill-wise flag and opening balance");
  equal(globex.openingBills, [
    { name: 'INV-OB-1', billDate: '2024-03-15', dueDate: '2024-04-14', amount: -1000, customFields: [] },
    { name: 'INV-OB-2', billDate: '2024-03-20', dueDate: null, amount: -500, customFields: [] },
  ], 'its opening bills with their due date');
  equal(globex.party, { state: 'Karnataka', country: 'India', pinCode: '560001', address: ['12 MG Road', 'Bengaluru'], incomeTaxNumber: 'AAACG1234A', gstRegistrationType: 'Regular' }, 'its party details');
  equal(globex.customFields, [
    { index: 30, name: 'Salesman', values: ['Ravi Kumar'], rows: [] },
    { index: 31, name: 'Contacts', values: [], rows: [[
      { index: 32, name: 'Contact Name', values: ['Asha Rao'], rows: [] },
      { index: 33, name: 'Contact Phone', values: ['+91 80 4000 1234'], rows: [] },
    ]] },
  ], 'its custom fields, the nested one as a row');
  equal([byName['Initech Supplies'].reservedGroup, byName['Initech Supplies'].openingBills[0].dueDate], ['Sundry Creditors', '2024-04-09'], "Initech Supplies' reserved group and bill");
  equal([byName['Suspense Holding'].ungrouped, byName['Suspense Holding'].reservedGroup], [true, ''], 'a ledger under an unknown group is ungrouped');
  equal(byName['Overseas Buyer Inc'].party.gstRegistrationType, null, '"Unknown" registration reads as none');
  equal(ledgerList.groups.find((group) => group.name === 'North Debtors'), { name: 'North Debtors', parent: 'Sundry Debtors', isPrimary: false, nature: 'asset', ledgerCount: 1 }, 'a subgroup with its nature and count');

  await sync('No ledger or group changed in Tally since the last sync.');
  equal((await ui.platform.requests('books-ledgers-put')).length, 1, 'an unchanged sync sends no list');

  const saved = await ui.invoke('tally_save_ledger', { input: { company: 'ACME Traders', name: 'Travel', parent: 'Indirect Expenses', gst: null } });
  check(saved.ok, `a ledger saved in TallyPrime (${JSON.stringify(saved)})`);
  await sync(`Synced ${ledgerCount + 1} ledgers and ${groupCount} groups.`);
  const puts = await ui.platform.requests('books-ledgers-put');
  equal(puts.length, 2, 'the changed counter sends the list again');
  equal(JSON.parse(puts[1].body).ledgers.length, ledgerCount + 1, 'with the new ledger');

  // The window size.
  check((await windowField.getAttribute('title')).endsWith('Default 50,000.'), 'the field names its default with digit grouping');
  await windowField.fill('12,345x');
  await windowField.press('Tab');
  equal(await windowField.inputValue(), '12345', '"12,345x" shows 12345');
  await waitUntil(() => ui.storedSettings().ledgerReadWindow === 12345, 30000, 'the window in settings.json');
  await windowField.fill('50');
  await windowField.press('Enter');
  equal(await windowField.inputValue(), '100', '"50" shows 100');
  await waitUntil(() => ui.storedSettings().ledgerReadWindow === 100, 30000, 'the lowest window in settings.json');

  // TallyPrime goes away: the failure under the button, the status line as it was.
  const before = await statusLine.textContent();
  await ui.stopTally();
  await syncButton.click();
  await section.getByRole('button', { name: 'Sync ledgers' }).waitFor(wait);
  await waitUntil(async () => (await section.locator('p').last().textContent()) !== `Synced ${ledgerCount + 1} ledgers and ${groupCount} groups.`, 30000, 'the failure message');
  const failure = await section.locator('p').last().textContent();
  check(failure !== '' && !failure.startsWith('Synced') && !failure.startsWith('No ledger'), `the client's text under the button (${failure})`);
  equal(await statusLine.textContent(), before, 'the status line is unchanged');
  await ui.restartTally();

  // The platform's ledger endpoints fail: the status stays unknown and says why.
  await ui.platform.control('outage', { endpoints: ['books-ledgers-status', 'books-ledgers'], mode: '500' });
  await ui.open('/settings');
  await statusLine.waitFor(wait);
  await waitUntil(async () => (await statusLine.getAttribute('class')).includes('text-red-700'), 30000, 'the failure in the status line');
  const outageText = await statusLine.textContent();
  check(!['Loading…', 'Not synced yet.'].includes(outageText) && !outageText.startsWith('Synced'), `the status line shows the failure (${outageText})`);
  check(!(await sectionText()).includes(notSyncedWarning), 'an outage does not say the ledgers were never synced');
  await ui.platform.control('outage', { endpoints: [] });

  // Beta Books: its books begin on 1 April 2023, but 2024-25 is loaded.
  await ui.open('/settings');
  await statusLine.filter({ hasText: /^Synced / }).waitFor(wait);
  await page.getByRole('button', { name: 'Companies', exact: true }).click();
  await page.getByRole('menu', { name: 'Companies' }).getByRole('menuitem', { name: 'Beta Books' }).click();
  await waitUntil(() => ui.storedSettings().tallyCompany === 'Beta Books', 30000, 'Beta Books picked');
  await statusLine.filter({ hasText: 'Not synced yet.' }).waitFor(wait);
  await syncButton.click();
  await section.getByText(/^This company's books begin 2023-04-01, but Tally has the period 2024-04-01 to 2025-03-31 loaded\./).waitFor(wait);
  check(true, 'Beta Books gets the loaded-period text');
  equal((await ui.platform.control(`books?org=${beta.id}`)).ledgerList, null, 'nothing was sent for Beta Books');

  ui.checkClean('the ledger section', [/status of 500/]);
} finally {
  await ui.stop();
}
