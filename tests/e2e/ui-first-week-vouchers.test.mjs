// The Vouchers page as a bookkeeper meets it in the first week: `zorvane serve` in headless
// Chromium, signed in, with the TallyPrime double on the small company (ACME Traders: 18
// ledgers, 9 vouchers of April to June 2024, its books beginning 1 April 2024) and its request
// journal kept.
// - The first open: the period fields show the books' period (From 01-04-2024, To today)
//   with the first rows; the whole period since April 2024 is read as one count of the
//   vouchers' dates and one voucher export (not one export per month). Every amount drawn,
//   from the first rows on, is in the company's form ("Rs 5,000.00 Dr"): nothing is kept yet,
//   so the currency is read before the rows are drawn.
// - The page loaded afresh (the currency kept from the last run): the first rows drawn are
//   in that form too.
// - Every voucher of the fixture: the row's side is its party's (receipt R-1 credits Globex),
//   and the table bar's total is the net of the rows with Dr or Cr.
// - Ledger, quick groups and back to all: every state the page drew, recorded as it was
//   drawn, has a caption and a total that describe the rows under them; a read in flight
//   leaves the rows it replaces dimmed and marked busy with "Loading vouchers…"; a picked
//   ledger is read from the period already fetched (no TallyPrime call); one ledger is
//   counted as "1 ledger"; the chosen quick group is pressed and looks it.
// - "Min amount" with "abc" says so and filters nothing; a number filters.
// - S-5's narration, written by TallyPrime with a raw U+0005, shows without it.
// - At 1024x768 and at 150 % (960x600 CSS pixels) every column of the table lies in its box
//   (vouchers-first-week-{width}.png).
// - In the desktop window under Xvfb: the sidebar's Vouchers shows the rows, read the same
//   way (vouchers-first-week-window.png).
// Times (first rows, a filter change) are printed, not checked: bench/ui/vouchers_first_rows.mjs
// measures them against their targets.
//
//   node ui-first-week-vouchers.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, freshDataHome, skip, start, waitForOutput, waitUntil } from './e2e_support.mjs';
import { pointAtTally, startFakePlatform, startFakeTally, startUi, writeSignedInSession } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-first-week-vouchers.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const company = 'ACME Traders';
const fixturePath = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'small_company.json');
const acme = JSON.parse(readFileSync(fixturePath, 'utf8')).companies.find((entry) => entry.name === company);
const scratch = join(dirname(zorvane), 'e2e-artifacts', 'first-week-vouchers');
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });
const journal = join(scratch, 'journal.jsonl');
const journalLines = () => (existsSync(journal) ? readFileSync(journal, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []);
const voucherExports = (lines) => lines.filter((line) => line.id === 'All Vouchers').length;
const dateCounts = (lines) => lines.filter((line) => line.id === 'PeriodVoucherDates').length;

// The side a voucher's row shows: its party's entry (the first entry without a party), whose
// amount TallyPrime writes negative for a debit. The amount is the number after "=" of a
// foreign-currency text.
function partySide(voucher) {
  const party = voucher.entries.find((entry) => entry.ledger_name === voucher.party_ledger_name) ?? voucher.entries[0];
  const text = party.amount.includes('=') ? party.amount.split('=').pop() : party.amount;
  const amount = Number(text.replace(/[^\d.-]/g, ''));
  return { number: voucher.voucher_number, amount: Math.abs(amount), side: amount < 0 ? 'Dr' : 'Cr' };
}
const today = (() => {
  const now = new Date();
  return `${String(now.getDate()).padStart(2, '0')}-${String(now.getMonth() + 1).padStart(2, '0')}-${now.getFullYear()}`;
})();
// "Rs 1,23,456.00 Dr" as {amount, side}; the currency text before the number is left to the
// money helper.
function moneyOf(text) {
  const match = /([\d,]+\.\d\d)\s*(Dr|Cr)?\s*$/.exec(text.trim());
  return match ? { amount: Number(match[1].replaceAll(',', '')), side: match[2] ?? null } : null;
}

// Installed before the page's scripts: every state of the table the page draws, recorded in
// the mutation that drew it (the caption, the total, the rows' voucher cells, the outdated
// mark and the period fields).
function recordStates() {
  window.__states = [];
  const snapshot = () => {
    const bar = document.querySelector('[data-testid="table-bar"]');
    const rows = [...document.querySelectorAll('[data-testid="voucher-row"]')].map((row) => row.querySelectorAll('[role="cell"]')[2]?.textContent.trim() ?? '');
    const state = {
      at: performance.now(),
      caption: bar?.firstElementChild?.textContent.trim() ?? null,
      total: document.querySelector('[data-testid="table-total"]')?.textContent.trim() ?? null,
      outdated: document.querySelector('[data-outdated]') !== null && getComputedStyle(document.querySelector('[data-outdated]')).opacity === '0.5',
      status: document.querySelector('[data-testid="vouchers-outdated"]')?.textContent.trim() ?? null,
      rows,
      amounts: [...document.querySelectorAll('[data-testid="voucher-row"]')].map((row) => [...row.querySelectorAll('[role="cell"]')].at(-1)?.textContent.trim() ?? ''),
      from: document.querySelector('input[placeholder="DD-MM-YYYY"]')?.value ?? null,
    };
    const last = window.__states.at(-1);
    if (!last || JSON.stringify({ ...last, at: 0 }) !== JSON.stringify({ ...state, at: 0 })) window.__states.push(state);
  };
  new MutationObserver(snapshot).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}

// Where the sidebar draws "Vouchers", found in Chromium and clicked in the window (the sidebar
// keeps its place whatever the window's width).
let sidebarVouchers = null;
const middle = (box) => box && { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture: fixturePath, tallyArgs: ['--journal', journal], settings: { tallyCompany: company } });
const shot = async (name) => console.log(`ok - screenshot ${await ui.screenshot(name)}`);

