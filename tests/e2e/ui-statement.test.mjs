// Statement extraction in the chat through `zorvane serve` in headless Chromium, signed in,
// with the TallyPrime double (posting company) and the platform double's scripted model; the
// document queue is paused, so the worker never takes an answer scripted for the chat:
// - "hdfc-jan.pdf" attached and "Extract" asked: the model calls extract_bank_statement, the
//   user allows it, the sub-agent classifies the file and reads two pages on the image route;
//   the card shows the CSV's name, "ACME Traders · 50 rows · 0 mapped" and the artifact's
//   path; the CSV holds a header and 50 rows, both equal payments among them; the document's
//   statement record holds 50 rows; the second page asks to continue after the first page's
//   last row; both pages carry the PDF; the model hears the tool's first message
//   (statement.png);
// - get_statement_artifact answers "Pick an account ledger in the panel first. …";
// - a statement whose second page fails three times keeps 40 rows and says where it stopped;
// - an invoice shows "Document classified as invoice. No statement CSV saved.";
// - reloading the chat shows the stored cards.
//
//   node ui-statement.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { callTool, lastToolOutput as heardLast, modelAnswer as answer, modelJson as json, startUi, statementPdf } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-statement.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const tallyFixture = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');

// Statement rows with running balances from an opening balance; `equalPair` repeats one
// payment on the same day, as a genuine second payment.
function statementRows(count, { start = 0, opening = 100000, equalPair = null } = {}) {
  const rows = [];
  let balance = opening;
  for (let index = start; index < start + count; index += 1) {
    const direction = index % 3 === 0 ? 'cr' : 'dr';
    const amount = 1000 + index * 10 + 0.5;
    const row = { date: `202401${String(1 + Math.floor(index / 2)).padStart(2, '0')}`, narration: `UPI/${direction === 'cr' ? 'FROM' : 'TO'}/PAYEE ${index}`, amount, direction };
    if (equalPair !== null && (index === equalPair || index === equalPair + 1)) Object.assign(row, { date: '20240105', narration: 'NEFT RENT SUNRISE ESTATES', amount: 2500, direction: 'dr' });
    balance = Math.round((balance + (row.direction === 'cr' ? row.amount : -row.amount)) * 100) / 100;
    rows.push({ ...row, closingBalance: balance });
  }
  return rows;
}

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: 'ACME Traders' } });
const script = (...answers) => ui.platform.control('model-script', { answers });
const sql = async (query, values = []) => {
  const db = (await ui.invoke('plugin:sql|load', { db: 'sqlite:chats.db' })).value;
  const result = await ui.invoke('plugin:sql|select', { db, query, values });
  if (!result.ok) fail(`sql: ${result.error}`);
  return result.value;
};
const storedMessages = (chatId) => sql('SELECT role, content, tool_calls_json FROM messages WHERE chat_id = $1 ORDER BY created_at, rowid', [chatId]);
const lastToolOutput = () => heardLast(ui.platform);

