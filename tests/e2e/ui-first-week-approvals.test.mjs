// A new user's first week with the assistant's approvals, through `zorvane serve` in headless
// Chromium, signed in, with the TallyPrime double on Larkspur Textiles (the TDL reference
// company) and the platform double's scripted model and tasks:
// 1. record_journal waits on a card that reads as the journal: the company, "Journal",
//    30-04-2024, the ledgers in Dr and Cr with totals in lakh grouping, the narration; the
//    parameters are behind a closed "Details"; while it waits the composer offers Stop, not
//    the spinner (first-week-journal.png); Cancel writes nothing;
// 2. delete_voucher of PY-0 shows the voucher it removes, read from TallyPrime: its ledgers
//    and amounts (first-week-delete.png); Cancel leaves the voucher in place;
// 2b. the journal allowed stays readable once recorded: "Recorded in Tally as Journal {n}"
//    with the number TallyPrime gave ("a Journal" when it gave none), the voucher as
//    "Journal {n} · 30-04-2024" with its
//    Dr/Cr table in lakh grouping, the parameters and result only behind a closed "Details"
//    (first-week-journal-recorded.png); a journal naming a ledger Tally does not have is
//    refused, its card keeping the entry and the reason;
// 3. "Discuss in chat" from a task opens a chat on Larkspur Textiles whose draft names the
//    task by its title, and a second click opens that same chat;
// 4. with the platform's task list failing, "/tasks?task={id}" still shows the task's sheet;
// 5. in the desktop window under Xvfb (WebKitGTK, whose number formatting lacks the Indian
//    locale), the same journal's card, read through the X selection (ZORVANE_SELECTION_TEXT):
//    the company, "Journal", 30-04-2024, the Dr/Cr table in lakh grouping with its totals,
//    the narration, and the parameters only once "Details" is opened
//    (first-week-window-journal.png); once allowed, the card reads as the record of the
//    journal TallyPrime numbered, and a journal naming a ledger Tally does not have as refused
//    with the reason, each beside its entry (first-week-window-journal-finished.png).
// ZORVANE_E2E_PART=browser (1-4) or window (5) runs one of the two parts (ctest runs them
// as two tests).
//
//   node ui-first-week-approvals.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi, startWindow, testPart } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-first-week-approvals.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const wait = { timeout: 60000 };
const runs = testPart();
const company = 'Larkspur Textiles';
const organization = { id: 'org-larkspur', name: company, booksSource: 'tally', tallyCompanyGuid: '7a1d0c44-0000-4000-8000-1a4c5f000001', tallyBooksFrom: '2024-04-01' };
const scratch = mkdtempSync(join(tmpdir(), 'zorvane-first-week-'));
const journal = join(scratch, 'journal.jsonl');
const state = join(scratch, 'state.json');
const tallyFixture = join(root, 'tests', 'fakes', 'fixtures', 'tdl_reference_company.json');
const artifacts = join(dirname(zorvane), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const text = (content) => ({ delta: { content } });
let calls = 0;
const toolCall = (name, args) => ({ delta: { tool_calls: [{ index: 0, id: `call_${++calls}`, type: 'function', function: { name, arguments: JSON.stringify(args) } }] }, finish: 'tool_calls' });
const imports = () => (existsSync(journal) ? readFileSync(journal, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []).filter((line) => JSON.stringify(line).includes('Import'));
const journalInput = {
  date: '20240430',
  narration: 'April rent and power',
  lines: [
    { ledger: 'Office Rent', side: 'debit', amount: 150000 },
    { ledger: 'Electricity', side: 'debit', amount: 2500.5 },
    { ledger: 'Canara Current A/c', side: 'credit', amount: 152500.5 },
  ],
};
const vouchersOf = () => JSON.parse(readFileSync(state, 'utf8')).companies.find((entry) => entry.name === company).vouchers.map((voucher) => voucher.voucher_number);

if (runs('browser')) {
  const ui = await startUi({
    zorvane,
    fakeTally,
    fakePlatform,
    signedIn: true,
    tallyFixture,
    tallyArgs: ['--journal', journal, '--state-out', state],
    settings: { tallyCompany: company },
  });
  const script = (...answers) => ui.platform.control('model-script', { answers });

  try {
    await ui.platform.control('organizations', { organizations: [organization] });
    await ui.platform.control('tasks', { org: organization.id, tasks: [{ id: 'task-globex', type: 'review_document', title: 'Invoice from Globex' }] });

    const page = await ui.open('/chat');
    await page.setViewportSize({ width: 1440, height: 900 });
    const box = page.getByRole('textbox');
    await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
    const send = async (message) => {
      await box.fill(message);
      await box.press('Enter');
    };
    const finished = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);

    // 1. A journal as a bookkeeper reads it.
    await script({ stream: [toolCall('record_journal', journalInput)] }, { stream: [text('Not recorded.'), { finish: 'stop' }] });
    const importsBefore = imports().length;
    await send('Record April rent and power from Canara');
    const card = page.locator('section[aria-label="Approval: Record journal in Tally"]');
    await card.waitFor(wait);
    const entry = (name) => card.locator(`[data-entry="${name}"]`).textContent();
    equal([await entry('type'), await entry('date'), await entry('company'), await entry('narration')], ['Journal', '30-04-2024', company, 'Narration: April rent and power'], 'the card names the voucher type, the date, the company and the narration');
    const rows = await card.locator('[data-entry-table] tr').evaluateAll((found) => found.map((row) => Array.from(row.children, (cell) => cell.textContent.trim())));
    equal(rows[0], ['Ledger', 'Dr', 'Cr'], 'the table has Dr and Cr columns');
    equal(rows.slice(1, 4).map((row) => [row[0], row[1] !== '' ? 'Dr' : 'Cr']), [['Office Rent', 'Dr'], ['Electricity', 'Dr'], ['Canara Current A/c', 'Cr']], 'each ledger on its side');
    check(rows[1][1].includes('1,50,000.00') && rows[3][2].includes('1,52,500.50'), `the amounts in lakh grouping (${rows[1][1]}, ${rows[3][2]})`);
    equal(rows[4][0], 'Total', 'the last row is the total');
    check(rows[4][1] === rows[4][2] && rows[4][1].includes('1,52,500.50'), `both sides total 1,52,500.50 (${rows[4][1]} / ${rows[4][2]})`);
    const details = card.locator('details[data-approval-details]');
    equal(await details.evaluate((element) => element.open), false, 'the parameters are behind a closed "Details"');
    check((await details.locator('pre').textContent()).includes('"side": "debit"'), 'the JSON is kept behind "Details"');
    const stop = page.locator('button[aria-label="Stop"]');
    await stop.waitFor(wait);
    equal(await stop.locator('.animate-spin').count(), 0, 'while the card waits the composer offers Stop, not the spinner');
    await ui.screenshot('first-week-journal');
    await card.getByRole('button', { name: 'Cancel' }).click();
    await page.getByText('Not recorded.').waitFor(wait);
    await finished();
    equal(imports().length, importsBefore, 'a cancelled journal sends nothing to TallyPrime');

    // 2. A deletion as the voucher it removes.
    await script({ stream: [toolCall('delete_voucher', { date: '20241115', voucherType: 'Payment', voucherNumber: 'PY-0' })] }, { stream: [text('Kept it.'), { finish: 'stop' }] });
    await send('Delete the November rent payment');
    const deletion = page.locator('section[aria-label="Approval: Delete voucher"]');
    await deletion.waitFor(wait);
    const voucher = deletion.locator('[data-entry-voucher]');
    await voucher.waitFor(wait);
    equal([await voucher.locator('[data-entry="type"]').textContent(), await voucher.locator('[data-entry="date"]').textContent()], ['Payment PY-0', '15-11-2024'], 'the card names the voucher and its date');
    const deleted = await voucher.locator('tr').evaluateAll((found) => found.map((row) => Array.from(row.children, (cell) => cell.textContent.trim())));
    equal(deleted.slice(1, 3).map((row) => [row[0], row[1] !== '' ? 'Dr' : 'Cr']), [['Office Rent', 'Dr'], ['Canara Current A/c', 'Cr']], 'the ledgers the deletion removes, on their sides');
    check(deleted[1][1].includes('9,000.00'), `with their amounts (${deleted[1][1]})`);
    await ui.screenshot('first-week-delete');
    await deletion.getByRole('button', { name: 'Cancel' }).click();
    await page.getByText('Kept it.').waitFor(wait);
    await finished();
    check(vouchersOf().includes('PY-0'), 'a cancelled deletion leaves the voucher in TallyPrime');

    // 2b. The journal allowed, and one refused, as records.
    const recordedCard = () => page.locator('section[aria-label="Tool: Record journal in Tally"][data-state="output-available"]');
    // A journal the user allows; the turn ends with the model's reply.
    const allowJournal = async (input, request, reply) => {
      await script({ stream: [toolCall('record_journal', input)] }, { stream: [text(reply), { finish: 'stop' }] });
      await send(request);
      await card.waitFor(wait);
      await card.getByRole('button', { name: 'Allow' }).click();
      await page.getByText(reply).waitFor(wait);
      await finished();
    };
    await allowJournal(journalInput, 'Record April rent and power from Canara', 'Recorded it.');
    const recorded = recordedCard().last();
    await recorded.waitFor(wait);
    // The number TallyPrime gave the journal; the double numbers no voucher imported without
    // one, and then the record says it holds "a Journal".
    const outcome = await recorded.locator('[data-write-outcome="written"] [data-write-outcome-text]').textContent();
    const given = /^Recorded in Tally as (?:Journal (\S+)|a Journal)$/.exec(outcome);
    check(given !== null, `the record says what TallyPrime gave back (${outcome})`);
    const number = given[1] ?? null;
    if (number !== null) check(vouchersOf().includes(number), `TallyPrime holds Journal ${number}`);
    const written = (name) => recorded.locator(`[data-entry="${name}"]`).textContent();
    equal([await written('type'), await written('date'), await written('company'), await written('narration')], [number !== null ? `Journal ${number}` : 'Journal', '30-04-2024', company, 'Narration: April rent and power'], 'the record names the voucher, its date, company and narration');
    const recordedRows = await recorded.locator('[data-entry-table] tr').evaluateAll((found) => found.map((row) => Array.from(row.children, (cell) => cell.textContent.trim())));
    equal(recordedRows.slice(1, 4).map((row) => [row[0], row[1] !== '' ? 'Dr' : 'Cr']), [['Office Rent', 'Dr'], ['Electricity', 'Dr'], ['Canara Current A/c', 'Cr']], 'the record keeps each ledger on its side');
    check(recordedRows[1][1] === 'Rs 1,50,000.00' && recordedRows[4][2] === 'Rs 1,52,500.50', `the record's amounts in lakh grouping (${recordedRows[1][1]}, ${recordedRows[4][2]})`);
    const recordDetails = recorded.locator('details[data-write-details]');
    equal(await recordDetails.evaluate((element) => element.open), false, 'the JSON of the record is behind a closed "Details"');
    const recordShown = (await recorded.innerText()).replace(await recordDetails.innerText(), '');
    check(!/20240430|"voucherNumber"|152500\.5/.test(recordShown), `outside "Details" nothing is in the command's forms (${JSON.stringify(recordShown.slice(0, 200))})`);
    check((await recordDetails.textContent()).includes(`"voucherNumber": ${JSON.stringify(number)}`), 'the result is kept behind "Details"');
    await recorded.scrollIntoViewIfNeeded();
    await ui.screenshot('first-week-journal-recorded');

    const importsBeforeRefusal = imports().length;
    const refusedInput = { ...journalInput, lines: [{ ledger: 'Rent Deposit', side: 'debit', amount: 50000 }, { ledger: 'Canara Current A/c', side: 'credit', amount: 50000 }] };
    await allowJournal(refusedInput, 'Record the rent deposit', 'Tally would not take it.');
    const refused = page.locator('section[aria-label="Tool: Record journal in Tally"]:has([data-write-outcome="refused"])').last();
    await refused.waitFor(wait);
    equal(
      await refused.locator('[data-write-outcome] p').allTextContents(),
      ['Not written to Tally.', 'No ledger named Rent Deposit in Tally.'],
      'the refused journal says it was not written, with the reason',
    );
    equal([await refused.locator('[data-entry="type"]').textContent(), await refused.locator('[data-entry="date"]').textContent()], ['Journal', '30-04-2024'], 'the refused record keeps the entry it would have written');
    check((await refused.locator('[data-entry-total]').textContent()).includes('Rs 50,000.00'), 'with its total in lakh grouping');
    equal(imports().length, importsBeforeRefusal, 'a refused journal sends nothing to TallyPrime');
    await ui.screenshot('first-week-journal-refused');

    // 3. "Discuss in chat" from a task, twice.
    const discuss = async () => {
      await ui.open('/tasks?task=task-globex');
      const sheet = page.locator('[data-testid="task-sheet"]');
      await sheet.waitFor(wait);
      await sheet.getByRole('button', { name: 'Discuss in chat' }).click();
      await page.waitForFunction(() => location.pathname.startsWith('/chat/'), null, wait);
      await page.locator('[data-testid="chat-company"]').filter({ hasText: company }).waitFor(wait);
      return new URL(page.url()).pathname;
    };
    const first = await discuss();
    check(true, 'the chat opened from the task is on the task\'s company');
    equal(await box.inputValue(), 'Help me resolve the task "Invoice from Globex".', 'the draft names the task by its title');
    equal(await discuss(), first, 'a second click opens the same chat');

    // 4. A task by address while the board cannot be read.
    await ui.platform.control('outage', { endpoints: ['tasks-list'], mode: '500' });
    await ui.open('/tasks?task=task-globex');
    const sheet = page.locator('[data-testid="task-sheet"]');
    await sheet.waitFor(wait);
    equal(await sheet.getAttribute('aria-label'), 'Invoice from Globex', 'the task named by the address is shown though the board failed');
    await ui.platform.control('outage', { endpoints: [] });

    ui.checkClean('first week approvals', [/status of 500/, /Failed to load resource/]);
  } finally {
    await ui.stop();
  }
}

if (runs('window')) {
  // ---- 5. The journal's card in the desktop window, under Xvfb ----
  const window = await startWindow({
    zorvane,
    fakeTally,
    fakePlatform,
    tallyFixture,
    settings: { tallyCompany: company },
    prepare: async ({ platform }) => {
      await platform.control('organizations', { organizations: [organization] });
      await platform.control('model-script', { answers: [{ stream: [toolCall('record_journal', journalInput)] }] });
    },
  });
  if (window) {
    try {
      const { click, x } = window;
      // What the page shows, read after a click on the page's title takes the focus from the
      // composer.
      let lastRead = '';
      const read = () => {
        click(400, 28);
        lastRead = window.selected();
        return lastRead;
      };
      // The sidebar's "New chat", where the page draws it; the composer takes the keys once
      // the chat knows its company and says what it queries.
      await waitUntil(() => {
        click(200, 294);
        return window.title().startsWith('Chat') && read().includes(`Querying ${company}.`);
      }, 60000, 'a new chat on Larkspur Textiles in the window');
      // The request, typed into the composer once and sent once the composer is seen to hold
      // it exactly (what it holds is read as the selection of its text, which a loaded window
      // may hand over late: a look counts once the next look reads the same). Nothing else is
      // clicked while it is typed, since keys a loaded window had not yet taken would follow
      // the focus away. A loaded window may also lose keys (the first ones, before the composer
      // has the focus, or one in the middle), so the request is typed again over what the
      // composer holds when that is something else. Once Return was given nothing is typed
      // while the composer may be sending (keys then would go into the next message): only a
      // composer still holding the same text of its own (the page's text, many lines, is what
      // an empty composer leaves selected), with the chat not showing the request, shows that
      // no send is under way (a send empties the composer at once).
      const composer = () => {
        click(600, 641);
        return window.selected().trim();
      };
      const sendRequest = async (request) => {
        const type = () => {
          click(600, 641);
          x('xdotool', ['key', 'ctrl+a', 'BackSpace']);
          x('xdotool', ['type', '--delay', '20', request]);
        };
        type();
        let sent = false;
        let before = null;
        await waitUntil(() => {
          if (sent && read().includes(request)) return true;
          const held = composer();
          const settled = held === before;
          before = held;
          if (!settled) return false;
          before = null;
          if (held === request) {
            x('xdotool', ['key', 'Return']);
            sent = true;
          } else if (!sent || (held !== '' && !held.includes('\n'))) {
            console.log(`# the composer held ${JSON.stringify(held.slice(0, 60))}: the request is typed again`);
            type();
            sent = false;
          }
          return false;
        }, 180000, 'the request sent from the composer in the window');
      };
      await sendRequest('Record April rent and power from Canara');
      const cardText = await waitUntil(() => read().includes('Narration: April rent and power') && lastRead, 60000, 'the approval card in the window').catch(() => fail(`the window showed no journal card; it read: ${JSON.stringify(lastRead)}`));
      const card = cardText.slice(cardText.indexOf('Record journal in Tally'));
      const cardLines = card.split('\n').map((line) => line.replace(/\s+/g, ' ').trim()).filter(Boolean);
      check(cardLines.includes('Journal · 30-04-2024'), `in the window, the card names the voucher type and the date as DD-MM-YYYY (${JSON.stringify(cardLines.slice(0, 6))})`);
      check(cardLines.includes(company), 'in the window, the card names the company');
      check(cardLines.includes('Narration: April rent and power'), 'in the window, the card shows the narration');
      const row = (first) => cardLines.find((line) => line.startsWith(`${first} `)) ?? '';
      equal(
        ['Ledger', 'Office Rent', 'Electricity', 'Canara Current A/c', 'Total'].map(row),
        ['Ledger Dr Cr', 'Office Rent Rs 1,50,000.00', 'Electricity Rs 2,500.50', 'Canara Current A/c Rs 1,52,500.50', 'Total Rs 1,52,500.50 Rs 1,52,500.50'],
        'in the window, the Dr/Cr table in lakh grouping with both totals',
      );
      check(!/₹|INR|\d{6}\.\d{2}/.test(card), 'in the window, no amount in the engine\'s money form or without grouping');
      check(!card.includes('"side"') && !card.includes('20240430'), 'in the window, the parameters are not shown while "Details" is closed');
      // The picture of the card without the selection. The reads left the page selected, which
      // paints the empty space under the card light blue; a loaded window paints late, so the
      // frame is first seen selected (it is then as new as the card read), and the picture is
      // the first frame seen without the selection after a click on that empty space.
      const shot = join(window.home.folder, 'journal.png');
      const selectionShown = () => {
        window.shot(shot);
        return Number(x('convert', [shot, '-crop', '740x80+300+520', '+repage', '-format', '%[fx:mean.b-mean.r]', 'info:']).stdout) > 0.1;
      };
      await waitUntil(selectionShown, 120000, "the window's frame with the page selected");
      click(680, 560);
      await waitUntil(() => !selectionShown(), 120000, "the window's frame without the selection");
      copyFileSync(shot, join(artifacts, 'first-week-window-journal.png'));
      console.log(`ok - screenshot ${join(artifacts, 'first-week-window-journal.png')}`);
      // "Details", found from above along the left of the card: the lines over it are text
      // that takes clicks harmlessly, and the card's buttons lie below it.
      let opened = false;
      for (let y = 150; y <= 428 && !opened; y += 6) {
        click(330, y);
        // A click that opened it shows so within a few reads of the page.
        for (let again = 0; again < 5 && !opened; again += 1) opened = window.selected().includes('"side": "debit"');
      }
      check(opened, 'in the window, opening "Details" shows the parameters as written');

      // "Allow", found on the window's picture as the one solid button in the approval colour in
      // the conversation (thin text in that colour does not survive the erosion), once the
      // conversation is scrolled to its end with the wheel over its empty left margin.
      const allowShot = join(window.home.folder, 'allow.png');
      const [left, top] = [290, 60];
      const clickAllow = () => {
        click(286, 300);
        x('xdotool', ['click', '--repeat', '20', '5']);
        window.shot(allowShot);
        const found = x('convert', [allowShot, '-crop', `780x550+${left}+${top}`, '+repage', '-fuzz', '12%', '-fill', 'black', '+opaque', '#005f46', '-fill', 'white', '-opaque', '#005f46', '-morphology', 'Erode', 'Square:3', '-format', '%@', 'info:']).stdout.trim();
        const box = /^(\d+)x(\d+)\+(\d+)\+(\d+)$/.exec(found);
        if (!box || Number(box[1]) < 30 || Number(box[2]) < 6 || Number(box[1]) > 200) return false;
        click(left + Number(box[3]) + Math.floor(Number(box[1]) / 2), top + Number(box[4]) + Math.floor(Number(box[2]) / 2));
        return true;
      };
      const finishedLines = (text, marker) => {
        const at = text.lastIndexOf(marker);
        return text.slice(at).split('\n').map((line) => line.replace(/\s+/g, ' ').trim()).filter(Boolean);
      };
      // The journal allowed: the card becomes the record of what TallyPrime wrote.
      await window.platform.control('model-script', { answers: [{ stream: [text('Recorded it.'), { finish: 'stop' }] }] });
      await waitUntil(clickAllow, 60000, '"Allow" on the window\'s picture');
      const recordedText = await waitUntil(() => (read().includes('Recorded it.') && lastRead.includes('Recorded in Tally as ') ? lastRead : false), 120000, 'the recorded journal in the window').catch(() => fail(`the window showed no recorded journal; it read: ${JSON.stringify(lastRead.slice(-600))}`));
      const recordedLines = finishedLines(recordedText, 'Recorded in Tally as ');
      const journalGiven = /^Recorded in Tally as (?:Journal (\S+)|a Journal)$/.exec(recordedLines[0]);
      check(journalGiven !== null, `in the window, the record says what TallyPrime gave back (${recordedLines[0]})`);
      const journalName = journalGiven[1] ? `Journal ${journalGiven[1]}` : 'Journal';
      check(recordedLines.includes(`${journalName} · 30-04-2024`), `in the window, the record names the voucher and its date (${JSON.stringify(recordedLines.slice(0, 4))})`);
      const recordedRow = (first) => recordedLines.find((line) => line.startsWith(`${first} `)) ?? '';
      equal(
        ['Office Rent', 'Canara Current A/c', 'Total'].map(recordedRow),
        ['Office Rent Rs 1,50,000.00', 'Canara Current A/c Rs 1,52,500.50', 'Total Rs 1,52,500.50 Rs 1,52,500.50'],
        'in the window, the record keeps the Dr/Cr table in lakh grouping',
      );
      const recordedCard = recordedText.slice(recordedText.lastIndexOf('Recorded in Tally as '), recordedText.lastIndexOf('Recorded it.'));
      check(!/20240430|"voucherNumber"|152500\.5/.test(recordedCard), 'in the window, the record shows nothing in the command\'s forms while "Details" is closed');

      // A journal naming a ledger Tally does not have: refused, with the reason, beside its entry.
      await window.platform.control('model-script', {
        answers: [
          { stream: [toolCall('record_journal', { ...journalInput, lines: [{ ledger: 'Rent Deposit', side: 'debit', amount: 50000 }, { ledger: 'Canara Current A/c', side: 'credit', amount: 50000 }] })] },
          { stream: [text('Tally would not take it.'), { finish: 'stop' }] },
        ],
      });
      await sendRequest('Record the rent deposit');
      await waitUntil(() => read().includes('Rent Deposit') && lastRead.includes('Awaiting Approval'), 60000, 'the second approval card in the window');
      await waitUntil(clickAllow, 60000, 'the second "Allow" on the window\'s picture');
      const refusedText = await waitUntil(() => (read().includes('Tally would not take it.') ? lastRead : false), 120000, 'the refused journal in the window').catch(() => fail(`the window showed no refused journal; it read: ${JSON.stringify(lastRead.slice(-600))}`));
      const refusedLines = finishedLines(refusedText, 'Not written to Tally.');
      equal(refusedLines.slice(0, 2), ['Not written to Tally.', 'No ledger named Rent Deposit in Tally.'], 'in the window, the refused journal says so, with the reason');
      check(refusedLines.includes('Journal · 30-04-2024'), `in the window, the refused record keeps its entry (${JSON.stringify(refusedLines.slice(0, 5))})`);
      check(refusedLines.some((line) => line === 'Total Rs 50,000.00 Rs 50,000.00'), 'in the window, with its total in lakh grouping');
      const finishedShot = join(window.home.folder, 'finished.png');
      window.shot(finishedShot);
      copyFileSync(finishedShot, join(artifacts, 'first-week-window-journal-finished.png'));
      console.log(`ok - screenshot ${join(artifacts, 'first-week-window-journal-finished.png')}`);
      equal(window.consoleProblems(), [], 'the window printed no console error and no policy refusal');
    } finally {
      await window.stop();
    }
  }
}
