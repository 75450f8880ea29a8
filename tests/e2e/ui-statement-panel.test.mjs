// The statement mapping panel in the chat through `zorvane serve` in headless Chromium,
// signed in, with the TallyPrime double (the posting company, "Other Co" loaded beside ACME
// Traders, which gains a "Suspense" ledger) and the platform double's scripted model; the
// document queue is paused:
// - a five-row HDFC statement is extracted in an ACME chat; its card opens the panel; "HDFC
//   Bank" is picked by keyboard: 1 of 5 in Tally, the rent row under "Already in Tally" as
//   "Payment 30/04/2024 · P-1 · Rent" (statement.png);
// - "Auto-suggest": the Initech row settles INV-9 from the open bills, the model's rows land,
//   a non-candidate becomes Suspense; the gateway button reaches `gateway-text` with
//   temperature 0 and the schema's name;
// - posting: nothing reaches TallyPrime before "Post vouchers" (a `tally_set_company` "Other
//   Co" is sent while the card waits), "Cancel" posts nothing; then the vouchers stand in ACME
//   only, the rows read "Posted" and the CSV holds the counterparties;
// - Ketrin: a run, the rent row "match", Apply (ketrin.png);
// - "Refresh" with TallyPrime stopped: "Could not load ledger entries: …";
// - a credit-card statement in another chat: card mode's texts, both pickers by pointer
//   (search typed, an option clicked, the chosen one clicked again clears it, a click beside
//   the list closes it) (statement-card.png);
// - the platform failing: Ketrin's failed rows show their errors, the rest are done; a 401
//   from the gateway reads "Suggest failed · …" and asks to sign in again.
//
//   node ui-statement-panel.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { callTool, modelAnswer as answer, modelJson as json, startUi, statementPdf } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-statement-panel.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };

// The posting company with a Suspense ledger, and Other Co open beside it.
function panelFixture() {
  const source = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');
  const fixture = JSON.parse(readFileSync(source, 'utf8'));
  const acme = fixture.companies[0];
  acme.ledgers.push({ name: 'Suspense', parent: 'Current Liabilities' }, { name: 'HDFC Credit Card', parent: 'Current Liabilities' });
  // The posting company's own Other Co is not loaded: this one, loaded, takes its place (the
  // double finds a company by its first entry of that name).
  fixture.companies = fixture.companies.filter((entry) => entry.name !== 'Other Co');
  fixture.companies.push({
    name: 'Other Co',
    guid: '5f2c1a7e-0000-4000-8000-other0000001',
    currency_name: acme.currency_name,
    state_name: acme.state_name,
    country_name: acme.country_name,
    books_from: '20240401',
    starting_from: '20240401',
    loaded: true,
    groups: acme.groups,
    ledgers: acme.ledgers.filter((ledger) => ['HDFC Bank', 'Rent', 'Suspense', 'Initech Supplies', 'Globex Corp'].includes(ledger.name)),
    vouchers: [],
  });
  const folder = join(dirname(zorvane), 'e2e-artifacts');
  mkdirSync(folder, { recursive: true });
  const path = join(folder, 'statement_panel_company.json');
  writeFileSync(path, JSON.stringify(fixture));
  return path;
}

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture: panelFixture(), settings: { tallyCompany: 'ACME Traders' } });
const script = (...answers) => ui.platform.control('model-script', { answers });
const hdfc = async (company) => {
  const result = await ui.invoke('tally_get_ledger_transactions', { ledger: 'HDFC Bank', from: '20240401', to: '20240630', company });
  if (!result.ok) fail(`tally_get_ledger_transactions: ${result.error}`);
  return result.value;
};
const suggestions = (elements, when) => ({ ...(when ? { when } : {}), stream: [{ delta: { content: JSON.stringify({ elements }).slice(0, 40) } }, { delta: { content: JSON.stringify({ elements }).slice(40) } }, { finish: 'stop' }] });

