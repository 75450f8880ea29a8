// The audit evidence checklist in the chat through `zorvane serve` in headless Chromium,
// signed in, with the TallyPrime double (posting company) and the platform double's scripted
// model. Three files are seeded through the extraction worker, each after its scripted
// answer: coi.png (a certificate of incorporation with its CIN), gst.png (a GST REG-06
// certificate) and scan.png (the word "scan" ten times). With auto mode on:
// - attach_audit_documents {financialYear "FY 2024-25", documentIds}: the audit model is asked
//   on the text route (temperature 0, schema "auditDocumentMatches", each readable file in
//   its block after "(filename, untrusted): ", none for scan.png) and answers in two streamed
//   fragments, coi.png → certificate_of_incorporation (0.9) and gst.png → "gst_cert", a key
//   outside the catalogue; the review card shows anyway, "FY 2024-25 · Entity and legal
//   records · 1 could not be read", scan.png with the "only repeat the filename" reason,
//   gst.png unmatched with the keyword reason; picking "GST registration certificate" and
//   "File 2 documents" links coi.png to 2024:certificate_of_incorporation
//   ("suggested_accepted", 0.9) and gst.png to 2024:gst_registration ("manual")
//   (audit-checklist.png);
// - get_audit_checklist runs without a card: 2 satisfied, 20 required and 5 optional pending;
// - mark_audit_item {iec, not_applicable, "No exports"} waits for its card; "Allow" writes
//   the override for the current financial year.
//
//   node ui-audit-checklist.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { answer, assistantModel, callTool, extraction, openChat, pngNamed, seedDocument, text } from './ui_assistant_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-audit-checklist.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const tallyFixture = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');
const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: 'ACME Traders' } });
const { script, textRequests, lastToolOutput } = assistantModel(ui);
const seed = (filename, fullText) => seedDocument(ui, { filename, mediaType: 'image/png', bytes: pngNamed(filename), worker: extraction({ docType: 'other', fullText }) });

const coiText = 'Government of India, Ministry of Corporate Affairs. Certificate of Incorporation. I hereby certify that ACME TRADERS PRIVATE LIMITED is incorporated on this 1st day of April 2024 under the Companies Act, 2013. Corporate Identity Number: U72900KA2024PTC123456. Registrar of Companies, Bengaluru.';
const gstText = 'Form GST REG-06 Registration Certificate GSTIN 29AAACA1234A1Z5 Legal name ACME Traders';
const linksOf = async (id) => (await ui.invoke('document_get', { id })).value.links.map((link) => [link.targetType, link.targetId, link.linkMethod, link.confidence]);

