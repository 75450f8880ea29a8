// The Documents page through `zorvane serve` in headless Chromium, signed in, with the
// TallyPrime double (the posting company) and the platform double; the save dialog answers a
// ZIP path. Seeded through the bridge: a text PDF whose text holds markup, a PNG, and a bank
// statement with its saved statement and an open "review_statement" task.
// - the page from the sidebar; the queue bar shows while the seeded files wait and goes;
// - search: one hit after the wait, the document's markup shown as text with the hit
//   emphasised; clearing lists everything at once; "Unlinked"/"Linked" with the search;
// - a browser drop of two new PDFs and the stored PNG: "Drop to import", then the mixed
//   message; a file over 25 MB is refused with the size text and nothing is stored;
// - two checked with Space and downloaded as ZIP (`unzip -t` passes); three checked, one of
//   them open in the detail sheet, deleted: the sheet closes and they leave the store;
// - "/documents?statement={id}" opens the statement (one row already in TallyPrime) and the
//   address reads "/documents"; the other two rows mapped and posted through the card close
//   the statement's task with {posted: 2} (documents.png);
// - with the TallyPrime double stopped the page still lists, searches and imports a drop;
// - in the desktop window under Xvfb: "a b.pdf" dragged from another GTK window (the test's
//   drag source, ZORVANE_DRAG_SOURCE) onto the Documents page is stored once, with source
//   "drag_drop", however often it is dropped (documents-window.png).
//
//   node ui-documents.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, freshDataHome, skip, sleep, sqlite, start, waitForOutput, waitUntil } from './e2e_support.mjs';
import { pointAtTally, startFakePlatform, startFakeTally, startUi, textPdf, writeSignedInSession } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-documents.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const company = 'ACME Traders';
const scratch = join(dirname(zorvane), 'e2e-artifacts', 'documents-page');
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });
const zipPath = join(scratch, 'picked.zip');
const fixture = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');
// The extraction reads a PDF's text only past 200 characters a page.
const filler = ['Received with thanks from ACME Traders of Bengaluru the sum of rupees', 'twenty five thousand only by bank transfer towards the premises at MG Road,', 'for the month of April 2024. Signed for Sons and Company, landlords.'];
const pngBase64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture: fixture, settings: { tallyCompany: company }, env: { ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(zipPath) } });

async function command(name, args) {
  const answer = await ui.invoke(name, args);
  if (!answer.ok) fail(`${name}: ${answer.error}`);
  return answer.value;
}
const importBytes = (filename, mediaType, bytes) => command('document_import_bytes', { company, filename, mediaType, dataBase64: Buffer.from(bytes).toString('base64'), source: 'drag_drop' });
const storedNames = async () => (await command('document_list', { company, filter: {} })).map((document) => document.filename).sort();

// Files dropped on the list as a browser hands them over: a DataTransfer of Files.
async function dropFiles(page, files, { checkOverlay = false } = {}) {
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const file of list) {
      const bytes = file.size !== undefined ? new Uint8Array(file.size) : Uint8Array.from(atob(file.base64), (character) => character.charCodeAt(0));
      data.items.add(new File([bytes], file.name, { type: file.type }));
    }
    return data;
  }, files);
  const target = '[data-testid="document-list"]';
  await page.dispatchEvent(target, 'dragenter', { dataTransfer: transfer });
  await page.dispatchEvent(target, 'dragover', { dataTransfer: transfer });
  if (checkOverlay) {
    await page.getByTestId('drop-overlay').getByText('Drop to import').waitFor(wait);
    check(true, 'dragging files over the page shows "Drop to import"');
  }
  await page.dispatchEvent(target, 'drop', { dataTransfer: transfer });
}
const pdfFile = (name, text) => ({ name, type: 'application/pdf', base64: textPdf([text, ...filler.map((line) => line.replace('rupees', 'amount'))]).toString('base64') });

