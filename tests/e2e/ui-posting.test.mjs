// Posting statement rows to TallyPrime from the chat through `zorvane serve` in headless
// Chromium, signed in, with the TallyPrime double (posting company) and the platform
// double's scripted model; the document queue is paused:
// - "hdfc-may.pdf" is extracted into three rows (one with a half-cent amount);
// - with Auto on, the model posts the three rows with the first amount copied wrongly: the
//   card still shows, with the counts and every row at the statement's own amounts
//   (posting.png); "Post vouchers" creates the three vouchers in TallyPrime, the card reads "Posted 3 of 3"
//   and the stored statement's rows are posted;
// - the same call again has nothing to post: no card, nothing new in TallyPrime.
//
//   node ui-posting.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { callTool, lastToolOutput as heardLast, modelAnswer as answer, modelJson as json, startUi, statementPdf } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-posting.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const tallyFixture = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: 'ACME Traders' } });
const script = (...answers) => ui.platform.control('model-script', { answers });
const sql = async (query, values = []) => {
  const db = (await ui.invoke('plugin:sql|load', { db: 'sqlite:chats.db' })).value;
  const result = await ui.invoke('plugin:sql|select', { db, query, values });
  if (!result.ok) fail(`sql: ${result.error}`);
  return result.value;
};
const lastToolOutput = () => heardLast(ui.platform);
const mayVouchers = async () => {
  const result = await ui.invoke('tally_get_ledger_transactions', { ledger: 'HDFC Bank', from: '20240501', to: '20240531', company: 'ACME Traders' });
  if (!result.ok) fail(`tally_get_ledger_transactions: ${result.error}`);
  return result.value;
};

try {
  equal((await ui.invoke('document_queue_pause', {})).ok, true, 'the document queue pauses');
  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  const turnEnded = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);

  // 1. The May statement, three rows.
  const rows = [
    { date: '20240505', direction: 'dr', amount: 25000, narration: 'NEFT SUNRISE ESTATES RENT', closingBalance: null },
    { date: '20240506', direction: 'cr', amount: 1180, narration: 'UPI GLOBEX CORP', closingBalance: null },
    { date: '20240507', direction: 'dr', amount: 1000.005, narration: 'RAVI TRADERS', closingBalance: null },
  ];
  await script(
    callTool('call_extract', 'extract_bank_statement'),
    json({ result: 'bank_statement' }),
    json({ meta: { bankName: 'HDFC Bank', currency: 'INR' }, rows, hasMore: false }),
    answer('Extracted your May statement.'),
  );
  await page.setInputFiles('[data-testid="attach-input"]', { name: 'hdfc-may.pdf', mimeType: 'application/pdf', buffer: statementPdf('May') });
  await page.getByRole('button', { name: 'Remove hdfc-may.pdf' }).waitFor(wait);
  await box.fill('Extract this statement');
  await box.press('Enter');
  await page.waitForURL((url) => /^\/chat\/[0-9a-f-]{36}$/.test(url.pathname), wait);
  const chatId = new URL(page.url()).pathname.slice('/chat/'.length);
  await page.getByRole('region', { name: 'Approval: Extract statement' }).waitFor(wait);
  await page.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('Extracted your May statement.').waitFor(wait);
  await turnEnded();

  const [userMessage] = await sql('SELECT tool_calls_json FROM messages WHERE chat_id = $1 AND role = $2 ORDER BY created_at, rowid', [chatId, 'user']);
  const documentId = JSON.parse(userMessage.tool_calls_json).attachments[0].documentId;
  const storedRows = async () => JSON.parse((await ui.invoke('document_get_statement', { id: documentId })).value.extractionJson).rows;
  const ids = (await storedRows()).map((row) => row.id);
  equal(ids.length, 3, 'the statement holds three rows');
  const before = (await mayVouchers()).length;

  // 2. Auto on; the model posts with the first amount copied wrongly.
  await page.getByRole('button', { name: 'Auto', exact: true }).click();
  const postInput = {
    bankLedger: 'HDFC Bank',
    rows: [
      { rowId: ids[0], date: '20240505', counterpartyLedger: 'Rent', amount: 250000, direction: 'dr', narration: 'NEFT SUNRISE ESTATES RENT' },
      { rowId: ids[1], date: '20240506', counterpartyLedger: 'Globex Corp', amount: 1180, direction: 'cr', narration: 'UPI GLOBEX CORP' },
      { rowId: ids[2], date: '20240507', counterpartyLedger: 'Purchases', amount: 1000.005, direction: 'dr', narration: 'RAVI TRADERS' },
    ],
  };
  await script(callTool('call_post', 'post_bank_vouchers', postInput), answer('Your vouchers are posted.'));
  await box.fill('Post them');
  await box.press('Enter');
  const confirm = page.locator('[data-testid="posting-card"][data-state="pending"]');
  await confirm.waitFor(wait);
  check((await confirm.textContent()).includes('3 vouchers via HDFC Bank'), 'the card shows in auto mode: "3 vouchers via HDFC Bank"');
  equal([await confirm.getByTestId('posting-receipts').textContent(), await confirm.getByTestId('posting-payments').textContent()], ['1', '2'], 'Receipts 1, Payments 2');
  const shownRows = await confirm.getByTestId('posting-row').allTextContents();
  equal(
    shownRows.map((row) => row.match(/[\d,]+\.\d\d/)?.[0]),
    ['25,000.00', '1,180.00', '1,000.01'],
    "the rows show the statement's own amounts, rounded to cents",
  );
  await ui.screenshot('posting');
  await confirm.getByRole('button', { name: 'Post vouchers' }).click();
  const outcome = page.locator('[data-testid="posting-card"][data-state="result"]');
  await page.getByText('Your vouchers are posted.').waitFor(wait);
  await turnEnded();
  await outcome.first().waitFor(wait);
  check((await outcome.first().textContent()).includes('Posted 3 of 3'), 'the card reads "Posted 3 of 3"');
  check((await outcome.first().textContent()).includes('All vouchers created in Tally'), '"All vouchers created in Tally"');
  equal((await lastToolOutput()).okCount, 3, 'the model hears three vouchers created');

  const posted = (await mayVouchers()).filter((voucher) => ['20240505', '20240506', '20240507'].includes(voucher.date));
  equal(
    posted.map((voucher) => [voucher.date, voucher.voucherType, voucher.amount]).sort(),
    [
      ['20240505', 'Payment', 25000],
      ['20240506', 'Receipt', 1180],
      ['20240507', 'Payment', 1000.01],
    ],
    'HDFC Bank holds the three vouchers at the statement amounts',
  );
  await waitUntil(async () => (await storedRows()).every((row) => row.postStatus === 'ok'), 30000, "the stored statement's rows posted");
  check(true, "the stored statement's rows are \"ok\"");

  // 3. The same call again: nothing to post, no card.
  const countAfter = (await mayVouchers()).length;
  equal(countAfter, before + 3, 'three vouchers more in May');
  await script(callTool('call_post_again', 'post_bank_vouchers', postInput), answer('Nothing more to post.'));
  await box.fill('Post them again');
  await box.press('Enter');
  await page.getByText('Nothing more to post.').waitFor(wait);
  await turnEnded();
  equal(await lastToolOutput(), { posted: false, reason: 'No rows to post.' }, 'the model hears "No rows to post."');
  equal(await page.locator('[data-testid="posting-card"][data-state="pending"]').count(), 0, 'no confirmation card');
  equal((await mayVouchers()).length, countAfter, 'nothing new in TallyPrime');

  ui.checkClean('posting');
} finally {
  await ui.stop();
}
