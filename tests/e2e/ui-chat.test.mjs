// The assistant chat through `zorvane serve` in headless Chromium, signed in, with the
// TallyPrime double (two open companies) and the platform double's scripted model:
// - "/chat" with a selected company enables the composer;
// - the first message creates the chat titled by its first 48 characters and "…", moves to
//   "/chat/{id}", and the streamed answer shows and is stored;
// - "Stop" while the answer streams stores the text so far and "(Stopped)";
// - an answer with a table downloads as CSV through the save dialog's test answer: the file
//   starts with the byte-order mark and holds "a, b" in double quotes (chat.png);
// - a PNG attachment shows its "PNG" chip and is stored as a document;
// - opening a chat of another company selects that company and the mismatch notice goes;
// - the composer is labelled and has the keyboard on "/chat" and after "New chat"; the
//   window is titled "Chat · {company} · Zorvane";
// - a .xlsx file is refused with its line; math is drawn as MathML with no policy refusal;
// - with TallyPrime gone, sending a message moves the sidebar to offline, and back online
//   once it answers again.
//
//   node ui-chat.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi, twoCompanyFixture } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-chat.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 60000 };
const downloads = mkdtempSync(join(tmpdir(), 'zorvane-chat-downloads-'));
const csvPath = join(downloads, 'table.csv');
const tallyFixture = twoCompanyFixture(join(dirname(zorvane), 'e2e-artifacts'));
const ui = await startUi({
  zorvane,
  fakeTally,
  fakePlatform,
  signedIn: true,
  tallyFixture,
  settings: { tallyCompany: 'ACME Traders' },
  env: { ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(csvPath) },
});
const text = (content) => ({ delta: { content } });
const script = (...answers) => ui.platform.control('model-script', { answers });
const sql = async (query, values = []) => {
  const db = (await ui.invoke('plugin:sql|load', { db: 'sqlite:chats.db' })).value;
  const answer = await ui.invoke('plugin:sql|select', { db, query, values });
  if (!answer.ok) fail(`sql: ${answer.error}`);
  return answer.value;
};
const storedMessages = (chatId) => sql('SELECT role, content, tool_calls_json FROM messages WHERE chat_id = $1 ORDER BY created_at, rowid', [chatId]);