try {
  // Seeding, with the queue held so the bar has something to show.
  await command('document_queue_pause', {});
  const rent = await importBytes('receipt-april.pdf', 'application/pdf', textPdf(['<img src=x onerror=alert(1)> Rent & Sons rent receipt', ...filler]));
  const photo = await importBytes('photo.png', 'image/png', Buffer.from(pngBase64, 'base64'));
  const bank = await importBytes('hdfc-may.pdf', 'application/pdf', textPdf(['HDFC Bank statement of account for May 2024', 'Account 50100012345678 ACME Traders', 'Opening balance 100000.00 closing balance 77261.00', 'NEFT SUNRISE ESTATES APRIL 25000.00 DR UPI GLOBEX CORP MAY 2360.00 CR POS COFFEE HOUSE 99.00 DR']));
  const rows = [
    { id: 'row-rent', date: '20240430', narration: 'NEFT SUNRISE ESTATES RENT APRIL', amount: 25000, direction: 'dr', closingBalance: 75000, flagged: false, counterpartyLedger: null },
    { id: 'row-globex', date: '20240523', narration: 'UPI GLOBEX CORP MAY', amount: 2360, direction: 'cr', closingBalance: 77360, flagged: false, counterpartyLedger: null },
    { id: 'row-coffee', date: '20240524', narration: 'POS COFFEE HOUSE', amount: 99, direction: 'dr', closingBalance: 77261, flagged: false, counterpartyLedger: null },
  ];
  const csv = await command('write_statement_csv', {
    filename: 'hdfc-may',
    rows: rows.map((row) => [row.date, row.narration, String(row.amount), row.direction, String(row.closingBalance), '', company, 'HDFC Bank']),
    destPath: null,
  });
  const artifact = {
    docType: 'bank_statement',
    filename: 'hdfc-may.pdf',
    meta: { bankName: 'HDFC Bank', currency: 'INR', openingBalance: 100000, closingBalance: 77261 },
    rows,
    reconciliation: { ok: true, issues: [] },
    company,
    bankLedger: 'HDFC Bank',
    documentId: bank.id,
    csvPath: csv.path,
  };
  await command('document_save_statement', { documentId: bank.id, company, filename: 'hdfc-may.pdf', csvPath: csv.path, extractionJson: JSON.stringify(artifact), docType: 'bank_statement' });
  const task = await command('task_upsert', {
    input: { company, type: 'review_statement', title: 'Review statement hdfc-may.pdf', documentId: bank.id, dedupeKey: `statement:${bank.id}`, detail: { kind: 'review_statement' }, reopen: false },
  });

  // 1. From the sidebar; the queue bar while the files wait, gone once they are read.
  const page = await ui.open('/');
  await page.getByRole('link', { name: 'Documents' }).click();
  await page.getByRole('heading', { name: 'Documents' }).waitFor(wait);
  await page.getByText('Local store · OCR runs in the background').waitFor(wait);
  const bar = page.getByTestId('queue-bar');
  // The statement saved from hdfc-may.pdf is read already: only the other two wait.
  await bar.getByText('2 queued').waitFor(wait);
  check(true, 'the queue bar reads "2 queued" while the worker is held (the saved statement is ready)');
  await command('document_queue_resume', {});
  await bar.waitFor({ state: 'detached', ...wait });
  check(true, 'the queue bar goes once the files are read');
  await waitUntil(async () => (await command('document_get', { id: rent.id })).status === 'ready', 60000, 'the receipt is read');
  const list = page.getByTestId('document-row');
  await waitUntil(async () => (await list.count()) === 3, 30000, 'three rows');

  // 2. Search.
  const field = page.getByRole('searchbox', { name: 'Search documents' });
  const searchesBefore = (await page.evaluate(() => performance.now()));
  await field.fill('rent');
  await waitUntil(async () => (await list.count()) === 1, 30000, 'one hit');
  const waited = (await page.evaluate(() => performance.now())) - searchesBefore;
  check(waited >= 250, `the search waited for the typing to stop (${Math.round(waited)} ms)`);
  const hit = list.first();
  const snippet = hit.getByTestId('document-snippet');
  const snippetText = await snippet.textContent();
  check(snippetText.includes('<img src=x onerror=alert(1)>'), `the snippet shows the document's markup as text (${snippetText})`);
  check(!snippetText.includes('<!--') && !/Page 1\b/.test(snippetText), `the snippet leaves out the text store's page marker (${snippetText})`);
  equal(await hit.locator('img').count(), 0, 'no img element in the row');
  const marks = await snippet.locator('mark').allTextContents();
  check(marks.length > 0 && marks.every((text) => text.toLowerCase() === 'rent'), `"rent" is emphasised (${marks.join(', ')})`);
  await ui.screenshot('documents');
  await command('document_link', { documentId: rent.id, targetType: 'voucher', targetId: 'P-1', targetLabel: 'Payment P-1', linkMethod: 'manual', confidence: null });
  await page.getByRole('combobox', { name: 'Links' }).selectOption('unlinked');
  await page.getByText('No matching documents.').waitFor(wait);
  check(true, '"Unlinked" with the search hides the linked hit');
  await page.getByRole('combobox', { name: 'Links' }).selectOption('linked');
  await waitUntil(async () => (await list.count()) === 1, 30000, 'the linked hit');
  await page.getByRole('combobox', { name: 'Links' }).selectOption('all');
  await field.fill('');
  await waitUntil(async () => (await list.count()) === 3, 2000, 'all rows at once');
  check(true, 'clearing the search lists every document at once');

  // 3. A browser drop: two new PDFs and the stored PNG; then a file over the limit.
  await dropFiles(page, [pdfFile('new-one.pdf', 'First new invoice'), pdfFile('new-two.pdf', 'Second new invoice'), { name: 'photo.png', type: 'image/png', base64: pngBase64 }], { checkOverlay: true });
  await page.getByText('Imported 2 new; 1 already on file.').waitFor(wait);
  check(true, '"Imported 2 new; 1 already on file."');
  equal((await command('document_list', { company, filter: {} })).filter((document) => document.source === 'drag_drop').length, 5, 'the new files are stored with source "drag_drop"');
  const namesBefore = await storedNames();
  await dropFiles(page, [{ name: 'huge.pdf', type: 'application/pdf', size: 26_214_401 }]);
  await page.getByText('File exceeds 25 MB limit (26214401 bytes)').waitFor(wait);
  equal(await storedNames(), namesBefore, 'the file over the limit stored nothing');

  // 4. Two checked with Space, as a ZIP.
  for (const name of ['receipt-april.pdf', 'photo.png']) {
    await page.getByRole('checkbox', { name: `Select ${name}` }).focus();
    await page.keyboard.press('Space');
  }
  await page.getByTestId('selection-bar').getByText('2 selected').waitFor(wait);
  await page.getByRole('button', { name: 'Download zip' }).click();
  await page.getByText('Downloaded 2 files as zip.').waitFor(wait);
  execFileSync('unzip', ['-t', zipPath], { stdio: 'pipe' });
  check(true, '`unzip -t` passes on the archive');
  await page.getByRole('button', { name: 'Clear selection' }).click();

  // 5. Three checked, one of them open in the sheet, deleted.
  for (const name of ['new-one.pdf', 'new-two.pdf', 'photo.png']) await page.getByRole('checkbox', { name: `Select ${name}` }).check();
  await list.filter({ hasText: 'photo.png' }).getByRole('button').click();
  const sheet = page.getByRole('dialog', { name: 'photo.png' });
  await sheet.waitFor(wait);
  page.once('dialog', (dialog) => {
    equal(dialog.message(), 'Delete 3 documents? Links to expenses will be removed.', 'the confirmation asks for 3');
    void dialog.accept();
  });
  // The sheet covers the page; the selection bar's button is pressed behind it.
  await page.getByRole('button', { name: 'Delete', exact: true }).first().dispatchEvent('click');
  await page.getByText('Deleted 3 documents.').waitFor(wait);
  await sheet.waitFor({ state: 'detached', ...wait });
  check(true, 'the sheet of a deleted document closes');
  equal(await storedNames(), ['hdfc-may.pdf', 'receipt-april.pdf'], 'the three left the store');

  // 6. The statement from the address; the other two rows mapped and posted.
  await ui.open(`/documents?statement=${bank.id}`);
  const panel = page.getByTestId('statement-panel');
  await panel.waitFor(wait);
  await waitUntil(() => new URL(page.url()).pathname + new URL(page.url()).search === '/documents', 30000, 'the address "/documents"');
  check(true, '"/documents?statement=" opens the statement and the address reads "/documents"');
  await panel.getByText('1/3 transactions already in Tally.').waitFor(wait);
  for (const [narration, ledger] of [
    ['UPI GLOBEX CORP MAY', 'globex'],
    ['POS COFFEE HOUSE', 'rent'],
  ]) {
    const picker = panel.getByRole('button', { name: `Counterparty for ${narration}` });
    await picker.focus();
    await page.keyboard.press('Alt+ArrowDown');
    await page.keyboard.type(ledger);
    await page.keyboard.press('Enter');
  }
  const post = panel.getByRole('button', { name: /^Post 2 of \d to Tally$/ });
  await waitUntil(() => post.isEnabled(), 30000, 'two rows are postable');
  await post.click();
  const card = page.locator('[data-testid="posting-card"][data-state="pending"]');
  await card.waitFor(wait);
  await card.getByRole('button', { name: 'Post vouchers' }).click();
  await page.locator('[data-testid="posting-card"][data-state="result"]').waitFor(wait);
  await waitUntil(async () => (await command('task_get', { id: task.id }))?.status === 'done', 30000, 'the statement task is done');
  const done = await command('task_get', { id: task.id });
  const resolution = done.resolution ?? JSON.parse(done.resolutionJson ?? 'null');
  equal(resolution, { posted: 2 }, 'the task is done with {posted: 2}');
  await ui.screenshot('documents-statement');

  // 7. Without TallyPrime: list, search and a drop still work; the picker keeps the company.
  await ui.stopTally();
  await ui.open('/documents');
  await waitUntil(async () => (await list.count()) === 2, 30000, 'the list without TallyPrime');
  const picker = page.getByRole('combobox', { name: 'Company' });
  check(await picker.isDisabled(), 'the company picker is disabled');
  equal(await picker.inputValue(), company, 'and keeps the stored company');
  await field.fill('rent');
  await waitUntil(async () => (await list.count()) === 1, 30000, 'a search without TallyPrime');
  await field.fill('');
  await waitUntil(async () => (await list.count()) === 2, 30000, 'the whole list again');
  await dropFiles(page, [pdfFile('offline.pdf', 'Dropped while TallyPrime is away')]);
  await page.getByText('Imported 1 document.').waitFor(wait);
  check(true, 'a drop imports without TallyPrime');

  ui.checkClean('documents page', [/Failed to load resource/, /\[tally/i, /tally_/i, /ledger/i, /\[companies\]/]);
} finally {
  await ui.stop();
}

// ---- In the desktop window, under Xvfb ----

const dragSource = process.env.ZORVANE_DRAG_SOURCE;
const tools = ['Xvfb', 'xdotool', 'import', 'identify'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
if (!dragSource || !existsSync(dragSource) || tools.length > 0) {
  console.log(`# the window's drop is not tried: ${tools.length > 0 ? `${tools.join(', ')} missing` : 'ZORVANE_DRAG_SOURCE names no drag source'}`);
} else {
  const home = freshDataHome();
  const tally = await startFakeTally(fakeTally, fixture);
  const platform = await startFakePlatform(fakePlatform);
  pointAtTally(home.dataFolder, tally.port, { tallyCompany: company });
  await writeSignedInSession(home.dataFolder, platform);
  const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {});
  let program = null;
  let source = null;
  let display;
  const x = (command, args) => spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  const storedDrops = () =>
    sqlite(join(home.dataFolder, 'documents', 'documents.db'), "SELECT filename || '|' || source || '|' || company FROM documents ORDER BY filename")
      .trim()
      .split('\n')
      .filter(Boolean);
  try {
    const number = await Promise.race([waitForOutput(xvfb, /^(\d+)\n/, 'Xvfb'), xvfb.exited.then(() => null)]).catch(() => null);
    if (!number) skip(`Xvfb could not start: ${xvfb.output.stderr.split('\n').slice(-3).join(' ')}`);
    display = `:${number[1]}`;
    const env = { DISPLAY: display, XDG_DATA_HOME: home.folder, ZORVANE_PLATFORM_ORIGIN: platform.origin };
    program = start(zorvane, [], env, home.folder);
    const shot = join(home.folder, 'window.png');
    const windowId = await waitUntil(() => {
      const id = x('xdotool', ['search', '--onlyvisible', '--name', 'Zorvane$']).stdout.trim().split('\n')[0];
      if (!id) return false;
      x('import', ['-window', id, shot]);
      return Number(x('identify', ['-format', '%[fx:standard_deviation]', shot]).stdout) > 0.02 ? id : false;
    }, 90000, `the painted window (${program.output.stderr})`);
    x('xdotool', ['windowmove', '--sync', windowId, '0', '0']);
    await sleep(3000);
    // The sidebar's "Documents", where the page draws it.
    x('xdotool', ['mousemove', '--window', windowId, '77', '80', 'click', '1']);
    await waitUntil(() => x('xdotool', ['getwindowname', windowId]).stdout.startsWith('Documents'), 30000, 'the Documents page in the window');
    check(true, 'the window shows the Documents page');
    await sleep(2000);

    const file = join(home.folder, 'a b.pdf');
    writeFileSync(file, textPdf(['Dropped from the file manager', ...filler]));
    source = start(dragSource, [file], { DISPLAY: display });
    const sourceId = await waitUntil(() => x('xdotool', ['search', '--onlyvisible', '--name', '^Drag source$']).stdout.trim().split('\n')[0] || false, 30000, 'the drag source window');
    x('xdotool', ['windowmove', '--sync', sourceId, '1380', '850']);
    await sleep(500);
    const drag = async () => {
      x('xdotool', ['mousemove', '1480', '900']);
      await sleep(200);
      x('xdotool', ['mousedown', '1']);
      for (let step = 1; step <= 20; step += 1) {
        x('xdotool', ['mousemove', String(1480 - step * 45), String(900 - step * 25)]);
        await sleep(60);
      }
      await sleep(300);
      x('xdotool', ['mouseup', '1']);
      await sleep(500);
    };
    await drag();
    await waitUntil(() => storedDrops().length === 1, 30000, `the dropped file in the store (${program.output.stderr.slice(-400)})`);
    equal(storedDrops(), [`a b.pdf|drag_drop|${company}`], '"a b.pdf" is stored for ACME Traders with source "drag_drop"');
    await drag();
    await drag();
    await sleep(2000);
    equal(storedDrops(), [`a b.pdf|drag_drop|${company}`], 'dropping it again stores it once');
    x('import', ['-window', windowId, shot]);
    copyFileSync(shot, join(dirname(zorvane), 'e2e-artifacts', 'documents-window.png'));
    console.log(`ok - screenshot ${join(dirname(zorvane), 'e2e-artifacts', 'documents-window.png')}`);
  } finally {
    if (source) await source.stop();
    if (program) await program.stop();
    await tally.stop();
    await platform.stop();
    await xvfb.stop();
    home.remove();
  }
}