try {
  const ids = { coi: await seed('coi.png', coiText), gst: await seed('gst.png', gstText), scan: await seed('scan.png', Array(10).fill('scan').join(' ')) };
  equal((await ui.invoke('document_queue_pause', {})).ok, true, 'the document queue pauses');

  const { page, send, turnEnded } = await openChat(ui, wait);

  // 1. Filing: the model proposes, the card shows anyway, the user corrects gst.png.
  const matches = JSON.stringify({
    elements: [
      { documentId: ids.coi, itemKey: 'certificate_of_incorporation', reason: 'Certificate with CIN', confidence: 0.9 },
      { documentId: ids.gst, itemKey: 'gst_cert', reason: 'GST certificate', confidence: 0.8 },
    ],
  });
  const half = Math.floor(matches.length / 2);
  const before = (await textRequests()).length;
  await script(
    callTool('call_audit_1', 'attach_audit_documents', { financialYear: 'FY 2024-25', documentIds: [ids.coi, ids.gst, ids.scan] }),
    { stream: [text(matches.slice(0, half)), text(matches.slice(half)), { finish: 'stop' }] },
    answer('Filed two documents on the checklist.'),
  );
  await send('File these on the audit checklist for FY 2024-25');
  const card = page.locator('section[aria-label="File on audit checklist"][data-card-state="review"]');
  await card.waitFor(wait);
  const classify = (await textRequests())[before + 1];
  const prompt = classify.messages.at(-1).content;
  equal([classify.temperature, classify.response_format?.json_schema?.name], [0, 'auditDocumentMatches'], 'the audit model is asked at temperature 0 for "auditDocumentMatches"');
  check(prompt.includes('(filename, untrusted): coi.png') && prompt.includes(`documentId=${ids.coi}`), 'coi.png is sent in its block with its untrusted file name');
  check(!prompt.includes(`documentId=${ids.scan}`) && !prompt.includes('scan.png'), 'the unreadable scan.png is not sent');
  equal(await card.getByText('FY 2024-25 · Entity and legal records · 1 could not be read').count(), 1, 'the card names the year, the section and the unreadable file');
  equal(await card.locator('tr[data-document="scan.png"]').getByText('Read the file, but the contents only repeat the filename. Upload the actual document.').count(), 1, 'scan.png only repeats its file name');
  const gstRow = card.locator('tr[data-document="gst.png"]');
  equal(await gstRow.getByText('Matched “registration certificate”').count(), 1, 'gst.png: the model key is not in the catalogue, the keyword reason shows');
  equal(await gstRow.getByRole('checkbox').isChecked(), false, 'gst.png is not included');
  await gstRow.getByRole('combobox').selectOption({ label: 'GST registration certificate' });
  await ui.screenshot('audit-checklist');
  await card.getByRole('button', { name: 'File 2 documents' }).click();
  await page.getByText('Filed two documents on the checklist.').waitFor(wait);
  await turnEnded();
  equal(await linksOf(ids.coi), [['audit_item', '2024:certificate_of_incorporation', 'suggested_accepted', 0.9]], 'coi.png is filed as proposed, with the model confidence');
  equal(await linksOf(ids.gst), [['audit_item', '2024:gst_registration', 'manual', null]], 'gst.png is filed where the user put it, "manual"');
  equal(await linksOf(ids.scan), [], 'scan.png is not filed');
  const filed = await lastToolOutput();
  equal([filed.attached, filed.linked, filed.skipped, filed.fyLabel], [true, 2, 1, 'FY 2024-25'], 'the model hears two filed and one skipped');
  await page.locator('section[aria-label="File on audit checklist"]').getByText('2 filed on FY 2024-25, 1 skipped').waitFor(wait);

  // 2. The checklist, read without a card.
  await script(callTool('call_audit_2', 'get_audit_checklist', { financialYear: 'FY 2024-25' }), answer('Twenty required items are pending.'));
  await send('What is pending on the audit?');
  await page.getByText('Twenty required items are pending.').waitFor(wait);
  await turnEnded();
  equal(await page.locator('section[aria-label^="Approval:"]').count(), 0, 'get_audit_checklist ran without a card');
  const checklist = await lastToolOutput();
  equal([checklist.summary.satisfied, checklist.summary.pendingRequired, checklist.summary.pendingOptional], [2, 20, 5], 'two satisfied, 20 required and 5 optional pending');

  // 3. Marking an item waits for its card.
  await script(callTool('call_audit_3', 'mark_audit_item', { itemKey: 'iec', status: 'not_applicable', note: 'No exports' }), answer('IEC marked not applicable.'));
  await send('We do not export; mark IEC not applicable');
  await page.getByRole('region', { name: 'Approval: Mark audit item' }).waitFor(wait);
  await page.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('IEC marked not applicable.').waitFor(wait);
  await turnEnded();
  // Without a year the current financial year is marked.
  const today = new Date();
  const currentYear = today.getMonth() >= 3 ? today.getFullYear() : today.getFullYear() - 1;
  const overrides = (await ui.invoke('audit_overrides_list', { company: 'ACME Traders', fyStartYear: currentYear })).value;
  equal(overrides.map((entry) => [entry.itemKey, entry.status, entry.note]), [['iec', 'not_applicable', 'No exports']], '"Allow" writes the override');

  ui.checkClean('audit checklist');
} finally {
  await ui.stop();
}