try {
  equal((await ui.invoke('document_queue_pause', {})).ok, true, 'the document queue pauses');
  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  const turnEnded = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);

  // 1. The January statement.
  const first = statementRows(40, { equalPair: 5 });
  const second = [first[39], ...statementRows(10, { start: 40, opening: first[39].closingBalance }), { date: '20240131', narration: 'Closing Balance', amount: 1, direction: 'cr', closingBalance: null }];
  const previousImage = (await ui.platform.requests('model-image')).length;
  await script(
    callTool('call_extract', 'extract_bank_statement'),
    json({ result: 'bank_statement' }),
    json({ meta: { bankName: 'HDFC Bank', accountNumber: 'XX1234', currency: 'INR', openingBalance: 100000 }, rows: first, hasMore: true }),
    json({ meta: { closingBalance: second.at(-2).closingBalance }, rows: second, hasMore: false }),
    answer('Extracted your January statement.'),
  );
  await page.setInputFiles('[data-testid="attach-input"]', { name: 'hdfc-jan.pdf', mimeType: 'application/pdf', buffer: statementPdf('January') });
  await page.getByRole('button', { name: 'Remove hdfc-jan.pdf' }).waitFor(wait);
  await box.fill('Extract the transactions from this statement');
  await box.press('Enter');
  await page.waitForURL((url) => /^\/chat\/[0-9a-f-]{36}$/.test(url.pathname), wait);
  const chatId = new URL(page.url()).pathname.slice('/chat/'.length);
  await page.getByRole('region', { name: 'Approval: Extract statement' }).waitFor(wait);
  await page.getByRole('button', { name: 'Allow' }).click();
  const card = page.locator('[data-testid="statement-card"]').first();
  await card.waitFor(wait);
  await page.getByText('Extracted your January statement.').waitFor(wait);
  await turnEnded();
  const footer = (await card.textContent()).match(/Artifact: (\S+\.csv)/);
  check(footer !== null, 'the card shows "Artifact: " and the CSV path');
  const csvPath = footer[1];
  const csvName = csvPath.split('/').at(-1);
  check(/^hdfc-jan-\d+\.csv$/.test(csvName) && csvPath.includes('/statement-extracts/'), `the CSV is written in "statement-extracts" under the file's stem (${csvPath})`);
  check((await card.textContent()).includes(csvName), 'the card is titled by the CSV file name');
  check((await card.textContent()).includes('ACME Traders · 50 rows · 0 mapped'), 'the subtitle reads "ACME Traders · 50 rows · 0 mapped"');
  equal(await card.getByRole('button', { name: 'Reveal' }).count(), 1, 'the card offers "Reveal"');
  const csvLines = readFileSync(csvPath, 'utf8').trimEnd().split('\n');
  equal(csvLines.length, 51, 'the CSV has a header and 50 rows');
  equal(csvLines.filter((line) => line.includes('NEFT RENT SUNRISE ESTATES')).length, 2, 'both equal payments are kept');
  check(!csvLines.some((line) => line.includes('Closing Balance')), 'the closing balance line is dropped');

  const stored = await storedMessages(chatId);
  const documentId = JSON.parse(stored[0].tool_calls_json).attachments[0].documentId;
  check(typeof documentId === 'string' && documentId !== '', 'the attachment was stored as a document');
  const record = await ui.invoke('document_get_statement', { id: documentId });
  equal([record.ok, record.value?.csvPath, JSON.parse(record.value?.extractionJson ?? '{}').rows?.length], [true, csvPath, 50], "the document's statement record holds the CSV and 50 rows");

  const imageRequests = (await ui.platform.requests('model-image')).slice(previousImage).map((request) => JSON.parse(request.body));
  equal(imageRequests.length, 3, 'one classification and two page requests on the image route');
  for (const [index, request] of imageRequests.entries()) {
    const part = request.messages.at(-1).content.find((entry) => entry.type === 'file');
    check(part?.file?.filename === 'hdfc-jan.pdf' && part.file.file_data.startsWith('data:application/pdf;base64,JVBERi0'), `request ${index + 2} carries the PDF as a file part`);
    check(!('temperature' in request) && request.stream !== true, `request ${index + 2} is not streamed and sets no temperature`);
  }
  const hint = imageRequests[2].messages.at(-1).content[0].text;
  equal(hint, `Extract the next bank statement transactions.\nContinue AFTER this last already-extracted row (do not repeat it): ${first[39].date} | ${first[39].direction.toUpperCase()} ${first[39].amount} | ${first[39].narration}`, 'the second page asks to continue after the last row');
  const extracted = await lastToolOutput();
  equal(
    extracted.message,
    `Extracted 50 rows (bank_statement) for company "ACME Traders". CSV artifact: ${csvPath}. Mapping panel opened — user must pick bank ledger + counterparties. Then call get_statement_artifact before posting.`,
    "the model hears the tool's first message",
  );
  await ui.screenshot('statement');

  // 2. The mapping, read back before any ledger is picked.
  await script(callTool('call_mapping', 'get_statement_artifact'), answer('Pick the bank ledger first.'));
  await box.fill('Is the mapping done?');
  await box.press('Enter');
  await page.getByRole('region', { name: 'Approval: Read statement mapping' }).waitFor(wait);
  await page.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('Pick the bank ledger first.').waitFor(wait);
  await turnEnded();
  equal((await lastToolOutput()).message, `Pick an account ledger in the panel first. Mapped 0/50. CSV: ${csvPath}.`, 'get_statement_artifact asks for the account ledger');

  // 3. A statement whose second page fails after the retries.
  const failing = { status: 500, body: 'model overloaded', contentType: 'text/plain' };
  await script(
    callTool('call_feb', 'extract_bank_statement'),
    json({ result: 'bank_statement' }),
    json({ meta: { openingBalance: 100000 }, rows: statementRows(40), hasMore: true }),
    failing,
    failing,
    failing,
    answer('Only part of February was read.'),
  );
  await page.setInputFiles('[data-testid="attach-input"]', { name: 'hdfc-feb.pdf', mimeType: 'application/pdf', buffer: statementPdf('February') });
  await page.getByRole('button', { name: 'Remove hdfc-feb.pdf' }).waitFor(wait);
  await box.fill('And this one');
  await box.press('Enter');
  await page.getByRole('region', { name: 'Approval: Extract statement' }).waitFor(wait);
  await page.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('Only part of February was read.').waitFor(wait);
  await turnEnded();
  const february = page.locator('[data-testid="statement-card"]', { hasText: 'hdfc-feb-' }).last();
  await february.waitFor(wait);
  check((await february.textContent()).includes('ACME Traders · 40 rows · 0 mapped'), 'the failed second page leaves 40 rows');
  const stopped = await february.locator('[data-testid="statement-incomplete"]').textContent();
  check(/^Extraction stopped after page 1: .+\. Later rows may be missing\.$/.test(stopped), `the card says where the reading stopped (${stopped})`);
  check((await lastToolOutput()).message.endsWith(stopped), 'and so does the tool message');

  // 4. An invoice, in a new chat: a notice, no CSV.
  await page.getByRole('button', { name: 'New chat' }).click();
  await page.waitForURL((url) => url.pathname === '/chat', wait);
  await script(callTool('call_invoice', 'extract_bank_statement'), json({ result: 'invoice' }), answer('That is an invoice.', 4000));
  await page.setInputFiles('[data-testid="attach-input"]', { name: 'bill.pdf', mimeType: 'application/pdf', buffer: statementPdf('Invoice') });
  await page.getByRole('button', { name: 'Remove bill.pdf' }).waitFor(wait);
  await box.fill('Extract this');
  await box.press('Enter');
  await page.getByRole('region', { name: 'Approval: Extract statement' }).waitFor(wait);
  await page.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('Document classified as invoice. No statement CSV saved.').waitFor(wait);
  check(true, 'an invoice shows "Document classified as invoice. No statement CSV saved."');
  await page.getByText('That is an invoice.').waitFor(wait);
  await turnEnded();
  equal((await lastToolOutput()).message, 'Document classified as invoice. Statement mapping panel was not opened.', 'the model hears the invoice message');

  // 5. Reloading the first chat shows its stored cards.
  await ui.open(`/chat/${chatId}`);
  await page.getByText('Only part of February was read.').waitFor(wait);
  const january = page.locator('[data-testid="statement-card"]', { hasText: csvName });
  await january.first().waitFor(wait);
  check((await january.first().textContent()).includes('ACME Traders · 50 rows · 0 mapped'), 'the stored card comes back after a reload');
  equal(await page.locator('[data-testid="statement-incomplete"]').count(), 1, 'the stored February card still says where it stopped');

  ui.checkClean('statement', [/500/, /upstream error/]);
} finally {
  await ui.stop();
}
