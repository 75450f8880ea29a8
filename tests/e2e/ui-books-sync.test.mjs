// "Books in Zorvane" and "Active syncs" on the settings page through `zorvane serve` in
// headless Chromium, signed in, with the TallyPrime double serving the books company and the
// platform double holding ACME's organization (its ledgers synced first):
// - From 2024-04 To 2024-06: "Syncing Apr 2024 (1 of 3)", then the result and "3 months
//   synced"; the double holds the vouchers with ledger GUIDs (books-sync.png); again: nothing
//   sent and no finish;
// - an April voucher altered and a May voucher deleted in TallyPrime: only April and May are
//   finished, the deleted voucher gone;
// - a 500 on May's finish: "Stopped at May 2024: … Months before it are saved." and May open
//   in settings.json; the next run finishes May and the key goes;
// - "Sync the whole books" cancelled while it waits on the platform, then run to its end: both
//   cursors saved; a backdated alteration found by the sweep;
// - "Active syncs": switching ACME on runs a first check; "500" saves 120 (active-syncs.png);
// - TallyPrime stopped: the run ends with the client's text in the error style, nothing
//   finished.
// No console error beyond the scripted refusal.
//
//   node ui-books-sync.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-books-sync.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 60000 };
const tallyFixture = fileURLToPath(new URL('../fakes/fixtures/books_company.json', import.meta.url));
const acme = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
const company = 'ACME Traders';
const cancelled = 'Sync cancelled. Finished months are kept; run it again to continue.';

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: company } });
try {
  await ui.platform.control('organizations', { organizations: [acme] });
  const page = await ui.open('/settings');
  const ledgers = page.getByRole('region', { name: 'Ledgers for the rule agent' });
  await ledgers.getByRole('button', { name: 'Sync ledgers' }).click();
  await ledgers.getByText(/^Synced \d+ ledgers and \d+ groups\.$/).waitFor(wait);

  const section = page.getByRole('region', { name: 'Books in Zorvane' });
  const message = section.locator('p.mt-3.text-sm');
  const finishes = async () => (await ui.platform.requests('books-months-finish')).map((request) => JSON.parse(request.body).from.slice(0, 7));
  const held = async () => (await ui.platform.control(`books?org=${acme.id}`)).vouchers;
  const settled = async (pattern) => {
    await section.getByRole('button', { name: 'Sync these months' }).waitFor(wait);
    await message.filter({ hasText: pattern }).waitFor(wait);
    return message.textContent();
  };
  const runAndWait = async (button, pattern) => {
    await button.click();
    return settled(pattern);
  };
  await section.getByRole('status').filter({ hasText: 'Not synced yet.' }).waitFor(wait);

  // Every status the section showed, so a short "Syncing Apr 2024 (1 of 3)" is not missed.
  await page.evaluate(() => {
    window.__statuses = [];
    const watch = () => {
      const status = document.querySelector('section[aria-label="Books in Zorvane"] [role="status"]');
      if (status && window.__statuses.at(-1) !== status.textContent) window.__statuses.push(status.textContent);
    };
    new MutationObserver(watch).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await section.getByLabel('From').fill('2024-04');
  await section.getByLabel('To').fill('2024-06');
  const syncMonths = section.getByRole('button', { name: /^(Sync these months|Syncing…)$/ });
  const first = await runAndWait(syncMonths, /^Synced 3 months/);
  const sent = Number(/: (\d+) new or changed vouchers?\.$/.exec(first)?.[1]);
  equal(first, `Synced 3 months (Apr 2024 – Jun 2024): ${sent} new or changed vouchers.`, 'the result of the first run');
  check((await page.evaluate(() => window.__statuses)).includes('Syncing Apr 2024 (1 of 3)'), 'the status read "Syncing Apr 2024 (1 of 3)"');
  await section.getByText('3 months synced').waitFor(wait);
  await section.getByRole('status').filter({ hasText: new RegExp(`^Synced .+ · ${sent} vouchers$`) }).waitFor(wait);
  const copy = await held();
  equal(copy.length, sent, 'the double holds every voucher sent');
  const { ledgerList } = await ui.platform.control(`books?org=${acme.id}`);
  const guids = new Set(ledgerList.ledgers.map((ledger) => ledger.guid));
  check(copy.flatMap((voucher) => voucher.lines).every((line) => guids.has(line.ledgerGuid)), 'every line carries its ledger GUID');
  console.log(`ok - screenshot ${await ui.screenshot('books-sync')}`);

  equal(await runAndWait(syncMonths, /^Synced 3 months/), 'Synced 3 months (Apr 2024 – Jun 2024): 0 new or changed vouchers.', 'again: nothing new');
  equal((await finishes()).length, 3, 'and no finish call');

  // An April voucher altered and a May voucher deleted in TallyPrime.
  const altered = await ui.invoke('tally_replace_voucher_ledger', { date: '20240430', voucherType: 'Payment', voucherNumber: 'PY-1', fromLedger: 'Rent', toLedger: 'Purchases', company });
  check(altered.ok, `an April voucher altered (${JSON.stringify(altered)})`);
  const deleted = await ui.invoke('tally_delete_voucher', { params: { date: '20240515', voucherType: 'Payment', voucherNumber: 'PY-2' }, company });
  check(deleted.ok, `a May voucher deleted (${JSON.stringify(deleted)})`);
  equal(await runAndWait(syncMonths, /^Synced 3 months/), 'Synced 3 months (Apr 2024 – Jun 2024): 1 new or changed voucher.', 'the altered voucher is sent');
  equal((await finishes()).slice(3), ['2024-04', '2024-05'], 'only April and May are finished');
  equal((await held()).length, sent - 1, 'the deleted voucher is gone from the copy');

  // May's finish fails once.
  await ui.invoke('tally_replace_voucher_ledger', { date: '20240520', voucherType: 'Receipt', voucherNumber: 'R-1', fromLedger: 'HDFC Bank', toLedger: 'Cash', company });
  await ui.platform.control('script', { endpoint: 'books-months-finish', bodyContains: '2024-05-01', status: 500, body: '{"data":null,"error":{"message":"Copy store unavailable."}}' });
  const stopped = await runAndWait(syncMonths, /^Stopped at May 2024: /);
  check(/Months before it are saved\.$/.test(stopped), `the stop names May and keeps April (${stopped})`);
  check((await message.getAttribute('class')).includes('text-red-700'), 'in the error style');
  equal(ui.storedSettings().booksOpenMonths, { [company]: ['2024-05'] }, 'May is open in settings.json');
  await runAndWait(syncMonths, /^Synced 3 months/);
  equal((await finishes()).at(-1), '2024-05', 'the next run finishes May');
  check(!(company in (ui.storedSettings().booksOpenMonths ?? {})), 'and the key goes');

  // The whole books, cancelled while the platform is slow, then run to its end.
  await ui.invoke('tally_replace_voucher_ledger', { date: '20240603', voucherType: 'Sales', voucherNumber: 'S-2', fromLedger: 'Sales', toLedger: 'Export Sales', company });
  await ui.platform.control('script', { endpoint: 'books-vouchers-state', delayMs: 4000, body: '{"data":[],"error":null}' });
  await section.getByRole('button', { name: 'Sync the whole books' }).click();
  const cancel = section.getByRole('button', { name: 'Cancel sync' });
  await cancel.click(wait);
  await section.getByRole('button', { name: 'Cancelling…' }).waitFor(wait);
  equal(await settled(/^Sync cancelled\./), cancelled, 'the cancel message');
  await runAndWait(section.getByRole('button', { name: 'Sync the whole books' }), /^Synced 3 months/);
  const afterBooks = ui.storedSettings();
  const sweep = afterBooks.booksSweepCursors?.[company];
  check(Number.isInteger(sweep?.voucherAlterId) && sweep.voucherAlterId > 0, `the sweep cursor is saved (${JSON.stringify(sweep)})`);
  equal(afterBooks.booksTickCursors?.[company], sweep.voucherAlterId, 'and the tick cursor');

  // A backdated alteration, found by the sweep.
  await ui.invoke('tally_replace_voucher_ledger', { date: '20240412', voucherType: 'Purchase', voucherNumber: 'P-1', fromLedger: 'Purchases', toLedger: 'Rent', company });
  equal(
    await runAndWait(section.getByRole('button', { name: 'Sweep whole books (find backdated changes)' }), /^Swept /),
    'Swept 1 changed month: 1 new or changed, 0 deleted.',
    'the sweep finds the backdated month',
  );
  check(ui.storedSettings().booksSweepCursors[company].voucherAlterId > sweep.voucherAlterId, 'the cursors move');

  // "Active syncs": switch ACME on; the interval is clamped.
  const active = page.getByRole('region', { name: 'Active syncs' });
  await active.getByRole('switch', { name: `Auto-sync ${company}` }).click();
  await active.getByRole('status').filter({ hasText: /^Last checked .+ · Auto-sync: / }).waitFor(wait);
  check(ui.storedSettings().syncMappings.find((mapping) => mapping.tallyCompany === company)?.enabled === true, 'the switch is saved');
  const every = active.getByRole('textbox', { name: 'Check every' });
  await every.fill('500');
  await every.press('Enter');
  equal(await every.inputValue(), '120', '"500" shows 120');
  await waitUntil(() => ui.storedSettings().syncMappings.find((mapping) => mapping.tallyCompany === company)?.intervalMinutes === 120, 30000, 'the interval in settings.json');
  console.log(`ok - screenshot ${await ui.screenshot('active-syncs')}`);
  await active.getByRole('switch', { name: `Auto-sync ${company}` }).click();
  await active.getByRole('status').filter({ hasText: /^Off$/ }).waitFor(wait);

  // TallyPrime goes away: the run ends with the client's text, nothing finished.
  const finishedBefore = (await finishes()).length;
  await ui.stopTally();
  const failure = await runAndWait(syncMonths, /./);
  check(!failure.startsWith('Synced') && failure !== '', `the client's text (${failure})`);
  check((await message.getAttribute('class')).includes('text-red-700'), 'in the error style');
  equal((await finishes()).length, finishedBefore, 'nothing finished');
  await ui.restartTally();

  ui.checkClean('the books sync sections', [/status of 500/]);
} finally {
  await ui.stop();
}
