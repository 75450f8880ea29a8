// The Parse PDF page through `zorvane serve` in headless Chromium, signed in to the platform
// double. A browser chooses files in its own file picker and hands the page their bytes:
// - "Invoice.PDF", whose text holds a script tag, an image tag with a handler and a Markdown
//   image on a remote address: the properties and the layout tab; the rendered text runs
//   nothing, loads nothing and breaks no policy, "Source" shows it as it is; "Read with
//   vision model" gives the double's reading, "Type: invoice · confidence 75%" under
//   "Fields", and the badge "Vision model used" (parse.png);
// - a scan (an image, no text layer): it opens on the vision tab with the explanation;
// - a PDF dropped on the page is read and parsed; a dropped PNG is refused.
//
//   node ui-parse.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { pdfOfObjects, startUi, textPdf } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-parse.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const scratch = join(dirname(zorvane), 'e2e-artifacts', 'parse-page');
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });

// A one-page scan: a grey picture over the page and no text.
function scannedPdf() {
  const side = 64;
  const pixels = Buffer.alloc(side * side, 0x80);
  const content = `q 612 0 0 792 0 0 cm /Im1 Do Q`;
  return pdfOfObjects([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    `<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ${pixels.length} >>\nstream\n${pixels.toString('latin1')}\nendstream`,
  ]);
}

async function withUi(flow) {
  const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, settings: { tallyCompany: 'ACME Traders' } });
  try {
    await flow(ui);
  } finally {
    await ui.stop();
  }
}

const invoice = join(scratch, 'Invoice.PDF');
writeFileSync(invoice, textPdf(['Invoice 42 from Initech Supplies', '<script>alert(1)</script>', '<img src=x onerror=alert(2)>', '![](https://tracker.example/p.png)', 'Total 1180.00']));
const scan = join(scratch, 'scan.pdf');
writeFileSync(scan, scannedPdf());

// "Choose PDF": the browser's file picker, given `path`.
async function choosePdf(page, path) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser', wait), page.getByRole('button', { name: 'Choose PDF' }).click()]);
  check(!chooser.isMultiple(), 'the picker takes one file');
  await chooser.setFiles(path);
}

// Drops a file with these bytes on the page, as a file manager's drag into the browser does.
async function dropFile(page, name, type, bytes) {
  await page.evaluate(
    ({ name, type, data }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(data), (char) => char.charCodeAt(0))], name, { type }));
      for (const kind of ['dragenter', 'dragover', 'drop']) document.body.dispatchEvent(new DragEvent(kind, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    },
    { name, type, data: Buffer.from(bytes).toString('base64') },
  );
}

await withUi(async (ui) => {
  const page = await ui.open('/parse');
  const outside = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    const ours = url.origin === ui.origin || url.origin === ui.platform.origin;
    if (!ours || url.pathname.endsWith('/x')) outside.push(request.url());
  });
  await page.getByRole('heading', { name: 'Parse PDF' }).waitFor(wait);
  await page.getByText('The parsed output appears here.').waitFor(wait);
  await choosePdf(page, invoice);
  await page.getByTestId('parse-filename').getByText('Invoice.PDF').waitFor(wait);
  check(true, 'the chosen "Invoice.PDF" is parsed whatever the case of its extension');
  const properties = await page.getByTestId('parse-properties').textContent();
  check(properties.includes('Pages1'), `the properties name one page (${properties})`);
  check(properties.includes('Pages needing OCRnone'), 'and no page needing OCR');
  equal(await page.getByRole('tab', { selected: true }).textContent(), 'Layout markdown', 'the layout tab is open');
  const output = page.getByTestId('parse-output');
  await output.getByText('Invoice 42 from Initech Supplies').waitFor(wait);
  check(/^[\d,]+ chars · [\d,]+ ms$/.test(await page.getByTestId('parse-stats').textContent()), 'the counts read "{characters} chars · {ms} ms"');
  equal(await output.locator('script, img, iframe, [onerror]').count(), 0, 'the rendered text holds no script, image or handler');
  await page.getByRole('button', { name: 'Source' }).click();
  const source = await page.getByTestId('parse-source').textContent();
  check(source.includes('<script>alert(1)</script>') && source.includes('![](https://tracker.example/p.png)'), '"Source" shows the text as it is');
  await page.getByRole('button', { name: 'Source' }).click();

  await page.getByRole('tab', { name: 'Vision model (OCR)' }).click();
  await page.getByRole('button', { name: 'Read with vision model' }).click();
  await page.getByText('Vision model used').waitFor(wait);
  await page.getByRole('button', { name: 'Fields' }).click();
  equal(await page.getByTestId('vision-type').textContent(), 'Type: invoice · confidence 75%', 'the vision reading under "Fields"');
  const shot = await ui.screenshot('parse');
  console.log(`ok - screenshot ${shot}`);
  equal(outside, [], 'nothing was fetched for the text: no remote image, no "x"');
  ui.checkClean('parse page');
});

await withUi(async (ui) => {
  const page = await ui.open('/parse');
  await choosePdf(page, scan);
  await page.getByTestId('parse-filename').getByText('scan.pdf').waitFor(wait);
  equal(await page.getByRole('tab', { selected: true }).textContent(), 'Vision model (OCR)', 'the scan opens on the vision tab');
  const explanation = await page.getByTestId('vision-explanation').textContent();
  check(explanation.includes('Pages needing OCR have no usable text layer, so offline parsing cannot read them.'), `with the explanation (${explanation})`);
  check(explanation.includes('The vision model reads scans and handwriting, as email intake does. It sends this file to the model.'), 'and the offer');
  await page.getByTestId('vision-explanation').getByRole('button', { name: 'Read with vision model' }).waitFor(wait);
  ui.checkClean('parse page with a scan');
});

await withUi(async (ui) => {
  const page = await ui.open('/parse');
  await page.getByText('The parsed output appears here.').waitFor(wait);
  await dropFile(page, 'Dropped.pdf', 'application/pdf', textPdf(['Dropped bill from Initech Supplies']));
  await page.getByTestId('parse-filename').getByText('Dropped.pdf').waitFor(wait);
  await page.getByTestId('parse-output').getByText('Dropped bill from Initech Supplies').waitFor(wait);
  check(true, 'a PDF dropped in the browser is read and parsed');
  await dropFile(page, 'photo.png', 'image/png', Buffer.from('not a pdf'));
  await page.getByTestId('parse-error').getByText('Only PDF files are supported here.').waitFor(wait);
  equal(await page.getByTestId('parse-filename').textContent(), 'Dropped.pdf', 'a dropped PNG is refused and the parsed PDF stays');
  const shot = await ui.screenshot('parse-dropped');
  console.log(`ok - screenshot ${shot}`);
  ui.checkClean('parse page with a dropped PDF');
});