try {
  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  equal(await page.textContent('[data-testid="composer-company"]'), 'ACME Traders', 'the composer shows the selected company');
  check(true, '"/chat" with a selected company enables the composer');
  await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'message', null, wait);
  check(true, 'the composer has the keyboard on "/chat"');
  equal(await box.getAttribute('aria-label'), 'Message to the assistant', 'the composer is labelled');
  await page.waitForFunction(() => document.title === 'Chat · ACME Traders · Zorvane', null, wait);
  check(true, 'the window is titled "Chat · ACME Traders · Zorvane"');

  // A spreadsheet is not taken, and the composer says so.
  await page.setInputFiles('[data-testid="attach-input"]', { name: 'ledger.xlsx', mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: Buffer.from('PK') });
  equal(await page.getByRole('form', { name: 'Message' }).getByRole('alert').textContent(), 'ledger.xlsx: only PDF and image files can be attached', 'a refused .xlsx shows its line');
  equal(await page.locator('[aria-label="Attached files"]').count(), 0, 'and no chip');

  // The first message: the chat is created with its title and the answer streams in.
  await script({ stream: [text('Your books '), text('look **fine**.'), { finish: 'stop' }], delayMs: 150 });
  const first = 'Please summarise the sundry creditors and their open bills today';
  await box.fill(first);
  await box.press('Enter');
  await page.waitForURL((url) => /^\/chat\/[0-9a-f-]{36}$/.test(url.pathname), wait);
  const chatId = new URL(page.url()).pathname.slice('/chat/'.length);
  check(true, 'the first message moves to "/chat/{id}"');
  await page.getByText('Your books look fine.').waitFor(wait);
  const [chat] = await sql('SELECT title, company FROM chats WHERE id = $1', [chatId]);
  equal([chat.title, chat.company], [`${first.slice(0, 48)}…`, 'ACME Traders'], 'the chat is titled by the first 48 characters and "…", for the company');
  await page.getByRole('heading', { name: `${first.slice(0, 48)}…` }).waitFor(wait);
  await waitUntil(async () => (await storedMessages(chatId)).length === 2, 30000, 'the stored answer');
  equal((await storedMessages(chatId)).map((row) => [row.role, row.content]), [['user', first], ['assistant', 'Your books look **fine**.']], 'the question and the streamed answer are stored');

  // Stop while the answer streams.
  await script({ stream: [text('Counting the '), text('vouchers, '), text('one by one, '), text('slowly.'), { finish: 'stop' }], delayMs: 1500 });
  await box.fill('Count every voucher');
  await box.press('Enter');
  await page.getByText('Counting the').waitFor(wait);
  await page.getByRole('button', { name: 'Stop' }).click();
  await waitUntil(async () => (await storedMessages(chatId)).length === 4, 30000, 'the stopped answer');
  const stopped = (await storedMessages(chatId))[3];
  check(/^Counting the( vouchers,)?\n\n\(Stopped\)$/.test(stopped.content), `"Stop" stores the text so far and "(Stopped)" (${JSON.stringify(stopped.content)})`);
  await page.getByText('(Stopped)').waitFor(wait);

  // A table, downloaded as CSV through the save dialog.
  await script({ stream: [text('| Name | Note |\n| --- | --- |\n'), text('| Cash | a, b |\n| Bank | -1,250.00 |\n'), { finish: 'stop' }] });
  await box.fill('Show it as a table');
  await box.press('Enter');
  await page.getByRole('cell', { name: 'a, b' }).waitFor(wait);
  await page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);
  await page.getByRole('button', { name: 'Download table as CSV' }).click();
  await waitUntil(() => existsSync(csvPath), 30000, 'the downloaded table');
  const csv = readFileSync(csvPath, 'utf8');
  check(csv.startsWith('\uFEFF'), 'the CSV file starts with the byte-order mark');
  equal(csv, '\uFEFFName,Note\nCash,"a, b"\nBank,"-1,250.00"', 'the CSV holds "a, b" in double quotes');

  // Math: drawn as MathML, which needs no style attribute (checkClean below fails on any
  // policy refusal or console message).
  await script({ stream: [text('Inline $x^2 + y^2$ and a fraction:\n\n'), text('$$\\frac{a}{b} = \\sqrt{c}$$\n\nDone.'), { finish: 'stop' }] });
  await box.fill('Some math please');
  await box.press('Enter');
  await page.getByText('Done.').waitFor(wait);
  await page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);
  equal(await page.locator('.katex math').count(), 2, 'both formulas are MathML');
  check((await page.locator('.katex math mfrac').count()) === 1, 'the fraction is a MathML fraction');
  equal(await page.locator('.katex-html').count(), 0, 'no HTML rendering of math, whose style attributes the policy refuses');
  await ui.screenshot('chat');

  // A PNG attachment. The document queue is paused first: otherwise the background worker
  // sends the stored picture to the platform double too, and its request can take the
  // answer scripted here for the chat.
  equal((await ui.invoke('document_queue_pause', {})).ok, true, 'the document queue pauses');
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  await script({ stream: [text('A tiny picture.'), { finish: 'stop' }] });
  await page.setInputFiles('[data-testid="attach-input"]', { name: 'shot.png', mimeType: 'image/png', buffer: png });
  await page.getByRole('button', { name: 'Remove shot.png' }).waitFor(wait);
  await box.fill('What is this?');
  await box.press('Enter');
  await page.getByText('A tiny picture.').waitFor(wait);
  const bubble = page.locator('[data-role="user"]').last();
  check((await bubble.textContent()).includes('shot.pngPNG'), 'the message shows the file with its "PNG" chip');
  await waitUntil(async () => (await storedMessages(chatId)).length === 10, 30000, 'the stored attachment turn');
  const attached = JSON.parse((await storedMessages(chatId))[8].tool_calls_json).attachments;
  equal(attached.length, 1, 'the message records one attachment');
  check(typeof attached[0].documentId === 'string' && attached[0].documentId !== '', 'the file reached document_import_bytes and carries its document id');
  const document = await ui.invoke('document_get', { id: attached[0].documentId });
  equal([document.ok, document.value?.filename, document.value?.source], [true, 'shot.png', 'chat_attachment'], 'the document store holds it, from a chat attachment');
  const [request] = (await ui.platform.requests('model-text')).slice(-1);
  check(JSON.parse(request.body).messages.at(-1).content.includes(`shot.png (documentId: ${attached[0].documentId})`), "the model hears of the file by its document id, not its bytes");

  // A chat of the other company: opening it selects that company.
  const inserted = await ui.invoke('plugin:sql|execute', {
    db: (await ui.invoke('plugin:sql|load', { db: 'sqlite:chats.db' })).value,
    query: 'INSERT INTO chats (id, title, company, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)',
    values: ['chat-beta', 'Beta questions', 'Beta Industries', '2025-01-01T00:00:00.000Z'],
  });
  equal(inserted.ok, true, 'a chat of Beta Industries stored');
  await ui.open('/chat/chat-beta');
  await page.getByRole('heading', { name: 'Beta questions' }).waitFor(wait);
  await waitUntil(() => ui.storedSettings().tallyCompany === 'Beta Industries', 30000, 'the chat company selected');
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-company"]')?.textContent === 'Beta Industries', null, wait);
  equal(await page.locator('[data-testid="company-mismatch"]').count(), 0, 'opening a chat of another company selects it; no mismatch notice');
  equal(await page.textContent('[data-testid="chat-company"]'), 'Beta Industries', 'the header names the chat company');

  // "New chat" gives the composer the keyboard.
  await page.getByRole('button', { name: 'New chat' }).click();
  await page.waitForURL((url) => url.pathname === '/chat', wait);
  await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'message', null, wait);
  check(true, 'the composer has the keyboard after "New chat"');

  // TallyPrime goes away: the next message's call to it fails, and the sidebar follows at
  // once, with no check pressed; when it answers again, the next message brings it back.
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-state"]')?.textContent === 'Connected', null, wait);
  await ui.stopTally();
  await script({ stream: [text('Without Tally.'), { finish: 'stop' }] });
  await box.fill('Anything new in the books?');
  await box.press('Enter');
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-state"]')?.textContent === 'Offline', null, wait);
  equal(await page.textContent('[data-testid="sidebar-status"]'), 'Tally offline', 'a failing call moves the switcher and the footer to offline');
  await page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);
  await ui.restartTally();
  await script({ stream: [text('With Tally.'), { finish: 'stop' }] });
  await box.fill('And now?');
  await box.press('Enter');
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-state"]')?.textContent === 'Connected', null, wait);
  check(true, 'the next call that reaches TallyPrime moves it back to online');
  await page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);

  ui.checkClean('chat');
} finally {
  await ui.stop();
  rmSync(downloads, { recursive: true, force: true });
}