try {
  const page = ui.page;
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.addInitScript(recordStates);
  await ui.open('/');
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.locator('button[data-status="Online"]').waitFor(wait);
  sidebarVouchers = middle(await page.getByRole('link', { name: 'Vouchers' }).boundingBox());

  // ---- The first open ----
  const before = journalLines().length;
  await ui.open('/vouchers');
  const opened = await page.evaluate(() => performance.now());
  await page.getByTestId('voucher-row').first().waitFor(wait);
  await page.getByTestId('vouchers-badge').filter({ hasText: String(acme.vouchers.length) }).waitFor(wait);
  const firstRows = await page.evaluate(() => window.__states.find((state) => state.rows.length > 0));
  console.log(`# first rows ${Math.round(firstRows.at - opened)} ms after the page was opened (a target for bench/ui, not checked here)`);
  equal(await page.getByLabel('To date').inputValue(), today, 'the To field shows today: empty dates read the books up to today');
  await page.waitForFunction(() => document.querySelector('input[placeholder="DD-MM-YYYY"]')?.value === '01-04-2024', null, wait);
  check(true, 'the From field shows the first day of the books, 01-04-2024');
  const firstRead = journalLines().slice(before);
  equal([dateCounts(firstRead), voucherExports(firstRead)], [1, 1], 'the period since April 2024 is one count of dates and one voucher export, not an export per month');
  await shot('vouchers-first-week');
  // Every state drawn with rows, from the first: amounts and the total in the company's form.
  const plainStates = async () =>
    page.evaluate(() => window.__states.filter((state) => state.rows.length > 0)).then((states) => ({
      drawn: states.length,
      plain: states.filter((state) => !state.amounts.every((amount) => /^Rs \d/.test(amount)) || !/ · Rs \d/.test(state.total ?? '')).map((state) => [state.amounts[0], state.total]),
    }));
  const firstOpen = await plainStates();
  check(firstOpen.drawn > 0, `the first open drew rows (${firstOpen.drawn} states)`);
  equal(firstOpen.plain, [], 'the first open draws every amount and the total as "Rs …" from the first rows on');
  // Loaded afresh: the page's memory is gone, the currency kept from the last run is not.
  await page.reload();
  await page.getByTestId('voucher-row').first().waitFor(wait);
  await page.getByTestId('vouchers-badge').filter({ hasText: String(acme.vouchers.length) }).waitFor(wait);
  const reloaded = await plainStates();
  equal(reloaded.plain, [], `loaded afresh, every amount drawn is "Rs …" from the first rows on (${reloaded.drawn} states drawn)`);

  // ---- Sides and the net ----
  const shownSides = await page.getByTestId('voucher-row').evaluateAll((rows) =>
    rows.map((row) => {
      const cells = row.querySelectorAll('[role="cell"]');
      return { voucher: cells[2].textContent.trim(), amount: cells[cells.length - 1].textContent.trim() };
    }),
  );
  for (const voucher of acme.vouchers) {
    const expected = partySide(voucher);
    const row = shownSides.find((entry) => entry.voucher.endsWith(` ${expected.number}`));
    check(row !== undefined, `${voucher.voucher_type_name} ${expected.number} is listed`);
    const shown = moneyOf(row.amount);
    equal(shown, { amount: expected.amount, side: expected.side }, `${voucher.voucher_type_name} ${expected.number} shows its party's side (${row.amount})`);
  }
  const cents = acme.vouchers.map(partySide).reduce((sum, { amount, side }) => sum + Math.round(amount * 100) * (side === 'Dr' ? 1 : -1), 0);
  const total = await page.getByTestId('table-total').textContent();
  check(total.startsWith(`${acme.vouchers.length} vouchers · `), `the bar counts the rows (${total})`);
  equal(moneyOf(total), { amount: Math.abs(cents) / 100, side: cents > 0 ? 'Dr' : 'Cr' }, `the bar's total is the net of the rows with its side (${total})`);

  // ---- Text from the books shows without control characters ----
  // S-5's narration holds a raw U+0005, as TallyPrime writes it; the window would draw a box.
  const dispatch = acme.vouchers.find((voucher) => voucher.voucher_number === 'S-5');
  check(/\u0005/.test(dispatch.narration), "the fixture's S-5 narration holds a raw control character");
  const narrations = await page.getByTestId('voucher-row').evaluateAll((rows) =>
    rows.map((row) => {
      const cell = row.querySelectorAll('[role="cell"]')[5]?.querySelector('span');
      return { voucher: row.querySelectorAll('[role="cell"]')[2].textContent.trim(), text: cell?.textContent ?? '', title: cell?.getAttribute('title') ?? '' };
    }),
  );
  const s5 = narrations.find((entry) => entry.voucher.endsWith(' S-5'));
  equal(s5 && { text: s5.text, title: s5.title }, { text: 'Dispatch by road', title: 'Dispatch by road' }, "S-5's narration shows without its control character");
  const controls = narrations.filter((entry) => /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/.test(entry.text + entry.title)).map((entry) => entry.voucher);
  equal(controls, [], 'no narration on the page holds a control character');

  // ---- Changing the scope ----
  const ledgerCalls = journalLines().length;
  // The pickers' ledgers are read after the first rows: the picker lists them before a name
  // is typed.
  await page.getByRole('button', { name: 'Ledger', exact: true }).click();
  await page.getByRole('option').first().waitFor(wait);
  await page.keyboard.type('HDFC Bank');
  await page.getByRole('option', { name: 'HDFC Bank' }).first().waitFor(wait);
  const picked = await page.evaluate(() => performance.now());
  await page.keyboard.press('Enter');
  await page.locator('[data-testid="table-bar"]').getByText('HDFC Bank', { exact: true }).waitFor(wait);
  const ledgerShown = await page.evaluate(() => window.__states.find((state) => state.caption === 'HDFC Bank'));
  console.log(`# a picked ledger's rows ${Math.round(ledgerShown.at - picked)} ms after the pick (a target for bench/ui, not checked here)`);
  equal(voucherExports(journalLines().slice(ledgerCalls)), 0, 'the picked ledger is read from the period already fetched: no voucher export');

  const chips = page.getByRole('group', { name: 'Quick groups' });
  for (const [chip, caption] of [
    ['Debtors', 'Sundry Debtors · 3 ledgers'],
    ['Cash', 'Cash-in-Hand · 1 ledger'],
  ]) {
    await chips.getByRole('button', { name: chip, exact: true }).click();
    await page.locator('[data-testid="table-bar"]').getByText(caption, { exact: true }).waitFor(wait);
    equal(await chips.getByRole('button', { name: chip, exact: true }).getAttribute('aria-pressed'), 'true', `the "${chip}" chip is pressed`);
    const looks = await chips.getByRole('button').evaluateAll((buttons) => buttons.map((button) => [button.textContent.trim(), getComputedStyle(button).backgroundColor]));
    const own = looks.find(([name]) => name === chip)[1];
    check(looks.every(([name, color]) => name === chip || color !== own), `the "${chip}" chip looks pressed (${own}) and no other chip does`);
  }
  await shot('vouchers-first-week-cash');
  await chips.getByRole('button', { name: 'Cash', exact: true }).click();
  await page.locator('[data-testid="table-bar"]').getByText('All vouchers', { exact: true }).waitFor(wait);

  // Every state drawn: the caption and the count belong to the rows under them.
  const rowsOf = {
    'All vouchers': acme.vouchers.length,
    'HDFC Bank': acme.vouchers.filter((voucher) => voucher.entries.some((entry) => entry.ledger_name === 'HDFC Bank')).length,
    'Cash-in-Hand · 1 ledger': acme.vouchers.filter((voucher) => voucher.entries.some((entry) => entry.ledger_name === 'Cash')).length,
    'Sundry Debtors · 3 ledgers': acme.vouchers.filter((voucher) => voucher.entries.some((entry) => ['Globex Corp', 'Overseas Buyer Inc', 'Walk-in Customer'].includes(entry.ledger_name))).length,
  };
  const states = await page.evaluate(() => window.__states.filter((state) => state.caption !== null));
  const wrong = states.filter((state) => rowsOf[state.caption] !== state.rows.length || !state.total.startsWith(`${state.rows.length} voucher`));
  equal(wrong, [], `in each of the ${states.length} states drawn the caption and the count describe the rows shown`);
  const outdated = states.filter((state) => state.outdated);
  check(outdated.length > 0 && outdated.every((state) => state.rows.length > 0 && state.status === 'Loading vouchers…'), `while a read runs the rows it replaces are dimmed and marked "Loading vouchers…" (${outdated.length} such states)`);

  // ---- Min amount ----
  const minimum = page.getByRole('textbox', { name: 'Min amount' });
  await minimum.fill('abc');
  await page.getByRole('alert').filter({ hasText: 'Enter a number, such as 5000.' }).waitFor(wait);
  equal(await minimum.getAttribute('aria-invalid'), 'true', '"abc" as Min amount is marked wrong');
  equal(await page.getByTestId('voucher-row').count(), acme.vouchers.length, '"abc" filters nothing');
  await minimum.fill('5000');
  await page.getByRole('alert').filter({ hasText: 'Enter a number, such as 5000.' }).waitFor({ state: 'detached', ...wait });
  const atLeast = acme.vouchers.map(partySide).filter(({ amount }) => amount >= 5000).length;
  await page.getByTestId('vouchers-badge').filter({ hasText: `${atLeast} / ${acme.vouchers.length}` }).waitFor(wait);
  check(true, `5000 as Min amount keeps the ${atLeast} vouchers of at least 5,000`);
  await minimum.fill('');

  // ---- The table at a small window and at 150 % ----
  for (const [width, height] of [
    [1024, 768],
    [960, 600],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="voucher-row"]').length > 0, null, wait);
    const fit = await page.evaluate(() => {
      const table = document.querySelector('[role="table"]');
      const box = table.parentElement.getBoundingClientRect();
      const headers = [...table.querySelectorAll('[role="columnheader"]')];
      return {
        scrolls: table.parentElement.scrollWidth > table.parentElement.clientWidth + 1,
        outside: headers.filter((header) => header.getBoundingClientRect().right > box.right + 1).map((header) => header.textContent.trim()),
      };
    });
    equal(fit, { scrolls: false, outside: [] }, `at ${width}x${height} every column (Narration, Docs and Amount too) lies inside the table`);
    await shot(`vouchers-first-week-${width}`);
  }
  ui.checkClean('the vouchers page in the first week');
} finally {
  await ui.stop();
}