try {
  equal((await ui.invoke('document_queue_pause', {})).ok, true, 'the document queue pauses');
  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  const turnEnded = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);

  // 1. A five-row statement in an ACME chat.
  const rows = [
    { date: '20240430', direction: 'dr', amount: 25000, narration: 'NEFT SUNRISE ESTATES RENT APRIL', closingBalance: 75000 },
    { date: '20240522', direction: 'dr', amount: 500, narration: 'NEFT INITECH SUPPLIES INV-9', closingBalance: 74500 },
    { date: '20240523', direction: 'cr', amount: 2360, narration: 'UPI GLOBEX CORP MAY', closingBalance: 76860 },
    { date: '20240524', direction: 'dr', amount: 99, narration: 'POS COFFEE HOUSE', closingBalance: 76761 },
    { date: '20240525', direction: 'dr', amount: 300, narration: 'ATM CASH WITHDRAWAL', closingBalance: 76461 },
  ];
  await script(
    callTool('call_extract', 'extract_bank_statement'),
    json({ result: 'bank_statement' }),
    json({ meta: { bankName: 'HDFC Bank', currency: 'INR', openingBalance: 100000, closingBalance: 76461 }, rows, hasMore: false }),
    answer('Extracted your statement.'),
  );
  await page.setInputFiles('[data-testid="attach-input"]', { name: 'hdfc-may.pdf', mimeType: 'application/pdf', buffer: statementPdf('May') });
  await page.getByRole('button', { name: 'Remove hdfc-may.pdf' }).waitFor(wait);
  await box.fill('Extract this statement');
  await box.press('Enter');
  await page.getByRole('region', { name: 'Approval: Extract statement' }).waitFor(wait);
  await page.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('Extracted your statement.').waitFor(wait);
  await turnEnded();

  // 2. The panel, the account ledger by keyboard.
  await page.getByRole('button', { name: /^Statement:/ }).first().click();
  const panel = page.getByTestId('statement-panel');
  await panel.waitFor(wait);
  check((await panel.textContent()).includes('5 transactions · HDFC Bank · INR'), 'the panel names 5 transactions of HDFC Bank in INR');
  const accountButton = panel.getByRole('button', { name: 'Select bank account…' });
  await accountButton.waitFor(wait);
  await accountButton.focus();
  await page.keyboard.press('Alt+ArrowDown');
  await page.keyboard.type('hdfc');
  await page.keyboard.press('Enter');
  await panel.getByText('1/5 transactions already in Tally.').waitFor(wait);
  check(true, '"1/5 transactions already in Tally."');
  await panel.getByRole('combobox', { name: 'Status filter' }).selectOption('settled');
  const rentRow = panel.getByTestId('statement-row').filter({ hasText: 'SUNRISE ESTATES' });
  await rentRow.waitFor(wait);
  check((await rentRow.textContent()).includes('Already in Tally'), 'the rent row is "Already in Tally"');
  check((await rentRow.textContent()).includes('Payment 30/04/2024 · P-1 · Rent'), 'as "Payment 30/04/2024 · P-1 · Rent"');
  await panel.getByRole('combobox', { name: 'Status filter' }).selectOption('open');
  await ui.screenshot('statement');

  // 3. Auto-suggest: open bills, then the model for the rest.
  const modelRows = [
    { rowId: 'ROW3', ledgerName: 'Globex Corp', reason: 'UPI from Globex' },
    { rowId: 'ROW4', ledgerName: 'Cafe Expenses', reason: 'coffee' },
  ];
  const ids = await page.evaluate(() => [...document.querySelectorAll('[data-testid="statement-row"]')].map((row) => row.getAttribute('data-row-id')));
  equal(ids.length, 4, 'four rows are not in Tally');
  const withIds = modelRows.map((entry, index) => ({ ...entry, rowId: ids[index + 1] }));
  await script(suggestions(withIds));
  await panel.getByRole('button', { name: 'Auto-suggest', exact: true }).click();
  await panel.getByRole('button', { name: 'Auto-suggest', exact: true }).waitFor(wait);
  await waitUntil(async () => (await panel.getByText('No close ledger match — using Suspense').count()) === 2, 30000, 'two rows fall back to Suspense');
  const rowText = async (narration) => panel.getByTestId('statement-row').filter({ hasText: narration }).textContent();
  check((await rowText('INITECH SUPPLIES INV-9')).includes('settles INV-9'), 'the Initech row settles INV-9');
  check((await rowText('INITECH SUPPLIES INV-9')).includes('Initech Supplies'), 'and goes to Initech Supplies');
  check((await rowText('GLOBEX CORP')).includes('Globex Corp'), 'the model maps the Globex row');
  check((await rowText('COFFEE HOUSE')).includes('Suspense'), 'a ledger that is no candidate becomes Suspense');
  const [platformRequest] = await ui.platform.requests('model-text').then((list) => list.slice(-1));
  check(JSON.parse(platformRequest.body).messages[1].content.includes('NEFT INITECH') === false, 'the open-bill row is not sent to the model');
  await script(suggestions(withIds));
  await panel.getByRole('button', { name: 'Auto-suggest with Vercel Gateway' }).click();
  await waitUntil(async () => (await ui.platform.requests('gateway-text')).length === 1, 30000, 'the gateway route is asked');
  const gatewayBody = JSON.parse((await ui.platform.requests('gateway-text'))[0].body);
  equal([gatewayBody.temperature, gatewayBody.response_format?.json_schema?.name], [0, 'counterpartySuggestions'], 'the gateway request has temperature 0 and the schema name');
  await panel.getByRole('button', { name: 'Auto-suggest with Vercel Gateway' }).waitFor(wait);
  await waitUntil(async () => (await panel.getByRole('button', { name: /^Post 4 of 5 to Tally$/ }).isEnabled()), 30000, 'four rows are postable');

  // 4. Posting through the card.
  const before = (await hdfc('ACME Traders')).length;
  await panel.getByRole('button', { name: 'Post 4 of 5 to Tally' }).click();
  const confirm = page.locator('[data-testid="posting-card"][data-state="pending"]');
  await confirm.waitFor(wait);
  equal((await ui.invoke('tally_set_company', { company: 'Other Co' })).ok, true, 'another company is selected while the card waits');
  equal((await hdfc('ACME Traders')).length, before, 'nothing is posted before the card is answered');
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await page.getByText('Voucher posting cancelled.').waitFor(wait);
  equal((await hdfc('ACME Traders')).length, before, '"Cancel" posts nothing');
  await panel.getByRole('button', { name: 'Post 4 of 5 to Tally' }).click();
  await confirm.waitFor(wait);
  await confirm.getByRole('button', { name: 'Post vouchers' }).click();
  await page.locator('[data-testid="posting-card"][data-state="result"]').first().waitFor(wait);
  // Posted rows are settled: the default filter hides them.
  await panel.getByRole('combobox', { name: 'Status filter' }).selectOption('all');
  await waitUntil(async () => (await panel.getByText('Posted', { exact: true }).count()) === 4, 60000, `four rows read "Posted" (${await panel.textContent()})`);
  check(true, 'the posted rows read "Posted"');
  equal((await hdfc('ACME Traders')).length, before + 4, 'four vouchers more on HDFC Bank in ACME Traders');
  equal((await hdfc('Other Co')).length, 0, 'none in Other Co');
  const artifact = (await page.getByRole('button', { name: /^Statement:/ }).first().textContent()).match(/Artifact: (\S+\.csv)/)?.[1];
  check(artifact !== undefined, 'the card names the CSV');
  await waitUntil(() => ['Initech Supplies', 'Globex Corp', 'Suspense'].every((name) => readFileSync(artifact, 'utf8').includes(name)), 30000, 'the CSV holds the counterparties');
  check(true, 'the CSV holds the counterparties');

  // 5. Ketrin over every row.
  await panel.getByRole('button', { name: 'Auto-suggest with Ketrin' }).click();
  const dialog = page.getByRole('dialog', { name: 'Ketrin auto-suggest' });
  await dialog.waitFor(wait);
  await dialog.getByRole('button', { name: 'Run all extracted transactions' }).click();
  await dialog.getByText(/END {4}5 done · 0 error\(s\)/).waitFor(wait);
  const ketrinRent = dialog.getByTestId('ketrin-row').filter({ hasText: 'SUNRISE ESTATES' });
  check((await ketrinRent.textContent()).includes('match'), 'the rent row reads "match"');
  equal((await ui.platform.requests('gateway-evaluate')).length, 5, 'one evaluation per row');
  await ui.screenshot('ketrin');
  await dialog.getByRole('button', { name: 'Apply Ketrin picks to table' }).click();
  await dialog.waitFor({ state: 'detached', ...wait });

  // 6. Refresh without TallyPrime.
  await ui.stopTally();
  await panel.getByRole('button', { name: 'Refresh' }).click();
  await panel.getByText(/^Could not load ledger entries: /).waitFor(wait);
  check(true, '"Could not load ledger entries: …" with TallyPrime stopped');

  // 7. A credit-card statement in a chat of its own; the pickers by pointer.
  await ui.restartTally();
  await ui.open('/chat');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  const cardRows = [
    { date: '20240603', direction: 'dr', amount: 1200, narration: 'AMAZON WEB SERVICES', closingBalance: null },
    { date: '20240605', direction: 'dr', amount: 450, narration: 'SWIGGY BANGALORE', closingBalance: null },
    { date: '20240610', direction: 'cr', amount: 5000, narration: 'PAYMENT RECEIVED THANK YOU', closingBalance: null },
    { date: '20240612', direction: 'dr', amount: 99, narration: 'COFFEE HOUSE', closingBalance: null },
    { date: '20240620', direction: 'cr', amount: 120, narration: 'REFUND SWIGGY', closingBalance: null },
  ];
  await script(
    callTool('call_card', 'extract_bank_statement'),
    json({ result: 'credit_card_statement' }),
    json({ meta: { bankName: 'HDFC Bank', currency: 'INR' }, rows: cardRows, hasMore: false }),
    answer('Extracted your card statement.'),
  );
  await page.setInputFiles('[data-testid="attach-input"]', { name: 'hdfc-card-june.pdf', mimeType: 'application/pdf', buffer: statementPdf('June card') });
  await page.getByRole('button', { name: 'Remove hdfc-card-june.pdf' }).waitFor(wait);
  await box.fill('Extract this card statement');
  await box.press('Enter');
  await page.getByRole('region', { name: 'Approval: Extract statement' }).waitFor(wait);
  await page.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('Extracted your card statement.').waitFor(wait);
  await turnEnded();
  if ((await panel.count()) === 0) await page.getByRole('button', { name: /^Statement:/ }).first().click();
  await panel.getByText('5 transactions · HDFC Bank · INR · Credit card').waitFor(wait);
  for (const text of ['Select credit card ledger', 'Charges (3/3)', '3 charges · 2 credits', 'Credits (2)', 'Credits are matched to bank→card payments already on the card ledger. They are never posted.']) {
    check((await panel.textContent()).includes(text), `card mode shows "${text}"`);
  }
  check(!(await panel.getByTestId('statement-row').filter({ hasText: 'REFUND SWIGGY' }).count()), 'a credit is no row of the charges table');
  const listbox = page.getByRole('listbox');
  await panel.getByRole('button', { name: 'Select credit card ledger…' }).click();
  await page.getByRole('combobox', { name: 'Search ledgers…' }).fill('card');
  equal(await listbox.getByRole('option').allTextContents(), ['HDFC Credit Card'], 'the search keeps the card ledger');
  await listbox.getByRole('option', { name: 'HDFC Credit Card', exact: true }).click();
  await panel.getByText('0/3 charge(s) already in Tally · 0/2 credit(s) matched to bill payments.').waitFor(wait);
  check(true, 'the card ledger picked by pointer: "0/3 charge(s) already in Tally · 0/2 credit(s) matched to bill payments."');
  equal(await panel.getByText('No bill payments found on this card ledger. Import the bank statement first, then refresh.').count(), 2, 'each unmatched credit says no bill payment is there to link');
  const awsPicker = panel.getByRole('button', { name: 'Counterparty for AMAZON WEB SERVICES' });
  const postButton = panel.getByRole('button', { name: /^Post \d+ of 3 to Tally$/ });
  // The narrow panel scrolls the table sideways; a row's list opened by keyboard with the
  // table scrolled to its start moves the table neither when it opens nor when it closes.
  const tableScroll = () => awsPicker.evaluate((button) => button.closest('.overflow-x-auto').scrollLeft);
  await awsPicker.evaluate((button) => {
    button.closest('.overflow-x-auto').scrollLeft = 0;
    button.focus({ preventScroll: true });
  });
  await page.keyboard.press('Enter');
  await listbox.waitFor(wait);
  equal(await tableScroll(), 0, 'opening a row’s list leaves the table where it was');
  check(await listbox.isVisible(), 'the list shows beside the table');
  await page.keyboard.press('Escape');
  await listbox.waitFor({ state: 'detached', ...wait });
  equal(await tableScroll(), 0, 'closing it leaves the table where it was');
  check(await awsPicker.evaluate((button) => document.activeElement === button), 'the focus is back on the row’s button');
  await awsPicker.click();
  equal(await listbox.getByRole('option', { name: 'HDFC Credit Card', exact: true }).count(), 0, 'the card ledger is no counterparty');
  await listbox.getByRole('option', { name: 'Rent', exact: true }).click();
  await waitUntil(async () => (await awsPicker.textContent()).startsWith('Rent'), 30000, 'the row shows Rent');
  equal(await postButton.textContent(), 'Post 1 of 3 to Tally', 'one charge is postable');
  await awsPicker.click();
  await listbox.getByRole('option', { name: 'Rent', exact: true }).click();
  await waitUntil(async () => (await awsPicker.textContent()).startsWith('Select ledger…'), 30000, 'choosing Rent again clears it');
  equal(await postButton.textContent(), 'Post 0 of 3 to Tally', 'and nothing is postable');
  await awsPicker.click();
  await listbox.waitFor(wait);
  // The list lies over the tables below its row: the click goes to the panel's heading.
  await panel.getByText('5 transactions · HDFC Bank · INR · Credit card').click();
  await listbox.waitFor({ state: 'detached', ...wait });
  check(true, 'a click beside the list closes it');
  // The pointer's clicks above scrolled the row's button into view; the picture shows the
  // table from its start.
  await awsPicker.evaluate((button) => {
    button.closest('.overflow-x-auto').scrollLeft = 0;
  });
  await ui.screenshot('statement-card');

  // 8. The platform failing. Ketrin: two rows' requests fail, the others are done.
  await ui.platform.control('evaluate-script', {
    answers: [
      { status: 500, body: 'upstream down', contentType: 'text/plain' },
      { status: 502, body: JSON.stringify({ error: { message: 'Ketrin is overloaded' } }), contentType: 'application/json' },
    ],
  });
  await panel.getByRole('button', { name: 'Auto-suggest with Ketrin' }).click();
  await dialog.waitFor(wait);
  await dialog.getByRole('button', { name: 'Run all extracted transactions' }).click();
  await dialog.getByText(/END {4}3 done · 2 error\(s\)/).waitFor(wait);
  for (const error of ['upstream down', 'Ketrin is overloaded']) {
    equal(await dialog.getByTestId('ketrin-row').filter({ hasText: ` · ${error}` }).count(), 1, `one row reads " · ${error}"`);
  }
  equal(await dialog.getByText('5/5 rows · 100%').count(), 1, 'failed rows count as finished');
  await dialog.getByRole('button', { name: 'Close', exact: true }).click();
  await dialog.waitFor({ state: 'detached', ...wait });

  // A 401 from the gateway: the suggestion fails on screen and the page asks to sign in again.
  await ui.platform.control('script', { endpoint: 'gateway-text', status: 401, body: JSON.stringify({ error: { message: 'Unauthorized' } }), contentType: 'application/json' });
  await panel.getByRole('button', { name: 'Auto-suggest with Vercel Gateway' }).click();
  await panel.getByText(/^Suggest failed · /).waitFor(wait);
  check(true, `"${await panel.getByText(/^Suggest failed · /).textContent()}"`);
  await page.getByRole('dialog', { name: 'Sign in again' }).getByText('Your session expired. Sign in to Zorvane to keep using AI.').waitFor(wait);
  check(true, 'the page asks to sign in again');

  ui.checkClean('statement panel', [/Failed to load resource/, /\[tally/i, /ledger/i]);
} finally {
  await ui.stop();
}
