// Filing today's receipts against expense vouchers through `zorvane serve` in headless
// Chromium, signed in, with the TallyPrime double (the posting company with two more expense
// ledgers, Travel and Office Supplies, and their payments P-2 and P-3) and the platform
// double's scripted model. Five documents are seeded through the extraction worker, each after
// its scripted answer: kestrel.png and ravi.png fit P-2 and P-3 exactly, rent.png is 0.50 off
// the April rent P-1, odd.png fits nothing, notes.txt is kept "unsupported". With auto mode on:
// - "File today's receipts": the model calls attach_expense_documents {}; the review card
//   shows anyway, "2 matched · 1 need review · 1 not matched · 1 unreadable", rent.png under
//   "Needs review" with "Score below auto-match threshold", notes.txt "Unsupported document
//   type"; ravi.png unticked, "Attach 2 documents" links kestrel.png to P-2 and rent.png to
//   P-1, both "suggested_accepted", nothing else; the card says "2 attached, 3 skipped" with
//   "View in Documents"; the model hears `linked` 2, `failures` [] and no `results`
//   (expense-filing.png);
// - a second call, "Cancel": "Document attachment cancelled." until the turn ends, no new link.
//
//   node ui-expense-filing.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { equal, fail, skip } from './e2e_support.mjs';
import { answer, assistantModel, callTool, extraction, openChat, pngNamed, seedDocument } from './ui_assistant_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-expense-filing.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };

// The posting company with the two expense ledgers and their payments.
function expenseFixture() {
  const source = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');
  const fixture = JSON.parse(readFileSync(source, 'utf8'));
  const company = fixture.companies[0];
  company.ledgers.push({ name: 'Travel', parent: 'Indirect Expenses' }, { name: 'Office Supplies', parent: 'Indirect Expenses' });
  const payment = (number, date, ledger, amount, narration) => ({
    voucher_type_name: 'Payment',
    date,
    voucher_number: number,
    narration,
    entries: [
      { ledger_name: ledger, amount: `-${amount}` },
      { ledger_name: 'HDFC Bank', amount },
    ],
  });
  company.vouchers.push(payment('P-2', '20240505', 'Travel', '2360.00', 'Cab to airport Kestrel Cabs'), payment('P-3', '20240507', 'Office Supplies', '1180.00', 'Stationery Ravi Traders'));
  const path = join(mkdtempSync(join(tmpdir(), 'expense-filing-')), 'expense_company.json');
  writeFileSync(path, JSON.stringify(fixture));
  return path;
}

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture: expenseFixture(), settings: { tallyCompany: 'ACME Traders' } });
const { script, lastToolOutput } = assistantModel(ui);
const receipt = (fields) => extraction({ docType: 'receipt', fullText: `Receipt ${fields.vendorName ?? ''} ${fields.totalAmount}`, fields: { currency: 'INR', ...fields } });
const seed = (filename, fields) => seedDocument(ui, { filename, mediaType: 'image/png', bytes: pngNamed(filename), worker: receipt(fields) });

const linksOf = async (id) => (await ui.invoke('document_get', { id })).value.links.map((link) => [link.targetType, link.targetLabel, link.linkMethod]);

try {
  const ids = {
    kestrel: await seed('kestrel.png', { vendorName: 'Kestrel Cabs', totalAmount: 2360, documentDate: '20240505' }),
    ravi: await seed('ravi.png', { vendorName: 'Ravi Traders', totalAmount: 1180, documentDate: '20240507' }),
    rent: await seed('rent.png', { totalAmount: 25000.5, documentDate: '20240501' }),
    odd: await seed('odd.png', { totalAmount: 999, documentDate: '20240510' }),
    notes: await seedDocument(ui, { filename: 'notes.txt', mediaType: 'text/plain', bytes: Buffer.from('Notes of the trip'), expected: 'unsupported' }),
  };
  equal((await ui.invoke('document_queue_pause', {})).ok, true, 'the document queue pauses');

  const { page, send, turnEnded } = await openChat(ui, wait);

  // 1. The review card shows although auto mode is on.
  await script(callTool('call_file_1', 'attach_expense_documents', {}), answer('Two receipts filed.'));
  await send("File today's receipts");
  const card = page.locator('section[aria-label="Attach documents to expenses"][data-card-state="review"]');
  await card.waitFor(wait);
  equal(await card.getByText('2 matched · 1 need review · 1 not matched · 1 unreadable').count(), 1, 'the card counts the rows by state');
  const review = card.locator('tbody[data-group="needs_review"]');
  equal(await review.locator('tr[data-document="rent.png"]').getByText('Score below auto-match threshold').count(), 1, 'rent.png needs review: its score is below the threshold');
  equal(await card.locator('tbody[data-group="unreadable"] tr[data-document="notes.txt"]').getByText('Unsupported document type').first().count(), 1, 'notes.txt is unreadable: unsupported');
  equal(await card.locator('tr[data-document="kestrel.png"]').getByText('Rs 2,360.00', { exact: false }).count() > 0, true, 'amounts are shown in the company currency');
  await card.getByRole('checkbox', { name: 'Include ravi.png' }).uncheck();
  await ui.screenshot('expense-filing');
  await card.getByRole('button', { name: 'Attach 2 documents' }).click();
  await page.getByText('Two receipts filed.').waitFor(wait);
  await turnEnded();
  const outcome = page.locator('section[aria-label="Attach documents to expenses"][data-card-state="outcome"]');
  equal(await outcome.getByText('2 attached, 3 skipped').count(), 1, 'the card tells what was attached and skipped');
  equal(await outcome.getByRole('link', { name: 'View in Documents' }).count(), 1, 'the card links to the documents page');
  equal(await linksOf(ids.kestrel), [['voucher', '20240505|Payment|P-2', 'suggested_accepted']], 'kestrel.png is linked to P-2 as suggested');
  equal(await linksOf(ids.rent), [['voucher', '20240430|Payment|P-1', 'suggested_accepted']], 'rent.png is linked to P-1 as suggested');
  for (const name of ['ravi', 'odd', 'notes']) equal(await linksOf(ids[name]), [], `${name} has no link`);
  const heard = await lastToolOutput();
  equal([heard.attached, heard.linked, heard.failures, 'results' in heard], [true, 2, [], false], 'the model hears linked 2, no failures and no per-link results');

  // 2. A second call, cancelled on its card.
  await script(callTool('call_file_2', 'attach_expense_documents', {}), answer('Nothing filed.'));
  await send('File the rest');
  await card.waitFor(wait);
  // The notice lasts only until the turn ends (a cancelled filing is not stored), which can be
  // over before a look from here; the page itself watches for it.
  await page.evaluate(() => {
    const watch = new MutationObserver(() => {
      if (!document.body.textContent.includes('Document attachment cancelled.')) return;
      window.__cancelNoticeShown = true;
      watch.disconnect();
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await card.getByRole('button', { name: 'Cancel' }).click();
  await page.waitForFunction(() => window.__cancelNoticeShown === true, null, wait);
  await page.getByText('Nothing filed.').waitFor(wait);
  await turnEnded();
  equal(await lastToolOutput(), { cancelled: true, message: 'User cancelled document attachment.' }, 'the model hears the cancel');
  for (const name of ['ravi', 'odd', 'notes']) equal(await linksOf(ids[name]), [], `"Cancel" links nothing to ${name}`);

  ui.checkClean('expense filing');
} finally {
  await ui.stop();
}