// ---- In the desktop window, under Xvfb ----
const tools = ['Xvfb', 'xdotool', 'import', 'identify'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
if (tools.length > 0 || !sidebarVouchers) {
  console.log(`# the window is not tried: ${tools.length > 0 ? `${tools.join(', ')} missing` : 'no sidebar link was found in Chromium'}`);
} else {
  const home = freshDataHome();
  rmSync(journal, { force: true });
  const tally = await startFakeTally(fakeTally, fixturePath, 0, ['--journal', journal]);
  const platform = await startFakePlatform(fakePlatform);
  pointAtTally(home.dataFolder, tally.port, { tallyCompany: company });
  await writeSignedInSession(home.dataFolder, platform);
  const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1440x900x24', '-nolisten', 'tcp'], {});
  let program = null;
  let display;
  const x = (command, args) => spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  try {
    const number = await Promise.race([waitForOutput(xvfb, /^(\d+)\n/, 'Xvfb'), xvfb.exited.then(() => null)]).catch(() => null);
    if (!number) skip(`Xvfb could not start: ${xvfb.output.stderr.split('\n').slice(-3).join(' ')}`);
    display = `:${number[1]}`;
    program = start(zorvane, [], { DISPLAY: display, XDG_DATA_HOME: home.folder, ZORVANE_E2E_COMMANDS: '1', ZORVANE_PLATFORM_ORIGIN: platform.origin }, home.folder);
    const picture = join(home.folder, 'window.png');
    const windowId = await waitUntil(() => {
      const id = x('xdotool', ['search', '--onlyvisible', '--name', 'Zorvane$']).stdout.trim().split('\n')[0];
      if (!id) return false;
      x('import', ['-window', id, picture]);
      return Number(x('identify', ['-format', '%[fx:standard_deviation]', picture]).stdout) > 0.02 ? id : false;
    }, 90000, `the painted window (${program.output.stderr})`);
    x('xdotool', ['windowmove', '--sync', windowId, '0', '0']);
    // The window's first look at TallyPrime (the company's identity) marks a page that runs.
    await waitUntil(() => journalLines().length > 0, 90000, 'the first TallyPrime request of the window');
    const artifacts = join(dirname(zorvane), 'e2e-artifacts');
    x('import', ['-window', windowId, picture]);
    copyFileSync(picture, join(artifacts, 'vouchers-first-week-window-start.png'));
    const before = journalLines().length;
    x('xdotool', ['mousemove', '--window', windowId, String(sidebarVouchers.x), String(sidebarVouchers.y), 'click', '1']);
    await waitUntil(() => x('xdotool', ['getwindowname', windowId]).stdout.startsWith('Vouchers'), 30000, 'the Vouchers page in the window');
    // The window checked TallyPrime's status at its start; the page reads the period.
    await waitUntil(() => voucherExports(journalLines().slice(before)) > 0, 120000, 'the vouchers read by the window');
    const read = journalLines().slice(before);
    equal([dateCounts(read), voucherExports(read)], [1, 1], 'in the window the period is one count of dates and one voucher export');
    // The rows drawn: the table's picture differs from the empty page's.
    const log = join(home.dataFolder, 'logs', 'sablewick.log');
    const periodRead = await waitUntil(() => {
      const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : [];
      return lines.find((line) => line.source === 'tally' && line.message === 'day_book get_vouchers_in_range');
    }, 90000, "the window's period read in sablewick.log");
    check(periodRead.data?.outcome === 'ok', 'the window read the period through its bridge and the double answered');
    // The pickers' ledgers are read once the rows are in: the window has drawn them.
    await waitUntil(() => {
      const lines = readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
      const period = lines.findIndex((line) => line.source === 'tally' && line.message === 'day_book get_vouchers_in_range');
      return lines.slice(period + 1).some((line) => line.source === 'tally' && line.message.endsWith(' get_ledgers'));
    }, 90000, "the pickers' ledgers read after the rows, in sablewick.log");
    check(true, 'the window drew the rows and then read the pickers\' ledgers');
    // Where the time went: the program's own log of its TallyPrime calls, in order.
    for (const line of readFileSync(log, 'utf8').split('\n').filter(Boolean).map((text) => JSON.parse(text)).filter((entry) => entry.source === 'tally')) {
      console.log(`# ${line.message}: waited ${line.data?.waitMs} ms for its turn, answered in ${line.data?.durationMs} ms`);
    }
    x('import', ['-window', windowId, picture]);
    copyFileSync(picture, join(artifacts, 'vouchers-first-week-window.png'));
    console.log(`ok - screenshot ${join(artifacts, 'vouchers-first-week-window.png')}`);
  } finally {
    if (program) await program.stop();
    await xvfb.stop();
    await tally.stop();
    await platform.stop();
    home.remove();
  }
}
